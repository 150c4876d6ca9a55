/* The software renderer: its state, the drawing targets, the per-pixel write rule and texel rule
 * shared by its rasterisers, and its operations (SW_BACKEND's slots), grouped by the file that
 * holds them. The OpenGL and Vulkan renderers call the operations directly, so each works whether
 * or not SW_BACKEND is the current table. Compiles as C and C++. */
#ifndef FERRULE_RENDER_SW_RENDERER_H
#define FERRULE_RENDER_SW_RENDERER_H

#include <stddef.h>
#include <stdint.h>

#include "gpu/gpu_vram_dirty.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- state (sw_renderer.cpp) ------------------------------------------------------------------ */

extern uint16_t *g_vram;            /* the GPU core's VRAM, 1024 x 512; not owned */
extern int32_t g_scale;             /* upscale factor 1..4 */
extern uint16_t *g_hr;              /* upscaled shadow, g_hr_w x g_hr_h; null at factor 1 */
extern int32_t g_hr_w, g_hr_h;      /* 1024 s x 512 s with a shadow, else 1024 x 512 */
extern int32_t g_clip_x1, g_clip_y1, g_clip_x2, g_clip_y2; /* drawing area, native, inclusive */
extern int32_t g_semi_trans_enabled, g_semi_trans_mode;
extern int32_t g_mask_set_bit, g_mask_check_bit;
extern uint8_t g_tw_mask_x, g_tw_mask_y, g_tw_off_x, g_tw_off_y; /* texture window, units of 8 */
extern uint8_t g_mod_r, g_mod_g, g_mod_b; /* texture modulation 0..255; 128 leaves a texel as it is */
extern int32_t g_raw_texture;
extern int32_t g_dither; /* GP0(E1h) bit 9: shaded and modulated triangles are dithered */
extern int32_t g_texture_filter;
extern int32_t g_uv_lim[4]; /* u min, v min, u max, v max of filtered taps */
extern int32_t g_precise_valid, g_precise_x16[3], g_precise_y16[3];
extern int32_t g_perspective_valid;
extern float g_perspective_q[3];
extern int32_t g_perspective_triangles;
/* Native-wide surfaces: the four slots, and the current one (null: no wide target). */
#define SW_WIDE_SLOTS 4
extern int32_t g_wide_w, g_wide_off;
extern uint16_t *g_wide_surf[SW_WIDE_SLOTS];
extern int32_t g_wide_base[SW_WIDE_SLOTS];
extern uint16_t *g_wide_cur;
extern int32_t g_wide_cur_base;
/* Backdrop stretch settings shared with the OpenGL renderer. */
extern int32_t g_ws_bd_stretch_on, g_ws_bd_stretch_pct;

