// The MDEC's data path (run lengths, dequantisation, inverse DCT, colour conversion): the scalar
// rules, and SSE2 and AVX2 forms that give the same bytes (checked at start-up by mdec_init).
#include <cstring>

#include "gpu/mdec_state.h"

#if defined(__SSE2__) && !defined(FERRULE_MDEC_SCALAR)
#include <emmintrin.h>
#define MDEC_HAVE_SSE2 1
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define MDEC_HAVE_AVX2 1 // compiled for the processors that have it, chosen at run time
#endif
#endif

namespace {

// The low 9 bits as a signed value: the IDCT's output.
inline int wrap9(int32_t s) { return (int32_t)((uint32_t)s << 23) >> 23; }

// One pass's rounding: whole numbers, a fraction above one half rounded up.
inline int32_t pass_round(int32_t s) { return (s + 0xFFF) >> 13; }

bool dc_only(const int16_t *b) {
  for (int i = 1; i < 64; ++i)
    if (b[i])
      return false;
  return true;
}

} // namespace

void mdec_coefs_scalar(const uint16_t *h, const uint16_t *qz, int32_t scale, int m, int16_t *out) {
  for (int i = 0; i < m; ++i) {
    const int32_t v = mdec_sign10(h[i]);
    out[i] = (int16_t)(scale == 0 ? v * 2 : mdec_clamp_coef((v * (qz[i] & 0xFF) * scale + 4) >> 3));
  }
}

namespace {

// The walk from scan position `at` on.
int walk_from(const uint16_t *in, uint32_t &pos, uint32_t n, uint16_t *h, uint16_t *k, uint32_t at) {
  int m = 0;
  while (pos < n) {
    const uint16_t c = in[pos++];
    at += (c >> 10) + 1u; // FE00h, a run of 63, always passes 63
    if (at > 63)
      break;
    h[m] = c;
    k[m++] = (uint16_t)at;
  }
  return m;
}

} // namespace

int mdec_walk_scalar(const uint16_t *in, uint32_t &pos, uint32_t n, uint16_t *h, uint16_t *k) {
  return walk_from(in, pos, n, h, k, 0);
}

void mdec_idct_scalar(int16_t *b, const int16_t *t) {
  if (dc_only(b)) {
    int16_t v[8];
    for (int k = 0; k < 8; ++k)
      v[k] = (int16_t)pass_round(b[0] * t[k * 8]);
    for (int j = 0; j < 8; ++j)
      for (int k = 0; k < 8; ++k)
        b[j * 8 + k] = (int16_t)wrap9(pass_round(v[j] * t[k * 8]));
    return;
  }
  int16_t m[64];
  for (int r = 0; r < 8; ++r) {
    const int16_t *row = b + r * 8;
    bool zero = true;
    for (int c = 0; c < 8; ++c)
      zero = zero && row[c] == 0;
    for (int k = 0; k < 8; ++k) {
      int32_t s = 0;
      if (!zero)
        for (int c = 0; c < 8; ++c)
          s += row[c] * t[k * 8 + c];
      m[k * 8 + r] = zero ? 0 : (int16_t)pass_round(s); // within -4096..4096
    }
  }
  for (int j = 0; j < 8; ++j) {
    const int16_t *row = m + j * 8;
    for (int k = 0; k < 8; ++k) {
      int32_t s = 0;
      for (int c = 0; c < 8; ++c)
        s += row[c] * t[k * 8 + c];
      b[j * 8 + k] = (int16_t)wrap9(pass_round(s));
    }
  }
}

namespace {

// R, G and B of pixel x of a row (-128..127 each): 1.402, -0.3437, -0.7143 and 1.772 in eight
// fractional bits, each channel's term rounded once, the sum with Y saturated.
inline void pixel_rgb(const int16_t *y, const int16_t *cr, const int16_t *cb, int x, int &r, int &g, int &b) {
  const int32_t v = cr[x >> 1], u = cb[x >> 1];
  r = mdec_clamp8(y[x] + ((359 * v + 128) >> 8));
  g = mdec_clamp8(y[x] + ((-88 * u - 183 * v + 128) >> 8));
  b = mdec_clamp8(y[x] + ((454 * u + 128) >> 8));
}

} // namespace

void mdec_rgb24_row_scalar(const int16_t *y, const int16_t *cr, const int16_t *cb, int out_signed, uint8_t *out) {
  const int bias = out_signed ? 0 : 128;
  for (int x = 0; x < 8; ++x) {
    int r, g, b;
    pixel_rgb(y, cr, cb, x, r, g, b);
    out[x * 3 + 0] = (uint8_t)(r + bias);
    out[x * 3 + 1] = (uint8_t)(g + bias);
    out[x * 3 + 2] = (uint8_t)(b + bias);
  }
}

