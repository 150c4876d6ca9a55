// The Vulkan renderer's native-wide surfaces: up to four render targets wider than the 4:3 view,
// one per display base, each drawn again by every flushed batch while it is current, cleared by
// rows or margins and read back as ARGB.
#include <algorithm>

#include "render/vk_internal.h"

// Manages extra render targets of s_wide_w by 512 at scale, each found by its base and created the
// first time it is needed. vkb_wide_configure sets the size, then vkb_wide_set_target picks the
// current surface, into which wide_pass_begin opens a render pass. Clears and read-backs name a
// base themselves and need no current target. Batched drawing is flushed before the size, the
// target or the contents change, so that it lands where it was meant to. A target of -1 means that
// no surface is current.
int s_wide_w, s_wide_offset, s_wide_cur = -1, s_wide_cur_base;
// A slot is taken when its img is set; lookups test img before base, so the base of an empty slot
// does not matter.
VkWideSurface s_wide[VK_WIDE_SLOTS] = {{}, {}, {}, {}};

namespace {

constexpr int kVramH = 512;

void ds_barrier(VkCommandBuffer cb, VkImage img, VkImageLayout from, VkImageLayout to, VkAccessFlags src,
                VkAccessFlags dst, VkPipelineStageFlags src_stage, VkPipelineStageFlags dst_stage) {
  VkImageMemoryBarrier b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
  b.srcAccessMask = src;
  b.dstAccessMask = dst;
  b.oldLayout = from;
  b.newLayout = to;
  b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  b.image = img;
  // Both aspects are named although only stencil is used, since a layout change on a combined
  // depth and stencil image covers both.
  b.subresourceRange = {VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT, 0, 1, 0, 1};
  p_vkCmdPipelineBarrier(cb, src_stage, dst_stage, 0, 0, nullptr, 0, nullptr, 1, &b);
}

// Earlier colour-attachment writes to img before the next ones.
void colour_barrier(VkCommandBuffer cb, VkImage img) {
  VkImageMemoryBarrier b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
  b.srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
  b.dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
  // The layout stays the same, so this is purely an ordering of writes. Callers bring the image to
  // this layout first.
  b.oldLayout = b.newLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
  b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  b.image = img;
  b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  p_vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                         VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, 0, 0, nullptr, 0, nullptr, 1, &b);
}

// Destroys in order of dependence: framebuffer, views, images, then memory. Each handle is tested,
// so a half-built or empty surface is accepted. The GPU must be done with the surface.
void destroy_surface(VkWideSurface &s) {
  if (s.fb)
    p_vkDestroyFramebuffer(s_dev, s.fb, nullptr);
  for (VkImageView v : {s.view, s.ds_view})
    if (v)
      p_vkDestroyImageView(s_dev, v, nullptr);
  for (VkImage i : {s.img, s.ds_img})
    if (i)
      p_vkDestroyImage(s_dev, i, nullptr);
  for (VkDeviceMemory m : {s.mem, s.ds_mem})
    if (m)
      p_vkFreeMemory(s_dev, m, nullptr);
  s = {};
  s.layout = VK_IMAGE_LAYOUT_UNDEFINED;
  s.base = -1;
}

// The surface's images and framebuffer; 0 when any step fails (what was made is left for the
// caller to destroy).
int build_surface(VkWideSurface &s) {
  // One complete build counts down twice. A value of 1 fails before the colour image, 2 before the
  // stencil image, and 3 lets one surface through and fails the next.
  if (s_wide_fail_at > 0 && --s_wide_fail_at == 0)
    return 0;
  const uint32_t w = static_cast<uint32_t>(s_wide_w * s_scale), h = static_cast<uint32_t>(kVramH * s_scale);
  if (!make_image(VK_FORMAT_R8G8B8A8_UNORM, w, h,
                  VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                      VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT,
                  VK_IMAGE_ASPECT_COLOR_BIT, &s.img, &s.mem, &s.view))
    return 0;
  if (s_wide_fail_at > 0 && --s_wide_fail_at == 0)
    return 0;
  if (!make_image(s_ds_format, w, h, VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT,
                  VK_IMAGE_ASPECT_STENCIL_BIT, &s.ds_img, &s.ds_mem, &s.ds_view))
    return 0;
  // The order must match the attachments of s_rpass: colour first, then depth and stencil.
  const VkImageView views[2] = {s.view, s.ds_view};
  VkFramebufferCreateInfo fci{VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO};
  fci.renderPass = s_rpass;
  fci.attachmentCount = 2;
  fci.pAttachments = views;
  fci.width = w;
  fci.height = h;
  fci.layers = 1;
  if (p_vkCreateFramebuffer(s_dev, &fci, nullptr, &s.fb) != VK_SUCCESS) {
    s.fb = VK_NULL_HANDLE;
    return 0;
  }
  return 1;
}

