// The Vulkan renderer's drawing slots, native-wide surfaces and presenters: the sampling limits and
// present boxes worked by hand; on lavapipe, the software renderer's golden command lists sent
// through the GPU with the Vulkan table current and read back against the software pictures; fills,
// copies, the drawing area, the wide surfaces through the table, and presents into an X window
// with the validation layer quiet.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/dma/dma_devices.h"
#include "core/psx_cycles.h"
#include "frontend/host_osd.h"
#include "gpu/gpu.h"
#include "render/gpu_render_backend.h"
#include "render/vk_internal.h"
#include "tests/render/golden_scenes.h"
#include "tests/render/vk_fixture.h"

namespace {

using swtest::Words;
using vktest::VkRendererTest;

// ---- sampling limits -----------------------------------------------------------------------------

TEST(VkUvLimits, TrianglesShiftAndBoundByTheirGradients) {
  const struct {
    const char *name;
    int32_t x[3], y[3], u[3], v[3];
    float limits[4];  // u min, v min, u max, v max
    int32_t u_after[3], v_after[3];
  } cases[] = {
      // u grows along x only, v along y only: each maximum lowered by one, nothing shifted.
      {"(0,0),(16,0),(0,16)", {0, 16, 0}, {0, 0, 16}, {0, 16, 0}, {0, 0, 16}, {0, 0, 15, 15}, {0, 16, 0}, {0, 0, 16}},
      // The same drawn the other way round (D < 0): u still increasing with D's sign.
      {"mirrored winding", {0, 0, 16}, {0, 16, 0}, {0, 0, 16}, {0, 16, 0}, {0, 0, 15, 15}, {0, 0, 16}, {0, 16, 0}},
      // u falls along x: the minimum raised and every u shifted by one.
      {"u decreasing", {0, 16, 0}, {0, 0, 16}, {16, 0, 16}, {0, 0, 16}, {1, 0, 16, 15}, {17, 1, 17}, {0, 0, 16}},
      // u changes along both axes: neither bound moves.
      {"u along both axes", {0, 16, 0}, {0, 0, 16}, {0, 16, 8}, {0, 0, 16}, {0, 0, 16, 15}, {0, 16, 8}, {0, 0, 16}},
      // A u range crossing 256: u limits the whole page.
      {"u across 256", {0, 16, 0}, {0, 0, 16}, {250, 266, 250}, {0, 0, 16}, {0, 0, 255, 15}, {250, 266, 250},
       {0, 0, 16}},
      // Zero area: plain minimum and maximum, no shift.
      {"zero area", {0, 10, 20}, {0, 10, 20}, {20, 10, 0}, {0, 5, 9}, {0, 0, 20, 9}, {20, 10, 0}, {0, 5, 9}},
  };
  for (const auto &c : cases) {
    int32_t u[3] = {c.u[0], c.u[1], c.u[2]}, v[3] = {c.v[0], c.v[1], c.v[2]};
    float lim[4];
    vk_tri_uv_limits(c.x, c.y, u, v, lim);
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(lim[i], c.limits[i]) << c.name << " limit " << i;
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(u[i], c.u_after[i]) << c.name << " u" << i;
      EXPECT_EQ(v[i], c.v_after[i]) << c.name << " v" << i;
    }
  }
}

TEST(VkUvLimits, RectanglesForwardBackwardAndFlat) {
  const struct {
    int32_t a0, a1;
    float lo, hi;
    int32_t a0_after, a1_after;
  } cases[] = {
      {0, 16, 0, 15, 0, 16},      // forward: the last texel is 15
      {15, -1, 0, 15, 16, 0},     // backwards: minimum raised, both edges shifted by one
      {5, 5, 5, 5, 5, 5},         // no span
      {250, 262, 0, 255, 250, 262}, // across 256: the whole page
  };
  for (const auto &c : cases) {
    int32_t a0 = c.a0, a1 = c.a1;
    float lo, hi;
    vk_rect_uv_limits(&a0, &a1, &lo, &hi);
    EXPECT_EQ(lo, c.lo) << c.a0 << ".." << c.a1;
    EXPECT_EQ(hi, c.hi) << c.a0 << ".." << c.a1;
    EXPECT_EQ(a0, c.a0_after) << c.a0 << ".." << c.a1;
    EXPECT_EQ(a1, c.a1_after) << c.a0 << ".." << c.a1;
  }
}

