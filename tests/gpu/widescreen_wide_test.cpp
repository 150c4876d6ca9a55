// Native-wide presentation (margin, wide target, HUD shifts, backdrop stretches and their use by
// the primitive executor), the netplay local viewport's geometry, and the background streaming
// hooks with their refill of a tile ring in guest RAM.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/psx_abi.h"
#include "debug/diag_frame.h"
#include "gpu/gpu_diag.h"
#include "gpu/gpu_primitives.h"
#include "gpu/gpu_widescreen.h"
#include "gpu/gpu_ws_state.h"
#include "tests/gpu/gpu_fixture.h"
#include "tests/support/switches.h"

namespace {

using gputest::Calls;
using gputest::GpuTest;

class NativeWide : public GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    testsupport::set_switch("PSX_WS_FORCE_2D", nullptr);
    g_b = &gputest::kRecordingWideBackend;
    s_frame_count = 7000;
    // A 320 x 240 display at VRAM x 0: GP1(08h) width 320, GP1(06h) 2560 dots at divider 8.
    gp1(0x08000001u);
    gp1(0x06000000u | 0xC60u << 12 | 0x260u);
    gp1(0x05000000u); // display at (0, 0): framebuffer base 0
    gp1(0x03000000u); // display on
    gpu_ws_set_full_2d(1);
    gpu_ws_set_nw_hud_corners(0);
    gpu_ws_set_nw_backdrop(0);
    gpu_ws_set_netplay_local_viewport(0, 0);
    split_recent_left_age = split_recent_right_age = 0;
    gputest::take();
  }
  void TearDown() override {
    gputest::record_wide(false);
    gpu_ws_configure(4, 3, 0, 0, 0);
    gpu_ws_set_full_2d(0);
    gpu_ws_set_nw_hud_corners(0);
    gpu_ws_set_nw_backdrop(0);
    gpu_ws_set_netplay_local_viewport(0, 0);
    gpu_ws_set_clear_reveal(0);
    split_recent_left_age = split_recent_right_age = 255;
    g_gpu.gp0_cmd_source_addr = GPU_NO_SOURCE;
    GpuTest::TearDown();
  }
  static void wide_16_9() { gpu_ws_configure(16, 9, 0, 0, 2); }
  static void draw_area(uint32_t l, uint32_t t, uint32_t r, uint32_t b) {
    gp0({0xE3000000u | t << 10 | l, 0xE4000000u | b << 10 | r});
  }
  // Runs one command from gp0_cmd_buf as if it came from guest address source.
  static Calls exec(std::initializer_list<uint32_t> words, uint32_t source = GPU_NO_SOURCE) {
    std::copy(words.begin(), words.end(), g_gpu.gp0_cmd_buf);
    g_gpu.gp0_cmd_source_addr = source;
    gputest::take();
    gp0_execute_primitive();
    return gputest::take();
  }
  static bool has(const Calls &c, const std::string &line) { return std::find(c.begin(), c.end(), line) != c.end(); }
};

constexpr uint32_t xy(int32_t x, int32_t y) { return (uint32_t)(y & 0x7FF) << 16 | (uint32_t)(x & 0x7FF); }

TEST_F(NativeWide, MarginAndTargetAt16By9) {
  gputest::record_wide(true);
  wide_16_9();
  EXPECT_EQ(ws_nw_offset(), 53); // (12 + 16 x 320) / 24
  EXPECT_EQ(ws_nw_extra(), 106);
  EXPECT_EQ(ws_nw_present_width(), 426);
  // The drawing area lies on the display: it is the wide target.
  EXPECT_EQ(gputest::take(), (Calls{"wide_configure 426 53", "wide_set_target 0"}));
  // Mode 1 and 4:3 mode 2 present the display as it is.
  gpu_ws_configure(16, 9, 0, 0, 1);
  EXPECT_EQ(ws_nw_offset(), 0);
  EXPECT_EQ(ws_nw_present_width(), 320);
  EXPECT_EQ(gputest::take(), (Calls{"wide_disable_target"}));
  gpu_ws_configure(4, 3, 0, 0, 2);
  EXPECT_EQ(ws_nw_extra(), 0);
  EXPECT_EQ(ws_nw_present_width(), 320);
}

