/* The Vulkan renderer's shared state and internal operations, grouped by the file that holds them.
 * All of it runs on the main thread; one renderer per process. Every Vulkan entry point is called
 * through a pointer that vk_renderer_init_context resolves (the loader comes through SDL), so the
 * Vulkan headers are used for their types only. C++ only. */
#ifndef FERRULE_RENDER_VK_INTERNAL_H
#define FERRULE_RENDER_VK_INTERNAL_H

#define VK_NO_PROTOTYPES
#include <vulkan/vulkan.h>

#include <stdint.h>

#include <vector>

#include "render/gpu_render_backend.h"

typedef struct SDL_Window SDL_Window;

/* Entry points resolved with a null instance; the first is kept, the others need only exist. */
#define VK_GLOBAL_FUNCS(X) X(vkCreateInstance) X(vkEnumerateInstanceExtensionProperties) X(vkEnumerateInstanceLayerProperties)

#define VK_INSTANCE_FUNCS(X)                                                                                     \
  X(vkDestroyInstance) X(vkEnumeratePhysicalDevices) X(vkGetPhysicalDeviceProperties)                            \
  X(vkGetPhysicalDeviceQueueFamilyProperties) X(vkGetPhysicalDeviceMemoryProperties)                             \
  X(vkGetPhysicalDeviceFormatProperties) X(vkGetPhysicalDeviceSurfaceSupportKHR)                                 \
  X(vkGetPhysicalDeviceSurfaceCapabilitiesKHR) X(vkGetPhysicalDeviceSurfaceFormatsKHR)                           \
  X(vkGetPhysicalDeviceSurfacePresentModesKHR) X(vkCreateDevice) X(vkDestroySurfaceKHR) X(vkGetDeviceProcAddr)

/* Device entry points, in the order they are resolved. */
#define VK_DEVICE_FUNCS(X)                                                                                       \
  X(vkDestroyDevice) X(vkGetDeviceQueue) X(vkDeviceWaitIdle) X(vkQueueWaitIdle) X(vkCreateSwapchainKHR)         \
  X(vkDestroySwapchainKHR) X(vkGetSwapchainImagesKHR) X(vkAcquireNextImageKHR) X(vkQueuePresentKHR)             \
  X(vkCreateImageView) X(vkDestroyImageView) X(vkCreateImage) X(vkDestroyImage) X(vkGetImageMemoryRequirements) \
  X(vkBindImageMemory) X(vkCreateBuffer) X(vkDestroyBuffer) X(vkGetBufferMemoryRequirements)                    \
  X(vkBindBufferMemory) X(vkAllocateMemory) X(vkFreeMemory) X(vkMapMemory) X(vkUnmapMemory)                     \
  X(vkCreateCommandPool) X(vkDestroyCommandPool) X(vkResetCommandPool) X(vkAllocateCommandBuffers)             \
  X(vkFreeCommandBuffers) X(vkBeginCommandBuffer) X(vkEndCommandBuffer) X(vkResetCommandBuffer)                 \
  X(vkQueueSubmit) X(vkCreateSemaphore) X(vkDestroySemaphore) X(vkCreateFence) X(vkDestroyFence)               \
  X(vkWaitForFences) X(vkResetFences) X(vkCmdPipelineBarrier) X(vkCmdClearColorImage)                          \
  X(vkCmdClearDepthStencilImage) X(vkCmdCopyBufferToImage) X(vkCmdCopyImageToBuffer) X(vkCmdBlitImage)         \
  X(vkCmdCopyImage) X(vkCreateRenderPass) X(vkDestroyRenderPass) X(vkCreateFramebuffer)                        \
  X(vkDestroyFramebuffer) X(vkCreateShaderModule) X(vkDestroyShaderModule) X(vkCreatePipelineLayout)           \
  X(vkDestroyPipelineLayout) X(vkCreateGraphicsPipelines) X(vkCreateComputePipelines) X(vkDestroyPipeline)     \
  X(vkCreateDescriptorSetLayout) X(vkDestroyDescriptorSetLayout) X(vkCreateDescriptorPool)                     \
  X(vkDestroyDescriptorPool) X(vkAllocateDescriptorSets) X(vkUpdateDescriptorSets) X(vkCreateSampler)          \
  X(vkDestroySampler) X(vkCmdBeginRenderPass) X(vkCmdEndRenderPass) X(vkCmdBindPipeline)                       \
  X(vkCmdBindVertexBuffers) X(vkCmdBindDescriptorSets) X(vkCmdPushConstants) X(vkCmdSetViewport)               \
  X(vkCmdSetScissor) X(vkCmdSetStencilReference) X(vkCmdDispatch) X(vkCmdDraw) X(vkCmdClearAttachments)

