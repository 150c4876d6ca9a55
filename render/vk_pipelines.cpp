// The Vulkan renderer's graphics pipelines (created on first use, cached by kind, blend, stencil
// and colour-write), the geometry and textured batches with their keys and limits, the passes
// that draw them into the VRAM image, the pack pass that refreshes the raw 16-bit image, and the
// expansion of lines into quads.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "render/vk_internal.h"

// Triangles are queued as vertices in two mapped buffers, one untextured and one textured, and
// become draws when the key changes, a buffer fills or the other kind of primitive arrives, which
// keeps the drawing order. A flush only records into the shared work command buffer; a
// synchronisation is asked for here only when a buffer has no room left. Drawn areas collect in
// s_pack_dirty. Textures are read from the raw image, not from the VRAM image being drawn, so
// vk_tex_triangle runs pack_flush first when its page or CLUT touches that region.
VkPipeline s_pipe_cache[VK_PIPE_SLOTS];
// In each buffer the vertices from base to base + count are queued. Those below base belong to
// draws already recorded and must stay unchanged until the next synchronisation point.
uint32_t s_vbase, s_vcount, s_tbase, s_tcount;
// The key shared by all queued vertices; it changes only while the batch is empty. A negative
// s_geo_semi draws opaque, and -2 stands for no key yet.
int s_geo_semi = -2, s_geo_mask, s_geo_check;
// Grows as vertices are queued and moves into s_pack_dirty when the batch is flushed.
VkBox s_geo_bbox;
int s_geo_mirror_suppress;
int s_tb_semi = -2, s_tb_mask, s_tb_check, s_tb_filter, s_tb_twin[4];
VkBox s_pack_dirty;
int s_gpu_dirty;
int s_da_x1 = 0, s_da_y1 = 0, s_da_x2 = 1023, s_da_y2 = 511;

namespace {

constexpr uint32_t kVramW = 1024, kVramH = 512;

// While valid is 0 the old coordinates mean nothing, so the first rectangle replaces them. The
// corners are not checked for order; an empty rectangle has to be kept out by the caller.
void join(VkBox &b, int x1, int y1, int x2, int y2) {
  if (!b.valid) {
    b = {1, x1, y1, x2, y2};
    return;
  }
  b.x1 = std::min(b.x1, x1);
  b.y1 = std::min(b.y1, y1);
  b.x2 = std::max(b.x2, x2);
  b.y2 = std::max(b.y2, y2);
}

// Clipped to the drawing area; joined into the pack region when anything is left.
void join_clipped(int x1, int y1, int x2, int y2) {
  // Both boxes are inclusive: with a drawing area of columns 0 to 319, a span of 300 to 340
  // becomes 300 to 319, and a span starting at 320 leaves x2 below x1 and is dropped.
  x1 = std::max(x1, s_da_x1);
  y1 = std::max(y1, s_da_y1);
  x2 = std::min(x2, s_da_x2);
  y2 = std::min(y2, s_da_y2);
  if (x2 >= x1 && y2 >= y1)
    join(s_pack_dirty, x1, y1, x2, y2);
}

// Rounds outwards so that fractional positions stay covered: x = 10.25 widens the box to columns
// 10 to 11, while x = 10 adds column 10 alone.
void widen_geo_bbox(float x, float y) {
  const int fx = static_cast<int>(std::floor(x)), fy = static_cast<int>(std::floor(y));
  const int cx = static_cast<int>(std::ceil(x)), cy = static_cast<int>(std::ceil(y));
  if (cx >= fx && cy >= fy)
    join(s_geo_bbox, fx, fy, cx, cy);
}

// Room for n more vertices in the geometry batch: flush, then rewind at a synchronisation point.
void geo_room(uint32_t n) {
  // With s_vbase 65520, 15 queued vertices and n = 3, the sum 65538 exceeds 65536, so the batch is
  // flushed and the base moves to 65535. Three more still do not fit there, so the synchronisation
  // below rewinds the base to 0.
  if (s_vbase + s_vcount + n > VK_GEO_VERTS)
    flush_geometry();
  if (s_vbase + n > VK_GEO_VERTS)
    vk_gpu_sync_internal();
}

// Queued drawing already makes the GPU copy the newer one: a read-back before the flush flushes it.
void geo_vertex(float x, float y, const float rgb[3]) {
  // The mask flag is baked into the vertex alpha, so vk_geo_key must have set the key first, and
  // geo_room must have made room, since the index is not checked here.
  s_vmap[s_vbase + s_vcount++] = {x, y, rgb[0], rgb[1], rgb[2], static_cast<float>(s_geo_mask)};
  widen_geo_bbox(x, y);
  s_gpu_dirty = 1;
}

// The queued vertices of a batch for its flush (counted): first and n, the base moved past them.
bool take_batch(uint32_t &base, uint32_t &count, uint32_t &counter, uint32_t &first, uint32_t &n) {
  // When the render targets do not exist the batch is left as it is, not discarded.
  if (!count || !s_ready)
    return false;
  ++counter;
  first = base;
  n = count;
  count = 0;
  // The vertices stay in the buffer because the recorded draw reads them later; moving the base
  // keeps new ones from overwriting them.
  base = first + n;
  return true;
}

void set_stencil_ref(VkCommandBuffer cb, uint32_t ref) {
  p_vkCmdSetStencilReference(cb, VK_STENCIL_FACE_FRONT_AND_BACK, ref);
}

// One draw of the textured batch with its pass and pipeline; skipped when the pipeline is missing.
void tex_draw(VkCommandBuffer cb, int pass, VkPipeline pipe, uint32_t ref, uint32_t first, uint32_t n, float xoff,
              float xhalf) {
  // get_pipeline returns null when creation fails; the other pass of the batch can still be drawn.
  if (!pipe)
    return;
  TexPushConstants pc{};
  pc.u_shift = vk_u_shift();
  pc.u_xoff = xoff;
  pc.u_xhalf = xhalf;
  pc.u_semipass = pass;
  pc.u_maskset = s_tb_mask;
  pc.u_filter = s_tb_filter;
  std::memcpy(pc.u_twin, s_tb_twin, sizeof pc.u_twin);
  p_vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipe);
  set_stencil_ref(cb, ref);
  p_vkCmdPushConstants(cb, s_pl_tex, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof pc, &pc);
  p_vkCmdDraw(cb, n, 1, first, 0);
}

} // namespace

