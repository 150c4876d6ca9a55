// The MDEC: decode streams to golden bytes in every depth, the edge cases of the data path and the
// status word, the SIMD forms against the scalar rules, DMA channels 0 and 1, and section 15.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/dma/dma.h"
#include "core/dma/dma_devices.h"
#include "core/bus/memory.h"
#include "core/psx_abi.h"
#include "core/psx_cycles.h"
#include "gpu/mdec.h"
#include "gpu/mdec_state.h"
#include "platform/platform.h"
#include "tests/gpu/mdec_stream.h"
#include "tests/support/test_support.h"

namespace {

using mdecstream::kEnd;

constexpr uint32_t kData = 0x1F801820u, kCtrl = 0x1F801824u;

uint16_t dc(int v, int scale = 1) { return (uint16_t)(scale << 10 | (v & 0x3FF)); }

void send(const std::vector<uint32_t> &words) {
  for (uint32_t w : words)
    mdec_write(kData, w);
}

std::vector<uint8_t> drain() {
  std::vector<uint8_t> out;
  while (mdec_dma_read_ready()) {
    const uint32_t w = mdec_read(kData);
    for (int i = 0; i < 4; ++i)
      out.push_back((uint8_t)(w >> (8 * i)));
  }
  return out;
}

// Colour output as the data port gives it (each macroblock as its four 8 x 8 blocks Y1-Y4, one
// after the other) laid out as 16 x 16 macroblocks, bpp bytes a pixel: what channel 1 stores.
std::vector<uint8_t> as_macroblocks(const std::vector<uint8_t> &port, int bpp) {
  std::vector<uint8_t> out(port.size());
  const size_t mb_bytes = 256 * (size_t)bpp;
  for (size_t mb = 0; mb + mb_bytes <= port.size(); mb += mb_bytes)
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        const size_t from = mb + (size_t)(((y >> 3) * 2 + (x >> 3)) * 64 + (y & 7) * 8 + (x & 7)) * bpp;
        std::memcpy(&out[mb + (size_t)(y * 16 + x) * bpp], &port[from], (size_t)bpp);
      }
  return out;
}

class MdecTest : public ::testing::Test {
 protected:
  void SetUp() override {
    psx_cycles_reset_for_boot();
    mdec_init();
    const std::vector<uint8_t> ones(64, 1);
    send(mdecstream::quant_command(ones.data(), ones.data()));
    send(mdecstream::idct_table_command());
  }
  static std::vector<uint16_t> flat_macroblock(int cr, int cb, int y) {
    return {dc(cr), kEnd, dc(cb), kEnd, dc(y), kEnd, dc(y), kEnd, dc(y), kEnd, dc(y), kEnd};
  }
  static std::vector<uint8_t> decode(const std::vector<uint16_t> &h, uint32_t depth, bool sgn = false,
                                     bool bit15 = false) {
    send(mdecstream::decode_command(h, depth, sgn, bit15));
    return drain();
  }
};

// DC-only blocks with the cosine table (first row 5A82h, so T[k*8] = 2896):
//   luma DC 64 -> coefficient 1016 -> 90 -> pixel 8; Cr DC 128 -> 2040 -> 180 -> 16; Cb DC 0 -> 0.
//   R' = 8 + 22 = 30, G' = 8 + ((-2928 + 128) >> 8) = -3, B' = 8.
TEST_F(MdecTest, FlatMacroblockDecodesToGoldenBytesInEveryDepth) {
  struct Case {
    uint32_t depth;
    bool sgn, bit15;
    std::vector<uint8_t> unit; // the repeated pixel (or block sample)
    size_t bytes;
  };
  const Case cases[] = {
      {2, false, false, {158, 125, 136}, 768},
      {2, true, false, {30, 0xFD, 8}, 768},
      {3, false, false, {0x14, 0x46}, 512}, // r5 20, g5 16, b5 17
      {3, true, false, {0x04, 0x04}, 512},  // XOR 4210h
      {3, false, true, {0x14, 0xC6}, 512},
      {3, true, true, {0x04, 0x84}, 512},
  };
  for (const Case &c : cases) {
    const std::vector<uint8_t> out = decode(flat_macroblock(128, 0, 64), c.depth, c.sgn, c.bit15);
    ASSERT_EQ(out.size(), c.bytes) << "depth " << c.depth;
    for (size_t i = 0; i < out.size(); ++i)
      ASSERT_EQ(out[i], c.unit[i % c.unit.size()]) << "depth " << c.depth << " signed " << c.sgn << " byte " << i;
  }
  // Monochrome: 8-bit bytes, and at depth 0 their top nibbles, two pixels a byte.
  for (uint32_t depth : {0u, 1u})
    for (bool sgn : {false, true}) {
      const std::vector<uint8_t> out = decode({dc(64), kEnd}, depth, sgn);
      const uint8_t byte = depth == 1 ? (sgn ? 8 : 136) : (sgn ? 0x00 : 0x88);
      EXPECT_EQ(out, std::vector<uint8_t>(depth == 1 ? 64 : 32, byte)) << "depth " << depth;
    }
  EXPECT_EQ(mdec_get_decode_count(), 10u);
  EXPECT_EQ(mdec_color_age_cycles(), 0u);
}

// The DC rule: v x Q[0], without the block's scale; at scale 0, v x 2 whatever Q[0]. Through the
// cosine table's first row (T[k*8] = 5A82h >> 3 = 2896) each pass is f(x) = (2896 x + FFFh) >> 13,
// and a DC-only block's every pixel is f(f(DC)).
TEST_F(MdecTest, DcCoefficientTakesQ0WithoutTheScale) {
  struct Case {
    int v, q, scale;
    int pixel;
  };
  const Case cases[] = {
      {12, 1, 5, 1},   // 12: f = (34752 + 4095) >> 13 = 4, f(4) = (11584 + 4095) >> 13 = 1
      {6, 2, 5, 1},    // 6 x 2 = 12 again: the scale 5 does not apply
      {-12, 1, 5, -1}, // -12: f = -30657 >> 13 = -4, f(-4) = -7489 >> 13 = -1
      {12, 1, 0, 3},   // scale 0: 12 x 2 = 24, f = 73599 >> 13 = 8, f(8) = 27263 >> 13 = 3
      {12, 0, 0, 3},   // scale 0 ignores Q[0]
      {12, 0, 5, 0},   // Q[0] 0: 0
  };
  for (const Case &c : cases) {
    std::vector<uint8_t> q(64, 1);
    q[0] = (uint8_t)c.q;
    send(mdecstream::quant_command(q.data(), q.data()));
    const std::vector<uint8_t> out = decode({dc(c.v, c.scale), kEnd}, 1, true);
    EXPECT_EQ(out, std::vector<uint8_t>(64, (uint8_t)c.pixel)) << "v " << c.v << " q " << c.q << " scale " << c.scale;
  }
}

// A table of 64 halfwords (row = frequency), as SetScale takes them.
void send_table(const std::vector<uint16_t> &t) {
  std::vector<uint32_t> w{0x60000000u};
  for (size_t i = 0; i < 64; i += 2)
    w.push_back(t[i] | (uint32_t)t[i + 1] << 16);
  send(w);
}

uint16_t ac(int run, int v) { return (uint16_t)(run << 10 | (v & 0x3FF)); }

