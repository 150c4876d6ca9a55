// Our rules program (guest/rules.c) on the whole machine with the software renderer, each scene
// run translated and interpreted: shaded triangles and quads, the texture coordinates of quads,
// polylines by the port and by DMA, a dithered line, the CLUT cache, rectangles cut by the
// drawing area and a dithered gradient on a PAL display. Every expected pixel is worked here from
// the console's rule, written out below on its own (never taken from the renderer):
//   - edges: row y of an edge from (xa, ya) to (xb, yb) is crossed at xa + (y - ya)(xb - xa) /
//     (yb - ya), a pixel is covered from the left crossing (rounded up) to before the right one,
//     the top vertex's row in, the bottom's out;
//   - attributes (colours, u, v): the plane through the three vertices with gradients in 12
//     fraction bits cut toward zero, taken from the leftmost vertex (the later one of two on one
//     column) with half a unit added; a pixel's value is the integer part, modulo 256, at its own
//     position; 8-bit colours dither by (x & 3, y & 3) and are cut to 5 bits;
//   - quads are the triangles of vertices 1-3 and 2-4;
//   - lines run from their left end, point i at a0 + 1/2 + i d / k on each axis (k the major
//     extent), a value exactly on a pixel boundary falling to the left and, on y, the way the line
//     goes; colours start at half a unit and step by their difference / k cut toward zero.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "GpuRules_funcs.h"
#include "gpu/gpu.h"
#include "gpu/gpu_readout.h"
#include "render/gpu_render_backend.h"
#include "tests/ramcode/guest_run.h"
#include "tests/support/bare_machine.h"
#include "tests/support/switches.h"
#include "tests/support/test_support.h"

namespace {

enum Rule : uint32_t { GOURAUD, QUAD_UV, LINES, CLUT, CLIP, DITHER }; // as in guest/rules.c

constexpr int kDither[4][4] = {{-4, 0, -3, 1}, {2, -2, 3, -1}, {-3, 1, -4, 0}, {3, -1, 2, -2}};

uint16_t rgb(uint32_t r, uint32_t g, uint32_t b) { return (uint16_t)(r | g << 5 | b << 10); }
uint16_t vram(uint32_t x, uint32_t y) { return gpu_get_vram()[(y & 511u) * 1024u + (x & 1023u)]; }
uint32_t cut5(int c, int x, int y, bool dither) {
  if (dither)
    c = std::clamp(c + kDither[y & 3][x & 3], 0, 255);
  return (uint32_t)c >> 3;
}

// ---- the rules ------------------------------------------------------------------------------------

struct V {
  int x, y;
  int a[3]; // attributes: red, green, blue or u, v
};

int64_t floor_div(int64_t n, int64_t d) { return n / d - ((n % d != 0) && ((n < 0) != (d < 0))); }

// The pixels of a triangle and each one's attributes, as f(x, y, attributes).
template <typename F> void triangle(const V (&in)[3], int nattr, F f) {
  int core = 0;
  if (in[1].x <= in[0].x)
    core = in[2].x <= in[1].x ? 2 : 1;
  else if (in[2].x < in[0].x)
    core = 2;
  const int64_t x1 = in[1].x - in[0].x, y1 = in[1].y - in[0].y, x2 = in[2].x - in[0].x, y2 = in[2].y - in[0].y;
  const int64_t area = x1 * y2 - x2 * y1;
  if (!area)
    return;
  int64_t gx[3], gy[3];
  for (int k = 0; k < nattr; ++k) {
    const int64_t d1 = in[1].a[k] - in[0].a[k], d2 = in[2].a[k] - in[0].a[k];
    gx[k] = (d1 * y2 - d2 * y1) * 4096 / area; // C division: cut toward zero
    gy[k] = (d2 * x1 - d1 * x2) * 4096 / area;
  }
  V v[3] = {in[0], in[1], in[2]};
  std::stable_sort(v, v + 3, [](const V &a, const V &b) { return a.y < b.y; });
  // The crossing of row y by edge a-b, rounded up.
  const auto cross = [](const V &a, const V &b, int y) {
    return (int)-floor_div(-((int64_t)a.x * (b.y - a.y) + (int64_t)(y - a.y) * (b.x - a.x)), b.y - a.y);
  };
  for (int y = v[0].y; y < v[2].y; ++y) {
    const int xa = cross(v[0], v[2], y), xb = y < v[1].y ? cross(v[0], v[1], y) : cross(v[1], v[2], y);
    for (int x = std::min(xa, xb); x < std::max(xa, xb); ++x) {
      int a[3];
      for (int k = 0; k < nattr; ++k)
        a[k] = (int)(floor_div(in[core].a[k] * 4096 + 2048 + gx[k] * (x - in[core].x) + gy[k] * (y - in[core].y), 4096) &
                     255);
      f(x, y, a);
    }
  }
}

// The points of a line from (x0, y0) colour c0 to (x1, y1) colour c1 (8-bit components).
template <typename F> void line(int x0, int y0, const int (&c0)[3], int x1, int y1, const int (&c1)[3], F f) {
  int ca[3] = {c0[0], c0[1], c0[2]}, cb[3] = {c1[0], c1[1], c1[2]};
  if (x0 > x1) {
    std::swap(x0, x1);
    std::swap(y0, y1);
    std::swap(ca, cb);
  }
  const int dx = x1 - x0, dy = y1 - y0, k = std::max(dx, std::abs(dy));
  // a0 + 1/2 + i d / k in units of 1 / 2k: a value on a boundary is just below it when `below`.
  const auto coord = [k](int a0, int d, int i, bool below) {
    if (!k)
      return a0;
    const int64_t num = 2ll * k * a0 + k + 2ll * i * d;
    return (int)floor_div(below ? num - 1 : num, 2ll * k);
  };
  for (int i = 0; i <= k; ++i) {
    int c[3];
    for (int j = 0; j < 3; ++j)
      c[j] = (ca[j] * 4096 + 2048 + i * (k ? (cb[j] - ca[j]) * 4096 / k : 0)) >> 12;
    f(coord(x0, dx, i, true), coord(y0, dy, i, dy < 0), c);
  }
}

// ---- the runs ----------------------------------------------------------------------------------------

struct Mode {
  const char *name;
  bool translated;
};
void PrintTo(const Mode &m, std::ostream *os) { *os << m.name; }

class Rules : public ::testing::TestWithParam<Mode> {
 protected:
  void SetUp() override {
    dir_ = std::make_unique<testsupport::TempDir>();
    testsupport::write_file(dir_->file("bios.rom"), std::vector<uint8_t>(524288, 0));
    testsupport::set_switch("PSX_ICACHE", "0");
  }
  void TearDown() override { testsupport::set_switch("PSX_ICACHE", nullptr); }