void sw_renderer_init(uint16_t *vram);
int32_t sw_renderer_set_scale(int32_t factor);
int32_t sw_renderer_scale(void);
int32_t sw_set_texture_filter(int32_t on);
int32_t sw_texture_filter(void);
void sw_set_semi_transparency(int32_t enabled, int32_t mode);
void sw_set_mask_bits(int32_t set, int32_t check);
void sw_set_texture_window(uint32_t word);
void sw_set_color_modulation(int32_t r, int32_t g, int32_t b, int32_t raw);
void sw_set_dither(int32_t on);
int32_t sw_set_precise_triangle(int32_t valid, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                                int32_t y2);
int32_t sw_set_perspective_triangle(int32_t valid, float q0, float q1, float q2);
int32_t sw_set_draw_area(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
int32_t sw_get_draw_area(int32_t *x1, int32_t *y1, int32_t *x2, int32_t *y2);
void sw_set_draw_offset(int32_t x, int32_t y);
int32_t sw_perspective_triangle_count(void);

/* ---- texel fetch, CLUT cache and filter (sw_texel.cpp) ---------------------------------------- */

/* The CLUT cache: the palette of the last textured primitive that named a CLUT at 4 or 8 bits.
 * A primitive naming the same CLUT at the same depth draws with the cached entries whatever VRAM
 * now holds there; another CLUT or depth loads 16 or 256 entries from VRAM; 15-bit pages keep the
 * cache as it is. GP0(01h), GP1(01h) and a GPU reset empty it. */
extern uint16_t sw_clut[256];
/* Loads the cache for a primitive of page texpage and CLUT (clut_x, clut_y) unless it holds that
 * palette already; returns the cache. */
const uint16_t *sw_clut_use(uint32_t texpage, uint32_t clut_x, uint32_t clut_y);
void sw_clut_invalidate(void);
/* Slot 40: the GPU's texture and CLUT caches are emptied. */
void sw_clear_cache(void);

uint16_t texel_fetch_bilinear(float u, float v, uint32_t texpage);
/* The filter limits of a sprite (origin, size), a scaled sprite (spans) and a triangle. */
void sw_uv_lim_rect(int32_t u0, int32_t v0, int32_t w, int32_t h);
void sw_uv_lim_scaled(int32_t u0, int32_t v0, int32_t u1, int32_t v1);
void sw_uv_lim_triangle(const int32_t x[3], const int32_t y[3], const int32_t u[3], const int32_t v[3]);

/* ---- rectangles and lines (sw_rects.cpp) ------------------------------------------------------ */

int32_t sw_draw_flat_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour);
int32_t sw_draw_textured_rect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u0, int32_t v0, uint32_t clut_x,
                              uint32_t clut_y, uint32_t texpage);
int32_t sw_draw_textured_rect_scaled(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u0, int32_t v0,
                                     int32_t u1, int32_t v1, uint32_t clut_x, uint32_t clut_y, uint32_t texpage);
/* Line colours are 24-bit (red in bits 0-7), kept in 8 bits up to the dither. */
int32_t sw_draw_line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour);
int32_t sw_draw_shaded_line(int32_t x0, int32_t y0, uint32_t c0, int32_t x1, int32_t y1, uint32_t c1);
/* The points of the console's walk of a line from its left end, each with its 15-bit colour (dithered
 * when the draw mode asks), into out; returns how many (at most max; the GPU's lines have at most
 * 1025). The OpenGL and Vulkan renderers draw lines from them. */
typedef struct SwLinePoint {
  int32_t x, y;
  uint32_t c15;
} SwLinePoint;
#define SW_LINE_POINTS_MAX 1025
int32_t sw_line_points(int32_t x0, int32_t y0, uint32_t c0, int32_t x1, int32_t y1, uint32_t c1, SwLinePoint *out,
                       int32_t max);
/* A 16 x 16 tile onto the current wide surface (outside the table; nothing calls it). */
void sw_wide_emit_tile(int32_t row0, int32_t x, int32_t y, int32_t u0, int32_t v0, uint32_t clut_x,
                       uint32_t clut_y, uint32_t texpage, uint32_t colour, int32_t semi, int32_t semi_mode,
                       int32_t raw);

/* ---- fills, copies, pixels and transfers (sw_transfer.cpp) ------------------------------------ */

int32_t sw_fill_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour);
int32_t sw_copy_rect(int32_t src_x, int32_t src_y, int32_t dst_x, int32_t dst_y, int32_t w, int32_t h);
int32_t sw_vram_write(int32_t x, int32_t y, uint32_t value);
uint16_t sw_vram_read(int32_t x, int32_t y);
int32_t sw_vram_transfer_in(int32_t x, int32_t y, int32_t w, int32_t h, const uint16_t *src);
void sw_vram_transfer_out(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t *dst);

/* ---- triangles (sw_triangles.cpp) ------------------------------------------------------------- */

int32_t sw_draw_flat_triangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                              uint32_t colour);
/* Gouraud colours are 24-bit (red in bits 0-7), kept in 8 bits up to the dither. */
int32_t sw_draw_gouraud_triangle(int32_t x0, int32_t y0, uint32_t c0, int32_t x1, int32_t y1, uint32_t c1,
                                 int32_t x2, int32_t y2, uint32_t c2);
