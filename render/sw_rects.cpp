// Flat, textured and scaled rectangles and one-colour and shaded lines, into native VRAM, the
// upscaled shadow and the current native-wide surface.
#include <cstddef>

#include "render/sw_renderer.h"
#include "render/sw_span.h"

namespace {

struct Span {
  int32_t x0, x1, y0, y1; // inclusive-exclusive, inside the target and its clip
};

inline Span clip_rect(const SwRasterTarget &t, int32_t x, int32_t y, int32_t w, int32_t h) {
  Span s{x, x + w, y, y + h};
  const int32_t cx1 = t.clip_x1 > 0 ? t.clip_x1 : 0, cy1 = t.clip_y1 > 0 ? t.clip_y1 : 0;
  const int32_t cx2 = t.clip_x2 + 1 < t.width ? t.clip_x2 + 1 : t.width;
  const int32_t cy2 = t.clip_y2 + 1 < t.height ? t.clip_y2 + 1 : t.height;
  s.x0 = s.x0 > cx1 ? s.x0 : cx1;
  s.y0 = s.y0 > cy1 ? s.y0 : cy1;
  s.x1 = s.x1 < cx2 ? s.x1 : cx2;
  s.y1 = s.y1 < cy2 ? s.y1 : cy2;
  return s;
}

void raster_flat_rect(const SwRasterTarget &t, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour) {
  if (w <= 0 || h <= 0)
    return;
  const Span s = clip_rect(t, x, y, w, h);
  if (s.x0 >= s.x1)
    return;
  const int32_t blend = g_semi_trans_enabled;
  for (int32_t row = s.y0; row < s.y1; ++row) {
    uint16_t *p = t.pixels + (size_t)row * (size_t)t.width;
    if (!blend && !g_mask_check_bit) {
      const uint16_t v = (uint16_t)((colour & 0x7FFFu) | (g_mask_set_bit ? 0x8000u : 0u));
      for (int32_t col = s.x0; col < s.x1; ++col)
        p[col] = v;
    } else {
      for (int32_t col = s.x0; col < s.x1; ++col)
        sw_put(p + col, colour, blend);
    }
    sw_row_drawn(&t, row);
  }
}

// Unfiltered sprite rows of one page depth: texel (u0 + su k / s, v0 + sv i / s), each texel
// covering s x s target pixels, stepped without a division per pixel; su and sv are 1, or -1 for
// a flipped axis.
template <uint32_t Depth>
void sprite_rows(const SwRasterTarget &t, const Span &s, int32_t x, int32_t y, int32_t u0, int32_t v0,
                 uint32_t texpage, int32_t su = 1, int32_t sv = 1) {
  const int32_t sc = t.scale;
  const uint32_t mr = g_mod_r, mg = g_mod_g, mb = g_mod_b;
  // Modulation by 16 leaves a texel as it is: the raw path gives the same pixel.
  const int32_t raw = g_raw_texture || (mr == 16 && mg == 16 && mb == 16);
  const bool window = (g_tw_mask_x | g_tw_mask_y) != 0;
  const uint32_t px = (texpage & 15u) * 64u, page_y = ((texpage >> 4) & 1u) * 256u;
  const uint16_t *clut = sw_clut; // loaded by the operation
  const int32_t n = s.x1 - s.x0, k0 = s.x0 - x;
  const auto row_of = [&](int32_t i) {
    int32_t v = (v0 + sv * i) & 255;
    if (window)
      v = sw_window(v, g_tw_mask_y, g_tw_off_y);
    return g_vram + (((uint32_t)v + page_y) & 511u) * 1024u;
  };
  const auto fetch = [&](const uint16_t *line, int32_t k) {
    int32_t u = (u0 + su * k) & 255;
    if (window)
      u = sw_window(u, g_tw_mask_x, g_tw_off_x);
    return sw_page_texel(line, px, (uint32_t)u, Depth, clut);
  };
  const uint16_t *end = t.pixels + (size_t)t.width * (size_t)t.height;
  const sw_span::Writer wr(raw, mr, mg, mb);
  if (sc == 1) {
#ifdef SW_HAVE_SSE2
    // Eight texels at a time into the write rule, unless the sprite covers its own page's words
    // (then each texel is read just before its pixel is written).
    if (sw_plain_spans != 1 && !(t.pixels == g_vram && sw_span::page_may_hold_texels(s.y0, s.y1, s.x0, s.x1, texpage))) {
      const __m128i lane = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
      const int32_t mode = wr.blend_mode();
      for (int32_t row = s.y0; row < s.y1; ++row) {
        const uint16_t *line = row_of(row - y);
        uint16_t *p = t.pixels + (size_t)row * (size_t)t.width + s.x0;
        for (int32_t j = 0; j < n; j += sw_span::kGroup) {
          const int32_t k = k0 + j, left = n - j;
          __m128i tx = _mm_cvtsi32_si128(fetch(line, k));
          tx = _mm_insert_epi16(tx, fetch(line, k + 1), 1);
          tx = _mm_insert_epi16(tx, fetch(line, k + 2), 2);
          tx = _mm_insert_epi16(tx, fetch(line, k + 3), 3);
          tx = _mm_insert_epi16(tx, fetch(line, k + 4), 4);
          tx = _mm_insert_epi16(tx, fetch(line, k + 5), 5);
          tx = _mm_insert_epi16(tx, fetch(line, k + 6), 6);
          tx = _mm_insert_epi16(tx, fetch(line, k + 7), 7);
          if (left < sw_span::kGroup)
            tx = _mm_and_si128(tx, _mm_cmpgt_epi16(_mm_set1_epi16((int16_t)left), lane));
          switch (mode) {
          case -1: wr.put8<-1>(p + j, tx, tx, tx, tx, false, left, end); break;
          case 0: wr.put8<0>(p + j, tx, tx, tx, tx, false, left, end); break;
          case 1: wr.put8<1>(p + j, tx, tx, tx, tx, false, left, end); break;
          case 2: wr.put8<2>(p + j, tx, tx, tx, tx, false, left, end); break;
          default: wr.put8<3>(p + j, tx, tx, tx, tx, false, left, end); break;
          }
        }
        sw_row_drawn(&t, row);
      }
      return;
    }
#endif
    for (int32_t row = s.y0; row < s.y1; ++row) {
      const uint16_t *line = row_of(row - y);
      uint16_t *p = t.pixels + (size_t)row * (size_t)t.width + s.x0;
      for (int32_t j = 0; j < n; ++j)
        sw_put_texel(p + j, fetch(line, k0 + j), raw, mr, mg, mb);
      sw_row_drawn(&t, row);
    }
    return;
  }
  // Upscaled: the span's texels, fetched once for the s rows (and s columns) each texel covers
  // (the shadow holds none of them), then written by the rule eight at a time.
  uint16_t texels[4096 + sw_span::kGroup];
  int32_t cached = -1;
  for (int32_t row = s.y0; row < s.y1; ++row) {
    const int32_t i = (row - y) / sc;
    if (i != cached) {
      cached = i;
      const uint16_t *line = row_of(i);
      int32_t q = k0 / sc, r = k0 % sc;
      for (int32_t j = 0; j < n;) {
        const uint16_t texel = fetch(line, q);
        for (; r < sc && j < n; ++r)
          texels[j++] = texel;
        r = 0;
        ++q;
      }
      for (int32_t j = n; j < sw_span::groups(n); ++j)
        texels[j] = 0;
    }
    uint16_t *p = t.pixels + (size_t)row * (size_t)t.width + s.x0;
    if (sw_plain_spans == 1)
      for (int32_t j = 0; j < n; ++j)
        sw_put_texel(p + j, texels[j], raw, mr, mg, mb);
    else
      wr.put(p, texels, n, nullptr, end);
    sw_row_drawn(&t, row);
  }
}

// A sprite: unfiltered by page depth, or filtered at (u0 + k/s + o, v0 + i/s + o).
void raster_textured_rect(const SwRasterTarget &t, int32_t x, int32_t y, int32_t w, int32_t h, int32_t u0,
                          int32_t v0, uint32_t texpage) {
  if (w <= 0 || h <= 0)
    return;
  const Span s = clip_rect(t, x, y, w, h);
  if (s.x0 >= s.x1)
    return;
  if (!g_texture_filter) {
    switch ((texpage >> 7) & 3u) {
    case 0: sprite_rows<0>(t, s, x, y, u0, v0, texpage); break;
    case 1: sprite_rows<1>(t, s, x, y, u0, v0, texpage); break;
    default: sprite_rows<2>(t, s, x, y, u0, v0, texpage); break;
    }
    return;
  }
  const int32_t sc = t.scale, raw = g_raw_texture;
  const uint32_t mr = g_mod_r, mg = g_mod_g, mb = g_mod_b;
  const float o = sw_filter_offset(sc);
  for (int32_t row = s.y0; row < s.y1; ++row) {
    uint16_t *p = t.pixels + (size_t)row * (size_t)t.width;
    const float fv = (float)v0 + (float)(row - y) / (float)sc + o;
    for (int32_t col = s.x0; col < s.x1; ++col) {
      const float fu = (float)u0 + (float)(col - x) / (float)sc + o;
      sw_put_texel(p + col, texel_fetch_bilinear(fu, fv, texpage), raw, mr, mg, mb);
    }
    sw_row_drawn(&t, row);
  }
}

// The texel span u0..u1 x v0..v1 (right and bottom exclusive) stretched over w x h pixels.
void raster_textured_rect_scaled(const SwRasterTarget &t, int32_t x, int32_t y, int32_t w, int32_t h, int32_t u0,
                                 int32_t v0, int32_t u1, int32_t v1, uint32_t texpage) {
  if (w < 1 || h < 1)
    return;
  const Span s = clip_rect(t, x, y, w, h);
  if (s.x0 >= s.x1)
    return;
  const int64_t du = (int64_t)u1 - u0, dv = (int64_t)v1 - v0;
  // One texel a native pixel on both axes, either way (a flipped sprite): the sprite rows.
  const int64_t sc = t.scale;
  if (!g_texture_filter && (du == w / sc || du == -(w / sc)) && (dv == h / sc || dv == -(h / sc)) && w % sc == 0 &&
      h % sc == 0) {
    const int32_t su = du < 0 ? -1 : 1, sv = dv < 0 ? -1 : 1;
    switch ((texpage >> 7) & 3u) {
    case 0: sprite_rows<0>(t, s, x, y, u0, v0, texpage, su, sv); break;
    case 1: sprite_rows<1>(t, s, x, y, u0, v0, texpage, su, sv); break;
    default: sprite_rows<2>(t, s, x, y, u0, v0, texpage, su, sv); break;
    }
    return;
  }
  const int32_t raw = g_raw_texture;
  const uint32_t mr = g_mod_r, mg = g_mod_g, mb = g_mod_b;
  const float o = sw_filter_offset(t.scale);
  for (int32_t row = s.y0; row < s.y1; ++row) {
    uint16_t *p = t.pixels + (size_t)row * (size_t)t.width;
    const int64_t i = row - y;
    if (g_texture_filter) {
      const float fv = (float)dv * (float)i / (float)h + (float)v0 + o;
      for (int32_t col = s.x0; col < s.x1; ++col) {
        const float fu = (float)du * (float)(col - x) / (float)w + (float)u0 + o;
        sw_put_texel(p + col, texel_fetch_bilinear(fu, fv, texpage), raw, mr, mg, mb);
      }
    } else {
      const int32_t v = (int32_t)((v0 + i * dv / h) & 255);
      for (int32_t col = s.x0; col < s.x1; ++col) {
        const int32_t u = (int32_t)((u0 + (int64_t)(col - x) * du / w) & 255);
        sw_put_texel(p + col, texel_fetch(u, v, texpage), raw, mr, mg, mb);
      }
    }
    sw_row_drawn(&t, row);
  }
}

// One line point: a native pixel, and its s x s block in the shadow and on the wide surface
// (whose columns the drawing area does not clip).
void plot(int32_t x, int32_t y, uint32_t colour) {
  const int32_t blend = g_semi_trans_enabled;
  if (x >= g_clip_x1 && x <= g_clip_x2 && y >= g_clip_y1 && y <= g_clip_y2 && x >= 0 && x < 1024 && y >= 0 &&
      y < 512) {
    sw_put(g_vram + y * 1024 + x, colour, blend);
    if (g_psx_vram_dirty_tracking)
      gpu_vram_dirty_mark_row_impl((uint32_t)y);
  }
  SwRasterTarget t;
  const auto block = [&](int32_t bx, int32_t by) {
    const int32_t s = t.scale;
    const Span b = clip_rect(t, s * bx, s * by, s, s);
    for (int32_t row = b.y0; row < b.y1; ++row)
      for (int32_t col = b.x0; col < b.x1; ++col)
        sw_put(t.pixels + (size_t)row * (size_t)t.width + col, colour, blend);
  };
  if (sw_shadow_target(&t))
    block(x, y);
  if (sw_wide_target(&t))
    block(x + g_wide_off - g_wide_cur_base, y);
}

inline int32_t iabs(int32_t v) { return v < 0 ? -v : v; }

// A line point's 15-bit colour from 8-bit components (red in bits 0-7), dithered by the draw
// mode at native pixel (x, y): lines dither whether shaded or not.
inline uint32_t line_colour(const int32_t c[3], int32_t x, int32_t y) {
  uint32_t out = 0;
  for (int i = 0; i < 3; ++i) {
    const int32_t v = c[i] & 255;
    out |= (g_dither ? sw_dither5(v, sw_dither_offsets[y & 3][x & 3]) : (uint32_t)v >> 3) << (5 * i);
  }
  return out;
}

// One coordinate's step of a line of k steps: delta / k in 32 fraction bits, rounded away from
// zero, so that the last point is the end point exactly.
inline int64_t line_step(int32_t delta, int32_t k) {
  const int64_t d = (int64_t)delta * ((int64_t)1 << 32);
  return (d < 0 ? d - (k - 1) : d + (k - 1)) / k;
}

// The console's line walk: drawn from its left end, k = max(|dx|, |dy|) steps and k + 1 points,
// both ends included. Each coordinate is fixed point with 32 fraction bits from the pixel centre,
// x less 1024 (a half-way column falls to the left), y less 1024 only when the line climbs (a
// half-way row falls the way the line goes). Colours are 8-bit components with 12 fraction bits
// from half a unit, stepped by their difference over k cut toward zero; with one colour they
// stay the first point's.
template <typename Plot>
void walk_line(int32_t x0, int32_t y0, uint32_t c0, int32_t x1, int32_t y1, uint32_t c1, Plot plot) {
  if (x0 > x1) {
    const int32_t tx = x0, ty = y0;
    const uint32_t tc = c0;
    x0 = x1, y0 = y1, c0 = c1;
    x1 = tx, y1 = ty, c1 = tc;
  }
  const int32_t dx = x1 - x0, dy = y1 - y0;
  const int32_t k = dx > iabs(dy) ? dx : iabs(dy);
  int32_t c[3], sc[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    const int32_t a = (int32_t)((c0 >> (8 * i)) & 255u), b = (int32_t)((c1 >> (8 * i)) & 255u);
    c[i] = a * 4096 + 2048;
    if (k)
      sc[i] = (b - a) * 4096 / k;
  }
  const int64_t sx = k ? line_step(dx, k) : 0, sy = k ? line_step(dy, k) : 0;
  constexpr int64_t kCentre = (int64_t)1 << 31;
  int64_t x = (int64_t)x0 * ((int64_t)1 << 32) + kCentre - 1024;
  int64_t y = (int64_t)y0 * ((int64_t)1 << 32) + kCentre - (sy < 0 ? 1024 : 0);
  for (int32_t i = 0; i <= k; ++i, x += sx, y += sy) {
    const int32_t px = (int32_t)(x >> 32), py = (int32_t)(y >> 32);
    const int32_t ci[3] = {c[0] >> 12, c[1] >> 12, c[2] >> 12};
    plot(px, py, line_colour(ci, px, py));
    for (int j = 0; j < 3; ++j)
      c[j] += sc[j];
  }
}

// A rectangle's place on the wide surface: x s(x + d) and width s w, or with its left and right
// edges stretched as backdrop (asks the classification once).
struct WidePlace {
  SwRasterTarget t;
  int32_t x, w, stretched;
};

bool wide_place(WidePlace *p, int32_t x, int32_t w) {
  if (!sw_wide_target(&p->t))
    return false;
  const int32_t s = p->t.scale, d = g_wide_off - g_wide_cur_base;
  SwWideStretch st;
  p->stretched = sw_wide_stretch(&st);
  if (p->stretched) {
    const int32_t l = sw_wide_stretch_x(&st, x), r = sw_wide_stretch_x(&st, x + w);
    p->x = s * (l + d);
    p->w = s * (r - l);
  } else {
    p->x = s * (x + d);
    p->w = s * w;
  }
  return true;
}

} // namespace