// One AC coefficient through a table of 4000h on the diagonal (entries 2048 once shifted), so each
// pass is f(x) = (2048 x + FFFh) >> 13 and the coefficient lands on its own pixel as f(f(c)).
// Scan positions follow the zig-zag (1 at row 0 column 1, 2 at row 1 column 0, 4 at (1, 1), 5 at
// (0, 2), 12 at (2, 2)); at scale 0 a code goes to pixel k itself. The AC rule is
// (v x Q[k] x scale + 4) >> 3, or v x 2 at scale 0, saturated to -1024..1023.
TEST_F(MdecTest, AcCoefficientDequantisesAndLandsByTheZigzag) {
  std::vector<uint16_t> diag(64, 0);
  for (int i = 0; i < 8; ++i)
    diag[i * 9] = 0x4000;
  send_table(diag);
  struct Case {
    int k, v, q, scale;
    int index, pixel;
  };
  const Case cases[] = {
      {1, 7, 4, 3, 1, 1},        // 84 + 4 >> 3 = 11; f(11) = 26623 >> 13 = 3; f(3) = 10239 >> 13 = 1 (no +4: 10 -> 0)
      {2, -23, 2, 1, 8, -1},     // -46 + 4 >> 3 = -6; f(-6) = -8193 >> 13 = -2; f(-2) = -1 >> 13 = -1 (-42 / 8 = -5 -> 0)
      {4, 511, 255, 63, 9, 64},  // saturates to 1023; f = 2099199 >> 13 = 256; f(256) = 528383 >> 13 = 64
      {5, -512, 255, 63, 2, -64}, // -1024; f = -2093057 >> 13 = -256; f(-256) = -520193 >> 13 = -64
      {12, 30, 3, 2, 18, 1},     // 180 + 4 >> 3 = 23; f(23) = 51199 >> 13 = 6; f(6) = 16383 >> 13 = 1
      {63, 40, 2, 4, 63, 2},     // 320 + 4 >> 3 = 40; f(40) = 86015 >> 13 = 10; f(10) = 24575 >> 13 = 2
      {9, 100, 0, 5, 24, 0},     // Q[k] 0: (0 + 4) >> 3 = 0
      {2, 6, 0, 0, 2, 1},        // scale 0: 6 x 2 = 12 at pixel 2; f(12) = 28671 >> 13 = 3; f(3) = 1
  };
  for (const Case &c : cases)
    for (bool scalar : {false, true}) {
      mdec_use_scalar(scalar);
      std::vector<uint8_t> q(64, 1);
      q[c.k] = (uint8_t)c.q;
      send(mdecstream::quant_command(q.data(), q.data()));
      // Padded to whole words in front.
      const std::vector<uint8_t> out = decode({kEnd, dc(0, c.scale), ac(c.k - 1, c.v), kEnd}, 1, true);
      std::vector<uint8_t> want(64, 0);
      want[c.index] = (uint8_t)c.pixel;
      EXPECT_EQ(out, want) << "k " << c.k << " v " << c.v << " scalar " << scalar;
    }
  mdec_use_scalar(false);
  // At depth 0 the same block as top nibbles, the left pixel of each pair in the low one: pixel 1
  // of 1023 is 64 (unsigned 192, nibble C), the rest 0 (unsigned 128, nibble 8).
  const std::vector<uint8_t> q(64, 255);
  send(mdecstream::quant_command(q.data(), q.data()));
  for (bool sgn : {false, true}) {
    std::vector<uint8_t> want(32, sgn ? 0x00 : 0x88);
    want[0] = sgn ? 0x40 : 0xC8;
    EXPECT_EQ(decode({kEnd, dc(0, 63), ac(0, 511), kEnd}, 0, sgn), want) << sgn;
  }
}

// The position after 63 is read as part of the block (every code passes 63 from there), so a DC
// word right after a code at 63 is taken by that block, not the next.
TEST_F(MdecTest, CodeAfterPosition63BelongsToTheBlock) {
  decode({dc(0), ac(62, 0), dc(40), kEnd, dc(40), kEnd}, 1);
  MdecDebugState st;
  mdec_debug_get_state(&st);
  EXPECT_EQ(st.decode_blocks, 2u);
  EXPECT_EQ(st.decode_input_pos, 6u);
}

// The passes through a table of 8000h everywhere (entries -4096): each pass is
// g(x) = (-4096 x + FFFh) >> 13 of its sum, the first summing each column, the second each row,
// and every pixel is the same. The result is wrapped to signed 9 bits, then saturated to 8.
//   DC 1020: g = -510, g(-510) = 2093055 >> 13 = 255 -> 127
//   DC 1023: g(1023) = -4186113 >> 13 = -512, g(-512) = 2101247 >> 13 = 256 -> wraps to -256 -> -128
//   DC 501:  g(501) = -2048001 >> 13 = -251, g(-251) = 1032191 >> 13 = 125
//   DC 1023 and 1023 at scan 2 (row 1, same column): summed first, g(2046) = -1023,
//            g(-1023) = 4194303 >> 13 = 511 -> wraps to -1
//   DC 1023 and 1023 at scan 1 (row 0, next column): rounded apart, -512 each; g(-1024) = 512 -> 0
// Q 3 at scale 8 makes 341 into 1023 in both rules: DC 341 x 3, AC (341 x 3 x 8 + 4) >> 3.
TEST_F(MdecTest, IdctRoundsEachPassThenWrapsAndSaturates) {
  send_table(std::vector<uint16_t>(64, 0x8000));
  const std::vector<uint8_t> q(64, 3);
  send(mdecstream::quant_command(q.data(), q.data()));
  struct Case {
    const char *name;
    std::vector<uint16_t> in;
    int pixel;
  };
  const Case cases[] = {
      {"DC 1020", {dc(340, 8), kEnd}, 127},
      {"DC 1023", {dc(341, 8), kEnd}, -128},
      {"DC 501", {dc(167, 8), kEnd}, 125},
      {"one column", {kEnd, dc(341, 8), ac(1, 341), kEnd}, -1},
      {"two columns", {kEnd, dc(341, 8), ac(0, 341), kEnd}, 0},
  };
  for (const Case &c : cases)
    for (bool scalar : {false, true}) {
      mdec_use_scalar(scalar);
      EXPECT_EQ(decode(c.in, 1, true), std::vector<uint8_t>(64, (uint8_t)c.pixel)) << c.name << " scalar " << scalar;
      EXPECT_EQ(decode(c.in, 1, false), std::vector<uint8_t>(64, (uint8_t)(c.pixel + 128))) << c.name;
    }
  mdec_use_scalar(false);
}

// Colour conversion of known Y, Cr, Cb (9-bit IDCT values) in every form, 24- and 15-bit, signed
// and unsigned, for each of the four Y blocks: R = Y + ((359 Cr + 128) >> 8), G = Y + ((-88 Cb -
// 183 Cr + 128) >> 8), B = Y + ((454 Cb + 128) >> 8), each saturated to -128..127; 15-bit takes
// min(31, (u + 4) >> 3) of the unsigned values, XOR 4210h when signed, bit 15 from the command.
TEST_F(MdecTest, ColourConversionOfKnownValues) {
  struct Case {
    int y, cr, cb;
    uint8_t u24[3];
    uint16_t u15;
  };
  const Case cases[] = {
      {0, 0, 0, {128, 128, 128}, 0x4210},
      // R 127 + 178 saturates; G 127 + (-23113 >> 8 = -91) = 36; B 127.
      {127, 127, 0, {255, 164, 255}, 31 | 21 << 5 | 31 << 10},
      // Y of 200 (not saturated before the sum): R 200 - 140 = 60; G 200 + 71 saturates; B 200.
      {200, -100, 0, {188, 255, 255}, 24 | 31 << 5 | 31 << 10},
      // R -20 + (-10642 >> 8 = -42) = -62; G -20 + (8962 >> 8 = 35) = 15; B -20 + (-17124 >> 8 = -67) = -87.
      {-20, -30, -38, {66, 143, 41}, 8 | 18 << 5 | 5 << 10},
  };
  const MdecForms *forms[kMdecForms + 1] = {&mdec_scalar_forms};
  const int nforms = 1 + mdec_vector_forms(forms + 1);
  for (const Case &c : cases)
    for (int f = 0; f < nforms; ++f)
      for (int q = 0; q < 4; ++q) {
        int16_t cr[64], cb[64], y[64];
        std::fill(cr, cr + 64, (int16_t)c.cr), std::fill(cb, cb + 64, (int16_t)c.cb), std::fill(y, y + 64, (int16_t)c.y);
        for (int flags = 0; flags < 4; ++flags) {
          const int sgn = flags & 1, bit15 = flags >> 1;
          uint8_t out[192];
          forms[f]->colour_block(cr, cb, y, q, 2, sgn, bit15, out);
          for (int i = 0; i < 192; ++i)
            ASSERT_EQ(out[i], (uint8_t)(c.u24[i % 3] ^ (sgn ? 0x80 : 0))) << forms[f]->name << " y " << c.y << " byte " << i;
          forms[f]->colour_block(cr, cb, y, q, 3, sgn, bit15, out);
          const uint16_t px = (uint16_t)((c.u15 ^ (sgn ? 0x4210 : 0)) | (bit15 ? 0x8000 : 0));
          for (int i = 0; i < 64; ++i)
            ASSERT_EQ(out[2 * i] | out[2 * i + 1] << 8, px) << forms[f]->name << " y " << c.y << " pixel " << i;
        }
      }
}

