// Triangles: flat, Gouraud, textured and shaded textured, through one scanline walk with 32.32
// edge slopes (left and top edges in, right and bottom out), into native VRAM, the upscaled
// shadow and the current native-wide surface. Colours and texture coordinates are the planes
// through the three vertices, evaluated at each pixel's own position as the console does (not
// carried down the edges and across the span); colours keep 8 bits up to the write, where
// shaded and modulated pixels are dithered when the draw mode asks. Float attributes are single
// precision; this file is built without floating-point contraction so that every product and sum
// is rounded on its own, whatever the target's instruction set.
#include <cstddef>

#include "render/sw_renderer.h"
#include "render/sw_span.h"

extern "C" {
int32_t sw_plain_spans;
}

namespace {

enum Kind { kFlat, kGouraud, kTextured, kShadedTextured };

struct Vert {
  int32_t x, y;
  int32_t u, v;    // texel coordinates
  int32_t c[3];    // 8-bit red, green, blue
  float q;         // perspective weight
};

struct Tex {
  uint32_t clut_x, clut_y, texpage;
  int32_t raw;
  int32_t perspective;
  bool own_texels; // the triangle may cover pixels it reads as texels or CLUT entries
};

// One edge from a to b (a above b): its 32.32 slope and the vertices for its attributes.
struct Edge {
  const Vert *a, *b;
  int64_t k;
  int32_t dy;
};

Edge make_edge(const Vert *a, const Vert *b) {
  Edge e{a, b, 0, b->y - a->y};
  if (e.dy > 0) {
    const int64_t dx = (int64_t)b->x - a->x;
    const int64_t round = dx > 0 ? e.dy - 1 : dx < 0 ? -(int64_t)(e.dy - 1) : 0;
    e.k = (dx * 4294967296ll + round) / e.dy;
  }
  return e;
}

// The edge's crossing of row y rounded up to the next column (a floor shift of the 32.32 sum).
inline int32_t edge_x(const Edge &e, int32_t y) {
  return e.a->x + (int32_t)((e.k * (int64_t)(y - e.a->y) + 0xFFFFF800ll) >> 32);
}

// The float attributes a triangle carries.
enum { kU, kV, kQ, kUq, kVq, kR, kG, kB, kAttrs };

// A plane value within this much below an integer counts as that integer: float and fixed-point
// rounding never take a value the vertices give exactly (a texel, a colour) below it.
constexpr float kPlaneBias = 1.0f / 1024.0f;
constexpr int64_t kPlaneBias32 = 1ll << 16;

// The triangle's attributes as planes through its three vertices: on pixel (x, y) an attribute
// is base + gx (x - ox) + gy (y - oy), (ox, oy) the first vertex, truncated where it becomes an
// integer. Float attributes in single precision; Gouraud colours (8 bits) in 32.32 fixed point.
struct Plane {
  int32_t ox, oy;
  float base[kAttrs], gx[kAttrs], gy[kAttrs];
  int64_t cbase[3], cgx[3], cgy[3];
};

// n / d to the nearest integer, halves away from zero (d != 0).
inline int64_t div_nearest(int64_t n, int64_t d) {
  if (d < 0)
    n = -n, d = -d;
  return n >= 0 ? (n + d / 2) / d : -((d / 2 - n) / d);
}

template <Kind K> Plane make_plane(const Vert (&v)[3], int32_t perspective) {
  Plane p{};
  p.ox = v[0].x;
  p.oy = v[0].y;
  if (K == kFlat)
    return p;
  const int64_t x1 = (int64_t)v[1].x - v[0].x, y1 = (int64_t)v[1].y - v[0].y;
  const int64_t x2 = (int64_t)v[2].x - v[0].x, y2 = (int64_t)v[2].y - v[0].y;
  const int64_t area = x1 * y2 - x2 * y1; // zero: no pixels, only the bases matter
  if (K == kGouraud) {
    for (int i = 0; i < 3; ++i) {
      const int64_t a1 = v[1].c[i] - v[0].c[i], a2 = v[2].c[i] - v[0].c[i];
      p.cbase[i] = ((int64_t)v[0].c[i] << 32) + kPlaneBias32;
      if (area) {
        p.cgx[i] = div_nearest((a1 * y2 - a2 * y1) * 4294967296ll, area);
        p.cgy[i] = div_nearest((a2 * x1 - a1 * x2) * 4294967296ll, area);
      }
    }
    return p;
  }
  // Single precision: the numerators of integer attributes are exact (differences below 2^8
  // times coordinates below 2^13), and the two roundings of the gradient stay far below the
  // bias across any triangle.
  const float fx1 = (float)x1, fy1 = (float)y1, fx2 = (float)x2, fy2 = (float)y2;
  const float inv = area ? 1.0f / (float)area : 0.0f;
  const auto plane = [&](int k, float a0, float a1, float a2, float bias) {
    const float d1 = a1 - a0, d2 = a2 - a0;
    p.base[k] = a0 + bias;
    p.gx[k] = (d1 * fy2 - d2 * fy1) * inv;
    p.gy[k] = (d2 * fx1 - d1 * fx2) * inv;
  };
  plane(kU, (float)v[0].u, (float)v[1].u, (float)v[2].u, kPlaneBias);
  plane(kV, (float)v[0].v, (float)v[1].v, (float)v[2].v, kPlaneBias);
  if (perspective) {
    plane(kQ, v[0].q, v[1].q, v[2].q, 0.0f);
    plane(kUq, (float)v[0].u * v[0].q, (float)v[1].u * v[1].q, (float)v[2].u * v[2].q, 0.0f);
    plane(kVq, (float)v[0].v * v[0].q, (float)v[1].v * v[1].q, (float)v[2].v * v[2].q, 0.0f);
  }
  if (K == kShadedTextured)
    for (int i = 0; i < 3; ++i)
      plane(kR + i, (float)v[0].c[i], (float)v[1].c[i], (float)v[2].c[i], kPlaneBias);
  return p;
}

// The float attributes of one pixel (the left end of a span): only those the kind uses.
struct Side {
  int32_t x;
  float a[kAttrs];
};

inline float plane_at(const Plane &p, int k, int32_t x, int32_t y) {
  return (p.base[k] + p.gx[k] * (float)(x - p.ox)) + p.gy[k] * (float)(y - p.oy);
}

template <Kind K> void plane_side(Side &s, const Plane &p, int32_t y, int32_t x, int32_t perspective) {
  s.x = x;
  if (K == kFlat || K == kGouraud)
    return;
  s.a[kU] = plane_at(p, kU, x, y);
  s.a[kV] = plane_at(p, kV, x, y);
  if (perspective)
    for (int i = kQ; i <= kVq; ++i)
      s.a[i] = plane_at(p, i, x, y);
  if (K == kShadedTextured)
    for (int i = kR; i <= kB; ++i)
      s.a[i] = plane_at(p, i, x, y);
}


// Spans are worked in chunks: first the attributes of all of a chunk's pixels in one loop that
// the compiler turns into vector code (each value exactly as the per-pixel formula gives it; the
// loop runs to a multiple of 8 lanes, the extra lanes are computed and never used), then the
// texels and the write rule pixel by pixel.
constexpr int32_t kChunk = 64, kLanes = 8;

struct Chunk {
  alignas(32) float fu[kChunk], fv[kChunk];
  alignas(32) int32_t word[kChunk], shift[kChunk], m[3][kChunk];
};

inline int32_t lanes(int32_t n) { return (n + kLanes - 1) & ~(kLanes - 1); }

// Texel coordinates (u, v) of the chunk's pixels x0 .. x0 + n - 1 as floats, from the left end l
// of the span and the planes' steps d along a row: affine, or perspective-correct where the
// interpolated weight is above 1e-12. With `colours`, also the shaded kind's modulation factors.
template <bool Perspective, bool Colours>
inline void chunk_attrs(Chunk &c, int32_t x0, int32_t n, const Side &l, const float *d) {
  const int32_t j0 = x0 - l.x;
  const float u0 = l.a[kU], v0 = l.a[kV], du = d[kU], dv = d[kV];
  const float q0 = l.a[kQ], uq0 = l.a[kUq], vq0 = l.a[kVq], dq = d[kQ], duq = d[kUq], dvq = d[kVq];
  const float r0 = l.a[kR], g0 = l.a[kG], b0 = l.a[kB], dr = d[kR], dg = d[kG], db = d[kB];
  const int32_t end = lanes(n);
  for (int32_t j = 0; j < end; ++j) {
    const float w = (float)(j0 + j);
    float u = u0 + du * w, v = v0 + dv * w;
    if (Perspective) {
      const float q = q0 + dq * w;
      const float pu = (uq0 + duq * w) / q, pv = (vq0 + dvq * w) / q;
      u = q > 1e-12f ? pu : u;
      v = q > 1e-12f ? pv : v;
    }
    c.fu[j] = u;
    c.fv[j] = v;
    if (Colours) {
      const int32_t r = (int32_t)(r0 + dr * w), g = (int32_t)(g0 + dg * w), b = (int32_t)(b0 + db * w);
      c.m[0][j] = r < 0 ? 0 : r > 255 ? 255 : r;
      c.m[1][j] = g < 0 ? 0 : g > 255 ? 255 : g;
      c.m[2][j] = b < 0 ? 0 : b > 255 ? 255 : b;
    }
  }
}

// The VRAM word of each unfiltered texel and the texel's bit position in it, from float u, v
// (kept inside the int range for the unused lanes) through the texture window.
template <uint32_t Depth> inline void chunk_words(Chunk &c, int32_t n, uint32_t texpage) {
  constexpr int32_t kPerWord = Depth == 0 ? 4 : Depth == 1 ? 2 : 1, kShift = Depth == 0 ? 2 : Depth == 1 ? 1 : 0;
  const int32_t px = (int32_t)(texpage & 15u) * 64, page_y = (int32_t)((texpage >> 4) & 1u) * 256;
  const int32_t mx = ~(g_tw_mask_x * 8), my = ~(g_tw_mask_y * 8);
  const int32_t ox = (g_tw_off_x & g_tw_mask_x) * 8, oy = (g_tw_off_y & g_tw_mask_y) * 8;
  const int32_t end = lanes(n);
  for (int32_t j = 0; j < end; ++j) {
    const float fu = c.fu[j] < -1e9f ? -1e9f : c.fu[j] > 1e9f ? 1e9f : c.fu[j];
    const float fv = c.fv[j] < -1e9f ? -1e9f : c.fv[j] > 1e9f ? 1e9f : c.fv[j];
    const int32_t u = (((int32_t)fu & 255) & mx) | ox, v = (((int32_t)fv & 255) & my) | oy;
    c.word[j] = ((v + page_y) & 511) * 1024 + ((px + (u >> kShift)) & 1023);
    c.shift[j] = (u & (kPerWord - 1)) * (16 / kPerWord);
  }
}

// Texel t of chunk pixel j at column x: the shaded kind's factors or (mr, mg, mb), dithered when
// `dither` is not null.
inline void put_texel(uint16_t *p, uint32_t t, int32_t raw, const Chunk &c, int32_t j, bool shaded, uint32_t mr,
                      uint32_t mg, uint32_t mb, const int8_t *dither, int32_t x) {
  if (shaded)
    mr = (uint32_t)c.m[0][j], mg = (uint32_t)c.m[1][j], mb = (uint32_t)c.m[2][j];
  if (dither)
    sw_put_texel_dithered(p, t, raw, mr, mg, mb, dither[x & 3]);
  else
    sw_put_texel(p, t, raw, mr, mg, mb);
}

// Fetches and writes the chunk's texels; dither, when not null, the dither offsets of the row by
// the column's x & 3, x the chunk's first column.
template <uint32_t Depth>
inline void chunk_put_texels(uint16_t *p, const Chunk &c, int32_t n, const Tex &tx, bool shaded,
                             const int8_t *dither, int32_t x) {
  const uint16_t *clut = g_vram + (tx.clut_y & 511u) * 1024u;
  const uint32_t clut_x = tx.clut_x;
  const int32_t raw = tx.raw;
  const uint32_t mr = g_mod_r, mg = g_mod_g, mb = g_mod_b;
  for (int32_t j = 0; j < n; ++j) {
    const uint32_t w = g_vram[c.word[j]];
    uint16_t t;
    if (Depth == 0)
      t = clut[(clut_x + ((w >> c.shift[j]) & 15u)) & 1023u];
    else if (Depth == 1)
      t = clut[(clut_x + ((w >> c.shift[j]) & 255u)) & 1023u];
    else
      t = (uint16_t)w;
    put_texel(p + j, t, raw, c, j, shaded, mr, mg, mb, dither, x + j);
  }
}

template <uint32_t Depth>
inline void chunk_unfiltered(uint16_t *p, Chunk &c, int32_t n, const Tex &tx, bool shaded, const int8_t *dither,
                             int32_t x) {
  chunk_words<Depth>(c, n, tx.texpage);
  chunk_put_texels<Depth>(p, c, n, tx, shaded, dither, x);
}

#ifdef SW_HAVE_SSE2
// Textured triangles in vector lanes: each lane's attributes by exactly the per-pixel formula
// (the same single-precision operations), every texel of a chunk fetched before any of its
// pixels is written (only for triangles that cover none of the texels and CLUT entries they
// read), then the write rule eight pixels at a time. Eight lanes are worked as two of four with
// SSE2, or as one of eight with AVX2 where the processor has it.
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define SW_HAVE_AVX2 1
#define SW_AVX2 __attribute__((target("avx2"))) inline
#endif

// The texture page, window and CLUT of a triangle, as the lanes use them.
struct PageConsts {
  int32_t mx, my, ox, oy, px, page_y;
  const uint8_t *bytes;  // VRAM as bytes: 4- and 8-bit texels are read by their byte
  const uint16_t *clut;  // the CLUT's first entry, or a copy when the row wraps past x 1023
  uint16_t copy[256];
  PageConsts(uint32_t texpage, uint32_t clut_x, uint32_t clut_y)
      : mx(~(g_tw_mask_x * 8)), my(~(g_tw_mask_y * 8)), ox((g_tw_off_x & g_tw_mask_x) * 8),
        oy((g_tw_off_y & g_tw_mask_y) * 8), px((int32_t)(texpage & 15u) * 64),
        page_y((int32_t)((texpage >> 4) & 1u) * 256), bytes((const uint8_t *)g_vram) {
    const uint16_t *row = g_vram + (clut_y & 511u) * 1024u;
    const uint32_t x = clut_x & 1023u, entries = ((texpage >> 7) & 3u) == 0 ? 16u : 256u;
    clut = row + x;
    if (x + entries > 1024u) {
      for (uint32_t i = 0; i < entries; ++i)
        copy[i] = row[(x + i) & 1023u];
      clut = copy;
    }
  }
};

// The texel of one lane: idx is the texel's VRAM byte (4-, 8-bit; sh the nibble's shift) or
// word (15-bit).
template <uint32_t Depth> SW_INLINE int texel(const PageConsts &pc, uint32_t idx, int32_t sh) {
  if (Depth == 0)
    return pc.clut[(pc.bytes[idx] >> sh) & 15];
  if (Depth == 1)
    return pc.clut[pc.bytes[idx]];
  return g_vram[idx];
}

// The texels of eight lanes, in one vector.
template <uint32_t Depth> SW_INLINE __m128i texels8(const PageConsts &pc, const uint32_t *idx, const int32_t *sh) {
  __m128i t = _mm_cvtsi32_si128(texel<Depth>(pc, idx[0], sh[0]));
  t = _mm_insert_epi16(t, texel<Depth>(pc, idx[1], sh[1]), 1);
  t = _mm_insert_epi16(t, texel<Depth>(pc, idx[2], sh[2]), 2);
  t = _mm_insert_epi16(t, texel<Depth>(pc, idx[3], sh[3]), 3);
  t = _mm_insert_epi16(t, texel<Depth>(pc, idx[4], sh[4]), 4);
  t = _mm_insert_epi16(t, texel<Depth>(pc, idx[5], sh[5]), 5);
  t = _mm_insert_epi16(t, texel<Depth>(pc, idx[6], sh[6]), 6);
  return _mm_insert_epi16(t, texel<Depth>(pc, idx[7], sh[7]), 7);
}

template <uint32_t Depth> constexpr int kTexelShift = Depth == 0 ? 2 : Depth == 1 ? 1 : 0;

// Eight pixels' texels and, for the shaded kind, modulation factors.
struct Group {
  __m128i tex, mr, mg, mb;
};

template <uint32_t Depth, bool Perspective, bool Shaded> struct Lanes4 {
  __m128 u0, v0, du, dv, q0, dq, uq0, duq, vq0, dvq, r0, dr, g0, dg, b0, db;
  __m128i mx, my, ox, oy, px, page_y;

  explicit Lanes4(const PageConsts &p)
      : mx(_mm_set1_epi32(p.mx)), my(_mm_set1_epi32(p.my)), ox(_mm_set1_epi32(p.ox)), oy(_mm_set1_epi32(p.oy)),
        px(_mm_set1_epi32(p.px)), page_y(_mm_set1_epi32(p.page_y)) {}

  // A row: the attributes of its left end l and their steps along the row, the planes' gx.
  SW_INLINE void row(const Side &l, const Plane &p) {
    const __m128 l0 = _mm_loadu_ps(l.a), l1 = _mm_loadu_ps(l.a + 4);
    const __m128 d0 = _mm_loadu_ps(p.gx), d1 = _mm_loadu_ps(p.gx + 4);
    u0 = _mm_shuffle_ps(l0, l0, 0x00), v0 = _mm_shuffle_ps(l0, l0, 0x55);
    du = _mm_shuffle_ps(d0, d0, 0x00), dv = _mm_shuffle_ps(d0, d0, 0x55);
    if (Perspective) {
      q0 = _mm_shuffle_ps(l0, l0, 0xAA), dq = _mm_shuffle_ps(d0, d0, 0xAA);
      uq0 = _mm_shuffle_ps(l0, l0, 0xFF), duq = _mm_shuffle_ps(d0, d0, 0xFF);
      vq0 = _mm_shuffle_ps(l1, l1, 0x00), dvq = _mm_shuffle_ps(d1, d1, 0x00);
    }
    if (Shaded) {
      r0 = _mm_shuffle_ps(l1, l1, 0x55), dr = _mm_shuffle_ps(d1, d1, 0x55);
      g0 = _mm_shuffle_ps(l1, l1, 0xAA), dg = _mm_shuffle_ps(d1, d1, 0xAA);
      b0 = _mm_shuffle_ps(l1, l1, 0xFF), db = _mm_shuffle_ps(d1, d1, 0xFF);
    }
  }

  static SW_INLINE __m128 lerp(__m128 a, __m128 d, __m128 w) { return _mm_add_ps(a, _mm_mul_ps(d, w)); }
  // The coordinate kept inside the int range, truncated, wrapped to the page and windowed.
  static SW_INLINE __m128i coord(__m128 f, __m128i mask, __m128i off) {
    f = _mm_max_ps(_mm_set1_ps(-1e9f), _mm_min_ps(_mm_set1_ps(1e9f), f));
    const __m128i i = _mm_and_si128(_mm_cvttps_epi32(f), _mm_set1_epi32(255));
    return _mm_or_si128(_mm_and_si128(i, mask), off);
  }
  // Components truncated, packed to 16 bits (saturating keeps the order) and clamped to 0..255.
  static SW_INLINE __m128i clamp_pack(__m128i a, __m128i b) {
    return _mm_min_epi16(_mm_max_epi16(_mm_packs_epi32(a, b), _mm_setzero_si128()), _mm_set1_epi16(255));
  }

  // Four lanes from pixel j (counted from the left edge): texel addresses into idx and sh.
  SW_INLINE void four(int32_t j, uint32_t *idx, int32_t *sh, __m128i *r, __m128i *g, __m128i *b) const {
    const __m128 w = _mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(j), _mm_setr_epi32(0, 1, 2, 3)));
    __m128 u = lerp(u0, du, w), v = lerp(v0, dv, w);
    if (Perspective) {
      const __m128 q = lerp(q0, dq, w);
      const __m128 pu = _mm_div_ps(lerp(uq0, duq, w), q), pv = _mm_div_ps(lerp(vq0, dvq, w), q);
      const __m128 ok = _mm_cmpgt_ps(q, _mm_set1_ps(1e-12f));
      u = _mm_or_ps(_mm_and_ps(ok, pu), _mm_andnot_ps(ok, u));
      v = _mm_or_ps(_mm_and_ps(ok, pv), _mm_andnot_ps(ok, v));
    }
    const __m128i iu = coord(u, mx, ox), iv = coord(v, my, oy);
    const __m128i word =
        _mm_add_epi32(_mm_slli_epi32(_mm_and_si128(_mm_add_epi32(iv, page_y), _mm_set1_epi32(511)), 10),
                      _mm_and_si128(_mm_add_epi32(px, _mm_srli_epi32(iu, kTexelShift<Depth>)), _mm_set1_epi32(1023)));
    if (Depth == 0) {
      _mm_store_si128((__m128i *)idx, _mm_add_epi32(_mm_slli_epi32(word, 1),
                                                    _mm_and_si128(_mm_srli_epi32(iu, 1), _mm_set1_epi32(1))));
      _mm_store_si128((__m128i *)sh, _mm_slli_epi32(_mm_and_si128(iu, _mm_set1_epi32(1)), 2));
    } else if (Depth == 1) {
      _mm_store_si128((__m128i *)idx, _mm_add_epi32(_mm_slli_epi32(word, 1), _mm_and_si128(iu, _mm_set1_epi32(1))));
    } else {
      _mm_store_si128((__m128i *)idx, word);
    }
    if (Shaded) {
      *r = _mm_cvttps_epi32(lerp(r0, dr, w));
      *g = _mm_cvttps_epi32(lerp(g0, dg, w));
      *b = _mm_cvttps_epi32(lerp(b0, db, w));
    }
  }
  // Eight pixels from pixel j.
  SW_INLINE Group eight(int32_t j, const PageConsts &pc) const {
    alignas(16) uint32_t idx[8];
    alignas(16) int32_t sh[8] = {};
    __m128i r[2], g[2], b[2];
    four(j, idx, sh, r, g, b);
    four(j + 4, idx + 4, sh + 4, r + 1, g + 1, b + 1);
    Group o;
    o.tex = texels8<Depth>(pc, idx, sh);
    if (Shaded) {
      o.mr = clamp_pack(r[0], r[1]);
      o.mg = clamp_pack(g[0], g[1]);
      o.mb = clamp_pack(b[0], b[1]);
    }
    return o;
  }
};

