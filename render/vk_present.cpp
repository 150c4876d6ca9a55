// The Vulkan renderer's presenters: the VRAM display area, a black frame, a CPU-side ARGB frame
// and a native-wide surface, each blitted into the 4:3 box of a swapchain image with the host's
// overlays copied on top; the swapchain re-made when it goes out of date; and the performance
// ring of one record per present, read as JSON.
#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "render/render_backends.h"
#include "render/vk_internal.h"
#include "render/vk_present_hooks.h"

// Each presenter flushes pending drawing, then calls acquire_present, which waits for the frame
// slot's fence and opens its command buffer. sc_prepare must be recorded next, because it clears
// the swapchain image and puts it in the layout that the blit and overlay copies name.
// finish_present adds the overlays, submits, presents and moves on to the other slot, and
// close_record files the timings gathered in s_perf_cur. When no image can be acquired the frame
// is dropped, with nothing submitted and the slot unchanged.
int s_cpres_w, s_cpres_h;
// Counts how often the CPU-frame buffer and image were rebuilt, so it stays still while the frame
// size does.
int s_cpres_allocs;
VkBuffer s_cpres_buf;
VkDeviceMemory s_cpres_mem;
void *s_cpres_map;
VkImage s_cpres_img;
VkDeviceMemory s_cpres_imem;
VkImageLayout s_cpres_layout;
// One overlay staging buffer per frame slot, mapped while it exists and grown on demand. s_osd_cap
// is its size in bytes, 0 when there is none.
VkBuffer s_osd_buf[VK_FRAMES];
VkDeviceMemory s_osd_mem[VK_FRAMES];
void *s_osd_map[VK_FRAMES];
VkDeviceSize s_osd_cap[VK_FRAMES];
VkPerfRecord s_perf_ring[VK_PERF_RING];
// s_perf_head counts records ever written and is masked only when indexing the ring, so it also
// tells how many records are valid before the ring first fills.
uint32_t s_perf_head, s_present_idx;

namespace {

constexpr int kVramH = 512;

VkPresentHooks s_hooks;

uint64_t now_us() { return SDL_GetPerformanceCounter() * 1000000ull / SDL_GetPerformanceFrequency(); }

void sc_prepare(VkCommandBuffer cb, VkImage img) {
  VkImageMemoryBarrier b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
  b.srcAccessMask = 0;
  b.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  // UNDEFINED discards the old contents, which is fine because the whole image is cleared next.
  // That clear also supplies the black bars around the picture.
  b.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  b.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
  b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  b.image = img;
  b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  p_vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0,
                         nullptr, 1, &b);
  const VkClearColorValue black{{0.0f, 0.0f, 0.0f, 1.0f}};
  const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  p_vkCmdClearColorImage(cb, img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &black, 1, &range);
}

// Expects src in TRANSFER_SRC_OPTIMAL and dst in TRANSFER_DST_OPTIMAL. An empty box or source
// rectangle records nothing, leaving the black clear visible.
void blit(VkCommandBuffer cb, VkImage src, int sx0, int sy0, int sx1, int sy1, VkImage dst, const VkBox43 &box,
          int linear) {
  if (box.w <= 0 || box.h <= 0 || sx1 <= sx0 || sy1 <= sy0)
    return;
  VkImageBlit r{};
  r.srcSubresource = r.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  r.srcOffsets[0] = {sx0, sy0, 0};
  r.srcOffsets[1] = {sx1, sy1, 1};
  r.dstOffsets[0] = {box.x, box.y, 0};
  r.dstOffsets[1] = {box.x + box.w, box.y + box.h, 1};
  p_vkCmdBlitImage(cb, src, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, dst, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &r,
                   linear ? VK_FILTER_LINEAR : VK_FILTER_NEAREST);
}

// Runs only after a completed present. Time added to s_perf_cur by a failed acquire therefore
// stays there and is counted in the next record.
void close_record() {
  s_perf_cur.f = s_present_idx++;
  s_perf_cur.qpc = SDL_GetPerformanceCounter();
  // Masking with VK_PERF_RING - 1 works as a modulo only while the ring size is a power of two.
  s_perf_ring[s_perf_head & (VK_PERF_RING - 1)] = s_perf_cur;
  ++s_perf_head;
  s_perf_cur = {};
}

struct Overlay {
  const uint32_t *px;
  int w, h, x, y;
};