  void run(Rule scene) {
    testsupport::bare_machine_up(dir_->file("bios.rom").c_str(), &cpu);
    gr_set_backend(0);
    gpu_reset_state(1);
    guestrun::reset_machine();
    cpu = guestrun::bus_cpu();
    im = guestrun::load_image(GPU_RULES_EXE, GPU_RULES_SYM);
    ASSERT_FALSE(im.body.empty());
    guestrun::place(im);
    std::memcpy(memory_get_ram_ptr() + (im.sym.at("scene") & 0x1FFFFFu), &scene, 4);
    const uint32_t stop = guestrun::run_image(cpu, im, GetParam().translated,
                                              {GpuRules_dispatch_key, GpuRules_dispatch_find}, 200000000);
    ASSERT_EQ(stop, 0u) << "the program did not run to its end";
    EXPECT_EQ(cpu.gpr[2], 0u) << "a wait never ended";
    gpu_get_display_info(&info);
  }

  // The VRAM pixels of columns 0..w - 1 and rows 0..h - 1 that differ from want (w wide).
  size_t differ(const std::vector<uint16_t> &want, uint32_t w, uint32_t h) {
    size_t n = 0;
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x)
        if (vram(x, y) != want[y * w + x] && ++n <= 8)
          ADD_FAILURE() << "(" << x << ", " << y << ") " << std::hex << vram(x, y) << " want " << want[y * w + x];
    return n;
  }

  std::unique_ptr<testsupport::TempDir> dir_;
  CPUState cpu{};
  guestrun::Image im;
  GpuDisplayInfo info{};
};

constexpr uint32_t kW = 320, kH = 256;