// ---- present boxes and overlay places ---------------------------------------------------------------

TEST(VkPresentBoxes, FourThreeCpuFramesWideSurfacesAndOverlays) {
  const struct {
    const char *name;
    VkBox43 got, want;
  } cases[] = {
      {"1920 x 1080: 1440 wide at x 240", vk_box_43(1920, 1080), {240, 0, 1440, 1080}},
      {"1280 x 1024: 960 high at y 32", vk_box_43(1280, 1024), {0, 32, 1280, 960}},
      {"640 x 480 exactly", vk_box_43(640, 480), {0, 0, 640, 480}},
      {"a 224-row CPU frame in 1280 x 960: 896 rows from 32", vk_box_cpu(1280, 960, 224), {0, 32, 1280, 896}},
      {"a 240-row CPU frame: the whole box", vk_box_cpu(1280, 960, 240), {0, 0, 1280, 960}},
      {"a 480-row CPU frame: the whole box", vk_box_cpu(1280, 960, 480), {0, 0, 1280, 960}},
      {"a 1-row CPU frame: 4 rows, centred", vk_box_cpu(1280, 960, 1), {0, 478, 1280, 4}},
      // 424 wide with the 4:3 view 320 at offset 52: aspect (424 / 320) * 4 / 3.
      {"a wide surface in 1920 x 1080", vk_box_wide(1920, 1080, 424, 52), {6, 0, 1908, 1080}},
      {"a wide surface in 1920 x 1200", vk_box_wide(1920, 1200, 424, 52), {0, 57, 1920, 1086}},
      {"a wide surface whose view is empty: its own width", vk_box_wide(1280, 960, 400, 200), {0, 0, 1280, 960}},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(c.got.x, c.want.x) << c.name;
    EXPECT_EQ(c.got.y, c.want.y) << c.name;
    EXPECT_EQ(c.got.w, c.want.w) << c.name;
    EXPECT_EQ(c.got.h, c.want.h) << c.name;
  }
  const struct {
    const char *name;
    int W, H, kind, w, h;
    float slide;
    int x, y;
  } places[] = {
      {"OSD text", 1280, 720, 0, 200, 24, 0, 8, 8},
      {"volume bar at the right, centred", 1280, 720, 1, 32, 240, 0, 1240, 240},
      {"volume bar wider than W - 8: at x 8", 100, 720, 1, 95, 240, 0, 8, 240},
      {"volume bar taller than the window: at y 8", 1280, 200, 1, 32, 240, 0, 1240, 8},
      {"rewind view half slid in: row 670", 1280, 720, 2, 400, 100, 0.5f, 440, 670},
      {"rewind view wider than the window: x 0", 300, 720, 2, 400, 100, 1.0f, 0, 620},
      {"menu centred", 1280, 720, 3, 400, 300, 0, 440, 210},
  };
  for (const auto &p : places) {
    int x = -1, y = -1;
    vk_overlay_place(p.W, p.H, p.kind, p.w, p.h, p.slide, &x, &y);
    EXPECT_EQ(x, p.x) << p.name;
    EXPECT_EQ(y, p.y) << p.name;
  }
}

// ---- golden command lists through the Vulkan table ------------------------------------------------

std::vector<uint16_t> golden(const std::string &name) {
  const std::vector<uint8_t> z = testsupport::read_file(testsupport::test_data("render/golden/" + name + ".z"));
  std::vector<uint16_t> px(1024 * 512);
  uLongf n = static_cast<uLongf>(px.size() * 2);
  EXPECT_EQ(uncompress(reinterpret_cast<Bytef *>(px.data()), &n, z.data(), static_cast<uLong>(z.size())), Z_OK);
  return px;
}

