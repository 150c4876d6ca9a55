// The software renderer's operations called directly: settings, the write and texel rules, texel
// fetch and the filter, rectangles, lines, fills, copies and transfers, at factor 1 and upscaled.
#include "tests/render/sw_fixture.h"

namespace swtest {
namespace {

TEST_F(SwTest, ScaleIsClampedAndANewShadowIsBlack) {
  const struct {
    int32_t asked, got, w, h;
  } cases[] = {{0, 1, 1024, 512}, {-3, 1, 1024, 512}, {2, 2, 2048, 1024}, {7, 4, 4096, 2048}, {3, 3, 3072, 1536}};
  for (const auto &c : cases) {
    EXPECT_EQ(sw_renderer_set_scale(c.asked), c.got) << c.asked;
    EXPECT_EQ(sw_renderer_scale(), c.got);
    EXPECT_EQ(g_hr_w, c.w);
    EXPECT_EQ(g_hr_h, c.h);
    EXPECT_EQ(g_hr == nullptr, c.got == 1);
    EXPECT_EQ(g_wide_cur, nullptr);
  }
  sw_draw_flat_rect(0, 0, 4, 4, 0x7FFF);
  ASSERT_EQ(hr(0, 0), 0x7FFF);
  sw_renderer_set_scale(2);
  for (int32_t i = 0; i < 16; ++i)
    EXPECT_EQ(hr(i % 4, i / 4), 0) << "a new shadow is not filled from VRAM";
}

TEST_F(SwTest, SettingsDecodeTheirArguments) {
  sw_set_color_modulation(128, 128, 128, 0);
  EXPECT_EQ(g_mod_r + g_mod_g + g_mod_b, 384) << "the colour's 8 bits, 128 leaving a texel as it is";
  sw_set_color_modulation(255, 8, 0, 1);
  EXPECT_EQ(g_mod_r, 255);
  EXPECT_EQ(g_mod_g, 8);
  EXPECT_EQ(g_mod_b, 0);
  EXPECT_EQ(g_raw_texture, 1);
  sw_set_texture_window(3u | 5u << 5 | 1u << 10 | 31u << 15);
  EXPECT_EQ(g_tw_mask_x, 3);
  EXPECT_EQ(g_tw_mask_y, 5);
  EXPECT_EQ(g_tw_off_x, 1);
  EXPECT_EQ(g_tw_off_y, 31);
  sw_set_semi_transparency(1, 7);
  EXPECT_EQ(g_semi_trans_mode, 3);
  int32_t a, b, c, d;
  sw_set_draw_area(2000, -5, 3, 600);
  sw_get_draw_area(&a, &b, &c, &d);
  EXPECT_EQ((std::vector<int32_t>{a, b, c, d}), (std::vector<int32_t>{1023, 0, 3, 511}));
  sw_draw_flat_rect(0, 0, 1024, 512, 0x1F);
  for (int32_t x = 0; x < 1024; x += 64)
    EXPECT_EQ(px(x, 10), 0) << "x1 > x2 draws nothing";
}

TEST_F(SwTest, PerspectiveWeightsAreCountedOnlyWhenAllArePositive) {
  const int32_t before = sw_perspective_triangle_count();
  sw_set_perspective_triangle(1, 1.0f, 0.0f, 0.5f);
  EXPECT_EQ(g_perspective_valid, 0);
  EXPECT_EQ(g_perspective_q[2], 0.5f);
  sw_set_perspective_triangle(1, 1.0f, -1.0f, 0.5f);
  EXPECT_EQ(sw_perspective_triangle_count(), before);
  sw_set_perspective_triangle(1, 1.0f, 0.25f, 0.5f);
  EXPECT_EQ(g_perspective_valid, 1);
  EXPECT_EQ(sw_perspective_triangle_count(), before + 1);
  sw_draw_flat_triangle(0, 0, 4, 0, 0, 4, 0x1F);
  EXPECT_EQ(g_perspective_valid, 0) << "a triangle consumes the weights";
}

TEST_F(SwTest, BlendModes) {
  const uint16_t b = rgb(20, 10, 4), f = rgb(16, 30, 8);
  const uint16_t want[4] = {rgb(18, 20, 6), rgb(31, 31, 12), rgb(4, 0, 0), rgb(24, 17, 6)};
  for (int32_t mode = 0; mode < 4; ++mode) {
    px(0, 0) = b;
    sw_set_semi_transparency(1, mode);
    sw_draw_flat_rect(0, 0, 1, 1, f);
    EXPECT_EQ(px(0, 0), want[mode]) << "mode " << mode;
  }
  sw_set_semi_transparency(0, 1);
  px(0, 0) = b;
  sw_draw_flat_rect(0, 0, 1, 1, f);
  EXPECT_EQ(px(0, 0), f);
}

TEST_F(SwTest, MaskCheckProtectsPixelsInEveryTargetAndMaskSetMarksThem) {
  sw_renderer_set_scale(2);
  sw_vram_write(5, 5, 0x8123);
  sw_vram_write(6, 5, 0x0123);
  px(0, 0) = 0x001F; // a 15-bit texel at (0, 0) of page 0
  sw_set_mask_bits(1, 1);
  sw_draw_flat_rect(4, 4, 4, 4, 0x03E0);
  sw_draw_line(0, 5, 10, 5, 0xF80000);
  sw_draw_textured_rect(5, 5, 1, 1, 0, 0, 0, 0, 0x100);
  EXPECT_EQ(px(5, 5), 0x8123);
  for (int32_t i = 0; i < 4; ++i)
    EXPECT_EQ(hr(10 + i % 2, 10 + i / 2), 0x8123);
  EXPECT_EQ(px(6, 5), 0x83E0) << "drawn once with bit 15 set, then protected";
  EXPECT_EQ(hr(12, 10), 0x83E0);
  EXPECT_EQ(px(8, 5), 0xFC00);
  EXPECT_EQ(hr(16, 10), 0xFC00);
  EXPECT_EQ(hr(17, 11), 0xFC00);
}

TEST_F(SwTest, TexelRuleTransparencyModulationAndBit15) {
  const struct {
    const char *name;
    uint16_t texel, mod;
    int32_t raw, semi;
    uint16_t before, want;
  } cases[] = {
      {"0000 is transparent", 0x0000, 128, 0, 0, 0x1234, 0x1234},
      {"8000 is drawn black with its bit 15", 0x8000, 128, 0, 0, 0x1234, 0x8000},
      {"bit 15 comes from the texel", 0x801F, 128, 0, 0, 0, 0x801F},
      {"raw texel keeps bit 15", 0x801F, 64, 1, 0, 0, 0x801F},
      {"factor 16 leaves a texel", rgb(3, 17, 30), 128, 0, 0, 0, rgb(3, 17, 30)},
      {"factor 31 nearly doubles, clamped", rgb(3, 17, 30), 255, 0, 0, 0, rgb(5, 31, 31)},
      {"factor 8 halves", rgb(3, 17, 30), 64, 0, 0, 0, rgb(1, 8, 15)},
      {"raw ignores modulation", rgb(3, 17, 30), 64, 1, 0, 0, rgb(3, 17, 30)},
      {"semi blends only with bit 15", rgb(10, 10, 10), 128, 0, 1, rgb(20, 20, 20), rgb(10, 10, 10)},
      {"semi with bit 15", (uint16_t)(0x8000 | rgb(10, 10, 10)), 128, 0, 1, rgb(20, 20, 20),
       (uint16_t)(0x8000 | rgb(15, 15, 15))},
  };
  for (const auto &c : cases) {
    px(0, 0) = c.texel;
    px(100, 100) = c.before;
    sw_set_color_modulation(c.mod, c.mod, c.mod, c.raw);
    sw_set_semi_transparency(c.semi, 0);
    sw_draw_textured_rect(100, 100, 1, 1, 0, 0, 0, 0, 0x100);
    EXPECT_EQ(px(100, 100), c.want) << c.name;
  }
}

TEST_F(SwTest, TexelFetchByDepthPageAndWindow) {
  px(64 + 2, 0) = 0xAB12;           // 8-bit page 1: u = 5 is the high byte of word px + 2
  px(0xAB, 500) = 0x0111;           // its CLUT entry
  px(64 + 1, 0) = 0x9000;           // 4-bit: u = 7 is bits 12-15 of word px + 1
  px(9, 500) = 0x0222;
  px(3, 511) = 0x0333;              // 15-bit page y 1, v = 255
  px(3, 256) = 0x0444;              // v = 0
  px(14, 0) = 0x0555;               // window mask x 3, offset 1: u = 30 reads column 14
  sw_clut_use(0x81, 0, 500);
  EXPECT_EQ(texel_fetch(5, 0, 0x81), 0x0111);
  sw_clut_use(0x01, 0, 500);
  EXPECT_EQ(texel_fetch(7, 0, 0x01), 0x0222);
  EXPECT_EQ(texel_fetch(3, 255, 0x110), 0x0333);
  EXPECT_EQ(texel_fetch(3, 0, 0x110), 0x0444);
  EXPECT_EQ(texel_fetch(3, 0, 0x190), 0x0444) << "depth 3 is 15-bit too";
  sw_set_texture_window(3u | 1u << 10);
  EXPECT_EQ(texel_fetch(30, 0, 0x100), 0x0555);
}

TEST_F(SwTest, BilinearFilterTransparencyAndWeights) {
  const uint16_t own = rgb(30, 0, 0);
  const struct {
    const char *name;
    uint16_t self, left;
    float u;
    uint16_t want;
  } cases[] = {
      {"at the texel centre: the texel", own, (uint16_t)(rgb(0, 0, 0) | 0x8000), 3.5f, own},
      {"own texel transparent", 0x0000, rgb(5, 5, 5), 3.0f, 0x0000},
      {"half way to an opaque neighbour", own, 0x8000, 3.0f, (uint16_t)(rgb(15, 0, 0) | 0x8000)},
      {"a transparent neighbour adds nothing", own, 0x0000, 3.0f, own},
  };
  for (const auto &c : cases) {
    for (int32_t v = 0; v < 8; ++v) {
      px(3, v) = c.self;
      px(2, v) = c.left;
    }
    EXPECT_EQ(texel_fetch_bilinear(c.u, 3.5f, 0x100), c.want) << c.name;
  }
}

TEST_F(SwTest, FilterLimits) {
  const struct {
    const char *name;
    int32_t kind; // 0 rect (u0, v0, w, h), 1 scaled (u0, v0, u1, v1)
    int32_t a, b, c, d;
    int32_t lim[4];
  } cases[] = {
      {"sprite at 0 of 16", 0, 0, 0, 16, 16, {0, 0, 15, 15}},
      {"sprite crossing 256 is not clamped", 0, 250, 10, 16, 16, {0, 10, 255, 25}},
      {"scaled forwards", 1, 4, 8, 20, 9, {4, 8, 19, 8}},
      {"scaled backwards", 1, 20, 8, 4, 8, {5, 8, 20, 8}},
  };
  for (const auto &c : cases) {
    if (c.kind == 0)
      sw_uv_lim_rect(c.a, c.b, c.c, c.d);
    else
      sw_uv_lim_scaled(c.a, c.b, c.c, c.d);
    EXPECT_EQ((std::vector<int32_t>(g_uv_lim, g_uv_lim + 4)), (std::vector<int32_t>(c.lim, c.lim + 4))) << c.name;
  }
  // u grows downwards only (Gux = 0) with positive area: u max one lower.
  const int32_t x[3] = {0, 10, 0}, y[3] = {0, 0, 10}, u[3] = {0, 0, 10}, v[3] = {7, 7, 7};
  sw_uv_lim_triangle(x, y, u, v);
  EXPECT_EQ((std::vector<int32_t>(g_uv_lim, g_uv_lim + 4)), (std::vector<int32_t>{0, 7, 9, 7}));
  const int32_t xr[3] = {0, 0, 10}, yr[3] = {0, 10, 0}, ur[3] = {0, 10, 0};
  sw_uv_lim_triangle(xr, yr, ur, v);
  EXPECT_EQ(g_uv_lim[2], 9) << "the other winding gives the same limits";
}

TEST_F(SwTest, SpriteAtFactor2IsTexelBlocks) {
  sw_renderer_set_scale(2);
  for (int32_t v = 0; v < 16; ++v)
    for (int32_t u = 0; u < 16; ++u)
      px(u, v) = rgb((uint32_t)u + 1, (uint32_t)v + 1, 3);
  sw_draw_textured_rect(100, 100, 16, 16, 0, 0, 0, 0, 0x100);
  int32_t wrong = 0;
  for (int32_t y = 0; y < 32; ++y)
    for (int32_t x = 0; x < 32; ++x)
      wrong += hr(200 + x, 200 + y) != rgb((uint32_t)x / 2 + 1, (uint32_t)y / 2 + 1, 3);
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(hr(232, 200), 0);
  EXPECT_EQ(hr(200, 232), 0);
  EXPECT_EQ(px(115, 115), rgb(16, 16, 3));
  EXPECT_EQ(px(116, 115), 0);
}

// A flipped sprite (the span u0 .. u0 - w, v0 .. v0 - h, one texel a pixel) walks the texture
// backwards from its first texel, natively and as texel blocks at factor 2; with the window on,
// the walked coordinate goes through the window.
TEST_F(SwTest, FlippedSpritesWalkBackFromTheirFirstTexel) {
  sw_renderer_set_scale(2);
  for (int32_t v = 0; v < 16; ++v)
    for (int32_t u = 0; u < 16; ++u)
      px(u, v) = rgb((uint32_t)u + 1, (uint32_t)v + 1, 3);
  sw_draw_textured_rect_scaled(100, 100, 16, 16, 15, 15, -1, -1, 0, 0, 0x100);
  sw_draw_textured_rect_scaled(140, 100, 16, 8, 15, 2, -1, 10, 0, 0, 0x100);
  int32_t wrong = 0;
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 16; ++x) {
      wrong += px(100 + x, 100 + y) != rgb(16 - (uint32_t)x, 16 - (uint32_t)y, 3);
      if (y < 8)
        wrong += px(140 + x, 100 + y) != rgb(16 - (uint32_t)x, 3 + (uint32_t)y, 3);
    }
  for (int32_t y = 0; y < 32; ++y)
    for (int32_t x = 0; x < 32; ++x)
      wrong += hr(200 + x, 200 + y) != rgb(16 - (uint32_t)x / 2, 16 - (uint32_t)y / 2, 3);
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(px(116, 100), 0);
  EXPECT_EQ(hr(232, 200), 0);
  // Window mask 8 texels wide at offset 0 (E2h mask 1 in units of 8): u = (15 - k) & ~8.
  sw_set_texture_window(1u);
  sw_draw_textured_rect_scaled(100, 300, 4, 1, 15, 0, 11, 1, 0, 0, 0x100);
  for (int32_t k = 0; k < 4; ++k)
    EXPECT_EQ(px(100 + k, 300), rgb(((15u - (uint32_t)k) & ~8u) + 1, 1, 3)) << k;
  sw_set_texture_window(0u);
}

TEST_F(SwTest, ScaledSpritesStretchAndMirror) {
  for (int32_t u = 0; u < 16; ++u)
    px(u, 0) = rgb((uint32_t)u + 1, 0, 0);
  sw_draw_textured_rect_scaled(100, 100, 32, 32, 0, 0, 16, 1, 0, 0, 0x100);
  sw_draw_textured_rect_scaled(100, 200, 32, 1, 15, 0, -1, 1, 0, 0, 0x100);
  for (int32_t j = 0; j < 32; ++j) {
    EXPECT_EQ(px(100 + j, 131), rgb((uint32_t)j / 2 + 1, 0, 0)) << j;
    EXPECT_EQ(px(100 + j, 200), rgb(16 - (uint32_t)j / 2, 0, 0)) << j;
  }
  sw_draw_textured_rect_scaled(300, 300, 0, 5, 0, 0, 16, 1, 0, 0, 0x100);
  EXPECT_EQ(px(300, 300), 0);
}

TEST_F(SwTest, LinesIncludeBothEndsAndShadeByPoint) {
  sw_draw_line(0, 0, 3, 1, 0xF8);
  std::vector<int32_t> lit;
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 5; ++x)
      if (px(x, y))
        lit.push_back(y * 10 + x);
  EXPECT_EQ(lit, (std::vector<int32_t>{0, 1, 12, 13}));
  sw_draw_shaded_line(0, 10, 0, 4, 10, 0xF8);
  std::vector<int32_t> red;
  for (int32_t x = 0; x < 5; ++x)
    red.push_back(px(x, 10) & 31);
  EXPECT_EQ(red, (std::vector<int32_t>{0, 7, 15, 23, 31}));
  // Each 8-bit channel on its own, from half a unit, stepped by its difference / 4 (cut toward
  // zero) and cut to 5 bits: red 0 -> 248 by 62 (0, 62, 124, 186, 248), green 248 -> 0 by -62,
  // blue 80 -> 160 by 20 (80, 100, 120, 140, 160).
  sw_draw_shaded_line(0, 30, 0xF8u << 8 | 80u << 16, 4, 30, 0xF8u | 160u << 16);
  const uint16_t shades[5] = {rgb(0, 31, 10), rgb(7, 23, 12), rgb(15, 15, 15), rgb(23, 7, 17), rgb(31, 0, 20)};
  for (int32_t x = 0; x < 5; ++x)
    EXPECT_EQ(px(x, 30), shades[x]) << x;
  // Half a unit up front: red 0 -> 47 over 2 steps is 0, 23.5 + 0.5 = 24, 47: 0, 3, 5 in 5 bits
  // (23 without the half would give 2).
  sw_draw_shaded_line(0, 40, 0, 2, 40, 47);
  const uint16_t halves[3] = {0, 3, 5};
  for (int32_t x = 0; x < 3; ++x)
    EXPECT_EQ(px(x, 40) & 31, halves[x]) << x;
  sw_draw_shaded_line(7, 20, 0x181008, 7, 20, 0xFFFFFF);
  EXPECT_EQ(px(7, 20), rgb(1, 2, 3)) << "a one-point line has c0";
  // Backwards and steep lines end on their end point.
  sw_draw_line(40, 40, 30, 10, 0xF800);
  EXPECT_EQ(px(40, 40), 0x3E0);
  EXPECT_EQ(px(30, 10), 0x3E0);
}

