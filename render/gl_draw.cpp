// The OpenGL renderer's drawing: the flat batch (untextured triangles and rectangles), lines, the
// textured batch, and the rules every drawing path shares (blend modes as GL blend states, the
// mask bit in stencil bit 0, the upscaled drawing-area scissor).
#include <algorithm>
#include <cstdint>

#include "gpu/gpu_widescreen.h"
#include "render/gl_internal.h"
#include "render/gl_renderer.h"
#include "render/sw_renderer.h"

namespace glr {
namespace {

FlatVertex s_fb[kBatchVertices];
int32_t s_fb_n = 0;
// Blend modes start at -1 for opaque and the mask flag is 0 or 1, so -2 here and -1 below match no
// real state.
int32_t s_fb_semi = -2;
int32_t s_fb_mask = -1;

TexVertex s_tb[kBatchVertices];
int32_t s_tb_n = 0;
// The batch's drawing method: -1 opaque, 0 to 3 a blend mode drawn in two passes, 4 a blend done
// in a single pass. See draw_tex_passes.
int32_t s_tb_semi = -2;
int32_t s_tb_mask = 0;
int32_t s_tb_filter = 0;
int32_t s_tb_gate = 0;
int32_t s_tb_twin[4]{};

int32_t blend_mode() { return s_semi_en ? s_semi_mode : -1; }

// Colours travel as 24-bit values: a 15-bit colour c as c x 8 per channel, a Gouraud vertex's
// own 8-bit channels (interpolated in 8 bits, as the console does before it cuts to 5).
void flat_vertex(FlatVertex &v, float x, float y, uint32_t c24) {
  v.x = x;
  v.y = y;
  v.r = (float)(c24 & 255) / 255.0f;
  v.g = (float)(c24 >> 8 & 255) / 255.0f;
  v.b = (float)(c24 >> 16 & 255) / 255.0f;
  // Alpha carries the mask bit to be written; every blend state here replaces the target's alpha
  // with it.
  v.a = s_mask_set ? 1.0f : 0.0f;
}

// Each channel is shifted up without filling the low bits, so 31 becomes 248, not 255: white
// 0x7FFF gives 0xF8F8F8.
uint32_t c15_to_24(uint32_t c) { return (c & 31) << 3 | (c >> 5 & 31) << 11 | (c >> 10 & 31) << 19; }

// rgb8, when given, the three vertices' red, green and blue in 8-bit units (9 values) in place of
// the colours' own.
void queue_flat(const int32_t xs[3], const int32_t ys[3], const uint32_t c24[3], const float *rgb8 = nullptr) {
  // Queueing here empties the textured batch, and queue_textured empties the flat one, so the two
  // never wait together and primitives keep their submission order.
  flush_textured();
  if (s_up_nrects)
    flush_uploads();
  record_drawn(xs, ys, 3);
  const int32_t mode = blend_mode();
  // A batch has one blend mode and one mask setting, taken from its first triangle; a triangle
  // that differs forces the waiting ones out first.
  if (s_fb_n && (mode != s_fb_semi || s_mask_set != s_fb_mask))
    flush_flat();
  if (s_fb_n > kBatchVertices - 3)
    flush_flat();
  s_fb_semi = mode;
  s_fb_mask = s_mask_set;
  for (int32_t i = 0; i < 3; ++i) {
    FlatVertex &v = s_fb[s_fb_n++];
    // Precise positions, when set, replace just the drawn vertices; the recorded area and the
    // colour planes keep the integer ones.
    flat_vertex(v, s_pc_valid ? s_pc_x[i] : (float)xs[i], s_pc_valid ? s_pc_y[i] : (float)ys[i], c24[i]);
    // Overwrites the colour but leaves alpha, which already holds the mask bit.
    if (rgb8) {
      v.r = rgb8[3 * i] / 255.0f;
      v.g = rgb8[3 * i + 1] / 255.0f;
      v.b = rgb8[3 * i + 2] / 255.0f;
    }
  }
}

// The console's planes of a triangle's three 8-bit components (sw_console_plane), by vertex.
void console_colours(const int32_t xs[3], const int32_t ys[3], const uint32_t c24[3], float rgb8[9]) {
  for (int32_t k = 0; k < 3; ++k) {
    // Works channel by channel but stores by vertex, so the green of vertex 1 ends up in rgb8[4].
    const int32_t a[3] = {(int32_t)(c24[0] >> (8 * k) & 255), (int32_t)(c24[1] >> (8 * k) & 255),
                          (int32_t)(c24[2] >> (8 * k) & 255)};
    float out[3];
    sw_console_plane(xs, ys, a, out);
    for (int32_t i = 0; i < 3; ++i)
      rgb8[3 * i + k] = out[i];
  }
}

// ---- texture-coordinate limits -------------------------------------------------------------

void limits_from(int32_t lo, int32_t hi, int32_t &out_lo, int32_t &out_hi) {
  // Coordinates wrap at 256. A span of 260 to 300 stays in one block and becomes 4 to 44; 250 to
  // 260 crosses a boundary, so its wrapped texels lie at both ends and the full range has to be
  // allowed.
  if (lo >> 8 == hi >> 8) {
    out_lo = lo & 255;
    out_hi = hi & 255;
  } else {
    out_lo = 0;
    out_hi = 255;
  }
}

// One axis of the rectangle rule: limits, then the offset when the axis runs backwards.
void rect_axis(int32_t &t0, int32_t &t1, int32_t &lo_out, int32_t &hi_out) {
  int32_t lo = std::min(t0, t1), hi = std::max(t0, t1);
  // The end coordinate is exclusive, so one texel is trimmed at that side. From 0 to 16 the limits
  // are 0 to 15; from 16 down to 0 they are 1 to 16.
  if (t1 > t0 && lo < hi)
    --hi;
  if (t1 < t0 && lo < hi)
    ++lo;
  limits_from(lo, hi, lo_out, hi_out);
  // A backward axis is also moved up by one: 16 to 0 is drawn as 17 to 1, which fits the limits 1
  // to 16 found above. The caller's values change in place.
  if (t1 < t0) {
    ++t0;
    ++t1;
  }
}

// One axis of the triangle rule; returns the offset (0 or 1) for the three t.
int32_t tri_axis(const int32_t x[3], const int32_t y[3], const int32_t t[3], int32_t &lo_out, int32_t &hi_out) {
  // d is twice the signed area; a and b are the change of t along x and y, each multiplied by d.
  // The products are 64-bit because 32 bits could overflow.
  const int64_t d = (int64_t)(x[1] - x[0]) * (y[2] - y[0]) - (int64_t)(x[2] - x[0]) * (y[1] - y[0]);
  const int64_t a = (int64_t)t[0] * (y[1] - y[2]) + (int64_t)t[1] * (y[2] - y[0]) + (int64_t)t[2] * (y[0] - y[1]);
  const int64_t b = (int64_t)t[0] * (x[2] - x[1]) + (int64_t)t[1] * (x[0] - x[2]) + (int64_t)t[2] * (x[1] - x[0]);
  // Only a coordinate that changes along exactly one screen axis is treated as running forwards or
  // backwards; a slanted or constant one gives 0 and is not trimmed.
  const int64_t g0 = (a != 0 && b == 0) ? a : (b != 0 && a == 0) ? b : 0;
  // Dividing by d would flip the sign for the other winding, so the sign is corrected here. With x
  // 0,16,0, y 0,0,16 and t 0,16,0, d and a are 256 and b is 0: the limits become 0 to 15, offset
  // 0. With t 16,0,16 a is -256: limits 1 to 16, offset 1.
  const int64_t g = d > 0 ? g0 : -g0;
  int32_t lo = std::min({t[0], t[1], t[2]}), hi = std::max({t[0], t[1], t[2]});
  if (d != 0 && lo < hi) {
    if (g > 0)
      --hi;
    else if (g < 0)
      ++lo;
  }
  limits_from(lo, hi, lo_out, hi_out);
  return d != 0 && g < 0 ? 1 : 0;
}

// ---- the textured batch ----------------------------------------------------------------------

struct TexPrim {
  int32_t x[3], y[3], u[3], v[3];
  uint32_t c24[3];
  uint32_t clut_x, clut_y, texpage;
  int32_t raw;
  // A triangle by the console's rules: u, v and the colours as its fixed-point planes (see
  // sw_console_plane), the texels between the vertices' least and greatest reachable. Off for
  // rectangles and filtered or perspective-correct triangles.
  bool console = false;
};

// Edges are inclusive on both sides. The valid flag is not looked at, so callers must test it
// first.
bool overlaps_pack(int32_t l, int32_t t, int32_t r, int32_t b) {
  const ValidRect &p = s_pack_dirty;
  return p.x0 <= r && p.x1 >= l && p.y0 <= b && p.y1 >= t;
}

// Draws the vertices already in the bound buffer, and is run a second time for the wide surface.
// It expects program, vertex array and scissor to be set, and picks the passes from the batch's
// drawing method.
void draw_tex_passes(int32_t count, int32_t batch) {
  gl.Uniform1i(s_uSemimode, std::max(batch, 0));
  if (batch < 0) {
    gl.Disable(GL_BLEND);
    apply_mask_stencil(s_tb_mask, s_mask_check);
    gl.Uniform1i(s_uSemipass, 0);
    gl.DrawArrays(GL_TRIANGLES, 0, count);
    ++s_count.tex_draw_calls;
    // With the mask setting off, the first pass leaves the stencil at 0 even where a texel brings
    // its own mask bit. This pass writes no colour and raises the stencil from 0 to 1 for the
    // pixels that semipass 2 selects.
    if (s_mask_check) {
      gl.ColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
      gl.StencilFunc(GL_EQUAL, 0, 1);
      gl.StencilOp(GL_KEEP, GL_KEEP, GL_INVERT);
      gl.Uniform1i(s_uSemipass, 2);
      gl.DrawArrays(GL_TRIANGLES, 0, count);
      ++s_count.tex_draw_calls;
      gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    } else if (!s_tb_mask) {
      // The first pass wrote 0 everywhere without regard to the texels' own mask bits, so the
      // stencil no longer mirrors the picture. It is rebuilt when glb_set_mask_bits next turns
      // checking on.
      s_stencil_valid = 0;
    }
  } else if (batch < 4) {
    // Semipass 1 draws its texels unblended, then semipass 2 draws the rest blended and marks them
    // in the stencil. Each pass needs its own stencil rule, set just before it.
    gl.Disable(GL_BLEND);
    apply_mask_stencil(s_tb_mask, s_mask_check);
    gl.Uniform1i(s_uSemipass, 1);
    gl.DrawArrays(GL_TRIANGLES, 0, count);
    apply_blend(batch);
    apply_stp_stencil();
    gl.Uniform1i(s_uSemipass, 2);
    gl.DrawArrays(GL_TRIANGLES, 0, count);
    s_count.tex_draw_calls += 2;
  } else {
    gl.Enable(GL_BLEND);
    gl.BlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    // Dual-source blending: the target is scaled by the shader's second alpha output, so opaque
    // and blended texels fit in one pass. The equation is an addition, so subtracting mode 2
    // cannot come this way.
    gl.BlendFuncSeparate(GL_ONE, GL_SRC1_ALPHA, GL_ONE, GL_ZERO);
    if (s_tb_mask) {
      gl.Enable(GL_STENCIL_TEST);
      gl.StencilMask(1);
      gl.StencilFunc(GL_ALWAYS, 1, 1);
      gl.StencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    } else {
      // Without the mask setting the stencil is left unwritten here, so it has to count as stale.
      gl.Disable(GL_STENCIL_TEST);
      s_stencil_valid = 0;
    }
    gl.Uniform1i(s_uSemipass, 0);
    gl.DrawArrays(GL_TRIANGLES, 0, count);
    ++s_count.tex_draw_calls;
  }
}

// The three vertices of a primitive, written in place.
void tex_vertices(TexVertex *o, const TexPrim &p, const int32_t lim[4], int32_t depth, int32_t semi) {
  float planes[5][3]; // u, v, r, g, b
  if (p.console) {
    sw_console_plane(p.x, p.y, p.u, planes[0]);
    sw_console_plane(p.x, p.y, p.v, planes[1]);
    for (int32_t k = 0; k < 3; ++k) {
      const int32_t a[3] = {(int32_t)(p.c24[0] >> (8 * k) & 255), (int32_t)(p.c24[1] >> (8 * k) & 255),
                            (int32_t)(p.c24[2] >> (8 * k) & 255)};
      sw_console_plane(p.x, p.y, a, planes[2 + k]);
    }
  }
  // The low four texpage bits count columns of 64 and bit 4 selects the lower half: 0x1A gives
  // 640,256.
  const float page_x = (float)((p.texpage & 15) * 64), page_y = (float)((p.texpage >> 4 & 1) * 256);
  const float clut_x = (float)p.clut_x, clut_y = (float)p.clut_y;
  // Depth 3 is drawn like depth 2.
  const float fdepth = (float)(depth == 3 ? 2 : depth), raw = p.raw ? 1.0f : 0.0f, fsemi = (float)semi;
  const float l0 = (float)lim[0], l1 = (float)lim[1], l2 = (float)lim[2], l3 = (float)lim[3];
  constexpr float k255 = 1.0f / 255.0f;
  for (int32_t i = 0; i < 3; ++i) {
    TexVertex &t = o[i];
    // Precise positions affect where the vertex is drawn; the planes above were computed from the
    // integer positions.
    t.x = s_pc_valid ? s_pc_x[i] : (float)p.x[i];
    t.y = s_pc_valid ? s_pc_y[i] : (float)p.y[i];
    t.u = p.console ? planes[0][i] : (float)p.u[i];
    t.v = p.console ? planes[1][i] : (float)p.v[i];
    // Otherwise the colours with half a unit added, as the console's planes have it.
    t.r = (p.console ? planes[2][i] : (float)(p.c24[i] & 255) + 0.5f) * k255;
    t.g = (p.console ? planes[3][i] : (float)(p.c24[i] >> 8 & 255) + 0.5f) * k255;
    t.b = (p.console ? planes[4][i] : (float)(p.c24[i] >> 16 & 255) + 0.5f) * k255;
    t.a = 1.0f;
    t.page_x = page_x;
    t.page_y = page_y;
    t.clut_x = clut_x;
    t.clut_y = clut_y;
    t.depth = fdepth;
    t.raw = raw;
    t.lim[0] = l0;
    t.lim[1] = l1;
    t.lim[2] = l2;
    t.lim[3] = l3;
    t.semi = fsemi;
    // A weight of 0 stands for no perspective correction.
    t.q = s_pq_valid ? s_pq[i] : 0.0f;
  }
}

// Unfiltered triangles without perspective weights take the console's planes.
bool console_triangle() { return !s_tex_filter && !s_pq_valid; }

void flush_tex_reason(int32_t reason) {
  // Counts flushes forced by a following textured triangle: 0 blending, 1 to 5 a differing state,
  // 6 a full batch. Direct calls of flush_textured are not counted.
  ++s_count.batch_reason[reason];
  flush_textured();
}

void queue_textured(TexPrim p, const int32_t *given_limits) {
  // Stored as least u, least v, greatest u, greatest v. Rectangles bring their own limits, so both
  // of their halves share one set.
  int32_t lim[4];
  if (given_limits) {
    std::copy(given_limits, given_limits + 4, lim);
  } else if (p.console) {
    // Console triangles take the plain least and greatest values, with no trimming and no offset.
    limits_from(std::min({p.u[0], p.u[1], p.u[2]}), std::max({p.u[0], p.u[1], p.u[2]}), lim[0], lim[2]);
    limits_from(std::min({p.v[0], p.v[1], p.v[2]}), std::max({p.v[0], p.v[1], p.v[2]}), lim[1], lim[3]);
  } else {
    const int32_t du = tri_axis(p.x, p.y, p.u, lim[0], lim[2]);
    const int32_t dv = tri_axis(p.x, p.y, p.v, lim[1], lim[3]);
    // The offsets go into this function's own copy of the primitive, so the caller's values stay
    // as they were.
    for (int32_t i = 0; i < 3; ++i) {
      p.u[i] += du;
      p.v[i] += dv;
    }
  }
  const int32_t depth = (int32_t)(p.texpage >> 7 & 3);
  if (s_raster_ok && s_up_nrects)
    flush_uploads();
  // The shader samples the raw texture, which lags behind inside the pack rectangle. If the page
  // or the palette touches that area, everything queued is drawn and packed first, or the triangle
  // would sample old texels.
  if (s_pack_dirty.valid) {
    const int32_t px = (int32_t)(p.texpage & 15) * 64, py = (int32_t)(p.texpage >> 4 & 1) * 256;
    // Width of the page in 16-bit units, less one: 256 texels take 64 units at depth 0, 128 at
    // depth 1 and 256 above that.
    const int32_t pw = depth == 0 ? 63 : depth == 1 ? 127 : 255;
    bool hit = overlaps_pack(px, py, px + pw, py + 255);
    // Depths 0 and 1 also read a palette, one row of 16 or 256 entries; the higher depths have
    // none to check.
    if (!hit && depth < 2) {
      const int32_t cx = (int32_t)p.clut_x, cy = (int32_t)p.clut_y;
      hit = overlaps_pack(cx, cy, cx + (depth == 0 ? 15 : 255), cy);
    }
    if (hit) {
      flush_batches();
      pack();
    }
  }
  record_drawn(p.x, p.y, 3);
  ++s_scene_prims_tex;
  flush_flat();
  float gxs[3] = {(float)p.x[0], (float)p.x[1], (float)p.x[2]};
  const int32_t gate = wide_gate(gxs, 3);
  const int32_t mode = blend_mode();
  const int32_t twin[4] = {s_tw_mask_x, s_tw_mask_y, s_tw_off_x, s_tw_off_y};
  int32_t value;
  if (mode < 0) {
    // An opaque triangle joins the waiting batch only if all of its state matches and three more
    // vertices fit. The first difference found is the one counted.
    value = -1;
    if (s_tb_n) {
      if (s_tb_semi >= 0)
        flush_tex_reason(1);
      else if (s_tb_mask != s_mask_set)
        flush_tex_reason(2);
      else if (s_tb_filter != s_tex_filter)
        flush_tex_reason(3);
      else if (s_tb_gate != gate)
        flush_tex_reason(4);
      else if (!std::equal(twin, twin + 4, s_tb_twin))
        flush_tex_reason(5);
      else if (s_tb_n > kBatchVertices - 3)
        flush_tex_reason(6);
    }
  } else {
    // With mask checking off, modes 0, 1 and 3 use the single pass; with it on, or for mode 2, the
    // mode's own number selects two passes.
    value = (!s_mask_check && mode != 2) ? 4 : mode;
    if (s_tb_n)
      flush_tex_reason(0);
  }
  // An empty batch takes its state from this triangle, and the flush draws with these saved
  // values, not with the current ones.
  if (!s_tb_n) {
    s_tb_semi = value;
    s_tb_gate = gate;
    s_tb_mask = s_mask_set;
    std::copy(twin, twin + 4, s_tb_twin);
    s_tb_filter = s_tex_filter;
  }
  // Shifted by one so the vertices can use 0 for opaque: mode 2 is sent as 3.
  const int32_t semi = mode < 0 ? 0 : mode + 1;
  tex_vertices(s_tb + s_tb_n, p, lim, depth, semi);
  s_tb_n += 3;
  // A blended triangle is drawn at once. If several shared a two-pass draw, all first passes would
  // run before any second pass and overlapping triangles would blend in the wrong order.
  if (mode >= 0)
    flush_textured();
}

void rect_textured(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u0, int32_t v0, int32_t u1, int32_t v1,
                   uint32_t clut_x, uint32_t clut_y, uint32_t texpage) {
  int32_t lim[4];
  // Must come before the triangles are built, since it may shift the coordinates in place. Both
  // halves then use the same limits, so no seam shows along their diagonal.
  rect_axis(u0, u1, lim[0], lim[2]);
  rect_axis(v0, v1, lim[1], lim[3]);
  const uint32_t c = (uint32_t)s_mod_r | (uint32_t)s_mod_g << 8 | (uint32_t)s_mod_b << 16;
  TexPrim a{{x, x + w, x}, {y, y, y + h}, {u0, u1, u0}, {v0, v0, v1}, {c, c, c}, clut_x, clut_y, texpage, s_mod_raw};
  TexPrim b{{x + w, x, x + w}, {y, y + h, y + h}, {u1, u0, u1}, {v0, v1, v1}, {c, c, c}, clut_x, clut_y, texpage,
            s_mod_raw};
  // Cleared before queueing, or the rectangle would be placed at positions left over for a
  // triangle.
  s_pc_valid = 0;
  queue_textured(a, lim);
  queue_textured(b, lim);
}

// A line by the console's walk: each of its points an s x s square (a point s wide at the native
// pixel's centre, the vertex shader's shift taken back), in its own 15-bit colour. A native-wide
// surface draws it as before, from its ends.
void line(int32_t x0, int32_t y0, uint32_t c0, int32_t x1, int32_t y1, uint32_t c1) {
  // A line is drawn immediately, so both batches and any waiting uploads have to go out before it.
  flush_textured();
  if (s_up_nrects)
    flush_uploads();
  const int32_t xs[2] = {x0, x1}, ys[2] = {y0, y1};
  record_drawn(xs, ys, 2);
  flush_flat();
  static SwLinePoint pts[SW_LINE_POINTS_MAX];
  static FlatVertex v[SW_LINE_POINTS_MAX];
  const int32_t n = sw_line_points(x0, y0, c0, x1, y1, c1, pts, SW_LINE_POINTS_MAX);
  // At scale 4 the shift is 0.125 - 0.015625 = 0.109375 and the centre 0.390625; at scale 1 the
  // centre is 0.015625.
  const float centre = 0.5f - (0.5f / (float)s_scale - 0.015625f);
  for (int32_t i = 0; i < n; ++i)
    flat_vertex(v[i], (float)pts[i].x + centre, (float)pts[i].y + centre, c15_to_24(pts[i].c15));
  bind_upscaled_scissored();
  apply_blend(blend_mode());
  apply_mask_stencil(s_mask_set, s_mask_check);
  gl.PointSize((float)s_scale);
  gl.UseProgram(s_geo_prog);
  gl.BindVertexArray(s_geo_vao);
  gl.BindBuffer(GL_ARRAY_BUFFER, s_geo_vbo);
  gl.BufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(sizeof(FlatVertex) * (size_t)n), v, GL_STREAM_DRAW);
  gl.DrawArrays(GL_POINTS, 0, n);
  // Comes after the points are drawn, because the two end vertices replace them in the same vertex
  // buffer.
  if (!s_wide_suppress &&
      wide_mirror_wanted((float)std::min(x0, x1), (float)std::max(x0, x1), !g_ws_bd_stretch_on)) {
    // The wide surface takes the line from its two ends, which its backdrop stretch can widen
    // without gaps.
    const float ends[2] = {(float)x0, (float)x1};
    const int32_t gate =
        g_ws_bd_stretch_on && s_wide_w >= 1 && gpu_ws_nw_flat_backdrop_enabled() ? 1 : wide_gate(ends, 2);
    FlatVertex e[2];
    flat_vertex(e[0], (float)x0, (float)y0, c0);
    flat_vertex(e[1], (float)x1, (float)y1, c1);
    gl.BufferData(GL_ARRAY_BUFFER, sizeof e, e, GL_STREAM_DRAW);
    gl.LineWidth((float)s_scale);
    wide_mirror(s_geo_prog, s_geo_uXoff, s_geo_uXhalf, s_geo_uXscale, s_geo_uXcenter, gate,
                [] { gl.DrawArrays(GL_LINES, 0, 2); });
  }
  end_draw();
}

} // namespace