class VkGolden : public VkRendererTest {
 protected:
  void SetUp() override {
    VkRendererTest::SetUp();
    dma_set_devices(nullptr);
    dma_init();
    psx_cycles_reset_for_boot();
    std::memset(memory_get_ram_ptr(), 0, 0x200000);
    testing::internal::CaptureStdout();
    gr_set_backend(GPU_RENDER_VULKAN);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(out, "ferrule: renderer = vulkan (vulkan)\n");
    fresh();
  }
  // The GPU with its VRAM as the CPU mirror (the table's init), the GPU copy equal to it and the
  // drawing state at its defaults.
  static void fresh() {
    gpu_init();
    vkb_set_semi_transparency(0, 0);
    vkb_set_mask_bits(0, 0);
    vkb_set_texture_window(0);
    vkb_set_color_modulation(128, 128, 128, 0);
    vkb_set_draw_area(0, 0, 1023, 511);
    vk_renderer_restage_vram_after_savestate();
  }
  void TearDown() override {
    gr_set_backend(GPU_RENDER_SOFTWARE);
    VkRendererTest::TearDown();
  }
  static std::vector<uint16_t> drawn() {
    std::vector<uint16_t> out(1024 * 512);
    vkb_vram_transfer_out(0, 0, 1024, 512, out.data());
    return out;
  }
  static std::string dump(const std::vector<uint16_t> &a, const std::vector<uint16_t> &b) {
    std::string out;
    int n = 0;
    for (size_t i = 0; i < a.size() && n < 12; ++i)
      if (a[i] != b[i]) {
        char line[96];
        std::snprintf(line, sizeof line, "\n  (%zu, %zu): 0x%04x for 0x%04x", i % 1024, i / 1024, a[i], b[i]);
        out += line;
        ++n;
      }
    return out;
  }
  // Pixels differing from the software picture, and the largest step of any 5-bit component.
  struct Diff {
    int pixels = 0, max_step = 0, mask = 0, colour = 0, over_one = 0;
  };
  static Diff diff(const std::vector<uint16_t> &a, const std::vector<uint16_t> &b) {
    Diff d;
    for (size_t i = 0; i < a.size(); ++i) {
      if (a[i] == b[i])
        continue;
      ++d.pixels;
      if ((a[i] ^ b[i]) & 0x8000)
        ++d.mask;
      int step = 0;
      for (int c = 0; c < 3; ++c)
        step = std::max(step, std::abs(((a[i] >> (5 * c)) & 31) - ((b[i] >> (5 * c)) & 31)));
      d.max_step = std::max(d.max_step, step);
      d.colour += step > 0;
      d.over_one += step > 1;
    }
    return d;
  }
};

// The comparison policy against the software pictures:
// - The mask bit of a textured pixel: this renderer writes the texel's STP bit into it, as the
//   console does; the software renderer keeps only the mask-set bit. Compared only where no
//   texture is drawn (fills, flat primitives, the mask scene's flat parts).
// - Exact colour: fills, sprites of the three depths with CLUT and window (the quads among them
//   that are not one texel a pixel are triangles by the console's fixed point, which this renderer
//   takes as the planes sw_console_plane gives), the four blend rules over filled backgrounds,
//   lines (the console's walk, drawn a square a point in its 5-bit colours) and the mask scene.
// - Triangles and bilinear sprites are rasterised by the GPU's own rules (pixel centres, edge
//   ownership, interpolation in floating point): one step of a component anywhere (the triangles
//   scene dithers, this renderer does not), more than one only on the few pixels along edges
//   counted below (bilinear sprites: two steps anywhere).
// - No scene changes a palette in VRAM between two draws of one CLUT: this renderer reads each
//   palette at its draw, where the console (and the software renderer) keeps the CLUT cache's.
TEST_F(VkGolden, FillsSpritesBlendsLinesAndMaskMatchTheSoftwareColoursExactly) {
  const struct {
    const char *name;
    Words (*scene)();
    bool mask_exact;
    int skip_y0, skip_y1; // rows left out (a line's rows)
  } scenes[] = {{"fills", swtest::fills_scene, true, 0, -1},
                {"sprites", swtest::sprites_scene, false, 0, -1},
                {"blend", swtest::blend_scene, false, 0, -1},
                {"lines", swtest::lines_scene, true, 0, -1},
                {"mask", swtest::mask_scene, false, 0, -1}};
  for (const auto &s : scenes) {
    SCOPED_TRACE(s.name);
    fresh();
    swtest::send_words(s.scene());
    std::vector<uint16_t> got = drawn(), want = golden(s.name);
    for (size_t i = 0; i < got.size(); ++i) {
      const int y = static_cast<int>(i / 1024);
      if (y >= s.skip_y0 && y <= s.skip_y1)
        got[i] = want[i];
      if (!s.mask_exact) {
        got[i] &= 0x7FFF;
        want[i] &= 0x7FFF;
      }
    }
    const Diff d = diff(got, want);
    EXPECT_EQ(d.pixels, 0) << "largest step " << d.max_step << dump(got, want);
  }
}