void mdec_rgb15_row_scalar(const int16_t *y, const int16_t *cr, const int16_t *cb, int out_signed, int bit15,
                           uint16_t *out) {
  auto five = [](int c) { return (uint32_t)((c + 132) >> 3 > 31 ? 31 : (c + 132) >> 3); };
  for (int x = 0; x < 8; ++x) {
    int r, g, b;
    pixel_rgb(y, cr, cb, x, r, g, b);
    uint32_t px = five(r) | five(g) << 5 | five(b) << 10;
    if (out_signed)
      px ^= 0x4210;
    if (bit15)
      px |= 0x8000;
    out[x] = (uint16_t)px;
  }
}

void mdec_colour_block_scalar(const int16_t *cr, const int16_t *cb, const int16_t *y, int q, int depth,
                              int out_signed, int bit15, uint8_t *out) {
  for (int row = 0; row < 8; ++row) {
    const int c = ((q >> 1) * 4 + (row >> 1)) * 8 + (q & 1) * 4;
    if (depth == 2)
      mdec_rgb24_row_scalar(y + row * 8, cr + c, cb + c, out_signed, out + row * 24);
    else // little-endian halfwords, the host's own order; the units start at even offsets
      mdec_rgb15_row_scalar(y + row * 8, cr + c, cb + c, out_signed, bit15,
                            reinterpret_cast<uint16_t *>(out + row * 16));
  }
}

#ifdef MDEC_HAVE_SSE2

namespace {

// The sums of the four madd results a, b, c, d as one vector of four 32-bit lanes.
inline __m128i hsum4(__m128i a, __m128i b, __m128i c, __m128i d) {
  const __m128i ab = _mm_add_epi32(_mm_unpacklo_epi32(a, b), _mm_unpackhi_epi32(a, b));
  const __m128i cd = _mm_add_epi32(_mm_unpacklo_epi32(c, d), _mm_unpackhi_epi32(c, d));
  return _mm_add_epi32(_mm_unpacklo_epi64(ab, cd), _mm_unpackhi_epi64(ab, cd));
}

// One row against the eight table rows: eight (sum + FFFh) >> 13 as 32-bit lanes (lo: k 0-3).
inline void row_dot(__m128i row, const __m128i *t, __m128i &lo, __m128i &hi) {
  const __m128i round = _mm_set1_epi32(0xFFF);
  lo = _mm_srai_epi32(_mm_add_epi32(hsum4(_mm_madd_epi16(row, t[0]), _mm_madd_epi16(row, t[1]),
                                          _mm_madd_epi16(row, t[2]), _mm_madd_epi16(row, t[3])),
                                    round),
                      13);
  hi = _mm_srai_epi32(_mm_add_epi32(hsum4(_mm_madd_epi16(row, t[4]), _mm_madd_epi16(row, t[5]),
                                          _mm_madd_epi16(row, t[6]), _mm_madd_epi16(row, t[7])),
                                    round),
                      13);
}

// The 9-bit wrap of eight 16-bit lanes; the 8-bit saturation.
inline __m128i wrap16(__m128i v) { return _mm_srai_epi16(_mm_slli_epi16(v, 7), 7); }
inline __m128i clamp16(__m128i v) {
  return _mm_max_epi16(_mm_min_epi16(v, _mm_set1_epi16(127)), _mm_set1_epi16(-128));
}

void transpose8(__m128i *r) {
  const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
  const __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
  const __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
  const __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
  const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
  const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
  const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
  const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
  r[0] = _mm_unpacklo_epi64(b0, b4);
  r[1] = _mm_unpackhi_epi64(b0, b4);
  r[2] = _mm_unpacklo_epi64(b1, b5);
  r[3] = _mm_unpackhi_epi64(b1, b5);
  r[4] = _mm_unpacklo_epi64(b2, b6);
  r[5] = _mm_unpackhi_epi64(b2, b6);
  r[6] = _mm_unpacklo_epi64(b3, b7);
  r[7] = _mm_unpackhi_epi64(b3, b7);
}

// Eight codes a step. The 32-bit products are rounded and shifted, then narrowed with saturation
// before the clamp: a saturated value stays beyond the clamp, so the result is the scalar one.
void coefs_sse2(const uint16_t *h, const uint16_t *qz, int32_t scale, int m, int16_t *out) {
  const __m128i sc = _mm_set1_epi16((short)scale), low = _mm_set1_epi16(0xFF), four = _mm_set1_epi32(4);
  for (int i = 0; i < m; i += 8) {
    const __m128i hv = _mm_loadu_si128(reinterpret_cast<const __m128i *>(h + i));
    const __m128i v = _mm_srai_epi16(_mm_slli_epi16(hv, 6), 6);
    __m128i c;
    if (scale == 0) {
      c = _mm_add_epi16(v, v); // within -1024..1022
    } else {
      const __m128i q = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(qz + i)), low);
      const __m128i qk = _mm_mullo_epi16(q, sc); // at most 255 x 63
      const __m128i plo = _mm_mullo_epi16(v, qk), phi = _mm_mulhi_epi16(v, qk);
      const __m128i p0 = _mm_srai_epi32(_mm_add_epi32(_mm_unpacklo_epi16(plo, phi), four), 3);
      const __m128i p1 = _mm_srai_epi32(_mm_add_epi32(_mm_unpackhi_epi16(plo, phi), four), 3);
      c = _mm_max_epi16(_mm_min_epi16(_mm_packs_epi32(p0, p1), _mm_set1_epi16(1023)), _mm_set1_epi16(-1024));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), c);
  }
}

} // namespace

