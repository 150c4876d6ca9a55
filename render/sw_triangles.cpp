// Triangles: flat, Gouraud, textured and shaded textured, through one scanline walk with 32.32
// edge slopes (left and top edges in, right and bottom out), into native VRAM, the upscaled
// shadow and the current native-wide surface.
//
// Colours and texture coordinates are the console's fixed-point planes: each attribute's
// gradients are 12-bit fractions cut toward zero, the plane starts from the leftmost vertex
// (on equal x the later one in the vertex order) with half a unit added, and a pixel takes the
// integer part, modulo 256, at its own position. The values step along a span by the x gradient,
// which is exact in integers. Colours keep 8 bits up to the write, where shaded and modulated
// pixels are dithered when the draw mode asks. Upscaled targets use 16 fraction bits and sample
// each sub-pixel at its centre.
//
// Perspective-correct and filtered texturing (enhancements) interpolate in single-precision
// floats; this file is built without floating-point contraction so that every product and sum is
// rounded on its own, whatever the target's instruction set.
#include <cmath>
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
  uint32_t texpage;
  const uint16_t *clut; // the CLUT cache
  int32_t raw;
  int32_t perspective;
  bool own_texels; // the triangle may cover pixels it reads as texels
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

// ---- the console's planes ----------------------------------------------------------------------

enum { kIU, kIV, kIR, kIG, kIB, kIAttrs };

// An attribute's value on pixel (x, y) is base + gx (x - xc) + gy (y - yc), modulo 2^32, in
// `frac` fraction bits; the attribute is its integer part modulo 256.
struct IPlane {
  int32_t xc, yc;
  uint32_t frac;
  uint32_t base[kIAttrs], gx[kIAttrs], gy[kIAttrs];
  uint32_t at(int k, int32_t x, int32_t y) const {
    return base[k] + gx[k] * (uint32_t)(x - xc) + gy[k] * (uint32_t)(y - yc);
  }
  uint32_t get(uint32_t value) const { return (value >> frac) & 255u; }
};

// The vertex the planes start from: the leftmost, the later one of two on the same column.
inline int core_vertex(const Vert (&v)[3]) {
  if (v[1].x <= v[0].x)
    return v[2].x <= v[1].x ? 2 : 1;
  return v[2].x < v[0].x ? 2 : 0;
}

// The planes of the attributes kind K uses, for a target of factor s (vertices in its pixels).
template <Kind K> IPlane make_iplane(const Vert (&v)[3], int32_t s, bool colours) {
  IPlane p{};
  const int c = core_vertex(v);
  p.xc = v[c].x;
  p.yc = v[c].y;
  p.frac = s > 1 ? 16u : 12u;
  if (K == kFlat)
    return p;
  const int64_t x1 = (int64_t)v[1].x - v[0].x, y1 = (int64_t)v[1].y - v[0].y;
  const int64_t x2 = (int64_t)v[2].x - v[0].x, y2 = (int64_t)v[2].y - v[0].y;
  const int64_t area = x1 * y2 - x2 * y1;
  if (!area) // never drawn
    return p;
  const int64_t one = (int64_t)1 << p.frac;
  // n / area cut toward zero, in double precision: n is exact (below 2^53) and the correctly
  // rounded quotient (below 2^25) stays on its side of every integer, the exact quotient being
  // an integer or at least 1 / |area| (2^-21) away from one. Much faster than a 64-bit division.
  const double darea = (double)area;
  const auto div = [darea](int64_t n) { return (int64_t)((double)n / darea); };
  const auto plane = [&](int k, int32_t a0, int32_t a1, int32_t a2, int32_t ac) {
    const int64_t d1 = (int64_t)a1 - a0, d2 = (int64_t)a2 - a0;
    const int64_t gx = div((d1 * y2 - d2 * y1) * one), gy = div((d2 * x1 - d1 * x2) * one);
    int64_t base = (int64_t)ac * one + one / 2;
    if (s > 1) // sub-pixel centres: (j + 1/2) / s - 1/2 in native pixels
      base -= (gx + gy) * (s - 1) / 2;
    p.gx[k] = (uint32_t)gx;
    p.gy[k] = (uint32_t)gy;
    p.base[k] = (uint32_t)base;
  };
  if (K == kTextured || K == kShadedTextured) {
    plane(kIU, v[0].u, v[1].u, v[2].u, v[c].u);
    plane(kIV, v[0].v, v[1].v, v[2].v, v[c].v);
  }
  if (K == kGouraud || (K == kShadedTextured && colours))
    for (int i = 0; i < 3; ++i)
      plane(kIR + i, v[0].c[i], v[1].c[i], v[2].c[i], v[c].c[i]);
  return p;
}