TEST_F(NativeWide, AMovieFrameDisablesTheTarget) {
  gputest::record_wide(true);
  gp1(0x08000011u); // 24-bit
  wide_16_9();
  EXPECT_EQ(ws_nw_extra(), 0);
  EXPECT_EQ(ws_nw_present_width(), 320) << "shown at native 4:3";
  EXPECT_EQ(gputest::take(), (Calls{"wide_disable_target"}));
}

TEST_F(NativeWide, TheTargetFollowsTheDrawingArea) {
  gp1(0x05000000u | 320u); // bases {0, 320}; the display now shows x 320
  gp1(0x05000000u);        // and x 0 again
  ASSERT_EQ(ws_fb_n, 2);
  wide_16_9();
  gputest::record_wide(true);
  gputest::take();
  draw_area(320, 0, 639, 239); // the back buffer
  EXPECT_EQ(gputest::take().back(), "wide_set_target 320");
  draw_area(0, 0, 319, 239);
  EXPECT_EQ(gputest::take().back(), "wide_set_target 0");
  draw_area(640, 0, 767, 255); // a texture page: plain VRAM
  EXPECT_EQ(gputest::take().back(), "wide_disable_target");
}

TEST_F(NativeWide, HudShiftByThirds) {
  wide_16_9();
  EXPECT_EQ(ws_nw_hud_shift(10, 40), 0) << "no HUD option";
  gpu_ws_set_nw_hud_corners(1);
  const struct {
    int32_t x, w, shift;
  } cases[] = {{10, 40, -53}, {280, 40, 53}, {150, 40, 0}, {0, 320, 0}};
  for (const auto &c : cases) EXPECT_EQ(ws_nw_hud_shift(c.x, c.w), c.shift) << c.x;
  // The packet range qualifies elements without the corner option.
  gpu_ws_set_nw_hud_corners(0);
  gpu_ws_set_nw_left_hud_packet_range(0x80010000u, 0x80010100u);
  g_gpu.gp0_cmd_source_addr = 0x80010010u;
  EXPECT_EQ(ws_nw_hud_shift(10, 40), -53);
  g_gpu.gp0_cmd_source_addr = 0x80010100u;
  EXPECT_EQ(ws_nw_hud_shift(10, 40), 0);
  gpu_ws_set_nw_left_hud_packet_range(0, 0);
  gpu_ws_configure(16, 9, 0, 0, 1);
  gpu_ws_set_nw_hud_corners(1);
  EXPECT_EQ(ws_nw_hud_shift(10, 40), 0) << "mode 1";
}

TEST_F(NativeWide, BackdropStretch) {
  wide_16_9();
  int32_t xs[4] = {0, 320, 0, 320};
  const int32_t ys[4] = {0, 0, 240, 240};
  ws_nw_backdrop_stretch_quad(xs, ys);
  EXPECT_EQ(std::vector<int32_t>(xs, xs + 4), (std::vector<int32_t>{-53, 373, -53, 373}));
  const struct {
    int32_t xs[4], ys[4];
    const char *why;
  } kept[] = {{{30, 320, 30, 320}, {0, 0, 240, 240}, "left edge beyond 24 pixels"},
              {{0, 320, 0, 320}, {0, 0, 63, 63}, "63 tall"},
              {{0, 320, 160, 320}, {0, 0, 240, 240}, "a vertex far from a corner"}};
  for (const auto &k : kept) {
    int32_t x[4];
    std::copy(k.xs, k.xs + 4, x);
    ws_nw_backdrop_stretch_quad(x, k.ys);
    EXPECT_EQ(std::vector<int32_t>(x, x + 4), std::vector<int32_t>(k.xs, k.xs + 4)) << k.why;
  }
  gpu_ws_configure(16, 9, 0, 0, 1);
  ws_nw_backdrop_stretch_quad(xs, ys);
  EXPECT_EQ(xs[0], -53) << "nothing outside mode 2";
}

