/* The renderer operations table: one constant record per renderer (software, OpenGL, Vulkan), the
 * choice of the current one, and one gr_* forwarder per slot through which the GPU core and the
 * host reach it. The GPU core never draws itself.
 *
 * Conventions of the operations: coordinates are final VRAM pixels (draw offset and widescreen
 * adjustments already applied); colour15 is 5:5:5 (red low), colour24 the command colour (red in
 * bits 0-7); u, v are 8-bit texture coordinates; clut_x is a multiple of 16; texpage is the 9-bit
 * page attribute; ARGB output is 0xFFRRGGBB with each 5-bit channel widened (c << 3) | (c >> 2).
 * The VRAM array handed to init is what the CPU side sees: vram_read and vram_transfer_out
 * return guest-visible pixels.
 *
 * The slot order is part of the interface. Slots 10, 11 and 32-40 may be empty; their forwarders
 * then do nothing and return 0. 16-bit arguments travel zero-extended in 32-bit slots.
 * Compiles as C and C++. */
#ifndef FERRULE_RENDER_GPU_RENDER_BACKEND_H
#define FERRULE_RENDER_GPU_RENDER_BACKEND_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Routes the GPU core's drawing, readout and VRAM requests through one pointer, g_b: a gr_*
   forwarder calls the matching slot, and the renderer behind that slot keeps the state. The
   forwarders read g_b on each call, so a switch by gr_set_backend takes effect at the next one.
   gr_init must then run on the new table before pixels move, since the switch carries no scale,
   draw area or VRAM pointer over. The software table is filled by position, so moving a slot here
   means moving its entry there too. */
typedef struct GpuRenderBackend {
  const char *name; /* "software", "opengl" or "vulkan" */
  /* 1 */ void (*init)(uint16_t *vram);
  /* 2 */ int32_t (*set_scale)(int32_t scale);
  /* 3 */ int32_t (*scale)(void);
  /* 4 */ int32_t (*set_texture_filter)(int32_t on);
  /* 5 */ int32_t (*texture_filter)(void);
  /* 6 */ void (*set_semi_transparency)(int32_t enabled, int32_t mode);
  /* 7 */ void (*set_mask_bits)(int32_t set, int32_t check);
  /* 8 */ void (*set_texture_window)(uint32_t value);
  /* 9 */ void (*set_color_modulation)(int32_t r, int32_t g, int32_t b, int32_t raw);
  /* 10 */ int32_t (*set_precise_triangle)(int32_t valid, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                                           int32_t x2, int32_t y2);
  /* 11 */ int32_t (*set_perspective_triangle)(int32_t valid, float q0, float q1, float q2);
  /* 12 */ int32_t (*fill_rect)(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t c15);
  /* 13 */ int32_t (*copy_rect)(int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h);
  /* 14 */ int32_t (*draw_flat_triangle)(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                         uint32_t c15);
  /* 15 */ int32_t (*draw_gouraud_triangle)(int32_t x0, int32_t y0, uint32_t c0, /* colour24 */ int32_t x1, int32_t y1,
                                            uint32_t c1, int32_t x2, int32_t y2, uint32_t c2);
  /* 16 */ int32_t (*draw_textured_triangle)(int32_t x0, int32_t y0, int32_t u0, int32_t v0, int32_t x1,
                                             int32_t y1, int32_t u1, int32_t v1, int32_t x2, int32_t y2,
                                             int32_t u2, int32_t v2, uint32_t clut_x, uint32_t clut_y,
                                             uint32_t texpage);
  /* 17 */ int32_t (*draw_shaded_textured_triangle)(int32_t x0, int32_t y0, int32_t u0, int32_t v0, uint32_t c0,
                                                    int32_t x1, int32_t y1, int32_t u1, int32_t v1, uint32_t c1,
                                                    int32_t x2, int32_t y2, int32_t u2, int32_t v2, uint32_t c2,
                                                    uint32_t clut_x, uint32_t clut_y, uint32_t texpage,
                                                    int32_t raw);
  /* 18 */ int32_t (*draw_flat_rect)(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t c15);
  /* 19 */ int32_t (*draw_textured_rect)(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u, int32_t v,
                                         uint32_t clut_x, uint32_t clut_y, uint32_t texpage);
  /* 20 */ int32_t (*draw_textured_rect_scaled)(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u0,
                                                int32_t v0, int32_t u1, int32_t v1, uint32_t clut_x,
                                                uint32_t clut_y, uint32_t texpage);
  /* 21 */ int32_t (*draw_line)(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t c24);
  /* 22 */ int32_t (*draw_shaded_line)(int32_t x0, int32_t y0, uint32_t c0, /* colour24 */ int32_t x1, int32_t y1,
                                       uint32_t c1);
  /* 23 */ int32_t (*render_display)(uint32_t *out, int32_t stride_bytes, int32_t vx, int32_t vy, int32_t w,
                                     int32_t h);
  /* 24 */ int32_t (*render_display_hires)(uint32_t *out, int32_t stride_bytes, int32_t vx, int32_t vy,
                                           int32_t w, int32_t h);
  /* 25 */ int32_t (*vram_write)(int32_t x, int32_t y, uint32_t pixel);
  /* 26 */ uint16_t (*vram_read)(int32_t x, int32_t y);
  /* 27 */ int32_t (*vram_transfer_in)(int32_t x, int32_t y, int32_t w, int32_t h, const uint16_t *pixels);
  /* 28 */ void (*vram_transfer_out)(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t *dst);
  /* 29 */ int32_t (*set_draw_area)(int32_t left, int32_t top, int32_t right, int32_t bottom);
  /* 30 */ int32_t (*get_draw_area)(int32_t *left, int32_t *top, int32_t *right, int32_t *bottom);
  /* 31 */ void (*set_draw_offset)(int32_t x, int32_t y);
  /* 32 */ void (*wide_configure)(int32_t width, int32_t margin);
  /* 33 */ int32_t (*wide_set_target)(int32_t fb_x);
  /* 34 */ void (*wide_disable_target)(void);
  /* 35 */ int32_t (*wide_clear)(int32_t fb_x, int32_t y, int32_t h, uint32_t c15);
  /* 36 */ void (*wide_clear_margins)(int32_t fb_x, int32_t y, int32_t h, uint32_t c15, int32_t which);
  /* 37 */ int32_t (*render_wide_display)(uint32_t *out, int32_t stride_bytes, int32_t fb_x, int32_t y,
                                          int32_t h);
  /* 38 */ int32_t (*wide_dump_full)(uint32_t *out, int32_t capacity, int32_t *out_w, int32_t *out_h,
                                     int32_t fb_x);
  /* 39 */ void (*set_dither)(int32_t on);
  /* 40 */ void (*clear_cache)(void); /* GP0(01h), GP1(01h): the texture and CLUT caches are emptied */
} GpuRenderBackend;