void flush_both() {
  flush_tex_batch();
  flush_geometry();
}

// Rows y to y + h at scale, clipped to the surface; false when none are left.
bool wide_rows(int y, int h, int *first, int *count) {
  // At scale 2, y = -4 and h = 20 give rows 0 to 31: first is 0 and count is 32. When the result
  // is false, count is zero or negative and must not be used.
  const int r0 = std::max(0, y * s_scale), r1 = std::min(kVramH * s_scale, (y + h) * s_scale);
  *first = r0;
  *count = r1 - r0;
  return r1 > r0;
}

// One clear-attachments pass over the rectangles given, in the colour and bit 15 of c15.
void wide_clear_rects(int slot, const VkClearRect *rects, uint32_t n, uint32_t c15) {
  ++s_perf_cur.wclr;
  VkWideSurface &s = s_wide[slot];
  VkCommandBuffer cb = vk_work_cb();
  img_to(cb, s.img, &s.layout, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
  // Orders the clear after earlier drawing into the same image.
  colour_barrier(cb, s.img);
  VkRenderPassBeginInfo bi{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
  bi.renderPass = s_rpass;
  bi.framebuffer = s.fb;
  bi.renderArea = {{0, 0}, {static_cast<uint32_t>(s_wide_w * s_scale), static_cast<uint32_t>(kVramH * s_scale)}};
  p_vkCmdBeginRenderPass(cb, &bi, VK_SUBPASS_CONTENTS_INLINE);
  VkClearAttachment att[2]{};
  att[0].aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
  att[0].colorAttachment = 0;
  // Colours on the upload scale (c << 3), as every other write to a render target.
  att[0].clearValue.color = {{static_cast<float>((c15 & 31u) << 3) / 255.0f,
                              static_cast<float>(((c15 >> 5) & 31u) << 3) / 255.0f,
                              static_cast<float>(((c15 >> 10) & 31u) << 3) / 255.0f, (c15 & 0x8000u) ? 1.0f : 0.0f}};
  att[1].aspectMask = VK_IMAGE_ASPECT_STENCIL_BIT;
  // Stencil carries bit 15 just as alpha does; the two must agree for later mask checks.
  att[1].clearValue.depthStencil = {0.0f, (c15 >> 15) & 1u};
  p_vkCmdClearAttachments(cb, 2, att, n, rects);
  p_vkCmdEndRenderPass(cb);
  s_work_pending = 1;
}

} // namespace

int s_wide_fail_at;

// Returns the slot for a base, building and clearing a surface if there is none. The result is -1
// when wide drawing is off, creation fails or other bases hold all the slots; no surface is
// evicted to make room.
int wide_surf_for(int base) {
  if (s_wide_w <= 0 || !s_ready)
    return -1;
  for (int i = 0; i < VK_WIDE_SLOTS; ++i)
    if (s_wide[i].img && s_wide[i].base == base)
      return i;
  int slot = -1;
  for (int i = 0; i < VK_WIDE_SLOTS && slot < 0; ++i)
    if (!s_wide[i].img)
      slot = i;
  if (slot < 0)
    return -1;
  VkWideSurface &s = s_wide[slot];
  if (!build_surface(s)) {
    // A half-built surface would hold the slot without being usable: undo it.
    destroy_surface(s);
    vk_msg("wide surface create failed");
    return -1;
  }
  VkCommandBuffer cb = vk_work_cb();
  s.layout = VK_IMAGE_LAYOUT_UNDEFINED;
  img_to(cb, s.img, &s.layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
  const VkClearColorValue zero{};
  const VkImageSubresourceRange colour{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  // New image memory has undefined contents, so colour and stencil are both cleared to zero before
  // the first drawing.
  p_vkCmdClearColorImage(cb, s.img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &colour);
  img_to(cb, s.img, &s.layout, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
  ds_barrier(cb, s.ds_img, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0,
             VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
  const VkClearDepthStencilValue ds_zero{0.0f, 0};
  const VkImageSubresourceRange stencil{VK_IMAGE_ASPECT_STENCIL_BIT, 0, 1, 0, 1};
  p_vkCmdClearDepthStencilImage(cb, s.ds_img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &ds_zero, 1, &stencil);
  // The stencil image has no tracked layout. It stays in this one from here on, and
  // wide_pass_begin relies on that when it names the old layout.
  ds_barrier(cb, s.ds_img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL,
             VK_ACCESS_TRANSFER_WRITE_BIT,
             VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT,
             VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT);
  s_work_pending = 1;
  s.base = base;
  return slot;
}

// Opens a render pass on the current surface, with viewport and scissor set. s_wide_cur must be a
// valid slot, as it is used unchecked, and the caller ends the pass.
void wide_pass_begin(VkCommandBuffer cb) {
  ++s_perf_cur.wide;
  VkWideSurface &s = s_wide[s_wide_cur];
  img_to(cb, s.img, &s.layout, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
  // No layout change: this makes stencil writes of an earlier pass visible to the tests and writes
  // of this one.
  ds_barrier(cb, s.ds_img, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL,
             VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT,
             VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT,
             VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT,
             VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT);
  colour_barrier(cb, s.img);
  const uint32_t w = static_cast<uint32_t>(s_wide_w * s_scale), h = static_cast<uint32_t>(kVramH * s_scale);
  VkRenderPassBeginInfo bi{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
  bi.renderPass = s_rpass;
  bi.framebuffer = s.fb;
  bi.renderArea = {{0, 0}, {w, h}};
  p_vkCmdBeginRenderPass(cb, &bi, VK_SUBPASS_CONTENTS_INLINE);
  const VkViewport vp{0.0f, 0.0f, static_cast<float>(w), static_cast<float>(h), 0.0f, 1.0f};
  p_vkCmdSetViewport(cb, 0, 1, &vp);
  // Rows follow s_da_y1 to s_da_y2, both inclusive, while columns span the full width so that the
  // margins can be drawn. Rows 16 to 255 at scale 2 give an offset of 32 and a height of 480. An
  // inverted range gives a height of zero, which draws nothing.
  const int y1 = std::max(s_da_y1, 0);
  const int rows = std::max(0, std::min(s_da_y2, 511) - y1 + 1);
  const VkRect2D sc{{0, y1 * s_scale}, {w, static_cast<uint32_t>(rows * s_scale)}};
  p_vkCmdSetScissor(cb, 0, 1, &sc);
}

// Destroys the surfaces and leaves no target current, so a caller has to set one again afterwards.
void wide_free_all(void) {
  bool any = false;
  for (const VkWideSurface &s : s_wide)
    any = any || s.img || s.ds_img || s.fb;
  if (any && s_dev) {
    // Recorded work may still name the surfaces, so it is finished before they are destroyed. With
    // nothing built, the wait is skipped.
    vk_gpu_sync_internal();
    p_vkQueueWaitIdle(s_queue);
  }
  for (VkWideSurface &s : s_wide)
    destroy_surface(s);
  s_wide_cur = -1;
}

// Tells whether a fill from x of width w covers the whole visible view of the current surface and
// so may stand for a backdrop.
bool vk_wide_backdrop(int x, int w) {
  if (s_wide_cur < 0)
    return false;
  // The visible view is the surface without its two margins. Width 426 with offset 53 leaves 320,
  // so at base 0 a fill from 0 of width 320 qualifies and one of width 256 does not.
  const int visible = s_wide_w - 2 * s_wide_offset;
  return visible >= 1 && x <= s_wide_cur_base && x + w - s_wide_cur_base >= visible;
}

// Fills rows y to y + h over the full surface width, margins included, using the current blend and
// mask settings.
void vk_wide_backdrop_draw(int y, int h, const float rgb[3]) {
  if (s_wide_cur < 0 || !s_ready)
    return;
  const float c[9] = {rgb[0], rgb[1], rgb[2], rgb[0], rgb[1], rgb[2], rgb[0], rgb[1], rgb[2]};
  const float fw = static_cast<float>(s_wide_w), fy = static_cast<float>(y), fy2 = static_cast<float>(y + h);
  // Two triangles make up the rectangle. Their x runs from 0 to s_wide_w, counted from the left
  // edge of the surface and not from its base.
  const float t1[6] = {0, fy, fw, fy, 0, fy2}, t2[6] = {fw, fy, 0, fy2, fw, fy2};
  vk_geo_triangle(t1, c);
  vk_geo_triangle(t2, c);
  // Taken out of the batch at once: these six are drawn into the wide surface only.
  if (s_vcount < 6)
    return;
  const uint32_t first = s_vbase + s_vcount - 6;
  s_vcount -= 6;
  // Moving the base past these six vertices keeps later ones from overwriting them before the GPU
  // has read them.
  s_vbase = first + 6;
  // Blend 0 is opaque, so the modes move up by one: s_geo_semi of -1 gives 0, and 0 gives 1.
  const int blend = s_geo_semi < 0 ? 0 : s_geo_semi + 1;
  VkPipeline pipe = get_pipeline(0, blend, s_geo_check ? (s_geo_mask ? 2 : 1) : 0, 0);
  if (!pipe)
    return;
  // With the check on, the reference is 0 and s_geo_mask is expressed by the choice of pipeline, 1
  // or 2. With it off, the reference is the mask value itself.
  const uint32_t ref = s_geo_check ? 0u : static_cast<uint32_t>(s_geo_mask);
  VkCommandBuffer cb = vk_work_cb();
  wide_pass_begin(cb);
  // Replaces the row limit set by wide_pass_begin, so it has to come after that call.
  const VkRect2D sc{{0, 0}, {static_cast<uint32_t>(s_wide_w * s_scale), static_cast<uint32_t>(kVramH * s_scale)}};
  p_vkCmdSetScissor(cb, 0, 1, &sc);
  p_vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipe);
  p_vkCmdSetStencilReference(cb, VK_STENCIL_FACE_FRONT_AND_BACK, ref);
  const GeoPushConstants pc{vk_u_shift(), 0.0f, static_cast<float>(s_wide_w) / 2.0f};
  p_vkCmdPushConstants(cb, s_pl_geo, VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof pc, &pc);
  const VkDeviceSize offset = 0;
  p_vkCmdBindVertexBuffers(cb, 0, 1, &s_vbuf, &offset);
  p_vkCmdDraw(cb, 6, 1, first, 0);
  p_vkCmdEndRenderPass(cb);
  s_work_pending = 1;
}

// Sets the surface width and margin in unscaled pixels; a width of zero or less turns wide drawing
// off and frees the surfaces. Repeating the current values does nothing, not even a flush.
void vkb_wide_configure(int32_t width, int32_t offset) {
  if (!s_ready || (width == s_wide_w && offset == s_wide_offset))
    return;
  flush_both();
  if (width <= 0) {
    wide_free_all();
    s_wide_w = s_wide_offset = 0;
    return;
  }
  // Image size depends on the width and not on the offset, so a new offset alone keeps the
  // surfaces and their contents.
  if (width != s_wide_w)
    wide_free_all();
  s_wide_w = width;
  s_wide_offset = offset;
}

// Makes the surface for base current and returns its slot, or -1 if none could be had. After such
// a failure the next call tries again, because s_wide_cur is then negative.
int32_t vkb_wide_set_target(int32_t base) {
  if (!s_ready) {
    s_wide_cur = -1;
    return 0;
  }
  if (s_wide_cur < 0 || s_wide[s_wide_cur].base != base) {
    // Flushed while the old target is still current, so that the batch is drawn into the surface
    // it was meant for.
    flush_both();
    s_wide_cur = wide_surf_for(base);
  }
  s_wide_cur_base = base;
  return s_wide_cur;
}

void vkb_wide_disable_target(void) {
  if (s_wide_cur < 0)
    return;
  // The flush has to come before the reset, or the last batch would miss the wide surface.
  flush_both();
  s_wide_cur = -1;
}

// Clears rows y to y + h over the full width, building the surface for base if needed. The return
// value is 0 on each path and tells nothing about success.
int32_t vkb_wide_clear(int32_t base, int32_t y, int32_t h, uint32_t c15) {
  if (!s_ready || s_wide_w <= 0)
    return 0;
  // Earlier drawing is recorded before the clear; left in the batch, it would appear on top of it.
  flush_both();
  const int slot = wide_surf_for(base);
  int first, rows;
  if (slot < 0 || !wide_rows(y, h, &first, &rows))
    return 0;
  const VkClearRect r{{{0, first}, {static_cast<uint32_t>(s_wide_w * s_scale), static_cast<uint32_t>(rows)}}, 0, 1};
  wide_clear_rects(slot, &r, 1, c15);
  return 0;
}

// Clears the side margins and leaves the visible view alone: bit 0 of flags selects the left
// margin, bit 1 the right.
void vkb_wide_clear_margins(int32_t base, int32_t y, int32_t h, uint32_t c15, int32_t flags) {
  if (!s_ready || s_wide_w <= 0 || s_wide_offset <= 0)
    return;
  flush_both();
  const int slot = wide_surf_for(base);
  int first, rows;
  if (slot < 0 || !wide_rows(y, h, &first, &rows))
    return;
  // Width 426 and offset 53 at scale 2 give m = 106 and e = 852, so the right margin starts at
  // column 746. Margins that would meet or overlap leave no view between them, and nothing is
  // cleared.
  const int m = s_wide_offset * s_scale, e = s_wide_w * s_scale;
  if (2 * m >= e)
    return;
  VkClearRect r[2];
  uint32_t n = 0;
  const VkExtent2D ext{static_cast<uint32_t>(m), static_cast<uint32_t>(rows)};
  if (flags & 1u)
    r[n++] = {{{0, first}, ext}, 0, 1};
  if (flags & 2u)
    r[n++] = {{{e - m, first}, ext}, 0, 1};
  if (n)
    wide_clear_rects(slot, r, n, c15);
}

// Copies rows of the surface for base into out as opaque ARGB and returns the number of pixels
// written, or 0 if there is nothing to give. It does not create a surface. Sizes are in scaled
// pixels, so out must hold that many rows of stride_bytes each.
int32_t vkb_render_wide_display(uint32_t *out, int32_t stride_bytes, int32_t base, int32_t y, int32_t h) {
  if (!s_ready || s_wide_w <= 0)
    return 0;
  int slot = -1;
  for (int i = 0; i < VK_WIDE_SLOTS && slot < 0; ++i)
    if (s_wide[i].img && s_wide[i].base == base)
      slot = i;
  if (slot < 0)
    return 0;
  // Waiting uploads and batched drawing are recorded first, so that the copy includes them.
  flush_cpu_upload();
  flush_both();
  const int r0 = std::max(0, y * s_scale);
  const int n = std::min(h * s_scale, kVramH * s_scale - r0);
  if (n <= 0)
    return 0;
  const int w = s_wide_w * s_scale;
  VkBuffer buf;
  VkDeviceMemory mem;
  void *map;
  if (!make_staging(static_cast<VkDeviceSize>(n) * w * 4, &buf, &mem, &map))
    return 0;
  VkWideSurface &s = s_wide[slot];
  VkCommandBuffer cb = vk_work_cb();
  img_to(cb, s.img, &s.layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
  VkBufferImageCopy c{};
  c.bufferRowLength = static_cast<uint32_t>(w);
  c.bufferImageHeight = static_cast<uint32_t>(n);
  c.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  // Row 0 of the buffer is row r0 of the surface, so the loop below starts reading at the
  // beginning of the mapping.
  c.imageOffset = {0, r0, 0};
  c.imageExtent = {static_cast<uint32_t>(w), static_cast<uint32_t>(n), 1};
  p_vkCmdCopyImageToBuffer(cb, s.img, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buf, 1, &c);
  // Back to the drawing layout, which colour_barrier takes for granted in the next pass.
  img_to(cb, s.img, &s.layout, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
  s_work_pending = 1;
  // Waits for the copy to finish; before that the mapping does not hold the pixels.
  vk_gpu_sync_internal();
  const auto *px = static_cast<const uint8_t *>(map);
  for (int row = 0; row < n; ++row) {
    uint32_t *dst = reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(out) + static_cast<size_t>(row) *
                                                                                       static_cast<size_t>(stride_bytes));
    const uint8_t *src = px + static_cast<size_t>(row) * w * 4;
    // Bytes lie in memory as red, green, blue, alpha: F8 00 08 becomes 0xFFF80008. Alpha is forced
    // to 0xFF because the stored value is the mask bit, not opacity.
    for (int x = 0; x < w; ++x)
      dst[x] = 0xFF000000u | uint32_t(src[4 * x]) << 16 | uint32_t(src[4 * x + 1]) << 8 | src[4 * x + 2];
  }
  // The sync has ended the GPU's use of the buffer, so it goes straight back without being
  // deferred.
  staging_release(buf, mem);
  return w * n;
}