#define VK_DECLARE_PFN(name) extern PFN_##name p_##name;
VK_GLOBAL_FUNCS(VK_DECLARE_PFN)
VK_INSTANCE_FUNCS(VK_DECLARE_PFN)
VK_DEVICE_FUNCS(VK_DECLARE_PFN)
#undef VK_DECLARE_PFN

constexpr int VK_FRAMES = 2;           /* frames in flight */
constexpr uint32_t VK_MAX_DEVICES = 8; /* physical devices looked at */
constexpr uint32_t VK_MAX_FAMILIES = 16;
constexpr uint32_t VK_MAX_FORMATS = 16;
constexpr uint32_t VK_MAX_MODES = 8;
constexpr uint32_t VK_MAX_INSTANCE_EXTS = 16;
constexpr uint32_t VK_GEO_VERTS = 65536; /* geometry batch capacity */
constexpr uint32_t VK_TEX_VERTS = 24576; /* textured batch capacity */
constexpr int VK_BLIT_SETS = 64;         /* blit descriptor ring */
constexpr int VK_PIPE_SLOTS = 180;       /* 3 kinds x 10 blend modes x 3 stencil modes x 2 colour-write */
constexpr int VK_UP_RECTS = 64;          /* upload queue */
constexpr int VK_STAGING_CACHE = 16;
constexpr int VK_PENDING_MAX = 1024;     /* deferred staging releases */

/* Vertex of the geometry batch: VRAM pixel position, colour 0..1, alpha = the mask-set flag. */
struct VkGeoVertex {
  float x, y;
  float r, g, b, a;
};
static_assert(sizeof(VkGeoVertex) == 24, "geometry vertex layout");

/* Vertex of the textured batch (locations 0-8 of the textured vertex program). */
struct VkTexVertex {
  float pos[2];    /* VRAM pixels */
  float uv[2];     /* texels */
  float col[4];    /* modulation r, g, b (component / 255), 1.0 */
  float tpage[2];  /* page base in VRAM pixels */
  float clut[2];   /* CLUT position in VRAM pixels */
  float depth;     /* 0 4-bit, 1 8-bit, 2 15-bit */
  float raw;       /* 1: no modulation */
  float limits[4]; /* inclusive sampling bounds u min, v min, u max, v max */
  float q;         /* perspective weight; 0 affine */
};
static_assert(sizeof(VkTexVertex) == 76, "textured vertex layout");

struct GeoPushConstants {
  float u_shift, u_xoff, u_xhalf;
};
struct TexPushConstants {
  float u_shift, u_xoff, u_xhalf;
  int32_t u_semipass, u_maskset, u_filter;
  int32_t unused[2];
  int32_t u_twin[4];
};
struct BlitPushConstants {
  float u_shift;
  int32_t u_stp_pass, u_maskset, u_src_div;
  int32_t u_src_off[2];
  int32_t unused[2];
  int32_t dst_rect[4];
};
struct PackPushConstants {
  int32_t u_scale, origin_x, origin_y;
};
static_assert(sizeof(TexPushConstants) == 48 && sizeof(BlitPushConstants) == 48, "push-constant layout");

/* The counters of one present interval (the performance ring's record). */
struct VkPerfRecord {
  uint32_t f;
  uint64_t qpc;
  uint32_t wait_us, acquire_us, present_us, alloc, alloc_kb, oneshot, submit, sync, pack, blit, upload, copy, geo,
      tex, wide, wclr;
};

/* ---- vk_context.cpp: loading, device, swapchain, render targets, synchronisation -------------- */