// Chroma is repeated over 2 x 2 pixels without interpolation, each Y block taking its quarter of
// the 8 x 8 chroma samples: Cr of 10 and -10 in a checkerboard of chroma samples, Y and Cb 0,
// gives R (3718 >> 8 = 14, -3462 >> 8 = -14) in 2 x 2 squares over the 16 x 16 macroblock.
TEST_F(MdecTest, ChromaCoversTwoByTwoPixels) {
  int16_t cr[64], cb[64] = {}, y[64] = {};
  for (int i = 0; i < 64; ++i)
    cr[i] = (int16_t)(((i & 7) + (i >> 3)) & 1 ? 10 : -10);
  const MdecForms *forms[kMdecForms + 1] = {&mdec_scalar_forms};
  const int nforms = 1 + mdec_vector_forms(forms + 1);
  for (int f = 0; f < nforms; ++f)
    for (int q = 0; q < 4; ++q) {
      uint8_t out[192];
      forms[f]->colour_block(cr, cb, y, q, 2, 1, 0, out);
      for (int j = 0; j < 8; ++j)
        for (int i = 0; i < 8; ++i) {
          const int x = (q & 1) * 8 + i, row = (q >> 1) * 8 + j; // in the macroblock
          ASSERT_EQ((int8_t)out[(j * 8 + i) * 3], ((x >> 1) + (row >> 1)) & 1 ? 14 : -14)
              << forms[f]->name << " block " << q << " x " << i << " y " << j;
        }
    }
}

// SetQuant with bit 0 loads 64 luminance bytes, then 64 chrominance bytes (32 words in all).
TEST_F(MdecTest, ColourSetQuantLoadsBothTables) {
  uint8_t luma[64], chroma[64];
  for (int i = 0; i < 64; ++i)
    luma[i] = (uint8_t)(i + 1), chroma[i] = (uint8_t)(200 - i);
  const std::vector<uint32_t> cmd = mdecstream::quant_command(luma, chroma);
  ASSERT_EQ(cmd.size(), 33u);
  send({cmd.begin(), cmd.begin() + 1});
  EXPECT_EQ(mdec_read(kCtrl) & 0x2000FFFFu, 0x20000000u | 31u); // collecting, 32 words missing
  send({cmd.begin() + 1, cmd.end() - 1});
  EXPECT_EQ(mdec_read(kCtrl) & 0x2000FFFFu, 0x20000000u); // the last word still missing
  send({cmd.end() - 1, cmd.end()});
  EXPECT_EQ(mdec_read(kCtrl) & 0x2000FFFFu, 0xFFFFu);
  EXPECT_EQ(std::vector<uint8_t>(mdec.quant_luma, mdec.quant_luma + 64), std::vector<uint8_t>(luma, luma + 64));
  EXPECT_EQ(std::vector<uint8_t>(mdec.quant_chroma, mdec.quant_chroma + 64),
            std::vector<uint8_t>(chroma, chroma + 64));
}

// Cr and Cb take the chrominance table, Y1-Y4 the luminance one. Luminance Q[0] 4, chrominance
// Q[0] 8; DC-only blocks through the cosine table as above:
//   Y  DC 20:  20 x 4 x 16 - 8 = 1272 -> V 112 -> 10   (with the chrominance table: 20)
//   Cr DC 30:  30 x 8 x 16 - 8 = 3832 -> V 339 -> 30   (with the luminance table: 15)
//   Cb DC -25: -25 x 8 x 16 + 8 = -3192 -> V -282 -> -25 (with the luminance table: -12)
//   R = 10 + ((359 x 30 + 128) >> 8) = 10 + 42 = 52
//   G = 10 + (((2200 & ~31) + (-5490 & ~7) + 128) >> 8) = 10 + ((2176 - 5496 + 128) >> 8) = 10 - 13 = -3
//   B = 10 + ((454 x -25 + 128) >> 8) = 10 - 44 = -34
// R sees only Cr and B only Cb, so a block on the wrong table shows in its own channel.
TEST_F(MdecTest, EachBlockTakesItsOwnQuantTable) {
  std::vector<uint8_t> luma(64, 1), chroma(64, 1);
  luma[0] = 4, chroma[0] = 8;
  send(mdecstream::quant_command(luma.data(), chroma.data()));
  const std::vector<uint16_t> mb = {dc(30, 7), kEnd, dc(-25, 7), kEnd, dc(20, 7), kEnd,
                                    dc(20, 7), kEnd, dc(20, 7),  kEnd, dc(20, 7), kEnd};
  const struct {
    uint32_t depth;
    bool sgn;
    std::vector<uint8_t> unit;
  } cases[] = {
      {2, true, {52, (uint8_t)-3, (uint8_t)-34}},
      {2, false, {180, 125, 94}},
      // 15-bit: (180 + 4) >> 3 = 23, (125 + 4) >> 3 = 16, (94 + 4) >> 3 = 12: 23 | 16 << 5 | 12 << 10 = 3217h.
      {3, false, {0x17, 0x32}},
  };
  for (const auto &c : cases) {
    const std::vector<uint8_t> out = decode(mb, c.depth, c.sgn);
    ASSERT_EQ(out.size(), c.depth == 2 ? 768u : 512u);
    for (size_t i = 0; i < out.size(); ++i)
      ASSERT_EQ(out[i], c.unit[i % c.unit.size()]) << "depth " << c.depth << " byte " << i;
  }
}

// The decode command's length is bits 0-15, in words: lengths of 8000h words and more collect
// that many words (the status word counting them down) and decode every one.
TEST_F(MdecTest, DecodeLengthsPast7FFFhWords) {
  for (uint32_t words : {0x8000u, 0x8001u, 0xFFFFu}) {
    SCOPED_TRACE(words);
    const uint32_t count = mdec_get_decode_count();
    mdec_write(kData, 0x28000000u | words); // depth 1, unsigned
    EXPECT_EQ(mdec_read(kCtrl) & 0x2000FFFFu, 0x20000000u | (words - 1));
    const uint32_t block = dc(64) | (uint32_t)kEnd << 16; // one block a word, each pixel 136
    for (uint32_t i = 0; i + 1 < words; ++i)
      mdec_write(kData, block);
    EXPECT_EQ(mdec_read(kCtrl) & 0x2000FFFFu, 0x20000000u); // one word missing
    EXPECT_EQ(mdec_get_decode_count(), count);
    mdec_write(kData, block);
    EXPECT_EQ(mdec_get_decode_count(), count + 1);
    EXPECT_EQ(mdec_read(kCtrl) & 0x2000FFFFu, 0xFFFFu);
    MdecDebugState st;
    mdec_debug_get_state(&st);
    EXPECT_EQ(st.decode_input_end, 2 * words);
    EXPECT_EQ(st.decode_blocks, words);
    std::vector<uint32_t> out(16 * (size_t)words + 1);
    EXPECT_EQ(mdec_dma_read_words(out.data(), (uint32_t)out.size()), 16 * words);
    EXPECT_EQ(std::count(out.begin(), out.end() - 1, 0x88888888u), (long)(16 * words));
  }
}

