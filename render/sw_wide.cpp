// The native-wide surfaces (four cached pictures, each shadowing one display buffer with a margin
// on both sides) and the readout of native VRAM, the shadow and a surface into host pixels.
#include <cstdlib>

#include "gpu/gpu_widescreen.h"
#include "render/sw_renderer.h"

namespace {

// 0xFFRRGGBB, each channel widened (c << 3) | (c >> 2); bit 15 is ignored.
inline uint32_t host_pixel(uint32_t p) {
  // Red sits in the low five bits of a VRAM pixel but goes to bits 16 to 23 here, so red and blue
  // change ends. A channel of 16 becomes 128 | 4 = 132, and 31 becomes 255.
  const uint32_t r = p & 31u, g = (p >> 5) & 31u, b = (p >> 10) & 31u;
  return 0xFF000000u | (r << 3 | r >> 2) << 16 | (g << 3 | g >> 2) << 8 | (b << 3 | b >> 2);
}

void host_row(const uint16_t *src, uint32_t *dst, int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    dst[i] = host_pixel(src[i]);
}

// The pitch counts bytes, hence the detour through uint8_t. The product is formed as ptrdiff_t,
// which keeps it from overflowing 32 bits on a 64-bit host.
inline uint32_t *row_at(uint32_t *out, int32_t pitch_bytes, int32_t k) {
  return reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(out) + (ptrdiff_t)k * pitch_bytes);
}

// n pixels of a row of `width` pixels from column x (any integer), wrapping at the row's end.
void host_row_wrapped(const uint16_t *row, int32_t width, int32_t x, uint32_t *dst, int32_t n) {
  // The C++ remainder keeps the sign of x. With width 1024, x = -24 gives -24, then 1000, so the
  // first run is 24 pixels and the next starts at column 0. An n above width repeats the row.
  int32_t col = x % width;
  if (col < 0)
    col += width;
  while (n > 0) {
    const int32_t run = n < width - col ? n : width - col;
    host_row(row + col, dst, run);
    dst += run;
    n -= run;
    col = 0;
  }
}

inline int32_t wrap(int32_t v, int32_t m) {
  const int32_t r = v % m;
  return r < 0 ? r + m : r;
}

int32_t surface_w() { return g_scale * g_wide_w; }
int32_t surface_h() { return 512 * g_scale; }

// The slot holding base's surface, or -1.
int32_t find_slot(int32_t base) {
  if (g_wide_w <= 0)
    return -1;
  // The pointer is tested as well as the base, because an empty slot carries base -1 and would
  // otherwise match a request for -1.
  for (int32_t i = 0; i < SW_WIDE_SLOTS; ++i)
    if (g_wide_surf[i] && g_wide_base[i] == base)
      return i;
  return -1;
}

void free_surfaces() {
  for (int32_t i = 0; i < SW_WIDE_SLOTS; ++i) {
    std::free(g_wide_surf[i]);
    g_wide_surf[i] = nullptr;
    g_wide_base[i] = -1;
  }
  // The current target points into one of the buffers just freed, so it has to go with them.
  g_wide_cur = nullptr;
}

// base's surface, created zero-filled in the lowest free slot; null when width is 0, all four
// slots hold other bases (nothing is evicted) or the allocation fails.
uint16_t *wide_surf_for(int32_t base) {
  if (g_wide_w <= 0)
    return nullptr;
  const int32_t found = find_slot(base);
  if (found >= 0)
    return g_wide_surf[found];
  for (int32_t i = 0; i < SW_WIDE_SLOTS; ++i) {
    if (g_wide_surf[i])
      continue;
    auto *p = static_cast<uint16_t *>(std::calloc((size_t)surface_w() * (size_t)surface_h(), sizeof(uint16_t)));
    if (!p)
      return nullptr;
    g_wide_surf[i] = p;
    g_wide_base[i] = base;
    return p;
  }
  return nullptr;
}

inline int32_t clamp_row(int64_t r) { return r < 0 ? 0 : r > surface_h() ? surface_h() : (int32_t)r; }

// Fills columns x0 .. x1 - 1 of the surface rows that native rows y .. y + h - 1 cover.
void fill_rows(uint16_t *surf, int32_t y, int32_t h, int32_t x0, int32_t x1, uint16_t colour) {
  const int32_t s = g_scale, w = surface_w();
  // Rows outside the surface are cut off, not wrapped. At scale 2, y = 500 and h = 40 give rows
  // 1000 to 1080, cut to 1024. A negative h leaves hi at or below lo and writes nothing.
  const int32_t lo = clamp_row((int64_t)s * y), hi = clamp_row((int64_t)s * ((int64_t)y + h));
  for (int32_t row = lo; row < hi; ++row) {
    uint16_t *p = surf + (size_t)row * (size_t)w;
    for (int32_t col = x0; col < x1; ++col)
      p[col] = colour;
  }
}

} // namespace