/* Context. */
extern SDL_Window *s_win;
extern VkInstance s_instance;
extern VkSurfaceKHR s_surface;
extern VkPhysicalDevice s_phys;
extern uint32_t s_qfam;
extern VkDevice s_dev;
extern VkQueue s_queue;
extern VkPhysicalDeviceMemoryProperties s_memprops;
extern VkCommandPool s_cmd_pool, s_work_pool;
extern VkCommandBuffer s_cmd[VK_FRAMES];
extern VkSemaphore s_sem_acquire[VK_FRAMES], s_sem_render[VK_FRAMES];
extern VkFence s_fence[VK_FRAMES];
extern uint32_t s_frame_idx;

/* Swapchain: as many image handles as the swapchain has (acquire may return any of them). */
extern VkSwapchainKHR s_swapchain;
extern std::vector<VkImage> s_sc_images;
extern uint32_t s_sc_count;
extern VkFormat s_sc_format;
extern VkExtent2D s_sc_extent;
extern int s_present_mode_req;

/* Render targets. */
extern VkImage s_vram_img, s_raw_img, s_ds_img, s_scratch_img, s_up_img;
extern VkDeviceMemory s_vram_mem, s_raw_mem, s_ds_mem, s_scratch_mem, s_up_mem;
extern VkImageView s_vram_view, s_raw_view, s_ds_view, s_scratch_view, s_up_view;
extern VkImageLayout s_vram_layout, s_raw_layout, s_scratch_layout, s_up_layout;
extern VkFormat s_ds_format;
extern VkRenderPass s_rpass;
extern VkFramebuffer s_fbo;
extern VkSampler s_samp;
extern VkDescriptorSetLayout s_dsl_tex, s_dsl_blit, s_dsl_pack;
extern VkDescriptorPool s_dpool;
extern VkDescriptorSet s_ds_tex, s_ds_pack, s_ds_blit_ring[VK_BLIT_SETS];
extern int s_ds_blit_idx;
extern VkPipelineLayout s_pl_geo, s_pl_tex, s_pl_blit, s_pl_pack;
extern VkShaderModule s_mod_geo_v, s_mod_geo_f, s_mod_tex_v, s_mod_tex_f, s_mod_blit_v, s_mod_blit_f;
extern VkPipeline s_pipe_pack;
extern VkBuffer s_vbuf, s_tbuf;
extern VkDeviceMemory s_vbuf_mem, s_tbuf_mem;
extern VkGeoVertex *s_vmap;
extern VkTexVertex *s_tmap;

/* CPU side and flags. */
extern uint16_t *s_vram; /* the CPU mirror: the GPU core's VRAM */
extern int s_scale;      /* 1..4 */
extern int s_texfilter;  /* 0 nearest, 1 bilinear */
extern int s_ctx_ok;     /* vk_renderer_init_context succeeded */
extern int s_ready;      /* the render targets exist */
extern VkCommandBuffer s_work_cb;
extern int s_work_pending;
extern VkPerfRecord s_perf_cur;

/* Messages: stdout "ferrule: vulkan: <text>". */
void vk_msg(const char *text);

/* The device choice over what the devices report: the first device with the highest score (2 a
 * discrete GPU, 1 any other) among those having a family that does graphics and can present to
 * the surface; its first such family goes to *family. -1 when none qualifies. */
struct VkDeviceCaps {
  VkPhysicalDeviceType type;
  uint32_t family_count; /* at most VK_MAX_FAMILIES */
  VkQueueFlags flags[VK_MAX_FAMILIES];
  VkBool32 present[VK_MAX_FAMILIES];
};
int vk_choose_device(const VkDeviceCaps *devices, uint32_t count, uint32_t *family);

/* The swapchain choice over what the surface reports: format, extent (the window's pixel size
 * when the surface leaves it to us, always within the surface's bounds), image count and present
 * mode (IMMEDIATE for request 0, else MAILBOX, FIFO when the wanted one is not offered). */
struct VkSwapchainPlan {
  VkSurfaceFormatKHR format;
  VkExtent2D extent;
  uint32_t image_count;
  VkPresentModeKHR mode;
};
VkSwapchainPlan vk_plan_swapchain(const VkSurfaceCapabilitiesKHR &caps, const VkSurfaceFormatKHR *formats,
                                  uint32_t format_count, const VkPresentModeKHR *modes, uint32_t mode_count,
                                  uint32_t window_w, uint32_t window_h, int present_req);