// Eight codes a step: their positions as a prefix sum of the run lengths, the first one past 63
// found by mask (read, not kept). The last halfwords of the input (fewer than eight) go through
// the scalar walk.
int mdec_walk_simd(const uint16_t *in, uint32_t &pos, uint32_t n, uint16_t *h, uint16_t *k) {
  int m = 0; // a multiple of 8 here, so the stores stay within 64 entries
  uint32_t at = 0;
  const __m128i one = _mm_set1_epi16(1), last = _mm_set1_epi16(63);
  while (pos + 8 <= n) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + pos));
    __m128i r = _mm_add_epi16(_mm_srli_epi16(c, 10), one);
    r = _mm_add_epi16(r, _mm_slli_si128(r, 2));
    r = _mm_add_epi16(r, _mm_slli_si128(r, 4));
    r = _mm_add_epi16(r, _mm_slli_si128(r, 8));
    const __m128i kk = _mm_add_epi16(r, _mm_set1_epi16((short)at)); // at most 63 + 8 x 64
    const uint32_t stops = (uint32_t)_mm_movemask_epi8(_mm_cmpgt_epi16(kk, last));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(h + m), c);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(k + m), kk);
    if (!stops) {
      m += 8;
      pos += 8;
      at = (uint16_t)_mm_extract_epi16(kk, 7);
      continue;
    }
    const uint32_t kept = (uint32_t)__builtin_ctz(stops) / 2;
    pos += kept + 1;
    return m + (int)kept;
  }
  return m + walk_from(in, pos, n, h + m, k + m, at);
}

namespace {

void idct_sse2(int16_t *b, const int16_t *table) {
  __m128i t[8];
  for (int k = 0; k < 8; ++k)
    t[k] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(table + k * 8));
  if (dc_only(b)) {
    // Column 0 of the table, the DC's only partners in both passes.
    alignas(16) int16_t col[8];
    for (int k = 0; k < 8; ++k)
      col[k] = table[k * 8];
    const __m128i c = _mm_load_si128(reinterpret_cast<const __m128i *>(col));
    const __m128i round = _mm_set1_epi32(0xFFF);
    const __m128i dc = _mm_set1_epi32(b[0]);
    // V[k] fits 16 bits, so the 32-bit products below are exact.
    const __m128i clo = _mm_srai_epi32(_mm_unpacklo_epi16(c, c), 16);
    const __m128i chi = _mm_srai_epi32(_mm_unpackhi_epi16(c, c), 16);
    auto mul = [](__m128i a, __m128i s) { // 32-bit products of lanes whose values fit 16 bits
      const __m128i a16 = _mm_packs_epi32(a, a), s16 = _mm_packs_epi32(s, s);
      return _mm_unpacklo_epi16(_mm_mullo_epi16(a16, s16), _mm_mulhi_epi16(a16, s16));
    };
    const __m128i vlo = _mm_srai_epi32(_mm_add_epi32(mul(dc, clo), round), 13);
    const __m128i vhi = _mm_srai_epi32(_mm_add_epi32(mul(dc, chi), round), 13);
    alignas(16) int32_t v[8];
    _mm_store_si128(reinterpret_cast<__m128i *>(v), vlo);
    _mm_store_si128(reinterpret_cast<__m128i *>(v + 4), vhi);
    for (int j = 0; j < 8; ++j) {
      const __m128i vj = _mm_set1_epi32(v[j]);
      const __m128i lo = _mm_srai_epi32(_mm_add_epi32(mul(vj, clo), round), 13);
      const __m128i hi = _mm_srai_epi32(_mm_add_epi32(mul(vj, chi), round), 13);
      _mm_storeu_si128(reinterpret_cast<__m128i *>(b + j * 8), wrap16(_mm_packs_epi32(lo, hi)));
    }
    return;
  }
  const __m128i zero = _mm_setzero_si128();
  __m128i m[8];
  for (int r = 0; r < 8; ++r) {
    const __m128i row = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + r * 8));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(row, zero)) == 0xFFFF) {
      m[r] = zero;
      continue;
    }
    __m128i lo, hi;
    row_dot(row, t, lo, hi);
    m[r] = _mm_packs_epi32(lo, hi); // within -4096..4096: no saturation
  }
  transpose8(m); // m[r] held column r of M; now m[j] is row j
  for (int j = 0; j < 8; ++j) {
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(m[j], zero)) == 0xFFFF) {
      _mm_storeu_si128(reinterpret_cast<__m128i *>(b + j * 8), zero);
      continue;
    }
    __m128i lo, hi;
    row_dot(m[j], t, lo, hi);
    // Wrap in 32 bits before narrowing.
    lo = _mm_srai_epi32(_mm_slli_epi32(lo, 23), 23);
    hi = _mm_srai_epi32(_mm_slli_epi32(hi, 23), 23);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(b + j * 8), _mm_packs_epi32(lo, hi));
  }
}

