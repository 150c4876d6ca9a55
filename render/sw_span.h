// The texel write rule over a span, eight pixels at a time: the same pixels as sw_put_texel
// called for each in turn, provided no texel of the span was read from the pixels the span
// writes (the caller fetches every texel first). C++, for the rasterisers only.
#pragma once

#include <cstring>

#include "render/sw_renderer.h"

#if defined(__SSE2__) && !defined(FERRULE_SW_SCALAR)
#include <emmintrin.h>
#define SW_HAVE_SSE2 1
#endif
#define SW_INLINE __attribute__((always_inline)) inline

namespace sw_span {

// Spans are handled in groups of this many pixels; texel buffers hold a multiple of it.
constexpr int32_t kGroup = 8;
inline int32_t groups(int32_t n) { return (n + kGroup - 1) & ~(kGroup - 1); }

#ifdef SW_HAVE_SSE2
// The write rule's splat constants, read through a pointer the compiler cannot see through: a
// splat it can see it rebuilds from an immediate (three instructions) wherever it has no
// register to keep it in, which in the rasterisers' loops is every group.
enum { kSplat31, kSplat7FFF, kSplat7BDE, kSplat0421, kSplat03E0, kSplat7C00, kSplats };
alignas(16) inline const int16_t kSplat[kSplats][8] = {{31, 31, 31, 31, 31, 31, 31, 31},
                                                      {0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF},
                                                      {0x7BDE, 0x7BDE, 0x7BDE, 0x7BDE, 0x7BDE, 0x7BDE, 0x7BDE, 0x7BDE},
                                                      {0x0421, 0x0421, 0x0421, 0x0421, 0x0421, 0x0421, 0x0421, 0x0421},
                                                      {0x03E0, 0x03E0, 0x03E0, 0x03E0, 0x03E0, 0x03E0, 0x03E0, 0x03E0},
                                                      {0x7C00, 0x7C00, 0x7C00, 0x7C00, 0x7C00, 0x7C00, 0x7C00, 0x7C00}};

// The dither offsets of eight pixels from column x of row y, by (y & 3, x & 3).
struct DitherRows {
  alignas(16) int16_t v[4][4][8];
};
constexpr DitherRows dither_rows() {
  constexpr int8_t d[4][4] = {{-4, 0, -3, 1}, {2, -2, 3, -1}, {-3, 1, -4, 0}, {3, -1, 2, -2}}; // sw_dither_offsets
  DitherRows r{};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      for (int k = 0; k < 8; ++k)
        r.v[y][x][k] = d[y][(x + k) & 3];
  return r;
}
inline constexpr DitherRows kDitherRows = dither_rows();
#endif

// The write rule's settings for a primitive: raw texels or modulated by (mr, mg, mb), unless a
// span brings a factor per pixel.
struct Writer {
  int32_t raw;
  uint32_t mr, mg, mb;
#ifdef SW_HAVE_SSE2
  int32_t blend, mode;
  __m128i check, set, cr, cg, cb;
  __m128i dith;   // 16 x the dither offsets of the next eight pixels' modulated components
  bool dithering; // set by dither_row
  const __m128i *k; // kSplat
#endif

