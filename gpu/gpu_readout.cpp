// Display colour tables (screen models converted to sRGB), the display pixel and row readout, and
// the 24-bit display's present bookkeeping.
#include "gpu/gpu_readout.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/env_switches.h"
#include "gpu/gpu_state.h"

extern "C" {
// The numbers are x, y pairs for red, green, blue and white, in the order rgb_to_xyz reads them.
// Every table here has the same white point, so equal channels stay neutral when converted from
// one to another.
const ColorPrimaries kSrgb = {0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.329};
const ColorPrimaries kDisplayP3 = {0.68, 0.32, 0.265, 0.69, 0.15, 0.06, 0.3127, 0.329};
}

namespace {

// A screen: its phosphors, the exponent of its response, its peak brightness and the light it
// gives for black.
struct ScreenModel {
  ColorPrimaries primaries;
  double gamma_default; // below 0: the exponent is fixed
  double exponent;      // 2.4 + 0.4 min(1, g) when gamma_default >= 0, else this
  double brightness;
  double lift;
};

// Indexed by screen kind, in the order of the names in screen_kind_from_name. The empty first
// entry is never read, since color_lut_create answers the raw kind before it looks here.
const ScreenModel kModels[SCREEN_KINDS] = {
    {},
    {{0.63, 0.34, 0.31, 0.595, 0.155, 0.07, 0.3127, 0.329}, 0.0, 0.0, 0.92, 0.004},  // crt
    {{0.63, 0.34, 0.31, 0.595, 0.155, 0.07, 0.3127, 0.329}, 0.25, 0.0, 0.9, 0.012},  // composite
    {{0.625, 0.34, 0.28, 0.595, 0.155, 0.07, 0.3127, 0.329}, -1.0, 2.35, 0.95, 0.002}, // trinitron
};

ScreenKind s_screen_kind_cfg;
int32_t s_screen_lut_init;
// Owned here. Null means that argb555 shifts the channels instead of looking them up.
ColorLut *s_screen_lut;

// Only marks the table stale; the next rebuild_table frees it.
void forget_table() { s_screen_lut_init = 0; }

// The table for the configured kind, or for the one PSX_SCREEN names.
void rebuild_table() {
  // Set before the work, so a raw kind or a failed allocation is not tried again for each pixel.
  s_screen_lut_init = 1;
  psx_env_on_reset(forget_table);
  color_lut_destroy(s_screen_lut);
  s_screen_lut = nullptr;
  int32_t kind = s_screen_kind_cfg;
  int32_t named;
  // A recognised name overrides the configured kind; with no name or an unknown one, the
  // configured kind stands.
  if (screen_kind_from_name(psx_env(PSX_ENV_SCREEN), &named))
    kind = named;
  if (kind == SCREEN_RAW)
    return;
  // The negative gamma selects the model's default, and target 0 selects sRGB.
  const ColorLutParams params = {kind, -1.0, 0};
  s_screen_lut = color_lut_create(&params);
  // A passthrough table widens 31 to 255, while the path without a table gives 248, so dropping it
  // keeps raw output the same.
  if (s_screen_lut && color_lut_is_passthrough(s_screen_lut)) {
    color_lut_destroy(s_screen_lut);
    s_screen_lut = nullptr;
  }
}

inline const ColorLut *screen_table() {
  if (!s_screen_lut_init)
    rebuild_table();
  return s_screen_lut;
}

inline uint32_t argb(uint32_t r, uint32_t g, uint32_t b) { return 0xFF000000u | r << 16 | g << 8 | b; }

// A 15-bit pixel through the table, else each channel << 3 (31 gives 248).
inline uint32_t argb555(const ColorLut *lut, uint32_t p) {
  if (lut) {
    // Three bytes an entry, red in the lowest five bits of the index; bit 15 is masked off.
    const uint8_t *e = lut->rgb + 3u * (p & 0x7FFFu);
    return argb(e[0], e[1], e[2]);
  }
  return argb((p & 31u) << 3, ((p >> 5) & 31u) << 3, ((p >> 10) & 31u) << 3);
}

inline const uint8_t *vram_row_bytes(uint32_t row) {
  return reinterpret_cast<const uint8_t *>(gpu_get_vram() + (size_t)(row & 511u) * 1024u);
}

// 24-bit pixel x of a row starting at halfword column x0: black when it runs past byte 2047.
inline uint32_t argb888(const uint8_t *bytes, uint32_t x0, uint32_t x) {
  // Computed in 64 bits so that a large x cannot wrap back into the row. With x0 1000, pixel 15
  // uses bytes 2045 to 2047 and is drawn; pixel 16 starts at 2048 and is black.
  const uint64_t p = 2u * (x0 & 1023u) + 3ull * x;
  if (p + 2u > 2047u)
    return argb(0, 0, 0);
  return argb(bytes[p], bytes[p + 1], bytes[p + 2]);
}

double srgb_encode(double v) { return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055; }

// out must not be a or b, which are still read while it is written.
void mat_mul(const double a[3][3], const double b[3][3], double out[3][3]) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      out[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
}

} // namespace