extern "C" {

int32_t sw_render_display(uint32_t *out, int32_t stride_bytes, int32_t vx, int32_t vy, int32_t w, int32_t h) {
  if (w <= 0 || h <= 0)
    return 0;
  for (int32_t k = 0; k < h; ++k)
    host_row_wrapped(g_vram + (size_t)((vy + k) & 511) * 1024u, 1024, vx & 1023, row_at(out, stride_bytes, k), w);
  return w * h;
}

int32_t sw_render_display_hires(uint32_t *out, int32_t stride_bytes, int32_t vx, int32_t vy, int32_t w,
                                int32_t h) {
  // Without a scaled shadow the picture comes out at native size, so the caller learns from the
  // returned pixel count which size was written.
  if (!g_hr || g_scale <= 1)
    return sw_render_display(out, stride_bytes, vx, vy, w, h);
  const int32_t s = g_scale, sw = s * w, sh = s * h;
  if (sw <= 0 || sh <= 0)
    return 0;
  for (int32_t k = 0; k < sh; ++k) {
    const int32_t row = wrap(s * vy + k, g_hr_h);
    host_row_wrapped(g_hr + (size_t)row * (size_t)g_hr_w, g_hr_w, s * vx, row_at(out, stride_bytes, k), sw);
  }
  return sw * sh;
}

void sw_wide_configure(int32_t width, int32_t margin) {
  if (width <= 0) {
    free_surfaces();
    g_wide_w = g_wide_off = 0;
    return;
  }
  // The row pitch follows the width, so surfaces of another width cannot be kept. A new margin
  // alone keeps them and their pixels.
  if (width != g_wide_w)
    free_surfaces();
  g_wide_w = width;
  g_wide_off = margin;
}

int32_t sw_wide_set_target(int32_t fb_x) {
  g_wide_cur = wide_surf_for(fb_x);
  // The base is stored even when no surface was obtained; g_wide_cur alone tells whether a target
  // is set.
  g_wide_cur_base = fb_x;
  return g_wide_cur != nullptr;
}

void sw_wide_disable_target(void) { g_wide_cur = nullptr; }

int32_t sw_wide_clear(int32_t fb_x, int32_t y, int32_t h, uint32_t c15) {
  uint16_t *surf = wide_surf_for(fb_x);
  if (!surf)
    return 0;
  fill_rows(surf, y, h, 0, surface_w(), (uint16_t)c15);
  return 1;
}

void sw_wide_clear_margins(int32_t fb_x, int32_t y, int32_t h, uint32_t c15, int32_t which) {
  uint16_t *surf = wide_surf_for(fb_x);
  if (!surf)
    return;
  // With scale 2, width 424 and margin 52, m is 104 and w is 848: bit 0 of which fills columns 0
  // to 103, bit 1 columns 744 to 847. Margins that would meet or overlap are left alone.
  const int32_t m = g_scale * g_wide_off, w = surface_w();
  if (m <= 0 || 2 * m >= w)
    return;
  if (which & 1)
    fill_rows(surf, y, h, 0, m, (uint16_t)c15);
  if (which & 2)
    fill_rows(surf, y, h, w - m, w, (uint16_t)c15);
}

int32_t sw_render_wide_display(uint32_t *out, int32_t stride_bytes, int32_t fb_x, int32_t y, int32_t h) {
  // Reading looks a surface up but never creates one.
  const int32_t slot = find_slot(fb_x);
  const int32_t s = g_scale, w = surface_w(), sh = s * h;
  if (slot < 0 || sh <= 0)
    return 0;
  const uint16_t *surf = g_wide_surf[slot];
  for (int32_t k = 0; k < sh; ++k) {
    // Rows beyond the surface repeat its edge row. At scale 2, y = 510 and h = 4 ask for rows 1020
    // to 1027, and the last four show row 1023.
    int32_t row = s * y + k;
    row = row < 0 ? 0 : row >= surface_h() ? surface_h() - 1 : row;
    host_row(surf + (size_t)row * (size_t)w, row_at(out, stride_bytes, k), w);
  }
  return w * sh;
}

int32_t sw_wide_dump_full(uint32_t *out, int32_t capacity, int32_t *out_w, int32_t *out_h, int32_t fb_x) {
  const int32_t slot = find_slot(fb_x);
  if (slot < 0)
    return 0;
  const int32_t w = surface_w(), h = surface_h();
  // The capacity counts pixels, not bytes. On failure out_w and out_h keep their old values.
  if ((int64_t)capacity < (int64_t)w * h)
    return 0;
  host_row(g_wide_surf[slot], out, w * h);
  if (out_w)
    *out_w = w;
  if (out_h)
    *out_h = h;
  return w * h;
}

int32_t sw_wide_width(void) { return g_wide_w; }

int32_t sw_wide_stretch(SwWideStretch *st) {
  if (!g_wide_cur || !g_ws_bd_stretch_on || g_wide_w <= 0 || !psx_ws_prim_in_backdrop())
    return 0;
  // The native width between the margins: 424 - 2 * 52 = 320. Without a set percentage f is then
  // 424 / 320 = 1.325, and m is the base plus 160, the middle of the display buffer.
  const int32_t c = g_wide_w - 2 * g_wide_off;
  if (c <= 0)
    return 0;
  st->f = g_ws_bd_stretch_pct > 0 ? (float)g_ws_bd_stretch_pct / 100.0f : (float)g_wide_w / (float)c;
  st->m = (float)g_wide_cur_base + (float)c * 0.5f;
  return 1;
}

} // extern "C"