int32_t sw_draw_textured_triangle(int32_t x0, int32_t y0, int32_t u0, int32_t v0, int32_t x1, int32_t y1,
                                  int32_t u1, int32_t v1, int32_t x2, int32_t y2, int32_t u2, int32_t v2,
                                  uint32_t clut_x, uint32_t clut_y, uint32_t texpage);
int32_t sw_draw_shaded_textured_triangle(int32_t x0, int32_t y0, int32_t u0, int32_t v0, uint32_t c0, int32_t x1,
                                         int32_t y1, int32_t u1, int32_t v1, uint32_t c1, int32_t x2, int32_t y2,
                                         int32_t u2, int32_t v2, uint32_t c2, uint32_t clut_x, uint32_t clut_y,
                                         uint32_t texpage, int32_t raw);
/* One attribute's plane over a triangle by the console's fixed point (its value at each pixel,
 * before the cut to an integer), given as its values at the three vertices in attribute units,
 * moved so that a GPU sampling at (x + 1/64, y + 1/64) gets the console's value at (x, y) plus half
 * its last unit: the floor of what it interpolates is then the console's attribute, where
 * floating-point error stays below that half unit. For the OpenGL and Vulkan renderers. */
void sw_console_plane(const int32_t x[3], const int32_t y[3], const int32_t a[3], float out[3]);
/* 1: every span goes through the per-pixel rule, the reference that the vector spans (the same
 * pixels) are tested against; 2: vector spans of SSE2 only; 0 (the default): the widest the
 * processor has. */
extern int32_t sw_plain_spans;

/* ---- native-wide surfaces and display readout (sw_wide.cpp) ---------------------------------- */

int32_t sw_render_display(uint32_t *out, int32_t stride_bytes, int32_t vx, int32_t vy, int32_t w, int32_t h);
int32_t sw_render_display_hires(uint32_t *out, int32_t stride_bytes, int32_t vx, int32_t vy, int32_t w,
                                int32_t h);
void sw_wide_configure(int32_t width, int32_t margin);
int32_t sw_wide_set_target(int32_t fb_x);
void sw_wide_disable_target(void);
int32_t sw_wide_clear(int32_t fb_x, int32_t y, int32_t h, uint32_t c15);
void sw_wide_clear_margins(int32_t fb_x, int32_t y, int32_t h, uint32_t c15, int32_t which);
int32_t sw_render_wide_display(uint32_t *out, int32_t stride_bytes, int32_t fb_x, int32_t y, int32_t h);
int32_t sw_wide_dump_full(uint32_t *out, int32_t capacity, int32_t *out_w, int32_t *out_h, int32_t fb_x);
/* g_wide_w (outside the table). */
int32_t sw_wide_width(void);

/* ---- shared by the rasterisers ---------------------------------------------------------------- */

/* One drawing target: a pixel is written only inside 0..width-1 x 0..height-1 and the clip. */
typedef struct SwRasterTarget {
  uint16_t *pixels;
  int32_t width, height;
  int32_t scale; /* texel stepping and filter offsets */
  int32_t clip_x1, clip_y1, clip_x2, clip_y2;
} SwRasterTarget;

/* The native target, and the shadow's (0 when there is no shadow). */
static inline SwRasterTarget sw_native_target(void) {
  SwRasterTarget t = {g_vram, 1024, 512, 1, g_clip_x1, g_clip_y1, g_clip_x2, g_clip_y2};
  return t;
}
static inline int32_t sw_shadow_target(SwRasterTarget *t) {
  if (!g_hr)
    return 0;
  const int32_t s = g_scale;
  SwRasterTarget r = {g_hr, g_hr_w, g_hr_h, s, s * g_clip_x1, s * g_clip_y1, s * (g_clip_x2 + 1) - 1,
                      s * (g_clip_y2 + 1) - 1};
  *t = r;
  return 1;
}

/* The current native-wide surface's target (0 when none is current): all of its width, the
 * drawing area's rows. */
