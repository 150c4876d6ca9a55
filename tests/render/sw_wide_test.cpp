// The native-wide surfaces and the display readout, through the software table's slots: the
// surface cache and its rules, clearing, margins, readout and dumps, and native and shadow
// readout into host pixels.
#include <climits>
#include <vector>

#include "render/render_backends.h"
#include "tests/render/sw_fixture.h"

namespace swtest {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAsan = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAsan = true;
#else
constexpr bool kAsan = false;
#endif
#else
constexpr bool kAsan = false;
#endif

const GpuRenderBackend &T = SW_BACKEND;

class SwWide : public SwTest {
 protected:
  void SetUp() override {
    SwTest::SetUp();
    T.wide_configure(0, 0);
  }
  void TearDown() override {
    T.wide_configure(0, 0);
    SwTest::TearDown();
  }
  static uint16_t surf(int32_t slot, int32_t x, int32_t y) {
    return g_wide_surf[slot][(size_t)y * (size_t)(g_scale * g_wide_w) + (size_t)x];
  }
};

TEST_F(SwWide, ConfigureAndTargetCreateAZeroFilledSurface) {
  ASSERT_EQ(T.set_scale(2), 2);
  T.wide_configure(428, 54);
  EXPECT_EQ(sw_wide_width(), 428);
  EXPECT_EQ(T.wide_set_target(0), 1);
  ASSERT_NE(g_wide_surf[0], nullptr);
  EXPECT_EQ(g_wide_cur, g_wide_surf[0]);
  EXPECT_EQ(g_wide_base[0], 0);
  EXPECT_EQ(g_wide_cur_base, 0);
  for (int32_t y : {0, 1023})
    for (int32_t x : {0, 855})
      EXPECT_EQ(surf(0, x, y), 0);
  int32_t w = -1, h = -1;
  std::vector<uint32_t> full((size_t)856 * 1024);
  EXPECT_EQ(T.wide_dump_full(full.data(), (int32_t)full.size(), &w, &h, 0), 856 * 1024);
  EXPECT_EQ(w, 856);
  EXPECT_EQ(h, 1024);
  EXPECT_EQ(full.back(), 0xFF000000u);
  T.wide_disable_target();
  EXPECT_EQ(g_wide_cur, nullptr);
  EXPECT_NE(g_wide_surf[0], nullptr) << "disabling keeps the surface";
}

TEST_F(SwWide, AMarginChangeKeepsContentsAWidthChangeDiscardsThem) {
  T.wide_configure(428, 54);
  ASSERT_EQ(T.wide_clear(0, 0, 512, 0x1234), 1);
  T.wide_configure(428, 40);
  ASSERT_NE(g_wide_surf[0], nullptr);
  EXPECT_EQ(surf(0, 427, 511), 0x1234);
  EXPECT_EQ(g_wide_off, 40);
  T.wide_configure(400, 40);
  EXPECT_EQ(g_wide_surf[0], nullptr);
  EXPECT_EQ(g_wide_base[0], -1);
  ASSERT_EQ(T.wide_set_target(0), 1);
  EXPECT_EQ(surf(0, 0, 0), 0);
  T.wide_configure(-1, 9);
  EXPECT_EQ(g_wide_w, 0);
  EXPECT_EQ(g_wide_off, 0);
  EXPECT_EQ(g_wide_cur, nullptr);
  EXPECT_EQ(T.wide_set_target(0), 0) << "width 0: no surface";
  EXPECT_EQ(T.wide_clear(0, 0, 1, 1), 0);
  // A factor change frees the surfaces too.
  T.wide_configure(428, 54);
  ASSERT_EQ(T.wide_set_target(0), 1);
  T.set_scale(3);
  EXPECT_EQ(g_wide_surf[0], nullptr);
  EXPECT_EQ(g_wide_cur, nullptr);
}

TEST_F(SwWide, FourSlotsThenNoSurfaceForAFifthBase) {
  T.wide_configure(428, 54);
  const int32_t bases[] = {0, 320, 640, 960};
  for (int32_t i = 0; i < 4; ++i) {
    ASSERT_EQ(T.wide_set_target(bases[i]), 1);
    EXPECT_EQ(g_wide_base[i], bases[i]);
  }
  ASSERT_EQ(T.wide_set_target(320), 1) << "a known base finds its own slot";
  EXPECT_EQ(g_wide_cur, g_wide_surf[1]);
  EXPECT_EQ(T.wide_set_target(100), 0);
  EXPECT_EQ(g_wide_cur, nullptr);
  EXPECT_EQ(g_wide_cur_base, 100);
  for (int32_t i = 0; i < 4; ++i)
    EXPECT_EQ(g_wide_base[i], bases[i]) << "nothing is evicted";
  EXPECT_EQ(T.wide_clear(100, 0, 1, 5), 0);
  std::vector<uint32_t> buf(428);
  EXPECT_EQ(T.render_wide_display(buf.data(), 428 * 4, 100, 0, 1), 0);
}

TEST_F(SwWide, ClearAndMarginsCoverTheirRowsAndColumns) {
  ASSERT_EQ(T.set_scale(2), 2);
  T.wide_configure(100, 10);
  ASSERT_EQ(T.wide_clear(7, 3, 2, 0x8001), 1) << "clear creates the surface";
  for (int32_t y = 6; y < 10; ++y) // native rows 3 and 4 at factor 2
    for (int32_t x : {0, 199})
      EXPECT_EQ(surf(0, x, y), 0x8001) << y;
  EXPECT_EQ(surf(0, 0, 5), 0);
  EXPECT_EQ(surf(0, 0, 10), 0);
  // Rows outside the surface are dropped, not wrapped.
  T.wide_clear(7, -2, 3, 0x0002);
  EXPECT_EQ(surf(0, 50, 0), 0x0002);
  EXPECT_EQ(surf(0, 50, 1), 0x0002);
  EXPECT_EQ(surf(0, 50, 2), 0);
  T.wide_clear(7, 510, 10, 0x0003);
  EXPECT_EQ(surf(0, 50, 1023), 0x0003);
  EXPECT_EQ(surf(0, 50, 1019), 0);

  T.wide_clear_margins(7, 100, 1, 0x0404, 1);
  EXPECT_EQ(surf(0, 19, 200), 0x0404);
  EXPECT_EQ(surf(0, 20, 200), 0);
  EXPECT_EQ(surf(0, 199, 200), 0);
  T.wide_clear_margins(7, 100, 1, 0x0505, 2);
  EXPECT_EQ(surf(0, 180, 201), 0x0505);
  EXPECT_EQ(surf(0, 179, 201), 0);
  EXPECT_EQ(surf(0, 19, 201), 0x0404);
  // A margin of 0, or one that leaves no core, changes nothing.
  for (int32_t margin : {0, 50, 60}) {
    T.wide_configure(100, margin);
    T.wide_clear_margins(7, 300, 1, 0x7FFF, 3);
    for (int32_t x = 0; x < 200; ++x)
      ASSERT_EQ(surf(0, x, 600), 0) << margin << " " << x;
  }
}

TEST_F(SwWide, WideReadoutRepeatsEdgeRowsAndDumpsNeedRoom) {
  T.wide_configure(8, 2);
  ASSERT_EQ(T.wide_set_target(0), 1);
  g_wide_surf[0][0] = 0x7FFF;         // row 0
  g_wide_surf[0][8 * 1 + 1] = 0x001F; // row 1
  g_wide_surf[0][8 * 511 + 7] = 0x83E0;
  std::vector<uint32_t> out(8 * 4, 0xDEADBEEFu);
  EXPECT_EQ(T.render_wide_display(out.data(), 8 * 4, 0, -2, 4), 8 * 4);
  EXPECT_EQ(out[0], 0xFFFFFFFFu);
  EXPECT_EQ(out[8], 0xFFFFFFFFu) << "y -2: row 0 twice";
  EXPECT_EQ(out[16], 0xFFFFFFFFu);
  EXPECT_EQ(out[24 + 1], 0xFFFF0000u);
  std::fill(out.begin(), out.end(), 0u);
  EXPECT_EQ(T.render_wide_display(out.data(), 8 * 4, 0, 510, 3), 8 * 3);
  EXPECT_EQ(out[8 + 7], 0xFF00FF00u) << "row 511, bit 15 ignored";
  EXPECT_EQ(out[16 + 7], 0xFF00FF00u) << "past the bottom: row 511 again";
  EXPECT_EQ(T.render_wide_display(out.data(), 8 * 4, 0, 0, 0), 0);

  std::vector<uint32_t> dump(8 * 512, 0x11111111u);
  int32_t w = -7, h = -7;
  EXPECT_EQ(T.wide_dump_full(dump.data(), 8 * 512 - 1, &w, &h, 0), 0);
  EXPECT_EQ(w, -7);
  EXPECT_EQ(h, -7);
  for (uint32_t p : dump)
    ASSERT_EQ(p, 0x11111111u) << "a short buffer is not written";
  EXPECT_EQ(T.wide_dump_full(dump.data(), 8 * 512, nullptr, &h, 0), 8 * 512);
  EXPECT_EQ(h, 512);
  EXPECT_EQ(dump[0], 0xFFFFFFFFu);
  EXPECT_EQ(dump[8 * 511 + 7], 0xFF00FF00u);
  EXPECT_EQ(T.wide_dump_full(dump.data(), 8 * 512, nullptr, nullptr, 320), 0) << "no surface for 320";
}

TEST_F(SwWide, AFailedSurfaceAllocationGivesNoSurface) {
  if (kAsan)
    GTEST_SKIP() << "the sanitizer's allocator stops on a failed allocation";
  T.wide_configure(1 << 28, 0); // 256 GiB: the allocation fails
  EXPECT_EQ(T.wide_set_target(0), 0);
  EXPECT_EQ(g_wide_cur, nullptr);
  EXPECT_EQ(g_wide_surf[0], nullptr);
  EXPECT_EQ(g_wide_base[0], -1);
  EXPECT_EQ(T.wide_clear(0, 0, 1, 1), 0);
  T.wide_clear_margins(0, 0, 1, 1, 3);
  EXPECT_EQ(g_wide_surf[0], nullptr);
}

// Rectangles and lines reach the current surface too, at s (x + margin - base).
TEST_F(SwWide, RectanglesAndLinesOnTheWideSurface) {
  ASSERT_EQ(T.set_scale(2), 2);
  T.wide_configure(428, 54);
  ASSERT_EQ(T.wide_set_target(320), 1);
  sw_set_draw_area(320, 0, 639, 239);
  // The whole 4:3 core from the base: the full wide width, margins included.
  T.draw_flat_rect(320, 10, 320, 2, 0x001F);
  for (int32_t x : {0, 107, 855})
    EXPECT_EQ(surf(0, x, 20), 0x001F) << x;
  EXPECT_EQ(surf(0, 0, 24), 0);
  // One pixel narrower: only its own columns, 2 (54) .. 2 (54 + 319) + 1.
  T.draw_flat_rect(320, 30, 319, 1, 0x03E0);
  EXPECT_EQ(surf(0, 107, 60), 0);
  EXPECT_EQ(surf(0, 108, 60), 0x03E0);
  EXPECT_EQ(surf(0, 745, 61), 0x03E0);
  EXPECT_EQ(surf(0, 746, 60), 0);
  T.draw_flat_rect(320, 40, 0, 5, 0x7FFF);
  EXPECT_EQ(surf(0, 108, 80), 0) << "w 0 draws nothing";
  // A sprite: texels of native VRAM, each 2 x 2 on the surface.
  px(640, 300) = 0x7C00;
  px(641, 300) = 0x0421;
  T.draw_textured_rect(330, 50, 2, 1, 0, 44, 0, 0, 10u | 1u << 4 | 2u << 7);
  EXPECT_EQ(surf(0, 128, 100), 0x7C00);
  EXPECT_EQ(surf(0, 129, 101), 0x7C00);
  EXPECT_EQ(surf(0, 130, 100), 0x0421);
  EXPECT_EQ(surf(0, 132, 100), 0);
  T.draw_textured_rect_scaled(330, 60, 4, 1, 0, 44, 2, 45, 0, 0, 10u | 1u << 4 | 2u << 7);
  EXPECT_EQ(surf(0, 131, 120), 0x7C00);
  EXPECT_EQ(surf(0, 132, 120), 0x0421);
  // A line point left of the drawing area: not in VRAM or the shadow, but on the surface.
  T.draw_line(300, 70, 300, 70, 0xFFFFFF);
  EXPECT_EQ(px(300, 70), 0);
  EXPECT_EQ(hr(600, 140), 0);
  EXPECT_EQ(surf(0, 68, 140), 0x7FFF);
  EXPECT_EQ(surf(0, 69, 141), 0x7FFF);
  T.draw_line(300, 250, 300, 250, 0xFFFFFF); // below the drawing area: nowhere
  EXPECT_EQ(surf(0, 68, 500), 0);
  // The tile: colour 808080h leaves texels, clipped to the 240 rows from row0.
  sw_wide_emit_tile(0, 330, 232, 0, 44, 0, 0, 10u | 1u << 4 | 2u << 7, 0x808080u, 0, 0, 0);
  EXPECT_EQ(surf(0, 128, 464), 0x7C00);
  EXPECT_EQ(surf(0, 128, 480), 0) << "row 240 is outside";
  EXPECT_EQ(g_mod_r, 128);
}

// The backdrop stretch's arithmetic: width 428, margin 54, base 0 and the automatic factor 428 / 320
// about the centre 160 take x 0, 100 and 320 to -54, 80 and 374 (surface columns 0, 134 and 428).
TEST_F(SwWide, BackdropStretchRoundsHalvesAwayFromZero) {
  const SwWideStretch st = {428.0f / 320.0f, 0.0f + 320 * 0.5f};
  EXPECT_EQ(sw_wide_stretch_x(&st, 0), -54);
  EXPECT_EQ(sw_wide_stretch_x(&st, 100), 80);
  EXPECT_EQ(sw_wide_stretch_x(&st, 320), 374);
  const SwWideStretch half = {1.5f, 0.0f}; // 1.5 -> 2, -1.5 -> -2
  EXPECT_EQ(sw_wide_stretch_x(&half, 1), 2);
  EXPECT_EQ(sw_wide_stretch_x(&half, -1), -2);
}

TEST_F(SwWide, DisplayReadoutWidensEachChannel) {
  px(0, 0) = 0x7FFF;
  px(1, 0) = 0x001F;
  px(2, 0) = 0xFFFF;
  px(3, 0) = 0x0421; // 1 in each: 8 | 0
  px(1023, 5) = 0x03E0;
  px(0, 6) = 0x7C00;
  uint32_t out[8] = {};
  EXPECT_EQ(T.render_display(out, 4 * 4, 0, 0, 4, 1), 4);
  EXPECT_EQ(out[0], 0xFFFFFFFFu);
  EXPECT_EQ(out[1], 0xFFFF0000u);
  EXPECT_EQ(out[2], 0xFFFFFFFFu) << "bit 15 does not change the pixel";
  EXPECT_EQ(out[3], 0xFF080808u);
  // Wrapping at x 1024 and at y 512, with a pitch wider than the row.
  EXPECT_EQ(T.render_display(out, 4 * 4, -1, 517, 2, 2), 4);
  EXPECT_EQ(out[0], 0xFF00FF00u);
  EXPECT_EQ(out[1], 0xFF000000u);
  EXPECT_EQ(out[4], 0xFF000000u);
  EXPECT_EQ(out[5], 0xFF0000FFu);
  EXPECT_EQ(T.render_display(out, 16, 0, 0, 0, 5), 0);
  EXPECT_EQ(T.render_display(out, 16, 0, 0, 5, -1), 0);
  // Without a shadow the high-resolution readout is the native one.
  uint32_t hires[8] = {};
  EXPECT_EQ(T.render_display_hires(hires, 16, 0, 0, 4, 1), 4);
  EXPECT_EQ(hires[1], 0xFFFF0000u);
}

TEST_F(SwWide, HiresReadoutAtFactor3Is960x720) {
  ASSERT_EQ(T.set_scale(3), 3);
  T.draw_flat_rect(10, 20, 1, 1, 0x001F);
  std::vector<uint32_t> out((size_t)960 * 720);
  EXPECT_EQ(T.render_display_hires(out.data(), 960 * 4, 0, 0, 320, 240), 960 * 720);
  EXPECT_EQ(out[(size_t)60 * 960 + 30], 0xFFFF0000u);
  EXPECT_EQ(out[(size_t)62 * 960 + 32], 0xFFFF0000u);
  EXPECT_EQ(out[(size_t)63 * 960 + 32], 0xFF000000u);
  EXPECT_EQ(out[(size_t)62 * 960 + 33], 0xFF000000u);
  // Shadow coordinates wrap: x -1 reads shadow columns 3069..3071 first.
  g_hr[(size_t)3 * g_hr_w + (size_t)g_hr_w - 1] = 0x7C00;
  EXPECT_EQ(T.render_display_hires(out.data(), 6 * 4, -1, 1, 2, 1), 6 * 3);
  EXPECT_EQ(out[2], 0xFF0000FFu);
  EXPECT_EQ(T.render_display_hires(out.data(), 16, 0, 0, 0, 1), 0);
}

}  // namespace
}  // namespace swtest
