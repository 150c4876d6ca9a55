// Triangles by the console's rules, worked by hand: the fill rule on edges that cross rows on and
// off pixel positions, colours and texture coordinates as the planes through the three vertices
// at each pixel, the 4 x 4 dither offsets recovered from known colours, which primitives dither,
// and 8-bit modulation.
#include <string>
#include <vector>

#include "render/render_backends.h"
#include "tests/render/sw_fixture.h"

namespace swtest {
namespace {

const GpuRenderBackend &T = SW_BACKEND;

// The console's dither offsets by (y & 3, x & 3).
constexpr int kDither[4][4] = {{-4, 0, -3, 1}, {2, -2, 3, -1}, {-3, 1, -4, 0}, {3, -1, 2, -2}};

class SwTriangleRules : public SwTest {
 protected:
  // An 8 x 8 square at (x, y) in one colour (24-bit), as two Gouraud triangles.
  static void gouraud_square(int32_t x, int32_t y, uint32_t c) {
    T.draw_gouraud_triangle(x, y, c, x + 8, y, c, x, y + 8, c);
    T.draw_gouraud_triangle(x + 8, y, c, x, y + 8, c, x + 8, y + 8, c);
  }
};

// Pixels are sampled at their integer positions; an edge's pixel belongs to the triangle when
// the edge is a left or top one, not when it is a right or bottom one.
TEST_F(SwTriangleRules, FillRuleOnEdgesOnAndOffPixelPositions) {
  struct Case {
    const char *name;
    int32_t v[6];
    std::vector<std::string> rows; // rows 0.., then one empty row
  };
  const Case cases[] = {
      {"right-pointing: the right edges cross rows 1, 2, 4, 5 between columns",
       {0, 0, 7, 3, 0, 6},
       {"........", "###.....", "#####...", "#######.", "#####...", "###.....", "........"}},
      {"apex on top: both edges slanted, the left one on column 2 at row 3 (drawn)",
       {4, 0, 0, 6, 8, 6},
       {"..........", "....#.....", "...###....", "..####....", "..#####...", ".#######..", ".........."}},
      {"flat top: the top row drawn, the bottom vertex's row not",
       {0, 0, 6, 0, 3, 3},
       {"######..", ".####...", "..##....", "........"}},
      {"left-pointing with a vertical right edge (never drawn)",
       {6, 0, 0, 3, 6, 6},
       {"........", "....##..", "..####..", "######..", "..####..", "....##..", "........"}},
      {"steep right edge: x = y / 5 rounds up to column 1 on rows 1 to 4",
       {0, 0, 1, 5, 0, 5},
       {"........", "#.......", "#.......", "#.......", "#.......", "........"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::fill(vram.begin(), vram.end(), 0);
    T.draw_flat_triangle(c.v[0], c.v[1], c.v[2], c.v[3], c.v[4], c.v[5], 0x7FFF);
    for (size_t y = 0; y < c.rows.size(); ++y)
      EXPECT_EQ(row((int32_t)y, (int32_t)c.rows[y].size()), c.rows[y]) << "row " << y;
  }
}

// Apex (4, 0) red 64, base (0, 8) green 64 to (8, 8) red 128 green 64: red is 16 x and green 8 y
// on every pixel, so 2 x and y in 5 bits, also on the left edge where it crosses a row between
// columns (on row 1 at 3.5: pixel 4 takes the plane's 64 there, not the edge's 56).
TEST_F(SwTriangleRules, GouraudColoursAreThePlaneAtEachPixel) {
  T.draw_gouraud_triangle(4, 0, 0x000040, 0, 8, 0x004000, 8, 8, 0x004080);
  int32_t drawn = 0;
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 8; ++x) {
      const bool in = x >= 4 - y / 2 && x < 4 + (y + 1) / 2;
      ASSERT_EQ(px(x, y), in ? rgb((uint32_t)(2 * x), (uint32_t)y, 0) : 0) << x << ", " << y;
      drawn += in;
    }
  EXPECT_EQ(drawn, 28); // rows 0..7 hold 0..7 pixels
  // Red 0 to 248 over 4 columns: 62 a column, 0, 7, 15, 23 in 5 bits on every row.
  T.draw_gouraud_triangle(100, 0, 0, 104, 0, 0xF8, 100, 4, 0);
  EXPECT_EQ(px(100, 0), 0);
  EXPECT_EQ(px(101, 0), 7);
  EXPECT_EQ(px(102, 0), 15);
  EXPECT_EQ(px(103, 0), 23);
  EXPECT_EQ(px(101, 1), 7) << "the plane, not the right edge's colour spread over the span";
  EXPECT_EQ(px(102, 1), 15);
  // Blue 248 down to 0 over 4 rows: 248 - 62 y.
  T.draw_gouraud_triangle(200, 0, 0xF80000, 200, 4, 0, 204, 0, 0xF80000);
  EXPECT_EQ(px(200, 0), 31u << 10);
  EXPECT_EQ(px(200, 1), 23u << 10);
  EXPECT_EQ(px(201, 2), 15u << 10);
  EXPECT_EQ(px(200, 3), 7u << 10);
}

// u = x and v = y over a triangle with slanted edges: each pixel reads its own texel. Halved, the
// planes give x / 2 and y / 2 with half a unit added before the cut: (x + 1) / 2 and (y + 1) / 2.
TEST_F(SwTriangleRules, TextureCoordinatesAreThePlaneAtEachPixel) {
  uv_page();
  T.draw_textured_triangle(4, 100, 4, 0, 0, 108, 0, 8, 8, 108, 8, 8, 0, 0, kPage15);
  T.draw_textured_triangle(24, 100, 2, 0, 20, 108, 0, 4, 28, 108, 4, 4, 0, 0, kPage15);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 8; ++x) {
      const bool in = x >= 4 - y / 2 && x < 4 + (y + 1) / 2;
      ASSERT_EQ(px(x, 100 + y), in ? rgb((uint32_t)x, (uint32_t)y, 16) : 0) << x << ", " << y;
      ASSERT_EQ(px(20 + x, 100 + y), in ? rgb((uint32_t)(x + 1) / 2, (uint32_t)(y + 1) / 2, 16) : 0) << x << ", " << y;
    }
  // The shaded kind modulates by its planes' colours: red 16 x over texel red 16 (u 16) is
  // (16 x 16 x) >> 7 = 2 x.
  for (int32_t v = 0; v < 8; ++v)
    for (int32_t u = 16; u < 24; ++u)
      px(640 + u, v) = rgb(16, 0, 0);
  T.draw_shaded_textured_triangle(4, 200, 16, 0, 0x000040, 0, 208, 16, 0, 0x000000, 8, 208, 16, 0, 0x000080, 0, 0,
                                  kPage15, 0);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 4 - y / 2; x < 4 + (y + 1) / 2; ++x)
      ASSERT_EQ(px(x, 200 + y), rgb((uint32_t)(2 * x), 0, 0)) << x << ", " << y;
}

// Squares in red 96 + k (k = 0..7): dithered, a pixel with offset d reads 12, one less where
// k + d < 0 and one more where k + d >= 8. Over the eight squares d is the count of 13s less the
// count of 11s: the documented matrix at every position. Undithered every square reads 12.
TEST_F(SwTriangleRules, DitherOffsetsRecoveredFromKnownColours) {
  for (int32_t dither = 0; dither < 2; ++dither) {
    SCOPED_TRACE(dither);
    std::fill(vram.begin(), vram.end(), 0);
    sw_set_dither(dither);
    for (uint32_t k = 0; k < 8; ++k)
      gouraud_square(16 * (int32_t)k, 0, 96 + k);
    for (int32_t y = 0; y < 8; ++y)
      for (int32_t x = 0; x < 8; ++x) {
        int32_t ups = 0, downs = 0;
        for (int32_t k = 0; k < 8; ++k) {
          const uint16_t p = px(16 * k + x, y);
          ASSERT_TRUE(p == 11 || p == 12 || p == 13) << k << ": " << p;
          ups += p == 13;
          downs += p == 11;
        }
        EXPECT_EQ(ups - downs, dither ? kDither[y & 3][x & 3] : 0) << x << ", " << y;
      }
  }
}

// Offsets are added to the 8-bit components and the sums clamped before the cut to 5 bits: green
// 1 never wraps below 0, blue 255 never carries into the next bit.
TEST_F(SwTriangleRules, DitheredComponentsAreClampedBeforeTheCut) {
  sw_set_dither(1);
  gouraud_square(0, 0, 0xFF0166);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 8; ++x) {
      const uint32_t r = (uint32_t)(102 + kDither[y & 3][x & 3]) >> 3; // 98..105: 12 or 13
      ASSERT_EQ(px(x, y), rgb(r, 0, 31)) << x << ", " << y;
    }
}

