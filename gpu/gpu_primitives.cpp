// The GP0 primitive executor: decodes fills, polygons, lines, rectangles and VRAM copies from
// gp0_cmd_buf, adds the drawing offset, culls, splits quads and calls the current renderer.
#include "gpu/gpu_primitives.h"

#include "gpu/gpu.h"
#include "gpu/gpu_state.h"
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

// Culling: the drawing area's columns (the widescreen engine widens them when it is built) and
// its rows, inclusive.
void draw_area_host_x_bounds(int32_t *left, int32_t *right) {
  *left = (int32_t)g_gpu.draw_area_left;
  *right = (int32_t)g_gpu.draw_area_right;
}

bool bbox_outside(int32_t min_x, int32_t max_x, int32_t min_y, int32_t max_y) {
  int32_t left, right;
  draw_area_host_x_bounds(&left, &right);
  return max_x < left || min_x > right || max_y < (int32_t)g_gpu.draw_area_top ||
         min_y > (int32_t)g_gpu.draw_area_bottom;
}

bool rect_outside(int32_t x, int32_t y, int32_t w, int32_t h) {
  int32_t left, right;
  draw_area_host_x_bounds(&left, &right);
  return left >= x + w || right < x || (int32_t)g_gpu.draw_area_top >= y + h || (int32_t)g_gpu.draw_area_bottom < y;
}

// Sub-pixel vertices come from precise geometry tracking; without it the renderer gets none.
void prepare_precise_triangle() {
  gr_set_perspective_triangle(0, 0.0f, 0.0f, 0.0f);
  gr_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
}

void prepare_texture_triangle() {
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
  ++s_texcorr[4]; // no depths are kept for GPU words yet
}

// One decoded polygon vertex.
struct Vertex {
  int32_t x, y, u, v;
  uint32_t c24;
};

struct Polygon {
  uint32_t cmd;
  int32_t n; // 3 or 4
  Vertex p[4];
  uint16_t clut_x, clut_y, page;
  bool textured, shaded;
};

// Decodes gp0_cmd_buf; textured forms copy their page attribute into the draw-mode registers.
Polygon decode_polygon() {
  const uint32_t *w = g_gpu.gp0_cmd_buf;
  Polygon q{};
  q.cmd = w[0];
  q.textured = (q.cmd & kTextured) != 0;
  q.shaded = (q.cmd & kShaded) != 0;
  q.n = (q.cmd & kQuad) ? 4 : 3;
  const int32_t stride = 1 + (q.textured ? 1 : 0) + (q.shaded ? 1 : 0);
  for (int32_t k = 0; k < q.n; ++k) {
    const int32_t at = 1 + k * stride;
    Vertex &v = q.p[k];
    v.x = vx(w[at]);
    v.y = vy(w[at]);
    v.c24 = (q.shaded && k > 0 ? w[at - 1] : q.cmd) & 0xFFFFFFu;
    if (q.textured) {
      v.u = tex_u(w[at + 1]);
      v.v = tex_v(w[at + 1]);
    }
  }
  if (q.textured) {
    q.clut_x = clut_x(w[2]);
    q.clut_y = clut_y(w[2]);
    q.page = page_attr(w[2 + stride]);
    copy_page_to_registers(w[2 + stride]); // also when the polygon is then dropped
  }
  return q;
}

bool too_large(const Vertex &a, const Vertex &b, const Vertex &c) {
  const int32_t min_x = a.x < b.x ? (a.x < c.x ? a.x : c.x) : (b.x < c.x ? b.x : c.x);
  const int32_t max_x = a.x > b.x ? (a.x > c.x ? a.x : c.x) : (b.x > c.x ? b.x : c.x);
  const int32_t min_y = a.y < b.y ? (a.y < c.y ? a.y : c.y) : (b.y < c.y ? b.y : c.y);
  const int32_t max_y = a.y > b.y ? (a.y > c.y ? a.y : c.y) : (b.y > c.y ? b.y : c.y);
  return max_x - min_x > 1023 || max_y - min_y > 511;
}

