// The Vulkan renderer's two copies of VRAM kept coherent: CPU-side writes queued as rectangles and
// uploaded before GPU work that could see them, the full read-back when the CPU mirror is needed
// after GPU drawing, the staging buffers both directions pass through, and the rule that keeps
// 24-bit movie frames (presented from the CPU mirror) out of the upload path.
#include <algorithm>
#include <cstring>

#include "core/services.h"
#include "gpu/gpu.h"
#include "gpu/gpu_readout.h"
#include "render/vk_internal.h"

// Keeps the GPU images and the CPU's s_vram in step, in both directions. CPU writes arrive through
// up_add or up_add_transfer and wait as rectangles until flush_cpu_upload copies them through
// staging buffers into s_raw_img and draws them, scaled, into s_vram_img. vk_readback goes the
// other way: it sends off what is waiting, runs pack_flush for the whole area and copies s_raw_img
// over s_vram. Staging buffers named by recorded commands sit in a pending list until
// vk_release_deferred returns them to the cache, which must not happen before the GPU has finished
// with them.
VkUploadRect s_up_rects[VK_UP_RECTS];
int s_up_nrects;
// An entry with a null buf is an empty slot. Filled entries stay mapped for as long as they are
// cached, so reusing one costs no Vulkan call.
VkStagingEntry s_staging_cache[VK_STAGING_CACHE];
int s_pending_n;
// The 24-bit state seen by the last vk_depth24_check, kept so that a change of state can be told
// from a steady one.
int s_depth24_skip_up;
// Countdown that forces a failure in make_staging: 1 fails the next call, 3 lets two calls through
// and fails the third, 0 leaves it off.
int s_staging_fail_at;

namespace {

// Both sizes must stay powers of two, because coordinates are wrapped by masking with size - 1.
constexpr int kVramW = 1024, kVramH = 512;
constexpr VkDeviceSize kReadbackBytes = kVramW * kVramH * 2;

// Parallel arrays: the first s_pending_n entries of each belong together as buffer and memory.
VkBuffer s_pending_buf[VK_PENDING_MAX];
VkDeviceMemory s_pending_mem[VK_PENDING_MAX];

// Corners are inclusive throughout the queue, so a rectangle of one pixel has x1 == x2 and y1 ==
// y2.
bool inside(const VkUploadRect &a, int x1, int y1, int x2, int y2) {
  return x1 >= a.x1 && y1 >= a.y1 && x2 <= a.x2 && y2 <= a.y2;
}

// One buffer-to-image copy region per rectangle at its running pixel offset.
void copy_regions(VkCommandBuffer cb, VkBuffer buf, VkImage img, const VkUploadRect *r, int n,
                  VkDeviceSize bytes_per_pixel) {
  VkBufferImageCopy regions[VK_UP_RECTS];
  VkDeviceSize off = 0;
  for (int i = 0; i < n; ++i) {
    const uint32_t w = static_cast<uint32_t>(r[i].x2 - r[i].x1 + 1), h = static_cast<uint32_t>(r[i].y2 - r[i].y1 + 1);
    VkBufferImageCopy &c = regions[i];
    c = {};
    c.bufferOffset = off * bytes_per_pixel;
    c.bufferRowLength = w;
    c.bufferImageHeight = h;
    c.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    c.imageOffset = {r[i].x1, r[i].y1, 0};
    c.imageExtent = {w, h, 1};
    // Offsets count pixels and are rounded up to even, which keeps 16-bit data on the 4-byte
    // boundary a copy offset needs. A 3x1 rectangle takes 4 pixels, so the next one starts at byte
    // 8 in the 16-bit buffer and byte 16 in the RGBA one. flush_cpu_upload must round the same way
    // when it sizes and fills the buffers.
    off += (static_cast<VkDeviceSize>(w) * h + 1) & ~VkDeviceSize{1};
  }
  p_vkCmdCopyBufferToImage(cb, buf, img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, static_cast<uint32_t>(n), regions);
}

// One row as RGBA8 bytes (r, g, b, a in memory order, so one little-endian word each): the 5-bit
// components shifted up by 3, alpha 0xFF for the mask bit. Kept free of aliasing so it vectorises.
void to_rgba8(const uint16_t *__restrict src, uint32_t *__restrict dst, int n) {
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "RGBA8 bytes packed as little-endian words");
  for (int x = 0; x < n; ++x) {
    const uint32_t c = src[x];
    // The shift by 11 is 8 for the green byte plus 3 for the scale, and 19 is 16 plus 3 for blue.
    // 0x801F becomes 0xFF0000F8 and 0x7FFF becomes 0x00F8F8F8.
    dst[x] = (c & 31u) << 3 | ((c >> 5) & 31u) << 11 | ((c >> 10) & 31u) << 19 | (c >> 15) * 0xFF000000u;
  }
}

} // namespace