  Writer(int32_t raw_texels, uint32_t r, uint32_t g, uint32_t b) : raw(raw_texels), mr(r), mg(g), mb(b) {
#ifdef SW_HAVE_SSE2
    blend = g_semi_trans_enabled;
    mode = g_semi_trans_mode;
    check = _mm_set1_epi16(g_mask_check_bit ? -1 : 0);
    set = _mm_set1_epi16(g_mask_set_bit ? (int16_t)0x8000 : 0);
    cr = _mm_set1_epi16((int16_t)r);
    cg = _mm_set1_epi16((int16_t)g);
    cb = _mm_set1_epi16((int16_t)b);
    dith = _mm_setzero_si128();
    dithering = false;
    k = (const __m128i *)kSplat;
#ifdef __GNUC__
    __asm__("" : "+r"(k));
#endif
#endif
  }

#ifdef SW_HAVE_SSE2
  // The four blend modes on eight pixels, B the pixel and F the source (15-bit colours).
  template <int Mode> SW_INLINE __m128i blend8(__m128i b, __m128i f) const {
    if (Mode == 0) {
      const __m128i hi = _mm_load_si128(k + kSplat7BDE), lo = _mm_load_si128(k + kSplat0421);
      return _mm_add_epi16(_mm_add_epi16(_mm_srli_epi16(_mm_and_si128(b, hi), 1), _mm_srli_epi16(_mm_and_si128(f, hi), 1)),
                           _mm_and_si128(_mm_and_si128(b, f), lo));
    }
    const __m128i c31 = _mm_load_si128(k + kSplat31);
    __m128i out = _mm_setzero_si128();
    for (int sh = 0; sh < 15; sh += 5) {
      const __m128i cb = _mm_and_si128(_mm_srli_epi16(b, sh), c31), cf = _mm_and_si128(_mm_srli_epi16(f, sh), c31);
      __m128i c;
      if (Mode == 1)
        c = _mm_min_epi16(_mm_add_epi16(cb, cf), c31);
      else if (Mode == 2)
        c = _mm_subs_epu16(cb, cf);
      else
        c = _mm_min_epi16(_mm_add_epi16(cb, _mm_srli_epi16(cf, 2)), c31);
      out = _mm_or_si128(out, _mm_slli_epi16(c, sh));
    }
    return out;
  }

  // Dithers the modulated texels of a row's groups from column x of row y (the groups step by 8,
  // which keeps the phase).
  SW_INLINE void dither_row(int32_t y, int32_t x) {
    dith = _mm_slli_epi16(_mm_load_si128((const __m128i *)kDitherRows.v[y & 3][x & 3]), 4);
    dithering = true;
  }