void draw_triangle(const Polygon &q, const Vertex &a, const Vertex &b, const Vertex &c) {
  prepare_precise_triangle();
  if (q.textured)
    prepare_texture_triangle();
  if (q.textured && q.shaded)
    gr_draw_shaded_textured_triangle(a.x, a.y, a.u, a.v, a.c24, b.x, b.y, b.u, b.v, b.c24, c.x, c.y, c.u, c.v, c.c24,
                                     q.clut_x, q.clut_y, q.page, (q.cmd & kRaw) ? 1 : 0);
  else if (q.textured)
    gr_draw_textured_triangle(a.x, a.y, a.u, a.v, b.x, b.y, b.u, b.v, c.x, c.y, c.u, c.v, q.clut_x, q.clut_y, q.page);
  else if (q.shaded)
    gr_draw_gouraud_triangle(a.x, a.y, color15(a.c24), b.x, b.y, color15(b.c24), c.x, c.y, color15(c.c24));
  else
    gr_draw_flat_triangle(a.x, a.y, b.x, b.y, c.x, c.y, color15(q.cmd));
}

void set_polygon_state(const Polygon &q) {
  if (q.textured && !q.shaded)
    setup_textured_draw(q.cmd);
  else
    set_semi(q.cmd);
}

void bbox(const Polygon &q, int32_t *min_x, int32_t *max_x, int32_t *min_y, int32_t *max_y) {
  *min_x = *max_x = q.p[0].x;
  *min_y = *max_y = q.p[0].y;
  for (int32_t k = 1; k < q.n; ++k) {
    *min_x = q.p[k].x < *min_x ? q.p[k].x : *min_x;
    *max_x = q.p[k].x > *max_x ? q.p[k].x : *max_x;
    *min_y = q.p[k].y < *min_y ? q.p[k].y : *min_y;
    *max_y = q.p[k].y > *max_y ? q.p[k].y : *max_y;
  }
}

