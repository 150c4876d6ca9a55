// Whole colour frames of our own encoding decoded by our MDEC program (guest/mdec_frames.c) on the
// whole machine, translated and interpreted, by DMA and through the data port: both pictures in
// VRAM equal, pixel for pixel, what a reference decoder written here from the documented algorithm
// gives (psx-spx, MDEC decompression: rl_decode_block with the zig-zag table, real_idct_core,
// yuv_to_rgb over the macroblock's Cr, Cb, Y1-Y4), with the rounding rules the MDEC tests work
// out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "MdecFrames_funcs.h"
#include "core/bus/memory.h"
#include "gpu/gpu.h"
#include "render/gpu_render_backend.h"
#include "tests/gpu/mdec_stream.h"
#include "tests/ramcode/guest_run.h"
#include "tests/support/bare_machine.h"
#include "tests/support/switches.h"
#include "tests/support/test_support.h"

namespace {

// ---- the reference decoder ---------------------------------------------------------------------

// zigzag[x + y * 8]: the scan position of raster entry (x, y) (psx-spx, MDEC decompression).
constexpr int kZigzag[64] = {0,  1,  5,  6,  14, 15, 27, 28, 2,  4,  7,  13, 16, 26, 29, 42,
                             3,  8,  12, 17, 25, 30, 41, 43, 9,  11, 18, 24, 31, 40, 44, 53,
                             10, 19, 23, 32, 39, 45, 52, 54, 20, 22, 33, 38, 46, 51, 55, 60,
                             21, 34, 37, 47, 50, 56, 59, 61, 35, 36, 48, 49, 57, 58, 62, 63};

struct Reference {
  const uint16_t *src;
  size_t n, pos = 0;
  int iq_y[64], iq_uv[64]; // by scan position, as set_iqtab loads them
  int scale[64];           // the set_scale table's halfwords, row = frequency

