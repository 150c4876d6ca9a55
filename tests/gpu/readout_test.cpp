// The display readout: 15-bit pixels raw and through the screen colour tables (PSX_SCREEN too),
// 24-bit pixels and rows at the VRAM row's end, the row readout against the per-pixel call, and
// the 24-bit upload limit and present hold.
#include <cstdlib>
#include <vector>

#include "core/env_switches.h"
#include "gpu/gpu_readout.h"
#include "tests/gpu/gpu_fixture.h"

namespace gputest {
namespace {

// Channels are 32 bits wide so that they compare directly with unsigned literals and a failed
// check prints plain numbers, not characters.
struct Rgb {
  uint32_t r, g, b;
};

Rgb read(const GpuDisplayInfo &d, uint32_t x, uint32_t y) {
  uint8_t r, g, b;
  gpu_display_pixel_rgb(&d, x, y, &r, &g, &b);
  return {r, g, b};
}

// The screen kind and the PSX_SCREEN variable outlive a single test, so both are put back to raw
// and unset before and after each one. Otherwise a developer's own PSX_SCREEN, or the previous
// test, would change the expected colours.
class Readout : public GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    unsetenv("PSX_SCREEN");
    // Must follow each change of the environment variable, so that the next readout sees the new
    // value; the tests below keep the same order.
    psx_env_reset();
    gpu_set_screen_kind(SCREEN_RAW);
  }
  void TearDown() override {
    unsetenv("PSX_SCREEN");
    psx_env_reset();
    gpu_set_screen_kind(SCREEN_RAW);
    GpuTest::TearDown();
  }
  // A 15-bit display at (100, 50) whose first pixels are 0000h, 7FFFh, 8000h, 001Fh.
  static GpuDisplayInfo display15() {
    // Zero-initialised, so depth24 is 0 and the pixels are read as 15-bit.
    GpuDisplayInfo d{};
    d.display_x = 100;
    d.display_y = 50;
    d.width = 320;
    d.height = 240;
    vram_px(100, 50) = 0x0000;
    vram_px(101, 50) = 0x7FFF;
    vram_px(102, 50) = 0x8000;
    vram_px(103, 50) = 0x001F;
    return d;
  }
};

TEST_F(Readout, ScreenKindsMapBlackAndWhite) {
  struct Case {
    uint32_t kind;
    uint32_t black, white;
  };
  // Raw white is 31 << 3 = 248: the low three bits stay 0 and are not filled from the top ones.
  // The other kinds lift black above 0, which lets later tests tell from one black pixel which
  // kind is active.
  const Case cases[] = {{SCREEN_RAW, 0, 248}, {SCREEN_CRT, 13, 246}, {SCREEN_COMPOSITE, 29, 244},
                        {SCREEN_TRINITRON, 7, 249}, {7, 0, 248} /* 4 and more: raw */};
  const GpuDisplayInfo d = display15();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.kind);
    gpu_set_screen_kind(c.kind);
    for (uint32_t x : {0u, 2u}) { // 8000h: bit 15 only is black
      const Rgb p = read(d, x, 0);
      EXPECT_EQ(p.r, c.black);
      EXPECT_EQ(p.g, c.black);
      EXPECT_EQ(p.b, c.black);
    }
    const Rgb w = read(d, 1, 0);
    EXPECT_EQ(w.r, c.white);
    EXPECT_EQ(w.g, c.white);
    EXPECT_EQ(w.b, c.white);
    EXPECT_EQ(gpu_display_pixel_argb(&d, 1, 0), 0xFF000000u | c.white << 16 | c.white << 8 | c.white);
  }
  gpu_set_screen_kind(SCREEN_RAW);
  // Red sits in the low five bits of a VRAM pixel but in bits 16-23 of the ARGB word, so a swap of
  // red and blue would show here.
  EXPECT_EQ(gpu_display_pixel_argb(&d, 3, 0), 0xFFF80000u) << "red 31 alone";
}