/* Counts the function pointers alone: name stands before slot 1 and is not included, so the struct
   has 41 members. A new slot must raise this number as well. */
#define GPU_RENDER_BACKEND_SLOTS 40

/* The values double as the argument of gr_set_backend and the result of gr_backend, both plain
   int32_t, so the numbers matter and not just the names. Software is 0, the kind g_effective
   starts with. */
typedef enum GpuRenderBackendKind {
  GPU_RENDER_SOFTWARE = 0,
  GPU_RENDER_OPENGL = 1,
  GPU_RENDER_VULKAN = 2
} GpuRenderBackendKind;

/* ---- render_select.cpp: the choice of the current table --------------------------------------- */

/* The current table (SW_BACKEND at start) and its kind. Changed only by gr_set_backend, at
 * start-up and when netplay starts, between guest instructions. */
extern const GpuRenderBackend *g_b;
/* Holds a GpuRenderBackendKind for the table in use, not the one asked for, and changes together
   with g_b: asking for 2 while vk_backend_get gives null leaves 0 here. */
extern int32_t g_effective;

/* 1 OpenGL, 2 Vulkan when its getter gives a table (the choice is printed), anything else or an
 * unavailable renderer: the software table. Selects only: gpu_init's gr_init initialises it. */
void gr_set_backend(int32_t kind);
int32_t gr_backend(void);
/* 1 when the current table fills render_wide_display. */
int32_t gr_wide_supported(void);

/* ---- forwarders, one per slot ----------------------------------------------------------------- */

static inline void gr_init(uint16_t *vram) { g_b->init(vram); }
/* Returns the scale the renderer settled on, which need not be s because the software table limits
   the range, so callers should go on with the result. */
static inline int32_t gr_set_scale(int32_t s) { return g_b->set_scale(s); }
static inline int32_t gr_scale(void) { return g_b->scale(); }
static inline int32_t gr_set_texture_filter(int32_t on) { return g_b->set_texture_filter(on); }
static inline int32_t gr_texture_filter(void) { return g_b->texture_filter(); }
/* The draw slots take no blend argument, so this state has to be set before the primitive it is
   meant for. mode goes through unchecked. */