// With dithering on: flat colours, raw texels and rectangles stay as they are; modulated texels
// (state or vertex colours 80h: 8 T in 8 bits) are dithered.
TEST_F(SwTriangleRules, OnlyShadedAndModulatedTrianglesDither) {
  uv_page();
  sw_set_dither(1);
  T.draw_flat_triangle(0, 0, 8, 0, 0, 8, rgb(12, 0, 0));
  EXPECT_EQ(px(0, 0), rgb(12, 0, 0)) << "offset -4, not dithered";
  sw_set_color_modulation(128, 128, 128, 1);
  T.draw_textured_triangle(0, 100, 0, 0, 8, 100, 8, 0, 0, 108, 0, 8, 0, 0, kPage15);
  sw_set_color_modulation(128, 128, 128, 0);
  T.draw_textured_triangle(20, 100, 0, 0, 28, 100, 8, 0, 20, 108, 0, 8, 0, 0, kPage15);
  T.draw_shaded_textured_triangle(40, 100, 0, 0, 0x808080, 48, 100, 8, 0, 0x808080, 40, 108, 0, 8, 0x808080, 0, 0,
                                  kPage15, 0);
  T.draw_textured_rect(60, 100, 8, 8, 0, 0, 0, 0, kPage15);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 8 - y; ++x) {
      const int32_t d = kDither[(100 + y) & 3][x & 3]; // columns 0, 20, 40 and 60 share x & 3
      const auto dith = [d](uint32_t t) { return t - (d < 0 && t > 0 ? 1u : 0u); };
      const uint16_t plain = rgb((uint32_t)x, (uint32_t)y, 16);
      ASSERT_EQ(px(x, 100 + y), plain) << "raw: " << x << ", " << y;
      const uint16_t dithered = rgb(dith((uint32_t)x), dith((uint32_t)y), dith(16));
      ASSERT_EQ(px(20 + x, 100 + y), dithered) << "modulated: " << x << ", " << y;
      ASSERT_EQ(px(40 + x, 100 + y), dithered) << "shaded: " << x << ", " << y;
      ASSERT_EQ(px(60 + x, 100 + y), plain) << "rectangle: " << x << ", " << y;
    }
  sw_set_dither(0);
  T.draw_textured_triangle(80, 100, 0, 0, 88, 100, 8, 0, 80, 108, 0, 8, 0, 0, kPage15);
  EXPECT_EQ(px(81, 101), rgb(1, 1, 16)) << "off: 80h leaves the texel";
}

// Modulation keeps the colour's 8 bits: texel 31 by 71 is (31 x 71) >> 7 = 17 (71's top five
// bits, 8, would give 15).
TEST_F(SwTriangleRules, ModulationUsesTheEightBitColour) {
  px(640, 0) = px(641, 0) = px(640, 1) = px(641, 1) = rgb(31, 31, 31);
  sw_set_color_modulation(71, 128, 255, 0);
  T.draw_textured_triangle(0, 0, 0, 0, 2, 0, 2, 0, 0, 2, 0, 2, 0, 0, kPage15);
  EXPECT_EQ(px(0, 0), rgb(17, 31, 31));
  T.draw_shaded_textured_triangle(10, 0, 0, 0, 0x000047, 12, 0, 2, 0, 0x000047, 10, 2, 0, 2, 0x000047, 0, 0,
                                  kPage15, 0);
  EXPECT_EQ(px(10, 0), rgb(17, 0, 0));
}

} // namespace
} // namespace swtest