// The R, G and B terms of four chroma values held as (value, 0) 32-bit lanes, so madd gives exact
// 32-bit products.
inline void chroma_terms(__m128i r32, __m128i u32, __m128i &rt, __m128i &gt, __m128i &bt) {
  const __m128i round = _mm_set1_epi32(128);
  rt = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(r32, _mm_set1_epi32(359)), round), 8);
  gt = _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(u32, _mm_set1_epi32(0xFFA8)),
                                                _mm_madd_epi16(r32, _mm_set1_epi32(0xFF49))),
                                  round),
                     8);
  bt = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(u32, _mm_set1_epi32(454)), round), 8);
}

// 24 bytes of R, G, B from eight pixels' channels (-128..127), biased unless signed.
inline void store24(__m128i r, __m128i g, __m128i b, __m128i bias, uint8_t *out) {
  const __m128i rgb = _mm_xor_si128(_mm_packs_epi16(r, g), bias); // R bytes 0-7, G bytes 8-15
  const __m128i bb = _mm_xor_si128(_mm_packs_epi16(b, _mm_setzero_si128()), bias);
  alignas(16) uint8_t p[32];
  _mm_store_si128(reinterpret_cast<__m128i *>(p), rgb);
  _mm_store_si128(reinterpret_cast<__m128i *>(p + 16), bb);
  for (int x = 0; x < 8; ++x) {
    out[x * 3 + 0] = p[x];
    out[x * 3 + 1] = p[8 + x];
    out[x * 3 + 2] = p[16 + x];
  }
}

// Eight 15-bit halfwords; flip is 4210h when signed, top 8000h when bit 15 is set.
inline void store15(__m128i r, __m128i g, __m128i b, __m128i flip, __m128i top, uint16_t *out) {
  const __m128i bias = _mm_set1_epi16(132), most = _mm_set1_epi16(31);
  auto five = [&](__m128i c) { return _mm_min_epi16(_mm_srli_epi16(_mm_add_epi16(c, bias), 3), most); };
  const __m128i px = _mm_or_si128(five(r), _mm_or_si128(_mm_slli_epi16(five(g), 5), _mm_slli_epi16(five(b), 10)));
  _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_or_si128(_mm_xor_si128(px, flip), top));
}

// The channels of eight pixels (-128..127) from their luma and their chroma terms.
inline void pixels(__m128i yv, __m128i rt, __m128i gt, __m128i bt, __m128i &r, __m128i &g, __m128i &b) {
  r = clamp16(_mm_add_epi16(yv, rt));
  g = clamp16(_mm_add_epi16(yv, gt));
  b = clamp16(_mm_add_epi16(yv, bt));
}

// The channels of one row of eight pixels (four chroma values).
inline void row_rgb(const int16_t *y, const int16_t *cr, const int16_t *cb, __m128i &r, __m128i &g, __m128i &b) {
  const __m128i zero = _mm_setzero_si128();
  __m128i rt, gt, bt;
  chroma_terms(_mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(cr)), zero),
               _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(cb)), zero), rt, gt, bt);
  auto spread = [](__m128i t) {
    const __m128i t16 = _mm_packs_epi32(t, t);
    return _mm_unpacklo_epi16(t16, t16);
  };
  pixels(_mm_loadu_si128(reinterpret_cast<const __m128i *>(y)), spread(rt), spread(gt), spread(bt), r, g, b);
}

