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

namespace sw_span {

// Spans are handled in groups of this many pixels; texel buffers hold a multiple of it.
constexpr int32_t kGroup = 8;
inline int32_t groups(int32_t n) { return (n + kGroup - 1) & ~(kGroup - 1); }

// The modulation factors of a span: one per pixel, or one for all of it.
struct Mod {
  const uint16_t *r, *g, *b; // per pixel, or null
  uint32_t cr, cg, cb;       // the span's factors when r is null
};

#ifdef SW_HAVE_SSE2

// The four blend modes on eight pixels, B the pixel and F the source (15-bit colours).
inline __m128i blend8(__m128i b, __m128i f, int32_t mode) {
  if (mode == 0) {
    const __m128i hi = _mm_set1_epi16(0x7BDE), lo = _mm_set1_epi16(0x0421);
    return _mm_add_epi16(_mm_add_epi16(_mm_srli_epi16(_mm_and_si128(b, hi), 1), _mm_srli_epi16(_mm_and_si128(f, hi), 1)),
                         _mm_and_si128(_mm_and_si128(b, f), lo));
  }
  const __m128i c31 = _mm_set1_epi16(31);
  __m128i out = _mm_setzero_si128();
  for (int sh = 0; sh < 15; sh += 5) {
    const __m128i cb = _mm_and_si128(_mm_srli_epi16(b, sh), c31), cf = _mm_and_si128(_mm_srli_epi16(f, sh), c31);
    __m128i c;
    if (mode == 1)
      c = _mm_min_epi16(_mm_add_epi16(cb, cf), c31);
    else if (mode == 2)
      c = _mm_subs_epu16(cb, cf);
    else
      c = _mm_min_epi16(_mm_add_epi16(cb, _mm_srli_epi16(cf, 2)), c31);
    out = _mm_or_si128(out, _mm_slli_epi16(c, sh));
  }
  return out;
}

// min((c m) >> 4, 31) for each component c of eight texels, m the lane's factor (0..255).
inline __m128i modulate8(__m128i t, __m128i mr, __m128i mg, __m128i mb) {
  const __m128i c31 = _mm_set1_epi16(31);
  const __m128i r = _mm_min_epi16(_mm_srli_epi16(_mm_mullo_epi16(_mm_and_si128(t, c31), mr), 4), c31);
  const __m128i g = _mm_min_epi16(_mm_srli_epi16(_mm_mullo_epi16(_mm_and_si128(_mm_srli_epi16(t, 5), c31), mg), 4), c31);
  const __m128i b = _mm_min_epi16(_mm_srli_epi16(_mm_mullo_epi16(_mm_and_si128(_mm_srli_epi16(t, 10), c31), mb), 4), c31);
  return _mm_or_si128(r, _mm_or_si128(_mm_slli_epi16(g, 5), _mm_slli_epi16(b, 10)));
}

// p[0..groups(n)) from the texels t[0..groups(n)) (t[n..] zero: those lanes keep their pixel).
inline void put_groups(uint16_t *p, const uint16_t *t, int32_t n, int32_t raw, const Mod &m) {
  const int32_t blend = g_semi_trans_enabled, mode = g_semi_trans_mode;
  const __m128i check = _mm_set1_epi16(g_mask_check_bit ? -1 : 0);
  const __m128i set = _mm_set1_epi16(g_mask_set_bit ? (int16_t)0x8000 : 0), c7fff = _mm_set1_epi16(0x7FFF);
  const __m128i zero = _mm_setzero_si128();
  const __m128i cr = _mm_set1_epi16((int16_t)m.cr), cg = _mm_set1_epi16((int16_t)m.cg), cb = _mm_set1_epi16((int16_t)m.cb);
  for (int32_t j = 0; j < n; j += kGroup) {
    const __m128i tx = _mm_loadu_si128((const __m128i *)(t + j));
    __m128i f;
    if (raw)
      f = _mm_and_si128(tx, c7fff);
    else if (m.r)
      f = modulate8(tx, _mm_loadu_si128((const __m128i *)(m.r + j)), _mm_loadu_si128((const __m128i *)(m.g + j)),
                    _mm_loadu_si128((const __m128i *)(m.b + j)));
    else
      f = modulate8(tx, cr, cg, cb);
    const __m128i b = _mm_loadu_si128((const __m128i *)(p + j));
    const __m128i keep = _mm_or_si128(_mm_cmpeq_epi16(tx, zero), _mm_and_si128(check, _mm_srai_epi16(b, 15)));
    if (blend) {
      const __m128i semi = _mm_srai_epi16(tx, 15);
      f = _mm_or_si128(_mm_and_si128(semi, blend8(b, f, mode)), _mm_andnot_si128(semi, f));
    }
    const __m128i out = _mm_or_si128(_mm_and_si128(f, c7fff), set);
    _mm_storeu_si128((__m128i *)(p + j), _mm_or_si128(_mm_and_si128(keep, b), _mm_andnot_si128(keep, out)));
  }
}

// The same through a copy of the span, for spans that end too near their buffer's end.
__attribute__((noinline)) inline void put_groups_copy(uint16_t *p, const uint16_t *t, int32_t n, int32_t raw,
                                                      const Mod &m) {
  uint16_t tmp[4096 + kGroup];
  std::memcpy(tmp, p, (size_t)n * 2);
  put_groups(tmp, t, n, raw, m);
  std::memcpy(p, tmp, (size_t)n * 2);
}

#endif

// Writes the texels t[0..n) to p[0..n) by the texel rule. t holds groups(n) entries, those past
// n zero. Pixels up to p + groups(n) are read and written back unchanged when that stays below
// end; otherwise the span goes through a copy.
inline void put_texels(uint16_t *p, const uint16_t *t, int32_t n, int32_t raw, const Mod &m, const uint16_t *end) {
#ifdef SW_HAVE_SSE2
  if (n <= 0)
    return;
  if (p + groups(n) <= end) {
    put_groups(p, t, n, raw, m);
    return;
  }
  if (n <= 4096) {
    put_groups_copy(p, t, n, raw, m);
    return;
  }
#endif
  (void)end;
  for (int32_t j = 0; j < n; ++j) {
    if (m.r)
      sw_put_texel(p + j, t[j], raw, m.r[j], m.g[j], m.b[j]);
    else
      sw_put_texel(p + j, t[j], raw, m.cr, m.cg, m.cb);
  }
}

// Whether [a, a + len) and [x0, x1) meet on a row of 1024 columns that wraps (0 <= x0 < x1 <= 1024).
inline bool columns_meet(uint32_t a, uint32_t len, int32_t x0, int32_t x1) {
  return (((uint32_t)x0 - a) & 1023u) < len || ((a - (uint32_t)x0) & 1023u) < (uint32_t)(x1 - x0);
}

// Whether native rows y0..y1 - 1, columns x0..x1 - 1 (0 <= x0 < x1 <= 1024), could hold a texel
// or CLUT entry that a primitive of page `texpage` and CLUT (clut_x, clut_y) reads.
inline bool may_hold_texels(int32_t y0, int32_t y1, int32_t x0, int32_t x1, uint32_t texpage, uint32_t clut_x,
                            uint32_t clut_y) {
  const uint32_t depth = (texpage >> 7) & 3u;
  const int32_t cy = (int32_t)(clut_y & 511u);
  if (depth < 2 && cy >= y0 && cy < y1 && columns_meet(clut_x & 1023u, depth ? 256u : 16u, x0, x1))
    return true;
  const int32_t page_y = (int32_t)((texpage >> 4) & 1u) * 256;
  const uint32_t words = depth == 0 ? 64u : depth == 1 ? 128u : 256u;
  return y1 > page_y && y0 < page_y + 256 && columns_meet((texpage & 15u) * 64u, words, x0, x1);
}

} // namespace sw_span