// A large shaded triangle and a shaded quad, every pixel by the rules; two pixels worked by hand.
TEST_P(Rules, ShadedTrianglesAndQuadsTakeTheConsolesColours) {
  run(GOURAUD);
  std::vector<uint16_t> want(kW * kH, 0);
  const auto draw = [&](const V (&t)[3]) {
    triangle(t, 3, [&](int x, int y, const int *c) {
      want[(size_t)y * kW + x] = rgb(cut5(c[0], x, y, false), cut5(c[1], x, y, false), cut5(c[2], x, y, false));
    });
  };
  draw({{7, 5, {3, 0, 16}}, {301, 37, {241, 208, 0}}, {33, 203, {64, 28, 255}}});
  const V q[4] = {{180, 120, {255, 0, 0}}, {290, 131, {0, 255, 0}}, {171, 240, {0, 0, 255}}, {300, 250, {128, 128, 128}}};
  draw({q[0], q[1], q[2]});
  draw({q[1], q[2], q[3]});
  EXPECT_EQ(differ(want, kW, kH), 0u);
  // By hand at (103, 50), from the core vertex (7, 5), the leftmost: twice the area is 294 x 198 - 26 x 32 = 57380, red's gradients are
  // trunc(4096 (238 x 198 - 61 x 32) / 57380) = 3224 and trunc(4096 (61 x 294 - 238 x 26) / 57380)
  // = 838, so red is (3 x 4096 + 2048 + 3224 x 96 + 838 x 45) / 4096 = 88.27: 88, 11 in 5 bits
  // (without the half unit 87.77, 10).
  EXPECT_EQ(vram(103, 50) & 31u, 11u);
}

// Quads w = 1..16 wide, u from 0 to w - 1 (x 4), from 0 to w + 1 (x 52) and from w to 0 (x 100),
// v from 0 to 3 over 4 rows: the texel of each pixel by the rules, the quad's two triangles alike.
TEST_P(Rules, TexturedQuadsTakeTheConsolesTexels) {
  run(QUAD_UV);
  std::vector<uint16_t> want(kW * kH, 0);
  for (int w = 1; w <= 16; ++w)
    for (int k = 0; k < 3; ++k) {
      const int y = 8 * w, x = 4 + 48 * k, u0 = k == 2 ? w : 0, u1 = k == 0 ? w - 1 : k == 1 ? w + 1 : 0;
      const V p[4] = {{x, y, {u0, 0, 0}}, {x + w, y, {u1, 0, 0}}, {x, y + 4, {u0, 3, 0}}, {x + w, y + 4, {u1, 3, 0}}};
      const auto put = [&](int px, int py, const int *a) {
        want[(size_t)py * kW + px] = rgb((uint32_t)a[0] + 1, (uint32_t)a[1] + 1, 9);
      };
      triangle({p[0], p[1], p[2]}, 2, put);
      triangle({p[1], p[2], p[3]}, 2, put);
    }
  EXPECT_EQ(differ(want, kW, kH), 0u);
  // By hand, w 4 over u 0..5: 4096 x 5 / 4 = 5120 a column, so 0.5, 1.75, 3, 4.25: texels 0, 1, 3,
  // 4 (5 never: the right edge is not drawn); over u 0..3, 0.5, 1.25, 2, 2.75: 0, 1, 2, 2.
  const uint32_t wider[4] = {0, 1, 3, 4}, narrower[4] = {0, 1, 2, 2};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(vram(52 + i, 32) & 31u, wider[i] + 1) << i;
    EXPECT_EQ(vram(4 + i, 32) & 31u, narrower[i] + 1) << i;
  }
}

// A one-colour polyline through the port and the same 50 rows lower by DMA, a shaded polyline and
// a dithered line: every point by the rules.
TEST_P(Rules, PolylinesAndLinesTakeTheConsolesPoints) {
  run(LINES);
  std::vector<uint16_t> want(kW * kH, 0);
  const auto polyline = [&](std::vector<std::pair<int, int>> v, std::vector<std::array<int, 3>> c, bool dither) {
    for (size_t i = 0; i + 1 < v.size(); ++i)
      line(v[i].first, v[i].second, {c[i][0], c[i][1], c[i][2]}, v[i + 1].first, v[i + 1].second,
           {c[i + 1][0], c[i + 1][1], c[i + 1][2]}, [&](int x, int y, const int *col) {
             want[(size_t)y * kW + x] =
                 rgb(cut5(col[0], x, y, dither), cut5(col[1], x, y, dither), cut5(col[2], x, y, dither));
           });
  };
  const std::array<int, 3> yellow = {248, 248, 0}, white = {248, 248, 248};
  polyline({{10, 10}, {50, 30}, {90, 10}, {60, 40}, {10, 38}}, {white, white, white, white, white}, false);
  polyline({{10, 60}, {50, 80}, {90, 60}, {60, 90}, {10, 88}}, {yellow, yellow, yellow, yellow, yellow}, false);
  polyline({{120, 10}, {200, 45}, {130, 90}}, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}}, false);
  polyline({{10, 120}, {210, 127}}, {{100, 0, 0}, {100, 0, 0}}, true);
  EXPECT_EQ(differ(want, kW, kH), 0u);
  // By hand: (10, 10) to (50, 30) is half a row a column, so (11, 10.5 + 1/2) falls to row 11.
  EXPECT_EQ(vram(11, 11), 0x7FFFu);
  EXPECT_EQ(vram(11, 10), 0u);
  // The dithered line's first points: red 100 + (-4, 0, -3, 1) on row 120: 12, 12, 12, 12.
  EXPECT_EQ(vram(10, 120), rgb(12, 0, 0));
  EXPECT_EQ(vram(13, 120), rgb(12, 0, 0));
}