// Crops an overlay at the right and bottom edges of the swapchain image. One that starts left of
// or above the image is skipped whole.
void osd_copy_rect(VkCommandBuffer cb, VkImage img, const Overlay &o, VkDeviceSize offset, int slot) {
  if (o.w <= 0 || o.h <= 0 || !o.px)
    return;
  const int W = static_cast<int>(s_sc_extent.width), H = static_cast<int>(s_sc_extent.height);
  int cw = o.w, ch = o.h;
  if (o.x + cw > W)
    cw = W - o.x;
  if (o.y + ch > H)
    ch = H - o.y;
  if (cw <= 0 || ch <= 0 || o.x < 0 || o.y < 0)
    return;
  // The full, uncropped image is copied, and bufferRowLength keeps its original stride, so
  // cropping only shortens the rows read. With W = 1280, x = 1200 and w = 100, each row copies 80
  // pixels and skips 20.
  std::memcpy(static_cast<uint8_t *>(s_osd_map[slot]) + offset, o.px, static_cast<size_t>(o.w) * o.h * 4);
  VkBufferImageCopy c{};
  c.bufferOffset = offset;
  c.bufferRowLength = static_cast<uint32_t>(o.w);
  c.bufferImageHeight = static_cast<uint32_t>(o.h);
  c.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  c.imageOffset = {o.x, o.y, 0};
  c.imageExtent = {static_cast<uint32_t>(cw), static_cast<uint32_t>(ch), 1};
  p_vkCmdCopyBufferToImage(cb, s_osd_buf[slot], img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &c);
}

// Gathers the hooks' images first, so that one buffer can be sized for all of them, then packs
// them back to back. The pixel pointers are read only in the last loop, so each hook's image must
// stay valid until every hook has been called.
void overlays(VkCommandBuffer cb, VkImage img, int slot) {
  const int W = static_cast<int>(s_sc_extent.width), H = static_cast<int>(s_sc_extent.height);
  Overlay o[4]{};
  int n = 0;
  const uint32_t *px = nullptr;
  int w = 0, h = 0;
  // The array position is also the kind number given to vk_overlay_place, so the two orders must
  // match.
  const VkOverlayImageFn images[4] = {s_hooks.osd, s_hooks.volume, s_hooks.rewind, s_hooks.menu};
  for (int k = 0; k < 4; ++k)
    if (images[k] && images[k](&px, &w, &h) && px) {
      o[n] = {px, w, h, 0, 0};
      const float slide = k == 2 && s_hooks.rewind_slide ? s_hooks.rewind_slide() : 0.0f;
      vk_overlay_place(W, H, k, w, h, slide, &o[n].x, &o[n].y);
      ++n;
    }
  // The buffer copy converts no pixel format, so 32-bit ARGB words, stored as B, G, R, A on a
  // little-endian machine, fit only these swapchain formats.
  if (!n || !(s_sc_format == VK_FORMAT_B8G8R8A8_UNORM || s_sc_format == VK_FORMAT_B8G8R8A8_SRGB))
    return;
  VkDeviceSize total = 0;
  for (int i = 0; i < n; ++i)
    total += static_cast<VkDeviceSize>(std::max(o[i].w, 0)) * std::max(o[i].h, 0) * 4;
  if (!total)
    return;
  if (s_osd_cap[slot] < total) {
    // Each slot has its own buffer, so the other frame in flight keeps reading its overlays.
    if (s_osd_buf[slot]) {
      p_vkQueueWaitIdle(s_queue);
      staging_destroy(s_osd_buf[slot], s_osd_mem[slot]);
    }
    s_osd_buf[slot] = VK_NULL_HANDLE;
    s_osd_mem[slot] = VK_NULL_HANDLE;
    s_osd_map[slot] = nullptr;
    // Capacity drops to zero before allocating, so after a failure this present goes without
    // overlays and the next one using this slot tries again.
    s_osd_cap[slot] = 0;
    if (!make_staging(total, &s_osd_buf[slot], &s_osd_mem[slot], &s_osd_map[slot])) {
      s_osd_buf[slot] = VK_NULL_HANDLE;
      s_osd_mem[slot] = VK_NULL_HANDLE;
      s_osd_map[slot] = nullptr;
      return;
    }
    s_osd_cap[slot] = total;
  }
  VkDeviceSize off = 0;
  for (int i = 0; i < n; ++i) {
    osd_copy_rect(cb, img, o[i], off, slot);
    off += static_cast<VkDeviceSize>(std::max(o[i].w, 0)) * std::max(o[i].h, 0) * 4;
  }
}

