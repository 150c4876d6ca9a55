// Native-wide presentation (the margin, the renderer's wide target, HUD shifts and backdrop
// stretches) and the netplay local viewport, one half of a vertically split display presented as
// a narrow screen of its own.
#include <algorithm>

#include "gpu/gpu.h"
#include "gpu/gpu_diag.h"
#include "gpu/gpu_state.h"
#include "gpu/gpu_widescreen.h"
#include "gpu/gpu_ws_state.h"
#include "render/gpu_render_backend.h"

namespace {

constexpr int32_t kSplitRecentFrames = 8;
constexpr int32_t kBackdropEdge = 24; // pixels a backdrop corner may sit from the box or screen edge
constexpr int32_t kBackdropMinHeight = 64;

GpuDisplayInfo display() {
  GpuDisplayInfo info{};
  gpu_get_display_info(&info);
  return info;
}

int32_t display_width_or_320(const GpuDisplayInfo &info) { return info.width ? (int32_t)info.width : 320; }

// Cross-multiplied to stay in integers: 16:9 gives 48 > 36, while 4:3 gives 12 > 12 and is not
// wider.
bool wider_than_43() { return 3 * ws_cfg_num > 4 * ws_cfg_den; }

// The per-side margin that widens a display of width w to the configured aspect.
int32_t aspect_margin(int32_t w) {
  // Adding half the divisor rounds to the nearest pixel. For 16:9 and a width of 320 this is 3876
  // / 72 = 53 per side, so the picture becomes 426 wide.
  return (4 * ws_cfg_den + (3 * ws_cfg_num - 4 * ws_cfg_den) * w) / (8 * ws_cfg_den);
}

// The native-wide margin M: the local viewport's when it applies, else the full display's.
int32_t nw_margin() {
  // Does not test for 4:3 presentation, so callers must do that themselves, as ws_nw_offset and
  // ws_nw_hud_shift do.
  if (ws_mode != 2 || !wider_than_43()) return 0;
  int32_t lv_margin = 0;
  if (ws_local_viewport_layout(nullptr, nullptr, nullptr, &lv_margin)) return lv_margin;
  return aspect_margin(ws_disp_w());
}

// The drawing area reaches into the columns [x, x + w) and rows [y, y + h).
bool draw_area_meets(int32_t x, int32_t w, int32_t y, int32_t h) {
  const GpuState &g = g_gpu;
  // The drawing area's right and bottom edges are inclusive, hence >= there and a strict < for the
  // far ends of the rectangle.
  return (int32_t)g.draw_area_right >= x && (int32_t)g.draw_area_left < x + w && (int32_t)g.draw_area_bottom >= y &&
         (int32_t)g.draw_area_top < y + h;
}

// The current command comes from the configured left-HUD packet range.
bool in_left_hud_packets() {
  const uint32_t lo = ws_nw_left_hud_packet_lo, hi = ws_nw_left_hud_packet_hi;
  const uint32_t s = g_gpu.gp0_cmd_source_addr;
  // An empty or reversed range switches the feature off, and a command without a source address
  // cannot be placed in it.
  if (lo >= hi || s == GPU_NO_SOURCE || gpu_ws_present_native_43()) return false;
  const uint32_t a = s & 0x1FFFFFFFu;
  return a >= lo && a < hi;
}

} // namespace

