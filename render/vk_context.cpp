// The Vulkan renderer's context: Vulkan loaded through SDL, the instance, surface, device and queue,
// the frame synchronisation objects, the swapchain, the render targets holding VRAM on the GPU,
// the render pass, descriptors, layouts, shader modules, vertex buffers, image layout tracking, the
// one-shot work command buffer with its synchronisation point, and shutdown.
#include <SDL3/SDL.h>
#include <SDL3/SDL_vulkan.h>

#include <algorithm>
#include <cstdio>

#include "render/vk_internal.h"
#include "render/vk_spirv.h"

// Each name in the three lists becomes one global pointer p_<name>. They start out null, which
// release_instance relies on when loading stopped half way.
#define VK_DEFINE_PFN(name) PFN_##name p_##name;
VK_GLOBAL_FUNCS(VK_DEFINE_PFN)
VK_INSTANCE_FUNCS(VK_DEFINE_PFN)
VK_DEVICE_FUNCS(VK_DEFINE_PFN)
#undef VK_DEFINE_PFN

SDL_Window *s_win;
VkInstance s_instance;
VkSurfaceKHR s_surface;
VkPhysicalDevice s_phys;
// The one queue family in use. It must support both graphics and presentation, because s_queue
// takes the drawing work and the swapchain is created for exclusive use.
uint32_t s_qfam;
VkDevice s_dev;
VkQueue s_queue;
VkPhysicalDeviceMemoryProperties s_memprops;
// Two pools, because vk_gpu_sync_internal resets the whole work pool. Frame command buffers taken
// from that pool would lose their recorded commands with it.
VkCommandPool s_cmd_pool, s_work_pool;
VkCommandBuffer s_cmd[VK_FRAMES];
VkSemaphore s_sem_acquire[VK_FRAMES], s_sem_render[VK_FRAMES];
VkFence s_fence[VK_FRAMES];
uint32_t s_frame_idx;

VkSwapchainKHR s_swapchain;
std::vector<VkImage> s_sc_images;
uint32_t s_sc_count;
VkFormat s_sc_format;
VkExtent2D s_sc_extent;
// 0 asks for immediate presentation, any other value for mailbox. It is read when a swapchain is
// created.
int s_present_mode_req = 1;

VkImage s_vram_img, s_raw_img, s_ds_img, s_scratch_img, s_up_img;
VkDeviceMemory s_vram_mem, s_raw_mem, s_ds_mem, s_scratch_mem, s_up_mem;
VkImageView s_vram_view, s_raw_view, s_ds_view, s_scratch_view, s_up_view;
// The layout each image will have once the commands recorded so far have run. These must be
// UNDEFINED whenever the image is newly created, and the stencil image has no entry because it
// stays in attachment layout after its first clear here.
VkImageLayout s_vram_layout, s_raw_layout, s_scratch_layout, s_up_layout;
VkFormat s_ds_format;
VkRenderPass s_rpass;
VkFramebuffer s_fbo;
VkSampler s_samp;
VkDescriptorSetLayout s_dsl_tex, s_dsl_blit, s_dsl_pack;
VkDescriptorPool s_dpool;
VkDescriptorSet s_ds_tex, s_ds_pack, s_ds_blit_ring[VK_BLIT_SETS];
// Position in the ring of blit descriptor sets; it returns to 0 at each synchronisation point.
int s_ds_blit_idx;
VkPipelineLayout s_pl_geo, s_pl_tex, s_pl_blit, s_pl_pack;
VkShaderModule s_mod_geo_v, s_mod_geo_f, s_mod_tex_v, s_mod_tex_f, s_mod_blit_v, s_mod_blit_f;
VkPipeline s_pipe_pack;
VkBuffer s_vbuf, s_tbuf;
VkDeviceMemory s_vbuf_mem, s_tbuf_mem;
VkGeoVertex *s_vmap;
VkTexVertex *s_tmap;

uint16_t *s_vram;
// Multiplies the extents of the VRAM, scratch and stencil images and of the framebuffer. These are
// created in separate steps, so the value must stay the same throughout initialisation.
int s_scale = 1;
int s_texfilter;
// Set as the last step of initialisation. The backend's VRAM writes and transfers into VRAM test
// it and touch only the CPU mirror while it is 0.
int s_ctx_ok;
int s_ready;
VkCommandBuffer s_work_cb;
// Whoever records into the work command buffer sets this. Without it the synchronisation point
// would submit the commands but neither wait for them nor reset the pool.
int s_work_pending;
VkPerfRecord s_perf_cur;