static inline int32_t sw_wide_target(SwRasterTarget *t) {
  if (!g_wide_cur)
    return 0;
  const int32_t s = g_scale;
  SwRasterTarget r = {g_wide_cur, s * g_wide_w, 512 * s, s, 0, s * g_clip_y1, s * g_wide_w - 1,
                      s * (g_clip_y2 + 1) - 1};
  *t = r;
  return 1;
}

/* Backdrop stretch on the wide target: x becomes (x - m) f + m, halves away from zero. */
typedef struct SwWideStretch {
  float f, m;
} SwWideStretch;
/* 1 and the factor and centre when the primitive being drawn is stretched on the wide surface
 * (asks the widescreen engine's classification; sw_wide.cpp). */
int32_t sw_wide_stretch(SwWideStretch *st);
static inline int32_t sw_wide_stretch_x(const SwWideStretch *st, int32_t x) {
  const float e = ((float)x - st->m) * st->f + st->m;
  return (int32_t)(e < 0.0f ? e - 0.5f : e + 0.5f);
}

/* A row was drawn on target t: native rows are marked dirty. */
static inline void sw_row_drawn(const SwRasterTarget *t, int32_t y) {
  if (t->pixels == g_vram && g_psx_vram_dirty_tracking)
    gpu_vram_dirty_mark_row_impl((uint32_t)y);
}

/* The four blend modes on two 15-bit colours, B the pixel and F the source. */
static inline uint32_t sw_blend_each(uint32_t b, uint32_t f, int32_t mode) {
  uint32_t out = 0;
  for (int32_t sh = 0; sh < 15; sh += 5) {
    const int32_t cb = (int32_t)((b >> sh) & 31u), cf = (int32_t)((f >> sh) & 31u);
    int32_t c;
    if (mode == 1)
      c = cb + cf > 31 ? 31 : cb + cf;
    else if (mode == 2)
      c = cb - cf < 0 ? 0 : cb - cf;
    else
      c = cb + (cf >> 2) > 31 ? 31 : cb + (cf >> 2);
    out |= (uint32_t)c << sh;
  }
  return out;
}
static inline uint16_t sw_blend(uint32_t b, uint32_t f, int32_t mode) {
  if (mode == 0) /* per component (B + F) >> 1, the three at once */
    return (uint16_t)(((b & 0x7BDEu) >> 1) + ((f & 0x7BDEu) >> 1) + (b & f & 0x0421u));
  return (uint16_t)sw_blend_each(b, f, mode);
}

/* The write rule after the clip: mask check, blend, mask set. */
static inline void sw_put(uint16_t *p, uint32_t f, int32_t blend) {
  const uint32_t b = *p;
  if (g_mask_check_bit && (b & 0x8000u))
    return;
  if (blend)
    f = sw_blend(b, f, g_semi_trans_mode);
  *p = (uint16_t)((f & 0x7FFFu) | (g_mask_set_bit ? 0x8000u : 0u));
}

/* The 4 x 4 dither offsets, by (y & 3, x & 3) of the pixel: added to a colour's 8-bit components
 * before they are cut to 5 bits (sw_renderer.cpp). */
extern const int8_t sw_dither_offsets[4][4];
/* An 8-bit component c to 5 bits after dither offset d: clamped to 0..255, then the top 5 bits. */
static inline uint32_t sw_dither5(int32_t c, int32_t d) {
  c += d;
  return (uint32_t)(c < 0 ? 0 : c > 255 ? 255 : c) >> 3;
}
/* v[m][c] = min((c m) >> 7, 31): texel component c modulated by the 8-bit factor m, that is the
 * 8-bit product (c m) >> 4 cut to 5 bits without dithering (sw_renderer.cpp). */
typedef struct SwModTable {
  uint8_t v[256][32];
} SwModTable;
extern const SwModTable sw_mod_table;
/* The texel rule after the texel's source colour f: mask check, blend (only when the texel's bit
 * 15 is set, chosen without a branch: texels mix both kinds at random), then bit 15 written as the
 * texel's bit 15 or the mask-set bit. */