// Uses the same widening as c15_to_24: 31 gives 248 / 255, not 1.
float unit8(uint32_t c5) { return (float)(c5 * 8) / 255.0f; }

void bind_upscaled_scissored() {
  const int32_t s = s_scale;
  gl.BindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
  gl.Viewport(0, 0, 1024 * s, 512 * s);
  gl.Enable(GL_SCISSOR_TEST);
  // The area's corners are inclusive: 0 to 319 at scale 2 is 640 wide. An inverted area is clamped
  // to 0, since GL rejects negative sizes.
  gl.Scissor(s_area_x1 * s, s_area_y1 * s, std::max(0, s_area_x2 - s_area_x1 + 1) * s,
             std::max(0, s_area_y2 - s_area_y1 + 1) * s);
}

// Mode 0 averages source and target, 1 adds them, 2 subtracts the source from the target, and the
// default adds a quarter of the source. Alpha is replaced in each, because it carries the mask
// bit.
void apply_blend(int32_t mode) {
  if (mode < 0) {
    gl.Disable(GL_BLEND);
    return;
  }
  gl.Enable(GL_BLEND);
  switch (mode) {
  case 0:
    gl.BlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    gl.BlendColor(0.5f, 0.5f, 0.5f, 0.5f);
    gl.BlendFuncSeparate(GL_CONSTANT_ALPHA, GL_CONSTANT_ALPHA, GL_ONE, GL_ZERO);
    break;
  case 1:
    gl.BlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    gl.BlendFuncSeparate(GL_ONE, GL_ONE, GL_ONE, GL_ZERO);
    break;
  case 2:
    gl.BlendEquationSeparate(GL_FUNC_REVERSE_SUBTRACT, GL_FUNC_ADD);
    gl.BlendFuncSeparate(GL_ONE, GL_ONE, GL_ONE, GL_ZERO);
    break;
  default:
    gl.BlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    gl.BlendColor(0.25f, 0.25f, 0.25f, 0.25f);
    gl.BlendFuncSeparate(GL_CONSTANT_ALPHA, GL_ONE, GL_ONE, GL_ZERO);
    break;
  }
}