// index names the swapchain image and slot the fence, semaphores and command buffer. They advance
// independently, so neither can stand in for the other.
struct Frame {
  VkCommandBuffer cb;
  VkImage img;
  uint32_t index;
  int slot;
};

// Returns 1 with an open command buffer in *f, or 0 if this frame must be dropped.
int acquire_present(Frame *f) {
  int ww = 0, wh = 0;
  SDL_GetWindowSizeInPixels(s_win, &ww, &wh);
  if (ww <= 0 || wh <= 0)
    return 0; // minimised: nothing to present into
  if (!s_swapchain && !create_swapchain())
    return 0; // tried again at the next present
  if (!s_sc_extent.width || !s_sc_extent.height)
    return 0;
  const int slot = static_cast<int>(s_frame_idx & 1u);
  // After this wait the GPU has finished the slot's previous submission, so its command buffer and
  // overlay staging can be reused. The timer starts afterwards, so acquire_us leaves this wait
  // out.
  p_vkWaitForFences(s_dev, 1, &s_fence[slot], VK_TRUE, UINT64_MAX);
  const uint64_t t0 = now_us();
  uint32_t index = 0;
  VkResult r = VK_ERROR_OUT_OF_DATE_KHR;
  // The flag works once: it skips the acquire and leaves r at out of date, which leads into the
  // re-creation path below.
  if (s_sc_force_out_of_date)
    s_sc_force_out_of_date = 0;
  else
    r = p_vkAcquireNextImageKHR(s_dev, s_swapchain, UINT64_MAX, s_sem_acquire[slot], VK_NULL_HANDLE, &index);
  s_perf_cur.acquire_us += static_cast<uint32_t>(now_us() - t0);
  // A suboptimal swapchain still hands over an image and signals the semaphore, so the frame goes
  // ahead.
  if (r == VK_SUCCESS || r == VK_SUBOPTIMAL_KHR) {
    // Reset only once an image is in hand. Resetting before a failed acquire would leave the fence
    // with no submission to signal it, and the next present would wait on it forever.
    p_vkResetFences(s_dev, 1, &s_fence[slot]);
    p_vkResetCommandBuffer(s_cmd[slot], 0);
    VkCommandBufferBeginInfo bi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    p_vkBeginCommandBuffer(s_cmd[slot], &bi);
    *f = {s_cmd[slot], s_sc_images[index], index, slot};
    return 1;
  }
  if (r == VK_ERROR_OUT_OF_DATE_KHR) {
    p_vkDeviceWaitIdle(s_dev);
    p_vkDestroySwapchainKHR(s_dev, s_swapchain, nullptr);
    s_swapchain = VK_NULL_HANDLE;
    s_sc_images.clear();
    s_sc_count = 0;
    create_swapchain(); // on failure the handle stays null and the next present tries again
  }
  return 0;
}

// Closes and submits what acquire_present opened. The acquire semaphore holds back the GPU's
// transfer work until the image is available, and the render semaphore holds back the present
// until that work is done.
void finish_present(const Frame &f) {
  overlays(f.cb, f.img, f.slot);
  // This hook runs once the overlays have been recorded, but before the frame is submitted.
  if (s_hooks.present_done)
    s_hooks.present_done();
  VkImageMemoryBarrier b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
  b.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  b.dstAccessMask = 0;
  b.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
  b.newLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
  b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  b.image = f.img;
  b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  p_vkCmdPipelineBarrier(f.cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, 0, 0, nullptr, 0,
                         nullptr, 1, &b);
  p_vkEndCommandBuffer(f.cb);
  const VkPipelineStageFlags wait = VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
  VkSubmitInfo si{VK_STRUCTURE_TYPE_SUBMIT_INFO};
  si.waitSemaphoreCount = 1;
  si.pWaitSemaphores = &s_sem_acquire[f.slot];
  si.pWaitDstStageMask = &wait;
  si.commandBufferCount = 1;
  si.pCommandBuffers = &f.cb;
  si.signalSemaphoreCount = 1;
  si.pSignalSemaphores = &s_sem_render[f.slot];
  p_vkQueueSubmit(s_queue, 1, &si, s_fence[f.slot]);
  const uint64_t t0 = now_us();
  VkPresentInfoKHR pi{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
  pi.waitSemaphoreCount = 1;
  pi.pWaitSemaphores = &s_sem_render[f.slot];
  pi.swapchainCount = 1;
  pi.pSwapchains = &s_swapchain;
  pi.pImageIndices = &f.index;
  p_vkQueuePresentKHR(s_queue, &pi);
  s_perf_cur.present_us += static_cast<uint32_t>(now_us() - t0);
  // Switches to the other slot. A failed acquire never gets here, so the next attempt uses the
  // same slot again.
  ++s_frame_idx;
}

// Called before acquire_present by the presenters that show rendered surfaces. The blank and CPU
// presenters skip flush_cpu_upload and run the other three steps, as they read no pixels from
// VRAM.
void flush_for_present() {
  flush_cpu_upload();
  flush_tex_batch();
  flush_geometry();
  vk_gpu_sync_internal();
}

VkBox43 screen_box() { return vk_box_43(static_cast<int>(s_sc_extent.width), static_cast<int>(s_sc_extent.height)); }

} // namespace

