// Our scene program (guest/scenes.c) on the whole machine with the software renderer, each scene
// run translated and interpreted: textured rectangles with the flip bits of E1h, lines in the
// eight octants, a 24-bit 640 x 480 interlaced display, a display shaped by non-default GP1
// ranges, a cube turned by the GTE through an ordering table that DMA channels 6 and 2 clear and
// draw (armed by CHCR, started by DPCR), and a frame streamed from a disc discmaker made. Every
// expected pixel is worked from the console's rule here, never taken from the renderer, and both
// runs of a scene must give it.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "GpuScenes_funcs.h"
#include "cdrom/cdrom.h"
#include "cdrom/iso_reader.h"
#include "gpu/gpu.h"
#include "gpu/gpu_readout.h"
#include "render/gpu_render_backend.h"
#include "tests/ramcode/guest_run.h"
#include "tests/support/bare_machine.h"
#include "tests/support/switches.h"
#include "tests/support/test_support.h"

namespace {

enum Scene : uint32_t { RECTS, LINES, DISPLAY24, RANGES, CUBE, CD_FRAME }; // as in guest/scenes.c

struct Mode {
  const char *name;
  bool translated;
};
void PrintTo(const Mode &m, std::ostream *os) { *os << m.name; }

uint16_t rgb(uint32_t r, uint32_t g, uint32_t b) { return (uint16_t)(r | g << 5 | b << 10); }
uint16_t vram(uint32_t x, uint32_t y) { return gpu_get_vram()[(y & 511u) * 1024u + (x & 1023u)]; }

class Scenes : public ::testing::TestWithParam<Mode> {
 protected:
  void SetUp() override {
    dir_ = std::make_unique<testsupport::TempDir>();
    testsupport::write_file(dir_->file("bios.rom"), std::vector<uint8_t>(524288, 0));
    testsupport::set_switch("PSX_ICACHE", "0");
  }
  void TearDown() override {
    cdrom_init(nullptr);
    testsupport::set_switch("PSX_ICACHE", nullptr);
  }

  // Brings the machine up (with the disc when given) and runs the scene to its end.
  void run(Scene scene, const std::string &disc = {}, uint32_t frame_lba = 0) {
    testsupport::bare_machine_up(dir_->file("bios.rom").c_str(), &cpu);
    if (!disc.empty())
      cdrom_init(disc.c_str());
    gr_set_backend(0);
    gpu_reset_state(1);
    guestrun::reset_machine();
    cpu = guestrun::bus_cpu();
    im = guestrun::load_image(GPU_SCENES_EXE, GPU_SCENES_SYM);
    ASSERT_FALSE(im.body.empty());
    guestrun::place(im);
    poke("scene", scene);
    poke("frame_lba", frame_lba);
    const uint32_t stop = guestrun::run_image(cpu, im, GetParam().translated,
                                              {GpuScenes_dispatch_key, GpuScenes_dispatch_find}, 200000000);
    ASSERT_EQ(stop, 0u) << "the program did not run to its end";
    EXPECT_EQ(cpu.gpr[2], 0u) << "a wait never ended";
    gpu_get_display_info(&info);
  }

  void poke(const char *name, uint32_t v) {
    std::memcpy(memory_get_ram_ptr() + (im.sym.at(name) & 0x1FFFFFu), &v, 4);
  }

  // The pixels of VRAM columns x0.. and rows y0.. that differ from want(x, y).
  template <typename Want> size_t differ(uint32_t x0, uint32_t y0, uint32_t w, uint32_t h, Want want) {
    size_t n = 0;
    for (uint32_t y = y0; y < y0 + h; ++y)
      for (uint32_t x = x0; x < x0 + w; ++x)
        if (vram(x, y) != want(x, y) && ++n <= 8)
          ADD_FAILURE() << "(" << x << ", " << y << ") " << std::hex << vram(x, y) << " want " << want(x, y);
    return n;
  }