// Lines are drawn from their left end. Where a line passes exactly half way between two pixels,
// the console takes the left column, and of two rows the one the line goes towards: point i is
// the pixel just below x0 + 1/2 + i dx / k (k the major extent) less a little in x, and in y
// less a little only when the line climbs. A line and its reverse light the same pixels.
TEST_F(SwTest, LinesTakeTheConsolesPixelOnAnExactHalf) {
  struct Case {
    const char *name;
    int32_t x0, y0, x1, y1;
    std::vector<int32_t> lit; // y * 10 + x
  };
  const Case cases[] = {
      {"right and down: (1, 0.5) is (1, 1)", 0, 0, 2, 1, {0, 11, 12}},
      {"left and up: the same line backwards", 2, 1, 0, 0, {0, 11, 12}},
      {"right and up: (1, 0.5) is (1, 0)", 0, 1, 2, 0, {1, 2, 10}},
      {"left and down: the same line backwards", 2, 0, 0, 1, {1, 2, 10}},
      {"down, steep: (0.5, 1) is (0, 1)", 0, 0, 1, 2, {0, 10, 21}},
      {"up, steep: the same line backwards", 1, 2, 0, 0, {0, 10, 21}},
      {"down and left, steep: (0.5, 1) is (0, 1)", 1, 0, 0, 2, {1, 10, 20}},
      {"a half after a quarter: (2, 0.5) is (2, 1)", 0, 0, 4, 1, {0, 1, 12, 13, 14}},
      {"every other column a half, down", 0, 0, 6, 3, {0, 11, 12, 23, 24, 35, 36}},
      {"every other column a half, up", 0, 3, 6, 0, {5, 6, 13, 14, 21, 22, 30}},
  };
  for (const Case &c : cases) {
    std::fill(vram.begin(), vram.end(), 0);
    sw_draw_line(c.x0, c.y0, c.x1, c.y1, 0xFFFFFF);
    std::vector<int32_t> lit;
    for (int32_t y = 0; y < 8; ++y)
      for (int32_t x = 0; x < 8; ++x)
        if (px(x, y))
          lit.push_back(y * 10 + x);
    EXPECT_EQ(lit, c.lit) << c.name;
  }
}