// Returns null on failure and leaves the slot empty, so the next call tries again. Each caller has
// to check the result before binding it.
VkPipeline get_pipeline(int kind, int blend, int stencil, int nocolor) {
  // Each kind owns 60 slots: kind 1, blend 3, stencil 2 with colour writes gives 60 + 18 + 4 + 0 =
  // 82, and the last slot is 179. The arguments are not checked, so one out of range would reach
  // another pipeline's slot or leave the array.
  const int slot = kind * 60 + blend * 6 + stencil * 2 + nocolor;
  if (s_pipe_cache[slot])
    return s_pipe_cache[slot];

  VkPipelineShaderStageCreateInfo stages[2] = {{VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO},
                                               {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO}};
  stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
  stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
  stages[0].pName = stages[1].pName = "main";
  VkPipelineLayout layout;
  VkVertexInputBindingDescription binding{0, 0, VK_VERTEX_INPUT_RATE_VERTEX};
  VkVertexInputAttributeDescription attrs[9];
  uint32_t nattrs = 0;
  if (kind == 0) {
    stages[0].module = s_mod_geo_v;
    stages[1].module = s_mod_geo_f;
    layout = s_pl_geo;
    binding.stride = sizeof(VkGeoVertex);
    // Locations and byte offsets mirror the vertex struct by hand. The size assertion in the
    // header does not notice two fields of equal size being swapped.
    attrs[nattrs++] = {0, 0, VK_FORMAT_R32G32_SFLOAT, 0};
    attrs[nattrs++] = {1, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 8};
  } else if (kind == 1) {
    stages[0].module = s_mod_tex_v;
    stages[1].module = s_mod_tex_f;
    layout = s_pl_tex;
    binding.stride = sizeof(VkTexVertex);
    attrs[nattrs++] = {0, 0, VK_FORMAT_R32G32_SFLOAT, 0};
    attrs[nattrs++] = {1, 0, VK_FORMAT_R32G32_SFLOAT, 8};
    attrs[nattrs++] = {2, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 16};
    attrs[nattrs++] = {3, 0, VK_FORMAT_R32G32_SFLOAT, 32};
    attrs[nattrs++] = {4, 0, VK_FORMAT_R32G32_SFLOAT, 40};
    // Twelve floats come before depth (2 + 2 + 4 + 2 + 2), hence offset 48; the last attribute, q,
    // sits at 72 of the 76 bytes.
    attrs[nattrs++] = {5, 0, VK_FORMAT_R32_SFLOAT, 48};
    attrs[nattrs++] = {6, 0, VK_FORMAT_R32_SFLOAT, 52};
    attrs[nattrs++] = {7, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 56};
    attrs[nattrs++] = {8, 0, VK_FORMAT_R32_SFLOAT, 72};
  } else {
    stages[0].module = s_mod_blit_v;
    stages[1].module = s_mod_blit_f;
    layout = s_pl_blit;
  }
  VkPipelineVertexInputStateCreateInfo vi{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
  // Kind 2 takes no vertex input, so its draws need no vertex buffer bound.
  if (kind != 2) {
    vi.vertexBindingDescriptionCount = 1;
    vi.pVertexBindingDescriptions = &binding;
    vi.vertexAttributeDescriptionCount = nattrs;
    vi.pVertexAttributeDescriptions = attrs;
  }
  VkPipelineInputAssemblyStateCreateInfo ia{VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
  ia.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
  VkPipelineViewportStateCreateInfo vp{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
  vp.viewportCount = 1;
  vp.scissorCount = 1;
  VkPipelineRasterizationStateCreateInfo rs{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
  rs.polygonMode = VK_POLYGON_MODE_FILL;
  // With no culling and the same stencil state for both faces, a triangle's winding makes no
  // difference.
  rs.cullMode = VK_CULL_MODE_NONE;
  rs.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
  rs.lineWidth = 1.0f;
  VkPipelineMultisampleStateCreateInfo ms{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
  ms.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;

  // Stencil bit 0 is the pixel's mask bit: 0 writes the reference, 1 and 2 draw only where it is 0
  // (reference 0), 2 then inverts it to 1.
  VkStencilOpState st{};
  st.failOp = st.depthFailOp = VK_STENCIL_OP_KEEP;
  // Only bit 0 is compared and written, so the invert turns a tested 0 into exactly 1. A later
  // overlapping primitive that checks the mask then fails at that pixel.
  st.compareMask = st.writeMask = 1;
  st.compareOp = stencil == 0 ? VK_COMPARE_OP_ALWAYS : VK_COMPARE_OP_EQUAL;
  st.passOp = stencil == 0 ? VK_STENCIL_OP_REPLACE : stencil == 1 ? VK_STENCIL_OP_KEEP : VK_STENCIL_OP_INVERT;
  VkPipelineDepthStencilStateCreateInfo ds{VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
  // Depth testing stays off through the zero initialisation, so only the stencil test can reject a
  // pixel.
  ds.stencilTestEnable = VK_TRUE;
  ds.front = ds.back = st;

  // PS1 semi-transparency: 1 B/2 + F/2, 2 B + F, 3 B - F, 4 B + F/4.
  VkPipelineColorBlendAttachmentState att{};
  att.colorWriteMask = nocolor ? 0
                               : VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT |
                                     VK_COLOR_COMPONENT_A_BIT;
  float constant = 0.0f;
  if (blend != 0) {
    att.blendEnable = VK_TRUE;
    // Alpha is never mixed with the background: the source alpha replaces it, so the mask flag
    // carried there survives blending.
    att.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
    att.dstAlphaBlendFactor = VK_BLEND_FACTOR_ZERO;
    att.alphaBlendOp = VK_BLEND_OP_ADD;
    // Reverse subtract computes destination minus source, which gives B - F; a plain subtract
    // would give F - B.
    att.colorBlendOp = blend == 3 ? VK_BLEND_OP_REVERSE_SUBTRACT : VK_BLEND_OP_ADD;
    att.srcColorBlendFactor = blend == 1 || blend == 4 ? VK_BLEND_FACTOR_CONSTANT_ALPHA : VK_BLEND_FACTOR_ONE;
    att.dstColorBlendFactor = blend == 1 ? VK_BLEND_FACTOR_CONSTANT_ALPHA : VK_BLEND_FACTOR_ONE;
    constant = blend == 1 ? 0.5f : blend == 4 ? 0.25f : 1.0f;
  }
  VkPipelineColorBlendStateCreateInfo cb{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
  cb.attachmentCount = 1;
  cb.pAttachments = &att;
  // The blend constants are not dynamic state, so they are fixed in each pipeline. The
  // constant-alpha factors read only the fourth one.
  std::fill(cb.blendConstants, cb.blendConstants + 4, constant);
  // Keeping these dynamic lets one pipeline serve any scale, drawing area and mask value, but each
  // must be set in the command buffer before a draw.
  const VkDynamicState dyn[3] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR,
                                 VK_DYNAMIC_STATE_STENCIL_REFERENCE};
  VkPipelineDynamicStateCreateInfo dy{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
  dy.dynamicStateCount = 3;
  dy.pDynamicStates = dyn;

  VkGraphicsPipelineCreateInfo ci{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
  ci.stageCount = 2;
  ci.pStages = stages;
  ci.pVertexInputState = &vi;
  ci.pInputAssemblyState = &ia;
  ci.pViewportState = &vp;
  ci.pRasterizationState = &rs;
  ci.pMultisampleState = &ms;
  ci.pDepthStencilState = &ds;
  ci.pColorBlendState = &cb;
  ci.pDynamicState = &dy;
  ci.layout = layout;
  // The same pipelines are also bound inside the wide pass, so that pass must be compatible with
  // s_rpass.
  ci.renderPass = s_rpass;
  ci.subpass = 0;
  VkPipeline pipe = VK_NULL_HANDLE;
  if (p_vkCreateGraphicsPipelines(s_dev, VK_NULL_HANDLE, 1, &ci, nullptr, &pipe) != VK_SUCCESS) {
    vk_msg("graphics pipeline create failed");
    return VK_NULL_HANDLE;
  }
  s_pipe_cache[slot] = pipe;
  return pipe;
}

// The caller must already have moved the VRAM image to the colour attachment layout, outside any
// render pass. Old and new layouts are equal in both barriers, so they change no layout: they make
// the stencil and colour writes of earlier passes visible to this pass's tests and blending.
void begin_geo_pass(VkCommandBuffer cb) {
  VkImageMemoryBarrier b[2] = {{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER}, {VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER}};
  b[0].srcAccessMask = VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
  b[0].dstAccessMask = VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
  b[0].oldLayout = b[0].newLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
  b[0].srcQueueFamilyIndex = b[0].dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  b[0].image = s_ds_img;
  // Both planes: Vulkan 1.1 has no separate stencil layout (only the stencil plane is used).
  b[0].subresourceRange = {VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT, 0, 1, 0, 1};
  p_vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT,
                         VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT, 0, 0,
                         nullptr, 0, nullptr, 1, &b[0]);
  b[1].srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
  b[1].dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
  b[1].oldLayout = b[1].newLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
  b[1].srcQueueFamilyIndex = b[1].dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  b[1].image = s_vram_img;
  b[1].subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  p_vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                         VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, 0, 0, nullptr, 0, nullptr, 1, &b[1]);
  VkRenderPassBeginInfo bi{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
  bi.renderPass = s_rpass;
  bi.framebuffer = s_fbo;
  // Covers the whole VRAM image at the current scale; the scissor does the limiting to the drawing
  // area.
  bi.renderArea = {{0, 0}, {kVramW * s_scale, kVramH * s_scale}};
  p_vkCmdBeginRenderPass(cb, &bi, VK_SUBPASS_CONTENTS_INLINE);
}

// The drawing area is read when a batch is flushed, not when its primitives are queued, so queued
// primitives must be flushed before the area changes.
void set_vp_scissor(VkCommandBuffer cb) {
  const VkViewport vp{0.0f, 0.0f, static_cast<float>(kVramW * s_scale), static_cast<float>(kVramH * s_scale),
                      0.0f, 1.0f};
  p_vkCmdSetViewport(cb, 0, 1, &vp);
  const int x1 = std::max(s_da_x1, 0), y1 = std::max(s_da_y1, 0);
  // The bounds are inclusive, hence + 1: columns 0 to 1023 give 1024, or 4096 at scale 4. An
  // inverted area such as 100 to 50 would give -49 and becomes 0, an empty scissor that draws
  // nothing.
  const int w = std::max(0, std::min(s_da_x2, 1023) - x1 + 1), h = std::max(0, std::min(s_da_y2, 511) - y1 + 1);
  const VkRect2D sc{{x1 * s_scale, y1 * s_scale},
                    {static_cast<uint32_t>(w * s_scale), static_cast<uint32_t>(h * s_scale)}};
  p_vkCmdSetScissor(cb, 0, 1, &sc);
}

void vk_geo_key(int semi, int mask_set, int mask_check) {
  flush_cpu_upload();
  flush_tex_batch();
  if (s_vcount && (semi != s_geo_semi || mask_set != s_geo_mask || mask_check != s_geo_check))
    flush_geometry();
  // A batch still holding vertices has this same key already, so storing it is needed only when
  // the batch is empty.
  if (!s_vcount) {
    s_geo_semi = semi;
    s_geo_mask = mask_set;
    s_geo_check = mask_check;
  }
}

void vk_geo_triangle(const float xy[6], const float rgb[9]) {
  if (!s_ready)
    return;
  geo_room(3);
  for (int i = 0; i < 3; ++i)
    geo_vertex(xy[2 * i], xy[2 * i + 1], rgb + 3 * i);
}

void flush_geometry(void) {
  uint32_t first, n;
  if (!take_batch(s_vbase, s_vcount, s_perf_cur.geo, first, n))
    return;
  VkCommandBuffer cb = vk_work_cb();
  img_to(cb, s_vram_img, &s_vram_layout, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
  begin_geo_pass(cb);
  set_vp_scissor(cb);
  // Blend 0 is opaque, so the semi-transparency modes shift up by one: mode 2 becomes blend 3, B -
  // F.
  const int blend = s_geo_semi < 0 ? 0 : s_geo_semi + 1;
  VkPipeline pipe;
  uint32_t ref;
  // With the mask check on, the reference is the 0 being tested for, so setting the mask bit needs
  // the inverting stencil mode. Without the check, the reference itself is the bit written.
  if (s_geo_check) {
    pipe = get_pipeline(0, blend, s_geo_mask ? 2 : 1, 0);
    ref = 0;
  } else {
    pipe = get_pipeline(0, blend, 0, 0);
    ref = static_cast<uint32_t>(s_geo_mask);
  }
  const auto draw = [&](float xoff, float xhalf) {
    p_vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipe);
    set_stencil_ref(cb, ref);
    const GeoPushConstants pc{vk_u_shift(), xoff, xhalf};
    p_vkCmdPushConstants(cb, s_pl_geo, VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof pc, &pc);
    const VkDeviceSize offset = 0;
    p_vkCmdBindVertexBuffers(cb, 0, 1, &s_vbuf, &offset);
    p_vkCmdDraw(cb, n, 1, first, 0);
  };
  // The second argument is half the target's width in VRAM pixels, 512 for the 1024 columns; the
  // wide pass below passes half of s_wide_w instead.
  if (pipe)
    draw(0.0f, 512.0f);
  p_vkCmdEndRenderPass(cb);
  // Again into the current wide surface, VRAM column base landing at the surface's offset.
  if (pipe && s_wide_cur >= 0 && !s_geo_mirror_suppress) {
    wide_pass_begin(cb);
    draw(static_cast<float>(s_wide_offset - s_wide_cur_base), static_cast<float>(s_wide_w) / 2.0f);
    p_vkCmdEndRenderPass(cb);
  }
  // The suppression lasts for one flush. An empty batch returns earlier and leaves it set.
  s_geo_mirror_suppress = 0;
  img_to(cb, s_vram_img, &s_vram_layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
  s_work_pending = 1;
  // Joined only now, so the pack region does not include untextured primitives that are still
  // queued.
  if (s_geo_bbox.valid)
    join_clipped(s_geo_bbox.x1, s_geo_bbox.y1, s_geo_bbox.x2, s_geo_bbox.y2);
  s_geo_bbox = {};
  s_gpu_dirty = 1;
}

void vk_tex_triangle(const VkTexVertex v[3], int semi, int mask_set, int mask_check, const int twin[4]) {
  // Must come before the test of s_pack_dirty, because queued geometry enters that region only
  // when it is flushed.
  flush_geometry();
  flush_cpu_upload();
  if (s_pack_dirty.valid) {
    // The page (and the CLUT row of 4- and 8-bit textures) must hold what the GPU drew there.
    const int px = static_cast<int>(v[0].tpage[0] + 0.5f), py = static_cast<int>(v[0].tpage[1] + 0.5f);
    const int depth = static_cast<int>(v[0].depth + 0.5f);
    // A page is 256 texels wide, with four 4-bit or two 8-bit texels to a VRAM pixel. A 4-bit page
    // at column 640 therefore spans 640 to 703, and a dirty box starting at column 700 hits it if
    // the rows overlap too. Only v[0] is looked at, so all three vertices must carry the same
    // page, CLUT and depth.
    const int pw = depth == 0 ? 64 : depth == 1 ? 128 : 256;
    const VkBox &d = s_pack_dirty;
    bool hit = px <= d.x2 && px + pw - 1 >= d.x1 && py <= d.y2 && py + 255 >= d.y1;
    if (!hit && depth < 2) {
      const int cx = static_cast<int>(v[0].clut[0] + 0.5f), cy = static_cast<int>(v[0].clut[1] + 0.5f);
      // The CLUT is a single row of 16 or 256 entries, one VRAM pixel each.
      const int cw = depth == 0 ? 16 : 256;
      hit = cy >= d.y1 && cy <= d.y2 && cx <= d.x2 && cx + cw - 1 >= d.x1;
    }
    if (hit) {
      // Queued triangles are already counted in s_pack_dirty. Packing before they are drawn would
      // clear the region and leave their pixels out of the raw image.
      flush_tex_batch();
      pack_flush();
    }
  }
  // Only opaque triangles share a batch. A flush draws the opaque texels of the whole batch before
  // the blended ones, so with two blended triangles together the second one's opaque texels would
  // land before the first one's blended texels. Page and CLUT are not part of the key because each
  // vertex carries them.
  if (s_tcount && !(semi < 0 && s_tb_semi < 0 && mask_set == s_tb_mask && mask_check == s_tb_check &&
                    s_texfilter == s_tb_filter && std::equal(twin, twin + 4, s_tb_twin)))
    flush_tex_batch();
  if (!s_tcount) {
    s_tb_semi = semi;
    s_tb_mask = mask_set;
    s_tb_check = mask_check;
    s_tb_filter = s_texfilter;
    std::copy(twin, twin + 4, s_tb_twin);
  }
  if (!s_ready)
    return;
  // The buffer holds exactly 8192 triangles. When it is full, the flush moves the base to 24576
  // and the next check forces the synchronisation that rewinds it.
  if (s_tbase + s_tcount + 3 > VK_TEX_VERTS)
    flush_tex_batch();
  if (s_tbase + 3 > VK_TEX_VERTS)
    vk_gpu_sync_internal();
  std::memcpy(s_tmap + s_tbase + s_tcount, v, 3 * sizeof(VkTexVertex));
  s_tcount += 3;
  float x1 = v[0].pos[0], x2 = x1, y1 = v[0].pos[1], y2 = y1;
  for (int i = 1; i < 3; ++i) {
    x1 = std::min(x1, v[i].pos[0]);
    x2 = std::max(x2, v[i].pos[0]);
    y1 = std::min(y1, v[i].pos[1]);
    y2 = std::max(y2, v[i].pos[1]);
  }
  // Unlike geometry, the area is joined at queueing time, so that a following triangle that
  // samples it is caught by the test above.
  join_clipped(static_cast<int>(std::floor(x1)), static_cast<int>(std::floor(y1)),
               static_cast<int>(std::floor(x2)) + 1, static_cast<int>(std::floor(y2)) + 1);
  s_gpu_dirty = 1;
}

void flush_tex_batch(void) {
  uint32_t first, n;
  if (!take_batch(s_tbase, s_tcount, s_perf_cur.tex, first, n))
    return;
  VkCommandBuffer cb = vk_work_cb();
  // Layout changes are recorded before the pass begins, since they are not allowed inside it.
  img_to(cb, s_raw_img, &s_raw_layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
  img_to(cb, s_vram_img, &s_vram_layout, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
  begin_geo_pass(cb);
  set_vp_scissor(cb);
  p_vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, s_pl_tex, 0, 1, &s_ds_tex, 0, nullptr);
  const VkDeviceSize offset = 0;
  p_vkCmdBindVertexBuffers(cb, 0, 1, &s_tbuf, &offset);
  const int check = s_tb_check, mask = s_tb_mask;
  // The same mapping as for geometry: 0 writes the mask setting, 1 tests only, 2 tests and sets
  // the bit.
  const int base_stencil = check ? (mask ? 2 : 1) : 0;
  const uint32_t base_ref = check ? 0u : static_cast<uint32_t>(mask);
  const auto draw = [&](float xoff, float xhalf) {
    if (s_tb_semi < 0) {
      // All texels, then the STP texels again with colour writes off: only their mask bit is set.
      tex_draw(cb, 0, get_pipeline(1, 0, base_stencil, 0), base_ref, first, n, xoff, xhalf);
      // With check and mask both on, the first draw has already set the bit at the pixels it drew,
      // so this one is rejected there. With the check alone, those bits are still 0 and the STP
      // texels turn them to 1.
      tex_draw(cb, 2, get_pipeline(1, 0, check ? 2 : 0, 1), check ? 0u : 1u, first, n, xoff, xhalf);
    } else {
      // Texels with STP clear drawn opaque, those with STP set blended.
      tex_draw(cb, 1, get_pipeline(1, 0, base_stencil, 0), base_ref, first, n, xoff, xhalf);
      tex_draw(cb, 2, get_pipeline(1, s_tb_semi + 1, check ? 2 : 0, 0), check ? 0u : 1u, first, n, xoff, xhalf);
    }
  };
  draw(0.0f, 512.0f);
  p_vkCmdEndRenderPass(cb);
  if (s_wide_cur >= 0) {
    wide_pass_begin(cb);
    p_vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, s_pl_tex, 0, 1, &s_ds_tex, 0, nullptr);
    p_vkCmdBindVertexBuffers(cb, 0, 1, &s_tbuf, &offset);
    draw(static_cast<float>(s_wide_offset - s_wide_cur_base), static_cast<float>(s_wide_w) / 2.0f);
    p_vkCmdEndRenderPass(cb);
  }
  img_to(cb, s_vram_img, &s_vram_layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
  s_work_pending = 1;
  s_gpu_dirty = 1;
}

void vk_pack_join(int x1, int y1, int x2, int y2) { join(s_pack_dirty, x1, y1, x2, y2); }

// Works only from what has been recorded: it does not flush queued batches, so callers do that
// first.
void pack_flush(void) {
  if (!s_pack_dirty.valid || !s_ready)
    return;
  ++s_perf_cur.pack;
  // Only the flag is cleared; the corner coordinates are still read below.
  s_pack_dirty.valid = 0;
  VkCommandBuffer cb = vk_work_cb();
  img_to(cb, s_vram_img, &s_vram_layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
  img_to(cb, s_raw_img, &s_raw_layout, VK_IMAGE_LAYOUT_GENERAL);
  p_vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_COMPUTE, s_pipe_pack);
  p_vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_COMPUTE, s_pl_pack, 0, 1, &s_ds_pack, 0, nullptr);
  const VkBox &d = s_pack_dirty;
  const PackPushConstants pc{s_scale, d.x1, d.y1};
  p_vkCmdPushConstants(cb, s_pl_pack, VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof pc, &pc);
  // Rounds up to whole groups of eight: columns 10 to 25 are 16 wide and give 23 / 8 = 2 groups,
  // while 10 to 26 give 24 / 8 = 3.
  p_vkCmdDispatch(cb, static_cast<uint32_t>(d.x2 - d.x1 + 8) / 8, static_cast<uint32_t>(d.y2 - d.y1 + 8) / 8, 1);
  img_to(cb, s_raw_img, &s_raw_layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
  img_to(cb, s_vram_img, &s_vram_layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
  s_work_pending = 1;
}

// May run only when the GPU has finished with both buffers, because it overwrites vertices of
// earlier draws. The counts are kept, so a batch that is still queued carries on: base 300 with 6
// vertices moves 300 to 305 down to 0 to 5. The two ranges can overlap, hence memmove.
void vk_batches_compact(void) {
  if (s_vcount && s_vbase && s_vmap)
    std::memmove(s_vmap, s_vmap + s_vbase, s_vcount * sizeof(VkGeoVertex));
  s_vbase = 0;
  if (s_tcount && s_tbase && s_tmap)
    std::memmove(s_tmap, s_tmap + s_tbase, s_tcount * sizeof(VkTexVertex));
  s_tbase = 0;
}

void vk_batches_reset(void) {
  // Only forgets the handles and destroys nothing. The drawing area is left as it is.
  std::fill(s_pipe_cache, s_pipe_cache + VK_PIPE_SLOTS, VK_NULL_HANDLE);
  s_vbase = s_vcount = s_tbase = s_tcount = 0;
  s_geo_semi = s_tb_semi = -2;
  s_geo_mask = s_geo_check = s_tb_mask = s_tb_check = s_tb_filter = 0;
  std::fill(s_tb_twin, s_tb_twin + 4, 0);
  s_geo_bbox = {};
  s_geo_mirror_suppress = 0;
  s_pack_dirty = {};
  s_gpu_dirty = 0;
}