__m128i bias24(int out_signed) { return _mm_set1_epi8(out_signed ? 0 : (char)0x80); }
__m128i flip15(int out_signed) { return _mm_set1_epi16(out_signed ? 0x4210 : 0); }
__m128i top15(int bit15) { return _mm_set1_epi16(bit15 ? (short)0x8000 : 0); }

void rgb24_row_sse2(const int16_t *y, const int16_t *cr, const int16_t *cb, int out_signed, uint8_t *out) {
  __m128i r, g, b;
  row_rgb(y, cr, cb, r, g, b);
  store24(r, g, b, bias24(out_signed), out);
}

void rgb15_row_sse2(const int16_t *y, const int16_t *cr, const int16_t *cb, int out_signed, int bit15,
                         uint16_t *out) {
  __m128i r, g, b;
  row_rgb(y, cr, cb, r, g, b);
  store15(r, g, b, flip15(out_signed), top15(bit15), out);
}

// The rows' arithmetic; a chroma row's terms serve two pixel rows.
void colour_block_sse2(const int16_t *cr, const int16_t *cb, const int16_t *y, int q, int depth, int out_signed,
                       int bit15, uint8_t *out) {
  const __m128i bias = bias24(out_signed), flip = flip15(out_signed), top = top15(bit15), zero = _mm_setzero_si128();
  auto spread = [](__m128i t) {
    const __m128i t16 = _mm_packs_epi32(t, t);
    return _mm_unpacklo_epi16(t16, t16);
  };
  for (int cy = 0; cy < 4; ++cy) {
    const int c = ((q >> 1) * 4 + cy) * 8 + (q & 1) * 4;
    __m128i rt, gt, bt;
    chroma_terms(_mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(cr + c)), zero),
                 _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(cb + c)), zero), rt, gt, bt);
    rt = spread(rt), gt = spread(gt), bt = spread(bt);
    for (int row = 2 * cy; row < 2 * cy + 2; ++row) {
      __m128i r, g, b;
      pixels(_mm_loadu_si128(reinterpret_cast<const __m128i *>(y + row * 8)), rt, gt, bt, r, g, b);
      if (depth == 2)
        store24(r, g, b, bias, out + row * 24);
      else // little-endian halfwords, the host's own order; the units start at even offsets
        store15(r, g, b, flip, top, reinterpret_cast<uint16_t *>(out + row * 16));
    }
  }
}

} // namespace

#ifdef MDEC_HAVE_AVX2

namespace {

#define MDEC_AVX2 __attribute__((target("avx2")))

// Two halfwords from p, as one 32-bit value in every lane.
MDEC_AVX2 inline __m256i pair_x8(const int16_t *p) {
  int32_t v;
  std::memcpy(&v, p, sizeof v);
  return _mm256_set1_epi32(v);
}

// Eight halfwords from lo in the low lane, eight from hi in the high lane.
MDEC_AVX2 inline __m256i load_2x128(const int16_t *lo, const int16_t *hi) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(lo))),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i *>(hi)), 1);
}

// An 8x8 matrix by pairs of columns: pc[p] holds row r's halfwords 2p and 2p + 1 in 32-bit lane r.
MDEC_AVX2 inline void pair_columns(const int16_t *m, __m256i *pc) {
  const __m256i r04 = load_2x128(m, m + 32), r15 = load_2x128(m + 8, m + 40);
  const __m256i r26 = load_2x128(m + 16, m + 48), r37 = load_2x128(m + 24, m + 56);
  const __m256i a0 = _mm256_unpacklo_epi32(r04, r15), a1 = _mm256_unpackhi_epi32(r04, r15);
  const __m256i a2 = _mm256_unpacklo_epi32(r26, r37), a3 = _mm256_unpackhi_epi32(r26, r37);
  pc[0] = _mm256_unpacklo_epi64(a0, a2);
  pc[1] = _mm256_unpackhi_epi64(a0, a2);
  pc[2] = _mm256_unpacklo_epi64(a1, a3);
  pc[3] = _mm256_unpackhi_epi64(a1, a3);
}