void apply_mask_stencil(int32_t mask_set, int32_t mask_check) {
  gl.Enable(GL_STENCIL_TEST);
  gl.StencilMask(1);
  if (!mask_check) {
    gl.StencilFunc(GL_ALWAYS, mask_set ? 1 : 0, 1);
    gl.StencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
  } else {
    gl.StencilFunc(GL_EQUAL, 0, 1);
    // Only pixels with stencil 0 pass, so inverting the single writable bit sets it to 1.
    // GL_REPLACE would write the reference value, which is 0 here.
    gl.StencilOp(GL_KEEP, GL_KEEP, mask_set ? GL_INVERT : GL_KEEP);
  }
}

// Sets the bit for every pixel drawn, whatever the mask setting. It relies on the stencil test
// already being enabled by apply_mask_stencil.
void apply_stp_stencil() {
  gl.StencilMask(1);
  if (s_mask_check) {
    gl.StencilFunc(GL_EQUAL, 0, 1);
    gl.StencilOp(GL_KEEP, GL_KEEP, GL_INVERT);
  } else {
    gl.StencilFunc(GL_ALWAYS, 1, 1);
    gl.StencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
  }
}

void end_draw() {
  gl.Disable(GL_BLEND);
  // Disabling blending does not reset the equation, so mode 2's subtraction would otherwise carry
  // over into later blending.
  gl.BlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
  gl.Disable(GL_STENCIL_TEST);
  gl.Disable(GL_SCISSOR_TEST);
  gl.BindVertexArray(0);
  gl.UseProgram(0);
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
}

