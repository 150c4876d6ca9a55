// The GP0 primitive executor: decodes fills, polygons, lines, rectangles and VRAM copies from
// gp0_cmd_buf, adds the drawing offset, culls, splits quads and calls the current renderer.
#include "gpu/gpu_primitives.h"

#include <algorithm>

#include "gpu/gpu.h"
#include "gpu/gpu_diag.h"
#include "gpu/gpu_state.h"
#include "gpu/gpu_widescreen.h"
#include "gpu/gpu_ws_state.h"
#include "core/gte/gte_adjust.h"
#include "core/gte/pgxp.h"
#include "render/gpu_render_backend.h"

extern "C" {
int32_t s_ws_fmv_frame_cache = -1;
int32_t s_ws_fmv_cached;
}

namespace {

// Command word bits.
constexpr uint32_t kRaw = 1u << 24;      // texels drawn unmodulated
constexpr uint32_t kSemi = 1u << 25;     // semi-transparent
constexpr uint32_t kTextured = 1u << 26; // polygons
constexpr uint32_t kQuad = 1u << 27;     // polygons
constexpr uint32_t kShaded = 1u << 28;

// Texture correction: the flag and the counters calls, corrected, disabled, no source, no depth.
int32_t s_texture_correction_enabled;
uint64_t s_texcorr[5];

inline int32_t sext11(uint32_t v) { return (int32_t)(v << 21) >> 21; }
inline uint16_t color15(uint32_t c) {
  return (uint16_t)(((c >> 3) & 0x1Fu) | ((c >> 11) & 0x1Fu) << 5 | ((c >> 19) & 0x1Fu) << 10);
}
inline int32_t vx(uint32_t w) { return sext11(w); }
inline int32_t vy(uint32_t w) { return sext11(w >> 16); }
inline int32_t iabs(int32_t v) { return v < 0 ? -v : v; }

// Texture coordinate words: u, v low; CLUT (first word) or page attribute (second) high.
inline int32_t tex_u(uint32_t w) { return (int32_t)(w & 0xFFu); }
inline int32_t tex_v(uint32_t w) { return (int32_t)((w >> 8) & 0xFFu); }
inline uint16_t clut_x(uint32_t w) { return (uint16_t)(((w >> 16) & 0x3Fu) * 16u); }
inline uint16_t clut_y(uint32_t w) { return (uint16_t)((w >> 22) & 0x1FFu); }
inline uint16_t page_attr(uint32_t w) { return (uint16_t)((w >> 16) & 0x1FFu); }

// The page of rectangles, from the draw-mode registers.
uint16_t register_page() {
  const GpuState &g = g_gpu;
  return (uint16_t)(g.texpage_x | g.texpage_y << 4 | g.semi_transparency << 5 | g.texpage_colors << 7);
}

void copy_page_to_registers(uint32_t texcoord1) {
  GpuState &g = g_gpu;
  g.texpage_x = (texcoord1 >> 16) & 0xFu;
  g.texpage_y = (texcoord1 >> 20) & 1u;
  g.semi_transparency = (texcoord1 >> 21) & 3u;
  g.texpage_colors = (texcoord1 >> 23) & 3u;
}

void set_semi(uint32_t cmd) { gr_set_semi_transparency((cmd & kSemi) ? 1 : 0, (int32_t)g_gpu.semi_transparency); }

void setup_textured_draw(uint32_t cmd) {
  gr_set_color_modulation((int32_t)(cmd & 0xFFu), (int32_t)((cmd >> 8) & 0xFFu), (int32_t)((cmd >> 16) & 0xFFu),
                          (cmd & kRaw) ? 1 : 0);
  set_semi(cmd);
}

uint32_t displayed_width();

// Culling: the drawing area's columns and rows, inclusive. While native-wide drawing goes to a
// wide target the columns reach over both margins of a picture W wide: the local half or the
// display (polygons and rectangles), the widescreen display width (quads).
enum class CullRange { kPolygon, kRect, kQuad };

void draw_area_host_x_bounds(CullRange range, int32_t *left, int32_t *right) {
  *left = (int32_t)g_gpu.draw_area_left;
  *right = (int32_t)g_gpu.draw_area_right;
  if (ws_mode != 2)
    return;
  const int32_t o = ws_nw_offset();
  int32_t target;
  if (o <= 0 || !(ws_local_viewport_draw_target(&target) || ws_display_viewport_draw_target(&target) ||
                  ws_nw_fb_base_listed(g_gpu.draw_area_left)))
    return;
  int32_t w = 0;
  if (range == CullRange::kQuad)
    w = ws_disp_w();
  else if (!ws_local_viewport_layout(nullptr, &w, nullptr, nullptr))
    w = (int32_t)displayed_width();
  *left -= o;
  *right = std::max(*right, (int32_t)g_gpu.draw_area_left + o + w - 1);
}

bool bbox_outside(int32_t min_x, int32_t max_x, int32_t min_y, int32_t max_y, CullRange range = CullRange::kPolygon) {
  int32_t left, right;
  draw_area_host_x_bounds(range, &left, &right);
  return max_x < left || min_x > right || max_y < (int32_t)g_gpu.draw_area_top ||
         min_y > (int32_t)g_gpu.draw_area_bottom;
}

bool rect_outside(int32_t x, int32_t y, int32_t w, int32_t h, CullRange range) {
  int32_t left, right;
  draw_area_host_x_bounds(range, &left, &right);
  return left >= x + w || right < x || (int32_t)g_gpu.draw_area_top >= y + h || (int32_t)g_gpu.draw_area_bottom < y;
}

inline uint32_t vertex_word_addr(int32_t index) {
  const uint32_t s = g_gpu.gp0_cmd_source_addr;
  return s == GPU_NO_SOURCE ? GPU_NO_SOURCE : s + 4u * (uint32_t)index;
}

// Sub-pixel vertices from precise geometry tracking for vertex words wi[] whose final positions
// are fx[], fy[] (offset and widening applied); a vertex without one keeps its final position.
__attribute__((noinline)) void precise_triangle(const int32_t wi[3], const int32_t fx[3], const int32_t fy[3]) {
  const uint32_t *w = g_gpu.gp0_cmd_buf;
  int32_t p[6];
  bool any = false;
  for (int32_t k = 0; k < 3; ++k) {
    const uint32_t word = w[wi[k]];
    const int32_t rx = sext11(word), ry = sext11(word >> 16);
    int32_t x, y;
    uint16_t z;
    any |= pgxp_get_precise_vertex(vertex_word_addr(wi[k]), word, rx, ry, &x, &y, &z) != 0;
    p[2 * k] = x + (int32_t)((uint32_t)(fx[k] - rx) << 16);
    p[2 * k + 1] = y + (int32_t)((uint32_t)(fy[k] - ry) << 16);
  }
  gr_set_precise_triangle(any ? 1 : 0, p[0], p[1], p[2], p[3], p[4], p[5]);
}

inline __attribute__((always_inline)) void prepare_precise_triangle(const int32_t wi[3], const int32_t fx[3],
                                                                    const int32_t fy[3]) {
  gr_set_perspective_triangle(0, 0.0f, 0.0f, 0.0f);
  if (gte_geometry_correction_enabled())
    precise_triangle(wi, fx, fy);
  else
    gr_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
}

// Perspective weights 1/z of the three vertex words, scaled to the largest.
inline __attribute__((always_inline)) void prepare_texture_triangle(const int32_t wi[3]) {
  gr_set_perspective_triangle(0, 0.0f, 0.0f, 0.0f);
  ++s_texcorr[0];
  if (!s_texture_correction_enabled) {
    ++s_texcorr[2];
    return;
  }
  if (g_gpu.gp0_cmd_source_addr == GPU_NO_SOURCE) {
    ++s_texcorr[3];
    return;
  }
  float q[3];
  for (int32_t k = 0; k < 3; ++k) {
    int32_t x, y;
    uint16_t z = 0;
    gte_precision_load_word(vertex_word_addr(wi[k]) & 0x1FFFFCu, g_gpu.gp0_cmd_buf[wi[k]], &x, &y, &z);
    if (!z) {
      ++s_texcorr[4];
      return;
    }
    q[k] = 1.0f / (float)z;
  }
  ++s_texcorr[1];
  const float m = std::max(q[0], std::max(q[1], q[2]));
  gr_set_perspective_triangle(1, q[0] / m, q[1] / m, q[2] / m);
}

// The widescreen squeeze of a tagged sprite's x about its anchor a (ratio ws_xnum : ws_xden).
inline int32_t ws_squeeze_x(int32_t x, int32_t a) {
  const int32_t d = x - a;
  return a + (ws_xnum * d + (d < 0 ? -(ws_xden / 2) : ws_xden / 2)) / ws_xden;
}

// The widescreen bookkeeping of one command: the frame's drawing phase, and untagged polygons
// reaching past the display edges (raw vertex x).
void ws_note_command(uint8_t op) {
  ws_bg_phase_note(op);
  if (ws_census_on && op >= 0x20 && op < 0x80)
    ws_census_record(g_gpu.gp0_cmd_buf, op);
  if (op < 0x20 || op >= 0x40 || psx_ws_prim_is_tagged()) return;
  const uint32_t *w = g_gpu.gp0_cmd_buf;
  const int32_t stride = 1 + ((op & 0x04u) ? 1 : 0) + ((op & 0x10u) ? 1 : 0), n = (op & 0x08u) ? 4 : 3;
  int32_t lo = vx(w[1]), hi = lo;
  for (int32_t k = 1; k < n; ++k) {
    lo = std::min(lo, vx(w[1 + k * stride]));
    hi = std::max(hi, vx(w[1 + k * stride]));
  }
  ws_note_overhang(lo, hi);
}

// Polygons, one instance per form (textured, shaded, quad). Positions are decoded first; colours
// and texture coordinates only for what is drawn. Vertex k's position is word 1 + k x stride, its
// colour (shaded, k > 0) the word before, its texture coordinates the word after.
template <bool kTex, bool kShade> struct PolygonWords {
  static constexpr int32_t kStride = 1 + (kTex ? 1 : 0) + (kShade ? 1 : 0);
  const uint32_t *w;
  uint32_t cmd;
  int32_t x[4], y[4];

  uint32_t pos(int32_t k) const { return w[1 + k * kStride]; }
  int32_t u(int32_t k) const { return tex_u(w[2 + k * kStride]); }
  int32_t v(int32_t k) const { return tex_v(w[2 + k * kStride]); }
  uint32_t c24(int32_t k) const { return ((kShade && k > 0) ? w[k * kStride] : cmd) & 0xFFFFFFu; }
  uint16_t clut_x() const { return ::clut_x(w[2]); }
  uint16_t clut_y() const { return ::clut_y(w[2]); }
  uint16_t page() const { return page_attr(w[2 + kStride]); }
};

inline int32_t min3(int32_t a, int32_t b, int32_t c) { return a < b ? (a < c ? a : c) : (b < c ? b : c); }
inline int32_t max3(int32_t a, int32_t b, int32_t c) { return a > b ? (a > c ? a : c) : (b > c ? b : c); }

// The x extent of a triangle's raw vertices above 1023 or the y extent above 511.
inline bool too_large(int32_t min_x, int32_t max_x, int32_t min_y, int32_t max_y) {
  return max_x - min_x > 1023 || max_y - min_y > 511;
}

template <bool kTex, bool kShade>
inline __attribute__((always_inline)) void draw_triangle(const PolygonWords<kTex, kShade> &q, int32_t a, int32_t b,
                                                         int32_t c) {
  const int32_t wi[3] = {1 + a * q.kStride, 1 + b * q.kStride, 1 + c * q.kStride};
  const int32_t fx[3] = {q.x[a], q.x[b], q.x[c]}, fy[3] = {q.y[a], q.y[b], q.y[c]};
  prepare_precise_triangle(wi, fx, fy);
  if (kTex)
    prepare_texture_triangle(wi);
  if (kTex || kShade) // shaded and modulated triangles follow the draw mode's dither bit
    gr_set_dither((int32_t)g_gpu.dither_enabled);
  if (kTex && kShade)
    gr_draw_shaded_textured_triangle(q.x[a], q.y[a], q.u(a), q.v(a), q.c24(a), q.x[b], q.y[b], q.u(b), q.v(b),
                                     q.c24(b), q.x[c], q.y[c], q.u(c), q.v(c), q.c24(c), q.clut_x(), q.clut_y(),
                                     q.page(), (q.cmd & kRaw) ? 1 : 0);
  else if (kTex)
    gr_draw_textured_triangle(q.x[a], q.y[a], q.u(a), q.v(a), q.x[b], q.y[b], q.u(b), q.v(b), q.x[c], q.y[c], q.u(c),
                              q.v(c), q.clut_x(), q.clut_y(), q.page());
  else if (kShade)
    gr_draw_gouraud_triangle(q.x[a], q.y[a], q.c24(a), q.x[b], q.y[b], q.c24(b), q.x[c], q.y[c], q.c24(c));
  else
    gr_draw_flat_triangle(q.x[a], q.y[a], q.x[b], q.y[b], q.x[c], q.y[c], color15(q.cmd));
}

template <bool kTex, bool kShade> void set_polygon_state(uint32_t cmd) {
  if (kTex && !kShade)
    setup_textured_draw(cmd);
  else
    set_semi(cmd);
}

uint32_t displayed_width() {
  GpuDisplayInfo info;
  gpu_get_display_info(&info);
  return info.width ? info.width : 320u;
}

uint32_t displayed_height() {
  GpuDisplayInfo info;
  gpu_get_display_info(&info);
  return info.height ? info.height : 240u;
}

// Decodes the positions; textured forms copy their page attribute into the draw-mode registers
// (also when the polygon is then dropped).
template <bool kTex, bool kShade, bool kQuad> PolygonWords<kTex, kShade> decode_positions() {
  PolygonWords<kTex, kShade> q;
  q.w = g_gpu.gp0_cmd_buf;
  q.cmd = q.w[0];
  for (int32_t k = 0; k < (kQuad ? 4 : 3); ++k) {
    q.x[k] = vx(q.pos(k));
    q.y[k] = vy(q.pos(k));
  }
  if (kTex)
    copy_page_to_registers(q.w[2 + PolygonWords<kTex, kShade>::kStride]);
  return q;
}

template <class P, int32_t kN> void add_offset(P &q) {
  for (int32_t k = 0; k < kN; ++k) {
    q.x[k] += g_gpu.draw_offset_x;
    q.y[k] += g_gpu.draw_offset_y;
  }
}

template <bool kTex, bool kShade> void exec_triangle() {
  PolygonWords<kTex, kShade> q = decode_positions<kTex, kShade, false>();
  const int32_t min_x = min3(q.x[0], q.x[1], q.x[2]), max_x = max3(q.x[0], q.x[1], q.x[2]);
  const int32_t min_y = min3(q.y[0], q.y[1], q.y[2]), max_y = max3(q.y[0], q.y[1], q.y[2]);
  if (too_large(min_x, max_x, min_y, max_y))
    return;
  int32_t shift = 0;
  if (ws_mode == 2 && !ws_anchor_addr) {
    int32_t xs[3] = {q.x[0], q.x[1], q.x[2]};
    ws_nw_hud_shift_vertices(xs);
    shift = xs[0] - q.x[0];
    for (int32_t k = 0; k < 3; ++k) q.x[k] = xs[k];
  }
  add_offset<decltype(q), 3>(q);
  const int32_t ox = g_gpu.draw_offset_x + shift, oy = g_gpu.draw_offset_y;
  if (bbox_outside(min_x + ox, max_x + ox, min_y + oy, max_y + oy))
    return;
  set_polygon_state<kTex, kShade>(q.cmd);
  draw_triangle(q, 0, 1, 2);
}

// The four vertices sit on the four corners of their bounding box.
template <class P> bool axis_aligned(const P &q, int32_t min_x, int32_t max_x, int32_t min_y, int32_t max_y) {
  uint32_t corners = 0;
  for (int32_t k = 0; k < 4; ++k) {
    if ((q.x[k] != min_x && q.x[k] != max_x) || (q.y[k] != min_y && q.y[k] != max_y))
      return false;
    corners |= 1u << ((q.x[k] == max_x ? 1 : 0) + (q.y[k] == max_y ? 2 : 0));
  }
  return corners == 0xFu;
}

// A textured quad that is an upright sprite whose texels match its pixels one to one (u and v
// each running forwards or backwards): one rectangle, which the two triangles would draw pixel
// for pixel. Any other texel span keeps the triangles, whose planes the console rounds its own
// way.
template <class P> bool textured_sprite(const P &q) {
  const int32_t *x = q.x, *y = q.y;
  if (!(y[0] == y[1] && y[2] == y[3] && x[0] == x[2] && x[1] == x[3] && q.u(0) == q.u(2) && q.u(1) == q.u(3) &&
        q.v(0) == q.v(1) && q.v(2) == q.v(3)))
    return false;
  const int32_t w = iabs(x[1] - x[0]), h = iabs(y[0] - y[2]);
  if (!w || !h)
    return false;
  const bool left0 = x[0] < x[1], top0 = y[0] < y[2];
  const int32_t left = left0 ? x[0] : x[1], top = top0 ? y[0] : y[2];
  const int32_t u_left = left0 ? q.u(0) : q.u(1), u_right = left0 ? q.u(1) : q.u(0);
  const int32_t v_top = top0 ? q.v(0) : q.v(2), v_bottom = top0 ? q.v(2) : q.v(0);
  if (iabs(u_right - u_left) != w || iabs(v_bottom - v_top) != h)
    return false;
  if (u_right - u_left == w && v_bottom - v_top == h)
    gr_draw_textured_rect(left, top, w, h, u_left, v_top, q.clut_x(), q.clut_y(), q.page());
  else
    gr_draw_textured_rect_scaled(left, top, w, h, u_left, v_top, u_right, v_bottom, q.clut_x(), q.clut_y(),
                                 q.page());
  return true;
}

// A monochrome quad covering the whole display from the top-left corner: one rectangle.
template <class P> bool full_screen_backdrop(const P &q) {
  const int32_t *x = q.x, *y = q.y;
  if (!(x[2] == x[0] && x[3] == x[1] && y[1] == y[0] && y[3] == y[2] && x[0] < x[1] && y[0] < y[2] && x[0] <= 0 &&
        y[0] <= 0 && x[1] >= (int32_t)displayed_width() && y[2] >= (int32_t)displayed_height()))
    return false;
  int32_t left = x[0], width = x[1] - x[0];
  if (ws_mode == 2) {
    const int32_t off = ws_nw_offset(), o0 = ws_disp_x();
    if (off > 0 && left <= o0 && x[1] >= o0 + ws_disp_w()) {
      left -= off;
      width += 2 * off;
    }
  }
  set_semi(q.cmd);
  gr_draw_flat_rect(left + g_gpu.draw_offset_x, y[0] + g_gpu.draw_offset_y, width, y[2] - y[0], color15(q.cmd));
  return true;
}

// The widescreen steps of a quad, by form; false when the quad was drawn as a full-screen backdrop.
template <bool kTex, bool kShade> bool quad_widescreen(PolygonWords<kTex, kShade> &q) {
  if (!kTex && !kShade && full_screen_backdrop(q))
    return false;
  const bool native_wide = ws_mode == 2 && ws_native_wide_active();
  if constexpr (kTex && !kShade) {
    int32_t a;
    if (ws_mode != 0 && ws_tagged_anchor(&a))
      for (int32_t k = 0; k < 4; ++k) q.x[k] = ws_squeeze_x(q.x[k], a);
  }
  if (kTex && ws_xnum != ws_xden)
    ws_auto_ui_transform_quad(q.x, q.y);
  if (!(kTex && kShade) && ws_nw_backdrop && native_wide)
    ws_nw_backdrop_stretch_quad(q.x, q.y);
  if (native_wide && !ws_anchor_addr) {
    const int32_t lo = std::min({q.x[0], q.x[1], q.x[2], q.x[3]}), hi = std::max({q.x[0], q.x[1], q.x[2], q.x[3]});
    const int32_t s = ws_nw_hud_shift(lo, hi - lo);
    for (int32_t k = 0; k < 4; ++k) q.x[k] += s;
  }
  return true;
}

template <bool kTex, bool kShade> void exec_quad() {
  PolygonWords<kTex, kShade> q = decode_positions<kTex, kShade, true>();
  // A = (P0, P1, P2) and B = (P1, P2, P3) share P1 and P2.
  const bool skip_a = too_large(std::min({q.x[0], q.x[1], q.x[2]}), std::max({q.x[0], q.x[1], q.x[2]}),
                                std::min({q.y[0], q.y[1], q.y[2]}), std::max({q.y[0], q.y[1], q.y[2]}));
  const bool skip_b = too_large(std::min({q.x[3], q.x[1], q.x[2]}), std::max({q.x[3], q.x[1], q.x[2]}),
                                std::min({q.y[3], q.y[1], q.y[2]}), std::max({q.y[3], q.y[1], q.y[2]}));
  if (skip_a && skip_b)
    return;
  if (ws_mode != 0 && !quad_widescreen(q))
    return;
  if (ws_mode == 0 && !kTex && !kShade && full_screen_backdrop(q))
    return;
  const int32_t lo_x = std::min(q.x[1], q.x[2]), hi_x = std::max(q.x[1], q.x[2]);
  const int32_t lo_y = std::min(q.y[1], q.y[2]), hi_y = std::max(q.y[1], q.y[2]);
  const int32_t ox = g_gpu.draw_offset_x, oy = g_gpu.draw_offset_y;
  const int32_t min_x = std::min({lo_x, q.x[0], q.x[3]}) + ox, max_x = std::max({hi_x, q.x[0], q.x[3]}) + ox;
  const int32_t min_y = std::min({lo_y, q.y[0], q.y[3]}) + oy, max_y = std::max({hi_y, q.y[0], q.y[3]}) + oy;
  add_offset<decltype(q), 4>(q);
  if (bbox_outside(min_x, max_x, min_y, max_y, CullRange::kQuad))
    return;
  if (kShade && !kTex && sq_cap_armed) {
    const uint32_t c[4] = {q.c24(0), q.c24(1), q.c24(2), q.c24(3)};
    gpu_diag_shaded_quad(q.x, q.y, c);
  }
  set_polygon_state<kTex, kShade>(q.cmd);
  if (!kTex && !kShade && (q.cmd & kSemi) && axis_aligned(q, min_x, max_x, min_y, max_y) && max_x > min_x &&
      max_y > min_y) {
    gr_draw_flat_rect(min_x, min_y, max_x - min_x, max_y - min_y, color15(q.cmd));
    return;
  }
  // Rectangles are never dithered: a modulated sprite drawn with dithering on stays two triangles.
  if (kTex && !kShade && (!g_gpu.dither_enabled || (q.cmd & kRaw)) && textured_sprite(q))
    return;
  if (!skip_a)
    draw_triangle(q, 0, 1, 2);
  if (!skip_b)
    draw_triangle(q, 1, 2, 3);
}

// 20h-3Fh by bits 2 (textured), 3 (quad) and 4 (shaded).
using PolygonExec = void (*)();
constexpr PolygonExec kPolygonExec[8] = {
    exec_triangle<false, false>, exec_triangle<true, false>, exec_quad<false, false>, exec_quad<true, false>,
    exec_triangle<false, true>,  exec_triangle<true, true>,  exec_quad<false, true>,  exec_quad<true, true>};

// The other commands stay out of line, so that the polygon dispatch saves no registers.
__attribute__((noinline)) void exec_fill() {
  const uint32_t *w = g_gpu.gp0_cmd_buf;
  const int32_t x = (int32_t)(w[1] & 0x3F0u), y = (int32_t)((w[1] >> 16) & 0x1FFu);
  const int32_t width = (int32_t)(((w[2] & 0x3FFu) + 15u) & 0x7F0u), height = (int32_t)((w[2] >> 16) & 0x1FFu);
  gr_fill_rect(x, y, width, height, color15(w[0]));
  if (ws_mode != 2 || !ws_native_wide_active())
    return;
  int32_t target;
  if (ws_nw_fb_base_listed((uint32_t)x) || (ws_local_viewport_draw_target(&target) && target == x))
    gr_wide_clear(x, y, height, color15(w[0]));
}

__attribute__((noinline)) void exec_line() {
  const uint32_t *w = g_gpu.gp0_cmd_buf;
  const bool shaded = (w[0] & kShaded) != 0;
  const uint32_t p1 = shaded ? w[3] : w[2];
  int32_t x0 = vx(w[1]), y0 = vy(w[1]), x1 = vx(p1), y1 = vy(p1);
  if (iabs(x1 - x0) > 1023 || iabs(y1 - y0) > 511)
    return;
  int32_t shift = 0;
  if (ws_mode == 2 && !ws_anchor_addr && ws_native_wide_active())
    shift = ws_nw_hud_shift(std::min(x0, x1), iabs(x1 - x0));
  x0 += g_gpu.draw_offset_x + shift;
  x1 += g_gpu.draw_offset_x + shift;
  y0 += g_gpu.draw_offset_y;
  y1 += g_gpu.draw_offset_y;
  if (bbox_outside(x0 < x1 ? x0 : x1, x0 < x1 ? x1 : x0, y0 < y1 ? y0 : y1, y0 < y1 ? y1 : y0, CullRange::kRect))
    return;
  set_semi(w[0]);
  gr_set_dither((int32_t)g_gpu.dither_enabled); // lines dither whether shaded or not
  if (shaded)
    gr_draw_shaded_line(x0, y0, w[0] & 0xFFFFFFu, x1, y1, w[2] & 0xFFFFFFu);
  else
    gr_draw_line(x0, y0, x1, y1, w[0] & 0xFFFFFFu);
}

// The squeeze of a textured variable rectangle by screen third (untagged HUD sprites).
void hud_sprite_placement(int32_t *x, int32_t *w) {
  int32_t o0 = 0, width = 0;
  if (!ws_local_viewport_layout(&o0, &width, nullptr, nullptr)) {
    o0 = 0;
    width = (int32_t)displayed_width();
  }
  const int32_t d = 3 * (2 * (*x - o0) + *w);
  const int32_t a = d < 2 * width ? o0 : d > 4 * width ? o0 + width : o0 + width / 2;
  *x = ws_squeeze_x(*x, a);
  *w = std::max(1, (*w * ws_xnum + ws_xden / 2) / ws_xden);
}

// The widescreen steps of a rectangle at raw x, y (x and w in and out); false drops it.
bool rect_widescreen(uint8_t op, int32_t *x, int32_t y, int32_t *w, int32_t h) {
  const bool squeeze = ws_xnum != ws_xden && !gpu_ws_present_native_43();
  if (op < 0x64) {
    if (ws_mode == 2) {
      const int32_t off = ws_nw_offset(), o0 = ws_disp_x();
      if (off > 0 && *x <= o0 && *x + *w >= o0 + ws_disp_w() && y <= 0 && y + h >= (int32_t)displayed_height()) {
        *x -= off;
        *w += 2 * off;
      }
    }
    if (squeeze)
      ws_auto_ui_transform_rect(x, y, w, h);
  } else if (op < 0x68) {
    int32_t anchor;
    if (squeeze && ws_tagged_anchor(&anchor)) {
      *w = std::max(1, (*w * ws_xnum + ws_xden / 2) / ws_xden);
      *x = ws_squeeze_x(*x, anchor);
    } else if (squeeze && !ws_auto_ui_transform_rect(x, y, w, h) && ws_hud_sprt) {
      hud_sprite_placement(x, w);
    }
  } else if (squeeze) {
    const int32_t nw = ws_sprt_fixed_transform(x, y, (uint32_t)*w);
    if (nw != 0 && nw < 1)
      return false;
    if (nw > 0 && op >= 0x70) // 1x1 sprites keep their size
      *w = nw;
  }
  if (!(op >= 0x6C && op <= 0x6F))
    *x += ws_nw_hud_shift(*x, *w);
  return true;
}

__attribute__((noinline)) void exec_rect() {
  const uint32_t *w = g_gpu.gp0_cmd_buf;
  const uint32_t cmd = w[0];
  const uint8_t op = (uint8_t)(cmd >> 24);
  const bool textured = (op & 0x04u) != 0;
  const uint32_t size_kind = (op >> 3) & 3u; // 0 variable, 1 1x1, 2 8x8, 3 16x16
  int32_t width, height;
  if (size_kind == 0) {
    const uint32_t s = w[textured ? 3 : 2];
    if (textured) {
      width = (int32_t)(s & 0x3FFu);
      height = (int32_t)((s >> 16) & 0x1FFu);
    } else {
      width = (int32_t)(s & 0xFFFFu) > 1023 ? 1023 : (int32_t)(s & 0xFFFFu);
      height = (int32_t)(s >> 16) > 511 ? 511 : (int32_t)(s >> 16);
    }
    if (!width || !height)
      return;
  } else {
    width = height = size_kind == 1 ? 1 : size_kind == 2 ? 8 : 16;
  }
  int32_t x = vx(w[1]);
  const int32_t nominal_width = width;
  if (ws_mode != 0 && !rect_widescreen(op, &x, vy(w[1]), &width, height))
    return;
  x += g_gpu.draw_offset_x;
  const int32_t y = vy(w[1]) + g_gpu.draw_offset_y;
  // 6Ch-6Fh (textured 1x1) and 78h-7Bh (monochrome 16x16) are not culled.
  const bool culled = !(op >= 0x6C && op <= 0x6F) && !(op >= 0x78 && op <= 0x7B);
  if (culled && rect_outside(x, y, width, height, (op >= 0x64 && op <= 0x67) ? CullRange::kQuad : CullRange::kRect))
    return;
  if (!textured) {
    set_semi(cmd);
    gr_draw_flat_rect(x, y, width, height, color15(cmd));
    return;
  }
  setup_textured_draw(cmd);
  const int32_t u0 = tex_u(w[2]), v0 = tex_v(w[2]);
  if (width != nominal_width && !g_gpu.rect_flip_x && !g_gpu.rect_flip_y) {
    gr_draw_textured_rect_scaled(x, y, width, height, u0, v0, u0 + nominal_width, v0 + height, clut_x(w[2]),
                                 clut_y(w[2]), register_page());
    return;
  }
  if (!g_gpu.rect_flip_x && !g_gpu.rect_flip_y) {
    gr_draw_textured_rect(x, y, width, height, u0, v0, clut_x(w[2]), clut_y(w[2]), register_page());
    return;
  }
  // A flipped axis walks backwards, one texel a pixel (wrapping within the page): the span
  // u0 .. u0 - width, drawn as a backwards scaled rectangle. The x flip starts from u0 with its
  // lowest bit set (u0 8 gives 9, 8, 7, ...); the y flip from v0 itself.
  const int32_t uf = g_gpu.rect_flip_x ? u0 | 1 : u0;
  const int32_t u1 = g_gpu.rect_flip_x ? uf - nominal_width : uf + nominal_width;
  const int32_t v1 = g_gpu.rect_flip_y ? v0 - height : v0 + height;
  gr_draw_textured_rect_scaled(x, y, width, height, uf, v0, u1, v1, clut_x(w[2]), clut_y(w[2]), register_page());
}

__attribute__((noinline)) void exec_copy() {
  const uint32_t *w = g_gpu.gp0_cmd_buf;
  const int32_t width = (w[3] & 0x3FFu) ? (int32_t)(w[3] & 0x3FFu) : 1024;
  const int32_t height = ((w[3] >> 16) & 0x1FFu) ? (int32_t)((w[3] >> 16) & 0x1FFu) : 512;
  gr_copy_rect((int32_t)(w[1] & 0x3FFu), (int32_t)((w[1] >> 16) & 0x1FFu), (int32_t)(w[2] & 0x3FFu),
               (int32_t)((w[2] >> 16) & 0x1FFu), width, height);
}

} // namespace