int pick_device(void);
int create_swapchain(void);
int create_render_targets(void);
int make_image(VkFormat format, uint32_t w, uint32_t h, VkImageUsageFlags usage, VkImageAspectFlags aspect,
               VkImage *img, VkDeviceMemory *mem, VkImageView *view);
int create_buffer_mapped(VkDeviceSize size, VkBuffer *buf, VkDeviceMemory *mem, void **map);
/* First memory type allowed by bits that has all of flags; UINT32_MAX for none. */
uint32_t vk_find_memory(uint32_t bits, VkMemoryPropertyFlags flags);
/* One barrier from the tracked layout to target (nothing when already there). */
void img_to(VkCommandBuffer cb, VkImage img, VkImageLayout *tracked, VkImageLayout target);
/* The open one-shot work command buffer (begun on first request). */
VkCommandBuffer vk_work_cb(void);
/* Submit open work, wait for the queue when work is pending, release deferred staging buffers,
 * rewind the blit ring and compact the vertex buffers. */
void vk_gpu_sync_internal(void);
/* The bias that puts pixel centres at scale S on the PS1 grid: 0.5 / S - 1/64. */
float vk_u_shift(void);

/* ---- vk_pipelines.cpp: pipeline cache, batches, geometry passes, pack pass ------------------- */

extern VkPipeline s_pipe_cache[VK_PIPE_SLOTS];
extern uint32_t s_vbase, s_vcount, s_tbase, s_tcount;
extern int s_geo_semi, s_geo_mask, s_geo_check;
struct VkBox {
  int valid, x1, y1, x2, y2;
};
extern VkBox s_geo_bbox;
extern int s_geo_mirror_suppress;
extern int s_tb_semi, s_tb_mask, s_tb_check, s_tb_filter, s_tb_twin[4];
extern VkBox s_pack_dirty; /* inclusive; valid = the dirty flag */
extern int s_gpu_dirty;
/* The drawing area, inclusive VRAM pixels (kept by the drawing state; defaults 0, 0, 1023, 511). */
extern int s_da_x1, s_da_y1, s_da_x2, s_da_y2;

VkPipeline get_pipeline(int kind, int blend, int stencil, int nocolor);
void begin_geo_pass(VkCommandBuffer cb);
void set_vp_scissor(VkCommandBuffer cb);
void flush_geometry(void);
void flush_tex_batch(void);
void pack_flush(void);
/* Join an inclusive rectangle into the pack region. */
void vk_pack_join(int x1, int y1, int x2, int y2);
/* Geometry batch: the key of the next primitives (flushing earlier uploads, textured primitives
 * and a batch of another key), then triangles and lines in VRAM pixels with rgb colours 0..1. */
void vk_geo_key(int semi, int mask_set, int mask_check);
void vk_geo_triangle(const float xy[6], const float rgb[9]);
/* Textured batch: one triangle with its key (texture page base y and depth come in the vertices).
 * semi -1 opaque, else the mode. */
void vk_tex_triangle(const VkTexVertex v[3], int semi, int mask_set, int mask_check, const int twin[4]);
/* At a synchronisation point: queued vertices move to the start of their buffer. */
void vk_batches_compact(void);
/* Forget the batches and the pipeline cache contents (after the pipelines are destroyed). */
void vk_batches_reset(void);

/* ---- vk_transfer.cpp: upload queue, staging buffers, read-back -------------------------------- */

struct VkUploadRect {
  int32_t valid, x1, y1, x2, y2; /* inclusive VRAM pixels */
};
struct VkStagingEntry {
  VkBuffer buf;
  VkDeviceMemory mem;
  VkDeviceSize size;
  void *map;
  int32_t in_use;
};
extern VkUploadRect s_up_rects[VK_UP_RECTS];
extern int s_up_nrects;
extern VkStagingEntry s_staging_cache[VK_STAGING_CACHE];
extern int s_pending_n;
extern int s_depth24_skip_up;
/* Test seam: when n > 0, the n-th next staging request fails as if the driver had refused it. */
extern int s_staging_fail_at;

/* The next set of the blit ring (a synchronisation point first when all are used, *cb then the new
 * work command buffer), written with the sampler and view. */