void flush_flat() {
  if (!s_fb_n)
    return;
  const int32_t n = s_fb_n;
  // The count is cleared before drawing, so a flush reached from inside this one returns at once.
  // The vertices stay in the array and are still read for the extent below.
  s_fb_n = 0;
  bind_upscaled_scissored();
  apply_blend(s_fb_semi);
  // The mask setting was saved with the batch, but checking is read now, so checking must not
  // change while vertices wait.
  apply_mask_stencil(s_fb_mask, s_mask_check);
  gl.UseProgram(s_geo_prog);
  gl.BindVertexArray(s_geo_vao);
  gl.BindBuffer(GL_ARRAY_BUFFER, s_geo_vbo);
  gl.BufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(n * sizeof(FlatVertex)), s_fb, GL_STREAM_DRAW);
  gl.DrawArrays(GL_TRIANGLES, 0, n);
  ++s_count.flat_draws;
  if (s_wide_cur && !s_wide_suppress) {
    // The least and greatest x decide whether the wide surface needs this batch at all; the
    // mirrored draw reuses the uploaded vertices.
    float lo = s_fb[0].x, hi = s_fb[0].x;
    for (int32_t i = 1; i < n; ++i) {
      lo = std::min(lo, s_fb[i].x);
      hi = std::max(hi, s_fb[i].x);
    }
    if (wide_mirror_wanted(lo, hi, !g_ws_bd_stretch_on))
      wide_mirror(s_geo_prog, s_geo_uXoff, s_geo_uXhalf, s_geo_uXscale, s_geo_uXcenter, 0,
                  [n] { gl.DrawArrays(GL_TRIANGLES, 0, n); });
  }
  end_draw();
}