// An encoded picture comes back close to its source (quantisation steps are small).
TEST_F(MdecTest, EncodedPictureRoundTrips) {
  std::vector<uint8_t> rgb(32 * 16 * 3);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 32; ++x) {
      uint8_t *p = &rgb[(y * 32 + x) * 3];
      p[0] = (uint8_t)(40 + x * 5);
      p[1] = (uint8_t)(200 - y * 8);
      p[2] = (uint8_t)(90 + (x + y) * 2);
    }
  const std::vector<uint8_t> q(64, 2);
  send(mdecstream::quant_command(q.data(), nullptr));
  const std::vector<uint16_t> h = mdecstream::encode_picture(rgb, 32, 16, q.data(), q.data(), 1);
  const std::vector<uint8_t> port = decode(h, 2);
  ASSERT_EQ(port.size(), 2u * 768);
  // The scalar rules give the same bytes as the SIMD forms.
  const std::vector<uint8_t> simd15 = decode(h, 3, true);
  mdec_use_scalar(true);
  EXPECT_EQ(decode(h, 2), port);
  EXPECT_EQ(decode(h, 3, true), simd15);
  mdec_use_scalar(false);
  const std::vector<uint8_t> out = as_macroblocks(port, 3);
  for (int mb = 0; mb < 2; ++mb)
    for (int i = 0; i < 256; ++i)
      for (int c = 0; c < 3; ++c) {
        const int y = i / 16, x = mb * 16 + i % 16;
        EXPECT_NEAR(out[mb * 768 + i * 3 + c], rgb[(y * 32 + x) * 3 + c], 8) << "x " << x << " y " << y;
      }
  MdecDebugState st;
  mdec_debug_get_state(&st);
  EXPECT_EQ(st.decode_macroblocks, 2u);
  // An odd stream is padded with one FE00h, which the decoder takes as the DC of a seventh block.
  const bool padded = h.size() & 1;
  EXPECT_EQ(st.decode_blocks, padded ? 13u : 12u);
  EXPECT_EQ(st.decode_stop_reason, padded ? 3u : 1u);
  EXPECT_EQ(st.decode_input_pos, (uint32_t)h.size() + (h.size() & 1));
}

TEST_F(MdecTest, RunLengthEdges) {
  struct Case {
    const char *name;
    std::vector<uint16_t> in;
    uint32_t blocks;
    std::vector<uint8_t> first, last; // first and last block sample (unsigned depth 1)
  };
  const Case cases[] = {
      {"leading padding skipped", {kEnd, kEnd, dc(64), kEnd}, 1, {136}, {136}},
      // FE00h where a DC is expected at the very end: v -512, scale 63 -> -8184 -> -723 -> -64.
      {"padding at the end is a DC", {dc(64), kEnd, kEnd, kEnd}, 2, {136}, {64}},
      // A run to position 63 ends the block; its end code is the next block's padding.
      {"k reaching 63", {dc(64), (uint16_t)(62 << 10 | 0), kEnd, dc(64), 0, kEnd}, 2, {136}, {136}},
      // A run past 63 is consumed without storing: the block stays flat.
      {"run past 63", {dc(64), (uint16_t)(40 << 10 | 0), (uint16_t)(30 << 10 | 5), kEnd, dc(64), kEnd}, 2, {136},
       {136}},
  };
  for (const Case &c : cases) {
    const std::vector<uint8_t> out = decode(c.in, 1);
    MdecDebugState st;
    mdec_debug_get_state(&st);
    EXPECT_EQ(st.decode_blocks, c.blocks) << c.name;
    ASSERT_EQ(out.size(), 64u * c.blocks) << c.name;
    EXPECT_EQ(out.front(), c.first[0]) << c.name;
    EXPECT_EQ(out.back(), c.last[0]) << c.name;
  }
  // A colour decode whose input ends inside a macroblock stops with 3-7, after Cr, Cb, Y1, Y2 or
  // Y3; the Y blocks of it that were decoded have given their 8 x 8 output (128 bytes each).
  const std::vector<uint16_t> mb = flat_macroblock(0, 0, 64);
  for (uint32_t blocks = 1; blocks <= 5; ++blocks) {
    std::vector<uint16_t> in = mb;
    in.insert(in.end(), mb.begin(), mb.begin() + 2 * blocks);
    const std::vector<uint8_t> out = decode(in, 3);
    MdecDebugState st;
    mdec_debug_get_state(&st);
    EXPECT_EQ(st.decode_stop_reason, 2 + blocks);
    EXPECT_EQ(st.decode_macroblocks, 1u);
    EXPECT_EQ(out.size(), 512u + 128u * (blocks > 2 ? blocks - 2 : 0));
  }
}

TEST_F(MdecTest, ColourSaturatesWithoutWrapping) {
  // Y 127 with Cr 127: R' = 127 + 178 = 305 saturates to 127 (a 9-bit wrap would give -207 and -128).
  const int16_t y[8] = {127, 127, 127, 127, 127, 127, 127, 127}, cr[4] = {127, 127, 127, 127}, cb[4] = {};
  const MdecForms *forms[kMdecForms + 1] = {&mdec_scalar_forms};
  const int nforms = 1 + mdec_vector_forms(forms + 1);
  for (int f = 0; f < nforms; ++f) {
    auto row = forms[f]->rgb24_row;
    uint8_t out[24];
    row(y, cr, cb, 0, out);
    EXPECT_EQ(out[0], 255) << forms[f]->name;
    row(y, cr, cb, 1, out);
    EXPECT_EQ(out[0], 0x7F) << forms[f]->name;
  }
}

TEST_F(MdecTest, SimdMatchesScalar) {
  std::mt19937 rng(27);
  // Coefficients as dequantised, any table, samples in the IDCT's 9-bit output range.
  std::uniform_int_distribution<int> coef(-1024, 1023), tab(-4096, 4095), sample(-256, 255), sparse(0, 7);
  const MdecForms *forms[kMdecForms];
  const int nforms = mdec_vector_forms(forms); // every vector form this processor runs
  ASSERT_GE(nforms, 1);
  EXPECT_EQ(&mdec_simd_forms(), forms[nforms - 1]); // decoding takes the widest
  for (int t = 0; t < 200; ++t) {
    int16_t table[64];
    for (int16_t &e : table)
      e = (int16_t)tab(rng);
    for (int b = 0; b < 20; ++b) {
      alignas(16) int16_t a[64], s[64];
      for (int i = 0; i < 64; ++i)
        a[i] = (int16_t)(sparse(rng) < (b < 10 ? 2 : 7) || i == 0 ? coef(rng) : 0);
      if (b == 0)
        std::memset(a + 1, 0, 63 * sizeof a[0]); // the DC-only shortcut
      if (b == 1)
        std::fill(a, a + 64, (int16_t)(t & 1 ? -1024 : 1023)); // the largest sums
      alignas(16) int16_t in[64];
      std::memcpy(in, a, sizeof a);
      mdec_idct_scalar(a, table);
      for (int f = 0; f < nforms; ++f) {
        std::memcpy(s, in, sizeof in);
        forms[f]->idct(s, table);
        ASSERT_EQ(std::memcmp(a, s, sizeof a), 0) << forms[f]->name << " table " << t << " block " << b;
      }
    }
    // Coefficients: any code, quantiser entries 0-255 (0 included), scales 0-63, counts 0-64.
    alignas(16) uint16_t h[64], qz[64];
    alignas(16) int16_t ca[64], cs[64];
    for (int i = 0; i < 64; ++i)
      h[i] = (uint16_t)rng(), qz[i] = (uint16_t)(i % 5 == 0 ? 0 : rng());
    const int32_t scale = t < 4 ? (t == 0 ? 0 : 63) : (int32_t)(rng() % 64);
    const int m = t < 4 ? 63 + (t & 1) : (int)(rng() % 65);
    mdec_coefs_scalar(h, qz, scale, m, ca);
    for (int f = 0; f < nforms; ++f) {
      forms[f]->coefs(h, qz, scale, m, cs);
      ASSERT_EQ(std::memcmp(ca, cs, m * sizeof ca[0]), 0) << forms[f]->name << " coefficients " << t;
    }
    int16_t y[8], cr[4], cb[4];
    for (int16_t &v : y)
      v = (int16_t)sample(rng);
    for (int i = 0; i < 4; ++i)
      cr[i] = (int16_t)sample(rng), cb[i] = (int16_t)sample(rng);
    for (int sgn = 0; sgn < 2; ++sgn) {
      uint8_t a[24], s[24];
      uint16_t a15[8], s15[8];
      mdec_rgb24_row_scalar(y, cr, cb, sgn, a);
      mdec_rgb15_row_scalar(y, cr, cb, sgn, t & 1, a15);
      for (int f = 0; f < nforms; ++f) {
        forms[f]->rgb24_row(y, cr, cb, sgn, s);
        ASSERT_EQ(std::memcmp(a, s, 24), 0) << forms[f]->name << " row " << t;
        forms[f]->rgb15_row(y, cr, cb, sgn, t & 1, s15);
        ASSERT_EQ(std::memcmp(a15, s15, sizeof a15), 0) << forms[f]->name << " 15-bit row " << t;
      }
    }
    // Whole Y blocks: each chroma row's terms serve two rows of eight pixels.
    int16_t mcr[64], mcb[64], my[64];
    for (int i = 0; i < 64; ++i)
      mcr[i] = (int16_t)sample(rng), mcb[i] = (int16_t)sample(rng), my[i] = (int16_t)sample(rng);
    for (int depth = 2; depth <= 3; ++depth)
      for (int q = 0; q < 4; ++q)
        for (int flags = 0; flags < 4; ++flags)
          for (int f = 0; f < nforms; ++f) {
            uint8_t a[200], s[200];
            std::memset(a, 0xAA, sizeof a), std::memset(s, 0x55, sizeof s);
            const size_t bytes = depth == 2 ? 192 : 128;
            mdec_colour_block_scalar(mcr, mcb, my, q, depth, flags & 1, flags >> 1, a);
            forms[f]->colour_block(mcr, mcb, my, q, depth, flags & 1, flags >> 1, s);
            ASSERT_EQ(std::memcmp(a, s, bytes), 0)
                << forms[f]->name << " block " << t << " quarter " << q << " depth " << depth << " flags " << flags;
            for (size_t i = bytes; i < sizeof s; ++i) // nothing past the block's output
              ASSERT_EQ(s[i], 0x55) << forms[f]->name << " block " << t << " depth " << depth;
          }
  }
}