// With GP0(E1h) bit 9 lines dither, one-colour and shaded alike: red 100 (12 plus 4 in 8 bits)
// over a row of eight takes the offsets of its row, 100 + d cut to 5 bits.
TEST_F(SwTest, LinesDitherWithTheDrawMode) {
  constexpr int kDither[4][4] = {{-4, 0, -3, 1}, {2, -2, 3, -1}, {-3, 1, -4, 0}, {3, -1, 2, -2}};
  sw_set_dither(1);
  sw_draw_line(0, 1, 7, 1, 100);
  sw_draw_shaded_line(0, 2, 100, 7, 2, 100);
  sw_set_dither(0);
  sw_draw_line(0, 3, 7, 3, 100);
  for (int32_t x = 0; x < 8; ++x) {
    EXPECT_EQ(px(x, 1), (uint16_t)((100 + kDither[1][x & 3]) >> 3)) << x;
    EXPECT_EQ(px(x, 2), (uint16_t)((100 + kDither[2][x & 3]) >> 3)) << x;
    EXPECT_EQ(px(x, 3), 12) << x;
  }
}

// Sprites read v = (v0 + row) & 255 of their page: rows 128-255 and the wrap to row 0, in every
// depth, unscaled (the span path, and the texel-by-texel path of a sprite over its own page) and
// at factor 2. The page is at x 256, y 256; a texel tells its row apart from the row 128 away.
TEST_F(SwTest, SpritesReadRows128To255OfTheirPage) {
  const uint32_t page = 4u | 1u << 4;
  // The colour of texel (u, v) as the page and CLUT below hold it.
  auto texel = [](uint32_t depth, uint32_t u, uint32_t v) -> uint16_t {
    if (depth == 2)
      return rgb(u & 31, v & 31, (v >> 5) + 1);
    if (depth == 1)
      return rgb(v & 31, v >> 5, 9); // index v
    return rgb((v >> 7) << 3 | (v & 7), 1, 2); // index (v >> 7) << 3 | (v & 7)
  };
  for (int32_t scale : {1, 2})
    for (uint32_t depth : {0u, 1u, 2u})
      for (int32_t at : {16, 260}) // 260: over the page's own words
        for (int32_t v0 : {120, 250})
          for (bool scaled : {false, true}) {
            sw_renderer_set_scale(scale);
            std::fill(vram.begin(), vram.end(), 0);
            for (uint32_t v = 0; v < 256; ++v)
              for (uint32_t u = 0; u < 32; ++u) {
                const uint32_t index = depth == 1 ? v : (v >> 7) << 3 | (v & 7);
                uint16_t &w = px(256 + (int32_t)(depth == 2 ? u : depth == 1 ? u / 2 : u / 4), 256 + (int32_t)v);
                if (depth == 2)
                  w = texel(2, u, v);
                else if (depth == 1)
                  w = (uint16_t)(w | index << (8 * (u & 1)));
                else
                  w = (uint16_t)(w | index << (4 * (u & 3)));
              }
            for (uint32_t i = 0; i < 256; ++i)
              px((int32_t)i, 500) = texel(depth, 0, depth == 1 ? i : (i >> 3) << 7 | (i & 7));
            const uint32_t texpage = page | depth << 7;
            const int32_t x = at, y = at + 40, u0 = 8;
            if (scaled)
              sw_draw_textured_rect_scaled(x, y, 16, 16, u0, v0, u0 + 16, v0 + 16, 0, 500, texpage);
            else
              sw_draw_textured_rect(x, y, 16, 16, u0, v0, 0, 500, texpage);
            int32_t wrong = 0;
            for (int32_t i = 0; i < 16; ++i)
              for (int32_t k = 0; k < 16; ++k) {
                const uint16_t want = texel(depth, (uint32_t)(u0 + k), (uint32_t)(v0 + i) & 255u);
                wrong += px(x + k, y + i) != want;
                if (scale == 2)
                  for (int32_t b = 0; b < 4; ++b)
                    wrong += hr(2 * (x + k) + (b & 1), 2 * (y + i) + (b >> 1)) != want;
              }
            EXPECT_EQ(wrong, 0) << "scale " << scale << " depth " << depth << " at " << at << " v0 " << v0
                                << (scaled ? " scaled" : "");
          }
}