void flush_textured() {
  if (!s_tb_n)
    return;
  const int32_t n = s_tb_n;
  s_tb_n = 0;
  ++s_count.tex_batches;
  bind_upscaled_scissored();
  gl.UseProgram(s_tex_prog);
  gl.ActiveTexture(GL_TEXTURE0);
  gl.BindTexture(GL_TEXTURE_2D, s_raw_tex);
  // Window, mask and filter come from the values saved when the batch began, so changing them
  // between primitives does not affect what already waits.
  gl.Uniform4i(s_uTwin, s_tb_twin[0], s_tb_twin[1], s_tb_twin[2], s_tb_twin[3]);
  gl.Uniform1i(s_uMaskset, s_tb_mask);
  gl.Uniform1i(s_uFilter, s_tb_filter);
  gl.BindVertexArray(s_tex_vao);
  gl.BindBuffer(GL_ARRAY_BUFFER, s_tex_vbo);
  gl.BufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(n * sizeof(TexVertex)), s_tb, GL_STREAM_DRAW);
  draw_tex_passes(n, s_tb_semi);
  if (s_wide_cur) {
    float lo = s_tb[0].x, hi = s_tb[0].x;
    for (int32_t i = 1; i < n; ++i) {
      lo = std::min(lo, s_tb[i].x);
      hi = std::max(hi, s_tb[i].x);
    }
    // The mirror repeats the same passes with the batch's saved gate. It runs while the raw
    // texture is still bound, as it samples it too.
    if (wide_mirror_wanted(lo, hi, s_tb_gate == 0))
      wide_mirror(s_tex_prog, s_tex_uXoff, s_tex_uXhalf, s_tex_uXscale, s_tex_uXcenter, s_tb_gate,
                  [n] { draw_tex_passes(n, s_tb_semi); });
  }
  gl.BindTexture(GL_TEXTURE_2D, 0);
  end_draw();
}

