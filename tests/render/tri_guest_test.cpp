// Our triangle scene (guest/tri_scene.c) on the whole machine, translated and interpreted: every
// pixel as the console's rules give it. Colours are the planes through the vertices at each
// pixel's position, cut to 5 bits after the documented 4 x 4 dither offsets where the draw mode
// asks for them (shaded and modulated pixels only); quads are two triangles.
#include <gtest/gtest.h>

#include "TriScene_funcs.h"
#include "gpu/gpu.h"
#include "tests/support/guest_machine.h"

namespace {

// The console's dither offsets by (y & 3, x & 3).
constexpr int kDither[4][4] = {{-4, 0, -3, 1}, {2, -2, 3, -1}, {-3, 1, -4, 0}, {3, -1, 2, -2}};

// An 8-bit component at (x, y) in 5 bits, dithered or not.
int cut(int c8, int x, int y, bool dither) {
  if (dither)
    c8 += kDither[y & 3][x & 3];
  return (c8 < 0 ? 0 : c8 > 255 ? 255 : c8) >> 3;
}
uint16_t rgb(int r, int g, int b) { return (uint16_t)(r | g << 5 | b << 10); }

class TriGuest : public ::testing::TestWithParam<testsupport::GuestMode> {
 protected:
  void SetUp() override {
    m.run(TRI_SCENE_EXE, TRI_SCENE_SYM, GetParam().translated, {TriScene_dispatch_key, TriScene_dispatch_find});
  }

  static uint16_t px(int x, int y) { return gpu_get_vram()[y * 1024 + x] & 0x7FFF; }

  // The Gouraud ramp from tri_scene.c at (x0, y0): apex (x0 + 4, y0), base (x0, y0 + 8) to
  // (x0 + 8, y0 + 8). Row r = y - y0 covers x0 + 4 - floor(r / 2) <= x < x0 + 4 + ceil(r / 2)
  // (left edges in, right edges out); red 16 (x - x0), green 8 (y - y0).
  static void expect_ramp(int x0, int y0, bool dither) {
    for (int y = y0 - 1; y <= y0 + 9; ++y)
      for (int x = x0 - 1; x <= x0 + 9; ++x) {
        const int r = y - y0;
        const bool in = r >= 0 && r < 8 && x >= x0 + 4 - r / 2 && x < x0 + 4 + (r + 1) / 2;
        const uint16_t want = in ? rgb(cut(16 * (x - x0), x, y, dither), cut(8 * r, x, y, dither), 0) : 0;
        ASSERT_EQ(px(x, y), want) << "(" << x << ", " << y << ")";
      }
  }

  // The shaded quad at (64, y0): 31 x 16 pixels, red 8 (x - 64), blue 8 (y - y0).
  static void expect_quad(int y0, bool dither) {
    for (int y = y0 - 1; y <= y0 + 16; ++y)
      for (int x = 63; x <= 96; ++x) {
        const bool in = x >= 64 && x < 95 && y >= y0 && y < y0 + 16;
        const uint16_t want =
            in ? rgb(cut(8 * (x - 64), x, y, dither), cut(0, x, y, dither), cut(8 * (y - y0), x, y, dither)) : 0;
        ASSERT_EQ(px(x, y), want) << "(" << x << ", " << y << ")";
      }
  }

  testsupport::GuestMachine m;
};

TEST_P(TriGuest, GouraudTrianglesArePlanesCutAfterTheDither) {
  expect_ramp(16, 16, false);
  expect_ramp(40, 16, true);
}

TEST_P(TriGuest, AShadedQuadIsTwoTrianglesOfOnePlane) {
  expect_quad(40, true);
  expect_quad(64, false);
}

// Texel (u, v) is red u, green v, blue 16. Modulated by 80h its components are 8 T in 8 bits:
// dithered they lose one where the offset is negative (and T > 0); raw texels are never dithered.
TEST_P(TriGuest, ModulatedTexelsAreDitheredAndRawOnesAreNot) {
  for (int y = 40; y < 56; ++y)
    for (int u = 0; u < 16; ++u) {
      const int v = y - 40, x = 16 + u;
      ASSERT_EQ(px(x, y), rgb(cut(8 * u, x, y, true), cut(8 * v, x, y, true), cut(128, x, y, true)))
          << "(" << x << ", " << y << ")";
      ASSERT_EQ(px(40 + u, y), rgb(u, v, 16)) << "(" << 40 + u << ", " << y << ")";
    }
  EXPECT_EQ(px(32, 40), 0) << "the right edge is not drawn";
  EXPECT_EQ(px(16, 56), 0) << "nor the bottom one";
}

INSTANTIATE_TEST_SUITE_P(Runs, TriGuest,
                         ::testing::Values(testsupport::GuestMode{"Translated", true},
                                           testsupport::GuestMode{"Interpreted", false}),
                         testsupport::guest_mode_name);

} // namespace