// The vector walk over run lengths stops where the rule stops: at the first code past position 63
// (the FE00h end code among them), in any lane of a step, and wherever the input ends.
TEST_F(MdecTest, RunLengthWalkMatchesTheRule) {
  std::mt19937 rng(63);
  auto code = [&](int run) { return (uint16_t)(run << 10 | (rng() & 0x3FF)); };
  std::vector<std::vector<uint16_t>> streams;
  for (int lane = 0; lane < 16; ++lane) { // position 63 exactly at code `lane`, then more codes
    std::vector<uint16_t> s;
    for (int i = 0; i < lane; ++i)
      s.push_back(code(0));
    s.push_back(code(62 - lane));
    for (int i = 0; i < 12; ++i)
      s.push_back(i == 3 ? 0xFE00 : code(0));
    streams.push_back(s);
  }
  for (int t = 0; t < 400; ++t) {
    std::vector<uint16_t> s;
    const int len = 1 + (int)(rng() % 80);
    for (int i = 0; i < len; ++i) {
      const uint32_t r = rng() % 20;
      s.push_back(r == 0 ? 0xFE00 : code(r < 15 ? (int)(rng() % 3) : (int)(rng() % 64)));
    }
    streams.push_back(s);
  }
  for (size_t t = 0; t < streams.size(); ++t) {
    const std::vector<uint16_t> &s = streams[t];
    for (uint32_t start = 0; start < 3 && start < s.size(); ++start)
      for (uint32_t n = start; n <= s.size(); ++n) {
        alignas(16) uint16_t ha[64], ka[64], hs[64], ks[64];
        uint32_t pa = start, ps = start;
        const int ma = mdec_walk_scalar(s.data(), pa, n, ha, ka);
        const int ms = mdec_walk_simd(s.data(), ps, n, hs, ks);
        ASSERT_EQ(ma, ms) << "stream " << t << " start " << start << " n " << n;
        ASSERT_EQ(pa, ps) << "stream " << t << " start " << start << " n " << n;
        ASSERT_LE(ma, 63);
        ASSERT_EQ(std::memcmp(ha, hs, ma * 2), 0) << "stream " << t;
        ASSERT_EQ(std::memcmp(ka, ks, ma * 2), 0) << "stream " << t;
      }
  }
}

TEST_F(MdecTest, StatusWordAndControl) {
  mdec_write(kCtrl, 0x80000000u);
  EXPECT_EQ(mdec_read(kCtrl), 0x8604FFFFu);
  mdec_write(kCtrl, 0xC0000000u);
  EXPECT_EQ(mdec_read(kCtrl), 0x9604FFFFu);
  // A 5-word decode: 4 words missing after the first (status low half 3), then output pending.
  send({0x20000005u | 1u << 27, dc(64) | (uint32_t)kEnd << 16});
  EXPECT_EQ(mdec_read(kCtrl) & 0xFFFFu, 3u);
  EXPECT_TRUE(mdec_read(kCtrl) & (1u << 29));
  send({0xFE00FE00u, 0xFE00FE00u, 0xFE00FE00u, 0xFE00FE00u});
  EXPECT_EQ(mdec_read(kCtrl) & 0xC0000000u, 0x40000000u);
  EXPECT_EQ(mdec_dma_write_ready(), 0);
  // A reset drops the output and keeps the tables: the next decode still gives the golden value.
  mdec_write(kCtrl, 0x80000000u);
  EXPECT_EQ(mdec_dma_read_ready(), 0);
  EXPECT_EQ(decode({dc(64), kEnd}, 1), std::vector<uint8_t>(64, 136));
}

// Blocks come out as soon as the input holds them whole, long before the command's last word: a
// 24-bit decode taking 40 words, fed one flat macroblock (six blocks of DC and end code, a word
// each). Status bits 16-18 name the block being read out while output waits (Y1-Y4 0-3), else the
// block being received (Cr 4, Cb 5, Y1-Y4 0-3); bit 31 is set while the output is empty.
TEST_F(MdecTest, BlocksComeOutAsTheInputHoldsThemAndTheStatusNamesTheirBlock) {
  const auto status = [] { return mdec_read(kCtrl); };
  const auto block = [&] { return (status() >> 16) & 7u; };
  const auto empty = [&] { return (status() & 0x80000000u) != 0; };
  const uint32_t decodes = mdec_get_decode_count();
  mdec_write(kData, 0x30000000u | 40u); // decode, depth 2
  EXPECT_EQ(block(), 4u) << "receiving Cr";
  const uint32_t words[6] = {dc(100) | (uint32_t)kEnd << 16, dc(0) | (uint32_t)kEnd << 16,
                             dc(64) | (uint32_t)kEnd << 16, dc(64) | (uint32_t)kEnd << 16,
                             dc(64) | (uint32_t)kEnd << 16, dc(64) | (uint32_t)kEnd << 16};
  mdec_write(kData, words[0]);
  EXPECT_EQ(block(), 5u) << "receiving Cb";
  mdec_write(kData, words[1]);
  EXPECT_EQ(block(), 0u) << "receiving Y1";
  EXPECT_TRUE(empty());
  for (uint32_t y = 0; y < 4; ++y) {
    SCOPED_TRACE(y);
    mdec_write(kData, words[2 + y]);
    EXPECT_FALSE(empty()) << "Y" << y + 1 << "'s 8 x 8 pixels wait";
    EXPECT_EQ(block(), y) << "reading Y" << y + 1 << " out";
    EXPECT_EQ(status() & 0x2000FFFFu, 0x20000000u | (40u - 3u - y - 1u)) << "still collecting";
    for (int i = 0; i < 47; ++i)
      mdec_read(kData);
    EXPECT_EQ(block(), y) << "its last word still waits";
    mdec_read(kData);
    EXPECT_TRUE(empty());
    EXPECT_EQ(block(), y < 3 ? y + 1 : 4u) << "receiving the next block";
  }
  MdecDebugState st;
  mdec_debug_get_state(&st);
  EXPECT_EQ(st.decode_macroblocks, 1u);
  EXPECT_EQ(mdec_get_decode_count(), decodes) << "the decode has not ended";
}