void flush_batches() {
  // At most one of the two batches holds anything, so the order of these calls does not alter the
  // picture.
  flush_flat();
  flush_textured();
}

// Drops whatever is queued without drawing it, and sets states that no triangle can match.
void reset_batches() {
  s_fb_n = s_tb_n = 0;
  s_fb_semi = s_tb_semi = -2;
  s_fb_mask = -1;
}

void rebuild_stencil(GLuint fbo, int32_t width, int32_t height) {
  ++s_count.stencil_rebuilds;
  // The colours are copied to the scratch texture because a shader cannot reliably sample the
  // framebuffer it is drawing into.
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
  gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, s_scratch_fbo);
  gl.BlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
  gl.Viewport(0, 0, width, height);
  // The scissor also limits glClear, so it must be off for the whole stencil to be reset.
  gl.Disable(GL_SCISSOR_TEST);
  gl.Disable(GL_BLEND);
  gl.Enable(GL_STENCIL_TEST);
  gl.StencilMask(1);
  gl.ClearStencil(0);
  gl.Clear(GL_STENCIL_BUFFER_BIT);
  // After the clear to 0, each pixel the stencil program lets through becomes 1. Colour writes are
  // masked off, leaving the picture untouched.
  gl.StencilFunc(GL_ALWAYS, 1, 1);
  gl.StencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
  gl.ColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  gl.UseProgram(s_stencil_prog);
  gl.ActiveTexture(GL_TEXTURE0);
  gl.BindTexture(GL_TEXTURE_2D, s_scratch_tex);
  gl.BindVertexArray(s_empty_vao);
  gl.DrawArrays(GL_TRIANGLES, 0, 3);
  gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  gl.BindTexture(GL_TEXTURE_2D, 0);
  end_draw();
}

} // namespace glr