TEST_F(VkGolden, TrianglesAndFilteredSpritesMatchWithinTheWrittenTolerance) {
  const struct {
    const char *name;
    Words (*scene)();
    int filter;
    int max_over_one; // pixels more than one step off
    int max_step;     // the largest step of any component
  } scenes[] = {{"triangles", swtest::triangles_scene, 0, 100, 31},
                // Bilinear weights differ in the last bits: two steps anywhere, never more.
                {"uv_limits", swtest::uv_scene, 1, 1024 * 512, 2}};
  for (const auto &s : scenes) {
    SCOPED_TRACE(s.name);
    fresh();
    vkb_set_texture_filter(s.filter);
    swtest::send_words(s.scene());
    vkb_set_texture_filter(0);
    const Diff d = diff(drawn(), golden(s.name));
    EXPECT_LE(d.over_one, s.max_over_one) << "largest step " << d.max_step << ", one step " << d.colour
                                          << ", mask " << d.mask;
    EXPECT_LE(d.max_step, s.max_step);
    std::printf("%s: %d pixels differ, %d by one step or more, %d by more, %d in the mask bit\n", s.name,
                d.pixels, d.colour, d.over_one, d.mask);
  }
}

// Copies: the software renderer copies row by row and wraps past the right and bottom edges; this
// renderer copies through a scratch image (a copy over its own source takes the source as it was)
// and clips at the edges. Everything outside those places matches.
TEST_F(VkGolden, CopiesMatchOutsideTheOverlappedAndWrappedParts) {
  swtest::send_words(swtest::copies_scene());
  const std::vector<uint16_t> got = drawn(), want = golden("copies");
  const struct {
    int x, y, w, h;
  } skip[] = {{100, 101, 16, 8}, {203, 100, 16, 16}, {297, 97, 16, 16}, {0, 508, 8, 4}, {0, 0, 8, 12},
              {1016, 0, 8, 12}};
  int outside = 0;
  for (int y = 0; y < 512; ++y)
    for (int x = 0; x < 1024; ++x) {
      bool skipped = false;
      for (const auto &r : skip)
        skipped = skipped || (x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h);
      if (!skipped && got[y * 1024 + x] != want[y * 1024 + x])
        ++outside;
    }
  EXPECT_EQ(outside, 0);
  // The copy from (640, 0) to (1016, 508) keeps 8 x 4: (1016..1023, 508..511), nothing at x 0.
  EXPECT_EQ(got[508 * 1024 + 1016], got[0 * 1024 + 640]);
  EXPECT_EQ(got[511 * 1024 + 1023], got[3 * 1024 + 647]);
  // One row down over itself: row 101 holds the source's first row as it was before the copy.
  EXPECT_EQ(got[101 * 1024 + 100], got[0 * 1024 + 640]);
  EXPECT_EQ(got[102 * 1024 + 100], got[1 * 1024 + 640]);
}

// ---- fills, copies and the drawing area ----------------------------------------------------------

TEST_F(VkRendererTest, AFillAtX1008OfWidth32FillsBothPiecesInTheMirrorAndUploadsThem) {
  s_up_nrects = 0;
  vkb_fill_rect(1008, 10, 32, 2, 0x7C1F);
  for (int x : {1008, 1023, 0, 15})
    EXPECT_EQ(vram[10 * 1024 + x], 0x7C1F) << x;
  EXPECT_NE(vram[10 * 1024 + 16], 0x7C1F);
  ASSERT_EQ(s_up_nrects, 2);
  EXPECT_EQ(s_up_rects[0].x1, 1008);
  EXPECT_EQ(s_up_rects[0].x2, 1023);
  EXPECT_EQ(s_up_rects[1].x1, 0);
  EXPECT_EQ(s_up_rects[1].x2, 15);
  flush_cpu_upload();
  const std::vector<uint16_t> want = vram;
  EXPECT_TRUE(gpu_copy() == want);
}