  // Each component c of eight texels modulated by the lane's 8-bit factor m: the 8-bit product
  // (c m) >> 4 plus the lane's dither offset d, clamped to 0..255 and cut to 5 bits, that is
  // (c m + 16 d) >> 7 clamped to 0..31. Undithered, min((c m) >> 7, 31), green and blue from the
  // high half of the component in place times m shifted to make it so.
  SW_INLINE __m128i modulate8(__m128i t, __m128i mr, __m128i mg, __m128i mb) const {
    const __m128i c31 = _mm_load_si128(k + kSplat31);
    __m128i r, g, b;
    if (dithering) {
      const auto comp = [&](__m128i c, __m128i m) {
        const __m128i p = _mm_srai_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_and_si128(c, c31), m), dith), 7);
        return _mm_min_epi16(_mm_max_epi16(p, _mm_setzero_si128()), c31);
      };
      r = comp(t, mr), g = comp(_mm_srli_epi16(t, 5), mg), b = comp(_mm_srli_epi16(t, 10), mb);
    } else {
      const __m128i c3e0 = _mm_load_si128(k + kSplat03E0);
      r = _mm_min_epi16(_mm_srli_epi16(_mm_mullo_epi16(_mm_and_si128(t, c31), mr), 7), c31);
      g = _mm_min_epi16(_mm_mulhi_epu16(_mm_and_si128(t, c3e0), _mm_slli_epi16(mg, 4)), c31);
      b = _mm_min_epi16(_mm_mulhi_epu16(_mm_and_si128(_mm_srli_epi16(t, 5), c3e0), _mm_slli_epi16(mb, 4)), c31);
    }
    return _mm_or_si128(r, _mm_or_si128(_mm_slli_epi16(g, 5), _mm_slli_epi16(b, 10)));
  }

  // Eight pixels b after the texels tx (0: the pixel stays), modulated by (mr, mg, mb) unless
  // raw; Mode the blend mode, -1 none (a template argument: computing every mode and choosing
  // afterwards costs more than the choice).
  template <int Mode>
  SW_INLINE __m128i apply(__m128i tx, __m128i b, __m128i mr, __m128i mg, __m128i mb, bool raw_texels) const {
    const __m128i c7fff = _mm_load_si128(k + kSplat7FFF);
    __m128i f = raw_texels ? _mm_and_si128(tx, c7fff) : modulate8(tx, mr, mg, mb);
    const __m128i keep =
        _mm_or_si128(_mm_cmpeq_epi16(tx, _mm_setzero_si128()), _mm_and_si128(check, _mm_srai_epi16(b, 15)));
    if (Mode >= 0) {
      const __m128i semi = _mm_srai_epi16(tx, 15);
      f = _mm_or_si128(_mm_and_si128(semi, blend8<Mode>(b, f)), _mm_andnot_si128(semi, f));
    }
    // Bit 15: the texel's own, or the mask-set bit.
    const __m128i out = _mm_or_si128(_mm_or_si128(_mm_and_si128(f, c7fff), _mm_andnot_si128(c7fff, tx)), set);
    return _mm_or_si128(_mm_and_si128(keep, b), _mm_andnot_si128(keep, out));
  }
  // The blend mode as apply's template argument.
  int32_t blend_mode() const { return blend ? mode : -1; }

  // Eight pixels at p from the texels tx, of which the first `left` are the span's (the others
  // are 0); per_pixel: modulated by (mr, mg, mb) rather than the primitive's factors (per-pixel
  // factors come only with modulated texels, whatever `raw` says). Pixels
  // past the span are written back unchanged, or through a copy when p + 8 passes end.
  template <int Mode>
  SW_INLINE void put8(uint16_t *p, __m128i tx, __m128i mr, __m128i mg, __m128i mb, bool per_pixel, int32_t left,
                      const uint16_t *end) const {
    if (!per_pixel)
      mr = cr, mg = cg, mb = cb;
    const bool raw_texels = raw && !per_pixel;
    if (p + kGroup <= end) {
      _mm_storeu_si128((__m128i *)p, apply<Mode>(tx, _mm_loadu_si128((const __m128i *)p), mr, mg, mb, raw_texels));
      return;
    }
    uint16_t tmp[kGroup];
    const size_t n = (size_t)(left < kGroup ? left : kGroup) * 2;
    std::memcpy(tmp, p, n);
    _mm_storeu_si128((__m128i *)tmp, apply<Mode>(tx, _mm_loadu_si128((const __m128i *)tmp), mr, mg, mb, raw_texels));
    std::memcpy(p, tmp, n);
  }

  // Eight pixels at p from the 15-bit colours f (untextured: every pixel blends when blending is
  // on), of which the first `left` are the span's; the others are written back unchanged, or
  // through a copy when p + 8 passes end.
  template <int Mode> SW_INLINE void colour8(uint16_t *p, __m128i f, int32_t left, const uint16_t *end) const {
    const __m128i lane = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
    const auto apply_colour = [&](__m128i b) {
      __m128i out = Mode >= 0 ? blend8<Mode>(b, f) : f;
      out = _mm_or_si128(_mm_and_si128(out, _mm_load_si128(k + kSplat7FFF)), set);
      const __m128i keep = _mm_or_si128(_mm_and_si128(check, _mm_srai_epi16(b, 15)),
                                        _mm_cmpgt_epi16(lane, _mm_set1_epi16((int16_t)(left - 1))));
      return _mm_or_si128(_mm_and_si128(keep, b), _mm_andnot_si128(keep, out));
    };
    if (p + kGroup <= end) {
      _mm_storeu_si128((__m128i *)p, apply_colour(_mm_loadu_si128((const __m128i *)p)));
      return;
    }
    uint16_t tmp[kGroup];
    const size_t n = (size_t)(left < kGroup ? left : kGroup) * 2;
    std::memcpy(tmp, p, n);
    _mm_storeu_si128((__m128i *)tmp, apply_colour(_mm_loadu_si128((const __m128i *)tmp)));
    std::memcpy(p, tmp, n);
  }

  // p[0..groups(n)) from the texels t[0..groups(n)) (t[n..] zero: those lanes keep their
  // pixel); m, when not null, the per-pixel factors of red, green and blue.
  template <int Mode>
  SW_INLINE void write_groups(uint16_t *p, const uint16_t *t, int32_t n, const uint16_t *const *m,
                              const uint16_t *end) const {
    for (int32_t j = 0; j < n; j += kGroup) {
      const __m128i tx = _mm_loadu_si128((const __m128i *)(t + j));
      if (m)
        put8<Mode>(p + j, tx, _mm_loadu_si128((const __m128i *)(m[0] + j)),
                   _mm_loadu_si128((const __m128i *)(m[1] + j)), _mm_loadu_si128((const __m128i *)(m[2] + j)), true,
                   n - j, end);
      else
        put8<Mode>(p + j, tx, cr, cg, cb, false, n - j, end);
    }
  }