#ifdef SW_HAVE_AVX2
// Eight rows of a triangle worked out together (lane i for the block's row i): the span
// [x0, x1) inside the target, the left edge's column xl, and the attributes at the left end with
// their steps along the row (as Lanes4::row takes them for one row).
struct RowBlock {
  alignas(32) int32_t x0[8], x1[8], xl[8];
  // l[k] at at[8 k], d[k] at at[8 (kAttrs + k)]: each row's from one pointer.
  static constexpr int kD = kAttrs;
  alignas(32) float at[2 * kAttrs * 8];
};

// The same as one lane of eight (inlined only into the AVX2 triangle, which flattens its calls),
// each group taking its row's attributes from a RowBlock.
template <uint32_t Depth, bool Perspective, bool Shaded> struct Lanes8 {
  // The window's masks (with the wrap to the page) and offsets, v's offset with the page's rows,
  // and the page's first byte column.
  __m256i mx, my, ox, oy, px2;

  SW_AVX2 explicit Lanes8(const PageConsts &p)
      : mx(_mm256_set1_epi32(p.mx & 255)), my(_mm256_set1_epi32(p.my & 255)), ox(_mm256_set1_epi32(p.ox)),
        oy(_mm256_set1_epi32(p.oy + p.page_y)), px2(_mm256_set1_epi32(p.px * 2)) {}

  static SW_AVX2 __m256 lerp(__m256 a, __m256 d, __m256 w) { return _mm256_add_ps(a, _mm256_mul_ps(d, w)); }
  // Truncated, windowed (the mask keeps 8 bits) and offset. Affine coordinates lie between the
  // vertices' (raster() sends a triangle whose uv could pass the int range elsewhere); the
  // perspective ones are kept inside the range first.
  static SW_AVX2 __m256i coord(__m256 f, __m256i mask, __m256i off) {
    if (Perspective)
      f = _mm256_max_ps(_mm256_set1_ps(-1e9f), _mm256_min_ps(_mm256_set1_ps(1e9f), f));
    return _mm256_or_si256(_mm256_and_si256(_mm256_cvttps_epi32(f), mask), off);
  }

  // Attribute k at w of the row whose values start at a (a RowBlock's at + i).
  static SW_AVX2 __m256 attr(const float *a, int k, __m256 w) {
    return lerp(_mm256_broadcast_ss(a + 8 * k), _mm256_broadcast_ss(a + 8 * (RowBlock::kD + k)), w);
  }

  // The numbers of eight pixels from pixel j (counted from the left edge), as floats.
  static SW_AVX2 __m256 pixels(int32_t j) {
    return _mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(j), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
  }

  // Eight pixels j (pixels() of the first) of row i.
  SW_AVX2 Group eight(const RowBlock &rb, int32_t i, __m256 j, const PageConsts &pc) const {
    const float *a = rb.at + i;
    const __m256 w = j;
    __m256 u = attr(a, kU, w), v = attr(a, kV, w);
    if (Perspective) {
      const __m256 q = attr(a, kQ, w);
      const __m256 pu = _mm256_div_ps(attr(a, kUq, w), q), pv = _mm256_div_ps(attr(a, kVq, w), q);
      const __m256 ok = _mm256_cmp_ps(q, _mm256_set1_ps(1e-12f), _CMP_GT_OQ);
      u = _mm256_blendv_ps(u, pu, ok);
      v = _mm256_blendv_ps(v, pv, ok);
    }
    // The texel's VRAM byte: row (v plus the page's) times 2048, plus the page's byte column
    // and u's bytes, wrapped to the row.
    const __m256i iu = coord(u, mx, ox), iv = coord(v, my, oy);
    const __m256i ub = Depth == 0 ? _mm256_srli_epi32(iu, 1) : Depth == 1 ? iu : _mm256_add_epi32(iu, iu);
    const __m256i byte = _mm256_add_epi32(_mm256_slli_epi32(iv, 11),
                                          _mm256_and_si256(_mm256_add_epi32(px2, ub), _mm256_set1_epi32(2047)));
    alignas(32) uint32_t idx[8];
    alignas(32) int32_t sh[8] = {};
    _mm256_store_si256((__m256i *)idx, Depth == 2 ? _mm256_srli_epi32(byte, 1) : byte);
    if (Depth == 0)
      _mm256_store_si256((__m256i *)sh, _mm256_slli_epi32(_mm256_and_si256(iu, _mm256_set1_epi32(1)), 2));
    Group o;
    o.tex = texels8<Depth>(pc, idx, sh);
    if (Shaded) {
      // The factors lie between the vertices' 0..255 (every pixel lies inside the triangle): no
      // clamp.
      const __m256i rg = _mm256_permute4x64_epi64(
          _mm256_packs_epi32(_mm256_cvttps_epi32(attr(a, kR, w)), _mm256_cvttps_epi32(attr(a, kG, w))), 0xD8);
      const __m256i bi = _mm256_cvttps_epi32(attr(a, kB, w));
      o.mr = _mm256_castsi256_si128(rg);
      o.mg = _mm256_extracti128_si256(rg, 1);
      o.mb = _mm_packs_epi32(_mm256_castsi256_si128(bi), _mm256_extracti128_si256(bi, 1));
    }
    return o;
  }
};
#endif