// Points the next set of the ring at the view. A set may not be rewritten while recorded commands
// still use it, so a used-up ring forces a sync, which is relied on to rewind the index. That sync
// also replaces *cb, so call this outside a render pass and go on with the updated handle.
VkDescriptorSet vk_blit_set(VkCommandBuffer *cb, VkImageView view) {
  if (s_ds_blit_idx >= VK_BLIT_SETS) {
    vk_gpu_sync_internal();
    *cb = vk_work_cb();
  }
  VkDescriptorSet set = s_ds_blit_ring[s_ds_blit_idx++];
  VkDescriptorImageInfo info{s_samp, view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
  VkWriteDescriptorSet w{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
  w.dstSet = set;
  w.descriptorCount = 1;
  w.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
  w.pImageInfo = &info;
  p_vkUpdateDescriptorSets(s_dev, 1, &w, 0, nullptr);
  return set;
}

// Queues one inclusive rectangle, joining it to a queued one where the union is still an exact
// rectangle. Only the far corner is clamped here; x1 and y1 must already be non-negative, as
// flush_cpu_upload uses them to index s_vram.
void up_add(int x1, int y1, int x2, int y2) {
  x2 = std::min(x2, kVramW - 1);
  y2 = std::min(y2, kVramH - 1);
  if (x2 < x1 || y2 < y1)
    return;
  for (int i = 0; i < s_up_nrects; ++i) {
    VkUploadRect &q = s_up_rects[i];
    if (inside(q, x1, y1, x2, y2))
      return;
    if (x1 <= q.x1 && y1 <= q.y1 && x2 >= q.x2 && y2 >= q.y2) {
      q = {1, x1, y1, x2, y2};
      return;
    }
    // Same rows, and overlapping or touching columns: the + 1 lets 0..15 and 16..31 join into
    // 0..31. With different rows the union would take in pixels that nobody wrote.
    if (y1 == q.y1 && y2 == q.y2 && x1 <= q.x2 + 1 && x2 >= q.x1 - 1) {
      q.x1 = std::min(q.x1, x1);
      q.x2 = std::max(q.x2, x2);
      return;
    }
    if (x1 == q.x1 && x2 == q.x2 && y1 <= q.y2 + 1 && y2 >= q.y1 - 1) {
      q.y1 = std::min(q.y1, y1);
      q.y2 = std::max(q.y2, y2);
      return;
    }
  }
  if (s_up_nrects == VK_UP_RECTS) {
    // Before the renderer is ready the queue collapses; when ready it is uploaded first. A flush
    // that could not stage leaves it full: it collapses then too, so every pixel stays queued.
    if (s_ready)
      flush_cpu_upload();
    if (s_up_nrects == VK_UP_RECTS) {
      VkUploadRect b{1, x1, y1, x2, y2};
      for (int i = 0; i < s_up_nrects; ++i) {
        b.x1 = std::min(b.x1, s_up_rects[i].x1);
        b.y1 = std::min(b.y1, s_up_rects[i].y1);
        b.x2 = std::max(b.x2, s_up_rects[i].x2);
        b.y2 = std::max(b.y2, s_up_rects[i].y2);
      }
      s_up_rects[0] = b;
      s_up_nrects = 1;
      return;
    }
  }
  s_up_rects[s_up_nrects++] = {1, x1, y1, x2, y2};
}

// Queues a transfer that may wrap round the right and bottom edges of VRAM, as up to four
// rectangles. With x = 1000 and w = 100, wa is 24, giving columns 1000..1023 and then 0..75.
void up_add_transfer(int x, int y, int w, int h) {
  if (w <= 0 || h <= 0)
    return;
  // Masking also brings negative coordinates into range: -8 becomes 1016.
  const int x0 = x & (kVramW - 1), y0 = y & (kVramH - 1);
  w = std::min(w, kVramW);
  h = std::min(h, kVramH);
  const int wa = std::min(w, kVramW - x0), ha = std::min(h, kVramH - y0);
  up_add(x0, y0, x0 + wa - 1, y0 + ha - 1);
  if (w > wa)
    up_add(0, y0, w - wa - 1, y0 + ha - 1);
  if (h > ha) {
    up_add(x0, 0, x0 + wa - 1, h - ha - 1);
    if (w > wa)
      up_add(0, 0, w - wa - 1, h - ha - 1);
  }
}

// Hands out a mapped buffer of at least size bytes, from the cache if one fits, otherwise newly
// made. Returns 0 on failure with the outputs untouched. The caller gives it back with
// staging_release once the GPU is done, or with vk_defer_staging while commands still refer to it.
int make_staging(VkDeviceSize size, VkBuffer *buf, VkDeviceMemory *mem, void **map) {
  if (s_staging_fail_at > 0 && --s_staging_fail_at == 0)
    return 0;
  int best = -1;
  for (int i = 0; i < VK_STAGING_CACHE; ++i) {
    const VkStagingEntry &e = s_staging_cache[i];
    // Best fit: with 64 KB and 1 MB entries free, a 50 KB request takes the 64 KB one and leaves
    // the large one for a full read-back.
    if (e.buf && !e.in_use && e.size >= size && (best < 0 || e.size < s_staging_cache[best].size))
      best = i;
  }
  if (best >= 0) {
    VkStagingEntry &e = s_staging_cache[best];
    e.in_use = 1;
    *buf = e.buf;
    *mem = e.mem;
    *map = e.map;
    return 1;
  }
  VkBufferCreateInfo ci{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
  ci.size = size;
  ci.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
  ci.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  VkBuffer b = VK_NULL_HANDLE;
  if (p_vkCreateBuffer(s_dev, &ci, nullptr, &b) != VK_SUCCESS)
    return 0;
  VkMemoryRequirements req{};
  p_vkGetBufferMemoryRequirements(s_dev, b, &req);
  // Coherent memory lets the CPU write and read through the mapping without explicit flush or
  // invalidate calls.
  const uint32_t type =
      vk_find_memory(req.memoryTypeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
  VkMemoryAllocateInfo ai{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
  ai.allocationSize = req.size;
  ai.memoryTypeIndex = type;
  VkDeviceMemory m = VK_NULL_HANDLE;
  if (type == UINT32_MAX || p_vkAllocateMemory(s_dev, &ai, nullptr, &m) != VK_SUCCESS) {
    p_vkDestroyBuffer(s_dev, b, nullptr);
    return 0;
  }
  void *p = nullptr;
  if (p_vkBindBufferMemory(s_dev, b, m, 0) != VK_SUCCESS || p_vkMapMemory(s_dev, m, 0, VK_WHOLE_SIZE, 0, &p) != VK_SUCCESS) {
    p_vkDestroyBuffer(s_dev, b, nullptr);
    p_vkFreeMemory(s_dev, m, nullptr);
    return 0;
  }
  ++s_perf_cur.alloc;
  s_perf_cur.alloc_kb += static_cast<uint32_t>(size / 1024);
  // With the cache full the buffer is still handed out but not recorded, so staging_release will
  // destroy it instead of keeping it.
  for (VkStagingEntry &e : s_staging_cache)
    if (!e.buf) {
      e = {b, m, size, p, 1};
      break;
    }
  *buf = b;
  *mem = m;
  *map = p;
  return 1;
}

// Frees a buffer whether cached or not; the GPU must no longer be using it. The extra test of buf
// stops a null handle from matching an empty slot.
void staging_destroy(VkBuffer buf, VkDeviceMemory mem) {
  for (VkStagingEntry &e : s_staging_cache)
    if (e.buf == buf && buf) {
      if (e.map)
        p_vkUnmapMemory(s_dev, mem);
      // The slot can be emptied before the Vulkan calls because buf and mem are copies, even when
      // vk_staging_cache_free passes the entry's own fields.
      e = {};
      p_vkDestroyBuffer(s_dev, buf, nullptr);
      p_vkFreeMemory(s_dev, mem, nullptr);
      return;
    }
  if (mem)
    p_vkUnmapMemory(s_dev, mem);
  if (buf)
    p_vkDestroyBuffer(s_dev, buf, nullptr);
  if (mem)
    p_vkFreeMemory(s_dev, mem, nullptr);
}

// Makes a cached buffer available for immediate reuse, so the next make_staging may overwrite its
// contents.
void staging_release(VkBuffer buf, VkDeviceMemory mem) {
  for (VkStagingEntry &e : s_staging_cache)
    if (e.buf == buf && buf) {
      e.in_use = 0;
      return;
    }
  staging_destroy(buf, mem);
}

void vk_defer_staging(VkBuffer buf, VkDeviceMemory mem) {
  // A full list needs a sync to empty it; the store below relies on s_pending_n having dropped.
  if (s_pending_n == VK_PENDING_MAX)
    vk_gpu_sync_internal();
  s_pending_buf[s_pending_n] = buf;
  s_pending_mem[s_pending_n] = mem;
  ++s_pending_n;
}

void vk_release_deferred(void) {
  for (int i = 0; i < s_pending_n; ++i)
    staging_release(s_pending_buf[i], s_pending_mem[i]);
  s_pending_n = 0;
}

// Destroys entries marked in use as well, so the GPU must be idle and no caller may still hold a
// mapping.
void vk_staging_cache_free(void) {
  for (VkStagingEntry &e : s_staging_cache)
    if (e.buf)
      staging_destroy(e.buf, e.mem);
}

// Uploads the queued rectangles, or leaves them queued while the renderer or s_vram is not there.
void flush_cpu_upload(void) {
  if (!s_up_nrects || !s_ready || !s_vram)
    return;
  VkUploadRect r[VK_UP_RECTS];
  const int n = s_up_nrects;
  std::copy(s_up_rects, s_up_rects + n, r);
  // The queue is emptied before anything else is called, so a nested call finds nothing to do and
  // up_add can queue new rectangles.
  s_up_nrects = 0;
  // Drawing batched so far is recorded first, so that the uploaded pixels land on top of it.
  flush_tex_batch();
  flush_geometry();
  ++s_perf_cur.upload;
  VkDeviceSize total = 0;
  for (int i = 0; i < n; ++i)
    total += (static_cast<VkDeviceSize>(r[i].x2 - r[i].x1 + 1) * (r[i].y2 - r[i].y1 + 1) + 1) & ~VkDeviceSize{1};
  if (!total)
    return;
  VkBuffer a = VK_NULL_HANDLE, b = VK_NULL_HANDLE;
  VkDeviceMemory am = VK_NULL_HANDLE, bm = VK_NULL_HANDLE;
  void *amap = nullptr, *bmap = nullptr;
  // The same pixels are staged twice: 2 bytes each for s_raw_img and 4 bytes each for s_up_img. If
  // the second buffer cannot be had, the first goes to the pending list so that it is not leaked.
  const bool staged = make_staging(2 * total, &a, &am, &amap) != 0;
  if (staged && !make_staging(4 * total, &b, &bm, &bmap))
    vk_defer_staging(a, am);
  if (!staged || !bmap) {
    // The rectangles go back in the queue so that the GPU copy still gets these CPU writes.
    std::copy(r, r + n, s_up_rects + s_up_nrects);
    s_up_nrects += n;
    return;
  }

  uint16_t *raw = static_cast<uint16_t *>(amap);
  uint32_t *rgba = static_cast<uint32_t *>(bmap);
  VkDeviceSize off = 0;
  for (int i = 0; i < n; ++i) {
    const int w = r[i].x2 - r[i].x1 + 1, h = r[i].y2 - r[i].y1 + 1;
    VkDeviceSize p = off;
    for (int y = 0; y < h; ++y) {
      const uint16_t *src = s_vram + (r[i].y1 + y) * kVramW + r[i].x1;
      std::memcpy(raw + p, src, static_cast<size_t>(w) * 2);
      to_rgba8(src, rgba + p, w);
      p += static_cast<VkDeviceSize>(w);
    }
    off += (static_cast<VkDeviceSize>(w) * h + 1) & ~VkDeviceSize{1};
  }

  VkCommandBuffer cb = vk_work_cb();
  img_to(cb, s_raw_img, &s_raw_layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
  copy_regions(cb, a, s_raw_img, r, n, 2);
  img_to(cb, s_raw_img, &s_raw_layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
  img_to(cb, s_up_img, &s_up_layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
  copy_regions(cb, b, s_up_img, r, n, 4);
  // Marked before the next calls, since vk_defer_staging and vk_blit_set may both sync and the
  // copies are already recorded.
  s_work_pending = 1;
  vk_defer_staging(a, am);
  vk_defer_staging(b, bm);

  // Fetched before the render pass starts, because a sync cannot take place inside one.
  VkDescriptorSet set = vk_blit_set(&cb, s_up_view);

  img_to(cb, s_up_img, &s_up_layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
  img_to(cb, s_vram_img, &s_vram_layout, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
  begin_geo_pass(cb);
  const VkViewport vp{0.0f, 0.0f, static_cast<float>(kVramW * s_scale), static_cast<float>(kVramH * s_scale),
                      0.0f, 1.0f};
  p_vkCmdSetViewport(cb, 0, 1, &vp);
  p_vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, s_pl_blit, 0, 1, &set, 0, nullptr);
  VkPipeline pipe = get_pipeline(2, 0, 0, 0);
  if (pipe) {
    p_vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipe);
    for (int i = 0; i < n; ++i) {
      // Limits drawing to the scaled rectangle: columns 10..19 at scale 2 give an offset of 20 and
      // a width of 20.
      const VkRect2D sc{{r[i].x1 * s_scale, r[i].y1 * s_scale},
                        {static_cast<uint32_t>((r[i].x2 - r[i].x1 + 1) * s_scale),
                         static_cast<uint32_t>((r[i].y2 - r[i].y1 + 1) * s_scale)}};
      p_vkCmdSetScissor(cb, 0, 1, &sc);
      BlitPushConstants pc{};
      pc.u_shift = vk_u_shift();
      pc.u_src_div = s_scale;
      pc.dst_rect[0] = r[i].x1;
      pc.dst_rect[1] = r[i].y1;
      // The far corner is exclusive here, hence the + 1 on the inclusive queue corner.
      pc.dst_rect[2] = r[i].x2 + 1;
      pc.dst_rect[3] = r[i].y2 + 1;
      // Texels without STP write stencil 0, those with it 1: the upload replaces colour, alpha
      // and the mask bit whatever the mask-check state.
      for (int pass = 1; pass <= 2; ++pass) {
        ++s_perf_cur.blit;
        pc.u_stp_pass = pass;
        p_vkCmdSetStencilReference(cb, VK_STENCIL_FACE_FRONT_AND_BACK, static_cast<uint32_t>(pass - 1));
        p_vkCmdPushConstants(cb, s_pl_blit, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof pc,
                             &pc);
        p_vkCmdDraw(cb, 6, 1, 0, 0);
      }
    }
  }
  p_vkCmdEndRenderPass(cb);
  img_to(cb, s_vram_img, &s_vram_layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
  s_work_pending = 1;
  // Set although the pixels came from the CPU, so the next vk_readback does a full copy.
  s_gpu_dirty = 1;
}

// Brings s_vram up to date with the GPU by copying the whole area and waiting for it; costs
// nothing while s_gpu_dirty is clear.
void vk_readback(void) {
  if (!s_ready || !s_gpu_dirty || !s_vram)
    return;
  // In netplay the flag is cleared without a copy, so s_vram keeps what the CPU put there.
  if (psx_services.psx_netplay_active()) {
    s_gpu_dirty = 0;
    return;
  }
  // Waiting CPU writes must reach the GPU first, or the full copy below would overwrite them in
  // s_vram with older pixels.
  flush_cpu_upload();
  flush_tex_batch();
  flush_geometry();
  // The box is widened to the whole of VRAM before pack_flush, because the copy below takes all of
  // s_raw_img.
  VkBox &d = s_pack_dirty;
  if (!d.valid)
    d = {1, 0, 0, kVramW - 1, kVramH - 1};
  d.x1 = std::min(d.x1, 0);
  d.y1 = std::min(d.y1, 0);
  d.x2 = std::max(d.x2, kVramW - 1);
  d.y2 = std::max(d.y2, kVramH - 1);
  pack_flush();
  VkBuffer buf = VK_NULL_HANDLE;
  VkDeviceMemory mem = VK_NULL_HANDLE;
  void *map = nullptr;
  if (!make_staging(kReadbackBytes, &buf, &mem, &map))
    return; // still dirty: the next request tries again
  VkCommandBuffer cb = vk_work_cb();
  img_to(cb, s_raw_img, &s_raw_layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
  VkBufferImageCopy c{};
  c.bufferRowLength = kVramW;
  c.bufferImageHeight = kVramH;
  c.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  c.imageExtent = {kVramW, kVramH, 1};
  p_vkCmdCopyImageToBuffer(cb, s_raw_img, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buf, 1, &c);
  img_to(cb, s_raw_img, &s_raw_layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
  s_work_pending = 1;
  // The mapping holds the pixels only after the GPU has run the copy, so the sync must come before
  // the memcpy. It also allows a direct release instead of a deferred one.
  vk_gpu_sync_internal();
  std::memcpy(s_vram, map, kReadbackBytes);
  staging_release(buf, mem);
  s_gpu_dirty = 0;
}

// Acts only when the display enters or leaves 24-bit mode. Either change drops the queued
// rectangles, and leaving also resets the span of 24-bit uploads.
void vk_depth24_check(void) {
  const int d24 = gpu_display_is_depth24() ? 1 : 0;
  if (d24 && !s_depth24_skip_up) {
    s_up_nrects = 0;
  } else if (!d24 && s_depth24_skip_up) {
    s_up_nrects = 0;
    gpu_depth24_upload_span_reset();
  }
  s_depth24_skip_up = d24;
}

// Tells whether a transfer looks like a 24-bit movie frame for the area on display: it must
// overlap that area, be of comparable size and exceed 256 in one direction.
int vk_movie_frame(int x, int y, int w, int h) {
  if (!gpu_display_is_depth24() || w <= 0 || h <= 0)
    return 0;
  GpuDisplayInfo info{};
  gpu_get_display_info(&info);
  const int dx = static_cast<int>(info.display_x) & (kVramW - 1), dy = static_cast<int>(info.display_y) & (kVramH - 1);
  // A 24-bit pixel takes one and a half 16-bit VRAM pixels, so a display width of 320 covers 480
  // columns.
  const int bw = std::max(8, (3 * static_cast<int>(info.width) + 1) / 2);
  const int bh = std::max(1, static_cast<int>(info.height));
  const int tx = x & (kVramW - 1), ty = y & (kVramH - 1);
  const bool overlaps = dx < tx + w && tx < dx + bw && dy < ty + h && ty < dy + bh;
  // For a 480x240 area, a height of 232 to 256 with a width of at least 360 passes, as does an
  // area of 57600 or more. A 16x240 strip fails both.
  const bool frame_size = (h >= bh - 8 && h <= bh + 16 && w >= 3 * bw / 4) || w * h >= bw * bh / 2;
  return (w > 256 || h > 256) && overlaps && frame_size;
}

extern "C" {

// A read-back that could not stage leaves the mirror marked stale, so the next request retries.
void vk_renderer_sync_cpu(void) {
  if (s_ctx_ok)
    vk_readback();
}

// Queues the whole of s_vram in place of older rectangles and uploads it at once if it can.
void vk_renderer_restage_vram_after_savestate(void) {
  if (!s_ctx_ok || !s_vram)
    return;
  s_up_nrects = 0;
  s_depth24_skip_up = 0;
  up_add(0, 0, kVramW - 1, kVramH - 1);
  flush_cpu_upload();
  // Set directly, so that the next vk_depth24_check sees no change of mode and does not drop a
  // rectangle that is still queued.
  if (gpu_display_is_depth24())
    s_depth24_skip_up = 1;
}

} // extern "C"
