// Triangles through the software table's slots: edge ownership and coverage, shared edges drawn
// once, Gouraud and textured values, perspective weights, the filter's sample offsets, blending,
// mask, sub-pixel vertices in the shadow, and the wide target.
#include <array>
#include <string>
#include <vector>

#include "gpu/gpu_vram_dirty.h"
#include "render/render_backends.h"
#include "tests/render/sw_fixture.h"

namespace swtest {
namespace {

const GpuRenderBackend &T = SW_BACKEND;

class SwTriangle : public SwTest {
 protected:
  void TearDown() override {
    T.wide_configure(0, 0);
    SwTest::TearDown();
  }
};

TEST_F(SwTriangle, CoverageTakesLeftAndTopEdgesOnly) {
  T.draw_flat_triangle(0, 0, 4, 0, 0, 4, 0x7FFF);
  EXPECT_EQ(row(0), "####....");
  EXPECT_EQ(row(1), "###.....");
  EXPECT_EQ(row(2), "##......");
  EXPECT_EQ(row(3), "#.......");
  EXPECT_EQ(row(4), "........") << "the bottom row is not drawn";
  // The vertex order does not matter.
  std::vector<uint16_t> first = vram;
  for (auto order : {std::array<int, 3>{1, 2, 0}, std::array<int, 3>{2, 1, 0}}) {
    std::fill(vram.begin(), vram.end(), 0);
    const int32_t xs[3] = {0, 4, 0}, ys[3] = {0, 0, 4};
    T.draw_flat_triangle(xs[order[0]], ys[order[0]], xs[order[1]], ys[order[1]], xs[order[2]], ys[order[2]],
                         0x7FFF);
    EXPECT_EQ(vram, first);
  }
}

TEST_F(SwTriangle, DegenerateAndFlatSidedTriangles) {
  T.draw_flat_triangle(0, 5, 10, 5, 20, 5, 0x7FFF); // all three y equal
  T.draw_flat_triangle(0, 0, 0, 0, 0, 0, 0x7FFF);
  for (int32_t x = 0; x < 32; ++x) {
    ASSERT_EQ(px(x, 5), 0) << x;
    ASSERT_EQ(px(x, 0), 0) << x;
  }
  // A flat left side: rows 10..15; the top row's span ends where it starts.
  T.draw_flat_triangle(10, 10, 16, 13, 10, 16, 0x001F);
  EXPECT_EQ(px(10, 10), 0);
  EXPECT_EQ(px(10, 11), 0x001F);
  EXPECT_EQ(px(10, 15), 0x001F);
  EXPECT_EQ(px(10, 16), 0);
  EXPECT_EQ(px(15, 13), 0x001F);
  EXPECT_EQ(px(16, 13), 0) << "the right vertex's column is not drawn";
}

// An additive blend of red 1 counts how often each pixel was written.
TEST_F(SwTriangle, SharedEdgesAreDrawnOnceWithNoGap) {
  sw_set_semi_transparency(1, 1);
  // A fan from an inner point to a square's outline with uneven steps: exactly the square.
  const int32_t cx = 17, cy = 23;
  const int32_t ring[][2] = {{0, 0}, {11, 0}, {40, 0}, {40, 19}, {40, 40}, {27, 40}, {0, 40}, {0, 13}};
  for (int i = 0; i < 8; ++i) {
    const auto &a = ring[i], &b = ring[(i + 1) % 8];
    T.draw_flat_triangle(cx, cy, a[0], a[1], b[0], b[1], 0x0001);
  }
  // A strip between two zigzag lines, drawn as its own quad column by column.
  const int32_t top[] = {100, 3, 117, 9, 131, 1, 150, 12, 163, 4};
  const int32_t bot[] = {100, 35, 115, 29, 133, 40, 149, 33, 163, 38};
  for (int i = 0; i < 4; ++i) {
    T.draw_flat_triangle(top[2 * i], top[2 * i + 1], top[2 * i + 2], top[2 * i + 3], bot[2 * i], bot[2 * i + 1],
                         0x0001);
    T.draw_flat_triangle(top[2 * i + 2], top[2 * i + 3], bot[2 * i], bot[2 * i + 1], bot[2 * i + 2],
                         bot[2 * i + 3], 0x0001);
  }
  for (int32_t y = 0; y < 48; ++y)
    for (int32_t x = 0; x < 48; ++x)
      ASSERT_EQ(px(x, y), x < 40 && y < 40 ? 1 : 0) << x << ", " << y;
  int32_t strip = 0;
  for (int32_t y = 0; y < 48; ++y)
    for (int32_t x = 96; x < 170; ++x) {
      ASSERT_LE(px(x, y), 1) << x << ", " << y;
      strip += px(x, y);
    }
  // Column 100 is the left side from the top vertex (its own row's span is empty) to the bottom.
  EXPECT_EQ(px(100, 3), 0);
  for (int32_t y = 4; y < 35; ++y)
    ASSERT_EQ(px(100, y), 1) << y;
  EXPECT_EQ(px(100, 35), 0);
  EXPECT_GT(strip, 60 * 25);
}

TEST_F(SwTriangle, GouraudSpanTruncatesWithoutDither) {
  T.draw_gouraud_triangle(0, 0, 0, 4, 0, 0xF8, 0, 4, 0); // red 248 at (4, 0)
  EXPECT_EQ(px(0, 0), 0);
  EXPECT_EQ(px(1, 0), 7);
  EXPECT_EQ(px(2, 0), 15);
  EXPECT_EQ(px(3, 0), 23);
  // Row 1: red is 62 x on every row (the plane through the vertices), 0, 7, 15 again.
  EXPECT_EQ(px(0, 1), 0);
  EXPECT_EQ(px(1, 1), 7);
  EXPECT_EQ(px(2, 1), 15);
  // Each component on its own: blue 248 to 0 down the left edge.
  T.draw_gouraud_triangle(100, 0, 0xF80000, 100, 4, 0, 104, 0, 0xF80000);
  EXPECT_EQ(px(100, 0), 31u << 10);
  EXPECT_EQ(px(100, 1), (31u - 8u) << 10);
  EXPECT_EQ(px(100, 3), (31u - 24u) << 10);
}

TEST_F(SwTriangle, TexturedValuesOnExactRows) {
  uv_page();
  // u = x and v = y wherever the span's length is a power of two (there w is exact).
  T.draw_textured_triangle(0, 100, 0, 0, 16, 100, 16, 0, 0, 116, 0, 16, 0, 0, kPage15);
  for (int32_t y : {0, 8, 12, 14, 15})
    for (int32_t x = 0; x < 16 - y; ++x)
      ASSERT_EQ(px(x, 100 + y), rgb((uint32_t)x, (uint32_t)y, 16)) << x << ", " << y;
  EXPECT_EQ(px(16 - 8, 108), 0) << "right edge excluded";
  // Modulation: the state's factors for the textured kind, the vertex colours for the shaded one.
  sw_set_color_modulation(255, 128, 64, 0);
  T.draw_textured_triangle(0, 200, 4, 4, 16, 200, 20, 4, 0, 216, 4, 20, 0, 0, kPage15);
  EXPECT_EQ(px(0, 200), rgb(7, 4, 8)) << "red 4 x 31 >> 4, green 4, blue 16 x 8 >> 4";
  T.draw_shaded_textured_triangle(0, 300, 4, 4, 0xFF80FF, 16, 300, 20, 4, 0xFF80FF, 0, 316, 4, 20, 0xFF80FF, 0, 0,
                                  kPage15, 0);
  EXPECT_EQ(px(0, 300), rgb(7, 4, 31)) << "blue 16 x 31 >> 4 = 31";
  T.draw_shaded_textured_triangle(0, 400, 4, 4, 0, 16, 400, 20, 4, 0, 0, 416, 4, 20, 0, 0, 0, kPage15, 1);
  EXPECT_EQ(px(0, 400), rgb(4, 4, 16)) << "raw: the texel as it is";
  sw_set_color_modulation(128, 128, 128, 1);
  T.draw_textured_triangle(40, 200, 4, 4, 56, 200, 20, 4, 40, 216, 4, 20, 0, 0, kPage15);
  EXPECT_EQ(px(40, 200), rgb(4, 4, 16)) << "raw from the state";
}

TEST_F(SwTriangle, PerspectiveWeightsOfOneAreAffine) {
  uv_page();
  const auto scene = [] {
    T.draw_textured_triangle(3, 7, 0, 0, 45, 11, 40, 5, 9, 50, 6, 44, 0, 0, kPage15);
    T.draw_shaded_textured_triangle(60, 2, 1, 2, 0x406080, 101, 20, 50, 9, 0xFF00FF, 70, 47, 20, 60, 0x10F020, 0, 0,
                                    kPage15, 0);
  };
  scene();
  const std::vector<uint16_t> affine = vram;
  std::fill(vram.begin(), vram.end(), 0);
  uv_page();
  const int32_t before = sw_perspective_triangle_count();
  T.set_perspective_triangle(1, 1.0f, 1.0f, 1.0f);
  T.draw_textured_triangle(3, 7, 0, 0, 45, 11, 40, 5, 9, 50, 6, 44, 0, 0, kPage15);
  EXPECT_EQ(g_perspective_valid, 0) << "consumed";
  T.set_perspective_triangle(1, 1.0f, 1.0f, 1.0f);
  T.draw_shaded_textured_triangle(60, 2, 1, 2, 0x406080, 101, 20, 50, 9, 0xFF00FF, 70, 47, 20, 60, 0x10F020, 0, 0,
                                  kPage15, 0);
  EXPECT_EQ(sw_perspective_triangle_count(), before + 2);
  EXPECT_EQ(vram, affine);
  // Uneven weights bend the texture: the same triangle reads other texels.
  T.set_perspective_triangle(1, 1.0f, 0.25f, 0.5f);
  T.draw_textured_triangle(3, 7, 0, 0, 45, 11, 40, 5, 9, 50, 6, 44, 0, 0, kPage15);
  EXPECT_NE(vram, affine);
}

TEST_F(SwTriangle, ZeroAreaTexturedTriangleDrawsNothingButConsumes) {
  uv_page();
  const std::vector<uint16_t> before = vram;
  const int32_t count = sw_perspective_triangle_count();
  T.set_precise_triangle(1, 0, 0, 0, 0, 0, 0);
  T.set_perspective_triangle(1, 1.0f, 0.5f, 0.5f);
  EXPECT_EQ(sw_perspective_triangle_count(), count + 1);
  T.draw_textured_triangle(0, 0, 0, 0, 10, 10, 10, 10, 20, 20, 20, 20, 0, 0, kPage15);
  EXPECT_EQ(g_precise_valid, 0);
  EXPECT_EQ(g_perspective_valid, 0);
  T.draw_shaded_textured_triangle(0, 0, 0, 0, 0x808080, 5, 0, 0, 0, 0x808080, 9, 0, 0, 0, 0x808080, 0, 0, kPage15, 0);
  EXPECT_EQ(vram, before);
  // Flat triangles have no such test, and consume too.
  T.set_precise_triangle(1, 0, 0, 0, 0, 0, 0);
  T.draw_flat_triangle(0, 0, 0, 0, 0, 0, 1);
  EXPECT_EQ(g_precise_valid, 0);
}

TEST_F(SwTriangle, BlendingAndMask) {
  uv_page();
  for (int32_t x = 0; x < 64; ++x)
    for (int32_t y = 0; y < 64; ++y)
      px(x, 100 + y) = rgb(20, 10, 4);
  px(1, 101) = 0x8000 | rgb(31, 31, 31); // protected
  sw_set_semi_transparency(1, 0);
  sw_set_mask_bits(0, 1);
  T.draw_flat_triangle(0, 100, 32, 100, 0, 132, rgb(10, 20, 30));
  EXPECT_EQ(px(0, 100), rgb(15, 15, 17));
  EXPECT_EQ(px(1, 101), 0x8000 | rgb(31, 31, 31)) << "mask check leaves it";
  // Textured: only texels with bit 15 blend; mask set marks every drawn pixel.
  px(640, 0) = 0x8000 | rgb(10, 0, 0);
  px(641, 0) = rgb(10, 0, 0);
  sw_set_mask_bits(1, 0);
  sw_set_semi_transparency(1, 1);
  T.draw_textured_triangle(40, 100, 0, 0, 42, 100, 2, 0, 40, 102, 0, 2, 0, 0, kPage15);
  EXPECT_EQ(px(40, 100), 0x8000 | rgb(30, 10, 4)) << "20 + 10, blended";
  EXPECT_EQ(px(41, 100), 0x8000 | rgb(10, 0, 0)) << "opaque texel";
  sw_set_mask_bits(0, 0);
  T.draw_textured_triangle(50, 100, 0, 0, 52, 100, 2, 0, 50, 102, 0, 2, 0, 0, kPage15);
  EXPECT_EQ(px(50, 100), 0x8000 | rgb(30, 10, 4)) << "the texel's bit 15 is written";
  EXPECT_EQ(px(51, 100), rgb(10, 0, 0)) << "a texel without bit 15 writes none";
  // A transparent texel (0000h) leaves the pixel.
  px(640, 0) = 0;
  T.draw_textured_triangle(60, 100, 0, 0, 62, 100, 2, 0, 60, 102, 0, 2, 0, 0, kPage15);
  EXPECT_EQ(px(60, 100), rgb(20, 10, 4));
}

TEST_F(SwTriangle, ClippedByTheDrawingArea) {
  sw_set_draw_area(2, 1, 5, 2);
  T.draw_flat_triangle(-10, -10, 30, -10, -10, 30, 0x7FFF);
  EXPECT_EQ(row(0), "........");
  EXPECT_EQ(row(1), "..####..");
  EXPECT_EQ(row(2), "..####..");
  EXPECT_EQ(row(3), "........");
  sw_set_draw_area(0, 0, 1023, 511);
  T.draw_flat_triangle(1000, 500, 1100, 500, 1000, 600, 0x001F); // off the VRAM's edges
  EXPECT_EQ(px(1023, 511), 0x001F);
  EXPECT_EQ(px(0, 0), 0) << "nothing wraps";
}

TEST_F(SwTriangle, FilterSamplesAtTheTargetsOffset) {
  // Every row alike: red 31 at u 5, red 1 elsewhere. The left edge has u = 5 exactly, so its
  // pixel samples at 5 + o and takes the left neighbour with weight 128 - 256 o.
  for (int32_t v = 0; v < 32; ++v)
    for (int32_t u = 0; u < 32; ++u)
      px(640 + u, v) = rgb(u == 5 ? 31 : 1, 0, 16);
  sw_set_texture_filter(1);
  ASSERT_EQ(sw_renderer_set_scale(2), 2);
  T.draw_textured_triangle(10, 0, 5, 0, 10, 16, 5, 16, 26, 0, 0, 0, 0, 0, kPage15);
  EXPECT_EQ(px(10, 3) & 31, 30) << "native o 0.484375: (31 x 252 + 4) / 256";
  EXPECT_EQ(hr(20, 7) & 31, 23) << "factor 2 o 0.234375: (31 x 188 + 68) / 256";
  EXPECT_EQ(g_uv_lim[0], 1) << "u runs against x: u min raised by one";
  EXPECT_EQ(g_uv_lim[2], 5);
}

TEST_F(SwTriangle, SubPixelVerticesRoundAwayFromZeroInTheShadow) {
  for (int32_t s : {2, 3}) {
    SCOPED_TRACE(s);
    ASSERT_EQ(sw_renderer_set_scale(s), s);
    // 1.5: shadow coordinate 3 at factor 2, 5 (4.5 rounded) at factor 3.
    const int32_t p = 0x18000, q = 0x98000; // 1.5 and 9.5
    T.set_precise_triangle(1, p, p, q, p, p, q);
    T.draw_flat_triangle(1, 1, 9, 1, 1, 9, 0x7FFF);
    const int32_t c = s == 2 ? 3 : 5;
    EXPECT_EQ(hr(c, c), 0x7FFF);
    EXPECT_EQ(hr(c - 1, c), 0);
    EXPECT_EQ(hr(c, c - 1), 0);
    EXPECT_EQ(px(1, 1), 0x7FFF) << "native VRAM uses the integer vertices";
    EXPECT_EQ(g_precise_valid, 0);
    // Without sub-pixel vertices the shadow corner is s x 1.
    T.draw_flat_triangle(100, 100, 108, 100, 100, 108, 0x001F);
    EXPECT_EQ(hr(100 * s, 100 * s), 0x001F);
    EXPECT_EQ(hr(100 * s - 1, 100 * s), 0);
  }
  // Halves away from zero below zero as well: -1.5 at factor 3 is -5 (a triangle from there
  // covers shadow column 0 on its first drawn row).
  ASSERT_EQ(sw_renderer_set_scale(3), 3);
  T.set_precise_triangle(1, -0x18000, 0, 0x40000, 0, -0x18000, 0x40000);
  T.draw_flat_triangle(-1, 0, 4, 0, -1, 4, 0x03E0);
  EXPECT_EQ(hr(0, 0), 0x03E0);
  EXPECT_EQ(hr(11, 0), 0x03E0) << "-5 .. 12 at row 0";
  EXPECT_EQ(hr(12, 0), 0);
}

TEST_F(SwTriangle, TheWideSurfaceGetsItsOwnPlacement) {
  ASSERT_EQ(sw_renderer_set_scale(2), 2);
  T.wide_configure(428, 54);
  ASSERT_EQ(T.wide_set_target(320), 1);
  sw_set_draw_area(320, 0, 639, 239);
  // Native x 320 is surface column 2 (320 + 54 - 320); x 300 lies in the left margin, outside the
  // drawing area but drawn on the wide surface.
  T.draw_flat_triangle(300, 10, 340, 10, 300, 50, 0x7C00);
  const auto surf = [](int32_t x, int32_t y) { return g_wide_cur[(size_t)y * 856 + (size_t)x]; };
  EXPECT_EQ(surf(2 * 34, 20), 0x7C00);
  EXPECT_EQ(surf(2 * 34 - 1, 20), 0);
  EXPECT_EQ(surf(2 * 73, 20), 0x7C00) << "native x 339 is column 2 x 73";
  EXPECT_EQ(surf(2 * 74, 20), 0);
  EXPECT_EQ(px(300, 10), 0) << "native VRAM keeps the drawing area";
  EXPECT_EQ(px(320, 10), 0x7C00);
  EXPECT_EQ(hr(640, 20), 0x7C00);
  EXPECT_EQ(hr(638, 20), 0);
  // Rows outside the drawing area are left out there too.
  T.draw_flat_triangle(320, 230, 340, 230, 320, 250, 0x001F);
  EXPECT_EQ(surf(2 * 54, 2 * 239), 0x001F);
  EXPECT_EQ(surf(2 * 54, 2 * 240), 0);
  T.wide_disable_target();
  T.draw_flat_triangle(300, 100, 340, 100, 300, 140, 0x03E0);
  EXPECT_EQ(g_wide_surf[0][(size_t)220 * 856 + 68], 0) << "no target: nothing drawn there";
}

// A repeatable generator for the random scenes: lo..hi inclusive.
struct Rnd {
  uint32_t seed;
  int32_t operator()(int32_t lo, int32_t hi) {
    seed = seed * 1103515245u + 12345u;
    return lo + (int32_t)((seed >> 8) % (uint32_t)(hi - lo + 1));
  }
};

// Random blending, mask bits, texture window and modulation.
void random_settings(Rnd &rnd) {
  sw_set_semi_transparency(rnd(0, 1), rnd(0, 3));
  sw_set_mask_bits(rnd(0, 3) == 0, rnd(0, 3) == 0);
  sw_set_texture_window(rnd(0, 3) == 0 ? (uint32_t)rnd(0, 0xFFFFF) : 0u);
  sw_set_color_modulation(rnd(0, 255), rnd(0, 255), rnd(0, 255), rnd(0, 4) == 0);
  sw_set_dither(rnd(0, 1));
}

// Random primitives of every kind, with random settings and coordinates partly off VRAM: native
// VRAM comes out the same at factor 1 and at factor 3 with a wide surface current (textures are
// read from native VRAM only), and nothing is written outside any target (the sanitizer build
// checks the memory).
TEST_F(SwTriangle, RandomScenesKeepNativeVramIndependentOfTheOtherTargets) {
  Rnd rnd{12345};
  std::vector<uint16_t> texture(1024 * 512);
  for (auto &t : texture)
    t = (uint16_t)rnd(0, 0xFFFF);
  const auto scene = [&](uint32_t start) {
    rnd.seed = start;
    vram = texture;
    sw_clut_invalidate(); // each run starts with the same palette cache
    for (int i = 0; i < 400; ++i) {
      random_settings(rnd);
      sw_set_texture_filter(rnd(0, 5) == 0);
      sw_set_draw_area(rnd(-10, 600), rnd(-10, 300), rnd(0, 1100), rnd(0, 600));
      int32_t x[3], y[3], u[3], v[3];
      uint32_t c[3];
      const int32_t cx = rnd(-100, 1100), cy = rnd(-100, 600);
      for (int k = 0; k < 3; ++k) {
        x[k] = cx + rnd(-80, 80);
        y[k] = cy + rnd(-80, 80);
        u[k] = rnd(0, 255);
        v[k] = rnd(0, 255);
        c[k] = (uint32_t)rnd(0, 0xFFFFFF);
      }
      const uint32_t clut_x = (uint32_t)rnd(0, 63) * 16, clut_y = (uint32_t)rnd(0, 511);
      const uint32_t page = (uint32_t)rnd(0, 0x1FF);
      if (rnd(0, 3) == 0)
        T.set_perspective_triangle(1, (float)rnd(1, 100) / 100.0f, (float)rnd(1, 100) / 100.0f, 1.0f);
      switch (rnd(0, 8)) {
      case 0: T.draw_flat_triangle(x[0], y[0], x[1], y[1], x[2], y[2], c[0] & 0x7FFF); break;
      case 1: T.draw_gouraud_triangle(x[0], y[0], c[0], x[1], y[1], c[1], x[2], y[2], c[2]); break;
      case 2: T.draw_textured_triangle(x[0], y[0], u[0], v[0], x[1], y[1], u[1], v[1], x[2], y[2], u[2], v[2], clut_x, clut_y, page); break;
      case 3:
        T.draw_shaded_textured_triangle(x[0], y[0], u[0], v[0], c[0], x[1], y[1], u[1], v[1], c[1], x[2], y[2], u[2],
                                        v[2], c[2], clut_x, clut_y, page, rnd(0, 1));
        break;
      case 4: T.draw_flat_rect(x[0], y[0], rnd(-5, 100), rnd(-5, 100), c[0] & 0x7FFF); break;
      case 5: T.draw_textured_rect(x[0], y[0], rnd(0, 64), rnd(0, 64), u[0], v[0], clut_x, clut_y, page); break;
      case 6:
        T.draw_textured_rect_scaled(x[0], y[0], rnd(0, 64), rnd(0, 64), u[0], v[0], u[1], v[1], clut_x, clut_y, page);
        break;
      case 7: T.draw_shaded_line(x[0], y[0], c[0], x[1], y[1], c[1]); break;
      default: T.draw_line(x[0], y[0], x[1], y[1], c[0]); break;
      }
    }
  };
  for (uint32_t start : {1u, 2u, 3u}) {
    SCOPED_TRACE(start);
    sw_renderer_set_scale(1);
    T.wide_configure(0, 0);
    scene(start);
    const std::vector<uint16_t> native = vram;
    ASSERT_EQ(sw_renderer_set_scale(3), 3);
    T.wide_configure(428, 54);
    ASSERT_EQ(T.wide_set_target(rnd(0, 640)), 1);
    scene(start);
    EXPECT_TRUE(vram == native);
  }
  sw_renderer_init(vram.data());
}

// The vector spans against the per-pixel rule (sw_plain_spans) on random Gouraud and textured
// triangles and sprites of every depth and setting, some drawn over their own texture page or CLUT, at factors
// 1 and 2: VRAM and the shadow come out the same.
TEST_F(SwTriangle, VectorSpansGiveThePixelsOfThePerPixelRule) {
  Rnd rnd{777};
  std::vector<uint16_t> texture(1024 * 512);
  for (auto &t : texture)
    t = (uint16_t)(rnd(0, 7) == 0 ? 0 : rnd(0, 0xFFFF));
  // The native rows each primitive marked dirty.
  std::vector<uint64_t> dirty;
  const auto marked = [&] {
    dirty.insert(dirty.end(), gpu_vram_dirty_mask(), gpu_vram_dirty_mask() + 8);
    gpu_vram_dirty_clear();
  };
  const auto scene = [&](uint32_t start) {
    rnd.seed = start;
    vram = texture;
    sw_clut_invalidate(); // each run starts with the same palette cache
    dirty.clear();
    gpu_vram_dirty_set_tracking(1);
    gpu_vram_dirty_clear();
    for (int i = 0; i < 600; ++i) {
      if (i)
        marked();
      random_settings(rnd);
      sw_set_draw_area(rnd(-10, 200), rnd(-10, 100), rnd(300, 1100), rnd(200, 600));
      const uint32_t page = (uint32_t)rnd(0, 0x1FF), clut_x = (uint32_t)rnd(0, 63) * 16,
                     clut_y = (uint32_t)rnd(0, 511);
      // Half the primitives sit on their own page's rows or on the CLUT's row; large, middling
      // and small (spans shorter than a group).
      const int32_t size = rnd(0, 1) ? 300 : rnd(0, 1) ? 40 : 8;
      const int32_t cx = rnd(-50, 1070), cy = rnd(0, 3) == 0 ? (int32_t)clut_y : rnd(0, 1) ? rnd(-50, 560) :
                                                          (int32_t)((page >> 4) & 1u) * 256 + rnd(0, 255);
      int32_t x[3], y[3], u[3], v[3];
      uint32_t c[3];
      for (int k = 0; k < 3; ++k) {
        x[k] = cx + rnd(-size, size);
        y[k] = cy + rnd(-size / 4, size / 4);
        u[k] = rnd(-40, 300);
        v[k] = rnd(-40, 300);
        if (rnd(0, 31) == 0) // uv far out: about where the lanes stop taking them unclamped, or past the clamp
          (rnd(0, 1) ? u[k] : v[k]) = (rnd(0, 1) ? 1 : -1) * (rnd(0, 1) ? (1 << 24) + rnd(-2, 2) : rnd(1100000000, 2100000000));
        c[k] = (uint32_t)rnd(0, 0xFFFFFF);
      }
      if (i % 8 == 0) {
        // A 15-bit sprite or triangle a few columns right of its own texels: each pixel's texel
        // was written a few pixels earlier.
        const uint32_t p15 = page | 2u << 7;
        const int32_t u0 = rnd(0, 200), v0 = rnd(0, 200), w = rnd(8, 40), h = rnd(1, 8);
        const int32_t ox = (int32_t)(p15 & 15u) * 64 + u0 + rnd(1, 7), oy = (int32_t)((p15 >> 4) & 1u) * 256 + v0;
        if (rnd(0, 1))
          T.draw_textured_rect(ox, oy, w, h, u0, v0, 0, 0, p15);
        else
          T.draw_textured_triangle(ox, oy, u0, v0, ox + w, oy, u0 + w, v0, ox, oy + h, u0, v0 + h, 0, 0, p15);
        continue;
      }
      if (rnd(0, 3) == 0)
        T.set_perspective_triangle(1, (float)rnd(1, 400) / 100.0f, (float)rnd(1, 400) / 100.0f,
                                   rnd(0, 9) ? 1.0f : 1e-13f);
      switch (rnd(0, 4)) {
      case 4: T.draw_gouraud_triangle(x[0], y[0], c[0], x[1], y[1], c[1], x[2], y[2], c[2]); break;
      case 0: T.draw_textured_triangle(x[0], y[0], u[0], v[0], x[1], y[1], u[1], v[1], x[2], y[2], u[2], v[2], clut_x, clut_y, page); break;
      case 1:
        T.draw_shaded_textured_triangle(x[0], y[0], u[0], v[0], c[0], x[1], y[1], u[1], v[1], c[1], x[2], y[2], u[2],
                                        v[2], c[2], clut_x, clut_y, page, rnd(0, 3) == 0);
        break;
      case 2: T.draw_textured_rect(x[0], y[0], rnd(1, size), rnd(1, 64), u[0], v[0], clut_x, clut_y, page); break;
      default:
        T.draw_textured_rect_scaled(x[0], y[0], rnd(1, size), rnd(1, 64), u[0], v[0], u[1], v[1], clut_x, clut_y, page);
        break;
      }
    }
    marked();
  };
  for (int32_t factor : {1, 2}) {
    for (uint32_t start : {5u, 6u}) {
      SCOPED_TRACE(testing::Message() << "factor " << factor << " scene " << start);
      ASSERT_EQ(sw_renderer_set_scale(factor), factor);
      sw_plain_spans = 1;
      scene(start);
      const std::vector<uint16_t> native = vram;
      const std::vector<uint64_t> rows = dirty;
      const std::vector<uint16_t> shadow(g_hr, g_hr + (g_hr ? (size_t)g_hr_w * (size_t)g_hr_h : 0));
      for (int32_t vector : {0, 2}) { // the widest lanes the processor has, and SSE2's
        SCOPED_TRACE(vector);
        ASSERT_EQ(sw_renderer_set_scale(1), 1);
        ASSERT_EQ(sw_renderer_set_scale(factor), factor);
        sw_plain_spans = vector;
        scene(start);
        EXPECT_TRUE(vram == native);
        EXPECT_TRUE(dirty == rows);
        EXPECT_TRUE(std::vector<uint16_t>(g_hr, g_hr + (g_hr ? (size_t)g_hr_w * (size_t)g_hr_h : 0)) == shadow);
      }
    }
  }
  sw_plain_spans = 0;
  gpu_vram_dirty_set_tracking(0);
  sw_renderer_init(vram.data());
}

}  // namespace
}  // namespace swtest