// The row walk of one triangle on one target, as raster() sets it up.
struct TriRows {
  const Edge *lng, *upper, *lower;
  int32_t mid_y, y0, y1, cx1, cx2;
  const Plane *plane;
  bool dither; // modulated texels are dithered
};

// Pixels x0 .. x1 - 1 of a row whose left edge is at lx, eight at a time.
template <int Mode, bool Shaded, class Lanes>
SW_INLINE void row_groups(uint16_t *row, int32_t x0, int32_t x1, int32_t lx, const Lanes &lanes, const PageConsts &pc,
                          const sw_span::Writer &wr, const uint16_t *end) {
  const __m128i lane = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
  for (int32_t x = x0; x < x1; x += sw_span::kGroup) {
    Group g = lanes.eight(x - lx, pc);
    const int32_t left = x1 - x;
    if (left < sw_span::kGroup)
      g.tex = _mm_and_si128(g.tex, _mm_cmpgt_epi16(_mm_set1_epi16((int16_t)left), lane));
    wr.put8<Mode>(row + x, g.tex, g.mr, g.mg, g.mb, Shaded, left, end);
  }
}

// Every row, eight pixels at a time: their texels and factors, then the write rule. Lanes past
// a row's last pixel get texel 0 and keep their pixel.
template <class Lanes, uint32_t Depth, bool Perspective, bool Shaded>
SW_INLINE void fast_rows(const SwRasterTarget &t, const TriRows &tr, const Tex &tx, const PageConsts &pc,
                         Lanes &lanes) {
  constexpr Kind K = Shaded ? kShadedTextured : kTextured; // raw shaded texels need no colours
  const uint16_t *end = t.pixels + (size_t)t.width * (size_t)t.height;
  sw_span::Writer wr(tx.raw, g_mod_r, g_mod_g, g_mod_b);
  Side l{};
  const bool dirty = t.pixels == g_vram && g_psx_vram_dirty_tracking;
  for (int32_t y = tr.y0; y < tr.y1; ++y) {
    const bool above = y < tr.mid_y;
    const Edge &short_edge = above ? *tr.upper : *tr.lower;
    const int32_t xa = edge_x(*tr.lng, y), xb = edge_x(short_edge, y);
    const int32_t xl = xa < xb ? xa : xb, xr = xa < xb ? xb : xa;
    const int32_t x0 = xl > tr.cx1 ? xl : tr.cx1, x1 = xr < tr.cx2 ? xr : tr.cx2;
    if (x0 >= x1)
      continue;
    plane_side<K>(l, *tr.plane, y, xl, Perspective);
    lanes.row(l, *tr.plane);
    if (tr.dither)
      wr.dither_row(y, x0);
    uint16_t *row = t.pixels + (size_t)y * (size_t)t.width;
    switch (wr.blend_mode()) {
    case -1: row_groups<-1, Shaded>(row, x0, x1, xl, lanes, pc, wr, end); break;
    case 0: row_groups<0, Shaded>(row, x0, x1, xl, lanes, pc, wr, end); break;
    case 1: row_groups<1, Shaded>(row, x0, x1, xl, lanes, pc, wr, end); break;
    case 2: row_groups<2, Shaded>(row, x0, x1, xl, lanes, pc, wr, end); break;
    default: row_groups<3, Shaded>(row, x0, x1, xl, lanes, pc, wr, end); break;
    }
    if (dirty)
      gpu_vram_dirty_mark_row_impl((uint32_t)y);
  }
}