extern "C" {

void gp0_execute_primitive(void) {
  const uint8_t op = (uint8_t)(g_gpu.gp0_cmd_buf[0] >> 24);
  ws_note_command(op);
  if (op == 0x02)
    exec_fill();
  else if (op < 0x40)
    kPolygonExec[(op >> 2) & 7u]();
  else if (op < 0x60)
    exec_line(); // polylines (48h-4Fh, 58h-5Fh) never arrive here
  else if (op < 0x80)
    exec_rect();
  else if (op < 0xA0)
    exec_copy();
}

// Precise geometry tracking runs while perspective-correct texturing, geometry correction or
// precise NCLIP needs it.
void gpu_pgxp_rederive_enable(void) {
  pgxp_set_enabled(s_texture_correction_enabled || gte_geometry_correction_enabled() || ws_precise_nclip_cfg);
}

void gpu_texture_correction_set(int32_t on) {
  s_texture_correction_enabled = on != 0;
  gpu_pgxp_rederive_enable();
}

int32_t gpu_texture_correction_enabled(void) { return s_texture_correction_enabled; }

void gpu_texture_correction_stats(uint64_t *calls, uint64_t *corrected, uint64_t *disabled, uint64_t *no_source,
                                  uint64_t *missing_depth) {
  uint64_t *out[5] = {calls, corrected, disabled, no_source, missing_depth};
  for (int32_t i = 0; i < 5; ++i)
    if (out[i])
      *out[i] = s_texcorr[i];
}

} // extern "C"