// ---- float planes (perspective-correct and filtered texturing) ---------------------------------

// The float attributes a textured triangle carries.
enum { kU, kV, kQ, kUq, kVq, kR, kG, kB, kAttrs };

// A plane value within this much below an integer counts as that integer: float rounding never
// takes a value the vertices give exactly (a texel, a colour) below it.
constexpr float kPlaneBias = 1.0f / 1024.0f;

// On pixel (x, y) an attribute is base + gx (x - ox) + gy (y - oy), (ox, oy) the first vertex.
struct Plane {
  int32_t ox, oy;
  float base[kAttrs], gx[kAttrs], gy[kAttrs];
};

template <Kind K> Plane make_plane(const Vert (&v)[3], int32_t perspective) {
  Plane p{};
  p.ox = v[0].x;
  p.oy = v[0].y;
  const int64_t x1 = (int64_t)v[1].x - v[0].x, y1 = (int64_t)v[1].y - v[0].y;
  const int64_t x2 = (int64_t)v[2].x - v[0].x, y2 = (int64_t)v[2].y - v[0].y;
  const int64_t area = x1 * y2 - x2 * y1;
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
  if (K == kShadedTextured) // half a unit added, as the console does
    for (int i = 0; i < 3; ++i)
      plane(kR + i, (float)v[0].c[i], (float)v[1].c[i], (float)v[2].c[i], 0.5f + kPlaneBias);
  return p;
}

// The float attributes of one pixel (a span's first).
struct Side {
  int32_t x;
  float a[kAttrs];
};

inline float plane_at(const Plane &p, int k, int32_t x, int32_t y) {
  return (p.base[k] + p.gx[k] * (float)(x - p.ox)) + p.gy[k] * (float)(y - p.oy);
}

template <Kind K> void plane_side(Side &s, const Plane &p, int32_t y, int32_t x, int32_t perspective) {
  s.x = x;
  s.a[kU] = plane_at(p, kU, x, y);
  s.a[kV] = plane_at(p, kV, x, y);
  if (perspective)
    for (int i = kQ; i <= kVq; ++i)
      s.a[i] = plane_at(p, i, x, y);
  if (K == kShadedTextured)
    for (int i = kR; i <= kB; ++i)
      s.a[i] = plane_at(p, i, x, y);
}

// Float spans are worked in chunks: first the attributes of all of a chunk's pixels in one loop
// that the compiler turns into vector code (each value exactly as the per-pixel formula gives
// it; the loop runs to a multiple of 8 lanes, the extra lanes are computed and never used), then
// the texels and the write rule pixel by pixel.
constexpr int32_t kChunk = 64, kLanes = 8;

struct Chunk {
  alignas(32) float fu[kChunk], fv[kChunk];
  alignas(32) int32_t m[3][kChunk];
};

inline int32_t lanes(int32_t n) { return (n + kLanes - 1) & ~(kLanes - 1); }

// Texel coordinates (u, v) of the chunk's pixels x0 .. x0 + n - 1 as floats, from the span's
// first pixel l and the planes' steps d along a row: affine, or perspective-correct where the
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

// A texel by the texel rule: the shaded kind's factors or the state's, dithered when `dither`
// (the row's offsets by x & 3) is not null.
inline void put_texel(uint16_t *p, uint32_t t, int32_t raw, uint32_t mr, uint32_t mg, uint32_t mb,
                      const int8_t *dither, int32_t x) {
  if (dither)
    sw_put_texel_dithered(p, t, raw, mr, mg, mb, dither[x & 3]);
  else
    sw_put_texel(p, t, raw, mr, mg, mb);
}