// The CLUT cache: what each sprite shows, in the order the program draws them.
TEST_P(Rules, TheClutCacheKeepsThePaletteUntilAnotherIsNamed) {
  run(CLUT);
  const struct {
    uint32_t x;
    uint16_t colour;
    const char *why;
  } cases[] = {
      {0, 0x001F, "red: loaded"},
      {20, 0x001F, "red still: the palette changed in VRAM only"},
      {40, 0x7C00, "blue: another CLUT"},
      {60, 0x03E0, "green: the first CLUT loaded again"},
      {80, 0x7FFF, "white: GP0(01h) emptied the cache"},
      {100, 0x03FF, "yellow: the same CLUT at 8 bits is another palette"},
      {120, 0x03FF, "yellow still: a 15-bit sprite between leaves the cache"},
      {140, 0x03FF, "yellow: a triangle of the same CLUT reads the cache too"},
      {160, 0x7FE0, "cyan: GP1(01h) emptied the cache"},
  };
  for (const auto &c : cases)
    for (uint32_t y = 0; y < 16; ++y)
      for (uint32_t x = 0; x < 16; ++x) {
        if (c.x == 140 && x + y >= 16) // outside the triangle's half
          continue;
        ASSERT_EQ(vram(c.x + x, y) & 0x7FFFu, c.colour) << c.why << " at " << x << ", " << y;
      }
}

// Rectangles cut by the drawing area keep its last row and column: flat (10, 10) 60 x 50 in
// (20, 20)-(59, 49), textured (95, 15) 30 x 30 from texel (0, 0) in (100, 20)-(119, 39), whose
// first pixel drawn is texel (5, 5).
TEST_P(Rules, RectanglesCutByTheDrawingAreaKeepItsLastRowAndColumn) {
  run(CLIP);
  std::vector<uint16_t> want(kW * kH, 0);
  for (uint32_t y = 20; y <= 49; ++y)
    for (uint32_t x = 20; x <= 59; ++x)
      want[y * kW + x] = rgb(31, 0, 31);
  for (uint32_t y = 20; y <= 39; ++y)
    for (uint32_t x = 100; x <= 119; ++x)
      want[y * kW + x] = rgb(x - 95, y - 15, 9);
  EXPECT_EQ(differ(want, kW, kH), 0u);
  EXPECT_EQ(vram(59, 49), rgb(31, 0, 31));
  EXPECT_EQ(vram(60, 49), 0u);
  EXPECT_EQ(vram(59, 50), 0u);
  EXPECT_EQ(vram(119, 39), rgb(24, 24, 9));
}

// A dithered shaded quad over the 320 x 264 PAL display: the picture is the display's ranges and
// every pixel the rules' dithered colour.
TEST_P(Rules, ADitheredGradientOnAPalDisplay) {
  run(DITHER);
  EXPECT_EQ(info.width, 320u);
  EXPECT_EQ(info.height, 264u);
  EXPECT_EQ(info.display_x, 0u);
  EXPECT_EQ(info.display_y, 0u);
  std::vector<uint16_t> want(320 * 264, 0);
  const V q[4] = {{0, 0, {0, 0, 0}}, {320, 0, {255, 0, 0}}, {0, 264, {0, 255, 0}}, {320, 264, {0, 255, 255}}};
  const auto put = [&](int x, int y, const int *c) {
    want[(size_t)y * 320 + x] = rgb(cut5(c[0], x, y, true), cut5(c[1], x, y, true), cut5(c[2], x, y, true));
  };
  triangle({q[0], q[1], q[2]}, 3, put);
  triangle({q[1], q[2], q[3]}, 3, put);
  EXPECT_EQ(differ(want, 320, 264), 0u);
  std::vector<uint32_t> row(320);
  gpu_set_screen_kind(SCREEN_RAW);
  gpu_display_row_argb(&info, 0, 100, row.data(), 320);
  const uint32_t p = vram(200, 100);
  EXPECT_EQ(row[200], 0xFF000000u | (p & 31u) << 19 | ((p >> 5) & 31u) << 11 | ((p >> 10) & 31u) << 3)
      << "the picture shows VRAM";
}

INSTANTIATE_TEST_SUITE_P(Runs, Rules, ::testing::Values(Mode{"Translated", true}, Mode{"Interpreted", false}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