  // The displayed pixels (the picture's rows as the scan-out reads them) that differ from
  // want(x, row), 0xFFRRGGBB.
  template <typename Want> size_t picture_differ(Want want) {
    std::vector<uint32_t> row(info.width);
    size_t n = 0;
    for (uint32_t r = 0; r < info.height; ++r) {
      if (info.depth24)
        gpu_depth24_present_row(&info, info.skipped_rows + r, row.data(), info.width);
      else
        gpu_display_row_argb(&info, 0, r, row.data(), info.width);
      for (uint32_t x = 0; x < info.width; ++x)
        if (row[x] != want(x, r) && ++n <= 8)
          ADD_FAILURE() << "(" << x << ", " << r << ") " << std::hex << row[x] << " want " << want(x, r);
    }
    return n;
  }

  std::unique_ptr<testsupport::TempDir> dir_;
  CPUState cpu{};
  guestrun::Image im;
  GpuDisplayInfo info{};
};

// ---- rectangles ------------------------------------------------------------------------------------

// A flipped axis walks backwards one texel a pixel, wrapping within the 256-texel page (psx-spx,
// GPU rendering attributes: texture rectangle x-flip and y-flip); the x flip starts from the
// given u with its lowest bit set, the y flip from the given v.
struct Sprite {
  uint32_t x, y, w, h, u0, v0;
  bool flip_x, flip_y, four_bit;
};
const Sprite kSprites[] = {
    {8, 8, 16, 16, 0, 0, false, false, false},   {32, 8, 16, 16, 15, 0, true, false, false},
    {56, 8, 16, 16, 0, 15, false, true, false},  {80, 8, 16, 16, 15, 15, true, true, false},
    {104, 8, 16, 16, 0, 0, true, false, false},  {8, 40, 16, 16, 0, 0, false, false, true},
    {32, 40, 8, 8, 7, 7, true, true, true},      {48, 40, 1, 1, 3, 2, true, false, true},
    {64, 40, 16, 16, 15, 0, true, false, true},  {88, 40, 5, 3, 9, 4, true, false, true},
    {100, 40, 8, 8, 0, 9, false, true, true},
};

// The textures as the program uploads them: 15-bit texel (u, v) is (u + 1, v + 1, 5) inside its
// 16 x 16, 0 (transparent) elsewhere in the page; 4-bit texel (u, v) is CLUT entry (u + v) & 15,
// entry i being (i + 1, 31 - i, 10).
uint16_t texel(const Sprite &s, uint32_t u, uint32_t v) {
  if (s.four_bit)
    return rgb(((u + v) & 15u) + 1, 31 - ((u + v) & 15u), 10);
  return u < 16 && v < 16 ? rgb(u + 1, v + 1, 5) : 0;
}

uint16_t rect_pixel(uint32_t x, uint32_t y) {
  for (const Sprite &s : kSprites)
    if (x >= s.x && x < s.x + s.w && y >= s.y && y < s.y + s.h) {
      const uint32_t k = x - s.x, i = y - s.y;
      const uint32_t u = (s.flip_x ? (s.u0 | 1u) - k : s.u0 + k) & 255u, v = (s.flip_y ? s.v0 - i : s.v0 + i) & 255u;
      return texel(s, u, v);
    }
  return 0;
}

TEST_P(Scenes, TexturedRectanglesFlipByE1) {
  run(RECTS);
  EXPECT_EQ(differ(0, 0, 320, 240, rect_pixel), 0u);
  // Spot values worked by hand: the x-flipped sprite's first column is texel 15, its last texel 0.
  EXPECT_EQ(vram(32, 8), rgb(16, 1, 5));
  EXPECT_EQ(vram(47, 8), rgb(1, 1, 5));
  EXPECT_EQ(vram(80, 8), rgb(16, 16, 5)) << "both flips: the sprite's top-left is texel (15, 15)";
  EXPECT_EQ(vram(104, 8), rgb(2, 1, 5)) << "x-flipped from u 0: the first column is texel 1";
  EXPECT_EQ(vram(105, 8), rgb(1, 1, 5));
  EXPECT_EQ(vram(106, 8), 0u) << "then the walk wraps to u 255, outside the texture";
}

// ---- lines ----------------------------------------------------------------------------------------

// A line is drawn from its left end; point i of a line of major extent k is on each axis the pixel
// of a0 + 1/2 + i d / k, both ends included (psx-spx, GPU render line commands: lines include
// their end coordinates). A value exactly on a pixel boundary takes the pixel just below it on
// the x axis and on a climbing y axis, the pixel it reaches on a falling one.
int32_t line_coord(int32_t a0, int32_t d, int32_t k, int32_t i, bool below) {
  const int64_t num = 2ll * k * a0 + k + 2ll * i * d; // (a0 + 1/2 + i d / k) x 2k
  const int64_t den = 2ll * k;
  const int64_t n = below ? num - 1 : num;
  return (int32_t)(n >= 0 ? n / den : -((-n + den - 1) / den));
}

TEST_P(Scenes, LinesInTheEightOctants) {
  run(LINES);
  std::vector<uint16_t> want(1024 * 512, 0);
  for (int32_t c = 0; c < 8; ++c) {
    int32_t x0 = 40 + 80 * (c % 4), y0 = 60 + 120 * (c / 4);
    const int32_t sx = (c & 1) ? -1 : 1, sy = (c & 2) ? -1 : 1;
    int32_t dx = (c & 4) ? sx * 11 : sx * 30, dy = (c & 4) ? sy * 30 : sy * 11;
    if (dx < 0) { // from the other end
      x0 += dx, y0 += dy;
      dx = -dx, dy = -dy;
    }
    for (int32_t i = 0; i <= 30; ++i)
      want[(size_t)line_coord(y0, dy, 30, i, dy < 0) * 1024 + (size_t)line_coord(x0, dx, 30, i, true)] =
          rgb((uint32_t)c + 1, 31 - (uint32_t)c, 3 * (uint32_t)c);
  }
  EXPECT_EQ(differ(0, 0, 320, 240, [&](uint32_t x, uint32_t y) { return want[y * 1024 + x]; }), 0u);
  // By hand, cell 0 ((40, 60) to (70, 71)): point 15 is half way, (55, 60 + 1/2 + 5.5) = (55, 66)
  // going down.
  EXPECT_EQ(vram(55, 66), rgb(1, 31, 0));
  EXPECT_EQ(vram(55, 65), 0u);
  EXPECT_EQ(vram(70, 71), rgb(1, 31, 0)) << "the end point is drawn";
  // Cell 2 ((200, 60) to (230, 49)) climbs: point 15 is at 60 + 1/2 - 5.5 = 55 exactly, and takes
  // the row above.
  EXPECT_EQ(vram(215, 54), rgb(3, 29, 6));
  EXPECT_EQ(vram(215, 55), 0u);
}

// ---- displays -------------------------------------------------------------------------------------

// 24-bit, 640 x 480 interlaced, from VRAM (0, 0): picture row r is VRAM row r, pixel x the three
// bytes 3x .. 3x + 2 of it, every one of the 640 columns and 480 rows shown (psx-spx, GPU display
// area and 24-bit display mode).
TEST_P(Scenes, TwentyFourBitDisplayAt640x480Interlaced) {
  run(DISPLAY24);
  EXPECT_EQ(info.depth24, 1u);
  EXPECT_EQ(info.width, 640u);
  EXPECT_EQ(info.height, 480u);
  EXPECT_EQ(info.canvas_height, 480u);
  EXPECT_EQ(info.canvas_top, 0u);
  EXPECT_EQ(info.skipped_rows, 0u);
  // Halfword h of row r: the cell (h / 64, r / 16) value.
  const auto half = [](uint32_t h, uint32_t r) {
    const uint32_t i = h / 64, j = r / 16;
    return (uint32_t)rgb(i + 1, j + 1, (i + j) & 31);
  };
  const auto byte = [&](uint32_t b, uint32_t r) { return (half(b / 2, r) >> (8 * (b & 1))) & 0xFFu; };
  EXPECT_EQ(picture_differ([&](uint32_t x, uint32_t r) {
              return 0xFF000000u | byte(3 * x, r) << 16 | byte(3 * x + 1, r) << 8 | byte(3 * x + 2, r);
            }),
            0u);
}

// PAL 15-bit with x 270h..C70h at 320 wide (2560 / 8 + 2, low bits clear: 320) and y 23h..23h +
// 264: a 320 x 264 picture from the display start (320, 8).
TEST_P(Scenes, DisplayShapedByItsRanges) {
  run(RANGES);
  EXPECT_EQ(info.depth24, 0u);
  EXPECT_EQ(info.width, 320u);
  EXPECT_EQ(info.height, 264u);
  EXPECT_EQ(info.display_x, 320u);
  EXPECT_EQ(info.display_y, 8u);
  EXPECT_EQ(picture_differ([](uint32_t x, uint32_t r) {
              const uint32_t i = x / 32, j = ((r + 8) / 8) & 15;
              return 0xFF000000u | (i + 1) << 3 << 16 | (j + 1) << 3 << 8 | 7u << 3;
            }),
            0u);
}

// ---- the cube through an ordering table ----------------------------------------------------------

// Six quarter turns about y leave the +x face (green) nearest: at z 320 - 64 = 256 with H 256 its
// corners project one to one around (160.5, 120.5), to x 96 and 224, y 56 and 184; the farther
// faces all fall inside it and were drawn before it (higher OTZ first), so the picture is one
// green square [96, 224) x [56, 184) on black.
TEST_P(Scenes, CubeTurnedByTheGteThroughAnOrderingTable) {
  run(CUBE);
  const uint16_t green = rgb(0, 31, 0);
  EXPECT_EQ(differ(0, 0, 320, 240,
                   [&](uint32_t x, uint32_t y) {
                     return (uint16_t)(x >= 96 && x < 224 && y >= 56 && y < 184 ? green : 0);
                   }),
            0u);
}

// ---- a frame streamed from the disc ---------------------------------------------------------------

// FRAME.BIN: 64 x 32 15-bit pixels, pixel (x, y) = (x / 2, y, (x + y) & 31), read by ReadN into
// RAM through DMA channel 3, uploaded to VRAM (0, 0) and displayed 64 x 32.
TEST_P(Scenes, FrameStreamedFromTheDisc) {
  const auto pixel = [](uint32_t x, uint32_t y) { return rgb(x / 2, y, (x + y) & 31); };
  const std::string src = dir_->file("src");
  std::filesystem::create_directories(src);
  testsupport::write_text(src + "/SYSTEM.CNF", "BOOT = cdrom:\\PSX.EXE;1\r\n");
  std::vector<uint8_t> frame(4096);
  for (uint32_t y = 0; y < 32; ++y)
    for (uint32_t x = 0; x < 64; ++x) {
      const uint16_t p = pixel(x, y);
      frame[2 * (y * 64 + x)] = (uint8_t)p;
      frame[2 * (y * 64 + x) + 1] = (uint8_t)(p >> 8);
    }
  testsupport::write_file(src + "/FRAME.BIN", frame);
  const auto made = testsupport::run_tool(
      "discmaker.py", {"disc", "--dir", src, "--out", dir_->file("disc"), "--volume-id", "FERRULE_FRAME"});
  ASSERT_EQ(made.status, 0);
  const std::string cue = dir_->file("disc/disc.cue");
  PS1::ISOReader iso;
  ASSERT_TRUE(iso.Open(cue));
  PS1::ISOFileEntry entry;
  ASSERT_TRUE(iso.FindFile("FRAME.BIN", entry));
  run(CD_FRAME, cue, entry.lba);
  EXPECT_EQ(info.width, 64u);
  EXPECT_EQ(info.height, 32u);
  EXPECT_EQ(differ(0, 0, 64, 32, pixel), 0u);
}

INSTANTIATE_TEST_SUITE_P(Runs, Scenes, ::testing::Values(Mode{"Translated", true}, Mode{"Interpreted", false}),
                         [](const ::testing::TestParamInfo<Mode> &p) { return std::string(p.param.name); });

} // namespace