// Pixels x0 .. x1 - 1 of row y by the float planes, whose first pixel l has their attributes.
template <Kind K>
void float_span(const SwRasterTarget &t, int32_t y, int32_t x0, int32_t x1, const Side &l, const Plane &pl,
                const Tex &tx, float offset, const int8_t *drow) {
  uint16_t *row = t.pixels + (size_t)y * (size_t)t.width;
  Chunk c;
  const float *d = pl.gx;
  const bool shaded = K == kShadedTextured && !tx.raw;
  for (int32_t x = x0; x < x1; x += kChunk) {
    const int32_t cnt = x1 - x < kChunk ? x1 - x : kChunk;
    if (tx.perspective)
      shaded ? chunk_attrs<true, true>(c, x, cnt, l, d) : chunk_attrs<true, false>(c, x, cnt, l, d);
    else
      shaded ? chunk_attrs<false, true>(c, x, cnt, l, d) : chunk_attrs<false, false>(c, x, cnt, l, d);
    for (int32_t j = 0; j < cnt; ++j) {
      uint16_t texel;
      if (g_texture_filter) {
        texel = texel_fetch_bilinear(c.fu[j] + offset, c.fv[j] + offset, tx.texpage);
      } else { // half a texel added, as the console does, then the floor
        const float fu = c.fu[j] < -1e9f ? -1e9f : c.fu[j] > 1e9f ? 1e9f : c.fu[j] + 0.5f;
        const float fv = c.fv[j] < -1e9f ? -1e9f : c.fv[j] > 1e9f ? 1e9f : c.fv[j] + 0.5f;
        texel = texel_fetch((int32_t)std::floor(fu) & 255, (int32_t)std::floor(fv) & 255, tx.texpage);
      }
      const uint32_t mr = shaded ? (uint32_t)c.m[0][j] : g_mod_r, mg = shaded ? (uint32_t)c.m[1][j] : g_mod_g;
      const uint32_t mb = shaded ? (uint32_t)c.m[2][j] : g_mod_b;
      put_texel(row + x + j, texel, tx.raw, mr, mg, mb, drow, x + j);
    }
  }
}

// ---- the console's spans, pixel by pixel -----------------------------------------------------

// Pixels x0 .. x1 - 1 of row y: flat, Gouraud or textured by the integer planes (the rule the
// vector spans are tested against).
template <Kind K>
void plain_span(const SwRasterTarget &t, int32_t y, int32_t x0, int32_t x1, const IPlane &p, uint32_t colour,
                const Tex &tx, const int8_t *drow) {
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
  uint32_t c[3] = {p.at(kIR, x0, y), p.at(kIG, x0, y), p.at(kIB, x0, y)};
  if (K == kGouraud) {
    for (int32_t x = x0; x < x1; ++x) {
      uint32_t f = 0;
      for (int i = 0; i < 3; ++i) {
        const uint32_t ci = p.get(c[i]);
        f |= (drow ? sw_dither5((int32_t)ci, drow[x & 3]) : ci >> 3) << (5 * i);
        c[i] += p.gx[kIR + i];
      }
      sw_put(row + x, f, blend);
    }
    return;
  }
  const bool shaded = K == kShadedTextured && !tx.raw;
  const uint32_t depth = (tx.texpage >> 7) & 3u, px = (tx.texpage & 15u) * 64u;
  const uint32_t page_y = ((tx.texpage >> 4) & 1u) * 256u;
  uint32_t u = p.at(kIU, x0, y), v = p.at(kIV, x0, y);
  for (int32_t x = x0; x < x1; ++x) {
    uint32_t iu = p.get(u), iv = p.get(v);
    if (g_tw_mask_x | g_tw_mask_y) {
      iu = (uint32_t)sw_window((int32_t)iu, g_tw_mask_x, g_tw_off_x);
      iv = (uint32_t)sw_window((int32_t)iv, g_tw_mask_y, g_tw_off_y);
    }
    const uint16_t texel = sw_page_texel(g_vram + ((iv + page_y) & 511u) * 1024u, px, iu, depth, tx.clut);
    const uint32_t mr = shaded ? p.get(c[0]) : g_mod_r, mg = shaded ? p.get(c[1]) : g_mod_g;
    const uint32_t mb = shaded ? p.get(c[2]) : g_mod_b;
    put_texel(row + x, texel, tx.raw, mr, mg, mb, drow, x);
    u += p.gx[kIU];
    v += p.gx[kIV];
    for (int i = 0; i < 3; ++i)
      c[i] += p.gx[kIR + i];
  }
}

// The row walk of one triangle on one target, as raster() sets it up.
struct TriRows {
  const Edge *lng, *upper, *lower;
  int32_t mid_y, y0, y1, cx1, cx2;
  const IPlane *plane;
  bool dither; // shaded pixels and modulated texels are dithered
};

// Row y's span [x0, x1) inside the clip; false when it is empty.
inline bool row_span(const TriRows &tr, int32_t y, int32_t *x0, int32_t *x1) {
  const Edge &short_edge = y < tr.mid_y ? *tr.upper : *tr.lower;
  const int32_t xa = edge_x(*tr.lng, y), xb = edge_x(short_edge, y);
  const int32_t xl = xa < xb ? xa : xb, xr = xa < xb ? xb : xa;
  *x0 = xl > tr.cx1 ? xl : tr.cx1;
  *x1 = xr < tr.cx2 ? xr : tr.cx2;
  return *x0 < *x1;
}