// Lane r: (the sum over c of matrix[r][c] x v[c] + FFFh) >> 13, the matrix as pair_columns gives it.
MDEC_AVX2 inline __m256i dot_rows(const __m256i *pc, const int16_t *v) {
  const __m256i s01 = _mm256_add_epi32(_mm256_madd_epi16(pc[0], pair_x8(v)), _mm256_madd_epi16(pc[1], pair_x8(v + 2)));
  const __m256i s23 =
      _mm256_add_epi32(_mm256_madd_epi16(pc[2], pair_x8(v + 4)), _mm256_madd_epi16(pc[3], pair_x8(v + 6)));
  return _mm256_srai_epi32(_mm256_add_epi32(_mm256_add_epi32(s01, s23), _mm256_set1_epi32(0xFFF)), 13);
}

// Two vectors of eight 32-bit lanes (each within 16 bits) as sixteen halfwords, a's first.
MDEC_AVX2 inline __m256i pack_in_order(__m256i a, __m256i b) {
  return _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8);
}

// Each pass as eight 32-bit lanes a vector: the scalar rule's products and integer sums (exact, so
// the order of the additions does not matter), its rounding, and the same saturation as the SSE2
// form when narrowing between the passes.
MDEC_AVX2 void idct_avx2(int16_t *b, const int16_t *table) {
  if (dc_only(b)) {
    idct_sse2(b, table);
    return;
  }
  __m256i pc[4];
  alignas(32) int16_t m[64]; // m[k][r] = the sum over c of b[r][c] x table[k][c]
  pair_columns(b, pc);
  for (int k = 0; k < 8; k += 2)
    _mm256_store_si256(reinterpret_cast<__m256i *>(m + k * 8),
                       pack_in_order(dot_rows(pc, table + k * 8), dot_rows(pc, table + k * 8 + 8)));
  pair_columns(table, pc); // out[j][k] = the sum over c of m[j][c] x table[k][c]
  for (int j = 0; j < 8; j += 2) {
    const __m256i a = dot_rows(pc, m + j * 8), c = dot_rows(pc, m + j * 8 + 8);
    // The 9-bit wrap in 32 bits, then narrowing.
    const __m256i v = pack_in_order(_mm256_srai_epi32(_mm256_slli_epi32(a, 23), 23),
                                    _mm256_srai_epi32(_mm256_slli_epi32(c, 23), 23));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(b + j * 8), v);
  }
}

// The SSE2 steps sixteen codes at a time (the rest eight at a time).
MDEC_AVX2 void coefs_avx2(const uint16_t *h, const uint16_t *qz, int32_t scale, int m, int16_t *out) {
  if (scale == 0) {
    coefs_sse2(h, qz, scale, m, out);
    return;
  }
  const __m256i sc = _mm256_set1_epi16((short)scale), low = _mm256_set1_epi16(0xFF), four = _mm256_set1_epi32(4);
  int i = 0;
  for (; i + 16 <= m; i += 16) {
    const __m256i hv = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(h + i));
    const __m256i q = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(qz + i)), low);
    const __m256i v = _mm256_srai_epi16(_mm256_slli_epi16(hv, 6), 6);
    const __m256i qk = _mm256_mullo_epi16(q, sc);
    const __m256i plo = _mm256_mullo_epi16(v, qk), phi = _mm256_mulhi_epi16(v, qk);
    // Unpacking and packing both go lane by lane, so the halfwords come back in order.
    const __m256i p0 = _mm256_srai_epi32(_mm256_add_epi32(_mm256_unpacklo_epi16(plo, phi), four), 3);
    const __m256i p1 = _mm256_srai_epi32(_mm256_add_epi32(_mm256_unpackhi_epi16(plo, phi), four), 3);
    const __m256i c = _mm256_packs_epi32(p0, p1);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i),
                        _mm256_max_epi16(_mm256_min_epi16(c, _mm256_set1_epi16(1023)), _mm256_set1_epi16(-1024)));
  }
  if (i < m)
    coefs_sse2(h + i, qz + i, scale, m - i, out + i);
}

// The colour conversion sixteen pixels (a row of both halves of a macroblock) at a time, by the
// SSE2 form's steps.
MDEC_AVX2 inline __m256i clamp16x2(__m256i v) {
  return _mm256_max_epi16(_mm256_min_epi16(v, _mm256_set1_epi16(127)), _mm256_set1_epi16(-128));
}

// Eight 32-bit terms as sixteen halfwords, each repeated over its two pixels.
MDEC_AVX2 inline __m256i spread_terms(__m256i t) {
  const __m256i t16 = _mm256_packs_epi32(t, t);
  return _mm256_unpacklo_epi16(t16, t16);
}

struct RowTerms16 {
  __m256i r, g, b; // pixels 0-7 in the low lane, 8-15 in the high lane
};