VkDescriptorSet vk_blit_set(VkCommandBuffer *cb, VkImageView view);
void up_add(int x1, int y1, int x2, int y2);
void up_add_transfer(int x, int y, int w, int h);
void flush_cpu_upload(void);
int make_staging(VkDeviceSize size, VkBuffer *buf, VkDeviceMemory *mem, void **map);
void staging_release(VkBuffer buf, VkDeviceMemory mem);
void staging_destroy(VkBuffer buf, VkDeviceMemory mem);
/* Put a staging pair on the deferred list (released at the next synchronisation point). */
void vk_defer_staging(VkBuffer buf, VkDeviceMemory mem);
/* Release every deferred staging pair. */
void vk_release_deferred(void);
/* Destroy every cached staging buffer (at shutdown). */
void vk_staging_cache_free(void);
/* The full read-back of the GPU copy into the CPU mirror when the GPU copy is newer. */
void vk_readback(void);
/* The depth-24 check and the movie-frame rule of CPU-side writes; 1: queue the transfer. */
void vk_depth24_check(void);
int vk_movie_frame(int x, int y, int w, int h);

/* ---- vk_backend.cpp: the table's slots of this renderer -------------------------------------- */

void vkb_init(uint16_t *vram);
int32_t vkb_set_scale(int32_t scale);
int32_t vkb_scale(void);
int32_t vkb_set_texture_filter(int32_t on);
int32_t vkb_texture_filter(void);
int32_t vkb_vram_write(int32_t x, int32_t y, uint32_t value);
uint16_t vkb_vram_read(int32_t x, int32_t y);
int32_t vkb_vram_transfer_in(int32_t x, int32_t y, int32_t w, int32_t h, const uint16_t *src);
void vkb_vram_transfer_out(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t *dst);
int32_t vkb_render_display(uint32_t *out, int32_t stride_bytes, int32_t x, int32_t y, int32_t w, int32_t h);
int32_t vkb_render_display_hires(uint32_t *out, int32_t stride_bytes, int32_t x, int32_t y, int32_t w, int32_t h);

/* ---- vk_draw.cpp: drawing state and drawing slots ------------------------------------------- */

extern int s_semi_en, s_semi_mode, s_mask_set, s_mask_check;
extern int s_tw_mask_x, s_tw_mask_y, s_tw_off_x, s_tw_off_y;
extern int s_mod_r, s_mod_g, s_mod_b, s_mod_raw;
extern int s_pc_valid, s_pq_valid;
extern float s_pc_x[3], s_pc_y[3], s_pq[3];
/* Sampling limits (u min, v min, u max, v max) of a textured triangle; u and v may be shifted. */
void vk_tri_uv_limits(const int32_t x[3], const int32_t y[3], int32_t u[3], int32_t v[3], float limits[4]);
/* Limits of one axis of a textured rectangle from its two edge coordinates (shifted when mirrored). */
void vk_rect_uv_limits(int32_t *a0, int32_t *a1, float *min_out, float *max_out);

void vkb_set_semi_transparency(int32_t on, int32_t mode);
void vkb_set_mask_bits(int32_t set, int32_t check);
void vkb_set_texture_window(uint32_t word);
void vkb_set_color_modulation(int32_t r, int32_t g, int32_t b, int32_t raw);
int32_t vkb_set_precise_triangle(int32_t on, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
int32_t vkb_set_perspective_triangle(int32_t on, float q0, float q1, float q2);
int32_t vkb_fill_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t c15);
int32_t vkb_copy_rect(int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h);
int32_t vkb_draw_flat_triangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t c15);
int32_t vkb_draw_gouraud_triangle(int32_t x0, int32_t y0, uint32_t c0, int32_t x1, int32_t y1, uint32_t c1, int32_t x2,
                                  int32_t y2, uint32_t c2);
int32_t vkb_draw_textured_triangle(int32_t x0, int32_t y0, int32_t u0, int32_t v0, int32_t x1, int32_t y1, int32_t u1,
                                   int32_t v1, int32_t x2, int32_t y2, int32_t u2, int32_t v2, uint32_t clut_x,
                                   uint32_t clut_y, uint32_t texpage);