TEST_F(VkRendererTest, ACopyPastTheRightEdgeIsClippedAndNothingWraps) {
  std::vector<uint16_t> block(32 * 4);
  for (size_t i = 0; i < block.size(); ++i)
    block[i] = static_cast<uint16_t>(0x1000 + i);
  vkb_vram_transfer_in(100, 100, 32, 4, block.data());
  const uint16_t at0 = vram[200 * 1024 + 0];
  const uint32_t copies = s_perf_cur.copy;
  vkb_copy_rect(100, 100, 1000, 200, 32, 4);
  EXPECT_EQ(s_perf_cur.copy, copies + 1);
  const std::vector<uint16_t> got = gpu_copy();
  for (int x = 0; x < 24; ++x)
    EXPECT_EQ(got[201 * 1024 + 1000 + x], block[32 + x]) << x;
  EXPECT_EQ(got[200 * 1024 + 0], at0) << "column 0 untouched";
  // An empty copy does nothing.
  vkb_copy_rect(0, 0, 0, 0, 0, 5);
  vkb_copy_rect(0, 0, 0, 0, 5, -1);
  EXPECT_EQ(s_perf_cur.copy, copies + 1);
}

TEST_F(VkRendererTest, TheSameDrawingAreaTwiceDoesNotFlush) {
  vkb_set_draw_area(0, 0, 1023, 511);
  vkb_set_mask_bits(0, 0);
  vkb_set_semi_transparency(0, 0);
  vkb_draw_flat_triangle(0, 0, 8, 0, 0, 8, 0x1F);
  const uint32_t geo = s_perf_cur.geo;
  vkb_set_draw_area(0, 0, 1023, 511);
  EXPECT_EQ(s_perf_cur.geo, geo);
  vkb_set_draw_area(0, 0, 511, 511);
  EXPECT_EQ(s_perf_cur.geo, geo + 1) << "queued primitives keep the old area";
  int32_t a = 0, b = 0, c = 0, d = 0;
  vkb_get_draw_area(&a, &b, &c, nullptr);
  vkb_get_draw_area(nullptr, nullptr, nullptr, &d);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(c, 511);
  EXPECT_EQ(d, 511);
  vkb_set_draw_area(0, 0, 1023, 511);
}