extern "C" {

int32_t ws_local_viewport_cfg;
int32_t ws_local_viewport_slot;

// ---- local viewport --------------------------------------------------------------------------

int32_t ws_local_viewport_layout(int32_t *base_x, int32_t *half_w, int32_t *wide_w, int32_t *margin) {
  if (!ws_local_viewport_cfg || ws_mode != 2 || !wider_than_43()) return 0;
  // Both halves must have been seen within the last 8 frames, so a game that leaves split screen
  // falls back to the full display.
  if (split_recent_left_age > kSplitRecentFrames || split_recent_right_age > kSplitRecentFrames) return 0;
  const GpuDisplayInfo info = display();
  if (info.depth24 || info.disabled || info.width <= 1 || info.height == 0 || (info.width & 1u)) return 0;
  const int32_t half = (int32_t)info.width / 2;
  const int32_t target = (ws_cfg_num * (int32_t)info.height + ws_cfg_den / 2) / ws_cfg_den;
  // An extra of 1 leaves a margin of 0, which the final test treats as nothing to widen.
  const int32_t extra = std::max(target, half) - half;
  const int32_t m = extra / 2, wide = half + 2 * m;
  const int32_t base = (int32_t)info.display_x + (ws_local_viewport_slot == 1 ? half : 0);
  if (base_x) *base_x = base;
  if (half_w) *half_w = half;
  if (wide_w) *wide_w = wide;
  if (margin) *margin = m;
  return extra > 1 && half < wide ? 1 : 0;
}

void gpu_ws_set_netplay_local_viewport(int32_t enable, int32_t slot) {
  ws_local_viewport_cfg = enable != 0;
  ws_local_viewport_slot = slot == 1;
  // The new setting can change both the wide size and the target, so the renderer is brought in
  // line at once.
  ws_nw_sync_target();
}

int32_t gpu_ws_netplay_local_viewport_width(void) {
  int32_t wide = 0;
  return ws_local_viewport_layout(nullptr, nullptr, &wide, nullptr) ? wide : 0;
}

int32_t gpu_ws_netplay_local_viewport_base_x(void) {
  int32_t base = 0;
  return ws_local_viewport_layout(&base, nullptr, nullptr, nullptr) ? base : 0;
}

int32_t ws_disp_x(void) { return gpu_ws_netplay_local_viewport_base_x(); }

// Applies only while the drawing area touches this player's half, so drawing for the other half
// does not go to the wide target.
int32_t ws_local_viewport_draw_target(int32_t *x) {
  int32_t base = 0, half = 0;
  if (!ws_local_viewport_layout(&base, &half, nullptr, nullptr)) return 0;
  const GpuDisplayInfo info = display();
  if (info.width == 0 || info.height == 0) return 0;
  if (!draw_area_meets(base, half, (int32_t)info.display_y, (int32_t)info.height)) return 0;
  if (x) *x = base;
  return 1;
}

// ---- native-wide presentation ----------------------------------------------------------------

int32_t ws_nw_fb_base_listed(uint32_t x) {
  for (int32_t i = 0; i < std::min(ws_fb_n, 4); ++i)
    if (ws_fb_base[i] == x) return 1;
  return 0;
}

int32_t ws_nw_offset(void) { return ws_native_wide_active() ? nw_margin() : 0; }
int32_t ws_nw_extra(void) { return 2 * ws_nw_offset(); }

int32_t ws_nw_present_width(void) {
  const GpuDisplayInfo info = display();
  const int32_t b = display_width_or_320(info);
  if (ws_local_viewport_cfg) {
    if (ws_mode != 2) return b;
    int32_t wide = 0;
    // When the split layout does not apply, the width falls through to the full display's
    // calculation below.
    if (ws_local_viewport_layout(nullptr, nullptr, &wide, nullptr)) return wide;
  }
  if (ws_mode != 2 || gpu_ws_present_native_43() || !wider_than_43()) return b;
  return b + 2 * aspect_margin(ws_disp_w());
}

int32_t ws_display_viewport_draw_target(int32_t *x) {
  if (!ws_native_wide_active()) return 0;
  const GpuDisplayInfo info = display();
  if (info.depth24 || info.disabled || info.width == 0 || info.height == 0) return 0;
  if (!draw_area_meets((int32_t)info.display_x, (int32_t)info.width, (int32_t)info.display_y, (int32_t)info.height))
    return 0;
  if (x) *x = (int32_t)info.display_x;
  return 1;
}

// Brings the renderer's wide target in line with the current mode and drawing area. The size is
// configured before a target is chosen; the candidates are the local half, the displayed area,
// then a listed framebuffer base, and if none fits the target is disabled.
void ws_nw_sync_target(void) {
  if (ws_mode != 2 || gpu_ws_present_native_43()) {
    gr_wide_disable_target();
    return;
  }
  const int32_t off = ws_nw_offset();
  int32_t wide = 0;
  if (!ws_local_viewport_layout(nullptr, nullptr, &wide, nullptr)) wide = ws_disp_w() + 2 * off;
  gr_wide_configure(wide, off);
  int32_t x = 0;
  if (ws_local_viewport_draw_target(&x)) {
    gr_wide_set_target(x);
    return;
  }
  // With the local viewport set, the full-display choices are skipped, so drawing outside the
  // local half gets no wide target.
  if (!ws_local_viewport_cfg) {
    if (ws_display_viewport_draw_target(&x)) {
      gr_wide_set_target(x);
      return;
    }
    if (ws_nw_fb_base_listed(g_gpu.draw_area_left)) {
      gr_wide_set_target((int32_t)g_gpu.draw_area_left);
      return;
    }
  }
  gr_wide_disable_target();
}

// Moves an element by the margin according to the third of the screen its centre falls in. At a
// width of 320, x 10 and w 40 give c = 180, below 640, so it moves left; x 140 gives 960 and
// stays; x 270 gives 1740, above 1280, and moves right.
int32_t ws_nw_hud_shift(int32_t x, int32_t w) {
  if (ws_mode != 2 || gpu_ws_present_native_43()) return 0;
  const int32_t m = nw_margin();
  if (m <= 0) return 0;
  if (!ws_nw_hud_corners && !in_left_hud_packets()) return 0;
  if (ws_anchor_addr && !ws_nw_hud_tag_rects && psx_ws_prim_is_tagged()) return 0;
  int32_t base = 0, half = 0, ref;
  if (ws_local_viewport_layout(&base, &half, nullptr, nullptr)) {
    // Thirds are measured inside the player's half, so x must first be relative to its left edge.
    x -= base;
    ref = half;
  } else {
    ref = display_width_or_320(display());
  }
  const int32_t c = 6 * x + 3 * w; // six times the element's centre
  if (c < 2 * ref) return -m;
  if (c > 4 * ref) return m;
  return 0;
}

void ws_nw_hud_shift_vertices(int32_t xs[3]) {
  if (ws_mode != 2 || gpu_ws_present_native_43()) return;
  const int32_t lo = std::min({xs[0], xs[1], xs[2]}), hi = std::max({xs[0], xs[1], xs[2]});
  // One shift is taken from the bounding box and applied to all three vertices, so the triangle
  // cannot be torn across a third's border.
  const int32_t s = ws_nw_hud_shift(lo, hi - lo);
  for (int32_t k = 0; k < 3; ++k) xs[k] += s;
}

void ws_nw_backdrop_stretch_quad(int32_t xs[4], const int32_t ys[4]) {
  const int32_t off = ws_nw_offset();
  if (2 * off <= 0) return;
  int32_t base = 0, v = 0;
  if (!ws_local_viewport_layout(&base, &v, nullptr, nullptr)) {
    base = 0;
    v = display_width_or_320(display());
  }
  const int32_t lo_x = std::min({xs[0], xs[1], xs[2], xs[3]}), hi_x = std::max({xs[0], xs[1], xs[2], xs[3]});
  const int32_t lo_y = std::min({ys[0], ys[1], ys[2], ys[3]}), hi_y = std::max({ys[0], ys[1], ys[2], ys[3]});
  // Only a quad that reaches close to both side edges and is at least 64 rows high counts as a
  // backdrop.
  if (lo_x > base + kBackdropEdge || hi_x < base + v - kBackdropEdge || hi_y - lo_y < kBackdropMinHeight) return;
  for (int32_t k = 0; k < 4; ++k) {
    const bool near_x = xs[k] - lo_x <= kBackdropEdge || hi_x - xs[k] <= kBackdropEdge;
    const bool near_y = ys[k] - lo_y <= kBackdropEdge || hi_y - ys[k] <= kBackdropEdge;
    // Each vertex must lie near a corner of the bounding box, so slanted or rotated quads are left
    // as they are.
    if (!near_x || !near_y) return;
  }
  const int32_t c = base + v / 2, vw = v + 2 * off;
  for (int32_t k = 0; k < 4; ++k) {
    const int32_t d = xs[k] - c;
    // Scales about the centre and rounds halves away from it on both sides. With v 320 and an
    // offset of 53, x 0 becomes -53 and x 320 becomes 373, which spans the 426 wide picture.
    xs[k] = c + (d * vw + (d < 0 ? -(v / 2) : v / 2)) / v;
  }
}

} // extern "C"