TEST_F(NativeWide, ExecutorShiftsHudAndWidensCulling) {
  draw_area(0, 0, 319, 239);
  // A triangle wholly left of the display is culled at 4:3 ...
  const auto tri = {0x200000FFu, xy(-40, 10), xy(-20, 10), xy(-30, 30)};
  EXPECT_TRUE(exec(tri).empty());
  // ... and drawn into the left margin native wide (left edge 0 - 53).
  wide_16_9();
  EXPECT_TRUE(has(exec(tri), "draw_flat_triangle -40 10 -20 10 -30 30 0x001f"));
  // A HUD rectangle in the left third moves out by the margin, one in the middle stays.
  gpu_ws_set_nw_hud_corners(1);
  EXPECT_TRUE(has(exec({0x60FFFFFFu, xy(10, 20), 0x00100028u}), "draw_flat_rect -43 20 40 16 0x7fff"));
  EXPECT_TRUE(has(exec({0x60FFFFFFu, xy(150, 20), 0x00100028u}), "draw_flat_rect 150 20 40 16 0x7fff"));
  // A full-width monochrome rectangle covers the wide picture.
  gpu_ws_set_nw_hud_corners(0);
  EXPECT_TRUE(has(exec({0x60000000u, xy(0, 0), 0x00F00140u}), "draw_flat_rect -53 0 426 240 0x0000"));
  // A full-width backdrop quad is stretched with the option.
  gpu_ws_set_nw_backdrop(1);
  const Calls quad = exec({0x38000000u, xy(0, 0), 0x000000FFu, xy(320, 0), 0x00FF0000u, xy(0, 240), 0x0000FF00u,
                           xy(320, 240)});
  EXPECT_TRUE(has(quad, "draw_gouraud_triangle -53 0 0x000000 373 0 0x0000ff -53 240 0xff0000"));
}

TEST_F(NativeWide, FillsOfAFramebufferClearTheWideSurface) {
  wide_16_9();
  EXPECT_TRUE(has(exec({0x02000000u, xy(0, 0), 0x00F00140u}), "wide_clear 0 0 240 0x0000"));
  EXPECT_FALSE(has(exec({0x02000000u, xy(512, 0), 0x00400040u}), "wide_clear 512 0 64 0x0000")) << "no framebuffer";
  gpu_ws_configure(16, 9, 0, 0, 1);
  EXPECT_FALSE(has(exec({0x02000000u, xy(0, 0), 0x00F00140u}), "wide_clear 0 0 240 0x0000"));
}

// ---- netplay local viewport -------------------------------------------------------------------

TEST_F(NativeWide, LocalViewportGeometry) {
  wide_16_9();
  int32_t base = -1, half = -1, wide = -1, margin = -1;
  EXPECT_EQ(ws_local_viewport_layout(&base, &half, &wide, &margin), 0) << "not requested";
  gpu_ws_set_netplay_local_viewport(1, 0);
  ASSERT_EQ(ws_local_viewport_layout(&base, &half, &wide, &margin), 1);
  // target (16 x 240 + 4) / 9 = 427, extra 267, margin 133, wide 160 + 266.
  EXPECT_EQ(half, 160);
  EXPECT_EQ(wide, 426);
  EXPECT_EQ(margin, 133);
  EXPECT_EQ(base, 0);
  EXPECT_EQ(gpu_ws_netplay_local_viewport_width(), 426);
  EXPECT_EQ(ws_disp_w(), 160) << "the half is the screen";
  EXPECT_EQ(ws_nw_offset(), 133);
  EXPECT_EQ(ws_nw_present_width(), 426);
  EXPECT_EQ(ws_local_viewport_layout(nullptr, nullptr, nullptr, nullptr), 1) << "null out pointers";
  gp1(0x05000000u | 64u); // display at x 64, player 2: the right half
  gpu_ws_set_netplay_local_viewport(1, 1);
  EXPECT_EQ(gpu_ws_netplay_local_viewport_base_x(), 224);
  EXPECT_EQ(ws_disp_x(), 224);
  int32_t x = -1;
  draw_area(64, 0, 223, 239); // the left half only
  EXPECT_EQ(ws_local_viewport_draw_target(&x), 0);
  draw_area(224, 0, 383, 239);
  EXPECT_EQ(ws_local_viewport_draw_target(&x), 1);
  EXPECT_EQ(x, 224);
}