// The table widens by repeating the top bits, so 31 becomes 248 | 7 = 255 and 16 becomes 128 | 4 =
// 132. The raw readout gives 248 for white instead.
TEST_F(Readout, PassthroughTableIsWidenedButNeverUsed) {
  ColorLut *lut = color_lut_create(nullptr);
  ASSERT_NE(lut, nullptr);
  EXPECT_EQ(color_lut_is_passthrough(lut), 1);
  uint8_t r, g, b;
  color_lut_map555(lut, 0xFFFF, &r, &g, &b);
  EXPECT_EQ(r, 255);
  EXPECT_EQ(g, 255);
  EXPECT_EQ(b, 255);
  // Red 16 (bit 4) and green 16 (bit 9) with no blue.
  color_lut_map555(lut, 0x0010 | 0x0200, &r, &g, &b);
  EXPECT_EQ(r, 16 << 3 | 16 >> 2);
  EXPECT_EQ(g, 16 << 3 | 16 >> 2);
  EXPECT_EQ(b, 0);
  color_lut_destroy(lut);
  EXPECT_EQ(color_lut_is_passthrough(nullptr), 0);

  const ColorLutParams crt = {SCREEN_CRT, -1.0, 0};
  lut = color_lut_create(&crt);
  ASSERT_NE(lut, nullptr);
  EXPECT_EQ(color_lut_is_passthrough(lut), 0);
  // Display P3 has wider primaries: the same white stays near white, a pure red is less saturated.
  const ColorLutParams p3 = {SCREEN_CRT, -1.0, 1};
  ColorLut *wide = color_lut_create(&p3);
  ASSERT_NE(wide, nullptr);
  uint8_t r2, g2, b2;
  color_lut_map555(lut, 0x001F, &r, &g, &b);
  color_lut_map555(wide, 0x001F, &r2, &g2, &b2);
  EXPECT_LT(r2, r);
  color_lut_destroy(lut);
  color_lut_destroy(wide);
}

TEST_F(Readout, ColourMatricesRoundTrip) {
  double m[3][3], inv[3][3];
  rgb_to_xyz(&kSrgb, m);
  // sRGB's white (1, 1, 1) lands on D65 with Y = 1.
  EXPECT_NEAR(m[0][0] + m[0][1] + m[0][2], 0.3127 / 0.329, 1e-9);
  // Rows are X, Y, Z and columns are red, green, blue, so a row's sum is that component of white.
  EXPECT_NEAR(m[1][0] + m[1][1] + m[1][2], 1.0, 1e-9);
  EXPECT_NEAR(m[1][0], 0.2126, 1e-3);
  mat_inverse(m, inv);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      // Entry (i, j) of inv * m, which must be the identity matrix.
      const double p = inv[i][0] * m[0][j] + inv[i][1] * m[1][j] + inv[i][2] * m[2][j];
      EXPECT_NEAR(p, i == j ? 1.0 : 0.0, 1e-12);
    }
}

TEST_F(Readout, ScreenKindNames) {
  struct Case {
    const char *name;
    int32_t ok, kind;
  };
  // The kind starts at -5, so the failing rows also prove that an unknown name leaves the output
  // untouched. Names match exactly: upper case or a trailing space fails.
  const Case cases[] = {{"raw", 1, 0},  {"crt", 1, 1},  {"composite", 1, 2}, {"trinitron", 1, 3},
                        {"CRT", 0, -5}, {"crt ", 0, -5}, {"", 0, -5},         {nullptr, 0, -5}};
  for (const Case &c : cases) {
    int32_t kind = -5;
    EXPECT_EQ(screen_kind_from_name(c.name, &kind), c.ok) << (c.name ? c.name : "null");
    EXPECT_EQ(kind, c.kind) << (c.name ? c.name : "null");
  }
  EXPECT_EQ(screen_kind_from_name("crt", nullptr), 0);
}

TEST_F(Readout, PsxScreenOverridesTheConfiguredKind) {
  const GpuDisplayInfo d = display15();
  setenv("PSX_SCREEN", "composite", 1);
  psx_env_reset();
  // 29 is the composite kind's black level, and 7 further down is the trinitron's.
  EXPECT_EQ(read(d, 0, 0).g, 29u) << "crt_filter raw, PSX_SCREEN composite";
  gpu_set_screen_kind(SCREEN_TRINITRON);
  EXPECT_EQ(read(d, 0, 0).g, 29u) << "it wins over every configured kind";
  setenv("PSX_SCREEN", "CRT", 1);
  psx_env_reset();
  EXPECT_EQ(read(d, 0, 0).g, 7u) << "a name of no kind is ignored: the configured trinitron";
}