TEST_F(SwTest, LinePointsOutsideTheDrawingAreaAreSkippedInNativeAndShadow) {
  sw_renderer_set_scale(3);
  sw_set_draw_area(2, 0, 5, 10);
  sw_draw_line(0, 3, 7, 3, 0xF8);
  sw_draw_line(3, 12, 3, 20, 0xF8);
  for (int32_t x = 0; x < 8; ++x) {
    EXPECT_EQ(px(x, 3) != 0, x >= 2 && x <= 5) << x;
    EXPECT_EQ(hr(3 * x + 1, 10) != 0, x >= 2 && x <= 5) << x;
  }
  EXPECT_EQ(px(3, 12), 0);
}

TEST_F(SwTest, FillsWrapAndIgnoreMaskAndArea) {
  sw_renderer_set_scale(2);
  sw_set_mask_bits(0, 1);
  sw_set_draw_area(500, 500, 501, 501);
  px(1, 0) = 0x8000;
  sw_fill_rect(1020, 0, 8, 2, 0x8000 | 0x1F);
  for (int32_t x : {1020, 1023, 0, 3}) {
    EXPECT_EQ(px(x, 0), 0x801F) << x;
    EXPECT_EQ(px(x, 1), 0x801F) << x;
    EXPECT_EQ(hr(2 * x + 1, 3), 0x801F) << x;
  }
  EXPECT_EQ(px(4, 0), 0);
  EXPECT_EQ(px(1019, 0), 0);
  EXPECT_EQ(px(0, 2), 0);
  EXPECT_EQ(hr(8, 0), 0);
  sw_fill_rect(1024 + 16, 512 + 3, 1, 1, 0x7FFF);
  EXPECT_EQ(px(16, 3), 0x7FFF) << "the position wraps";
}