#ifdef SW_HAVE_SSE2
// ---- vector spans ------------------------------------------------------------------------------
// Each lane steps its attributes by exactly the per-pixel rule (the same integer sums); every
// texel of a group is fetched before any of its pixels is written (only for triangles that cover
// none of the texels they read), then the write rule eight pixels at a time. Textured groups are
// worked as two lanes of four with SSE2, or as one of eight with AVX2 where the processor has it.
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define SW_HAVE_AVX2 1
#define SW_AVX2 __attribute__((target("avx2"))) inline
#endif

// The texture page, window and CLUT of a triangle, as the lanes use them.
struct PageConsts {
  int32_t mx, my, ox, oy, px, page_y; // window masks (with the wrap to 8 bits) and offsets
  const uint8_t *bytes;                 // VRAM as bytes: 4- and 8-bit texels are read by their byte
  const uint16_t *clut;
  PageConsts(uint32_t texpage, const uint16_t *cache)
      : mx(~(g_tw_mask_x * 8) & 255), my(~(g_tw_mask_y * 8) & 255), ox((g_tw_off_x & g_tw_mask_x) * 8),
        oy((g_tw_off_y & g_tw_mask_y) * 8), px((int32_t)(texpage & 15u) * 64),
        page_y((int32_t)((texpage >> 4) & 1u) * 256), bytes((const uint8_t *)g_vram), clut(cache) {}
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

// Four lanes a vector, two vectors a group. Each attribute is its own member so that the compiler
// keeps them in registers.
template <uint32_t Depth, bool Shaded> struct Lanes4 {
  struct Attr {
    __m128i lo, hi, ramp, four, step;
    void init(uint32_t g) {
      ramp = _mm_setr_epi32(0, (int)g, (int)(2 * g), (int)(3 * g));
      four = _mm_set1_epi32((int)(4 * g));
      step = _mm_set1_epi32((int)(8 * g));
    }
    SW_INLINE void start(uint32_t v) {
      lo = _mm_add_epi32(_mm_set1_epi32((int)v), ramp);
      hi = _mm_add_epi32(lo, four);
    }
    SW_INLINE void next() {
      lo = _mm_add_epi32(lo, step);
      hi = _mm_add_epi32(hi, step);
    }
  };
  __m128i mx, my, ox, oy, px, page_y, m255, cnt;
  Attr u, v, r, g, b;

  Lanes4(const PageConsts &p, const IPlane &pl)
      : mx(_mm_set1_epi32(p.mx)), my(_mm_set1_epi32(p.my)), ox(_mm_set1_epi32(p.ox)), oy(_mm_set1_epi32(p.oy)),
        px(_mm_set1_epi32(p.px)), page_y(_mm_set1_epi32(p.page_y)), m255(_mm_set1_epi32(255)),
        cnt(_mm_cvtsi32_si128((int)pl.frac)) {
    u.init(pl.gx[kIU]);
    v.init(pl.gx[kIV]);
    if (Shaded) {
      r.init(pl.gx[kIR]);
      g.init(pl.gx[kIG]);
      b.init(pl.gx[kIB]);
    }
  }
  // A row's first pixel has the values a (u, v, r, g, b).
  SW_INLINE void start(const uint32_t *a) {
    u.start(a[kIU]);
    v.start(a[kIV]);
    if (Shaded) {
      r.start(a[kIR]);
      g.start(a[kIG]);
      b.start(a[kIB]);
    }
  }
  SW_INLINE __m128i value(__m128i x) const { return _mm_and_si128(_mm_srl_epi32(x, cnt), m255); }
  // Texel addresses of four lanes from u and v into idx and sh.
  SW_INLINE void addresses(__m128i au, __m128i av, uint32_t *idx, int32_t *sh) const {
    const __m128i iu = _mm_or_si128(_mm_and_si128(value(au), mx), ox);
    const __m128i iv = _mm_or_si128(_mm_and_si128(value(av), my), oy);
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
  }
  // The next eight pixels.
  SW_INLINE Group eight(const PageConsts &pc) {
    alignas(16) uint32_t idx[8];
    alignas(16) int32_t sh[8] = {};
    addresses(u.lo, v.lo, idx, sh);
    addresses(u.hi, v.hi, idx + 4, sh + 4);
    Group o;
    o.tex = texels8<Depth>(pc, idx, sh);
    u.next();
    v.next();
    if (Shaded) {
      o.mr = _mm_packs_epi32(value(r.lo), value(r.hi));
      o.mg = _mm_packs_epi32(value(g.lo), value(g.hi));
      o.mb = _mm_packs_epi32(value(b.lo), value(b.hi));
      r.next();
      g.next();
      b.next();
    }
    return o;
  }
};

#ifdef SW_HAVE_AVX2
// The same as one lane of eight (inlined only into the AVX2 triangle, which flattens its calls).
template <uint32_t Depth, bool Shaded> struct Lanes8 {
  struct Attr {
    __m256i a, ramp, step;
    SW_AVX2 void init(uint32_t g) {
      ramp = _mm256_mullo_epi32(_mm256_set1_epi32((int)g), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
      step = _mm256_set1_epi32((int)(8u * g));
    }
    SW_AVX2 void start(uint32_t v) { a = _mm256_add_epi32(_mm256_set1_epi32((int)v), ramp); }
    SW_AVX2 void next() { a = _mm256_add_epi32(a, step); }
  };
  // The window's masks (with the wrap to 8 bits) and offsets, v's offset with the page's rows,
  // and the page's first byte column.
  __m256i mx, my, ox, oy, px2, m255;
  __m128i cnt;
  Attr u, v, r, g, b;

  SW_AVX2 Lanes8(const PageConsts &p, const IPlane &pl)
      : mx(_mm256_set1_epi32(p.mx)), my(_mm256_set1_epi32(p.my)), ox(_mm256_set1_epi32(p.ox)),
        oy(_mm256_set1_epi32(p.oy + p.page_y)), px2(_mm256_set1_epi32(p.px * 2)), m255(_mm256_set1_epi32(255)),
        cnt(_mm_cvtsi32_si128((int)pl.frac)) {
    u.init(pl.gx[kIU]);
    v.init(pl.gx[kIV]);
    if (Shaded) {
      r.init(pl.gx[kIR]);
      g.init(pl.gx[kIG]);
      b.init(pl.gx[kIB]);
    }
  }
  SW_AVX2 void start(const uint32_t *a) {
    u.start(a[kIU]);
    v.start(a[kIV]);
    if (Shaded) {
      r.start(a[kIR]);
      g.start(a[kIG]);
      b.start(a[kIB]);
    }
  }
  SW_AVX2 __m256i value(__m256i x) const { return _mm256_and_si256(_mm256_srl_epi32(x, cnt), m255); }
  SW_AVX2 Group eight(const PageConsts &pc) {
    // The texel's VRAM byte: row (v plus the page's) times 2048, plus the page's byte column
    // and u's bytes, wrapped to the row.
    const __m256i iu = _mm256_or_si256(_mm256_and_si256(value(u.a), mx), ox);
    const __m256i iv = _mm256_add_epi32(_mm256_and_si256(value(v.a), my), oy);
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
    u.next();
    v.next();
    if (Shaded) {
      const __m256i rg = _mm256_permute4x64_epi64(_mm256_packs_epi32(value(r.a), value(g.a)), 0xD8);
      const __m256i bi = value(b.a);
      o.mr = _mm256_castsi256_si128(rg);
      o.mg = _mm256_extracti128_si256(rg, 1);
      o.mb = _mm_packs_epi32(_mm256_castsi256_si128(bi), _mm256_extracti128_si256(bi, 1));
      r.next();
      g.next();
      b.next();
    }
    return o;
  }
};
#endif

// Every row, eight pixels at a time: their texels and factors, then the write rule. Lanes past
// a row's last pixel get texel 0 and keep their pixel. Each attribute's value at the start of a
// row steps down the rows by its y gradient.
template <int Mode, bool Shaded, class Lanes>
SW_INLINE void textured_rows(const SwRasterTarget &t, const TriRows &tr, const Tex &tx, const PageConsts &pc,
                             Lanes &lanes) {
  const uint16_t *end = t.pixels + (size_t)t.width * (size_t)t.height;
  sw_span::Writer wr(tx.raw, g_mod_r, g_mod_g, g_mod_b);
  const bool dirty = t.pixels == g_vram && g_psx_vram_dirty_tracking;
  const IPlane &p = *tr.plane;
  const __m128i lane = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
  constexpr int N = Shaded ? 5 : 2;
  uint32_t base[N], a[kIAttrs];
  for (int k = 0; k < N; ++k)
    base[k] = p.at(k, p.xc, tr.y0);
  for (int32_t y = tr.y0; y < tr.y1; ++y) {
    int32_t x0, x1;
    const bool any = row_span(tr, y, &x0, &x1);
    const uint32_t dx = (uint32_t)(x0 - p.xc);
    for (int k = 0; k < N; ++k) {
      a[k] = base[k] + p.gx[k] * dx;
      base[k] += p.gy[k];
    }
    if (!any)
      continue;
    lanes.start(a);
    if (tr.dither)
      wr.dither_row(y, x0);
    uint16_t *row = t.pixels + (size_t)y * (size_t)t.width;
    for (int32_t x = x0; x < x1; x += sw_span::kGroup) {
      Group g = lanes.eight(pc);
      const int32_t left = x1 - x;
      if (left < sw_span::kGroup)
        g.tex = _mm_and_si128(g.tex, _mm_cmpgt_epi16(_mm_set1_epi16((int16_t)left), lane));
      wr.put8<Mode>(row + x, g.tex, g.mr, g.mg, g.mb, Shaded, left, end);
    }
    if (dirty)
      gpu_vram_dirty_mark_row_impl((uint32_t)y);
  }
}

using FastTriangleFn = void (*)(const SwRasterTarget &, const TriRows &, const Tex &);

template <uint32_t Depth, bool Shaded>
void fast_triangle_sse2(const SwRasterTarget &t, const TriRows &tr, const Tex &tx) {
  const PageConsts pc(tx.texpage, tx.clut);
  Lanes4<Depth, Shaded> lanes(pc, *tr.plane);
  switch (g_semi_trans_enabled ? g_semi_trans_mode : -1) {
  case -1: textured_rows<-1, Shaded>(t, tr, tx, pc, lanes); break;
  case 0: textured_rows<0, Shaded>(t, tr, tx, pc, lanes); break;
  case 1: textured_rows<1, Shaded>(t, tr, tx, pc, lanes); break;
  case 2: textured_rows<2, Shaded>(t, tr, tx, pc, lanes); break;
  default: textured_rows<3, Shaded>(t, tr, tx, pc, lanes); break;
  }
}

#ifdef SW_HAVE_AVX2
template <uint32_t Depth, bool Shaded>
__attribute__((target("avx2"), flatten)) void fast_triangle_avx2(const SwRasterTarget &t, const TriRows &tr,
                                                                 const Tex &tx) {
  const PageConsts pc(tx.texpage, tx.clut);
  Lanes8<Depth, Shaded> lanes(pc, *tr.plane);
  switch (g_semi_trans_enabled ? g_semi_trans_mode : -1) {
  case -1: textured_rows<-1, Shaded>(t, tr, tx, pc, lanes); break;
  case 0: textured_rows<0, Shaded>(t, tr, tx, pc, lanes); break;
  case 1: textured_rows<1, Shaded>(t, tr, tx, pc, lanes); break;
  case 2: textured_rows<2, Shaded>(t, tr, tx, pc, lanes); break;
  default: textured_rows<3, Shaded>(t, tr, tx, pc, lanes); break;
  }
}
#endif

// The triangle functions by depth (0, 1, 2) and shading: SSE2, and AVX2 where the processor has
// it (else the SSE2 ones again).
struct FastTriangles {
  FastTriangleFn sse2[3][2], avx2[3][2];
  template <uint32_t D, bool S> void set(bool have_avx2) {
    sse2[D][S] = avx2[D][S] = fast_triangle_sse2<D, S>;
#ifdef SW_HAVE_AVX2
    if (have_avx2)
      avx2[D][S] = fast_triangle_avx2<D, S>;
#else
    (void)have_avx2;
#endif
  }
  template <uint32_t D> void set_depth(bool have_avx2) {
    set<D, false>(have_avx2);
    set<D, true>(have_avx2);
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

// Gouraud rows eight pixels at a time: each component's value in two vectors of four, cut to
// 8 bits, dithered, cut to 5 bits and written by the rule.
template <int Mode> void gouraud_rows(const SwRasterTarget &t, const TriRows &tr) {
  const uint16_t *end = t.pixels + (size_t)t.width * (size_t)t.height;
  const sw_span::Writer wr(0, 0, 0, 0);
  const bool dirty = t.pixels == g_vram && g_psx_vram_dirty_tracking;
  const IPlane &p = *tr.plane;
  const __m128i cnt = _mm_cvtsi32_si128((int)p.frac), m255 = _mm_set1_epi32(255);
  __m128i ramp[3], four[3], step[3];
  for (int i = 0; i < 3; ++i) {
    const uint32_t g = p.gx[kIR + i];
    ramp[i] = _mm_setr_epi32(0, (int)g, (int)(2 * g), (int)(3 * g));
    four[i] = _mm_set1_epi32((int)(4 * g));
    step[i] = _mm_set1_epi32((int)(8 * g));
  }
  const auto cut = [&](__m128i lo, __m128i hi) {
    return _mm_packs_epi32(_mm_and_si128(_mm_srl_epi32(lo, cnt), m255), _mm_and_si128(_mm_srl_epi32(hi, cnt), m255));
  };
  for (int32_t y = tr.y0; y < tr.y1; ++y) {
    int32_t x0, x1;
    if (!row_span(tr, y, &x0, &x1))
      continue;
    __m128i c[3][2];
    for (int i = 0; i < 3; ++i) {
      c[i][0] = _mm_add_epi32(_mm_set1_epi32((int)p.at(kIR + i, x0, y)), ramp[i]);
      c[i][1] = _mm_add_epi32(c[i][0], four[i]);
    }
    const __m128i d = tr.dither ? _mm_load_si128((const __m128i *)sw_span::kDitherRows.v[y & 3][x0 & 3])
                                : _mm_setzero_si128();
    uint16_t *row = t.pixels + (size_t)y * (size_t)t.width;
    for (int32_t x = x0; x < x1; x += sw_span::kGroup) {
      __m128i f = _mm_setzero_si128();
      for (int i = 0; i < 3; ++i) {
        __m128i v = cut(c[i][0], c[i][1]);
        if (tr.dither)
          v = _mm_min_epi16(_mm_max_epi16(_mm_add_epi16(v, d), _mm_setzero_si128()), _mm_set1_epi16(255));
        f = _mm_or_si128(f, _mm_slli_epi16(_mm_srli_epi16(v, 3), 5 * i));
        c[i][0] = _mm_add_epi32(c[i][0], step[i]);
        c[i][1] = _mm_add_epi32(c[i][1], step[i]);
      }
      wr.colour8<Mode>(row + x, f, x1 - x, end);
    }
    if (dirty)
      gpu_vram_dirty_mark_row_impl((uint32_t)y);
  }
}

void fast_gouraud(const SwRasterTarget &t, const TriRows &tr) {
  switch (g_semi_trans_enabled ? g_semi_trans_mode : -1) {
  case -1: gouraud_rows<-1>(t, tr); break;
  case 0: gouraud_rows<0>(t, tr); break;
  case 1: gouraud_rows<1>(t, tr); break;
  case 2: gouraud_rows<2>(t, tr); break;
  default: gouraud_rows<3>(t, tr); break;
  }
}
#endif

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
  // A triangle without area draws nothing.
  if (((int64_t)in[1].x - in[0].x) * ((int64_t)in[2].y - in[0].y) ==
      ((int64_t)in[2].x - in[0].x) * ((int64_t)in[1].y - in[0].y))
    return;
  // Every row's pixels lie within a column of the vertices' extent.
  const int32_t min_x = in[0].x < in[1].x ? (in[0].x < in[2].x ? in[0].x : in[2].x) : (in[1].x < in[2].x ? in[1].x : in[2].x);
  const int32_t max_x = in[0].x > in[1].x ? (in[0].x > in[2].x ? in[0].x : in[2].x) : (in[1].x > in[2].x ? in[1].x : in[2].x);
  const int32_t bx0 = min_x - 1 > cx1 ? min_x - 1 : cx1, bx1 = max_x + 1 < cx2 ? max_x + 1 : cx2;
  if (bx0 >= bx1)
    return;
  const bool textured = K == kTextured || K == kShadedTextured;
  Tex txt = tx;
  txt.own_texels = textured && t.pixels == g_vram && sw_span::page_may_hold_texels(y0, y1, bx0, bx1, tx.texpage);
  const Edge lng = make_edge(&top, &bot), upper = make_edge(&top, &mid), lower = make_edge(&mid, &bot);
  // The console dithers shaded pixels and modulated texels, never flat colours or raw texels.
  const bool dither = g_dither && (K == kGouraud || (textured && !tx.raw));
  if (textured && (tx.perspective || g_texture_filter)) {
    const Plane pl = make_plane<K>(in, tx.perspective);
    const float offset = sw_filter_offset(t.scale);
    Side l{};
    for (int32_t y = y0; y < y1; ++y) {
      const Edge &short_edge = y < mid.y ? upper : lower;
      const int32_t xa = edge_x(lng, y), xb = edge_x(short_edge, y);
      const int32_t xl = xa < xb ? xa : xb, xr = xa < xb ? xb : xa;
      const int32_t x0 = xl > cx1 ? xl : cx1, x1 = xr < cx2 ? xr : cx2;
      if (x0 >= x1)
        continue;
      plane_side<K>(l, pl, y, x0, tx.perspective);
      float_span<K>(t, y, x0, x1, l, pl, txt, offset, dither ? sw_dither_offsets[y & 3] : nullptr);
      sw_row_drawn(&t, y);
    }
    return;
  }
  const IPlane pl = make_iplane<K>(in, t.scale, K == kGouraud || (K == kShadedTextured && !tx.raw));
  const TriRows tr{&lng, &upper, &lower, mid.y, y0, y1, cx1, cx2, &pl, dither};
#ifdef SW_HAVE_SSE2
  if (K == kGouraud && sw_plain_spans != 1) {
    fast_gouraud(t, tr);
    return;
  }
  if (textured && sw_plain_spans != 1 && !txt.own_texels) {
    const uint32_t depth = (tx.texpage >> 7) & 3u;
    const bool shaded = K == kShadedTextured && !tx.raw;
    (sw_plain_spans ? s_fast_triangles.sse2 : s_fast_triangles.avx2)[depth < 2 ? depth : 2][shaded](t, tr, txt);
    return;
  }
#endif
  for (int32_t y = y0; y < y1; ++y) {
    int32_t x0, x1;
    if (!row_span(tr, y, &x0, &x1))
      continue;
    plain_span<K>(t, y, x0, x1, pl, colour, txt, dither ? sw_dither_offsets[y & 3] : nullptr);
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

// The texture arguments of a textured triangle: its page, the CLUT cache loaded for its CLUT,
// and the perspective weights.
Tex tex(uint32_t clut_x, uint32_t clut_y, uint32_t texpage, int32_t raw, Vert (&v)[3]) {
  // Equal weights make the perspective correction the identity: the console's affine rule.
  const float *q = g_perspective_q;
  const int32_t perspective = g_perspective_valid && !(q[0] == q[1] && q[1] == q[2]);
  Tex t{texpage, sw_clut_use(texpage, clut_x, clut_y), raw, perspective, false};
  for (int i = 0; i < 3; ++i)
    v[i].q = g_perspective_q[i];
  return t;
}

} // namespace

extern "C" {

void sw_console_plane(const int32_t x[3], const int32_t y[3], const int32_t a[3], float out[3]) {
  const Vert v[3] = {{x[0], y[0], a[0], 0, {0, 0, 0}, 0.0f},
                     {x[1], y[1], a[1], 0, {0, 0, 0}, 0.0f},
                     {x[2], y[2], a[2], 0, {0, 0, 0}, 0.0f}};
  const IPlane p = make_iplane<kTextured>(v, 1, false);
  const int32_t gx = (int32_t)p.gx[kIU], gy = (int32_t)p.gy[kIU];
  const int32_t c = core_vertex(v);
  for (int i = 0; i < 3; ++i) {
    const double value = (double)a[c] * 4096.0 + 2048.0 + (double)gx * (x[i] - p.xc) + (double)gy * (y[i] - p.yc);
    out[i] = (float)((value - (gx + gy) / 64.0 + 0.5) / 4096.0);
  }
}

int32_t sw_draw_flat_triangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                              uint32_t colour) {
  Vert v[3] = {vert(x0, y0), vert(x1, y1), vert(x2, y2)};
  draw<kFlat>(v, colour & 0x7FFFu, Tex{0, sw_clut, 0, 0, false});
  return 1;
}

int32_t sw_draw_gouraud_triangle(int32_t x0, int32_t y0, uint32_t c0, int32_t x1, int32_t y1, uint32_t c1,
                                 int32_t x2, int32_t y2, uint32_t c2) {
  Vert v[3] = {vert(x0, y0), vert(x1, y1), vert(x2, y2)};
  c24_components(v[0], c0);
  c24_components(v[1], c1);
  c24_components(v[2], c2);
  draw<kGouraud>(v, 0, Tex{0, sw_clut, 0, 0, false});
  return 1;
}

int32_t sw_draw_textured_triangle(int32_t x0, int32_t y0, int32_t u0, int32_t v0, int32_t x1, int32_t y1,
                                  int32_t u1, int32_t v1, int32_t x2, int32_t y2, int32_t u2, int32_t v2,
                                  uint32_t clut_x, uint32_t clut_y, uint32_t texpage) {
  Vert v[3] = {vert(x0, y0), vert(x1, y1), vert(x2, y2)};
  v[0].u = u0, v[0].v = v0, v[1].u = u1, v[1].v = v1, v[2].u = u2, v[2].v = v2;
  const Tex t = tex(clut_x, clut_y, texpage, g_raw_texture, v);
  if (!textured_setup(v))
    return 1;
  draw<kTextured>(v, 0, t);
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
  const Tex t = tex(clut_x, clut_y, texpage, raw != 0, v);
  if (!textured_setup(v))
    return 1;
  draw<kShadedTextured>(v, 0, t);
  return 1;
}

} // extern "C"