#endif

  // Writes the texels t[0..n) to p[0..n). t holds groups(n) entries, those past n zero.
  SW_INLINE void put(uint16_t *p, const uint16_t *t, int32_t n, const uint16_t *const *m, const uint16_t *end) const {
#ifdef SW_HAVE_SSE2
    switch (blend_mode()) {
    case -1: write_groups<-1>(p, t, n, m, end); break;
    case 0: write_groups<0>(p, t, n, m, end); break;
    case 1: write_groups<1>(p, t, n, m, end); break;
    case 2: write_groups<2>(p, t, n, m, end); break;
    default: write_groups<3>(p, t, n, m, end); break;
    }
#else
    (void)end;
    for (int32_t j = 0; j < n; ++j) {
      if (m)
        sw_put_texel(p + j, t[j], raw, m[0][j], m[1][j], m[2][j]);
      else
        sw_put_texel(p + j, t[j], raw, mr, mg, mb);
    }
#endif
  }
};

// Whether [a, a + len) and [x0, x1) meet on a row of 1024 columns that wraps (0 <= x0 < x1 <= 1024).
inline bool columns_meet(uint32_t a, uint32_t len, int32_t x0, int32_t x1) {
  return (((uint32_t)x0 - a) & 1023u) < len || ((a - (uint32_t)x0) & 1023u) < (uint32_t)(x1 - x0);
}

// Whether native rows y0..y1 - 1, columns x0..x1 - 1 (0 <= x0 < x1 <= 1024), could hold a texel
// of page `texpage`.
inline bool page_may_hold_texels(int32_t y0, int32_t y1, int32_t x0, int32_t x1, uint32_t texpage) {
  const uint32_t depth = (texpage >> 7) & 3u;
  const int32_t page_y = (int32_t)((texpage >> 4) & 1u) * 256;
  const uint32_t words = depth == 0 ? 64u : depth == 1 ? 128u : 256u;
  return y1 > page_y && y0 < page_y + 256 && columns_meet((texpage & 15u) * 64u, words, x0, x1);
}

// The same for a texel or a CLUT entry of a primitive of page `texpage` and CLUT (clut_x, clut_y).
inline bool may_hold_texels(int32_t y0, int32_t y1, int32_t x0, int32_t x1, uint32_t texpage, uint32_t clut_x,
                            uint32_t clut_y) {
  const uint32_t depth = (texpage >> 7) & 3u;
  const int32_t cy = (int32_t)(clut_y & 511u);
  if (depth < 2 && cy >= y0 && cy < y1 && columns_meet(clut_x & 1023u, depth ? 256u : 16u, x0, x1))
    return true;
  return page_may_hold_texels(y0, y1, x0, x1, texpage);
}

} // namespace sw_span