int32_t vkb_draw_shaded_textured_triangle(int32_t x0, int32_t y0, int32_t u0, int32_t v0, uint32_t c0, int32_t x1,
                                          int32_t y1, int32_t u1, int32_t v1, uint32_t c1, int32_t x2, int32_t y2,
                                          int32_t u2, int32_t v2, uint32_t c2, uint32_t clut_x, uint32_t clut_y,
                                          uint32_t texpage, int32_t raw);
int32_t vkb_draw_flat_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t c15);
int32_t vkb_draw_textured_rect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u, int32_t v, uint32_t clut_x,
                               uint32_t clut_y, uint32_t texpage);
int32_t vkb_draw_textured_rect_scaled(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u0, int32_t v0, int32_t u1,
                                      int32_t v1, uint32_t clut_x, uint32_t clut_y, uint32_t texpage);
int32_t vkb_draw_line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t c24);
int32_t vkb_draw_shaded_line(int32_t x0, int32_t y0, uint32_t c0, int32_t x1, int32_t y1, uint32_t c1);
int32_t vkb_set_draw_area(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
int32_t vkb_get_draw_area(int32_t *x1, int32_t *y1, int32_t *x2, int32_t *y2);
void vkb_set_draw_offset(int32_t x, int32_t y);

/* ---- vk_wide.cpp: native-wide surfaces ------------------------------------------------------- */

constexpr int VK_WIDE_SLOTS = 4;
struct VkWideSurface {
  VkImage img, ds_img;
  VkDeviceMemory mem, ds_mem;
  VkImageView view, ds_view;
  VkFramebuffer fb;
  VkImageLayout layout;
  int base; /* display base X, -1 free */
};
extern int s_wide_w, s_wide_offset, s_wide_cur, s_wide_cur_base;
extern VkWideSurface s_wide[VK_WIDE_SLOTS];
/* Test seam: when n > 0, the n-th next step of a surface's creation fails. */
extern int s_wide_fail_at;
int wide_surf_for(int base);
void wide_pass_begin(VkCommandBuffer cb);
void wide_free_all(void);
/* A flat rectangle covering the current wide view; its stretched copy into the wide surface. */
bool vk_wide_backdrop(int x, int w);
void vk_wide_backdrop_draw(int y, int h, const float rgb[3]);
void vkb_wide_configure(int32_t width, int32_t offset);
int32_t vkb_wide_set_target(int32_t base);
void vkb_wide_disable_target(void);
int32_t vkb_wide_clear(int32_t base, int32_t y, int32_t h, uint32_t c15);
void vkb_wide_clear_margins(int32_t base, int32_t y, int32_t h, uint32_t c15, int32_t flags);
int32_t vkb_render_wide_display(uint32_t *out, int32_t stride_bytes, int32_t base, int32_t y, int32_t h);

/* ---- vk_present.cpp: presenters and the performance ring -------------------------------------- */

constexpr uint32_t VK_PERF_RING = 256;
struct VkBox43 {
  int x, y, w, h;
};
/* The 4:3 box of a W x H swapchain; a CPU frame h rows high inside it; a wide surface's box. */
VkBox43 vk_box_43(int W, int H);
VkBox43 vk_box_cpu(int W, int H, int h);
VkBox43 vk_box_wide(int W, int H, int wide_w, int wide_off);
/* Where an overlay w x h goes in a W x H swapchain: kind 0 OSD text, 1 volume bar, 2 rewind view
 * (slide 0..1), 3 save-state menu. */
void vk_overlay_place(int W, int H, int kind, int w, int h, float slide, int *x, int *y);
extern int s_cpres_w, s_cpres_h, s_cpres_allocs;
extern VkBuffer s_osd_buf[VK_FRAMES];
extern VkDeviceSize s_osd_cap[VK_FRAMES];
extern VkPerfRecord s_perf_ring[VK_PERF_RING];
extern uint32_t s_perf_head, s_present_idx;
/* Test seam: the next acquire reports the swapchain out of date. */
extern int s_sc_force_out_of_date;
void cpres_cache_free(void);
/* The CPU-frame cache and the overlay buffers (at shutdown). */
void vk_present_free(void);

extern "C" {
extern const GpuRenderBackend VK_BACKEND;
void vk_renderer_sync_cpu(void);
void vk_renderer_restage_vram_after_savestate(void);
/* The performance ring as a JSON array of at most max records, oldest first; characters written. */
int vk_perf_json(char *buf, int size, int max);
}

#endif