TEST_F(MdecTest, CommandsThatDoNothing) {
  const uint32_t count = mdec_get_decode_count();
  for (uint32_t cmd : {0x20000000u, 0x00000005u, 0x80000001u, 0xE0000010u}) {
    mdec_write(kData, cmd);
    EXPECT_EQ(mdec_read(kCtrl) & 0xE000FFFFu, 0x8000FFFFu) << std::hex << cmd;
  }
  EXPECT_EQ(mdec_get_decode_count(), count);
  // Reading without output counts an underflow and gives 0.
  EXPECT_EQ(mdec_read(kData), 0u);
  MdecDebugState st;
  mdec_debug_get_state(&st);
  EXPECT_EQ(st.dma_read_underflows, 1u);
  EXPECT_EQ(mdec_recently_active(30), 0);
  EXPECT_EQ(mdec_color_age_cycles(), ~0ull);
}

TEST_F(MdecTest, BlockInputStopsAtPendingOutput) {
  std::vector<uint32_t> words = mdecstream::decode_command({dc(64), kEnd}, 1);
  const std::vector<uint32_t> second = mdecstream::decode_command({dc(0), kEnd}, 1);
  words.insert(words.end(), second.begin(), second.end());
  EXPECT_EQ(mdec_dma_write_words(words.data(), (uint32_t)words.size()), 2u);
  std::vector<uint32_t> out(32);
  EXPECT_EQ(mdec_dma_read_words(out.data(), 32), 16u);
  EXPECT_EQ(out[0], 0x88888888u);
  EXPECT_EQ(mdec_dma_write_words(words.data() + 2, 2), 2u);
  EXPECT_EQ(mdec_dma_read_word(), 0x80808080u);
}

// A stream in through channel 0 and out through channel 1, both in block mode, paced by the ready
// tests: the RAM output is the port decode's 8 x 8 blocks laid out as 16 x 16 macroblocks.
TEST_F(MdecTest, StreamThroughDmaChannels) {
  dma_set_devices(nullptr);
  dma_init();
  uint8_t *ram = memory_get_ram_ptr();
  std::memset(ram, 0, 0x40000);
  std::vector<uint8_t> rgb(48 * 32 * 3);
  for (size_t i = 0; i < rgb.size(); ++i)
    rgb[i] = (uint8_t)((i * 37) ^ (i >> 5));
  const std::vector<uint8_t> q(64, 4);
  send(mdecstream::quant_command(q.data(), nullptr));
  const std::vector<uint16_t> h = mdecstream::encode_picture(rgb, 48, 32, q.data(), q.data(), 2);
  const std::vector<uint32_t> cmd = mdecstream::decode_command(h, 3, false, true);
  const std::vector<uint8_t> expect = decode(h, 3, false, true);
  ASSERT_EQ(expect.size(), 6u * 512);
  // Channel 0 needs whole 32-word blocks: pad the stream with FE00h words.
  std::vector<uint32_t> in = cmd;
  while (in.size() % 32)
    in.push_back(0xFE00FE00u);
  in[0] = (in[0] & 0xFFFF0000u) | (uint32_t)(in.size() - 1);
  std::memcpy(ram + 0x1000, in.data(), in.size() * 4);
  dma_write(DMA_REG_DPCR, DMA_DPCR_RESET | 0x88u);
  dma_write(DMA_REG_BASE + 0x10, 0x20000);
  dma_write(DMA_REG_BASE + 0x14, (uint32_t)(expect.size() / 128) << 16 | 32u);
  dma_write(DMA_REG_BASE + 0x18, 0x01000200u); // to RAM, block mode
  dma_write(DMA_REG_BASE + 0x00, 0x1000);
  dma_write(DMA_REG_BASE + 0x04, (uint32_t)(in.size() / 32) << 16 | 32u);
  dma_write(DMA_REG_BASE + 0x08, 0x01000201u); // from RAM, block mode
  for (int i = 0; i < 100000 && (dma_read(DMA_REG_BASE + 0x18) & DMA_CHCR_BUSY); ++i)
    dma_advance(64);
  EXPECT_FALSE(dma_read(DMA_REG_BASE + 0x08) & DMA_CHCR_BUSY);
  EXPECT_FALSE(dma_read(DMA_REG_BASE + 0x18) & DMA_CHCR_BUSY);
  const std::vector<uint8_t> laid_out = as_macroblocks(expect, 2);
  EXPECT_EQ(std::memcmp(ram + 0x20000, laid_out.data(), laid_out.size()), 0);
  MdecDebugState st;
  mdec_debug_get_state(&st);
  EXPECT_EQ(st.dma_in_words, in.size());
  EXPECT_EQ(st.dma_out_words, expect.size() / 4);
  EXPECT_EQ(st.dma_read_underflows, 0u);
}

// ---- section 15 ------------------------------------------------------------------------------

std::vector<uint8_t> save() {
  std::vector<uint8_t> s(mdec_snapshot_bytes());
  mdec_snapshot_write(s.data());
  return s;
}

// A fresh process: the state of start-up, no buffers.
void fresh() { mdec_init(); }

TEST_F(MdecTest, SnapshotMidOutputRoundTrips) {
  send(mdecstream::decode_command(flat_macroblock(128, 0, 64), 2));
  for (int i = 0; i < 167; ++i)
    mdec_read(kData);
  const std::vector<uint8_t> s = save();
  ASSERT_EQ(s.size(), 340u + 768u);
  uint32_t pos;
  std::memcpy(&pos, &s[48], 4);
  EXPECT_EQ(pos, 668u);
  std::vector<uint32_t> before;
  for (int i = 0; i < 25; ++i)
    before.push_back(mdec_read(kData));
  fresh();
  ASSERT_EQ(mdec_snapshot_read(s.data(), (uint32_t)s.size()), 1);
  for (int i = 0; i < 25; ++i)
    EXPECT_EQ(mdec_read(kData), before[i]) << i;
  EXPECT_EQ(mdec_dma_read_ready(), 0);
  EXPECT_EQ(save().size(), 340u);
}

TEST_F(MdecTest, SnapshotMidCollectionContinuesInAFreshProcess) {
  std::vector<uint16_t> h;
  for (int i = 0; i < 40; ++i)
    h.insert(h.end(), {dc(i * 7 - 100), (uint16_t)(3 << 10 | 9), kEnd});
  const std::vector<uint32_t> cmd = mdecstream::decode_command(h, 1);
  const std::vector<uint8_t> expect = decode(h, 1);
  send({cmd.begin(), cmd.begin() + 4}); // 6 halfwords: two blocks, decoded already
  const std::vector<uint8_t> s = save();
  EXPECT_EQ(s.size(), 340u + 2u * 6u + 2u * 64u);
  fresh(); // no input buffer: the load must make room for the whole command
  ASSERT_EQ(mdec_snapshot_read(s.data(), (uint32_t)s.size()), 1);
  send({cmd.begin() + 4, cmd.end()});
  EXPECT_EQ(drain(), expect);
}

// The same two round trips with the load in a separately started copy of this binary: the child
// (MdecChild, skipped unless started so) loads the section as start-up left the MDEC, sends the
// rest of the words and writes what it reads out.
constexpr const char *kChildEnv = "FERRULE_MDEC_TEST_CHILD_DIR";

std::vector<uint8_t> as_bytes(const std::vector<uint32_t> &w) {
  std::vector<uint8_t> b(w.size() * 4);
  if (!w.empty())
    std::memcpy(b.data(), w.data(), b.size());
  return b;
}

TEST(MdecChild, LoadsTheSectionAndContinues) {
  const char *dir = std::getenv(kChildEnv);
  if (!dir)
    GTEST_SKIP() << "runs only when started by SnapshotsContinueInASeparatelyStartedProcess";
  const std::string d = dir;
  mdec_init();
  const std::vector<uint8_t> s = testsupport::read_file(d + "/section");
  const std::vector<uint8_t> rest = testsupport::read_file(d + "/rest");
  ASSERT_EQ(mdec_snapshot_read(s.data(), (uint32_t)s.size()), 1);
  for (size_t i = 0; i + 4 <= rest.size(); i += 4) {
    uint32_t w;
    std::memcpy(&w, &rest[i], 4);
    mdec_write(kData, w);
  }
  testsupport::write_file(d + "/out", drain());
}

