// The Vulkan renderer's table VK_BACKEND and its CPU-side slots: the CPU mirror and software
// rasteriser set-up, scale and filter, single pixels, CPU-to-VRAM and VRAM-to-CPU transfers and the
// display readout, each keeping the GPU copy coherent (vk_transfer.cpp).
#include "render/render_backends.h"
#include "render/sw_renderer.h"
#include "render/vk_internal.h"

namespace {
constexpr int kVramW = 1024;
} // namespace

void vkb_init(uint16_t *vram) {
  s_vram = vram;
  sw_renderer_init(vram);
}

int32_t vkb_set_scale(int32_t scale) {
  if (scale >= 1 && scale <= 4)
    s_scale = scale;
  return s_scale;
}

int32_t vkb_scale(void) { return s_scale; }

int32_t vkb_set_texture_filter(int32_t on) {
  s_texfilter = on != 0;
  return s_texfilter;
}

int32_t vkb_texture_filter(void) { return s_texfilter; }

int32_t vkb_vram_write(int32_t x, int32_t y, uint32_t value) {
  sw_vram_write(x, y, value);
  if (s_ctx_ok) {
    vk_depth24_check();
    up_add(x & 1023, y & 511, x & 1023, y & 511);
  }
  return 0;
}

uint16_t vkb_vram_read(int32_t x, int32_t y) {
  if (!s_vram)
    return 0;
  vk_readback();
  return s_vram[x + kVramW * y];
}

int32_t vkb_vram_transfer_in(int32_t x, int32_t y, int32_t w, int32_t h, const uint16_t *src) {
  sw_vram_transfer_in(x, y, w, h, src);
  if (!s_ctx_ok)
    return 0;
  vk_depth24_check();
  // 24-bit movie frames are presented from the CPU mirror; a whole-VRAM transfer still goes up.
  if (vk_movie_frame(x, y, w, h) && !(w > 1023 && h > 511))
    return 0;
  up_add_transfer(x, y, w, h);
  return 0;
}

void vkb_vram_transfer_out(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t *dst) {
  if (!s_vram) {
    if (w > 0 && h > 0)
      for (int32_t i = 0; i < w * h; ++i)
        dst[i] = 0;
    return;
  }
  vk_readback();
  for (int32_t row = 0; row < h; ++row)
    for (int32_t col = 0; col < w; ++col)
      dst[row * w + col] = s_vram[(y + row) * kVramW + x + col];
}

int32_t vkb_render_display(uint32_t *out, int32_t stride_bytes, int32_t x, int32_t y, int32_t w, int32_t h) {
  vk_readback();
  return sw_render_display(out, stride_bytes, x, y, w, h);
}

int32_t vkb_render_display_hires(uint32_t *out, int32_t stride_bytes, int32_t x, int32_t y, int32_t w, int32_t h) {
  vk_readback();
  return sw_render_display_hires(out, stride_bytes, x, y, w, h);
}

extern "C" {

const GpuRenderBackend VK_BACKEND = {
    "vulkan",
    vkb_init,
    vkb_set_scale,
    vkb_scale,
    vkb_set_texture_filter,
    vkb_texture_filter,
    vkb_set_semi_transparency,
    vkb_set_mask_bits,
    vkb_set_texture_window,
    vkb_set_color_modulation,
    vkb_set_precise_triangle,
    vkb_set_perspective_triangle,
    vkb_fill_rect,
    vkb_copy_rect,
    vkb_draw_flat_triangle,
    vkb_draw_gouraud_triangle,
    vkb_draw_textured_triangle,
    vkb_draw_shaded_textured_triangle,
    vkb_draw_flat_rect,
    vkb_draw_textured_rect,
    vkb_draw_textured_rect_scaled,
    vkb_draw_line,
    vkb_draw_shaded_line,
    vkb_render_display,
    vkb_render_display_hires,
    vkb_vram_write,
    vkb_vram_read,
    vkb_vram_transfer_in,
    vkb_vram_transfer_out,
    vkb_set_draw_area,
    vkb_get_draw_area,
    vkb_set_draw_offset,
    vkb_wide_configure,
    vkb_wide_set_target,
    vkb_wide_disable_target,
    vkb_wide_clear,
    vkb_wide_clear_margins,
    vkb_render_wide_display,
    nullptr, // no full wide dump
    sw_set_dither, // lines dither through the software walk they are drawn from; triangles do not
};

} // extern "C"