static inline void gr_set_semi_transparency(int32_t enabled, int32_t mode) {
  g_b->set_semi_transparency(enabled, mode);
}
static inline void gr_set_mask_bits(int32_t set, int32_t check) { g_b->set_mask_bits(set, check); }
static inline void gr_set_texture_window(uint32_t value) { g_b->set_texture_window(value); }
/* gr_draw_textured_triangle and gr_draw_textured_rect have no colour argument, so a tint for them
   must be in place through this call first. The shaded textured triangle instead carries its own
   colours and raw flag. */
static inline void gr_set_color_modulation(int32_t r, int32_t g, int32_t b, int32_t raw) {
  g_b->set_color_modulation(r, g, b, raw);
}
/* Has to come just before the triangle it describes: the triangle functions in sw_triangles.cpp
   clear g_precise_valid whenever they run, so the sub-pixel vertices serve one triangle and a
   later one needs its own call. */
static inline int32_t gr_set_precise_triangle(int32_t valid, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                                              int32_t x2, int32_t y2) {
  return g_b->set_precise_triangle ? g_b->set_precise_triangle(valid, x0, y0, x1, y1, x2, y2) : 0;
}
/* The weights are used up in the same way, since sw_triangles.cpp clears g_perspective_valid with
   every triangle, even a flat one that has no texture to correct. */
static inline int32_t gr_set_perspective_triangle(int32_t valid, float q0, float q1, float q2) {
  return g_b->set_perspective_triangle ? g_b->set_perspective_triangle(valid, q0, q1, q2) : 0;
}
/* c15 narrows to 16 bits here before it widens again for the slot: a caller's 0x12345 reaches the
   renderer as 0x2345, so the upper half of the slot argument is zero. */
static inline int32_t gr_fill_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t c15) {
  return g_b->fill_rect(x, y, w, h, c15);
}
static inline int32_t gr_copy_rect(int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h) {
  return g_b->copy_rect(sx, sy, dx, dy, w, h);
}
static inline int32_t gr_draw_flat_triangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                                            int32_t y2, uint16_t c15) {
  return g_b->draw_flat_triangle(x0, y0, x1, y1, x2, y2, c15);
}
/* The colours keep all 32 bits because they are colour24: pure red is 0x0000FF here but 0x001F as
   the c15 of a flat triangle. */
static inline int32_t gr_draw_gouraud_triangle(int32_t x0, int32_t y0, uint32_t c0, int32_t x1, int32_t y1,
                                               uint32_t c1, int32_t x2, int32_t y2, uint32_t c2) {
  return g_b->draw_gouraud_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2);
}
/* Each vertex is given as x, y, u, v before the next one begins. The palette position and the page
   hold for the whole triangle and come last, narrowed to 16 bits. */
static inline int32_t gr_draw_textured_triangle(int32_t x0, int32_t y0, int32_t u0, int32_t v0, int32_t x1,
                                                int32_t y1, int32_t u1, int32_t v1, int32_t x2, int32_t y2,
                                                int32_t u2, int32_t v2, uint16_t clut_x, uint16_t clut_y,
                                                uint16_t texpage) {
  return g_b->draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y, texpage);
}
/* A colour follows the u, v of each vertex, so the groups are five values long. raw is passed with
   each call, whereas for the plain textured triangle it is state set by gr_set_color_modulation. */
static inline int32_t gr_draw_shaded_textured_triangle(int32_t x0, int32_t y0, int32_t u0, int32_t v0,
                                                       uint32_t c0, int32_t x1, int32_t y1, int32_t u1,
                                                       int32_t v1, uint32_t c1, int32_t x2, int32_t y2,
                                                       int32_t u2, int32_t v2, uint32_t c2, uint16_t clut_x,
                                                       uint16_t clut_y, uint16_t texpage, int32_t raw) {
  return g_b->draw_shaded_textured_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2, clut_x,
                                            clut_y, texpage, raw);
}
static inline int32_t gr_draw_flat_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t c15) {
  return g_b->draw_flat_rect(x, y, w, h, c15);
}
static inline int32_t gr_draw_textured_rect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u, int32_t v,
                                            uint16_t clut_x, uint16_t clut_y, uint16_t texpage) {
  return g_b->draw_textured_rect(x, y, w, h, u, v, clut_x, clut_y, texpage);
}
static inline int32_t gr_draw_textured_rect_scaled(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u0,
                                                   int32_t v0, int32_t u1, int32_t v1, uint16_t clut_x,
                                                   uint16_t clut_y, uint16_t texpage) {
  return g_b->draw_textured_rect_scaled(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, texpage);
}
/* A line of one colour still takes colour24, not c15 like the flat triangle and rectangle, so a
   colour already reduced to 15 bits must not be passed here. */