#ifdef SW_HAVE_AVX2
// Attribute k of a block's rows at their left ends xl (as plane_at forms it) and its step.
SW_AVX2 void block_attr(RowBlock &rb, const Plane &p, __m256 dx, __m256 dy, int k) {
  const __m256 l = _mm256_add_ps(_mm256_add_ps(_mm256_set1_ps(p.base[k]), _mm256_mul_ps(_mm256_set1_ps(p.gx[k]), dx)),
                                 _mm256_mul_ps(_mm256_set1_ps(p.gy[k]), dy));
  _mm256_store_ps(rb.at + 8 * k, l);
  _mm256_store_ps(rb.at + 8 * (RowBlock::kD + k), _mm256_set1_ps(p.gx[k]));
}

// The attributes of rows y whose left ends are xl.
template <bool Perspective, bool Shaded>
SW_AVX2 void block_attrs(RowBlock &rb, const Plane &p, __m256i y, __m256i xl) {
  const __m256 dx = _mm256_cvtepi32_ps(_mm256_sub_epi32(xl, _mm256_set1_epi32(p.ox)));
  const __m256 dy = _mm256_cvtepi32_ps(_mm256_sub_epi32(y, _mm256_set1_epi32(p.oy)));
  block_attr(rb, p, dx, dy, kU);
  block_attr(rb, p, dx, dy, kV);
  if (Perspective) {
    block_attr(rb, p, dx, dy, kQ);
    block_attr(rb, p, dx, dy, kUq);
    block_attr(rb, p, dx, dy, kVq);
  }
  if (Shaded) {
    block_attr(rb, p, dx, dy, kR);
    block_attr(rb, p, dx, dy, kG);
    block_attr(rb, p, dx, dy, kB);
  }
}