// One chroma row's terms (eight values). Sign-extended values are (value, 0 or FFFFh) pairs, and
// the factors (factor, 0) pairs, so madd gives the exact products.
MDEC_AVX2 inline RowTerms16 row_terms16(const int16_t *cr, const int16_t *cb) {
  const __m256i v = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(cr)));
  const __m256i u = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(cb)));
  const __m256i round = _mm256_set1_epi32(128);
  const __m256i rt = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(v, _mm256_set1_epi32(359)), round), 8);
  const __m256i gu = _mm256_madd_epi16(u, _mm256_set1_epi32(0xFFA8));
  const __m256i gv = _mm256_madd_epi16(v, _mm256_set1_epi32(0xFF49));
  const __m256i gt = _mm256_srai_epi32(_mm256_add_epi32(_mm256_add_epi32(gu, gv), round), 8);
  const __m256i bt = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(u, _mm256_set1_epi32(454)), round), 8);
  return {spread_terms(rt), spread_terms(gt), spread_terms(bt)};
}

// 48 bytes of R, G, B triples from sixteen pixels' channels, biased unless signed.
MDEC_AVX2 inline void store24x2(__m256i r, __m256i g, __m256i b, __m256i bias, uint8_t *out) {
  const __m256i rg = _mm256_xor_si256(_mm256_packs_epi16(r, g), bias); // per lane: R 0-7, G 8-15
  const __m256i bb = _mm256_xor_si256(_mm256_packs_epi16(b, b), bias); // per lane: B 0-7
  constexpr char x = -128;                                              // a zero byte
  const __m256i rg0 = _mm256_setr_epi8(0, 8, x, 1, 9, x, 2, 10, x, 3, 11, x, 4, 12, x, 5, //
                                       0, 8, x, 1, 9, x, 2, 10, x, 3, 11, x, 4, 12, x, 5);
  const __m256i b0 = _mm256_setr_epi8(x, x, 0, x, x, 1, x, x, 2, x, x, 3, x, x, 4, x, //
                                      x, x, 0, x, x, 1, x, x, 2, x, x, 3, x, x, 4, x);
  const __m256i rg1 = _mm256_setr_epi8(13, x, 6, 14, x, 7, 15, x, x, x, x, x, x, x, x, x, //
                                       13, x, 6, 14, x, 7, 15, x, x, x, x, x, x, x, x, x);
  const __m256i b1 = _mm256_setr_epi8(x, 5, x, x, 6, x, x, 7, x, x, x, x, x, x, x, x, //
                                      x, 5, x, x, 6, x, x, 7, x, x, x, x, x, x, x, x);
  const __m256i first = _mm256_or_si256(_mm256_shuffle_epi8(rg, rg0), _mm256_shuffle_epi8(bb, b0));
  const __m256i rest = _mm256_or_si256(_mm256_shuffle_epi8(rg, rg1), _mm256_shuffle_epi8(bb, b1));
  _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm256_castsi256_si128(first));
  _mm_storel_epi64(reinterpret_cast<__m128i *>(out + 16), _mm256_castsi256_si128(rest));
  _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 24), _mm256_extracti128_si256(first, 1));
  _mm_storel_epi64(reinterpret_cast<__m128i *>(out + 40), _mm256_extracti128_si256(rest, 1));
}

// Sixteen 15-bit halfwords; flip is 4210h when signed, top 8000h when bit 15 is set.
MDEC_AVX2 inline __m256i five_bits(__m256i c) {
  return _mm256_min_epi16(_mm256_srli_epi16(_mm256_add_epi16(c, _mm256_set1_epi16(132)), 3), _mm256_set1_epi16(31));
}
MDEC_AVX2 inline void store15x2(__m256i r, __m256i g, __m256i b, __m256i flip, __m256i top, uint16_t *out) {
  const __m256i px = _mm256_or_si256(five_bits(r), _mm256_or_si256(_mm256_slli_epi16(five_bits(g), 5),
                                                                   _mm256_slli_epi16(five_bits(b), 10)));
  _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), _mm256_or_si256(_mm256_xor_si256(px, flip), top));
}

// Sixteen pixels: luma yv, one chroma row's terms; 48 bytes (depth 2) or 32 bytes out.
MDEC_AVX2 inline void row16(__m256i yv, const RowTerms16 &t, int depth, int out_signed, int bit15, uint8_t *out) {
  const __m256i r = clamp16x2(_mm256_add_epi16(yv, t.r));
  const __m256i g = clamp16x2(_mm256_add_epi16(yv, t.g));
  const __m256i b = clamp16x2(_mm256_add_epi16(yv, t.b));
  if (depth == 2)
    store24x2(r, g, b, _mm256_set1_epi8(out_signed ? 0 : (char)0x80), out);
  else // little-endian halfwords, the host's own order; the units start at even offsets
    store15x2(r, g, b, _mm256_set1_epi16(out_signed ? 0x4210 : 0), _mm256_set1_epi16(bit15 ? (short)0x8000 : 0),
              reinterpret_cast<uint16_t *>(out));
}