TEST_F(VkRendererTest, PreciseAndPerspectiveStatesLastOneTriangle) {
  vkb_set_precise_triangle(1, 0x18000, 0, 0, 0, 0, 0);
  vkb_set_perspective_triangle(1, 1.0f, 2.0f, 0.5f);
  EXPECT_EQ(s_pc_valid, 1);
  EXPECT_EQ(s_pc_x[0], 1.5f);
  EXPECT_EQ(s_pq_valid, 1);
  vkb_draw_flat_triangle(0, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(s_pc_valid, 0);
  EXPECT_EQ(s_pq_valid, 0);
  vkb_set_perspective_triangle(1, 1.0f, 0.0f, 1.0f);
  EXPECT_EQ(s_pq_valid, 0) << "a weight of 0 is not valid";
}

// Drawn colours are on the upload scale (c << 3), so a blend of a drawn colour over uploaded pixels
// follows the console's 5-bit rules exactly, truncation included (on a c / 31 scale B - F and the
// halving came out one step off).
TEST_F(VkRendererTest, BlendsOfDrawnOverUploadedColoursFollowTheFiveBitRules) {
  const struct {
    int mode;
    uint16_t back, front, want; // red only
  } cases[] = {
      {0, 1, 2, 1},    // (B + F) / 2, truncated
      {0, 31, 30, 30},
      {1, 10, 12, 22}, // B + F
      {1, 20, 20, 31}, // saturating
      {2, 10, 3, 7},   // B - F
      {2, 31, 30, 1},
      {2, 3, 10, 0},   // clamped at 0
      {3, 20, 7, 21},  // B + F / 4, truncated
      {3, 30, 31, 31},
  };
  vkb_set_mask_bits(0, 0);
  int x = 0;
  for (const auto &c : cases) {
    vkb_vram_write(x, 70, c.back);
    vkb_set_semi_transparency(1, c.mode);
    vkb_draw_flat_rect(x, 70, 1, 1, c.front);
    ++x;
  }
  vkb_set_semi_transparency(0, 0);
  x = 0;
  for (const auto &c : cases) {
    EXPECT_EQ(vkb_vram_read(x, 70), c.want) << "mode " << c.mode << " back " << c.back << " front " << c.front;
    ++x;
  }
  // Modulation: texel times colour byte over 128, truncated and capped at 31.
  const uint16_t texel = 31 | 16 << 5 | 1 << 10;
  vkb_vram_write(640, 0, texel);
  const struct {
    int m;
    uint16_t want;
  } mods[] = {{128, texel}, {127, 30 | 15 << 5 | 0 << 10}, {255, 31 | 31 << 5 | 1 << 10}, {64, 15 | 8 << 5}};
  x = 0;
  for (const auto &m : mods) {
    vkb_set_color_modulation(m.m, m.m, m.m, 0);
    vkb_draw_textured_rect(x, 80, 1, 1, 0, 0, 0, 0, 10 | 2 << 7);
    ++x;
  }
  vkb_set_color_modulation(128, 128, 128, 0);
  x = 0;
  for (const auto &m : mods) {
    EXPECT_EQ(vkb_vram_read(x, 80), m.want) << "modulation " << m.m;
    ++x;
  }
}

// ---- native-wide surfaces through the table ------------------------------------------------------

TEST_F(VkRendererTest, WideSurfacesPerBaseMirroredDrawsClearsAndReadBack) {
  const GpuRenderBackend &t = VK_BACKEND;
  t.wide_configure(424, 52);
  EXPECT_EQ(t.wide_set_target(0), 0);
  EXPECT_EQ(t.wide_set_target(320), 1);
  EXPECT_EQ(t.wide_set_target(640), 2);
  EXPECT_EQ(t.wide_set_target(0), 0) << "a known base keeps its slot";
  EXPECT_EQ(t.wide_set_target(100), 3);
  EXPECT_EQ(t.wide_set_target(200), -1) << "a fifth base gets none";
  EXPECT_EQ(s_wide_cur, -1);

  // A flat red triangle drawn while base 320 is current lands 52 - 320 columns over in its surface.
  EXPECT_EQ(t.wide_set_target(320), 1);
  vkb_set_semi_transparency(0, 0);
  vkb_set_mask_bits(0, 0);
  vkb_draw_flat_triangle(330, 10, 340, 10, 330, 20, 0x001F);
  t.wide_disable_target();
  EXPECT_EQ(s_wide_cur, -1);
  std::vector<uint32_t> rows(424 * 4);
  EXPECT_EQ(t.render_wide_display(rows.data(), 424 * 4, 320, 11, 4), 424 * 4);
  EXPECT_EQ(rows[0 * 424 + 52 + 10 + 1], 0xFFF80000u) << "red on the upload scale, at column 52 + 10";
  EXPECT_EQ(rows[0 * 424 + 52 + 9], 0xFF000000u) << "cleared to 0 around it";
  EXPECT_EQ(rows[0 * 424 + 100], 0xFF000000u);

  // Clears: whole rows, margins only; bit 15 gives alpha 1 and stencil 1.
  t.wide_clear(320, 100, 2, 0x8000 | 0x03E0);
  std::vector<uint32_t> row(424);
  t.render_wide_display(row.data(), 424 * 4, 320, 100, 1);
  EXPECT_EQ(row[0], 0xFF00F800u);
  EXPECT_EQ(row[423], 0xFF00F800u);
  t.wide_clear_margins(320, 100, 1, 0x7C00, 1);
  t.render_wide_display(row.data(), 424 * 4, 320, 100, 1);
  EXPECT_EQ(row[51], 0xFF0000F8u) << "left margin";
  EXPECT_EQ(row[52], 0xFF00F800u) << "the view is kept";
  EXPECT_EQ(row[423], 0xFF00F800u) << "right margin not asked for";
  // Rows past 512 are clipped; an unknown base reads nothing.
  EXPECT_EQ(t.render_wide_display(rows.data(), 424 * 4, 320, 510, 4), 424 * 2);
  EXPECT_EQ(t.render_wide_display(rows.data(), 424 * 4, 999, 0, 1), 0);
  // The same width with a new offset keeps the surfaces; a new width frees them.
  const VkImage kept = s_wide[1].img;
  t.wide_configure(424, 40);
  EXPECT_EQ(s_wide[1].img, kept);
  t.wide_configure(400, 40);
  for (const VkWideSurface &s : s_wide) {
    EXPECT_EQ(s.img, VK_NULL_HANDLE);
    EXPECT_EQ(s.base, -1);
  }
  // Margins with offset 0, or 2 * offset >= width: nothing cleared.
  const uint32_t wclr = s_perf_cur.wclr;
  t.wide_configure(400, 0);
  t.wide_clear_margins(0, 0, 8, 0x1F, 3);
  t.wide_configure(400, 200);
  t.wide_clear_margins(0, 0, 8, 0x1F, 3);
  EXPECT_EQ(s_perf_cur.wclr, wclr);
  t.wide_configure(0, 0);
}

// A surface that fails half-built is undone and its slot stays free for the next try.
TEST_F(VkRendererTest, AWideSurfaceThatFailsHalfBuiltFreesItsSlot) {
  VK_BACKEND.wide_configure(424, 52);
  for (int step : {1, 2}) {
    s_wide_fail_at = step;
    testing::internal::CaptureStdout();
    EXPECT_EQ(VK_BACKEND.wide_set_target(0), -1) << step;
    EXPECT_NE(testing::internal::GetCapturedStdout().find("wide surface create failed"), std::string::npos);
    EXPECT_EQ(s_wide[0].img, VK_NULL_HANDLE) << step;
    EXPECT_EQ(s_wide[0].base, -1) << step;
  }
  EXPECT_EQ(VK_BACKEND.wide_set_target(0), 0) << "the next try builds it in slot 0";
  VK_BACKEND.wide_configure(0, 0);
}

// The backdrop: a flat rectangle covering the whole 4:3 view is drawn once in VRAM and once
// stretched over the full surface width.
TEST_F(VkRendererTest, AFlatRectangleCoveringTheWideViewStretchesAcrossTheSurface) {
  VK_BACKEND.wide_configure(424, 52);
  ASSERT_EQ(VK_BACKEND.wide_set_target(0), 0);
  vkb_set_semi_transparency(0, 0);
  vkb_set_mask_bits(0, 0);
  vkb_draw_flat_rect(0, 50, 320, 4, 0x7C00);
  VK_BACKEND.wide_disable_target();
  std::vector<uint32_t> row(424);
  VK_BACKEND.render_wide_display(row.data(), 424 * 4, 0, 51, 1);
  EXPECT_EQ(row[0], 0xFF0000F8u);
  EXPECT_EQ(row[423], 0xFF0000F8u);
  EXPECT_EQ(vkb_vram_read(0, 51), 0x7C00);
  EXPECT_EQ(vkb_vram_read(319, 51), 0x7C00);
  EXPECT_NE(vkb_vram_read(320, 51), 0x7C00);
  VK_BACKEND.wide_configure(0, 0);
}

// ---- presenting into the window ------------------------------------------------------------------

TEST_F(VkRendererTest, PresentersRecordOneRingEntryEachAndTheJsonListsThemOldestFirst) {
  const uint32_t head = s_perf_head, idx = s_present_idx;
  vk_renderer_present_vram(0, 0, 320, 240, 0);
  vk_renderer_present_blank();
  std::vector<uint32_t> frame(320 * 224, 0xFF336699u);
  vk_renderer_present_cpu(frame.data(), 320, 224, 1);
  EXPECT_EQ(s_perf_head, head + 3);
  EXPECT_EQ(s_present_idx, idx + 3);
  char buf[8192];
  const int n = vk_perf_json(buf, sizeof buf, 1000);
  ASSERT_GT(n, 0);
  const std::string json(buf, static_cast<size_t>(n));
  EXPECT_EQ(json.front(), '[');
  EXPECT_EQ(json.back(), ']');
  const std::string first = "{\"f\":" + std::to_string(idx) + ",";
  EXPECT_EQ(json.compare(1, first.size(), first), 0) << json.substr(0, 80);
  EXPECT_NE(json.find(",{\"f\":" + std::to_string(idx + 2) + ","), std::string::npos);
  EXPECT_NE(json.find("\"wclr\":"), std::string::npos);
  // Only the last one when asked for one.
  const int one = vk_perf_json(buf, sizeof buf, 1);
  const std::string last(buf, static_cast<size_t>(one));
  EXPECT_EQ(last.rfind("[{\"f\":" + std::to_string(idx + 2) + ",", 0), 0u) << last;
  EXPECT_EQ(last.find("},{"), std::string::npos) << "one record";
}

TEST_F(VkRendererTest, ThreeCpuFramesOfOneSizeShareOneAllocation) {
  std::vector<uint32_t> frame(320 * 224, 0xFF102030u);
  const int allocs = s_cpres_allocs;
  for (int i = 0; i < 3; ++i)
    vk_renderer_present_cpu(frame.data(), 320, 224, 0);
  EXPECT_EQ(s_cpres_allocs, allocs + 1);
  EXPECT_EQ(s_cpres_w, 320);
  EXPECT_EQ(s_cpres_h, 224);
  std::vector<uint32_t> other(256 * 240, 0xFF000000u);
  vk_renderer_present_cpu(other.data(), 256, 240, 0);
  EXPECT_EQ(s_cpres_allocs, allocs + 2);
  // A null frame presents black.
  const uint32_t head = s_perf_head;
  vk_renderer_present_cpu(nullptr, 320, 224, 0);
  EXPECT_EQ(s_perf_head, head + 1);
}

// Overlays: one buffer per frame slot; none on an RGBA swapchain; a failed growth leaves capacity 0.
TEST_F(VkRendererTest, OverlaysUseABufferPerFrameSlotAndOnlyOnBgraSwapchains) {
  host_osd_push("hello", 60000);
  const uint32_t *px;
  int w, h;
  ASSERT_EQ(host_osd_image(&px, &w, &h), 1);
  const VkDeviceSize bytes = static_cast<VkDeviceSize>(w) * h * 4;
  const int slot0 = static_cast<int>(s_frame_idx & 1u);
  vk_renderer_present_blank();
  vk_renderer_present_blank();
  EXPECT_EQ(s_osd_cap[slot0], bytes);
  EXPECT_EQ(s_osd_cap[slot0 ^ 1], bytes);
  EXPECT_NE(s_osd_buf[0], s_osd_buf[1]) << "each frame in flight has its own";
  // A larger set whose buffer cannot be made: capacity 0 and no overlays this frame.
  host_osd_show_volume(50, 60000);
  const int slot = static_cast<int>(s_frame_idx & 1u);
  s_staging_fail_at = 1;
  vk_renderer_present_blank();
  EXPECT_EQ(s_osd_cap[slot], 0u);
  EXPECT_EQ(s_osd_buf[slot], VK_NULL_HANDLE);
  vk_renderer_present_blank();
  vk_renderer_present_blank();
  EXPECT_GT(s_osd_cap[slot], bytes) << "made again at the next present of that slot";
  // An RGBA swapchain gets no overlays but still presents.
  vk_present_free();
  const VkFormat keep = s_sc_format;
  s_sc_format = VK_FORMAT_R8G8B8A8_UNORM;
  const uint32_t head = s_perf_head;
  vk_renderer_present_blank();
  EXPECT_EQ(s_perf_head, head + 1);
  EXPECT_EQ(s_osd_cap[0] + s_osd_cap[1], 0u);
  s_sc_format = keep;
  host_osd_push(nullptr, 0);
}

// An out-of-date swapchain is made again; a destroyed one (a failed re-creation) is retried at the
// next present instead of being used.
TEST_F(VkRendererTest, AnOutOfDateSwapchainIsRemadeAndAMissingOneRetried) {
  s_sc_force_out_of_date = 1;
  const uint32_t head = s_perf_head;
  vk_renderer_present_vram(0, 0, 320, 240, 0);
  EXPECT_EQ(s_perf_head, head) << "that frame is skipped";
  EXPECT_NE(s_swapchain, VK_NULL_HANDLE);
  vk_renderer_present_vram(0, 0, 320, 240, 0);
  EXPECT_EQ(s_perf_head, head + 1);
  p_vkDeviceWaitIdle(s_dev);
  p_vkDestroySwapchainKHR(s_dev, s_swapchain, nullptr);
  s_swapchain = VK_NULL_HANDLE;
  vk_renderer_present_blank();
  EXPECT_NE(s_swapchain, VK_NULL_HANDLE);
  EXPECT_EQ(s_perf_head, head + 2);
}

TEST_F(VkRendererTest, AWideSurfacePresentsAndAnUnknownBaseDoesNot) {
  EXPECT_EQ(vk_renderer_present_wide(0, 0, 240, 0), 0) << "wide surfaces off";
  VK_BACKEND.wide_configure(424, 52);
  ASSERT_EQ(VK_BACKEND.wide_set_target(0), 0);
  VK_BACKEND.wide_disable_target();
  EXPECT_EQ(vk_renderer_present_wide(320, 0, 240, 0), 0);
  EXPECT_EQ(vk_renderer_present_wide(0, 0, 240, 1), 1);
  VK_BACKEND.wide_configure(0, 0);
}

} // namespace