// An edge's 32.32 sums on eight rows from yb, as edge_x forms them (lanes for rows, in two
// halves of four), and the step to the next eight.
struct EdgeSums8 {
  __m256i lo, hi, step;
  SW_AVX2 EdgeSums8(const Edge &e, int32_t yb) {
    const int64_t k = e.k, s = k * (int64_t)(yb - e.a->y) + 0xFFFFF800ll;
    lo = _mm256_setr_epi64x(s, s + k, s + 2 * k, s + 3 * k);
    hi = _mm256_add_epi64(lo, _mm256_set1_epi64x(4 * k));
    step = _mm256_set1_epi64x(8 * k);
  }
  // The crossings of the eight rows: the edge's upper x plus each sum's upper half.
  SW_AVX2 __m256i x(const Edge &e) const {
    const __m256 h = _mm256_shuffle_ps(_mm256_castsi256_ps(lo), _mm256_castsi256_ps(hi), _MM_SHUFFLE(3, 1, 3, 1));
    return _mm256_add_epi32(_mm256_set1_epi32(e.a->x), _mm256_permute4x64_epi64(_mm256_castps_si256(h), 0xD8));
  }
  SW_AVX2 void next() {
    lo = _mm256_add_epi64(lo, step);
    hi = _mm256_add_epi64(hi, step);
  }
};