using namespace glr;

extern "C" {

int32_t glb_draw_flat_triangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t c) {
  // The software renderer draws when it has to keep the CPU copy current, or when GL rasterising
  // is unavailable. In the second case the work ends here.
  if (s_cpu_auth_dual || !s_raster_ok) {
    sw_draw_flat_triangle(x0, y0, x1, y1, x2, y2, c);
    if (!s_raster_ok)
      return 0;
  }
  const int32_t xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
  const uint32_t c24 = c15_to_24(c);
  const uint32_t cs[3] = {c24, c24, c24};
  queue_flat(xs, ys, cs);
  // Precise positions and perspective weights serve a single triangle, so they are dropped once it
  // is queued.
  s_pc_valid = s_pq_valid = 0;
  return 0;
}

int32_t glb_draw_gouraud_triangle(int32_t x0, int32_t y0, uint32_t c0, int32_t x1, int32_t y1, uint32_t c1,
                                  int32_t x2, int32_t y2, uint32_t c2) {
  if (s_cpu_auth_dual || !s_raster_ok) {
    sw_draw_gouraud_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2);
    if (!s_raster_ok)
      return 0;
  }
  const int32_t xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
  const uint32_t cs[3] = {c0, c1, c2};
  float rgb8[9];
  // The planes are fitted to the integer positions, even if the triangle is then drawn at precise
  // ones.
  console_colours(xs, ys, cs, rgb8);
  queue_flat(xs, ys, cs, rgb8);
  s_pc_valid = s_pq_valid = 0;
  return 0;
}

int32_t glb_draw_flat_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t c) {
  if (s_cpu_auth_dual || !s_raster_ok) {
    sw_draw_flat_rect(x, y, w, h, c);
    if (!s_raster_ok)
      return 0;
  }
  // Tested after the software call, which therefore receives the size as given; an empty rectangle
  // adds nothing to the GL batch.
  if (w < 1 || h < 1)
    return 0;
  const uint32_t c24 = c15_to_24(c);
  const uint32_t cs[3] = {c24, c24, c24};
  s_pc_valid = 0;
  const int32_t ax[3] = {x, x + w, x}, ay[3] = {y, y, y + h};
  const int32_t bx[3] = {x + w, x, x + w}, by[3] = {y, y + h, y + h};
  if (!wide_full_rect(x, w)) {
    queue_flat(ax, ay, cs);
    queue_flat(bx, by, cs);
    return 0;
  }
  // Covering the display columns, the rectangle is drawn over the whole wide width instead of
  // mirrored: what was queued before it is drawn first, the rectangle itself unmirrored.
  flush_flat();
  // Suppression is read when a batch is flushed, not when it is queued, so the flushes on both
  // sides confine it to this rectangle.
  s_wide_suppress = 1;
  queue_flat(ax, ay, cs);
  queue_flat(bx, by, cs);
  flush_flat();
  s_wide_suppress = 0;
  wide_draw_full_rect(y, h, c24, blend_mode());
  return 0;
}

int32_t glb_draw_line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t c) {
  if (s_cpu_auth_dual || !s_raster_ok) {
    sw_draw_line(x0, y0, x1, y1, c);
    if (!s_raster_ok)
      return 0;
  }
  line(x0, y0, c, x1, y1, c);
  return 0;
}

int32_t glb_draw_shaded_line(int32_t x0, int32_t y0, uint32_t c0, int32_t x1, int32_t y1, uint32_t c1) {
  if (s_cpu_auth_dual || !s_raster_ok) {
    sw_draw_shaded_line(x0, y0, c0, x1, y1, c1);
    if (!s_raster_ok)
      return 0;
  }
  line(x0, y0, c0, x1, y1, c1);
  return 0;
}

int32_t glb_draw_textured_triangle(int32_t x0, int32_t y0, int32_t u0, int32_t v0, int32_t x1, int32_t y1, int32_t u1,
                                   int32_t v1, int32_t x2, int32_t y2, int32_t u2, int32_t v2, uint32_t clut_x,
                                   uint32_t clut_y, uint32_t texpage) {
  if (s_cpu_auth_dual || !s_raster_ok) {
    sw_draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y, texpage);
    if (!s_raster_ok)
      return 0;
  }
  // Red goes in the lowest byte, the layout the vertex code unpacks; all three vertices share this
  // one colour.
  const uint32_t c = (uint32_t)s_mod_r | (uint32_t)s_mod_g << 8 | (uint32_t)s_mod_b << 16;
  queue_textured(TexPrim{{x0, x1, x2}, {y0, y1, y2}, {u0, u1, u2}, {v0, v1, v2}, {c, c, c}, clut_x, clut_y, texpage,
                         s_mod_raw, console_triangle()},
                 nullptr);
  s_pc_valid = s_pq_valid = 0;
  return 0;
}

