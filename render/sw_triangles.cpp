// Triangles: flat, Gouraud, textured and shaded textured, through one scanline walk with 32.32
// edge slopes (left and top edges in, right and bottom out), into native VRAM, the upscaled
// shadow and the current native-wide surface. Attributes are interpolated in single precision
// and truncated; this file is built without floating-point contraction so that every product and
// sum is rounded on its own, whatever the target's instruction set.
#include <cstddef>

#include "render/sw_renderer.h"

namespace {

enum Kind { kFlat, kGouraud, kTextured, kShadedTextured };

struct Vert {
  int32_t x, y;
  int32_t u, v;    // texel coordinates
  int32_t c[3];    // 5-bit red, green, blue
  float q;         // perspective weight
};

struct Tex {
  uint32_t clut_x, clut_y, texpage;
  int32_t raw;
  int32_t perspective;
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

// The attributes of one edge on one row.
struct Side {
  int32_t x;
  int32_t ci[3];         // Gouraud: integer components
  float cf[3];           // shaded textured: float components
  float u, v, q, uq, vq; // textured
};

template <Kind K> Side edge_side(const Edge &e, int32_t y, int32_t perspective) {
  Side s{};
  s.x = edge_x(e, y);
  if (K == kFlat)
    return s;
  const Vert &a = *e.a, &b = *e.b;
  const float t = (float)(y - a.y) / (float)e.dy;
  if (K == kGouraud) {
    for (int i = 0; i < 3; ++i)
      s.ci[i] = a.c[i] + (int32_t)((float)(b.c[i] - a.c[i]) * t);
    return s;
  }
  s.u = (float)a.u + (float)(b.u - a.u) * t;
  s.v = (float)a.v + (float)(b.v - a.v) * t;
  if (perspective) {
    const float uqa = (float)a.u * a.q, vqa = (float)a.v * a.q;
    s.q = a.q + (b.q - a.q) * t;
    s.uq = uqa + ((float)b.u * b.q - uqa) * t;
    s.vq = vqa + ((float)b.v * b.q - vqa) * t;
  }
  if (K == kShadedTextured)
    for (int i = 0; i < 3; ++i)
      s.cf[i] = (float)a.c[i] + (float)(b.c[i] - a.c[i]) * t;
  return s;
}

inline int32_t clamp31(int32_t c) { return c < 0 ? 0 : c > 31 ? 31 : c; }

// Pixels x0 .. x1 - 1 of one row, between the left side l and the right side r.
template <Kind K>
void span(uint16_t *row, int32_t x0, int32_t x1, const Side &l, const Side &r, uint32_t colour, const Tex &tx,
          float offset) {
  const int32_t blend = g_semi_trans_enabled;
  if (K == kFlat) {
    for (int32_t x = x0; x < x1; ++x)
      sw_put(row + x, colour, blend);
    return;
  }
  const float n = (float)(r.x - l.x);
  if (K == kGouraud) {
    const int32_t dc[3] = {r.ci[0] - l.ci[0], r.ci[1] - l.ci[1], r.ci[2] - l.ci[2]};
    for (int32_t x = x0; x < x1; ++x) {
      const float w = (float)(x - l.x) / n;
      uint32_t c = 0;
      for (int i = 0; i < 3; ++i)
        c |= (uint32_t)clamp31(l.ci[i] + (int32_t)((float)dc[i] * w)) << (5 * i);
      sw_put(row + x, c, blend);
    }
    return;
  }
  const float du = r.u - l.u, dv = r.v - l.v;
  const float dq = r.q - l.q, duq = r.uq - l.uq, dvq = r.vq - l.vq;
  float dcf[3] = {0, 0, 0};
  if (K == kShadedTextured)
    for (int i = 0; i < 3; ++i)
      dcf[i] = r.cf[i] - l.cf[i];
  const int32_t raw = tx.raw, filter = g_texture_filter;
  uint32_t m[3] = {g_mod_r, g_mod_g, g_mod_b};
  for (int32_t x = x0; x < x1; ++x) {
    const float w = (float)(x - l.x) / n;
    float u = l.u + du * w, v = l.v + dv * w;
    if (tx.perspective) {
      const float q = l.q + dq * w;
      if (q > 1e-12f) {
        u = (l.uq + duq * w) / q;
        v = (l.vq + dvq * w) / q;
      }
    }
    const uint16_t t = filter ? texel_fetch_bilinear(u + offset, v + offset, tx.texpage, tx.clut_x, tx.clut_y)
                              : texel_fetch((int32_t)u & 255, (int32_t)v & 255, tx.texpage, tx.clut_x, tx.clut_y);
    if (K == kShadedTextured && !raw)
      for (int i = 0; i < 3; ++i)
        m[i] = (uint32_t)clamp31((int32_t)(l.cf[i] + dcf[i] * w));
    sw_put_texel(row + x, t, raw, m[0], m[1], m[2]);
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
  const Edge lng = make_edge(&top, &bot), upper = make_edge(&top, &mid), lower = make_edge(&mid, &bot);
  const int32_t cy1 = t.clip_y1 > 0 ? t.clip_y1 : 0, cy2 = t.clip_y2 + 1 < t.height ? t.clip_y2 + 1 : t.height;
  const int32_t cx1 = t.clip_x1 > 0 ? t.clip_x1 : 0, cx2 = t.clip_x2 + 1 < t.width ? t.clip_x2 + 1 : t.width;
  const int32_t y0 = top.y > cy1 ? top.y : cy1, y1 = bot.y < cy2 ? bot.y : cy2;
  const float offset = sw_filter_offset(t.scale);
  for (int32_t y = y0; y < y1; ++y) {
    const Side a = edge_side<K>(lng, y, tx.perspective);
    const Side b = edge_side<K>(y < mid.y ? upper : lower, y, tx.perspective);
    const Side &l = a.x <= b.x ? a : b, &r = a.x <= b.x ? b : a;
    const int32_t x0 = l.x > cx1 ? l.x : cx1, x1 = r.x < cx2 ? r.x : cx2;
    if (x0 >= x1)
      continue;
    span<K>(t.pixels + (size_t)y * (size_t)t.width, x0, x1, l, r, colour, tx, offset);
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

void c15_components(Vert &v, uint32_t c) {
  v.c[0] = (int32_t)(c & 31u);
  v.c[1] = (int32_t)((c >> 5) & 31u);
  v.c[2] = (int32_t)((c >> 10) & 31u);
}

void c24_components(Vert &v, uint32_t c) {
  v.c[0] = (int32_t)((c >> 3) & 31u);
  v.c[1] = (int32_t)((c >> 11) & 31u);
  v.c[2] = (int32_t)((c >> 19) & 31u);
}

Tex tex(uint32_t clut_x, uint32_t clut_y, uint32_t texpage, int32_t raw, Vert (&v)[3]) {
  Tex t{clut_x, clut_y, texpage, raw, g_perspective_valid};
  for (int i = 0; i < 3; ++i)
    v[i].q = g_perspective_q[i];
  return t;
}

} // namespace

extern "C" {

int32_t sw_draw_flat_triangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                              uint32_t colour) {
  Vert v[3] = {vert(x0, y0), vert(x1, y1), vert(x2, y2)};
  draw<kFlat>(v, colour & 0x7FFFu, Tex{0, 0, 0, 0, 0});
  return 1;
}

int32_t sw_draw_gouraud_triangle(int32_t x0, int32_t y0, uint32_t c0, int32_t x1, int32_t y1, uint32_t c1,
                                 int32_t x2, int32_t y2, uint32_t c2) {
  Vert v[3] = {vert(x0, y0), vert(x1, y1), vert(x2, y2)};
  c15_components(v[0], c0);
  c15_components(v[1], c1);
  c15_components(v[2], c2);
  draw<kGouraud>(v, 0, Tex{0, 0, 0, 0, 0});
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