// fast_rows for the AVX2 lanes, with the blend mode fixed for the whole triangle, and eight rows
// worked out at a time: their spans (from the edges' 32.32 sums, the same sums edge_x forms) and
// attributes, then every group of those rows in one loop.
template <uint32_t Depth, bool Perspective, bool Shaded, int Mode>
SW_AVX2 void rows_avx2(const SwRasterTarget &t, const TriRows &tr, const Tex &tx, const PageConsts &pc) {
  Lanes8<Depth, Perspective, Shaded> lanes(pc);
  const uint16_t *end = t.pixels + (size_t)t.width * (size_t)t.height;
  sw_span::Writer wr(tx.raw, g_mod_r, g_mod_g, g_mod_b);
  const bool dirty = t.pixels == g_vram && g_psx_vram_dirty_tracking;
  const int32_t y0 = tr.y0, y1 = tr.y1;
  const size_t width = (size_t)t.width;
  const __m256i cx1 = _mm256_set1_epi32(tr.cx1), cx2 = _mm256_set1_epi32(tr.cx2);
  const __m128i lane = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
  RowBlock rb;
  // The rows above the middle vertex with the upper edge, then the others with the lower one
  // (whose sums start from 0 on the middle vertex's row): no block has both.
  for (int32_t s = 1; s <= 2; ++s) {
    const Edge &se = s == 1 ? *tr.upper : *tr.lower;
    const int32_t ya = s == 1 ? y0 : y0 > tr.mid_y ? y0 : tr.mid_y, yz = s == 1 && tr.mid_y < y1 ? tr.mid_y : y1;
    const __m256i last = _mm256_set1_epi32(yz - 1);
    EdgeSums8 el(*tr.lng, ya), es(se, ya);
    for (int32_t yb = ya; yb < yz; yb += 8, el.next(), es.next()) {
      const __m256i y = _mm256_add_epi32(_mm256_set1_epi32(yb), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
      const __m256i xa = el.x(*tr.lng), xb = es.x(se);
      const __m256i xl = _mm256_min_epi32(xa, xb), xr = _mm256_max_epi32(xa, xb);
      const __m256i x0 = _mm256_max_epi32(xl, cx1), x1 = _mm256_min_epi32(xr, cx2);
      // Rows with pixels, up to the last.
      uint32_t rows = (uint32_t)_mm256_movemask_ps(
          _mm256_castsi256_ps(_mm256_andnot_si256(_mm256_cmpgt_epi32(y, last), _mm256_cmpgt_epi32(x1, x0))));
      if (!rows)
        continue;
      _mm256_store_si256((__m256i *)rb.x0, x0);
      _mm256_store_si256((__m256i *)rb.x1, x1);
      _mm256_store_si256((__m256i *)rb.xl, xl);
      block_attrs<Perspective, Shaded>(rb, *tr.plane, y, xl);
      if (dirty)
        for (uint32_t m = rows; m; m &= m - 1)
          gpu_vram_dirty_mark_row_impl((uint32_t)(yb + __builtin_ctz(m)));
      // Every group of the block's rows in one loop.
      uint16_t *const base = t.pixels + (size_t)yb * width;
      int32_t i = __builtin_ctz(rows), x = rb.x0[i];
      uint16_t *row = base + (size_t)i * width;
      __m256 j = lanes.pixels(x - rb.xl[i]); // exact: far below 2^24
      if (tr.dither)
        wr.dither_row(yb + i, x);
      for (;;) {
        const int32_t x1 = rb.x1[i];
        Group g = lanes.eight(rb, i, j, pc);
        const int32_t left = x1 - x;
        if (left < sw_span::kGroup)
          g.tex = _mm_and_si128(g.tex, _mm_cmpgt_epi16(_mm_set1_epi16((int16_t)left), lane));
        wr.put8<Mode>(row + x, g.tex, g.mr, g.mg, g.mb, Shaded, left, end);
        x += sw_span::kGroup;
        j = _mm256_add_ps(j, _mm256_set1_ps((float)sw_span::kGroup));
        if (x >= x1) {
          rows &= rows - 1;
          if (!rows)
            break;
          i = __builtin_ctz(rows), x = rb.x0[i];
          row = base + (size_t)i * width;
          j = lanes.pixels(x - rb.xl[i]);
          if (tr.dither)
            wr.dither_row(yb + i, x);
        }
      }
    }
  }
}
#endif

using FastTriangleFn = void (*)(const SwRasterTarget &, const TriRows &, const Tex &);

template <uint32_t Depth, bool Perspective, bool Shaded>
void fast_triangle_sse2(const SwRasterTarget &t, const TriRows &tr, const Tex &tx) {
  const PageConsts pc(tx.texpage, tx.clut_x, tx.clut_y);
  Lanes4<Depth, Perspective, Shaded> lanes(pc);
  fast_rows<Lanes4<Depth, Perspective, Shaded>, Depth, Perspective, Shaded>(t, tr, tx, pc, lanes);
}

#ifdef SW_HAVE_AVX2
template <uint32_t Depth, bool Perspective, bool Shaded>
__attribute__((target("avx2"), flatten)) void fast_triangle_avx2(const SwRasterTarget &t, const TriRows &tr,
                                                                 const Tex &tx) {
  const PageConsts pc(tx.texpage, tx.clut_x, tx.clut_y);
  switch (g_semi_trans_enabled ? g_semi_trans_mode : -1) {
  case -1: rows_avx2<Depth, Perspective, Shaded, -1>(t, tr, tx, pc); break;
  case 0: rows_avx2<Depth, Perspective, Shaded, 0>(t, tr, tx, pc); break;
  case 1: rows_avx2<Depth, Perspective, Shaded, 1>(t, tr, tx, pc); break;
  case 2: rows_avx2<Depth, Perspective, Shaded, 2>(t, tr, tx, pc); break;
  default: rows_avx2<Depth, Perspective, Shaded, 3>(t, tr, tx, pc); break;
  }
}
#endif

// The triangle functions by depth (0, 1, 2), perspective and shading: SSE2, and AVX2 where the
// processor has it (else the SSE2 ones again).
struct FastTriangles {
  FastTriangleFn sse2[3][2][2], avx2[3][2][2];
  template <uint32_t D, bool P, bool S> void set(bool have_avx2) {
    sse2[D][P][S] = avx2[D][P][S] = fast_triangle_sse2<D, P, S>;
#ifdef SW_HAVE_AVX2
    if (have_avx2)
      avx2[D][P][S] = fast_triangle_avx2<D, P, S>;
#else
    (void)have_avx2;
#endif
  }
  template <uint32_t D> void set_depth(bool have_avx2) {
    set<D, false, false>(have_avx2);
    set<D, false, true>(have_avx2);
    set<D, true, false>(have_avx2);
    set<D, true, true>(have_avx2);
  }
  FastTriangles() {
#ifdef SW_HAVE_AVX2
    __builtin_cpu_init(); // this may run before the constructor that detects the processor
    const bool have_avx2 = __builtin_cpu_supports("avx2");
#else
    const bool have_avx2 = false;
#endif
    set_depth<0>(have_avx2);
    set_depth<1>(have_avx2);
    set_depth<2>(have_avx2);
  }
};

const FastTriangles s_fast_triangles;
#endif

// Pixels x0 .. x1 - 1 of row y, whose left end l has the planes' float attributes; dithered when
// `dither` is set.
template <Kind K>
void span(const SwRasterTarget &t, int32_t y, int32_t x0, int32_t x1, const Side &l, const Plane &pl,
          uint32_t colour, const Tex &tx, float offset, bool dither) {
  uint16_t *row = t.pixels + (size_t)y * (size_t)t.width;
  const int32_t blend = g_semi_trans_enabled;
  if (K == kFlat) {
    if (!blend && !g_mask_check_bit) {
      const uint16_t v = (uint16_t)((colour & 0x7FFFu) | (g_mask_set_bit ? 0x8000u : 0u));
      for (int32_t x = x0; x < x1; ++x)
        row[x] = v;
    } else {
      for (int32_t x = x0; x < x1; ++x)
        sw_put(row + x, colour, blend);
    }
    return;
  }
  const int8_t *drow = dither ? sw_dither_offsets[y & 3] : nullptr;
  if (K == kGouraud) {
    // Each 8-bit component from its plane in 32.32, stepped along the row.
    int64_t c[3];
    for (int i = 0; i < 3; ++i)
      c[i] = pl.cbase[i] + pl.cgx[i] * (x0 - pl.ox) + pl.cgy[i] * (y - pl.oy);
    for (int32_t x = x0; x < x1; ++x) {
      uint32_t f = 0;
      for (int i = 0; i < 3; ++i) {
        const int64_t v = c[i] >> 32;
        const int32_t ci = v < 0 ? 0 : v > 255 ? 255 : (int32_t)v;
        f |= (drow ? sw_dither5(ci, drow[x & 3]) : (uint32_t)ci >> 3) << (5 * i);
        c[i] += pl.cgx[i];
      }
      sw_put(row + x, f, blend);
    }
    return;
  }
  Chunk c;
  const float *d = pl.gx;
  const bool shaded = K == kShadedTextured && !tx.raw;
  const uint32_t depth = (tx.texpage >> 7) & 3u;
  for (int32_t x = x0; x < x1; x += kChunk) {
    const int32_t cnt = x1 - x < kChunk ? x1 - x : kChunk;
    if (tx.perspective)
      shaded ? chunk_attrs<true, true>(c, x, cnt, l, d) : chunk_attrs<true, false>(c, x, cnt, l, d);
    else
      shaded ? chunk_attrs<false, true>(c, x, cnt, l, d) : chunk_attrs<false, false>(c, x, cnt, l, d);
    if (g_texture_filter) {
      for (int32_t j = 0; j < cnt; ++j) {
        const uint16_t t = texel_fetch_bilinear(c.fu[j] + offset, c.fv[j] + offset, tx.texpage, tx.clut_x, tx.clut_y);
        put_texel(row + x + j, t, tx.raw, c, j, shaded, g_mod_r, g_mod_g, g_mod_b, drow, x + j);
      }
      continue;
    }
    if (depth == 0)
      chunk_unfiltered<0>(row + x, c, cnt, tx, shaded, drow, x);
    else if (depth == 1)
      chunk_unfiltered<1>(row + x, c, cnt, tx, shaded, drow, x);
    else
      chunk_unfiltered<2>(row + x, c, cnt, tx, shaded, drow, x);
  }
}

// The scanline walk over one target: rows from the top vertex's y to the bottom's y - 1, each
// covering xl <= x < xr inside the target and its clip.
template <Kind K> void raster(const SwRasterTarget &t, const Vert (&in)[3], uint32_t colour, const Tex &tx) {
  const Vert *v[3] = {&in[0], &in[1], &in[2]};
  if (v[1]->y < v[0]->y) {
    const Vert *s = v[0];
    v[0] = v[1];
    v[1] = s;
  }
  if (v[2]->y < v[1]->y) {
    const Vert *s = v[1];
    v[1] = v[2];
    v[2] = s;
    if (v[1]->y < v[0]->y) {
      s = v[0];
      v[0] = v[1];
      v[1] = s;
    }
  }
  const Vert &top = *v[0], &mid = *v[1], &bot = *v[2];
  if (top.y == bot.y)
    return;
  const int32_t cy1 = t.clip_y1 > 0 ? t.clip_y1 : 0, cy2 = t.clip_y2 + 1 < t.height ? t.clip_y2 + 1 : t.height;
  const int32_t cx1 = t.clip_x1 > 0 ? t.clip_x1 : 0, cx2 = t.clip_x2 + 1 < t.width ? t.clip_x2 + 1 : t.width;
  const int32_t y0 = top.y > cy1 ? top.y : cy1, y1 = bot.y < cy2 ? bot.y : cy2;
  if (y0 >= y1 || cx1 >= cx2)
    return;
  // Every row's pixels lie within a column of the vertices' extent.
  const int32_t min_x = in[0].x < in[1].x ? (in[0].x < in[2].x ? in[0].x : in[2].x) : (in[1].x < in[2].x ? in[1].x : in[2].x);
  const int32_t max_x = in[0].x > in[1].x ? (in[0].x > in[2].x ? in[0].x : in[2].x) : (in[1].x > in[2].x ? in[1].x : in[2].x);
  const int32_t bx0 = min_x - 1 > cx1 ? min_x - 1 : cx1, bx1 = max_x + 1 < cx2 ? max_x + 1 : cx2;
  if (bx0 >= bx1)
    return;
  Tex txt = tx;
  txt.own_texels = (K == kTextured || K == kShadedTextured) && t.pixels == g_vram &&
                   sw_span::may_hold_texels(y0, y1, bx0, bx1, tx.texpage, tx.clut_x, tx.clut_y);
  const Edge lng = make_edge(&top, &bot), upper = make_edge(&top, &mid), lower = make_edge(&mid, &bot);
  const Plane pl = make_plane<K>(in, tx.perspective);
  // The console dithers shaded pixels and modulated texels, never flat colours or raw texels.
  const bool dither = g_dither && (K == kGouraud || ((K == kTextured || K == kShadedTextured) && !tx.raw));
#ifdef SW_HAVE_SSE2
  if ((K == kTextured || K == kShadedTextured) && !g_texture_filter && sw_plain_spans != 1 && !txt.own_texels) {
    const TriRows tr{&lng, &upper, &lower, mid.y, y0, y1, cx1, cx2, &pl, dither};
    const uint32_t depth = (tx.texpage >> 7) & 3u;
    const bool shaded = K == kShadedTextured && !tx.raw;
    // The AVX2 lanes keep affine uv unclamped, which holds while the vertices' uv are this small.
    const auto small = [](int32_t c) { return (uint32_t)c + ((1u << 24) - 1u) < (2u << 24) - 1u; }; // |c| < 2^24
    const bool small_uv = small(in[0].u) && small(in[0].v) && small(in[1].u) && small(in[1].v) && small(in[2].u) &&
                          small(in[2].v);
    (sw_plain_spans || !small_uv ? s_fast_triangles.sse2 : s_fast_triangles.avx2)[depth < 2 ? depth : 2]
                                                                                  [tx.perspective != 0][shaded](t, tr, txt);
    return;
  }
#endif
  const float offset = sw_filter_offset(t.scale);
  Side l{};
  for (int32_t y = y0; y < y1; ++y) {
    const bool above = y < mid.y;
    const Edge &short_edge = above ? upper : lower;
    // Only rows with pixels need their attributes.
    const int32_t xa = edge_x(lng, y), xb = edge_x(short_edge, y);
    const int32_t xl = xa < xb ? xa : xb, xr = xa < xb ? xb : xa;
    const int32_t x0 = xl > cx1 ? xl : cx1, x1 = xr < cx2 ? xr : cx2;
    if (x0 >= x1)
      continue;
    plane_side<K>(l, pl, y, xl, tx.perspective);
    span<K>(t, y, x0, x1, l, pl, colour, txt, offset, dither);
    sw_row_drawn(&t, y);
  }
}

// A sub-pixel coordinate (16.16) at factor s, to the nearest integer, halves away from zero.
inline int32_t precise(int32_t s, int32_t p) {
  const int64_t v = (int64_t)s * p;
  return v >= 0 ? (int32_t)((v + 0x8000) >> 16) : -(int32_t)((0x8000 - v) >> 16);
}

// Draws one triangle into the native target, the shadow and the wide surface, then consumes the
// one-shot sub-pixel vertices and perspective weights.
template <Kind K> void draw(Vert (&v)[3], uint32_t colour, const Tex &tx) {
  raster<K>(sw_native_target(), v, colour, tx);
  const int32_t x[3] = {v[0].x, v[1].x, v[2].x}, y[3] = {v[0].y, v[1].y, v[2].y};
  SwRasterTarget t;
  if (sw_shadow_target(&t)) {
    const int32_t s = t.scale;
    for (int i = 0; i < 3; ++i) {
      v[i].x = g_precise_valid ? precise(s, g_precise_x16[i]) : s * x[i];
      v[i].y = g_precise_valid ? precise(s, g_precise_y16[i]) : s * y[i];
    }
    raster<K>(t, v, colour, tx);
  }
  if (sw_wide_target(&t)) {
    const int32_t s = t.scale, d = g_wide_off - g_wide_cur_base;
    SwWideStretch st;
    const int32_t stretch = sw_wide_stretch(&st) && !g_precise_valid; // asked either way
    for (int i = 0; i < 3; ++i) {
      if (g_precise_valid) {
        v[i].x = precise(s, g_precise_x16[i]) + s * d;
        v[i].y = precise(s, g_precise_y16[i]);
      } else {
        v[i].x = s * ((stretch ? sw_wide_stretch_x(&st, x[i]) : x[i]) + d);
        v[i].y = s * y[i];
      }
    }
    raster<K>(t, v, colour, tx);
  }
  g_precise_valid = 0;
  g_perspective_valid = 0;
}

// Textured kinds: zero-area triangles are dropped; the filter limits come from the vertices.
bool textured_setup(const Vert (&v)[3]) {
  const int64_t a = ((int64_t)v[1].x - v[0].x) * ((int64_t)v[2].y - v[0].y);
  const int64_t b = ((int64_t)v[2].x - v[0].x) * ((int64_t)v[1].y - v[0].y);
  if (a == b) {
    g_precise_valid = 0;
    g_perspective_valid = 0;
    return false;
  }
  if (g_texture_filter) {
    const int32_t x[3] = {v[0].x, v[1].x, v[2].x}, y[3] = {v[0].y, v[1].y, v[2].y};
    const int32_t u[3] = {v[0].u, v[1].u, v[2].u}, w[3] = {v[0].v, v[1].v, v[2].v};
    sw_uv_lim_triangle(x, y, u, w);
  }
  return true;
}

Vert vert(int32_t x, int32_t y) { return Vert{x, y, 0, 0, {0, 0, 0}, 0.0f}; }

void c24_components(Vert &v, uint32_t c) {
  v.c[0] = (int32_t)(c & 255u);
  v.c[1] = (int32_t)((c >> 8) & 255u);
  v.c[2] = (int32_t)((c >> 16) & 255u);
}

Tex tex(uint32_t clut_x, uint32_t clut_y, uint32_t texpage, int32_t raw, Vert (&v)[3]) {
  Tex t{clut_x, clut_y, texpage, raw, g_perspective_valid, false};
  for (int i = 0; i < 3; ++i)
    v[i].q = g_perspective_q[i];
  return t;
}

} // namespace