TEST_F(MdecTest, SnapshotsContinueInASeparatelyStartedProcess) {
  std::vector<uint16_t> h; // longer than the input buffer's first size (256 halfwords)
  for (int i = 0; i < 200; ++i)
    h.insert(h.end(), {dc(i * 7 - 100), (uint16_t)(3 << 10 | 9), kEnd});
  const std::vector<uint32_t> collect = mdecstream::decode_command(h, 1);
  const std::vector<uint32_t> output = mdecstream::decode_command(flat_macroblock(128, 0, 64), 2);
  // Two macroblocks in colour, saved with the second one's Cr and Cb in: its Y blocks need them.
  std::vector<uint16_t> two = flat_macroblock(128, 0, 64), second = flat_macroblock(-100, 50, 20);
  two.insert(two.end(), second.begin(), second.end());
  const std::vector<uint32_t> colour = mdecstream::decode_command(two, 3);
  struct Case {
    const char *name;
    const std::vector<uint32_t> &cmd;
    size_t sent;       // words sent before the save
    int read_before;   // output words read before the save
  } cases[] = {{"mid-collection", collect, 4, 0},
               {"mid-output", output, output.size(), 167},
               {"mid-macroblock in colour", colour, 1 + 6 + 2, 100}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SetUp(); // each case from start-up and the fixture's tables
    send(c.cmd); // the whole stream decoded here is what the child must give from the save point
    std::vector<uint8_t> expect = drain();
    expect.erase(expect.begin(), expect.begin() + 4 * c.read_before);
    send({c.cmd.begin(), c.cmd.begin() + (long)c.sent});
    for (int i = 0; i < c.read_before; ++i)
      mdec_read(kData);
    const testsupport::TempDir dir;
    testsupport::write_file(dir.file("section"), save());
    testsupport::write_file(dir.file("rest"), as_bytes({c.cmd.begin() + (long)c.sent, c.cmd.end()}));
    const std::string env = std::string(kChildEnv) + "=" + dir.path();
    const char *envv[] = {env.c_str(), nullptr};
    const char *argv[] = {"/proc/self/exe", "--gtest_filter=MdecChild.LoadsTheSectionAndContinues", nullptr};
    plat_process_opts opts{};
    opts.env = envv;
    opts.merge_stderr = 1;
    char *out = nullptr;
    size_t len = 0;
    const int status = plat_run(argv, &opts, 60000, &out, &len);
    const std::string text = out ? std::string(out, len) : std::string();
    std::free(out);
    ASSERT_EQ(status, 0) << text;
    EXPECT_EQ(testsupport::read_file(dir.file("out")), expect);
  }
}

// Before the first colour decode the age is stored as all ones, which no age reaches: a load keeps
// "never", and the loaded MDEC saves the bytes it was loaded from. An age loads as that many
// cycles before the load's counter, so it too saves unchanged; an older snapshot's 1000 is such an
// age.
TEST_F(MdecTest, SnapshotAgeBeforeAnyColourDecodeStaysNever) {
  psx_cycle_count = 123456;
  const std::vector<uint8_t> s = save();
  uint64_t age;
  std::memcpy(&age, &s[332], 8);
  EXPECT_EQ(age, ~0ull);
  psx_cycle_count = 5000000;
  ASSERT_EQ(mdec_snapshot_read(s.data(), (uint32_t)s.size()), 1);
  EXPECT_EQ(mdec_color_age_cycles(), ~0ull);
  EXPECT_EQ(mdec_recently_active(30), 0);
  psx_cycle_count += 7777;
  EXPECT_EQ(save(), s);

  std::vector<uint8_t> old = s;
  const uint64_t thousand = 1000;
  std::memcpy(&old[332], &thousand, 8);
  ASSERT_EQ(mdec_snapshot_read(old.data(), (uint32_t)old.size()), 1);
  EXPECT_EQ(mdec_color_age_cycles(), 1000u);
  EXPECT_EQ(mdec_recently_active(2), 1);
  EXPECT_EQ(save(), old);

  send(mdecstream::decode_command(flat_macroblock(128, 0, 64), 2));
  drain();
  psx_cycle_count += 4321;
  const std::vector<uint8_t> after = save();
  std::memcpy(&age, &after[332], 8);
  EXPECT_EQ(age, 4321u);
  psx_cycle_count = 9000000;
  ASSERT_EQ(mdec_snapshot_read(after.data(), (uint32_t)after.size()), 1);
  EXPECT_EQ(save(), after);
}

// The block calls move words in runs; they must give what the word-by-word port gives, for every
// run length, including a parameter count left odd and an output length that is not whole words
// (both only reachable through a loaded section).
TEST_F(MdecTest, BlockTransfersMatchTheWordPort) {
  std::vector<uint8_t> rgb(32 * 16 * 3);
  for (size_t i = 0; i < rgb.size(); ++i)
    rgb[i] = (uint8_t)((i * 53) ^ (i >> 3));
  const std::vector<uint8_t> q(64, 3);
  send(mdecstream::quant_command(q.data(), nullptr));
  const std::vector<uint16_t> h = mdecstream::encode_picture(rgb, 32, 16, q.data(), q.data(), 1);
  const std::vector<uint32_t> cmd = mdecstream::decode_command(h, 3);
  const std::vector<uint8_t> expect = decode(h, 3);
  ASSERT_EQ(expect.size(), 2u * 512);
  auto feed = [](const std::vector<uint32_t> &w, size_t from, uint32_t run) {
    for (size_t i = from; i < w.size(); i += run)
      ASSERT_EQ(mdec_dma_write_words(w.data() + i, (uint32_t)std::min<size_t>(run, w.size() - i)),
                (uint32_t)std::min<size_t>(run, w.size() - i));
  };
  auto take = [](uint32_t run) {
    std::vector<uint8_t> out;
    std::vector<uint32_t> w(run);
    while (mdec_dma_read_ready()) {
      const uint32_t got = mdec_dma_read_words(w.data(), run);
      for (uint32_t i = 0; i < got; ++i)
        for (int b = 0; b < 4; ++b)
          out.push_back((uint8_t)(w[i] >> (8 * b)));
    }
    return out;
  };
  for (uint32_t run : {1u, 2u, 3u, 7u, 64u, 4096u}) {
    feed(cmd, 0, run);
    EXPECT_EQ(take(run), expect) << run;
    MdecDebugState st;
    mdec_debug_get_state(&st);
    EXPECT_EQ(st.dma_out_words, expect.size() / 4) << run; // counted since the decode
    EXPECT_EQ(mdec_dma_read_ready(), 0);
  }

  // Collection stopped after an odd count of halfwords: the last word of the command keeps only
  // its low half.
  send({cmd.begin(), cmd.begin() + 4});
  std::vector<uint8_t> s = save();
  ASSERT_EQ(s.size(), 340u + 12u);
  s[324] = 5; // N 6 -> 5, one halfword fewer
  s.resize(s.size() - 2);
  std::vector<uint32_t> rest(cmd.begin() + 4, cmd.end());
  rest.push_back(0x1234FE00u); // one word more completes the count, with its high half dropped
  ASSERT_EQ(mdec_snapshot_read(s.data(), (uint32_t)s.size()), 1);
  send(rest);
  const std::vector<uint8_t> odd = drain();
  ASSERT_EQ(odd.size(), expect.size());
  for (uint32_t run : {1u, 3u, 4096u}) {
    ASSERT_EQ(mdec_snapshot_read(s.data(), (uint32_t)s.size()), 1);
    feed(rest, 0, run);
    EXPECT_EQ(take(run), odd) << run;
    EXPECT_EQ(mdec_read(kCtrl) & 0x20000000u, 0u) << run; // not collecting any more
    MdecDebugState st;
    mdec_debug_get_state(&st);
    EXPECT_EQ(st.decode_input_end, 2 * (cmd[0] & 0xFFFF)) << run;
  }

  // Output of 770 bytes, 12 already read: whole words in bulk, then a 2-byte tail.
  send(mdecstream::decode_command(flat_macroblock(128, 0, 64), 2));
  for (int i = 0; i < 3; ++i)
    mdec_read(kData);
  s = save();
  ASSERT_EQ(s.size(), 340u + 768u);
  s[328] = 770 & 0xFF, s[329] = 770 >> 8;
  s.insert(s.end(), {0xAA, 0xBB});
  ASSERT_EQ(mdec_snapshot_read(s.data(), (uint32_t)s.size()), 1);
  const std::vector<uint8_t> tail = drain();
  ASSERT_EQ(tail.size(), 760u);
  EXPECT_EQ(std::vector<uint8_t>(tail.end() - 4, tail.end()), (std::vector<uint8_t>{0xAA, 0xBB, 0, 0}));
  for (uint32_t run : {1u, 5u, 190u, 191u, 4096u}) {
    ASSERT_EQ(mdec_snapshot_read(s.data(), (uint32_t)s.size()), 1);
    EXPECT_EQ(take(run), tail) << run;
  }
}