static inline void sw_put_texel_colour(uint16_t *p, uint32_t t, uint32_t f) {
  const uint32_t b = *p;
  if (g_mask_check_bit && (b & 0x8000u))
    return;
  if (g_semi_trans_enabled) {
    const uint32_t m = 0u - ((t >> 15) & 1u);
    f = ((uint32_t)sw_blend(b, f, g_semi_trans_mode) & m) | (f & ~m);
  }
  *p = (uint16_t)((f & 0x7FFFu) | (t & 0x8000u) | (g_mask_set_bit ? 0x8000u : 0u));
}
/* The texel rule: 0x0000 is transparent; raw or modulated by (mr, mg, mb). */
static inline void sw_put_texel(uint16_t *p, uint32_t t, int32_t raw, uint32_t mr, uint32_t mg, uint32_t mb) {
  if (!t)
    return;
  uint32_t f;
  if (raw)
    f = t & 0x7FFFu;
  else
    f = (uint32_t)sw_mod_table.v[mr & 255u][t & 31u] | (uint32_t)sw_mod_table.v[mg & 255u][(t >> 5) & 31u] << 5 |
        (uint32_t)sw_mod_table.v[mb & 255u][(t >> 10) & 31u] << 10;
  sw_put_texel_colour(p, t, f);
}
/* The same, modulated texels dithered by offset d (raw texels are never dithered). */
static inline void sw_put_texel_dithered(uint16_t *p, uint32_t t, int32_t raw, uint32_t mr, uint32_t mg, uint32_t mb,
                                         int32_t d) {
  if (!t)
    return;
  if (raw) {
    sw_put_texel_colour(p, t, t & 0x7FFFu);
    return;
  }
  const uint32_t f = sw_dither5((int32_t)(((t & 31u) * (mr & 255u)) >> 4), d) |
                     sw_dither5((int32_t)((((t >> 5) & 31u) * (mg & 255u)) >> 4), d) << 5 |
                     sw_dither5((int32_t)((((t >> 10) & 31u) * (mb & 255u)) >> 4), d) << 10;
  sw_put_texel_colour(p, t, f);
}

/* The texture window on one coordinate (mask and offset in units of 8 texels). */
static inline int32_t sw_window(int32_t t, uint32_t mask, uint32_t off) {
  return (int32_t)(((uint32_t)t & ~(mask * 8u)) | ((off & mask) * 8u));
}

/* One texel of page row `line` (the page's first column px) at u, by depth (0 4-bit, 1 8-bit,
 * else 15-bit), through the palette `clut` (16 or 256 entries). */
static inline uint16_t sw_page_texel(const uint16_t *line, uint32_t px, uint32_t u, uint32_t depth,
                                     const uint16_t *clut) {
  if (depth == 0) {
    const uint32_t w = line[(px + u / 4u) & 1023u];
    return clut[(w >> (4u * (u & 3u))) & 15u];
  }
  if (depth == 1) {
    const uint32_t w = line[(px + u / 2u) & 1023u];
    return clut[(w >> (8u * (u & 1u))) & 255u];
  }
  return line[(px + u) & 1023u];
}

/* One texel of a 4-, 8- or 15-bit page through the texture window and the CLUT cache. */
static inline uint16_t texel_fetch(int32_t u, int32_t v, uint32_t texpage) {
  if (g_tw_mask_x | g_tw_mask_y) {
    u = sw_window(u, g_tw_mask_x, g_tw_off_x);
    v = sw_window(v, g_tw_mask_y, g_tw_off_y);
  }
  const uint32_t row = ((uint32_t)v + ((texpage >> 4) & 1u) * 256u) & 511u;
  return sw_page_texel(g_vram + row * 1024u, (texpage & 15u) * 64u, (uint32_t)u & 255u, (texpage >> 7) & 3u,
                       sw_clut);
}

/* Filter sample offset for a target of factor s. */
static inline float sw_filter_offset(int32_t s) { return 0.5f / (float)(s > 1 ? s : 1) - 1.0f / 64.0f; }

#ifdef __cplusplus
}
#endif
#endif