extern "C" {

int32_t sw_draw_flat_triangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                              uint32_t colour) {
  Vert v[3] = {vert(x0, y0), vert(x1, y1), vert(x2, y2)};
  draw<kFlat>(v, colour & 0x7FFFu, Tex{0, 0, 0, 0, 0, false});
  return 1;
}

int32_t sw_draw_gouraud_triangle(int32_t x0, int32_t y0, uint32_t c0, int32_t x1, int32_t y1, uint32_t c1,
                                 int32_t x2, int32_t y2, uint32_t c2) {
  Vert v[3] = {vert(x0, y0), vert(x1, y1), vert(x2, y2)};
  c24_components(v[0], c0);
  c24_components(v[1], c1);
  c24_components(v[2], c2);
  draw<kGouraud>(v, 0, Tex{0, 0, 0, 0, 0, false});
  return 1;
}

int32_t sw_draw_textured_triangle(int32_t x0, int32_t y0, int32_t u0, int32_t v0, int32_t x1, int32_t y1,
                                  int32_t u1, int32_t v1, int32_t x2, int32_t y2, int32_t u2, int32_t v2,
                                  uint32_t clut_x, uint32_t clut_y, uint32_t texpage) {
  Vert v[3] = {vert(x0, y0), vert(x1, y1), vert(x2, y2)};
  v[0].u = u0, v[0].v = v0, v[1].u = u1, v[1].v = v1, v[2].u = u2, v[2].v = v2;
  if (!textured_setup(v))
    return 1;
  draw<kTextured>(v, 0, tex(clut_x, clut_y, texpage, g_raw_texture, v));
  return 1;
}

int32_t sw_draw_shaded_textured_triangle(int32_t x0, int32_t y0, int32_t u0, int32_t v0, uint32_t c0, int32_t x1,
                                         int32_t y1, int32_t u1, int32_t v1, uint32_t c1, int32_t x2, int32_t y2,
                                         int32_t u2, int32_t v2, uint32_t c2, uint32_t clut_x, uint32_t clut_y,
                                         uint32_t texpage, int32_t raw) {
  Vert v[3] = {vert(x0, y0), vert(x1, y1), vert(x2, y2)};
  v[0].u = u0, v[0].v = v0, v[1].u = u1, v[1].v = v1, v[2].u = u2, v[2].v = v2;
  c24_components(v[0], c0);
  c24_components(v[1], c1);
  c24_components(v[2], c2);
  if (!textured_setup(v))
    return 1;
  draw<kShadedTextured>(v, 0, tex(clut_x, clut_y, texpage, raw != 0, v));
  return 1;
}

} // extern "C"