TEST_F(MdecTest, CorruptSectionsAreRefusedWhole) {
  send(mdecstream::decode_command(flat_macroblock(0, 0, 64), 3));
  mdec_read(kData);
  send({0x20000004u});
  const std::vector<uint8_t> good = save(); // output held, and a decode command collecting
  auto with = [&](size_t off, uint64_t v, int bytes) {
    std::vector<uint8_t> s = good;
    for (int i = 0; i < bytes; ++i)
      s[off + i] = (uint8_t)(v >> (8 * i));
    return s;
  };
  struct Case {
    const char *name;
    std::vector<uint8_t> s;
  };
  std::vector<uint8_t> truncated(good.begin(), good.end() - 1);
  const Case cases[] = {
      {"339 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 339)},
      {"version 2", with(0, 2, 4)},
      {"N 4194305", with(324, 4194305, 4)},
      {"L 8388609", with(328, 8388609, 4)},
      {"L below output_pos", with(48, 600, 4)},
      {"payload short", truncated},
      {"expected above 131070", with(8, 131072, 4)},
      {"N above expected while busy", {}}, // built below
      {"depth 4", with(62, 4, 1)},
  };
  MdecDebugState before, after;
  mdec_debug_get_state(&before);
  for (const Case &c : cases) {
    std::vector<uint8_t> s = c.s;
    if (std::string(c.name) == "N above expected while busy") {
      s = with(8, 1, 4); // expected 1, N 2
      s[8] = 1, s[9] = s[10] = s[11] = 0;  // expected 1
      s[324] = 2, s[325] = s[326] = s[327] = 0;
      s.insert(s.begin() + 340, {0, 0, 0, 0});
    }
    EXPECT_EQ(mdec_snapshot_read(s.data(), (uint32_t)s.size()), 0) << c.name;
    mdec_debug_get_state(&after);
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0) << c.name;
    EXPECT_EQ(save(), good) << c.name;
  }
  EXPECT_EQ(mdec_snapshot_read(nullptr, 400), 0);
  EXPECT_EQ(mdec_snapshot_read(good.data(), (uint32_t)good.size()), 1);
}

TEST_F(MdecTest, FuzzedSectionsStayInsideTheirBuffers) {
  // Two sections to fuzz: a decode command collecting (the output of its first Y blocks waiting:
  // Cr, Cb, Y1, Y2 and Y3 came in), and a decode's output waiting while a table command collects.
  std::vector<uint16_t> h;
  for (int i = 0; i < 30; ++i)
    h.insert(h.end(), {dc(i), kEnd});
  const std::vector<uint32_t> cmd = mdecstream::decode_command(h, 2);
  send({cmd.begin(), cmd.begin() + 6});
  const std::vector<uint8_t> collecting = save();
  ASSERT_EQ(collecting.size(), 340u + 2u * 10u + 3u * 192u);
  mdec_write(kCtrl, 0x80000000u);
  send(mdecstream::decode_command(flat_macroblock(128, 0, 64), 3));
  mdec_read(kData);
  const std::vector<uint8_t> ones(64, 1);
  const std::vector<uint32_t> quant = mdecstream::quant_command(ones.data(), ones.data());
  send({quant.begin(), quant.begin() + 6});
  const std::vector<uint8_t> both = save();
  ASSERT_EQ(both.size(), 340u + 2u * 10u + 512u);
  std::mt19937 rng(15);
  int accepted = 0;
  for (int iter = 0; iter < 6000; ++iter) {
    const std::vector<uint8_t> &base = iter & 1 ? both : collecting;
    if (iter % 4 < 2) { // buffers only as large as the base needs, as in a process started to load it
      std::free(mdec.input), std::free(mdec.output);
      mdec.input = nullptr, mdec.output = nullptr;
      mdec.input_capacity = mdec.output_capacity = 0;
    }
    ASSERT_EQ(mdec_snapshot_read(base.data(), (uint32_t)base.size()), 1);
    const std::vector<uint8_t> before = save();
    std::vector<uint8_t> s = base;
    const int edits = 1 + (int)(rng() % 6);
    for (int e = 0; e < edits; ++e) {
      const size_t off = rng() % 340;
      s[off] = (uint8_t)rng();
    }
    if (rng() % 4 == 0)
      s.resize(rng() % (s.size() + 64), 0xAB);
    if (!mdec_snapshot_read(s.data(), (uint32_t)s.size())) {
      ASSERT_EQ(save(), before) << "a refused section changed the MDEC, iteration " << iter;
      continue;
    }
    ++accepted;
    SCOPED_TRACE(iter);
    // What was accepted fits the buffers it was given.
    ASSERT_LE(mdec.input_count, mdec.input_capacity);
    ASSERT_LE(mdec.output_pos, mdec.output_size);
    ASSERT_LE(mdec.output_size, mdec.output_capacity);
    if (mdec.busy) {
      ASSERT_LE(mdec.input_count, mdec.expected_halfwords);
      ASSERT_LE(mdec.expected_halfwords, mdec.input_capacity);
    }
    // Saved again it is the same section (the reserved words and the age aside), so every field
    // and both payloads were taken as they stood.
    const uint32_t n = mdec.input_count, l = mdec.output_size;
    const size_t used = 340 + 2 * (size_t)n + l;
    ASSERT_LE(used, s.size());
    std::vector<uint8_t> again = save(), want(s.begin(), s.begin() + (long)used);
    ASSERT_EQ(again.size(), used);
    for (size_t off : {52, 53, 54, 55, 56, 57, 58, 59, 332, 333, 334, 335, 336, 337, 338, 339})
      again[off] = want[off] = 0;
    ASSERT_EQ(again, want);
    // The output still waiting reads back as the section's bytes, then the port runs dry.
    std::vector<uint8_t> pending(s.begin() + 340 + 2 * (long)n + mdec.output_pos, s.begin() + (long)used);
    pending.resize((pending.size() + 3) & ~size_t{3}, 0);
    ASSERT_EQ(drain(), pending);
    ASSERT_EQ(mdec_read(kData), 0u);
    // Whatever command the section left collecting, more words are taken without harm.
    for (int i = 0; i < 64; ++i)
      mdec_write(kData, (uint32_t)rng());
    for (int i = 0; i < 300; ++i)
      mdec_read(kData);
    save();
  }
  // Both outcomes were met often.
  EXPECT_GT(accepted, 1000);
  EXPECT_LT(accepted, 5000);
}

TEST_F(MdecTest, DiagnosticsAndTraceRing) {
  MdecTraceEntry e[4];
  EXPECT_EQ(mdec_debug_get_event_total(), 0u);
  EXPECT_EQ(mdec_debug_copy_events(0, ~0ull, e, 4), 0u);
  EXPECT_EQ(mdec_debug_copy_events(0, 10, nullptr, 4), 0u);
  EXPECT_EQ(sizeof(MdecTraceEntry), 56u);
  mdec_debug_dma_in_end(0, 12);
  MdecDebugState st;
  mdec_debug_get_state(&st);
  EXPECT_EQ(st.dma_in_words, 12u);
  mdec_debug_get_state(nullptr);
}

} // namespace
