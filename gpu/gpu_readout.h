/* The displayed picture as host pixels: one display pixel (or one row) read out of VRAM at the
 * position GpuDisplayInfo describes, 15-bit pixels through the screen colour table of the chosen
 * screen kind, and the 24-bit display's present bookkeeping. Compiles as C and C++. */
#ifndef FERRULE_GPU_GPU_READOUT_H
#define FERRULE_GPU_GPU_READOUT_H

#include <stdint.h>

#include "gpu/gpu.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- screen colour tables ---------------------------------------------------------------------- */

/* The look a 15-bit pixel is given: raw (no table), a consumer CRT, a composite-video CRT, an
 * aperture-grille monitor. */
typedef int32_t ScreenKind;
enum { SCREEN_RAW = 0, SCREEN_CRT = 1, SCREEN_COMPOSITE = 2, SCREEN_TRINITRON = 3, SCREEN_KINDS = 4 };

/* 32768 entries R, G, B by 15-bit colour (red low), then the passthrough flag: 98305 bytes. */
typedef struct ColorLut {
  uint8_t rgb[32768 * 3];
  uint8_t passthrough;
} ColorLut;

typedef struct ColorLutParams {
  ScreenKind kind;
  double gamma;   /* below 0: the kind's default */
  int32_t target; /* 1 Display P3, else sRGB */
} ColorLutParams;

/* CIE 1931 chromaticities of the three primaries and the white point. */
typedef struct ColorPrimaries {
  double rx, ry, gx, gy, bx, by, wx, wy;
} ColorPrimaries;

extern const ColorPrimaries kSrgb, kDisplayP3;

/* The configured kind (4 or more: raw); the table is rebuilt at the next read when it changes. */
void gpu_set_screen_kind(uint32_t kind);
/* "raw", "crt", "composite", "trinitron" (exactly): 1 and *kind set; else 0, nothing stored. */
int32_t screen_kind_from_name(const char *name, int32_t *kind);
/* Null only when the allocation fails; null params or kind 0 give the passthrough table. */
ColorLut *color_lut_create(const ColorLutParams *params);
void color_lut_destroy(ColorLut *lut);
int32_t color_lut_is_passthrough(const ColorLut *lut);
/* The entry of colour & 7FFFh. */
void color_lut_map555(const ColorLut *lut, uint16_t colour, uint8_t *r, uint8_t *g, uint8_t *b);
/* RGB to XYZ of the primaries (row-major). */
void rgb_to_xyz(const ColorPrimaries *p, double out[3][3]);
void mat_inverse(const double in[3][3], double out[3][3]);

/* ---- display readout --------------------------------------------------------------------------- */

/* Display pixel (x, y): packed 24-bit pixels (black past the VRAM row's end) or a 15-bit pixel
 * through the screen table (without one each channel is c << 3). */
void gpu_display_pixel_rgb(const GpuDisplayInfo *d, uint32_t x, uint32_t y, uint8_t *r, uint8_t *g, uint8_t *b);
/* The same as 0xFFRRGGBB. */
uint32_t gpu_display_pixel_argb(const GpuDisplayInfo *d, uint32_t x, uint32_t y);
/* Display pixels (x .. x + n - 1, y) into out: the same values as n calls of the one above. */
void gpu_display_row_argb(const GpuDisplayInfo *d, uint32_t x, uint32_t y, uint32_t *out, uint32_t n);
/* gpu_thumbnail.cpp: the displayed picture sampled down to width x height pixels 0xFFRRGGBB, row
 * by row (a save-state thumbnail). */
void gpu_display_thumbnail(uint32_t *pixels, int width, int height);

/* ---- 24-bit display bookkeeping ---------------------------------------------------------------- */

/* Display row `row` of a 24-bit display as n pixels 0xFFRRGGBB; black past the VRAM row's end. */
void gpu_depth24_present_row(const GpuDisplayInfo *d, uint32_t row, uint32_t *out, uint32_t n);
/* Of n pixels from column x, how many this frame's wide CPU uploads covered (n when 15-bit). */
uint32_t gpu_depth24_rgb_limit(uint32_t x, uint32_t n);
void gpu_depth24_upload_span_reset(void);
/* 1 (and one frame fewer) while the presenter should keep the previous picture. */
int32_t gpu_depth24_present_hold_tick(void);
void gpu_depth24_on_savestate_loaded(void);
int32_t gpu_display_is_depth24(void);

#ifdef __cplusplus
}
#endif
#endif