int32_t glb_draw_shaded_textured_triangle(int32_t x0, int32_t y0, int32_t u0, int32_t v0, uint32_t c0, int32_t x1,
                                          int32_t y1, int32_t u1, int32_t v1, uint32_t c1, int32_t x2, int32_t y2,
                                          int32_t u2, int32_t v2, uint32_t c2, uint32_t clut_x, uint32_t clut_y,
                                          uint32_t texpage, int32_t raw) {
  if (s_cpu_auth_dual || !s_raster_ok) {
    sw_draw_shaded_textured_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2, clut_x, clut_y,
                                     texpage, raw);
    if (!s_raster_ok)
      return 0;
  }
  queue_textured(TexPrim{{x0, x1, x2}, {y0, y1, y2}, {u0, u1, u2}, {v0, v1, v2}, {c0, c1, c2}, clut_x, clut_y, texpage,
                         raw, console_triangle()},
                 nullptr);
  s_pc_valid = s_pq_valid = 0;
  return 0;
}

int32_t glb_draw_textured_rect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u, int32_t v, uint32_t clut_x,
                               uint32_t clut_y, uint32_t texpage) {
  if (s_cpu_auth_dual || !s_raster_ok) {
    sw_draw_textured_rect(x, y, w, h, u, v, clut_x, clut_y, texpage);
    if (!s_raster_ok)
      return 0;
  }
  if (w < 1 || h < 1)
    return 0;
  // One texel per pixel: u 32 with width 16 runs to 48, which rect_axis limits to 32 to 47.
  rect_textured(x, y, w, h, u, v, u + w, v + h, clut_x, clut_y, texpage);
  return 0;
}

int32_t glb_draw_textured_rect_scaled(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u0, int32_t v0,
                                      int32_t u1, int32_t v1, uint32_t clut_x, uint32_t clut_y, uint32_t texpage) {
  if (s_cpu_auth_dual || !s_raster_ok) {
    sw_draw_textured_rect_scaled(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, texpage);
    if (!s_raster_ok)
      return 0;
  }
  if (w < 1 || h < 1)
    return 0;
  // The texture span is independent of the size on screen, and an end below its start draws the
  // texture mirrored.
  rect_textured(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, texpage);
  return 0;
}

// Batches queued under the old mask checking are drawn under it: both are flushed whenever
// checking changes.
void glb_set_mask_bits(int32_t set, int32_t check) {
  if ((check != 0) != (s_mask_check != 0))
    flush_batches();
  if (check && !s_mask_check) {
    if (s_raster_ok) {
      // Uploads go in first so that the rebuild sees their mask bits. The rebuild reads the whole
      // surface and is skipped while the stencil is still valid.
      flush_uploads();
      if (!s_stencil_valid) {
        rebuild_stencil(s_hr_fbo, 1024 * s_scale, 512 * s_scale);
        wide_rebuild_stencils();
      }
      s_stencil_valid = 1;
    }
  }
  s_mask_check = check != 0;
  // Reduced to 0 or 1, since the batches compare this value for equality and any other nonzero
  // number would split them.
  s_mask_set = set != 0;
  sw_set_mask_bits(set, check);
}

int32_t glb_set_draw_area(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  // The scissor is taken from these fields at flush time, so queued primitives have to be drawn
  // before the area changes.
  if (s_raster_ok)
    flush_batches();
  s_area_x1 = x1;
  s_area_y1 = y1;
  s_area_x2 = x2;
  s_area_y2 = y2;
  return sw_set_draw_area(x1, y1, x2, y2);
}

void glb_set_draw_offset(int32_t x, int32_t y) {
  if (s_raster_ok)
    flush_batches();
  sw_set_draw_offset(x, y);
}

void gl_triangle_uv_limits(const int32_t x[3], const int32_t y[3], const int32_t u[3], const int32_t v[3],
                           int32_t out[4], int32_t offsets[2]) {
  // Gives the rule used for triangles that do not take the console's planes. The limits are least
  // u, least v, greatest u, greatest v.
  offsets[0] = tri_axis(x, y, u, out[0], out[2]);
  offsets[1] = tri_axis(x, y, v, out[1], out[3]);
}

void gl_rect_uv_limits(int32_t u0, int32_t v0, int32_t u1, int32_t v1, int32_t out[4], int32_t offsets[2]) {
  const int32_t su = u0, sv = v0;
  rect_axis(u0, u1, out[0], out[2]);
  rect_axis(v0, v1, out[1], out[3]);
  // The offset is what rect_axis added: 0 for a forward or constant axis, 1 for a backward one, so
  // u from 16 to 0 reports 1.
  offsets[0] = u0 - su;
  offsets[1] = v0 - sv;
}

int32_t gl_renderer_batched_vertices(int32_t *flat, int32_t *textured) {
  if (flat)
    *flat = s_fb_n;
  if (textured)
    *textured = s_tb_n;
  return s_fb_n + s_tb_n;
}

} // extern "C"
