// The software renderer's state, settings, initialisation and upscale factor, and its table.
#include "render/sw_renderer.h"

#include <cstdlib>

#include "render/render_backends.h"

extern "C" {

// Holds the state that the rasterisers read on every draw, the setters that change it, and the
// table through which the renderer is reached as a backend. A setter only stores values, so it
// affects the primitives drawn after it and nothing already in VRAM. The VRAM pointer is borrowed
// from the caller of the init function, while the upscaled shadow and the wide surfaces are heap
// blocks released when the factor is set. Init leaves the factor, those blocks and the triangle
// hints as they were.
uint16_t *g_vram;
int32_t g_scale = 1;
uint16_t *g_hr;
int32_t g_hr_w = 1024, g_hr_h = 512;
int32_t g_clip_x1, g_clip_y1, g_clip_x2, g_clip_y2;
int32_t g_semi_trans_enabled, g_semi_trans_mode;
int32_t g_mask_set_bit, g_mask_check_bit;
uint8_t g_tw_mask_x, g_tw_mask_y, g_tw_off_x, g_tw_off_y;
uint8_t g_mod_r, g_mod_g, g_mod_b;
int32_t g_raw_texture;
int32_t g_dither;
int32_t g_texture_filter;
int32_t g_uv_lim[4] = {0, 0, 255, 255};
int32_t g_precise_valid, g_precise_x16[3], g_precise_y16[3];
int32_t g_perspective_valid;
float g_perspective_q[3];
int32_t g_perspective_triangles;
int32_t g_wide_w, g_wide_off;
uint16_t *g_wide_surf[SW_WIDE_SLOTS];
int32_t g_wide_base[SW_WIDE_SLOTS];
uint16_t *g_wide_cur;
int32_t g_wide_cur_base;
int32_t g_ws_bd_stretch_on = 1, g_ws_bd_stretch_pct;

} // extern "C"

namespace {
// Each entry is (c * m) >> 7 capped at 31: c = 20 with m = 128 stays 20, while c = 31 with m = 255
// gives 61 and is stored as 31.
constexpr SwModTable modulation_table() {
  SwModTable t{};
  for (uint32_t m = 0; m < 256; ++m)
    for (uint32_t c = 0; c < 32; ++c)
      t.v[m][c] = (uint8_t)((c * m) >> 7 > 31 ? 31 : (c * m) >> 7);
  return t;
}
} // namespace