TEST_F(Readout, Depth24PixelsStopAtTheRowsEnd) {
  GpuDisplayInfo d{};
  d.depth24 = 1;
  // Column 1020 starts at byte 2040 of a 2048-byte row. Pixel 0 takes bytes 2040-2042 and pixel 1
  // takes 2043-2045; pixel 2 would need byte 2048, so it reads as opaque black instead of running
  // into the next row.
  d.display_x = 1020;
  d.display_y = 511;
  auto *bytes = reinterpret_cast<uint8_t *>(&vram_px(0, 511));
  for (uint32_t i = 0; i < 2048; ++i)
    bytes[i] = (uint8_t)(i * 7 + 1);
  const uint32_t p0 = 2040;
  EXPECT_EQ(gpu_display_pixel_argb(&d, 0, 0),
            0xFF000000u | (uint32_t)bytes[p0] << 16 | (uint32_t)bytes[p0 + 1] << 8 | bytes[p0 + 2]);
  EXPECT_EQ(gpu_display_pixel_argb(&d, 1, 0),
            0xFF000000u | (uint32_t)bytes[p0 + 3] << 16 | (uint32_t)bytes[p0 + 4] << 8 | bytes[p0 + 5]);
  EXPECT_EQ(gpu_display_pixel_argb(&d, 2, 0), 0xFF000000u) << "byte 2046 + 2 is past the row";
  vram_px(1020, 0) = 0x1234;
  vram_px(1021, 0) = 0x0056;
  EXPECT_EQ(gpu_display_pixel_argb(&d, 0, 1), 0xFF341256u) << "row 512 is row 0";

  // Filled with a value that no pixel has, so an entry the row call fails to write is caught.
  std::vector<uint32_t> row(8, 0x12345678u), one(8);
  gpu_depth24_present_row(&d, 0, row.data(), 8);
  gpu_display_row_argb(&d, 0, 0, one.data(), 8);
  for (uint32_t i = 0; i < 8; ++i) {
    EXPECT_EQ(row[i], gpu_display_pixel_argb(&d, i, 0)) << i;
    EXPECT_EQ(one[i], row[i]) << i;
  }
  EXPECT_EQ(row[2], 0xFF000000u);
  d.display_x = 1023;
  gpu_depth24_present_row(&d, 0, row.data(), 8);
  for (uint32_t i = 0; i < 8; ++i)
    EXPECT_EQ(row[i], 0xFF000000u) << "x 1023 has no whole pixel";
  d.display_x = 0;
  gpu_depth24_present_row(&d, 0, row.data(), 0); // nothing written, nothing read
}

TEST_F(Readout, RowReadoutEqualsThePixelCall) {
  for (uint32_t i = 0; i < 1024; ++i)
    vram_px(i, 7) = (uint16_t)(i * 37u ^ 0xA5A5u);
  GpuDisplayInfo d{};
  // Pixel 5 is column 905, so the first 119 pixels come from columns 905 to 1023 and the other 181
  // from column 0 on.
  d.display_x = 900; // the row wraps to column 0
  d.display_y = 3;
  for (uint32_t kind : {SCREEN_RAW, SCREEN_CRT}) {
    gpu_set_screen_kind(kind);
    std::vector<uint32_t> row(300);
    gpu_display_row_argb(&d, 5, 4, row.data(), 300);
    for (uint32_t i = 0; i < 300; ++i)
      ASSERT_EQ(row[i], gpu_display_pixel_argb(&d, 5 + i, 4)) << "kind " << kind << " pixel " << i;
  }
}

TEST_F(Readout, Depth24UploadLimitAndHold) {
  g_gpu.display_depth = 0;
  EXPECT_EQ(gpu_depth24_rgb_limit(0, 320), 320u) << "15-bit: everything";
  EXPECT_EQ(gpu_display_is_depth24(), 0);
  g_gpu.display_depth = 1;
  EXPECT_EQ(gpu_display_is_depth24(), 1);
  struct Case {
    uint32_t x1, x, n, want;
  };
  // A 24-bit pixel takes one and a half VRAM columns, so the limit is two thirds of the columns
  // between x and the upload's end: 480 gives 320 and 240 gives 160. From column 479 a single
  // column is left, less than a whole pixel. The last x wraps to 300, leaving 180 columns and thus
  // 120 pixels.
  const Case cases[] = {{480, 0, 320, 320}, {240, 0, 320, 160}, {0, 0, 320, 0},
                        {480, 0, 0, 0},     {480, 479, 10, 0},  {480, 1024 + 300, 320, 120}};
  for (const Case &c : cases) {
    g_gpu.s_d24_upload_x1 = c.x1;
    EXPECT_EQ(gpu_depth24_rgb_limit(c.x, c.n), c.want) << c.x1 << " " << c.x << " " << c.n;
  }
  gpu_depth24_upload_span_reset();
  EXPECT_EQ(g_gpu.s_d24_upload_x1, 0u);

  // A height change while 24-bit holds the previous picture for three frames.
  gp1(0x08000010u);
  // GP1 07h holds the first line in the low ten bits and the end line from bit 10, so the height
  // goes from 240 to 234. Each tick stands for one presented frame and returns 1 while the old
  // picture is to be kept.
  gp1(0x07000000u | 256u << 10 | 16u);
  gp1(0x07000000u | 250u << 10 | 16u);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(gpu_depth24_present_hold_tick(), 1) << i;
  EXPECT_EQ(gpu_depth24_present_hold_tick(), 0);
  gp1(0x07000000u | 256u << 10 | 16u);
  EXPECT_EQ(gpu_depth24_present_hold_tick(), 1);
  // Only one of the three held frames has been used at this point, so the 0 that follows comes
  // from the load and not from the count running out.
  gpu_depth24_on_savestate_loaded();
  EXPECT_EQ(gpu_depth24_present_hold_tick(), 0) << "a snapshot load cancels the hold";
}

}  // namespace
}  // namespace gputest