int s_sc_force_out_of_date;

// Gives the top-left corner of an overlay in swapchain pixels, with fallbacks for images too large
// to be centred or set against the right edge.
void vk_overlay_place(int W, int H, int kind, int w, int h, float slide, int *x, int *y) {
  switch (kind) {
  case 0: // on-screen display text
    *x = *y = 8;
    return;
  case 1: // volume bar
    *x = w + 8 < W ? W - w - 8 : 8;
    *y = h < H ? (H - h) / 2 : 8;
    return;
  case 2: // rewind view, sliding up from the bottom
    *x = w < W ? (W - w) / 2 : 0;
    *y = H - static_cast<int>(static_cast<float>(h) * slide + 0.5f);
    return;
  default: // save-state menu
    *x = w < W ? (W - w) / 2 : 0;
    *y = h < H ? (H - h) / 2 : 0;
    return;
  }
}

// Finds the largest centred 4:3 box. 1920x1080 would need 1440 rows at full width, so height
// decides and the box is 1440x1080 at x = 240; 600x800 gives 600x450 at y = 175.
VkBox43 vk_box_43(int W, int H) {
  const int m = W * 3 / 4;
  if (H < m) {
    const int w = 4 * H / 3;
    return {(W - w) / 2, 0, w, H};
  }
  return {0, (H - m) / 2, W, m};
}

VkBox43 vk_box_cpu(int W, int H, int h) {
  VkBox43 b = vk_box_43(W, H);
  // Frames under 240 lines keep their line height and are centred instead of stretched. In a box
  // 1080 high, 224 lines take 1008 rows, starting 36 lower. From 240 lines up the whole box is
  // used.
  if (h >= 1 && h <= 239) {
    const int p = std::max(1, b.h * h / 240);
    b.y += (b.h - p) / 2;
    b.h = p;
  }
  return b;
}

// Sizes the box so that the middle v columns, without wide_off on either side, come out at 4:3 and
// the margins extend beyond them. With wide_w = 426, wide_off = 53 and a 1920x1080 window, v is
// 320 and the box is 1917x1080, of which the middle takes 1440. If the margins leave no columns,
// the whole surface is treated as 4:3.
VkBox43 vk_box_wide(int W, int H, int wide_w, int wide_off) {
  const int v = wide_w - 2 * wide_off >= 1 ? wide_w - 2 * wide_off : wide_w;
  const int o = static_cast<int>(int64_t(W) * 3 * v / (int64_t(4) * wide_w));
  if (H < o) {
    const int w = static_cast<int>(int64_t(4) * wide_w * H / (int64_t(3) * v));
    return {(W - w) / 2, 0, w, H};
  }
  return {0, (H - o) / 2, W, o};
}

// Does not wait for the GPU, so callers must make sure that nothing in flight uses these objects.
// Zeroing the size makes the next vk_renderer_present_cpu rebuild them.
void cpres_cache_free(void) {
  if (s_cpres_img)
    p_vkDestroyImage(s_dev, s_cpres_img, nullptr);
  if (s_cpres_imem)
    p_vkFreeMemory(s_dev, s_cpres_imem, nullptr);
  if (s_cpres_buf)
    staging_destroy(s_cpres_buf, s_cpres_mem);
  s_cpres_img = VK_NULL_HANDLE;
  s_cpres_imem = VK_NULL_HANDLE;
  s_cpres_buf = VK_NULL_HANDLE;
  s_cpres_mem = VK_NULL_HANDLE;
  s_cpres_map = nullptr;
  s_cpres_w = s_cpres_h = 0;
  s_cpres_layout = VK_IMAGE_LAYOUT_UNDEFINED;
}