extern "C" {

// The header's extern declaration gives this const external linkage, which a namespace-scope const
// would otherwise lack in C++.
const SwModTable sw_mod_table = modulation_table();

const int8_t sw_dither_offsets[4][4] = {{-4, 0, -3, 1}, {2, -2, 3, -1}, {-3, 1, -4, 0}, {3, -1, 2, -2}};

// The texture filter is the user's setting: a GPU reset (which comes here) keeps it.
void sw_renderer_init(uint16_t *vram) {
  g_vram = vram;
  g_clip_x1 = g_clip_y1 = 0;
  g_clip_x2 = 1023;
  g_clip_y2 = 511;
  g_semi_trans_enabled = g_semi_trans_mode = 0;
  g_mask_set_bit = g_mask_check_bit = 0;
  g_tw_mask_x = g_tw_mask_y = g_tw_off_x = g_tw_off_y = 0;
  g_mod_r = g_mod_g = g_mod_b = 128;
  g_raw_texture = 0;
  g_dither = 0;
  // A cached palette is used whatever VRAM now holds, so one kept across a reset could colour new
  // primitives with old entries.
  sw_clut_invalidate();
}

int32_t sw_renderer_set_scale(int32_t factor) {
  // The old blocks go even when the factor is unchanged, so every call discards the shadow's and
  // wide surfaces' pixels.
  std::free(g_hr);
  g_hr = nullptr;
  for (int32_t i = 0; i < SW_WIDE_SLOTS; ++i) {
    std::free(g_wide_surf[i]);
    g_wide_surf[i] = nullptr;
    g_wide_base[i] = -1;
  }
  // With no current surface, sw_wide_target returns 0 and drawing skips the wide pass.
  g_wide_cur = nullptr;
  g_scale = factor < 1 ? 1 : factor > 4 ? 4 : factor;
  g_hr_w = 1024;
  g_hr_h = 512;
  if (g_scale > 1) {
    // The leading size_t cast keeps the product out of 32-bit arithmetic; factor 4 asks for
    // 8,388,608 zeroed pixels, 16 MiB.
    g_hr = static_cast<uint16_t *>(std::calloc((size_t)1024 * 512 * g_scale * g_scale, sizeof(uint16_t)));
    if (g_hr) {
      g_hr_w = 1024 * g_scale;
      g_hr_h = 512 * g_scale;
    } else {
      // Without a shadow the renderer falls back to native size, so callers must use the returned
      // factor, not the one they asked for.
      g_scale = 1;
    }
  }
  return g_scale;
}

int32_t sw_renderer_scale(void) { return g_scale; }
int32_t sw_set_texture_filter(int32_t on) { return g_texture_filter = on != 0; }
int32_t sw_texture_filter(void) { return g_texture_filter; }

void sw_set_semi_transparency(int32_t enabled, int32_t mode) {
  g_semi_trans_enabled = enabled;
  g_semi_trans_mode = mode & 3;
}

void sw_set_mask_bits(int32_t set, int32_t check) {
  g_mask_set_bit = set;
  g_mask_check_bit = check;
}

// Packs four 5-bit fields, x mask lowest. Word 0x403 gives x mask 3 and x offset 1, and sw_window
// then turns u = 50 into 34 + 8 = 42.
void sw_set_texture_window(uint32_t word) {
  g_tw_mask_x = (uint8_t)(word & 31u);
  g_tw_mask_y = (uint8_t)((word >> 5) & 31u);
  g_tw_off_x = (uint8_t)((word >> 10) & 31u);
  g_tw_off_y = (uint8_t)((word >> 15) & 31u);
}

void sw_set_color_modulation(int32_t r, int32_t g, int32_t b, int32_t raw) {
  g_mod_r = (uint8_t)r;
  g_mod_g = (uint8_t)g;
  g_mod_b = (uint8_t)b;
  g_raw_texture = raw;
}

void sw_set_dither(int32_t on) { g_dither = on != 0; }

int32_t sw_set_precise_triangle(int32_t valid, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                                int32_t y2) {
  g_precise_x16[0] = x0;
  g_precise_y16[0] = y0;
  g_precise_x16[1] = x1;
  g_precise_y16[1] = y1;
  g_precise_x16[2] = x2;
  g_precise_y16[2] = y2;
  g_precise_valid = valid != 0;
  return 1;
}

int32_t sw_set_perspective_triangle(int32_t valid, float q0, float q1, float q2) {
  g_perspective_q[0] = q0;
  g_perspective_q[1] = q1;
  g_perspective_q[2] = q2;
  // One zero, negative or NaN q turns perspective off for the whole triangle, and it is not
  // counted.
  g_perspective_valid = valid && q0 > 0.0f && q1 > 0.0f && q2 > 0.0f;
  if (g_perspective_valid)
    ++g_perspective_triangles;
  return 1;
}

int32_t sw_perspective_triangle_count(void) { return g_perspective_triangles; }

static int32_t clamp(int32_t v, int32_t hi) { return v < 0 ? 0 : v > hi ? hi : v; }

int32_t sw_set_draw_area(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  // Corners are clamped separately and never swapped, so x1 = 600 with x2 = 100 leaves an empty
  // area in which no native pixel passes the clip.
  g_clip_x1 = clamp(x1, 1023);
  g_clip_y1 = clamp(y1, 511);
  g_clip_x2 = clamp(x2, 1023);
  g_clip_y2 = clamp(y2, 511);
  return 1;
}

int32_t sw_get_draw_area(int32_t *x1, int32_t *y1, int32_t *x2, int32_t *y2) {
  *x1 = g_clip_x1;
  *y1 = g_clip_y1;
  *x2 = g_clip_x2;
  *y2 = g_clip_y2;
  return 1;
}

// The GPU core adds the drawing offset to every vertex itself.
void sw_set_draw_offset(int32_t, int32_t) {}

// Entries are positional and must follow the field order of GpuRenderBackend. Neighbours can share
// a signature, as the scale and filter setters do, so swapping them would still compile.
const GpuRenderBackend SW_BACKEND = {
    "software",
    sw_renderer_init,
    sw_renderer_set_scale,
    sw_renderer_scale,
    sw_set_texture_filter,
    sw_texture_filter,
    sw_set_semi_transparency,
    sw_set_mask_bits,
    sw_set_texture_window,
    sw_set_color_modulation,
    sw_set_precise_triangle,
    sw_set_perspective_triangle,
    sw_fill_rect,
    sw_copy_rect,
    sw_draw_flat_triangle,
    sw_draw_gouraud_triangle,
    sw_draw_textured_triangle,
    sw_draw_shaded_textured_triangle,
    sw_draw_flat_rect,
    sw_draw_textured_rect,
    sw_draw_textured_rect_scaled,
    sw_draw_line,
    sw_draw_shaded_line,
    sw_render_display,
    sw_render_display_hires,
    sw_vram_write,
    sw_vram_read,
    sw_vram_transfer_in,
    sw_vram_transfer_out,
    sw_set_draw_area,
    sw_get_draw_area,
    sw_set_draw_offset,
    sw_wide_configure,
    sw_wide_set_target,
    sw_wide_disable_target,
    sw_wide_clear,
    sw_wide_clear_margins,
    sw_render_wide_display,
    sw_wide_dump_full,
    sw_set_dither,
    sw_clear_cache,
};

} // extern "C"