extern "C" {

int32_t sw_draw_flat_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour) {
  raster_flat_rect(sw_native_target(), x, y, w, h, colour);
  SwRasterTarget t;
  if (sw_shadow_target(&t))
    raster_flat_rect(t, t.scale * x, t.scale * y, t.scale * w, t.scale * h, colour);
  WidePlace p;
  if (wide_place(&p, x, w)) {
    const int32_t s = p.t.scale, core = g_wide_w - 2 * g_wide_off;
    if (x <= g_wide_cur_base && core > 0 && x + w - g_wide_cur_base >= core)
      raster_flat_rect(p.t, 0, s * y, s * g_wide_w, s * h, colour); // the whole core: margins too
    else
      raster_flat_rect(p.t, p.x, s * y, p.w, s * h, colour);
  }
  return 1;
}

int32_t sw_draw_textured_rect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u0, int32_t v0, uint32_t clut_x,
                              uint32_t clut_y, uint32_t texpage) {
  sw_clut_use(texpage, clut_x, clut_y);
  if (g_texture_filter)
    sw_uv_lim_rect(u0, v0, w, h);
  raster_textured_rect(sw_native_target(), x, y, w, h, u0, v0, texpage);
  SwRasterTarget t;
  if (sw_shadow_target(&t))
    raster_textured_rect(t, t.scale * x, t.scale * y, t.scale * w, t.scale * h, u0, v0, texpage);
  WidePlace p;
  if (wide_place(&p, x, w)) {
    const int32_t s = p.t.scale;
    if (!p.stretched)
      raster_textured_rect(p.t, p.x, s * y, p.w, s * h, u0, v0, texpage);
    else if (p.w > 0 && s * h > 0) // stretched: the sprite becomes a scaled rectangle
      raster_textured_rect_scaled(p.t, p.x, s * y, p.w, s * h, u0, v0, u0 + w, v0 + h, texpage);
  }
  return 1;
}