TEST_F(NativeWide, LocalViewportFallsBack) {
  gpu_ws_set_netplay_local_viewport(1, 0);
  gpu_ws_configure(4, 3, 0, 0, 2);
  EXPECT_EQ(ws_local_viewport_layout(nullptr, nullptr, nullptr, nullptr), 0) << "4:3 is not wider";
  wide_16_9();
  split_recent_right_age = 9; // only the left half drawn lately
  EXPECT_EQ(ws_local_viewport_layout(nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(gpu_ws_netplay_local_viewport_width(), 0);
  EXPECT_EQ(gpu_ws_netplay_local_viewport_base_x(), 0);
  EXPECT_EQ(ws_nw_offset(), 53) << "the full display's margin";
  EXPECT_EQ(psx_ws_x_margin(), 53);
  split_recent_right_age = 0;
  gp1(0x08000011u);
  EXPECT_EQ(ws_local_viewport_layout(nullptr, nullptr, nullptr, nullptr), 0) << "24-bit";
  gp1(0x08000001u);
  gp1(0x03000001u);
  EXPECT_EQ(ws_local_viewport_layout(nullptr, nullptr, nullptr, nullptr), 0) << "display off";
}

// ---- background streaming ---------------------------------------------------------------------

class Background : public NativeWide {
 protected:
  static constexpr uint32_t kLayer = 0x10000, kRing = 0x20000, kMapW = 0x30000, kStride = 0x30004;
  static constexpr uint32_t kPageMap = 0x40000, kChunks = 0x50000;
  void SetUp() override {
    NativeWide::SetUp();
    gpu_ws_bg2d_configure(0x80000000u | kLayer, 0x80000000u | kRing, 0x80000000u | kMapW, 0x80000000u | kStride, 64,
                          1, 84, 2000);
    gpu_ws_zol6_set_freshfix(1);
    g_zol6_refill_cols = 0;
    g_zol6_refill_frame = (uint32_t)-1;
    // One layer at scroll (0, 10) over pages 0..3 of a map 4 pages wide; no parent.
    poke8(kLayer + 77, 0);
    poke8(kLayer + 78, 3);
    poke8(kLayer + 82, 0x80);
    poke16(kLayer + 10, 0);
    poke16(kLayer + 14, 10);
    poke8(kMapW, 4);
    poke16(kStride, 0);
    poke8(kPageMap + 0, 2); // page row 0, column 0: chunk 2
    poke8(kPageMap + 4, 3); // page row 1, column 0: chunk 3
    for (uint32_t i = 0; i < 4 * 512 / 2; ++i) poke16(kChunks + 2 * i, 0x1000 + i);
    for (uint32_t i = 0; i < 32 * 64; ++i) poke16(kRing + 2 * i, 0xEEEE);
    scratch(0x80000000u | kPageMap, 0x80000000u | kChunks);
  }
  void TearDown() override {
    gpu_ws_configure(4, 3, 0, 0, 0);
    psx_ws_bg2d_cols(21);
    gpu_ws_bg2d_configure(0x800971F8u, 0x800A21B8u, 0x800CD338u, 0x8008EC10u, 64, 3, 84, 1000);
    NativeWide::TearDown();
  }
  static void poke8(uint32_t off, uint8_t v) { memory_get_ram_ptr()[off] = v; }
  static void poke16(uint32_t off, uint16_t v) { std::memcpy(memory_get_ram_ptr() + off, &v, 2); }
  static uint16_t ring(uint32_t row, uint32_t col) {
    uint16_t v;
    std::memcpy(&v, memory_get_ram_ptr() + kRing + (row * 64 + col) * 2, 2);
    return v;
  }
  static uint16_t chunk_tile(uint32_t chunk, uint32_t t, uint32_t c) { return (uint16_t)(0x1000 + chunk * 256 + t * 16 + c); }
  static void scratch(uint32_t page_map, uint32_t chunks) {
    psx_write_word(0x1F800004u, page_map);
    psx_write_word(0x1F800008u, chunks);
  }
  static void next_frame() { ++s_frame_count; }
};

TEST_F(Background, HooksAtMargin53) {
  wide_16_9();
  next_frame();
  EXPECT_EQ(psx_ws_bg2d_cols(21), 29);          // k = (53 + 15) >> 4 = 4
  EXPECT_EQ(psx_ws_zol6_bg_startcol(2), 62);     // (2 - 4) & 3Fh
  EXPECT_EQ(psx_ws_bg2d_startcol(2, 0x1F), 30);
  EXPECT_EQ(psx_ws_bg2d_stream_right(100), 164); // p = 64
  EXPECT_EQ(psx_ws_bg2d_stream_left(100), 36);
  EXPECT_EQ(psx_ws_zol6_bg_startx(100), 36);
  EXPECT_EQ(psx_ws_bg2d_startx(100), 36);
  EXPECT_EQ(psx_ws_bg2d_undercap(1500, 1000), 1) << "the widened budget";
  EXPECT_EQ(psx_ws_zol6_bg_undercap(2000), 0);
  EXPECT_EQ(psx_ws_zol6_bg_bufbase(0x800A21B8u), 0x800A21B8u);
  gpu_ws_configure(16, 9, 0, 0, 1);
  EXPECT_EQ(psx_ws_bg2d_cols(21), 21);
  EXPECT_EQ(psx_ws_zol6_bg_startcol(66), 2);
  EXPECT_EQ(psx_ws_bg2d_undercap(1500, 1000), 0);
  EXPECT_EQ(psx_ws_zol6_bg_undercap(999), 1);
}

TEST_F(Background, AWideDisplayIsNotWidened) {
  gp1(0x06000000u | (0x260u + 3200u) << 12 | 0x260u); // 400 pixels
  wide_16_9();
  next_frame();
  EXPECT_EQ(psx_ws_bg2d_cols(21), 21);
  EXPECT_EQ(psx_ws_bg2d_stream_right(100), 100);
  EXPECT_EQ(gpu_ws_zol6_refill_cols(), 0);
  EXPECT_EQ(ring(0, 1), 0xEEEE) << "no refill";
}

TEST_F(Background, RefillCopiesTheTileMapOncePerFrame) {
  wide_16_9();
  next_frame();
  psx_ws_bg2d_cols(21);
  // Columns -4..24: the four left of the map are zeroed, not counted; 25 copied.
  EXPECT_EQ(gpu_ws_zol6_refill_cols(), 25);
  // Scroll y 10: 17 rows from ring row 0; row 16 continues on the next page row (chunk 3).
  EXPECT_EQ(ring(0, 1), chunk_tile(2, 0, 1));
  EXPECT_EQ(ring(15, 5), chunk_tile(2, 15, 5));
  EXPECT_EQ(ring(16, 1), chunk_tile(3, 0, 1));
  EXPECT_EQ(ring(17, 1), 0xEEEE);
  EXPECT_EQ(ring(0, 63), 0) << "column -1 left of the map";
  EXPECT_EQ(ring(0, 60), 0);
  EXPECT_EQ(ring(0, 59), 0xEEEE);
  int32_t bad = -1;
  EXPECT_EQ(gpu_ws_zol6_validate(&bad), 21 * 17);
  EXPECT_EQ(bad, 0);
  // The same frame does not refill again.
  poke16(kRing + 2 * 1, 0xEEEE);
  psx_ws_zol6_bg_startcol(0);
  EXPECT_EQ(ring(0, 1), 0xEEEE);
  gpu_ws_zol6_validate(&bad);
  EXPECT_EQ(bad, 1);
  gpu_ws_zol6_set_freshfix(0);
  next_frame();
  psx_ws_bg2d_cols(21);
  EXPECT_EQ(ring(0, 1), 0xEEEE) << "refill off";
}

TEST_F(Background, NoPageMapWritesNothingInTheMap) {
  scratch(0, 0x80000000u | kChunks);
  wide_16_9();
  next_frame();
  psx_ws_bg2d_cols(21);
  EXPECT_EQ(gpu_ws_zol6_refill_cols(), 0);
  EXPECT_EQ(ring(0, 1), 0xEEEE);
  EXPECT_EQ(ring(0, 63), 0) << "left of the map is still cleared";
}

TEST_F(Background, StageClearOncePerFrame) {
  static uint64_t s_run; // a frame of its own on every repetition: the clear is once per frame
  s_frame_count = 50000 + 10 * ++s_run;
  wide_16_9();
  const int32_t gen = g_zol6_void_generation;
  psx_ws_zol6_bg_stage_init();
  EXPECT_TRUE(gputest::take().empty()) << "without clear-reveal";
  gpu_ws_set_clear_reveal(1);
  next_frame();
  psx_ws_zol6_bg_stage_init();
  psx_ws_zol6_bg_stage_init();
  EXPECT_EQ(gputest::take(), (Calls{"wide_clear_margins 0 0 512 0x0000 3"}));
  EXPECT_EQ(g_zol6_void_generation, gen + 1);
}

} // namespace