// Two rows (one chroma row's) a step: the chroma row's four values repeated for each row.
MDEC_AVX2 void colour_block_avx2(const int16_t *cr, const int16_t *cb, const int16_t *y, int q, int depth,
                                 int out_signed, int bit15, uint8_t *out) {
  for (int cy = 0; cy < 4; ++cy) {
    const int16_t *c = cr + ((q >> 1) * 4 + cy) * 8 + (q & 1) * 4, *u = cb + (c - cr);
    alignas(16) const int16_t c8[8] = {c[0], c[1], c[2], c[3], c[0], c[1], c[2], c[3]};
    alignas(16) const int16_t u8[8] = {u[0], u[1], u[2], u[3], u[0], u[1], u[2], u[3]};
    row16(load_2x128(y + 16 * cy, y + 16 * cy + 8), row_terms16(c8, u8), depth, out_signed, bit15,
          out + 2 * cy * (depth == 2 ? 24 : 16));
  }
}

// One row of eight pixels: the low lanes of the sixteen-pixel steps.
MDEC_AVX2 void row8_avx2(const int16_t *y, const int16_t *cr, const int16_t *cb, int depth, int out_signed,
                         int bit15, uint8_t *out) {
  alignas(16) int16_t c8[8] = {cr[0], cr[1], cr[2], cr[3]}, u8[8] = {cb[0], cb[1], cb[2], cb[3]};
  alignas(32) uint8_t whole[48];
  const __m256i yv = _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(y)));
  row16(yv, row_terms16(c8, u8), depth, out_signed, bit15, whole);
  std::memcpy(out, whole, depth == 2 ? 24 : 16);
}

void rgb24_row_avx2(const int16_t *y, const int16_t *cr, const int16_t *cb, int out_signed, uint8_t *out) {
  row8_avx2(y, cr, cb, 2, out_signed, 0, out);
}

void rgb15_row_avx2(const int16_t *y, const int16_t *cr, const int16_t *cb, int out_signed, int bit15,
                    uint16_t *out) {
  row8_avx2(y, cr, cb, 3, out_signed, bit15, reinterpret_cast<uint8_t *>(out));
}

} // namespace

#endif

#else

int mdec_walk_simd(const uint16_t *in, uint32_t &pos, uint32_t n, uint16_t *h, uint16_t *k) {
  return mdec_walk_scalar(in, pos, n, h, k);
}

#endif

const MdecForms mdec_scalar_forms = {"scalar",
                                     mdec_walk_scalar,
                                     mdec_coefs_scalar,
                                     mdec_idct_scalar,
                                     mdec_rgb24_row_scalar,
                                     mdec_rgb15_row_scalar,
                                     mdec_colour_block_scalar};

namespace {

#ifdef MDEC_HAVE_SSE2
const MdecForms kSse2Forms = {"sse2",         mdec_walk_simd, coefs_sse2, idct_sse2, rgb24_row_sse2, rgb15_row_sse2,
                              colour_block_sse2};
#endif
#ifdef MDEC_HAVE_AVX2
const MdecForms kAvx2Forms = {"avx2",         mdec_walk_simd, coefs_avx2, idct_avx2, rgb24_row_avx2, rgb15_row_avx2,
                              colour_block_avx2};

bool have_avx2() {
  __builtin_cpu_init(); // in case this runs before the constructor that sets it up
  return __builtin_cpu_supports("avx2");
}
#endif

} // namespace

int mdec_vector_forms(const MdecForms **forms) {
  int n = 0;
#ifdef MDEC_HAVE_SSE2
  forms[n++] = &kSse2Forms;
#ifdef MDEC_HAVE_AVX2
  if (have_avx2())
    forms[n++] = &kAvx2Forms;
#endif
#else
  forms[n++] = &mdec_scalar_forms; // a scalar build
#endif
  return n;
}

const MdecForms &mdec_simd_forms() {
  // Chosen at the first call, whatever order static initialisers run in.
  static const MdecForms *const widest = [] {
    const MdecForms *forms[kMdecForms];
    return forms[mdec_vector_forms(forms) - 1];
  }();
  return *widest;
}