TEST_F(SwTest, CopiesReadARowBeforeWritingItAndRespectTheMask) {
  sw_renderer_set_scale(2);
  for (int32_t x = 0; x < 5; ++x)
    sw_vram_write(x, 0, (uint32_t)x + 1);
  sw_copy_rect(0, 0, 1, 0, 4, 1);
  std::vector<int32_t> row, shadow;
  for (int32_t x = 0; x < 5; ++x) {
    row.push_back(px(x, 0));
    shadow.push_back(hr(2 * x + 1, 1));
  }
  EXPECT_EQ(row, (std::vector<int32_t>{1, 1, 2, 3, 4})) << "a move to the right, no smearing";
  EXPECT_EQ(shadow, row);
  // One row down over its own source: the first row repeats.
  sw_copy_rect(0, 0, 0, 1, 5, 3);
  for (int32_t y = 1; y < 4; ++y)
    EXPECT_EQ(px(4, y), 4) << y;
  // Mask check: destinations with bit 15 keep their pixel and their shadow block.
  sw_vram_write(20, 20, 0x8555);
  sw_vram_write(10, 10, 0x0111);
  sw_vram_write(11, 10, 0x0222);
  sw_set_mask_bits(1, 1);
  sw_copy_rect(10, 10, 20, 20, 2, 1);
  EXPECT_EQ(px(20, 20), 0x8555);
  EXPECT_EQ(hr(41, 41), 0x8555);
  EXPECT_EQ(px(21, 20), 0x8222);
  EXPECT_EQ(hr(43, 41), 0x8222);
  // Wrapping source and destination.
  sw_set_mask_bits(0, 0);
  sw_vram_write(1023, 511, 0x0777);
  sw_copy_rect(1023, 511, 1023, 100, 2, 2);
  EXPECT_EQ(px(1023, 100), 0x0777);
}