void add_offset(Polygon &q) {
  for (int32_t k = 0; k < q.n; ++k) {
    q.p[k].x += g_gpu.draw_offset_x;
    q.p[k].y += g_gpu.draw_offset_y;
  }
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

void exec_triangle() {
  Polygon q = decode_polygon();
  if (too_large(q.p[0], q.p[1], q.p[2]))
    return;
  add_offset(q);
  int32_t x0, x1, y0, y1;
  bbox(q, &x0, &x1, &y0, &y1);
  if (bbox_outside(x0, x1, y0, y1))
    return;
  set_polygon_state(q);
  draw_triangle(q, q.p[0], q.p[1], q.p[2]);
}

// The four vertices sit on the four corners of their bounding box.
bool axis_aligned(const Polygon &q, int32_t min_x, int32_t max_x, int32_t min_y, int32_t max_y) {
  uint32_t corners = 0;
  for (int32_t k = 0; k < 4; ++k) {
    const Vertex &v = q.p[k];
    if ((v.x != min_x && v.x != max_x) || (v.y != min_y && v.y != max_y))
      return false;
    corners |= 1u << ((v.x == max_x ? 1 : 0) + (v.y == max_y ? 2 : 0));
  }
  return corners == 0xFu;
}

// A textured quad that is an upright sprite: one rectangle, scaled when its texels do not match
// its size one to one (also when u or v runs backwards).
bool textured_sprite(const Polygon &q) {
  const Vertex *p = q.p;
  if (!(p[0].y == p[1].y && p[2].y == p[3].y && p[0].x == p[2].x && p[1].x == p[3].x && p[0].u == p[2].u &&
        p[1].u == p[3].u && p[0].v == p[1].v && p[2].v == p[3].v))
    return false;
  const int32_t w = iabs(p[1].x - p[0].x), h = iabs(p[0].y - p[2].y);
  if (!w || !h)
    return false;
  const bool left0 = p[0].x < p[1].x, top0 = p[0].y < p[2].y;
  const int32_t left = left0 ? p[0].x : p[1].x, top = top0 ? p[0].y : p[2].y;
  const int32_t u_left = left0 ? p[0].u : p[1].u, u_right = left0 ? p[1].u : p[0].u;
  const int32_t v_top = top0 ? p[0].v : p[2].v, v_bottom = top0 ? p[2].v : p[0].v;
  if (u_right - u_left == w && v_bottom - v_top == h)
    gr_draw_textured_rect(left, top, w, h, u_left, v_top, q.clut_x, q.clut_y, q.page);
  else
    gr_draw_textured_rect_scaled(left, top, w, h, u_left, v_top, u_right, v_bottom, q.clut_x, q.clut_y, q.page);
  return true;
}

// A monochrome quad covering the whole display from the top-left corner: one rectangle.
bool full_screen_backdrop(const Polygon &q) {
  const Vertex *p = q.p;
  if (!(p[2].x == p[0].x && p[3].x == p[1].x && p[1].y == p[0].y && p[3].y == p[2].y && p[0].x < p[1].x &&
        p[0].y < p[2].y && p[0].x <= 0 && p[0].y <= 0 && p[1].x >= (int32_t)displayed_width() &&
        p[2].y >= (int32_t)displayed_height()))
    return false;
  set_semi(q.cmd);
  gr_draw_flat_rect(p[0].x + g_gpu.draw_offset_x, p[0].y + g_gpu.draw_offset_y, p[1].x - p[0].x, p[2].y - p[0].y,
                    color15(q.cmd));
  return true;
}

void exec_quad() {
  Polygon q = decode_polygon();
  const bool skip_a = too_large(q.p[0], q.p[1], q.p[2]);
  const bool skip_b = too_large(q.p[2], q.p[1], q.p[3]);
  if (skip_a && skip_b)
    return;
  if (!q.textured && !q.shaded && full_screen_backdrop(q))
    return;
  add_offset(q);
  int32_t min_x, max_x, min_y, max_y;
  bbox(q, &min_x, &max_x, &min_y, &max_y);
  if (bbox_outside(min_x, max_x, min_y, max_y))
    return;
  set_polygon_state(q);
  if (!q.textured && !q.shaded && (q.cmd & kSemi) && axis_aligned(q, min_x, max_x, min_y, max_y) &&
      max_x > min_x && max_y > min_y) {
    gr_draw_flat_rect(min_x, min_y, max_x - min_x, max_y - min_y, color15(q.cmd));
    return;
  }
  if (q.textured && !q.shaded && textured_sprite(q))
    return;
  if (!skip_a)
    draw_triangle(q, q.p[0], q.p[1], q.p[2]);
  if (!skip_b)
    draw_triangle(q, q.p[2], q.p[1], q.p[3]);
}

void exec_fill() {
  const uint32_t *w = g_gpu.gp0_cmd_buf;
  const int32_t x = (int32_t)(w[1] & 0x3F0u), y = (int32_t)((w[1] >> 16) & 0x1FFu);
  const int32_t width = (int32_t)(((w[2] & 0x3FFu) + 15u) & 0x7F0u), height = (int32_t)((w[2] >> 16) & 0x1FFu);
  gr_fill_rect(x, y, width, height, color15(w[0]));
}

void exec_line() {
  const uint32_t *w = g_gpu.gp0_cmd_buf;
  const bool shaded = (w[0] & kShaded) != 0;
  const uint32_t p1 = shaded ? w[3] : w[2];
  int32_t x0 = vx(w[1]), y0 = vy(w[1]), x1 = vx(p1), y1 = vy(p1);
  if (iabs(x1 - x0) > 1023 || iabs(y1 - y0) > 511)
    return;
  x0 += g_gpu.draw_offset_x;
  x1 += g_gpu.draw_offset_x;
  y0 += g_gpu.draw_offset_y;
  y1 += g_gpu.draw_offset_y;
  if (bbox_outside(x0 < x1 ? x0 : x1, x0 < x1 ? x1 : x0, y0 < y1 ? y0 : y1, y0 < y1 ? y1 : y0))
    return;
  set_semi(w[0]);
  if (shaded)
    gr_draw_shaded_line(x0, y0, color15(w[0]), x1, y1, color15(w[2]));
  else
    gr_draw_line(x0, y0, x1, y1, color15(w[0]));
}

void exec_rect() {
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
  const int32_t x = vx(w[1]) + g_gpu.draw_offset_x, y = vy(w[1]) + g_gpu.draw_offset_y;
  // 6Ch-6Fh (textured 1x1) and 78h-7Bh (monochrome 16x16) are not culled.
  const bool culled = !(op >= 0x6C && op <= 0x6F) && !(op >= 0x78 && op <= 0x7B);
  if (culled && rect_outside(x, y, width, height))
    return;
  if (!textured) {
    set_semi(cmd);
    gr_draw_flat_rect(x, y, width, height, color15(cmd));
    return;
  }
  setup_textured_draw(cmd);
  gr_draw_textured_rect(x, y, width, height, tex_u(w[2]), tex_v(w[2]), clut_x(w[2]), clut_y(w[2]), register_page());
}

void exec_copy() {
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
  if (op == 0x02)
    exec_fill();
  else if (op < 0x40)
    (op & 0x08u) ? exec_quad() : exec_triangle();
  else if (op < 0x60)
    exec_line(); // polylines (48h-4Fh, 58h-5Fh) never arrive here
  else if (op < 0x80)
    exec_rect();
  else if (op < 0xA0)
    exec_copy();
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