namespace {

bool s_sdl_loaded; // SDL_Vulkan_LoadLibrary succeeded and is not undone yet

constexpr uint32_t kVramW = 1024, kVramH = 512;

uint64_t now_us() { return SDL_GetPerformanceCounter() * 1000000ull / SDL_GetPerformanceFrequency(); }

// Access and stage masks of a layout, as barriers on either side of it use them.
void layout_masks(VkImageLayout l, VkAccessFlags *access, VkPipelineStageFlags *stage) {
  switch (l) {
  // The layout the pack shader needs to write the raw image as a storage image, so shader writes
  // are included. Waiting on the whole pipeline costs some overlap but covers graphics and compute
  // alike.
  case VK_IMAGE_LAYOUT_GENERAL:
    *access = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT;
    *stage = VK_PIPELINE_STAGE_ALL_COMMANDS_BIT;
    return;
  case VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL:
    *access = VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    *stage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    return;
  // Both fragment shaders and the pack compute shader sample images in this layout, so the stage
  // mask cannot name just one of them.
  case VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL:
    *access = VK_ACCESS_SHADER_READ_BIT;
    *stage = VK_PIPELINE_STAGE_ALL_COMMANDS_BIT;
    return;
  case VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL:
    *access = VK_ACCESS_TRANSFER_READ_BIT;
    *stage = VK_PIPELINE_STAGE_TRANSFER_BIT;
    return;
  case VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL:
    *access = VK_ACCESS_TRANSFER_WRITE_BIT;
    *stage = VK_PIPELINE_STAGE_TRANSFER_BIT;
    return;
  // As a source this means there is nothing to wait for, which fits an image without contents. It
  // would not do as a destination, so the stencil image passes its own masks to stencil_barrier.
  default: // UNDEFINED and the depth-stencil layouts
    *access = 0;
    *stage = VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT;
    return;
  }
}

// The result is 0 so that a failing step can report and leave in one statement, return fail(...).
int fail(const char *text) {
  vk_msg(text);
  return 0;
}

// "missing <name>" for an entry point that did not resolve.
int missing(const char *name) {
  char text[96];
  std::snprintf(text, sizeof text, "missing %s", name);
  vk_msg(text);
  return 0;
}

// These entry points exist before any instance does, so they are looked up with a null instance.
// The first name that does not resolve is printed and ends the loading.
int resolve_global(PFN_vkGetInstanceProcAddr gipa) {
#define VK_RESOLVE(name)                                                                                         \
  p_##name = reinterpret_cast<PFN_##name>(gipa(nullptr, #name));                                                 \
  if (!p_##name)                                                                                                 \
    return missing(#name);
  VK_GLOBAL_FUNCS(VK_RESOLVE)
#undef VK_RESOLVE
  return 1;
}

// Needs s_instance. When a name is missing, the pointers after it in the list are not filled in.
int resolve_instance(PFN_vkGetInstanceProcAddr gipa) {
#define VK_RESOLVE(name)                                                                                         \
  p_##name = reinterpret_cast<PFN_##name>(gipa(s_instance, #name));                                              \
  if (!p_##name)                                                                                                 \
    return missing(#name);
  VK_INSTANCE_FUNCS(VK_RESOLVE)
#undef VK_RESOLVE
  return 1;
}

// Pointers from vkGetDeviceProcAddr belong to this one device and skip the loader's dispatch. They
// must be resolved again for each new device.
int resolve_device() {
#define VK_RESOLVE(name)                                                                                         \
  p_##name = reinterpret_cast<PFN_##name>(p_vkGetDeviceProcAddr(s_dev, #name));                                  \
  if (!p_##name)                                                                                                 \
    return missing(#name);
  VK_DEVICE_FUNCS(VK_RESOLVE)
#undef VK_RESOLVE
  return 1;
}

VkShaderModule shader_module(const uint32_t *code, size_t bytes) {
  VkShaderModuleCreateInfo ci{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
  // The size is in bytes although the code is an array of 32-bit words. Callers therefore pass
  // sizeof of the array itself, never of a pointer to it.
  ci.codeSize = bytes;
  ci.pCode = code;
  VkShaderModule m = VK_NULL_HANDLE;
  if (p_vkCreateShaderModule(s_dev, &ci, nullptr, &m) != VK_SUCCESS)
    return VK_NULL_HANDLE;
  return m;
}

VkDescriptorSetLayout set_layout(const VkDescriptorSetLayoutBinding *b, uint32_t n) {
  VkDescriptorSetLayoutCreateInfo ci{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
  ci.bindingCount = n;
  ci.pBindings = b;
  VkDescriptorSetLayout l = VK_NULL_HANDLE;
  if (p_vkCreateDescriptorSetLayout(s_dev, &ci, nullptr, &l) != VK_SUCCESS)
    return VK_NULL_HANDLE;
  return l;
}

VkPipelineLayout pipeline_layout(const VkDescriptorSetLayout *set, VkShaderStageFlags stages, uint32_t bytes) {
  // One push constant block from offset 0. Later push calls must name the same stages as given
  // here.
  VkPushConstantRange range{stages, 0, bytes};
  VkPipelineLayoutCreateInfo ci{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
  // A null set gives a layout without descriptors, as the untextured geometry uses.
  ci.setLayoutCount = set ? 1 : 0;
  ci.pSetLayouts = set;
  ci.pushConstantRangeCount = 1;
  ci.pPushConstantRanges = &range;
  VkPipelineLayout l = VK_NULL_HANDLE;
  if (p_vkCreatePipelineLayout(s_dev, &ci, nullptr, &l) != VK_SUCCESS)
    return VK_NULL_HANDLE;
  return l;
}

VkImageView image_view(VkImage img, VkFormat format, VkImageAspectFlags aspect) {
  VkImageViewCreateInfo ci{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
  ci.image = img;
  ci.viewType = VK_IMAGE_VIEW_TYPE_2D;
  ci.format = format;
  // One mip level and one array layer, which is what make_image creates.
  ci.subresourceRange = {aspect, 0, 1, 0, 1};
  VkImageView v = VK_NULL_HANDLE;
  if (p_vkCreateImageView(s_dev, &ci, nullptr, &v) != VK_SUCCESS)
    return VK_NULL_HANDLE;
  return v;
}

void write_image_descriptor(VkDescriptorSet set, uint32_t binding, VkDescriptorType type, VkSampler samp,
                            VkImageView view, VkImageLayout layout) {
  // The layout given here is a promise: the image must be in it when a command using the set runs.
  // The local structures may go out of scope because the update reads them during the call.
  VkDescriptorImageInfo info{samp, view, layout};
  VkWriteDescriptorSet w{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
  w.dstSet = set;
  w.dstBinding = binding;
  w.descriptorCount = 1;
  w.descriptorType = type;
  w.pImageInfo = &info;
  p_vkUpdateDescriptorSets(s_dev, 1, &w, 0, nullptr);
}

// Barriers on the stencil image name both planes: Vulkan 1.1 tracks the layout of a combined
// depth-stencil image as one (only the stencil plane is used).
constexpr VkImageAspectFlags kDepthStencil = VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT;

// The stencil image between undefined, transfer destination and attachment use.
void stencil_barrier(VkCommandBuffer cb, VkImageLayout from, VkImageLayout to, VkAccessFlags src_access,
                     VkAccessFlags dst_access, VkPipelineStageFlags src_stage, VkPipelineStageFlags dst_stage) {
  // Separate from img_to, which names the colour aspect and takes its masks from layout_masks,
  // where depth-stencil layouts have none.
  VkImageMemoryBarrier b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
  b.srcAccessMask = src_access;
  b.dstAccessMask = dst_access;
  b.oldLayout = from;
  b.newLayout = to;
  b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  b.image = s_ds_img;
  b.subresourceRange = {kDepthStencil, 0, 1, 0, 1};
  p_vkCmdPipelineBarrier(cb, src_stage, dst_stage, 0, 0, nullptr, 0, nullptr, 1, &b);
}

// The graphics shader modules and the pack pipeline (its module lives only for the pipeline call).
int create_programs() {
  s_mod_geo_v = shader_module(spv_geo_vert, sizeof spv_geo_vert);
  s_mod_geo_f = shader_module(spv_geo_frag, sizeof spv_geo_frag);
  s_mod_tex_v = shader_module(spv_geo_tex_vert, sizeof spv_geo_tex_vert);
  s_mod_tex_f = shader_module(spv_geo_tex_frag, sizeof spv_geo_tex_frag);
  s_mod_blit_v = shader_module(spv_blit_vert, sizeof spv_blit_vert);
  s_mod_blit_f = shader_module(spv_blit_frag, sizeof spv_blit_frag);
  // The handles are checked after all six attempts. Those that succeeded stay in their globals,
  // where vk_renderer_shutdown finds and destroys them.
  if (!s_mod_geo_v || !s_mod_geo_f || !s_mod_tex_v || !s_mod_tex_f || !s_mod_blit_v || !s_mod_blit_f)
    return fail("shader module failed");
  VkShaderModule pack = shader_module(spv_pack_comp, sizeof spv_pack_comp);
  if (!pack)
    return fail("pack module failed");
  VkComputePipelineCreateInfo ci{VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO};
  ci.stage = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
  ci.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
  ci.stage.module = pack;
  ci.stage.pName = "main";
  // The layout comes from create_descriptors, so that has to run first.
  ci.layout = s_pl_pack;
  const VkResult r = p_vkCreateComputePipelines(s_dev, VK_NULL_HANDLE, 1, &ci, nullptr, &s_pipe_pack);
  // Destroyed before the result is looked at, so the module is released on success and on failure
  // alike. A pipeline does not need its module once it is created.
  p_vkDestroyShaderModule(s_dev, pack, nullptr);
  if (r != VK_SUCCESS) {
    s_pipe_pack = VK_NULL_HANDLE;
    return fail("pack pipeline failed");
  }
  return 1;
}

int create_descriptors() {
  // One sampled image at binding 0 for the fragment shader. The textured geometry and the blit use
  // the same binding but get separate layouts.
  const VkDescriptorSetLayoutBinding frag_tex{0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1,
                                              VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
  if (!(s_dsl_tex = set_layout(&frag_tex, 1)))
    return fail("dsl tex");
  if (!(s_dsl_blit = set_layout(&frag_tex, 1)))
    return fail("dsl blit");
  const VkDescriptorSetLayoutBinding pack[2] = {
      {0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr},
      {1, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr}};
  if (!(s_dsl_pack = set_layout(pack, 2)))
    return fail("dsl pack");

  // One sampler each for the texture set and the pack set leaves 64 of the 66 for the blit ring,
  // and the set limit leaves the same. VK_BLIT_SETS cannot go above 64 unless both numbers grow.
  const VkDescriptorPoolSize sizes[2] = {{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 66},
                                         {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 1}};
  VkDescriptorPoolCreateInfo pci{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
  pci.maxSets = 66;
  pci.poolSizeCount = 2;
  pci.pPoolSizes = sizes;
  if (p_vkCreateDescriptorPool(s_dev, &pci, nullptr, &s_dpool) != VK_SUCCESS) {
    s_dpool = VK_NULL_HANDLE;
    return fail("desc pool");
  }
  VkDescriptorSetAllocateInfo ai{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
  ai.descriptorPool = s_dpool;
  ai.descriptorSetCount = 1;
  ai.pSetLayouts = &s_dsl_tex;
  if (p_vkAllocateDescriptorSets(s_dev, &ai, &s_ds_tex) != VK_SUCCESS)
    return fail("desc set alloc");
  ai.pSetLayouts = &s_dsl_pack;
  if (p_vkAllocateDescriptorSets(s_dev, &ai, &s_ds_pack) != VK_SUCCESS)
    return fail("desc set alloc");
  // The allocation wants one layout per set, so the same handle is repeated for the whole ring.
  // The ring's sets are only allocated here and hold no image yet.
  VkDescriptorSetLayout ring[VK_BLIT_SETS];
  std::fill(ring, ring + VK_BLIT_SETS, s_dsl_blit);
  ai.descriptorSetCount = VK_BLIT_SETS;
  ai.pSetLayouts = ring;
  if (p_vkAllocateDescriptorSets(s_dev, &ai, s_ds_blit_ring) != VK_SUCCESS)
    return fail("blit set alloc");

  // Textured drawing reads texels from the raw 16-bit image, not from the scaled colour image.
  write_image_descriptor(s_ds_tex, 0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, s_samp, s_raw_view,
                         VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
  // Packing goes from the scaled colour image at binding 0 to the raw image at binding 1.
  write_image_descriptor(s_ds_pack, 0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, s_samp, s_vram_view,
                         VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
  // A storage image is written in GENERAL layout and takes no sampler. The raw image is sampled
  // elsewhere as SHADER_READ_ONLY, so it has to change layout before and after each pack.
  write_image_descriptor(s_ds_pack, 1, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, VK_NULL_HANDLE, s_raw_view,
                         VK_IMAGE_LAYOUT_GENERAL);

  constexpr VkShaderStageFlags vf = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;
  // Plain geometry needs no descriptor set, and its constants are visible to the vertex shader
  // only.
  if (!(s_pl_geo = pipeline_layout(nullptr, VK_SHADER_STAGE_VERTEX_BIT, sizeof(GeoPushConstants))))
    return fail("pl geo");
  if (!(s_pl_tex = pipeline_layout(&s_dsl_tex, vf, sizeof(TexPushConstants))))
    return fail("pl tex");
  if (!(s_pl_blit = pipeline_layout(&s_dsl_blit, vf, sizeof(BlitPushConstants))))
    return fail("pl blit");
  if (!(s_pl_pack = pipeline_layout(&s_dsl_pack, VK_SHADER_STAGE_COMPUTE_BIT, sizeof(PackPushConstants))))
    return fail("pl pack");
  return 1;
}

int create_render_pass() {
  VkAttachmentDescription att[2]{};
  att[0].format = VK_FORMAT_R8G8B8A8_UNORM;
  att[0].samples = VK_SAMPLE_COUNT_1_BIT;
  // VRAM contents outlive a render pass: each pass draws over what earlier ones left, so the
  // colour is loaded and stored, never cleared.
  att[0].loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
  att[0].storeOp = VK_ATTACHMENT_STORE_OP_STORE;
  att[0].stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
  att[0].stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
  // Equal initial and final layouts mean the pass changes no layout, so s_vram_layout stays true
  // across it. The image must be brought to this layout before the pass begins.
  att[0].initialLayout = att[0].finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
  att[1].format = s_ds_format;
  att[1].samples = VK_SAMPLE_COUNT_1_BIT;
  // The depth plane is not used, so its contents may be lost. The stencil plane carries state from
  // one pass to the next and is loaded and stored like the colour.
  att[1].loadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
  att[1].storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
  att[1].stencilLoadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
  att[1].stencilStoreOp = VK_ATTACHMENT_STORE_OP_STORE;
  att[1].initialLayout = att[1].finalLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
  const VkAttachmentReference colour{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
  const VkAttachmentReference depth{1, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
  VkSubpassDescription sub{};
  sub.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
  sub.colorAttachmentCount = 1;
  sub.pColorAttachments = &colour;
  sub.pDepthStencilAttachment = &depth;
  VkRenderPassCreateInfo ci{VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO};
  ci.attachmentCount = 2;
  ci.pAttachments = att;
  ci.subpassCount = 1;
  ci.pSubpasses = &sub;
  if (p_vkCreateRenderPass(s_dev, &ci, nullptr, &s_rpass) != VK_SUCCESS) {
    s_rpass = VK_NULL_HANDLE;
    return fail("render pass failed");
  }
  // The order matches the attachment indices of the render pass: colour 0, depth-stencil 1.
  const VkImageView views[2] = {s_vram_view, s_ds_view};
  VkFramebufferCreateInfo fci{VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO};
  fci.renderPass = s_rpass;
  fci.attachmentCount = 2;
  fci.pAttachments = views;
  // At scale 2 this is 2048 by 1024, the same extent as the two images behind the views.
  fci.width = kVramW * s_scale;
  fci.height = kVramH * s_scale;
  fci.layers = 1;
  if (p_vkCreateFramebuffer(s_dev, &fci, nullptr, &s_fbo) != VK_SUCCESS) {
    s_fbo = VK_NULL_HANDLE;
    return fail("framebuffer failed");
  }
  VkSamplerCreateInfo sci{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
  // The sampler is also used on the raw image, whose integer format cannot be filtered linearly.
  // Nearest also keeps neighbouring packed texels from being mixed.
  sci.magFilter = sci.minFilter = VK_FILTER_NEAREST;
  sci.addressModeU = sci.addressModeV = sci.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
  if (p_vkCreateSampler(s_dev, &sci, nullptr, &s_samp) != VK_SUCCESS) {
    s_samp = VK_NULL_HANDLE;
    return fail("sampler failed");
  }
  return 1;
}

VkFormat choose_stencil_format() {
  // The 24-bit format is preferred and the 32-bit one is the fallback. Vulkan requires at least
  // one of them to work as an attachment, so the return after the loop is not normally reached.
  for (VkFormat f : {VK_FORMAT_D24_UNORM_S8_UINT, VK_FORMAT_D32_SFLOAT_S8_UINT}) {
    VkFormatProperties fp{};
    p_vkGetPhysicalDeviceFormatProperties(s_phys, f, &fp);
    if (fp.optimalTilingFeatures & VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT)
      return f;
  }
  return VK_FORMAT_D24_UNORM_S8_UINT;
}

void destroy_image(VkImage &img, VkDeviceMemory &mem, VkImageView &view) {
  // The view goes before the image it refers to, and the memory last. Null handles are skipped and
  // all three are cleared, so half-built images and repeated calls are fine.
  if (view)
    p_vkDestroyImageView(s_dev, view, nullptr);
  if (img)
    p_vkDestroyImage(s_dev, img, nullptr);
  if (mem)
    p_vkFreeMemory(s_dev, mem, nullptr);
  img = VK_NULL_HANDLE;
  mem = VK_NULL_HANDLE;
  view = VK_NULL_HANDLE;
}

// Unmapping is left to the caller, who must do it while the memory handle is still valid.
void destroy_buffer(VkBuffer &buf, VkDeviceMemory &mem) {
  if (buf)
    p_vkDestroyBuffer(s_dev, buf, nullptr);
  if (mem)
    p_vkFreeMemory(s_dev, mem, nullptr);
  buf = VK_NULL_HANDLE;
  mem = VK_NULL_HANDLE;
}

// Skips a null handle and clears the variable afterwards. Shutdown can therefore run over objects
// that were never created because initialisation stopped early.
template <typename T> void destroy_if(T &handle, void (*destroy)(VkDevice, T, const VkAllocationCallbacks *)) {
  if (handle)
    destroy(s_dev, handle, nullptr);
  handle = VK_NULL_HANDLE;
}

} // namespace

void vk_msg(const char *text) { std::printf("ferrule: vulkan: %s\n", text); }

// Half a scaled pixel, measured in native pixels, less 1/64: 0.484375 at scale 1, 0.234375 at
// scale 2 and 0.109375 at scale 4.
float vk_u_shift(void) { return 0.5f / static_cast<float>(s_scale) - 0.015625f; }

// Works on plain capability data and calls no Vulkan. Returns the device index, or -1 with *family
// untouched when no device has a family that does both graphics and presentation.
int vk_choose_device(const VkDeviceCaps *devices, uint32_t count, uint32_t *family) {
  int best = -1, best_score = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const VkDeviceCaps &d = devices[i];
    const uint32_t n = std::min(d.family_count, VK_MAX_FAMILIES);
    for (uint32_t f = 0; f < n; ++f) {
      if (!(d.flags[f] & VK_QUEUE_GRAPHICS_BIT) || !d.present[f])
        continue;
      const int score = d.type == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU ? 2 : 1;
      // A strict comparison, so the earlier device wins a tie. An integrated GPU at index 0 and
      // discrete ones at 1 and 2 score 1, 2 and 2, and index 1 is chosen.
      if (score > best_score) {
        best = static_cast<int>(i);
        best_score = score;
        *family = f;
      }
      // The first suitable family of a device is enough, as the score depends on the device type
      // alone.
      break;
    }
  }
  return best;
}

// Decides format, extent, image count and present mode from plain values without calling Vulkan.
// An empty format list yields VK_FORMAT_UNDEFINED.
VkSwapchainPlan vk_plan_swapchain(const VkSurfaceCapabilitiesKHR &caps, const VkSurfaceFormatKHR *formats,
                                  uint32_t format_count, const VkPresentModeKHR *modes, uint32_t mode_count,
                                  uint32_t window_w, uint32_t window_h, int present_req) {
  VkSwapchainPlan p{};
  p.format = {VK_FORMAT_UNDEFINED, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
  if (format_count)
    p.format = formats[0];
  // The preferred format replaces the first one offered. It is a UNORM format, so the hardware
  // applies no sRGB encoding when colours are written.
  for (uint32_t i = 0; i < format_count; ++i)
    if (formats[i].format == VK_FORMAT_B8G8R8A8_UNORM && formats[i].colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR) {
      p.format = formats[i];
      break;
    }
  p.extent = caps.currentExtent;
  // This special width means that the surface takes its size from the swapchain, so the window's
  // pixel size is used.
  if (p.extent.width == 0xFFFFFFFFu)
    p.extent = {window_w, window_h};
  // Within the bounds the surface accepts: a window size can lie outside them while it changes.
  p.extent.width = std::clamp(p.extent.width, caps.minImageExtent.width,
                              std::max(caps.minImageExtent.width, caps.maxImageExtent.width));
  // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
  // not allow. With a minimum of 1 and a maximum of 0 the result is 1.
  p.extent.height = std::clamp(p.extent.height, caps.minImageExtent.height,
                               std::max(caps.minImageExtent.height, caps.maxImageExtent.height));
  // One image above the minimum lessens the waiting for the presentation engine. A maximum of 0
  // means no limit; minimum 2 gives 3, but with a maximum of 2 it stays 2.
  p.image_count = caps.minImageCount + 1;
  if (caps.maxImageCount != 0 && caps.maxImageCount < p.image_count)
    p.image_count = caps.maxImageCount;
  const VkPresentModeKHR want = present_req == 0 ? VK_PRESENT_MODE_IMMEDIATE_KHR : VK_PRESENT_MODE_MAILBOX_KHR;
  // FIFO is the mode Vulkan requires of surfaces that can present, so it stands when the wanted
  // mode is not listed.
  p.mode = VK_PRESENT_MODE_FIFO_KHR;
  for (uint32_t i = 0; i < mode_count; ++i)
    if (modes[i] == want)
      p.mode = want;
  return p;
}

// Needs the instance and the surface, since whether a family can present is asked for this very
// surface. On success it sets s_phys, s_qfam and s_memprops.
int pick_device(void) {
  uint32_t n = 0;
  p_vkEnumeratePhysicalDevices(s_instance, &n, nullptr);
  if (n == 0)
    return fail("no Vulkan physical devices");
  // The count is cut to the array size before the second call, which then writes no more than
  // that. Devices beyond VK_MAX_DEVICES are not considered.
  n = std::min(n, VK_MAX_DEVICES);
  VkPhysicalDevice devs[VK_MAX_DEVICES];
  p_vkEnumeratePhysicalDevices(s_instance, &n, devs);
  VkDeviceCaps caps[VK_MAX_DEVICES]{};
  for (uint32_t i = 0; i < n; ++i) {
    VkPhysicalDeviceProperties props{};
    p_vkGetPhysicalDeviceProperties(devs[i], &props);
    caps[i].type = props.deviceType;
    uint32_t nf = 0;
    p_vkGetPhysicalDeviceQueueFamilyProperties(devs[i], &nf, nullptr);
    nf = std::min(nf, VK_MAX_FAMILIES);
    VkQueueFamilyProperties fams[VK_MAX_FAMILIES];
    p_vkGetPhysicalDeviceQueueFamilyProperties(devs[i], &nf, fams);
    caps[i].family_count = nf;
    for (uint32_t f = 0; f < nf; ++f) {
      caps[i].flags[f] = fams[f].queueFlags;
      // Families without graphics are not queried. They keep VK_FALSE, and vk_choose_device would
      // pass over them anyway.
      VkBool32 present = VK_FALSE;
      if (fams[f].queueFlags & VK_QUEUE_GRAPHICS_BIT)
        p_vkGetPhysicalDeviceSurfaceSupportKHR(devs[i], f, s_surface, &present);
      caps[i].present[f] = present;
    }
  }
  uint32_t family = 0;
  const int best = vk_choose_device(caps, n, &family);
  if (best < 0)
    return fail("no graphics+present queue family");
  s_phys = devs[best];
  s_qfam = family;
  // Kept for vk_find_memory, which is called for each image and buffer allocation and must
  // therefore not run before this.
  p_vkGetPhysicalDeviceMemoryProperties(s_phys, &s_memprops);
  VkPhysicalDeviceProperties props{};
  p_vkGetPhysicalDeviceProperties(s_phys, &props);
  std::printf("ferrule: vulkan: device = %s\n", props.deviceName);
  return 1;
}

// The new handle overwrites s_swapchain, so a previous swapchain must have been destroyed before
// this is called.
int create_swapchain(void) {
  VkSurfaceCapabilitiesKHR caps{};
  p_vkGetPhysicalDeviceSurfaceCapabilitiesKHR(s_phys, s_surface, &caps);
  uint32_t nf = 0;
  p_vkGetPhysicalDeviceSurfaceFormatsKHR(s_phys, s_surface, &nf, nullptr);
  // Cut to the fixed array before the second query, as for the present modes below. A preferred
  // format beyond VK_MAX_FORMATS would not be seen.
  nf = std::min(nf, VK_MAX_FORMATS);
  VkSurfaceFormatKHR formats[VK_MAX_FORMATS];
  if (nf)
    p_vkGetPhysicalDeviceSurfaceFormatsKHR(s_phys, s_surface, &nf, formats);
  uint32_t nm = 0;
  p_vkGetPhysicalDeviceSurfacePresentModesKHR(s_phys, s_surface, &nm, nullptr);
  nm = std::min(nm, VK_MAX_MODES);
  VkPresentModeKHR modes[VK_MAX_MODES];
  if (nm)
    p_vkGetPhysicalDeviceSurfacePresentModesKHR(s_phys, s_surface, &nm, modes);
  // Both start at 0 and are held at 0 or above, so a failed size query cannot turn into a huge
  // unsigned extent.
  int ww = 0, wh = 0;
  SDL_GetWindowSizeInPixels(s_win, &ww, &wh);
  const VkSwapchainPlan plan = vk_plan_swapchain(caps, formats, nf, modes, nm, static_cast<uint32_t>(std::max(ww, 0)),
                                                 static_cast<uint32_t>(std::max(wh, 0)), s_present_mode_req);
  // The chosen format and extent are published, because they may differ from what the window asked
  // for.
  s_sc_format = plan.format.format;
  s_sc_extent = plan.extent;

  VkSwapchainCreateInfoKHR ci{VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR};
  ci.surface = s_surface;
  ci.minImageCount = plan.image_count;
  ci.imageFormat = plan.format.format;
  ci.imageColorSpace = plan.format.colorSpace;
  ci.imageExtent = plan.extent;
  ci.imageArrayLayers = 1;
  // The images can be drawn to in a render pass and can also be the target of copies and clears.
  ci.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  ci.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
  ci.preTransform = caps.currentTransform;
  ci.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
  ci.presentMode = plan.mode;
  ci.clipped = VK_TRUE;
  if (p_vkCreateSwapchainKHR(s_dev, &ci, nullptr, &s_swapchain) != VK_SUCCESS) {
    s_swapchain = VK_NULL_HANDLE;
    return fail("vkCreateSwapchainKHR failed");
  }
  // Every image the swapchain has: acquire may hand out any index below the real count.
  uint32_t count = 0;
  p_vkGetSwapchainImagesKHR(s_dev, s_swapchain, &count, nullptr);
  s_sc_images.assign(count, VK_NULL_HANDLE);
  if (count)
    p_vkGetSwapchainImagesKHR(s_dev, s_swapchain, &count, s_sc_images.data());
  // The second call may return fewer images than the first announced, so the list is shortened to
  // what was really filled in.
  s_sc_images.resize(count);
  s_sc_count = count;
  return 1;
}

// Returns the first memory type that is allowed by bits and has all the wanted flags. With bits =
// 6 only types 1 and 2 are looked at. UINT32_MAX means none fits, and callers must test for it
// before allocating.
uint32_t vk_find_memory(uint32_t bits, VkMemoryPropertyFlags flags) {
  for (uint32_t i = 0; i < s_memprops.memoryTypeCount; ++i)
    if ((bits & (1u << i)) && (s_memprops.memoryTypes[i].propertyFlags & flags) == flags)
      return i;
  return UINT32_MAX;
}

// A failure leaves the objects made so far in the caller's variables, so the caller's clean-up has
// to destroy them. Pass a null view pointer when no view is wanted; aspect is then unused.
int make_image(VkFormat format, uint32_t w, uint32_t h, VkImageUsageFlags usage, VkImageAspectFlags aspect,
               VkImage *img, VkDeviceMemory *mem, VkImageView *view) {
  VkImageCreateInfo ci{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
  ci.imageType = VK_IMAGE_TYPE_2D;
  ci.format = format;
  ci.extent = {w, h, 1};
  ci.mipLevels = 1;
  ci.arrayLayers = 1;
  ci.samples = VK_SAMPLE_COUNT_1_BIT;
  ci.tiling = VK_IMAGE_TILING_OPTIMAL;
  ci.usage = usage;
  ci.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  // The contents are undefined at first, so the caller's tracked layout must start as UNDEFINED
  // too.
  ci.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  if (p_vkCreateImage(s_dev, &ci, nullptr, img) != VK_SUCCESS) {
    *img = VK_NULL_HANDLE;
    return fail("image create failed");
  }
  VkMemoryRequirements req{};
  p_vkGetImageMemoryRequirements(s_dev, *img, &req);
  const uint32_t type = vk_find_memory(req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
  VkMemoryAllocateInfo ai{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
  ai.allocationSize = req.size;
  ai.memoryTypeIndex = type;
  // The type is tested first, so the allocation is not attempted with an index that does not
  // exist.
  if (type == UINT32_MAX || p_vkAllocateMemory(s_dev, &ai, nullptr, mem) != VK_SUCCESS) {
    *mem = VK_NULL_HANDLE;
    return fail("image memory alloc failed");
  }
  p_vkBindImageMemory(s_dev, *img, *mem, 0);
  if (view && !(*view = image_view(*img, format, aspect)))
    return fail("image view failed");
  return 1;
}

// Coherent memory makes CPU writes visible to the GPU at the next submission without explicit
// flushes. The CPU must still not overwrite vertices that submitted work has yet to read.
int create_buffer_mapped(VkDeviceSize size, VkBuffer *buf, VkDeviceMemory *mem, void **map) {
  VkBufferCreateInfo ci{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
  ci.size = size;
  ci.usage = VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
  ci.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  if (p_vkCreateBuffer(s_dev, &ci, nullptr, buf) != VK_SUCCESS) {
    *buf = VK_NULL_HANDLE;
    return fail("vertex buffer failed");
  }
  VkMemoryRequirements req{};
  p_vkGetBufferMemoryRequirements(s_dev, *buf, &req);
  const uint32_t type =
      vk_find_memory(req.memoryTypeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
  VkMemoryAllocateInfo ai{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
  ai.allocationSize = req.size;
  ai.memoryTypeIndex = type;
  if (type == UINT32_MAX || p_vkAllocateMemory(s_dev, &ai, nullptr, mem) != VK_SUCCESS) {
    *mem = VK_NULL_HANDLE;
    return fail("vertex buffer memory failed");
  }
  p_vkBindBufferMemory(s_dev, *buf, *mem, 0);
  // Mapped once and kept that way for the buffer's life. Shutdown unmaps it before the memory is
  // freed.
  p_vkMapMemory(s_dev, *mem, 0, VK_WHOLE_SIZE, 0, map);
  return 1;
}

void img_to(VkCommandBuffer cb, VkImage img, VkImageLayout *tracked, VkImageLayout target) {
  // An image already in the target layout gets no barrier at all. Two writes in the same layout
  // that depend on each other therefore need a barrier from the caller.
  if (*tracked == target)
    return;
  VkImageMemoryBarrier b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
  VkPipelineStageFlags src_stage = 0, dst_stage = 0;
  layout_masks(*tracked, &b.srcAccessMask, &src_stage);
  layout_masks(target, &b.dstAccessMask, &dst_stage);
  // The tracked layout changes when the barrier is recorded, not when it runs. Command buffers
  // that move the same image must be submitted in the order they were recorded, or the old layout
  // given here is wrong. From UNDEFINED the old contents may be discarded.
  b.oldLayout = *tracked;
  b.newLayout = target;
  b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  b.image = img;
  b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  p_vkCmdPipelineBarrier(cb, src_stage, dst_stage, 0, 0, nullptr, 0, nullptr, 1, &b);
  *tracked = target;
}

// Returns the open command buffer, or begins one if there is none, so successive callers add to a
// single submission. Callers set s_work_pending after recording.
VkCommandBuffer vk_work_cb(void) {
  // Counts requests, not command buffers: three calls before a synchronisation add 3 here but lead
  // to one submit.
  ++s_perf_cur.oneshot;
  if (s_work_cb)
    return s_work_cb;
  VkCommandBufferAllocateInfo ai{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
  ai.commandPool = s_work_pool;
  ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  ai.commandBufferCount = 1;
  p_vkAllocateCommandBuffers(s_dev, &ai, &s_work_cb);
  VkCommandBufferBeginInfo bi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
  bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  p_vkBeginCommandBuffer(s_work_cb, &bi);
  return s_work_cb;
}

// Submits the open work buffer, waits for the queue, then recycles what that work was using. The
// caller must not keep a command buffer from vk_work_cb across this call.
void vk_gpu_sync_internal(void) {
  ++s_perf_cur.sync;
  if (s_work_cb) {
    p_vkEndCommandBuffer(s_work_cb);
    VkSubmitInfo si{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    si.commandBufferCount = 1;
    si.pCommandBuffers = &s_work_cb;
    // No fence is attached, because the wait below is for the whole queue.
    p_vkQueueSubmit(s_queue, 1, &si, VK_NULL_HANDLE);
    ++s_perf_cur.submit;
    // Cleared so that the next vk_work_cb begins a new buffer instead of recording into a
    // submitted one.
    s_work_cb = VK_NULL_HANDLE;
  }
  if (s_work_pending) {
    const uint64_t t0 = now_us();
    p_vkQueueWaitIdle(s_queue);
    s_perf_cur.wait_us += static_cast<uint32_t>(now_us() - t0);
    // A pool may be reset only when none of its command buffers is still pending, which the idle
    // queue ensures.
    p_vkResetCommandPool(s_dev, s_work_pool, VK_COMMAND_POOL_RESET_RELEASE_RESOURCES_BIT);
    s_work_pending = 0;
  }
  vk_release_deferred();
  // Restarted after the wait, because a descriptor set must not be rewritten while submitted
  // commands still use it.
  s_ds_blit_idx = 0;
  vk_batches_compact();
}

// Builds what depends on the VRAM image, which must already exist. A failure returns 0 and leaves
// the finished parts in their globals for shutdown.
int create_render_targets(void) {
  const uint32_t sw = kVramW * s_scale, sh = kVramH * s_scale;
  if (!(s_vram_view = image_view(s_vram_img, VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_ASPECT_COLOR_BIT)))
    return fail("vram image view failed");
  // VRAM at native size in its 16-bit form, whatever the scale. It is sampled for textures,
  // written by the pack shader and copied both ways.
  if (!make_image(VK_FORMAT_R16_UINT, kVramW, kVramH,
                  VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT |
                      VK_IMAGE_USAGE_STORAGE_BIT,
                  VK_IMAGE_ASPECT_COLOR_BIT, &s_raw_img, &s_raw_mem, &s_raw_view))
    return 0;
  // Stored before the render pass is made, since the pass must name the same format.
  s_ds_format = choose_stencil_format();
  if (!make_image(s_ds_format, sw, sh, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT,
                  VK_IMAGE_ASPECT_STENCIL_BIT, &s_ds_img, &s_ds_mem, &s_ds_view))
    return 0;
  // Same size as the scaled VRAM image, while the upload image below is native size. Both stay in
  // UNDEFINED layout until something first uses them.
  if (!make_image(VK_FORMAT_R8G8B8A8_UNORM, sw, sh, VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT,
                  VK_IMAGE_ASPECT_COLOR_BIT, &s_scratch_img, &s_scratch_mem, &s_scratch_view))
    return 0;
  if (!make_image(VK_FORMAT_R8G8B8A8_UNORM, kVramW, kVramH,
                  VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, VK_IMAGE_ASPECT_COLOR_BIT, &s_up_img,
                  &s_up_mem, &s_up_view))
    return 0;

  // The buffer opened for clearing VRAM is still open, so these clears join it in the same
  // submission.
  VkCommandBuffer cb = vk_work_cb();
  img_to(cb, s_raw_img, &s_raw_layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
  const VkClearColorValue zero{};
  const VkImageSubresourceRange colour_range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  p_vkCmdClearColorImage(cb, s_raw_img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &colour_range);
  // Left in the layout that the texture descriptor names, so textured drawing can sample the image
  // before the first pack.
  img_to(cb, s_raw_img, &s_raw_layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
  // A clear command needs the transfer layout first. Coming from UNDEFINED there is no earlier
  // access to wait for.
  stencil_barrier(cb, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0,
                  VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
  const VkClearDepthStencilValue ds_zero{0.0f, 0};
  const VkImageSubresourceRange stencil_range{VK_IMAGE_ASPECT_STENCIL_BIT, 0, 1, 0, 1};
  p_vkCmdClearDepthStencilImage(cb, s_ds_img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &ds_zero, 1, &stencil_range);
  // Stencil tests and writes must wait for the clear. After this the image stays in attachment
  // layout, which the render pass expects and leaves unchanged.
  stencil_barrier(cb, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL,
                  VK_ACCESS_TRANSFER_WRITE_BIT,
                  VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT,
                  VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT);
  s_work_pending = 1;

  // The order matters: the render pass step also makes the sampler that the descriptors contain,
  // and the descriptor step makes the layout that the pack pipeline needs.
  if (!create_render_pass() || !create_descriptors() || !create_programs())
    return 0;
  if (!create_buffer_mapped(VK_GEO_VERTS * sizeof(VkGeoVertex), &s_vbuf, &s_vbuf_mem,
                            reinterpret_cast<void **>(&s_vmap)))
    return 0;
  if (!create_buffer_mapped(VK_TEX_VERTS * sizeof(VkTexVertex), &s_tbuf, &s_tbuf_mem,
                            reinterpret_cast<void **>(&s_tmap)))
    return 0;
  // Runs the clears and waits for them, so the upload that follows finds its images initialised.
  vk_gpu_sync_internal();
  s_ready = 1;
  // The GPU copy starts as the CPU mirror.
  up_add(0, 0, kVramW - 1, kVramH - 1);
  flush_cpu_upload();
  return 1;
}

extern "C" {

// Only records the request. A swapchain that already exists keeps its mode until create_swapchain
// runs again.
void vk_renderer_set_present_mode(int mode) { s_present_mode_req = mode; }

} // extern "C"

namespace {

// Steps up to the logical device; a failure here leaves no device, so what was made goes at once.
int init_instance_and_device(SDL_Window *window) {
  s_win = window;
  if (!SDL_Vulkan_LoadLibrary(nullptr))
    return fail("SDL_Vulkan_LoadLibrary failed (no Vulkan ICD?)");
  // Noted at once, so that each later failure unloads the library again through release_instance.
  s_sdl_loaded = true;
  auto gipa = reinterpret_cast<PFN_vkGetInstanceProcAddr>(SDL_Vulkan_GetVkGetInstanceProcAddr());
  if (!gipa)
    return fail("no vkGetInstanceProcAddr from SDL");
  if (!resolve_global(gipa))
    return 0;
  Uint32 next = 0;
  // The array belongs to SDL and is not freed here. It names the surface extensions that the
  // window system needs.
  const char *const *exts = SDL_Vulkan_GetInstanceExtensions(&next);
  if (!exts)
    return fail("SDL_Vulkan_GetInstanceExtensions failed");
  VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
  app.pApplicationName = "ferrule";
  app.apiVersion = VK_API_VERSION_1_1;
  VkInstanceCreateInfo ici{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
  ici.pApplicationInfo = &app;
  ici.enabledExtensionCount = std::min<Uint32>(next, VK_MAX_INSTANCE_EXTS);
  ici.ppEnabledExtensionNames = exts;
  if (p_vkCreateInstance(&ici, nullptr, &s_instance) != VK_SUCCESS) {
    s_instance = VK_NULL_HANDLE;
    return fail("vkCreateInstance failed");
  }
  // Has to follow instance creation and come before the device is chosen, which uses these
  // pointers.
  if (!resolve_instance(gipa))
    return 0;
  if (!SDL_Vulkan_CreateSurface(window, s_instance, nullptr, &s_surface)) {
    s_surface = VK_NULL_HANDLE;
    return fail("SDL_Vulkan_CreateSurface failed");
  }
  if (!pick_device())
    return 0;

  // Vulkan wants a priority for each queue; with a single queue the value has no effect.
  const float priority = 1.0f;
  VkDeviceQueueCreateInfo qci{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
  qci.queueFamilyIndex = s_qfam;
  qci.queueCount = 1;
  qci.pQueuePriorities = &priority;
  const char *dev_ext = VK_KHR_SWAPCHAIN_EXTENSION_NAME;
  VkDeviceCreateInfo dci{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
  dci.queueCreateInfoCount = 1;
  dci.pQueueCreateInfos = &qci;
  dci.enabledExtensionCount = 1;
  dci.ppEnabledExtensionNames = &dev_ext;
  if (p_vkCreateDevice(s_phys, &dci, nullptr, &s_dev) != VK_SUCCESS) {
    s_dev = VK_NULL_HANDLE;
    return fail("vkCreateDevice failed");
  }
  return 1;
}

// Undoes the early steps in reverse: surface, instance, then the library that the function
// pointers lead into. The pointers are tested too, as loading may have stopped before reaching
// them. With the handles cleared, a second call does nothing.
void release_instance() {
  if (s_surface && p_vkDestroySurfaceKHR)
    p_vkDestroySurfaceKHR(s_instance, s_surface, nullptr);
  s_surface = VK_NULL_HANDLE;
  if (s_instance && p_vkDestroyInstance)
    p_vkDestroyInstance(s_instance, nullptr);
  s_instance = VK_NULL_HANDLE;
  if (s_sdl_loaded)
    SDL_Vulkan_UnloadLibrary();
  s_sdl_loaded = false;
  s_phys = VK_NULL_HANDLE;
}

} // namespace

extern "C" {

int vk_renderer_init_context(SDL_Window *window) {
  if (!init_instance_and_device(window)) {
    // Done here because vk_renderer_shutdown returns at once while there is no device.
    release_instance();
    return 0;
  }
  if (!resolve_device())
    return 0;
  p_vkGetDeviceQueue(s_dev, s_qfam, 0, &s_queue);

  VkCommandPoolCreateInfo pci{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
  // Allows the frame command buffers to be reset and recorded again one at a time.
  pci.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  pci.queueFamilyIndex = s_qfam;
  if (p_vkCreateCommandPool(s_dev, &pci, nullptr, &s_cmd_pool) != VK_SUCCESS) {
    s_cmd_pool = VK_NULL_HANDLE;
    return fail("vkCreateCommandPool failed");
  }
  // Buffers in this pool are short-lived and are reset together through the pool, so the
  // single-reset flag is dropped.
  pci.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
  if (p_vkCreateCommandPool(s_dev, &pci, nullptr, &s_work_pool) != VK_SUCCESS) {
    s_work_pool = VK_NULL_HANDLE;
    return fail("vkCreateCommandPool(work) failed");
  }
  if (!create_swapchain())
    return 0;
  VkCommandBufferAllocateInfo cai{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
  cai.commandPool = s_cmd_pool;
  cai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  cai.commandBufferCount = VK_FRAMES;
  if (p_vkAllocateCommandBuffers(s_dev, &cai, s_cmd) != VK_SUCCESS)
    return fail("vkAllocateCommandBuffers failed");
  for (int i = 0; i < VK_FRAMES; ++i) {
    VkSemaphoreCreateInfo sci{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    VkFenceCreateInfo fci{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    // Created signalled, so that waiting on a frame slot that was never submitted returns
    // immediately instead of blocking for good.
    fci.flags = VK_FENCE_CREATE_SIGNALED_BIT;
    if (p_vkCreateSemaphore(s_dev, &sci, nullptr, &s_sem_acquire[i]) != VK_SUCCESS ||
        p_vkCreateSemaphore(s_dev, &sci, nullptr, &s_sem_render[i]) != VK_SUCCESS ||
        p_vkCreateFence(s_dev, &fci, nullptr, &s_fence[i]) != VK_SUCCESS)
      return fail("sync object creation failed");
  }

  VkImageCreateInfo ici2{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
  ici2.imageType = VK_IMAGE_TYPE_2D;
  ici2.format = VK_FORMAT_R8G8B8A8_UNORM;
  ici2.extent = {kVramW * s_scale, kVramH * s_scale, 1};
  ici2.mipLevels = 1;
  ici2.arrayLayers = 1;
  ici2.samples = VK_SAMPLE_COUNT_1_BIT;
  ici2.tiling = VK_IMAGE_TILING_OPTIMAL;
  // The image is drawn to, sampled by the pack shader, and both source and destination of copies.
  // A use missing here could not be added later without creating the image anew.
  ici2.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT |
               VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
  ici2.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  ici2.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  if (p_vkCreateImage(s_dev, &ici2, nullptr, &s_vram_img) != VK_SUCCESS) {
    s_vram_img = VK_NULL_HANDLE;
    return fail("vram image create failed");
  }
  VkMemoryRequirements req{};
  p_vkGetImageMemoryRequirements(s_dev, s_vram_img, &req);
  const uint32_t type = vk_find_memory(req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
  if (type == UINT32_MAX)
    return fail("no device-local memory");
  VkMemoryAllocateInfo mai{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
  mai.allocationSize = req.size;
  mai.memoryTypeIndex = type;
  if (p_vkAllocateMemory(s_dev, &mai, nullptr, &s_vram_mem) != VK_SUCCESS) {
    s_vram_mem = VK_NULL_HANDLE;
    return fail("vram memory alloc failed");
  }
  p_vkBindImageMemory(s_dev, s_vram_img, s_vram_mem, 0);

  VkCommandBuffer cb = vk_work_cb();
  img_to(cb, s_vram_img, &s_vram_layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
  const VkClearColorValue zero{};
  const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  // New image memory holds arbitrary data, so VRAM is set to zero before anything reads it.
  p_vkCmdClearColorImage(cb, s_vram_img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &range);
  // Any later use goes through img_to, which starts from the layout recorded here.
  img_to(cb, s_vram_img, &s_vram_layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
  s_work_pending = 1;

  if (!create_render_targets())
    return 0;
  // Set last, so the backend does not queue uploads against a context that is only partly built.
  s_ctx_ok = 1;
  vk_msg("instance/device/swapchain/VRAM + raw mirror/pipelines ready");
  return 1;
}

// Also cleans up after an initialisation that failed once the device existed, which is why the
// steps below accept null handles. Without a device there is nothing to do.
void vk_renderer_shutdown(void) {
  if (!s_dev)
    return;
  {
    // Frames may still be running, and nothing may be destroyed while the GPU uses it. The
    // synchronisation after it submits and finishes work that was recorded but not yet sent, while
    // the work pool still exists.
    p_vkDeviceWaitIdle(s_dev);
    vk_gpu_sync_internal();
    wide_free_all();
    s_wide_w = s_wide_offset = 0;
    vk_present_free();
    vk_staging_cache_free();
    for (VkPipeline &p : s_pipe_cache)
      destroy_if(p, p_vkDestroyPipeline);
    destroy_if(s_pipe_pack, p_vkDestroyPipeline);
    for (VkShaderModule *m : {&s_mod_geo_v, &s_mod_geo_f, &s_mod_tex_v, &s_mod_tex_f, &s_mod_blit_v, &s_mod_blit_f})
      destroy_if(*m, p_vkDestroyShaderModule);
    for (VkPipelineLayout *l : {&s_pl_geo, &s_pl_tex, &s_pl_blit, &s_pl_pack})
      destroy_if(*l, p_vkDestroyPipelineLayout);
    // Destroying the pool frees the descriptor sets in it, so the sets are not freed one by one.
    destroy_if(s_dpool, p_vkDestroyDescriptorPool);
    for (VkDescriptorSetLayout *l : {&s_dsl_tex, &s_dsl_blit, &s_dsl_pack})
      destroy_if(*l, p_vkDestroyDescriptorSetLayout);
    destroy_if(s_samp, p_vkDestroySampler);
    destroy_if(s_fbo, p_vkDestroyFramebuffer);
    destroy_if(s_rpass, p_vkDestroyRenderPass);
    // Must come before destroy_buffer, which frees the mapped memory.
    if (s_vmap)
      p_vkUnmapMemory(s_dev, s_vbuf_mem);
    if (s_tmap)
      p_vkUnmapMemory(s_dev, s_tbuf_mem);
    s_vmap = nullptr;
    s_tmap = nullptr;
    destroy_buffer(s_vbuf, s_vbuf_mem);
    destroy_buffer(s_tbuf, s_tbuf_mem);
    destroy_image(s_vram_img, s_vram_mem, s_vram_view);
    destroy_image(s_raw_img, s_raw_mem, s_raw_view);
    destroy_image(s_ds_img, s_ds_mem, s_ds_view);
    destroy_image(s_scratch_img, s_scratch_mem, s_scratch_view);
    destroy_image(s_up_img, s_up_mem, s_up_view);
    for (int i = 0; i < VK_FRAMES; ++i) {
      destroy_if(s_sem_acquire[i], p_vkDestroySemaphore);
      destroy_if(s_sem_render[i], p_vkDestroySemaphore);
      destroy_if(s_fence[i], p_vkDestroyFence);
      // The command buffers themselves go with s_cmd_pool below; only the handles are cleared
      // here.
      s_cmd[i] = VK_NULL_HANDLE;
    }
    // The swapchain must go before its surface, which release_instance destroys. Its images belong
    // to it, so the list is merely emptied.
    destroy_if(s_swapchain, p_vkDestroySwapchainKHR);
    s_sc_images.clear();
    s_sc_count = 0;
    destroy_if(s_work_pool, p_vkDestroyCommandPool);
    destroy_if(s_cmd_pool, p_vkDestroyCommandPool);
    // The device goes last of the objects made from it.
    p_vkDestroyDevice(s_dev, nullptr);
    s_dev = VK_NULL_HANDLE;
    s_queue = VK_NULL_HANDLE;
  }
  release_instance();
  // A later initialisation creates new images, which start out undefined. A leftover layout would
  // make img_to skip a needed barrier or name a wrong old layout.
  s_vram_layout = s_raw_layout = s_scratch_layout = s_up_layout = VK_IMAGE_LAYOUT_UNDEFINED;
  s_work_cb = VK_NULL_HANDLE;
  s_work_pending = 0;
  s_frame_idx = 0;
  s_ds_blit_idx = 0;
  vk_batches_reset();
  s_ready = 0;
  s_ctx_ok = 0;
}

} // extern "C"