TEST_F(SwTest, PixelsAndTransfers) {
  px(5, 7) = 0x1357;
  EXPECT_EQ(sw_vram_read(1024 + 5, 512 + 7), 0x1357);
  const std::vector<uint16_t> in = {1, 2, 3, 4, 5, 6};
  sw_vram_transfer_in(1022, 511, 3, 2, in.data());
  EXPECT_EQ(px(1022, 511), 1);
  EXPECT_EQ(px(0, 511), 3);
  EXPECT_EQ(px(1023, 0), 5);
  std::vector<uint16_t> out(6);
  sw_vram_transfer_out(1022, 511, 3, 2, out.data());
  EXPECT_EQ(out, in);
  sw_vram_transfer_out(1022, 511, 0, 2, nullptr);
  EXPECT_EQ(sw_vram_transfer_in(0, 0, 3, 2, nullptr), 0);
  // A whole-VRAM upload at factor 2 rebuilds the shadow as 2 x 2 blocks.
  sw_renderer_set_scale(2);
  std::vector<uint16_t> all(1024 * 512);
  for (size_t i = 0; i < all.size(); ++i)
    all[i] = (uint16_t)(i * 2654435761u >> 17);
  sw_vram_transfer_in(0, 0, 1024, 512, all.data());
  int32_t wrong = 0;
  for (int32_t y = 0; y < 1024; y += 7)
    for (int32_t x = 0; x < 2048; x += 3)
      wrong += hr(x, y) != all[(size_t)(y / 2) * 1024 + (size_t)(x / 2)];
  EXPECT_EQ(wrong, 0);
  std::vector<uint16_t> back(1024 * 512);
  sw_vram_transfer_out(0, 0, 1024, 512, back.data());
  EXPECT_EQ(back, all);
  // A smaller upload replaces its blocks.
  const std::vector<uint16_t> one = {0x4321};
  sw_vram_transfer_in(9, 9, 1, 1, one.data());
  EXPECT_EQ(hr(19, 19), 0x4321);
}

}  // namespace
}  // namespace swtest