int32_t sw_draw_textured_rect_scaled(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u0, int32_t v0,
                                     int32_t u1, int32_t v1, uint32_t clut_x, uint32_t clut_y, uint32_t texpage) {
  sw_clut_use(texpage, clut_x, clut_y);
  if (w < 1 || h < 1)
    return 1;
  if (g_texture_filter)
    sw_uv_lim_scaled(u0, v0, u1, v1);
  raster_textured_rect_scaled(sw_native_target(), x, y, w, h, u0, v0, u1, v1, texpage);
  SwRasterTarget t;
  if (sw_shadow_target(&t))
    raster_textured_rect_scaled(t, t.scale * x, t.scale * y, t.scale * w, t.scale * h, u0, v0, u1, v1, texpage);
  WidePlace p;
  if (wide_place(&p, x, w))
    raster_textured_rect_scaled(p.t, p.x, p.t.scale * y, p.w, p.t.scale * h, u0, v0, u1, v1, texpage);
  return 1;
}

// One 16 x 16 texel tile straight onto the current wide surface, clipped to the 240 rows from
// row0; its colour, raw and blend arguments become the renderer's state.
void sw_wide_emit_tile(int32_t row0, int32_t x, int32_t y, int32_t u0, int32_t v0, uint32_t clut_x,
                       uint32_t clut_y, uint32_t texpage, uint32_t colour, int32_t semi, int32_t semi_mode,
                       int32_t raw) {
  SwRasterTarget t;
  if (!sw_wide_target(&t))
    return;
  sw_clut_use(texpage, clut_x, clut_y);
  g_mod_r = (uint8_t)(colour & 255u);
  g_mod_g = (uint8_t)((colour >> 8) & 255u);
  g_mod_b = (uint8_t)((colour >> 16) & 255u);
  g_raw_texture = raw != 0;
  g_semi_trans_enabled = semi != 0;
  g_semi_trans_mode = semi_mode & 3;
  const int32_t s = t.scale;
  t.clip_y1 = s * row0;
  t.clip_y2 = s * (row0 + 240) - 1;
  raster_textured_rect(t, s * (x + g_wide_off - g_wide_cur_base), s * y, 16 * s, 16 * s, u0, v0, texpage);
}

int32_t sw_draw_line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour) {
  walk_line(x0, y0, colour, x1, y1, colour, plot);
  return 1;
}

int32_t sw_draw_shaded_line(int32_t x0, int32_t y0, uint32_t c0, int32_t x1, int32_t y1, uint32_t c1) {
  walk_line(x0, y0, c0, x1, y1, c1, plot);
  return 1;
}

int32_t sw_line_points(int32_t x0, int32_t y0, uint32_t c0, int32_t x1, int32_t y1, uint32_t c1, SwLinePoint *out,
                       int32_t max) {
  int32_t n = 0;
  walk_line(x0, y0, c0, x1, y1, c1, [&](int32_t x, int32_t y, uint32_t c15) {
    if (n < max)
      out[n++] = SwLinePoint{x, y, c15};
  });
  return n;
}

} // extern "C"