  int next() { return pos < n ? src[pos++] : 0xFE00; }
  static int signed10(int v) { return (v & 0x3FF) >= 0x200 ? (v & 0x3FF) - 0x400 : v & 0x3FF; }
  static int minmax(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

  // rl_decode_block: the DC times qt[0] (without the scale), each AC code (v qt[k] q_scale + 4) / 8
  // rounded down, saturated to 11 bits, into the raster entry of its scan position; at q_scale 0
  // v x 2 into entry k itself. The code whose run passes 63 ends the block (FE00h does).
  void rl_decode_block(int *blk, const int *qt) {
    int zagzig[64];
    for (int i = 0; i < 64; ++i)
      zagzig[kZigzag[i]] = i;
    for (int i = 0; i < 64; ++i)
      blk[i] = 0;
    int code = next();
    while (code == 0xFE00 && pos < n) // padding before the DC
      code = next();
    const int q_scale = (code >> 10) & 0x3F;
    int k = 0;
    int val = signed10(code) * qt[0];
    for (;;) {
      if (q_scale == 0)
        val = signed10(code) * 2;
      val = minmax(val, -0x400, 0x3FF);
      blk[q_scale ? zagzig[k] : k] = val;
      if (pos >= n)
        break;
      code = next();
      k += ((code >> 10) & 0x3F) + 1;
      if (k > 63)
        break;
      val = (int)std::floor((signed10(code) * qt[k] * q_scale + 4) / 8.0);
    }
    idct_core(blk);
  }

  // real_idct_core: two passes of dst[x + y 8] = sum over z of src[y + z 8] (scale[x + z 8] / 8),
  // each rounded to a whole number ((sum + FFFh) / 2000h rounded down), then the 9-bit value.
  void idct_core(int *blk) const {
    int tmp[64];
    int *src = blk, *dst = tmp;
    for (int pass = 0; pass < 2; ++pass) {
      for (int x = 0; x < 8; ++x)
        for (int y = 0; y < 8; ++y) {
          long sum = 0;
          for (int z = 0; z < 8; ++z)
            sum += (long)src[y + z * 8] * (long)std::floor(scale[x + z * 8] / 8.0);
          dst[x + y * 8] = (int)std::floor((double)(sum + 0xFFF) / 0x2000);
        }
      int *t = src;
      src = dst;
      dst = t;
    }
    for (int i = 0; i < 64; ++i) {
      const int v = blk[i] & 0x1FF;
      blk[i] = v >= 0x100 ? v - 0x200 : v;
    }
  }

  // One macroblock in: the pixels of its 16 x 16 as 8-bit R, G, B (-128..127) into rgb.
  void macroblock(int (*rgb)[3]) {
    int cr[64], cb[64], y[64];
    rl_decode_block(cr, iq_uv);
    rl_decode_block(cb, iq_uv);
    for (int q = 0; q < 4; ++q) {
      rl_decode_block(y, iq_y);
      const int xx = (q & 1) * 8, yy = (q >> 1) * 8;
      for (int j = 0; j < 8; ++j)
        for (int i = 0; i < 8; ++i) {
          const int c = (i + xx) / 2 + (j + yy) / 2 * 8;
          const int r = cr[c], b = cb[c];
          const int g = (int)std::floor((-88 * b - 183 * r + 128) / 256.0);
          const int luma = y[i + j * 8];
          int *px = rgb[(j + yy) * 16 + i + xx];
          px[0] = minmax(luma + (int)std::floor((359 * r + 128) / 256.0), -128, 127);
          px[1] = minmax(luma + g, -128, 127);
          px[2] = minmax(luma + (int)std::floor((454 * b + 128) / 256.0), -128, 127);
        }
    }
  }
};

// The frame as unsigned bytes: 15-bit pixels (bit 15 set) as two bytes each, little-endian, or
// 24-bit R, G, B; macroblocks go down the columns.
std::vector<uint8_t> reference_frame(const std::vector<uint16_t> &h, const uint8_t *ql, const uint8_t *qc,
                                     const std::vector<uint16_t> &scale, int width, int height, int bpp) {
  Reference r{h.data(), h.size()};
  for (int i = 0; i < 64; ++i) {
    r.iq_y[i] = ql[i];
    r.iq_uv[i] = qc[i];
    r.scale[i] = (int16_t)scale[i];
  }
  std::vector<uint8_t> out((size_t)width * height * bpp);
  int rgb[256][3];
  for (int mx = 0; mx < width; mx += 16)
    for (int my = 0; my < height; my += 16) {
      r.macroblock(rgb);
      for (int i = 0; i < 256; ++i) {
        uint8_t *p = &out[((size_t)(my + i / 16) * width + mx + i % 16) * bpp];
        const int u[3] = {rgb[i][0] + 128, rgb[i][1] + 128, rgb[i][2] + 128};
        if (bpp == 3) {
          p[0] = (uint8_t)u[0], p[1] = (uint8_t)u[1], p[2] = (uint8_t)u[2];
        } else {
          const auto five = [](int c) { return (c + 4) >> 3 > 31 ? 31 : (c + 4) >> 3; };
          const int px = five(u[0]) | five(u[1]) << 5 | five(u[2]) << 10 | 0x8000;
          p[0] = (uint8_t)px, p[1] = (uint8_t)(px >> 8);
        }
      }
    }
  return out;
}

// ---- the runs ----------------------------------------------------------------------------------

struct Run {
  const char *name;
  bool translated;
  int bpp;
};
void PrintTo(const Run &r, std::ostream *os) { *os << r.name; }

class MdecFrames : public ::testing::TestWithParam<Run> {
 protected:
  void SetUp() override {
    dir_ = std::make_unique<testsupport::TempDir>();
    testsupport::write_file(dir_->file("bios.rom"), std::vector<uint8_t>(524288, 0));
    testsupport::set_switch("PSX_ICACHE", "0");
  }
  void TearDown() override { testsupport::set_switch("PSX_ICACHE", nullptr); }
  std::unique_ptr<testsupport::TempDir> dir_;
};

void put_words(uint32_t addr, const std::vector<uint32_t> &w) {
  std::memcpy(memory_get_ram_ptr() + (addr & 0x1FFFFFu), w.data(), w.size() * 4);
}

// A 320 x 240 picture with edges, gradients and saturated corners in every channel.
std::vector<uint8_t> picture(int width, int height) {
  std::vector<uint8_t> rgb((size_t)width * height * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t *p = &rgb[((size_t)y * width + x) * 3];
      const bool stripe = ((x / 24) + (y / 20)) & 1;
      p[0] = (uint8_t)(x * 255 / (width - 1));
      p[1] = (uint8_t)(stripe ? 230 - y / 2 : 20 + y / 3);
      p[2] = (uint8_t)((x * y / 40 + (stripe ? 90 : 0)) & 255);
    }
  return rgb;
}

TEST_P(MdecFrames, DmaAndPortDecodesEqualTheReferenceDecoder) {
  const int width = 320, height = 240, bpp = GetParam().bpp;
  uint8_t ql[64], qc[64];
  for (int i = 0; i < 64; ++i) {
    ql[i] = (uint8_t)(2 + i / 8);
    qc[i] = (uint8_t)(3 + i / 6);
  }
  const std::vector<uint16_t> h = mdecstream::encode_picture(picture(width, height), width, height, ql, qc, 2);
  std::vector<uint32_t> tables = mdecstream::quant_command(ql, qc);
  const std::vector<uint32_t> idct = mdecstream::idct_table_command();
  tables.insert(tables.end(), idct.begin(), idct.end());
  std::vector<uint16_t> scale;
  for (size_t i = 1; i < idct.size(); ++i)
    scale.insert(scale.end(), {(uint16_t)idct[i], (uint16_t)(idct[i] >> 16)});
  // The parameters padded with FE00h to whole 32-word blocks for channel 0, counted in the command.
  std::vector<uint32_t> decode = mdecstream::decode_command(h, bpp == 3 ? 2u : 3u, false, true);
  while ((decode.size() - 1) % 32)
    decode.push_back(0xFE00FE00u);
  decode[0] = (decode[0] & 0xFFFF0000u) | (uint32_t)(decode.size() - 1);
  const std::vector<uint8_t> want = reference_frame(h, ql, qc, scale, width, height, bpp);

  CPUState cpu{};
  testsupport::bare_machine_up(dir_->file("bios.rom").c_str(), &cpu);
  gr_set_backend(0);
  gpu_reset_state(1);
  guestrun::reset_machine();
  cpu = guestrun::bus_cpu();
  const guestrun::Image im = guestrun::load_image(MDEC_FRAMES_EXE, MDEC_FRAMES_SYM);
  ASSERT_FALSE(im.body.empty());
  guestrun::place(im);
  const auto poke = [&](const char *name, uint32_t v) { put_words(im.sym.at(name), {v}); };
  poke("width", width);
  poke("height", height);
  poke("bpp", (uint32_t)bpp);
  poke("tables_words", (uint32_t)tables.size());
  poke("decode_words", (uint32_t)decode.size());
  put_words(0x800F0000u, tables);
  put_words(0x80100000u, decode);
  const uint32_t stop = guestrun::run_image(cpu, im, GetParam().translated,
                                            {MdecFrames_dispatch_key, MdecFrames_dispatch_find}, 400000000);
  ASSERT_EQ(stop, 0u) << "the program did not run to its end";
  EXPECT_EQ(cpu.gpr[2], 0u) << "a wait never ended";

  const uint16_t *vram = gpu_get_vram();
  for (uint32_t top : {0u, 256u}) {
    SCOPED_TRACE(top ? "through the data port" : "by DMA");
    size_t wrong = 0;
    for (int y = 0; y < height; ++y)
      for (int b = 0; b < width * bpp; ++b) {
        const uint8_t got = (uint8_t)(vram[(top + y) * 1024 + b / 2] >> (8 * (b & 1)));
        const uint8_t expect = want[(size_t)y * width * bpp + b];
        if (got != expect && ++wrong <= 8)
          ADD_FAILURE() << "pixel (" << b / bpp << ", " << y << ") byte " << b % bpp << ": " << (int)got << " want "
                        << (int)expect;
      }
    EXPECT_EQ(wrong, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, MdecFrames,
                         ::testing::Values(Run{"Translated15", true, 2}, Run{"Interpreted15", false, 2},
                                           Run{"Translated24", true, 3}, Run{"Interpreted24", false, 3}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