extern "C" {

void gpu_set_screen_kind(uint32_t kind) {
  const ScreenKind k = kind >= SCREEN_KINDS ? SCREEN_RAW : (ScreenKind)kind;
  if (k != s_screen_kind_cfg) {
    s_screen_kind_cfg = k;
    // The table is rebuilt by the next 15-bit pixel or row readout, not here.
    s_screen_lut_init = 0;
  }
}

// Needs an exact, lower-case match. On failure *kind is left untouched, so callers must test the
// result before reading it.
int32_t screen_kind_from_name(const char *name, int32_t *kind) {
  static const char *const kNames[SCREEN_KINDS] = {"raw", "crt", "composite", "trinitron"};
  if (!name || !kind)
    return 0;
  for (int32_t i = 0; i < SCREEN_KINDS; ++i)
    if (std::strcmp(name, kNames[i]) == 0) {
      *kind = i;
      return 1;
    }
  return 0;
}

// Cofactors over the determinant. m must be invertible, and out a different array, because m is
// read after out is partly filled.
void mat_inverse(const double m[3][3], double out[3][3]) {
  const double c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
  const double c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
  const double c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
  const double det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
  out[0][0] = c00 / det;
  out[1][0] = c01 / det;
  out[2][0] = c02 / det;
  out[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
  out[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
  out[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
  out[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
  out[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
  out[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
}

void rgb_to_xyz(const ColorPrimaries *p, double out[3][3]) {
  const double xy[3][2] = {{p->rx, p->ry}, {p->gx, p->gy}, {p->bx, p->by}};
  double P[3][3], inv[3][3];
  for (int j = 0; j < 3; ++j) {
    // Chromaticity to XYZ at Y = 1, so each y must be nonzero. The sRGB white, 0.3127 and 0.329,
    // gives X of about 0.950 and Z of about 1.089.
    P[0][j] = xy[j][0] / xy[j][1];
    P[1][j] = 1.0;
    P[2][j] = (1.0 - xy[j][0] - xy[j][1]) / xy[j][1];
  }
  mat_inverse(P, inv);
  const double white[3] = {p->wx / p->wy, 1.0, (1.0 - p->wx - p->wy) / p->wy};
  for (int j = 0; j < 3; ++j) {
    // The amount of primary j needed for the three together to make white; scaling its column by
    // this makes RGB 1, 1, 1 land on the white point.
    const double s = inv[j][0] * white[0] + inv[j][1] * white[1] + inv[j][2] * white[2];
    for (int i = 0; i < 3; ++i)
      out[i][j] = P[i][j] * s;
  }
}

// The caller frees the result with color_lut_destroy. Null params or a kind outside the models
// gives a passthrough table; null comes back only when allocation fails.
ColorLut *color_lut_create(const ColorLutParams *params) {
  auto *lut = static_cast<ColorLut *>(std::calloc(1, sizeof(ColorLut)));
  if (!lut)
    return nullptr;
  if (!params || params->kind <= SCREEN_RAW || params->kind >= SCREEN_KINDS) {
    for (uint32_t i = 0; i < 32768u; ++i)
      for (uint32_t c = 0; c < 3; ++c) {
        const uint32_t v = (i >> (5 * c)) & 31u;
        // Repeats the top bits below, so the full range is reached: 16 gives 132 and 31 gives 255.
        lut->rgb[3 * i + c] = (uint8_t)(v << 3 | v >> 2);
      }
    lut->passthrough = 1;
    return lut;
  }
  const ScreenModel &model = kModels[params->kind];
  const double g = params->gamma < 0.0 ? model.gamma_default : params->gamma;
  // The composite default of 0.25 gives 2.5. A model with a fixed exponent ignores the gamma
  // passed in.
  const double exponent = model.gamma_default < 0.0 ? model.exponent : 2.4 + 0.4 * std::fmin(1.0, g);
  double screen[3][3], display[3][3], display_inv[3][3], m[3][3];
  rgb_to_xyz(&model.primaries, screen);
  rgb_to_xyz(params->target == 1 ? &kDisplayP3 : &kSrgb, display);
  mat_inverse(display, display_inv);
  // Applied right to left: screen RGB to XYZ, then XYZ to display RGB.
  mat_mul(display_inv, screen, m);
  // The 32 levels of one channel, linear light on the screen.
  double level[32];
  for (int i = 0; i < 32; ++i)
    level[i] = std::fmin(1.0, std::pow(i / 31.0, exponent) * model.brightness);
  for (uint32_t i = 0; i < 32768u; ++i) {
    const double l[3] = {level[i & 31u], level[(i >> 5) & 31u], level[(i >> 10) & 31u]};
    for (int c = 0; c < 3; ++c) {
      const double o = m[c][0] * l[0] + m[c][1] * l[1] + m[c][2] * l[2];
      // Colours outside the display's gamut are clipped first, then the range is squeezed above
      // the lift, so 1 stays 1. Black on the crt model becomes 0.004, which encodes to 13.
      const double v = std::fmin(1.0, std::fmax(0.0, o)) * (1.0 - model.lift) + model.lift;
      lut->rgb[3 * i + (uint32_t)c] = (uint8_t)(std::fmin(1.0, srgb_encode(v)) * 255.0 + 0.5);
    }
  }
  return lut;
}

void color_lut_destroy(ColorLut *lut) { std::free(lut); }

int32_t color_lut_is_passthrough(const ColorLut *lut) { return lut ? lut->passthrough : 0; }

void color_lut_map555(const ColorLut *lut, uint16_t colour, uint8_t *r, uint8_t *g, uint8_t *b) {
  const uint8_t *e = lut->rgb + 3u * (colour & 0x7FFFu);
  *r = e[0];
  *g = e[1];
  *b = e[2];
}

uint32_t gpu_display_pixel_argb(const GpuDisplayInfo *d, uint32_t x, uint32_t y) {
  if (d->depth24)
    return argb888(vram_row_bytes(d->display_y + y), d->display_x, x);
  // Rows wrap at 512 and columns at 1024. The 24-bit path above wraps rows only and bypasses the
  // screen table.
  const uint16_t p = gpu_get_vram()[(size_t)((d->display_y + y) & 511u) * 1024u + ((d->display_x + x) & 1023u)];
  return argb555(screen_table(), p);
}

void gpu_display_pixel_rgb(const GpuDisplayInfo *d, uint32_t x, uint32_t y, uint8_t *r, uint8_t *g, uint8_t *b) {
  const uint32_t p = gpu_display_pixel_argb(d, x, y);
  *r = (uint8_t)(p >> 16);
  *g = (uint8_t)(p >> 8);
  *b = (uint8_t)p;
}

void gpu_display_row_argb(const GpuDisplayInfo *d, uint32_t x, uint32_t y, uint32_t *out, uint32_t n) {
  if (d->depth24) {
    const uint8_t *bytes = vram_row_bytes(d->display_y + y);
    for (uint32_t i = 0; i < n; ++i)
      out[i] = argb888(bytes, d->display_x, x + i);
    return;
  }
  const uint16_t *row = gpu_get_vram() + (size_t)((d->display_y + y) & 511u) * 1024u;
  const ColorLut *lut = screen_table();
  uint32_t col = (d->display_x + x) & 1023u;
  // In runs up to the row's end, where the columns wrap to 0.
  while (n) {
    // With a start column of 1000 and n 320, the first run is 24 pixels and the second 296 from
    // column 0.
    const uint32_t run = n < 1024u - col ? n : 1024u - col;
    const uint16_t *src = row + col;
    if (lut) {
      for (uint32_t i = 0; i < run; ++i)
        out[i] = argb555(lut, src[i]);
    } else {
      for (uint32_t i = 0; i < run; ++i)
        out[i] = argb555(nullptr, src[i]);
    }
    out += run;
    n -= run;
    col = 0;
  }
}

void gpu_depth24_present_row(const GpuDisplayInfo *d, uint32_t row, uint32_t *out, uint32_t n) {
  const uint32_t x0 = d->display_x & 1023u;
  // Counts the whole pixels that end within the row: 682 from column 0. Column 1023 has only two
  // bytes left, and the unsigned subtraction would wrap there.
  uint32_t fit = x0 == 1023u ? 0u : (2045u - 2u * x0) / 3u + 1u;
  fit = fit < n ? fit : n;
  const uint8_t *bytes = vram_row_bytes(d->display_y + row);
  for (uint32_t i = 0; i < fit; ++i)
    out[i] = argb888(bytes, x0, i);
  for (uint32_t i = fit; i < n; ++i)
    out[i] = argb(0, 0, 0);
}

// How many of n pixels starting at halfword column x lie wholly left of the recorded upload edge.
// Outside 24-bit display n comes back unchanged.
uint32_t gpu_depth24_rgb_limit(uint32_t x, uint32_t n) {
  if (!gpu_display_is_depth24() || n == 0)
    return n;
  const uint32_t c = x & 1023u, x1 = g_gpu.s_d24_upload_x1;
  if (c >= x1)
    return 0;
  // Two bytes a halfword, three a pixel: 480 halfwords cover 320 pixels.
  const uint32_t covered = 2u * (x1 - c) / 3u;
  return covered < n ? covered : n;
}

// With the edge at 0, gpu_depth24_rgb_limit returns 0 for any 24-bit span until the edge is
// raised.
void gpu_depth24_upload_span_reset(void) { g_gpu.s_d24_upload_x1 = 0; }

// Each call uses up one step of the hold: a count of 2 answers 1, 1, then 0.
int32_t gpu_depth24_present_hold_tick(void) {
  if (g_gpu.s_d24_present_hold > 0) {
    --g_gpu.s_d24_present_hold;
    return 1;
  }
  return 0;
}

void gpu_depth24_on_savestate_loaded(void) { g_gpu.s_d24_present_hold = 0; }

int32_t gpu_display_is_depth24(void) { return (int32_t)(g_gpu.display_depth & 1u); }

} // extern "C"