static inline int32_t gr_draw_line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t c24) {
  return g_b->draw_line(x0, y0, x1, y1, c24);
}
static inline int32_t gr_draw_shaded_line(int32_t x0, int32_t y0, uint32_t c0, int32_t x1, int32_t y1,
                                          uint32_t c1) {
  return g_b->draw_shaded_line(x0, y0, c0, x1, y1, c1);
}
/* The stride counts bytes although out points to 32-bit pixels: a tightly packed row of 320 is
   1280. A channel of 16 widens to (16 << 3) | (16 >> 2) = 132 and one of 31 to 255, so full
   intensity stays full. */
static inline int32_t gr_render_display(uint32_t *out, int32_t stride_bytes, int32_t vx, int32_t vy, int32_t w,
                                        int32_t h) {
  return g_b->render_display(out, stride_bytes, vx, vy, w, h);
}
static inline int32_t gr_render_display_hires(uint32_t *out, int32_t stride_bytes, int32_t vx, int32_t vy,
                                              int32_t w, int32_t h) {
  return g_b->render_display_hires(out, stride_bytes, vx, vy, w, h);
}
static inline int32_t gr_vram_write(int32_t x, int32_t y, uint16_t pixel) { return g_b->vram_write(x, y, pixel); }
static inline uint16_t gr_vram_read(int32_t x, int32_t y) { return g_b->vram_read(x, y); }
/* The software table advances the source by w after each row, so pixels must hold w * h values
   without gaps, 64 of them for an 8 by 8 block. */
static inline int32_t gr_vram_transfer_in(int32_t x, int32_t y, int32_t w, int32_t h, const uint16_t *pixels) {
  return g_b->vram_transfer_in(x, y, w, h, pixels);
}
/* dst must have room for w * h pixels, since no size is passed and the software table writes the
   rows without gaps. */
static inline void gr_vram_transfer_out(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t *dst) {
  g_b->vram_transfer_out(x, y, w, h, dst);
}
/* Takes two corners rather than a size. The software table starts with 0, 0, 1023, 511, so right
   and bottom name the last column and row, not one past them. */
static inline int32_t gr_set_draw_area(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  return g_b->set_draw_area(left, top, right, bottom);
}
/* The four pointers must be valid, because the software table writes through each of them without
   a test. */
static inline int32_t gr_get_draw_area(int32_t *left, int32_t *top, int32_t *right, int32_t *bottom) {
  return g_b->get_draw_area(left, top, right, bottom);
}
static inline void gr_set_draw_offset(int32_t x, int32_t y) { g_b->set_draw_offset(x, y); }
static inline void gr_wide_configure(int32_t width, int32_t margin) {
  if (g_b->wide_configure)
    g_b->wide_configure(width, margin);
}
static inline int32_t gr_wide_set_target(int32_t fb_x) {
  return g_b->wide_set_target ? g_b->wide_set_target(fb_x) : 0;
}
static inline int32_t gr_wide_disable_target(void) {
  if (g_b->wide_disable_target)
    g_b->wide_disable_target();
  /* The slot returns void, so this 0 is fixed and tells the caller nothing about whether a target
     was active. */
  return 0;
}
static inline int32_t gr_wide_clear(int32_t fb_x, int32_t y, int32_t h, uint16_t c15) {
  return g_b->wide_clear ? g_b->wide_clear(fb_x, y, h, c15) : 0;
}
static inline void gr_wide_clear_margins(int32_t fb_x, int32_t y, int32_t h, uint16_t c15, int32_t which) {
  if (g_b->wide_clear_margins)
    g_b->wide_clear_margins(fb_x, y, h, c15, which);
}
static inline int32_t gr_render_wide_display(uint32_t *out, int32_t stride_bytes, int32_t fb_x, int32_t y,
                                             int32_t h) {
  return g_b->render_wide_display ? g_b->render_wide_display(out, stride_bytes, fb_x, y, h) : 0;
}
/* With an empty slot out_w and out_h are not written, so test for a non-zero result before reading
   them. */
static inline int32_t gr_wide_dump_full(uint32_t *out, int32_t capacity, int32_t *out_w, int32_t *out_h,
                                        int32_t fb_x) {
  return g_b->wide_dump_full ? g_b->wide_dump_full(out, capacity, out_w, out_h, fb_x) : 0;
}
/* A skipped call is silent: the software table in sw_renderer.cpp leaves this slot and the next
   one empty, so neither this call nor gr_clear_cache has an effect with it. */
static inline void gr_set_dither(int32_t on) {
  if (g_b->set_dither)
    g_b->set_dither(on);
}
static inline void gr_clear_cache(void) {
  if (g_b->clear_cache)
    g_b->clear_cache();
}

#ifdef __cplusplus
}
#endif
#endif