void vk_present_free(void) {
  if (s_dev)
    p_vkDeviceWaitIdle(s_dev);
  cpres_cache_free();
  for (int i = 0; i < VK_FRAMES; ++i) {
    if (s_osd_buf[i])
      staging_destroy(s_osd_buf[i], s_osd_mem[i]);
    s_osd_buf[i] = VK_NULL_HANDLE;
    s_osd_mem[i] = VK_NULL_HANDLE;
    s_osd_map[i] = nullptr;
    s_osd_cap[i] = 0;
  }
}

extern "C" {

const GpuRenderBackend *vk_backend_get(void) { return &VK_BACKEND; }

// Keeps a copy of the struct, so the caller's own need not outlive the call; null removes all
// hooks.
void vk_renderer_set_present_hooks(const VkPresentHooks *hooks) {
  s_hooks = hooks ? *hooks : VkPresentHooks{};
}

void vk_renderer_present_vram(int x, int y, int w, int h, int linear) {
  if (!s_ctx_ok)
    return;
  flush_for_present();
  Frame f;
  if (!acquire_present(&f))
    return;
  sc_prepare(f.cb, f.img);
  const int S = s_scale;
  // The VRAM image is S times native size, so coordinates are scaled: at S = 2, x = 320 and w =
  // 320 read columns 640 to 1280. No transition is recorded here, so the image must already be in
  // TRANSFER_SRC_OPTIMAL.
  blit(f.cb, s_vram_img, x * S, y * S, (x + w) * S, (y + h) * S, f.img, screen_box(), linear);
  finish_present(f);
  close_record();
}

// Shows just the clear from sc_prepare, with the overlays still copied over it.
void vk_renderer_present_blank(void) {
  if (!s_ctx_ok)
    return;
  flush_tex_batch();
  flush_geometry();
  vk_gpu_sync_internal();
  Frame f;
  if (!acquire_present(&f))
    return;
  sc_prepare(f.cb, f.img);
  finish_present(f);
  close_record();
}

// Uploads the frame through a staging buffer and image that are kept until the size changes.
// Unusable input or a failed allocation shows a black frame instead.
void vk_renderer_present_cpu(const uint32_t *pixels, int w, int h, int linear) {
  if (!s_ctx_ok || !pixels || w <= 0 || h <= 0) {
    vk_renderer_present_blank();
    return;
  }
  flush_tex_batch();
  flush_geometry();
  vk_gpu_sync_internal();
  if (w != s_cpres_w || h != s_cpres_h) {
    p_vkQueueWaitIdle(s_queue);
    cpres_cache_free();
    if (!make_staging(static_cast<VkDeviceSize>(w) * h * 4, &s_cpres_buf, &s_cpres_mem, &s_cpres_map)) {
      s_cpres_buf = VK_NULL_HANDLE;
      s_cpres_mem = VK_NULL_HANDLE;
      // cpres_cache_free has already zeroed the cached size, so the next frame tries the
      // allocation again.
      vk_renderer_present_blank();
      return;
    }
    if (!make_image(VK_FORMAT_B8G8R8A8_UNORM, static_cast<uint32_t>(w), static_cast<uint32_t>(h),
                    VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT, VK_IMAGE_ASPECT_COLOR_BIT,
                    &s_cpres_img, &s_cpres_imem, nullptr)) {
      cpres_cache_free();
      vk_renderer_present_blank();
      return;
    }
    ++s_cpres_allocs;
    s_cpres_w = w;
    s_cpres_h = h;
    // A new image has no defined contents or layout, so tracking must restart for the first
    // img_to.
    s_cpres_layout = VK_IMAGE_LAYOUT_UNDEFINED;
  }
  std::memcpy(s_cpres_map, pixels, static_cast<size_t>(w) * h * 4);
  Frame f;
  if (!acquire_present(&f))
    return;
  img_to(f.cb, s_cpres_img, &s_cpres_layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
  VkBufferImageCopy c{};
  c.bufferRowLength = static_cast<uint32_t>(w);
  c.bufferImageHeight = static_cast<uint32_t>(h);
  c.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  c.imageExtent = {static_cast<uint32_t>(w), static_cast<uint32_t>(h), 1};
  p_vkCmdCopyBufferToImage(f.cb, s_cpres_buf, s_cpres_img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &c);
  img_to(f.cb, s_cpres_img, &s_cpres_layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
  sc_prepare(f.cb, f.img);
  blit(f.cb, s_cpres_img, 0, 0, w, h, f.img,
       vk_box_cpu(static_cast<int>(s_sc_extent.width), static_cast<int>(s_sc_extent.height), h), linear);
  finish_present(f);
  // Both frame slots share the one staging buffer, so the GPU must finish reading it before the
  // next call overwrites it with memcpy.
  p_vkQueueWaitIdle(s_queue);
  close_record();
}

// Returns 0, before flushing anything, when no wide surface has x as its base. Returns 1 once one
// is found, even if the frame is then dropped for want of an image.
int vk_renderer_present_wide(int x, int y, int h, int linear) {
  if (!s_ctx_ok || !s_ready || s_wide_w < 1)
    return 0;
  int slot = -1;
  for (int i = 0; i < VK_WIDE_SLOTS && slot < 0; ++i)
    if (s_wide[i].img && s_wide[i].base == x)
      slot = i;
  if (slot < 0)
    return 0;
  flush_for_present();
  Frame f;
  if (!acquire_present(&f))
    return 1;
  VkWideSurface &s = s_wide[slot];
  sc_prepare(f.cb, f.img);
  img_to(f.cb, s.img, &s.layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
  const int S = s_scale;
  // Rows are clamped to the 512-line surface: at S = 2, y = 300 and h = 240 would end at row 1080
  // but stop at 1024.
  blit(f.cb, s.img, 0, std::max(0, y * S), s_wide_w * S, std::min(kVramH * S, (y + h) * S), f.img,
       vk_box_wide(static_cast<int>(s_sc_extent.width), static_cast<int>(s_sc_extent.height), s_wide_w,
                   s_wide_offset),
       linear);
  // Returns the surface to the attachment layout, ready to be drawn into again.
  img_to(f.cb, s.img, &s.layout, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
  finish_present(f);
  close_record();
  return 1;
}

// Writes up to max of the latest records, oldest first, and returns the text length. A max of zero
// or less gives an empty array.
int vk_perf_json(char *buf, int size, int max) {
  if (!buf || size <= 0)
    return 0;
  uint32_t n = std::min<uint32_t>(s_perf_head, max > 0 ? static_cast<uint32_t>(max) : 0u);
  n = std::min<uint32_t>(n, VK_PERF_RING);
  int len = std::snprintf(buf, static_cast<size_t>(size), "[");
  for (uint32_t i = 0; i < n; ++i) {
    // Stops when 256 bytes or fewer remain. As the oldest records go first, the newest are the
    // ones left out.
    if (len >= size - 256)
      break;
    // With s_perf_head = 10 and n = 3 this reads records 7, 8 and 9, masked to ring positions.
    const VkPerfRecord &r = s_perf_ring[(s_perf_head - n + i) & (VK_PERF_RING - 1)];
    len += std::snprintf(
        buf + len, static_cast<size_t>(size - len),
        "%s{\"f\":%u,\"qpc\":%llu,\"wait_us\":%u,\"acquire_us\":%u,\"present_us\":%u,\"alloc\":%u,\"alloc_kb\":%u,"
        "\"oneshot\":%u,\"submit\":%u,\"sync\":%u,\"pack\":%u,\"blit\":%u,\"upload\":%u,\"copy\":%u,\"geo\":%u,"
        "\"tex\":%u,\"wide\":%u,\"wclr\":%u}",
        i ? "," : "", r.f, static_cast<unsigned long long>(r.qpc), r.wait_us, r.acquire_us, r.present_us, r.alloc,
        r.alloc_kb, r.oneshot, r.submit, r.sync, r.pack, r.blit, r.upload, r.copy, r.geo, r.tex, r.wide, r.wclr);
  }
  if (len < size - 1)
    len += std::snprintf(buf + len, static_cast<size_t>(size - len), "]");
  return len;
}

} // extern "C"
