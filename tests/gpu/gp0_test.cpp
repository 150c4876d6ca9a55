// GP0 streams from CPU stores and DMA channel 2 into the recording renderer: environment
// commands, CPU-to-VRAM and VRAM-to-CPU transfers, polylines, and the fatal commands.
#include <algorithm>
#include <cstdio>

#include "debug/debug_server.h"
#include "gpu/gpu_diag.h"
#include "tests/gpu/gpu_fixture.h"

namespace gputest {
namespace {

// Sends GP0 words by bus stores, direct calls or DMA channel 2 and checks three results: the
// renderer calls that take() returns and empties, the fields of g_gpu, and VRAM. The fixture
// installs a fresh recording renderer before a test, and tests that loop over cases or seeds call
// install() again so that no half-collected command carries over. The DMA tests place words in
// RAM, start the channel and step it until it is idle. For the comparison near the end,
// mixed_stream builds random but repeatable traffic and send_mixed plays it twice, word by word
// and in runs, giving two lists that must match.
TEST(Gp0WordCount, ByOpcode) {
  struct Range {
    int lo, hi, words;
  };
  // A count of -1 marks the polylines, 48h-4Fh and 58h-5Fh, which have no fixed length and run
  // until a terminator word.
  const Range table[] = {
      {0x00, 0x01, 1}, {0x02, 0x02, 3},  {0x03, 0x1F, 1},  {0x20, 0x23, 4},  {0x24, 0x27, 7},  {0x28, 0x2B, 5},
      {0x2C, 0x2F, 9}, {0x30, 0x33, 6},  {0x34, 0x37, 9},  {0x38, 0x3B, 8},  {0x3C, 0x3F, 12}, {0x40, 0x47, 3},
      {0x48, 0x4F, -1}, {0x50, 0x57, 4}, {0x58, 0x5F, -1}, {0x60, 0x63, 3},  {0x64, 0x67, 4},  {0x68, 0x6B, 2},
      {0x6C, 0x6F, 3}, {0x70, 0x73, 2},  {0x74, 0x77, 3},  {0x78, 0x7B, 2},  {0x7C, 0x7F, 3},  {0x80, 0x9F, 4},
      {0xA0, 0xBF, 3}, {0xC0, 0xDF, 3},  {0xE0, 0xEF, 1},  {0xF0, 0xFE, 1},  {0xFF, 0xFF, 1}, // F0h-FEh: no command, a one-word no-op
  };
  // Counts the opcodes visited. A row missing from the table would fail no comparison, but the
  // total would fall short of 256.
  int covered = 0;
  for (const Range &r : table)
    for (int op = r.lo; op <= r.hi; ++op, ++covered)
      EXPECT_EQ(gp0_command_word_count((uint8_t)op), r.words) << std::hex << op;
  EXPECT_EQ(covered, 256);
}

// The GP0 words no command takes are no-ops: the state stays, the next command runs.
TEST_F(GpuTest, WordsOfNoCommandAreNoOps) {
  // 2Ah sets page x 10 and blend 1, so the comparisons below would notice a word that cleared the
  // draw mode as well as one that changed it.
  gp0({0xE1000000u | 0x2Au});
  const GpuState before = g_gpu;
  const uint32_t stat = gpustat();
  for (uint32_t op = 0xF0; op <= 0xFF; ++op)
    gp0({op << 24 | 0x123456u});
  EXPECT_EQ(gpustat(), stat);
  EXPECT_EQ(g_gpu.gp0_state, before.gp0_state);
  EXPECT_EQ(g_gpu.texpage_x, before.texpage_x);
  EXPECT_EQ(g_gpu.semi_transparency, before.semi_transparency);
  EXPECT_EQ(g_gpu.irq1_flag, 0u);
  // 1Fh is page x 15 with bit 4 as page y 1, values that differ from those set before, so this
  // proves that the command ran.
  gp0({0xE1000000u | 0x1Fu});
  EXPECT_EQ(g_gpu.texpage_x, 0xFu);
  EXPECT_EQ(g_gpu.texpage_y, 1u);
}

TEST_F(GpuTest, EnvironmentCommandsReachTheRendererExactly) {
  gp0({0xE1000000u | 0x7FFu, // page x 15, y 1, blend 3, 15-bit, dither, draw to display
       0xE2012345u, 0xE3000000u | (16u << 10) | 8u, 0xE4000000u | (239u << 10) | 319u,
       0xE5000000u | (0x7FFu << 11) | 0x400u, // offset x -1024, y -1
       0xE6000003u, 0xE0FFFFFFu, 0xE7000000u, 0x00000000u, 0x01000000u, 0xFF000000u});
  // A corner command reports the whole drawing area, so E3h shows 8 16 with the other corner still
  // 0 0 until E4h arrives. E1h and the no-op words leave no call.
  EXPECT_EQ(take(), (Calls{"set_texture_window 0x12345", "set_draw_area 8 16 0 0", "set_draw_area 8 16 319 239",
                           "set_draw_offset -1024 -1", "set_mask_bits 1 1"}));
  const GpuState &g = g_gpu;
  // Offsets are 11-bit two's complement: 400h is 1024 - 2048 = -1024, and 7FFh is 2047 - 2048 =
  // -1.
  EXPECT_EQ(g.draw_offset_x, -1024);
  EXPECT_EQ(g.draw_offset_y, -1);
  // GPUSTAT shows the draw mode and the mask bits; E1h bit 11 (texture disable) is bit 15.
  EXPECT_EQ(gpustat() & 0x9FFFu, 0x1FFFu);
  // Only bit 11 is sent, so the other draw mode bits drop to 0. The result 9800h is bit 15 plus
  // bits 11 and 12, the mask bits still set by the earlier E6h.
  gp0({0xE1000800u});
  EXPECT_EQ(gpustat() & 0x9FFFu, 0x9800u);
}

TEST_F(GpuTest, ParametersCollectAcrossStoresAndTheSourceIsTheFirstWord) {
  gpu_set_gp0_source(0x1234u);
  gpu_write_gp0(0xA0000000u);
  gpu_set_gp0_source(0x1238u);
  gpu_write_gp0(0x00000000u);
  // State 1 is collecting parameters: two of the three words of A0h are in. The third moves it to
  // state 2, waiting for pixel data.
  EXPECT_EQ(g_gpu.gp0_state, 1u);
  EXPECT_EQ(g_gpu.gp0_words_collected, 2);
  gpu_write_gp0(0x00010001u);
  EXPECT_EQ(g_gpu.gp0_state, 2u);
  // The second word was given source 1238h, yet the command keeps the address of its first word.
  EXPECT_EQ(g_gpu.gp0_cmd_source_addr, 0x1234u);
  // A CPU store notes the port itself as the source.
  gp0({0xE1000000u});
  EXPECT_EQ(g_gpu.gp0_next_source_addr, kGp0);
}

TEST_F(GpuTest, CpuToVramWritesPixelsAndHandsTheRectangleOver) {
  // Each data word carries two pixels, low half first, so 2 x 2 takes two words. The E6h behind
  // them is carried out as a command only if the transfer ended on exactly the second one.
  gp0({0xA0000000u, (20u << 16) | 10u, (2u << 16) | 2u, 0x22221111u, 0x44443333u, 0xE6000000u});
  EXPECT_EQ(take(), (Calls{"vram_transfer_in 10 20 2 2", "set_mask_bits 0 0"}));
  EXPECT_EQ(last_transfer_pixels(), (std::vector<uint16_t>{0x1111, 0x2222, 0x3333, 0x4444}));
  EXPECT_EQ(vram_px(10, 20), 0x1111u);
  EXPECT_EQ(vram_px(11, 21), 0x4444u);
  EXPECT_EQ(g_gpu.gp0_state, 0u);
}

TEST_F(GpuTest, CpuToVramEdges) {
  struct Case {
    const char *name;
    uint32_t x, y, w, h;
    uint32_t mask; // E6h word
    std::vector<uint16_t> data;
    std::vector<std::pair<uint32_t, uint32_t>> at; // where data[i] lands, in order
    std::vector<uint16_t> expect;                   // pixel values found there
    // Pixels are packed two to a word and rounded up, so 3 pixels take 2 words.
    uint32_t words;                                 // data words the transfer takes
  };
  // In the odd case the spare high half, BEEFh, must be dropped: the pixel to the right of the
  // rectangle, (103, 100), stays 0.
  const Case cases[] = {
      {"wraps at x 1023", 1022, 5, 4, 1, 0xE6000000u, {1, 2, 3, 4}, {{1022, 5}, {1023, 5}, {0, 5}, {1, 5}},
       {1, 2, 3, 4}, 2},
      {"wraps at y 511", 7, 511, 1, 2, 0xE6000000u, {5, 6}, {{7, 511}, {7, 0}}, {5, 6}, 1},
      {"odd count ends on a low half", 100, 100, 3, 1, 0xE6000000u, {7, 8, 9, 0xBEEF}, {{100, 100}, {101, 100},
       {102, 100}, {103, 100}}, {7, 8, 9, 0}, 2},
      {"set mask bit", 0, 0, 2, 1, 0xE6000001u, {0x0001, 0x7FFF}, {{0, 0}, {1, 0}}, {0x8001, 0xFFFF}, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    install();
    gp0({c.mask, 0xA0000000u, c.y << 16 | c.x, c.h << 16 | c.w});
    for (size_t i = 0; i < c.words; ++i) {
      // Halves beyond the end of the data are sent as 0.
      const uint32_t lo = i * 2 < c.data.size() ? c.data[i * 2] : 0;
      const uint32_t hi = i * 2 + 1 < c.data.size() ? c.data[i * 2 + 1] : 0;
      // Checked before each word, so a transfer that ends early fails here, while one that wants
      // more words fails after the loop.
      EXPECT_EQ(g_gpu.gp0_state, 2u);
      gp0({hi << 16 | lo});
    }
    EXPECT_EQ(g_gpu.gp0_state, 0u) << "the transfer took exactly its words";
    for (size_t i = 0; i < c.at.size(); ++i)
      EXPECT_EQ(vram_px(c.at[i].first, c.at[i].second), c.expect[i]) << i;
    const Calls calls = take();
    ASSERT_FALSE(calls.empty());
    char want[64];
    std::snprintf(want, sizeof want, "vram_transfer_in %u %u %u %u", c.x, c.y, c.w, c.h);
    // Only the last call is compared because the E6h word recorded one of its own first. The
    // rectangle is reported unwrapped, for example x 1022 with width 4.
    EXPECT_EQ(calls.back(), want);
    // The committed copy wraps the same way.
    std::vector<uint16_t> committed;
    // vram_px masks x to 10 bits and y to 9, so column 1024 reads x 0 and row 512 reads y 0.
    for (uint32_t r = 0; r < c.h; ++r)
      for (uint32_t col = 0; col < c.w; ++col)
        committed.push_back(vram_px(c.x + col, c.y + r));
    EXPECT_EQ(last_transfer_pixels(), committed);
  }
}

TEST_F(GpuTest, CheckMaskSkipsProtectedPixels) {
  // Bit 15 is the mask bit. With E6h bit 1 set, a pixel that has it is left as it is, so 7777h is
  // dropped here while AAAAh lands at x 50.
  vram_px(51, 60) = 0x8123;
  // Puts VRAM reads in the call list too, which shows both destination pixels being tested before
  // the rectangle is handed over.
  record_reads(true);
  gp0({0xE6000002u, 0xA0000000u, (60u << 16) | 50u, (1u << 16) | 2u, 0x7777AAAAu});
  EXPECT_EQ(take(), (Calls{"set_mask_bits 0 1", "vram_read 50 60", "vram_read 51 60", "vram_transfer_in 50 60 2 1"}));
  EXPECT_EQ(vram_px(50, 60), 0xAAAAu);
  EXPECT_EQ(vram_px(51, 60), 0x8123u);
}

TEST_F(GpuTest, SizeZeroTransfersAllOfVram) {
  // 1024 x 512 is 524288 pixels, or 262144 words at two pixels each.
  gp0({0xA0000000u, 0, 0});
  EXPECT_EQ(g_gpu.vram_write_w, 1024u);
  EXPECT_EQ(g_gpu.vram_write_h, 512u);
  EXPECT_EQ(g_gpu.vram_write_remaining, 262144u);
  // Stops one word short, so the checks after it can show that the transfer is still open and that
  // nothing has been handed over yet.
  for (uint32_t i = 0; i < 262143u; ++i)
    gpu_write_gp0(i);
  EXPECT_EQ(g_gpu.gp0_state, 2u);
  EXPECT_TRUE(take().empty());
  gpu_write_gp0(0xFFFFEEEEu);
  EXPECT_EQ(take(), (Calls{"vram_transfer_in 0 0 1024 512"}));
  EXPECT_EQ(vram_px(1022, 511), 0xEEEEu);
  EXPECT_EQ(vram_px(1023, 511), 0xFFFFu);
  // Word i fills pixels 2i and 2i + 1, so word 1 puts its low half, 1, at x 2.
  EXPECT_EQ(vram_px(2, 0), 1u);
}

TEST_F(GpuTest, GpureadOfThreePixelsGivesTwoWordsThenTheLatch) {
  vram_px(3, 4) = 0x1111;
  vram_px(4, 4) = 0x2222;
  vram_px(5, 4) = 0x3333;
  record_reads(true);
  gp0({0xC0000000u, (4u << 16) | 3u, (1u << 16) | 3u});
  EXPECT_NE(gpustat() & (1u << 27), 0u) << "ready to send VRAM";
  EXPECT_EQ(gpuread(), 0x22221111u);
  // The third pixel has no partner, so the high half is 0. This read ends the transfer and clears
  // the ready bit.
  EXPECT_EQ(gpuread(), 0x00003333u);
  EXPECT_EQ(gpustat() & (1u << 27), 0u);
  EXPECT_EQ(gpuread(), 0x00003333u) << "the latch";
  // Three reads for three pixels: the third gpuread() returned the latch without touching VRAM.
  EXPECT_EQ(take(), (Calls{"vram_read 3 4", "vram_read 4 4", "vram_read 5 4"}));
}

TEST_F(GpuTest, VramToCpuThroughDmaChannel2) {
  for (uint32_t i = 0; i < 4; ++i)
    vram_px(1022 + i, 0) = (uint16_t)(0x100 + i); // wraps at x 1023
  gp0({0xC0000000u, 1022u, (1u << 16) | 4u});
  // The added bits set the enable bit of each channel's 4-bit field; without its own bit channel 2
  // would not run.
  dma_write(DMA_REG_DPCR, DMA_DPCR_RESET | 0x08888888u);
  dma_write(DMA_REG_BASE + 0x20, 0x00001000u);
  dma_write(DMA_REG_BASE + 0x24, 0x00010002u); // one block of 2 words
  dma_write(DMA_REG_BASE + 0x28, 0x01000200u); // to RAM, sync 1
  // The loop is bounded so that a transfer which never finishes fails the checks below and does
  // not hang the test.
  for (int i = 0; i < 100 && (dma_read(DMA_REG_BASE + 0x28) & DMA_CHCR_BUSY); ++i)
    dma_advance(64);
  EXPECT_EQ(peek(0x1000), 0x01010100u);
  EXPECT_EQ(peek(0x1004), 0x01030102u);
}

struct StreamCase {
  const char *name;
  std::vector<uint32_t> words;
  Calls calls;
  // 0 when the polyline has ended, 3 while it still waits for vertices.
  uint32_t state_after;
};

TEST_F(GpuTest, Polylines) {
  // A vertex has x in the low half and y in the high half, 11 bits signed: 000A0014h is (20, 10)
  // and 7FFh is x -1. A segment that is too long is left out, but its end still starts the next
  // one: -1 to 1023 is 1024 wide and skipped, then 1023 to 1022 is drawn. Only the top digit of
  // each half marks a terminator, so 5FFF5FFFh ends a line as well as 55555555h.
  const StreamCase cases[] = {
      {"monochrome, ended by 55555555h",
       {0x48FF0000u, 0x00000000u, 0x000A0014u, 0x0014001Eu, 0x55555555u},
       {"set_semi_transparency 0 0", "draw_line 0 0 20 10 0xff0000", "draw_line 20 10 30 20 0xff0000"},
       0},
      {"semi-transparent, ended by 50005000h", {0x4A00FF00u, 0x00010001u, 0x00020002u, 0x50005000u},
       {"set_semi_transparency 1 0", "draw_line 1 1 2 2 0x00ff00"}, 0},
      {"any 5xxx5xxxh ends, also a first vertex", {0x48000000u, 0x5FFF5FFFu}, {"set_semi_transparency 0 0"}, 0},
      {"running without a terminator", {0x48000000u, 0x00000000u, 0x00000001u},
       {"set_semi_transparency 0 0", "draw_line 0 0 1 0 0x000000"}, 3},
      {"|dx| = 1024 is skipped and the next segment starts at its end",
       {0x48000000u, 0x00000000u, 0x00000400u /* x -1024 */, 0x00000401u /* x -1023 */, 0x55555555u},
       {"set_semi_transparency 0 0", "draw_line -1024 0 -1023 0 0x000000"}, 0},
      {"|dx| = 1023 and |dy| = 511 are drawn", {0x48000000u, 0x00000000u, 0x01FF03FFu, 0x55555555u},
       {"set_semi_transparency 0 0", "draw_line 0 0 1023 511 0x000000"}, 0},
      {"|dy| = 512 is skipped", {0x48000000u, 0x00000000u, 0x02000000u, 0x55555555u},
       {"set_semi_transparency 0 0"}, 0},
      // The documented limit both ways: dx of +1024 and dy of -512 are skipped too.
      {"dx = +1024 is skipped", {0x48000000u, 0x000007FFu /* x -1 */, 0x000003FFu, 0x000003FEu, 0x55555555u},
       {"set_semi_transparency 0 0", "draw_line 1023 0 1022 0 0x000000"}, 0},
      {"dy = -512 is skipped", {0x48000000u, 0x00000000u, 0x06000000u /* y -512 */, 0x06010000u, 0x55555555u},
       {"set_semi_transparency 0 0", "draw_line 0 -512 0 -511 0x000000"}, 0},
      {"shaded, a skipped segment still hands on its colour",
       {0x58FF0000u, 0x000007FFu, 0x0000FF00u, 0x000003FFu, 0x00FF0000u, 0x000003FEu, 0x55555555u},
       {"set_semi_transparency 0 0", "draw_shaded_line 1023 0 0x00ff00 1022 0 0xff0000"}, 0},
      {"shaded, with colours between vertices",
       {0x58FF0000u, 0x00000000u, 0x0000FF00u, 0x000A000Au, 0x00FF0000u, 0x00140014u, 0x55555555u},
       {"set_semi_transparency 0 0", "draw_shaded_line 0 0 0xff0000 10 10 0x00ff00",
        "draw_shaded_line 10 10 0x00ff00 20 20 0xff0000"},
       0},
      {"shaded, a colour word that looks like a terminator ends it",
       {0x58FF0000u, 0x00000000u, 0x50005000u, 0x000A000Au}, {"set_semi_transparency 0 0"}, 0},
  };
  for (const StreamCase &c : cases) {
    SCOPED_TRACE(c.name);
    // One case ends with its polyline still open; without a fresh start the next case's command
    // word would be taken as a vertex.
    install();
    gp0(c.words);
    EXPECT_EQ(take(), c.calls);
    // In the last case the word after the terminator, 000A000Ah, is read as a new command. Its
    // opcode is 00h, a no-op, so the state stays 0.
    EXPECT_EQ(g_gpu.gp0_state, c.state_after);
  }
}

// A shaded polyline drawn by the software renderer: each 8-bit channel of each vertex's colour
// goes its own way, point k of a segment of n steps taking c0 + 1/2 + k trunc((c1 - c0) / n) (in
// 12 fraction bits) cut to 5 bits.
//   (0,0) -> (4,0): R 0 -> 248 by 62, G 248 -> 0 by -62, B 80 -> 160 by 20
//   (4,0) -> (4,3): R 248 -> 80 by -56; G 0 -> 128 by 42.67 (43.2, 85.8, 128.5); B 160 -> 0 by
//   -53.33 (107.2, 53.8, 0.5)
TEST_F(GpuTest, ShadedPolylineInterpolatesEachChannel) {
  // The recorder only notes draw calls, so it is taken out here to have real pixels in VRAM.
  // gpu_init then starts from cleared VRAM, which the two zero checks at the end need.
  uninstall();
  gpu_init();
  // Widens 5-bit channels to the 8-bit colour of a GP0 word, red in the lowest byte: 31 becomes
  // 248.
  auto rgb24 = [](uint32_t r, uint32_t g, uint32_t b) { return (b << 3) << 16 | (g << 3) << 8 | r << 3; };
  gp0({0xE3000000u, 0xE4000000u | (511u << 10) | 1023u, 0x58000000u | rgb24(0, 31, 10), 0x00000000u,
       rgb24(31, 0, 20), 0x00000004u, rgb24(10, 16, 0), 0x00030004u, 0x55555555u});
  struct Point {
    uint32_t x, y, r, g, b;
  };
  // The channels are 5-bit results. At (1, 0) red is 62 / 8 = 7, green is (248 - 62) / 8 = 23 and
  // blue is (80 + 20) / 8 = 12, fractions cut.
  const Point points[] = {
      {0, 0, 0, 31, 10},  {1, 0, 7, 23, 12}, {2, 0, 15, 15, 15}, {3, 0, 23, 7, 17}, {4, 0, 31, 0, 20},
      {4, 1, 24, 5, 13}, {4, 2, 17, 10, 6}, {4, 3, 10, 16, 0},
  };
  for (const Point &p : points)
    EXPECT_EQ(vram_px(p.x, p.y), p.r | p.g << 5 | p.b << 10) << p.x << "," << p.y;
  // One pixel beside the corner and one past the end of the first segment must stay untouched.
  EXPECT_EQ(vram_px(3, 1), 0u);
  EXPECT_EQ(vram_px(5, 0), 0u);
}

TEST_F(GpuTest, PolylineVerticesTakeTheDrawOffset) {
  gp0({0xE5000000u | (5u << 11) | 3u, 0x48000000u, 0x00000000u, 0x00010001u, 0x55555555u});
  EXPECT_EQ(take(), (Calls{"set_draw_offset 3 5", "set_semi_transparency 0 0", "draw_line 3 5 4 6 0x000000"}));
}

// The same stream sent three ways gives the same renderer calls.
const std::vector<uint32_t> kStream = {
    0xE3000000u,          0xE4000000u | (239u << 10) | 319u, 0xE5000000u | (8u << 11) | 16u,
    0x02000000u,          0x00000000u,                       0x00F00140u, // fill (the primitive executor's)
    0xA0000000u,          0x00000000u,                       0x00010003u, 0x22221111u, 0x00003333u,
    0x4A0000FFu,          0x00000000u,                       0x00100010u, 0x55555555u, 0xE6000001u};
// The offset 16 8 moves only the line, from (0, 0)-(16, 16) to (16, 8)-(32, 24); the fill and the
// upload keep their absolute VRAM positions.
const Calls kStreamCalls = {"set_draw_area 0 0 0 0", "set_draw_area 0 0 319 239", "set_draw_offset 16 8",
                            "fill_rect 0 0 320 240 0x0000", "vram_transfer_in 0 0 3 1", "set_semi_transparency 1 0",
                            "draw_line 16 8 32 24 0x0000ff", "set_mask_bits 1 0"};

TEST_F(GpuTest, StreamFromCpuStores) {
  gp0(kStream);
  EXPECT_EQ(take(), kStreamCalls);
}

TEST_F(GpuTest, StreamFromDmaBlocks) {
  for (size_t i = 0; i < kStream.size(); ++i)
    poke(0x2000 + 4 * (uint32_t)i, kStream[i]);
  dma_write(DMA_REG_DPCR, DMA_DPCR_RESET | 0x08888888u);
  dma_write(DMA_REG_BASE + 0x20, 0x80002000u);
  // The block edges fall inside the fill, the upload and the polyline, so the command processor
  // must carry a partly collected command from one block to the next.
  dma_write(DMA_REG_BASE + 0x24, (uint32_t)(4u << 16) | 4u); // 4 blocks of 4 words
  dma_write(DMA_REG_BASE + 0x28, 0x01000201u);             // from RAM, sync 1
  for (int i = 0; i < 1000 && (dma_read(DMA_REG_BASE + 0x28) & DMA_CHCR_BUSY); ++i)
    dma_advance(64);
  EXPECT_EQ(take(), kStreamCalls);
  // 2000h + 4 * 15. The 80000000h in the address register does not show up in the source.
  EXPECT_EQ(g_gpu.gp0_next_source_addr, 0x203Cu) << "the RAM address of the last word";
}

TEST_F(GpuTest, StreamFromDmaLinkedList) {
  // Three nodes: 5 words, an empty node, then the rest; the list ends at FFFFFFh.
  const uint32_t n0 = 0x3000, n1 = 0x3100, n2 = 0x3200;
  // A node header has the word count in its top byte and the next node's address in the low 24
  // bits. Five words stop one short of the end of the fill, whose last word arrives only after the
  // empty node.
  poke(n0, 5u << 24 | n1);
  for (uint32_t i = 0; i < 5; ++i)
    poke(n0 + 4 + 4 * i, kStream[i]);
  poke(n1, 0u << 24 | n2);
  const uint32_t rest = (uint32_t)kStream.size() - 5;
  poke(n2, rest << 24 | 0xFFFFFFu);
  for (uint32_t i = 0; i < rest; ++i)
    poke(n2 + 4 + 4 * i, kStream[5 + i]);
  dma_write(DMA_REG_DPCR, DMA_DPCR_RESET | 0x08888888u);
  dma_write(DMA_REG_BASE + 0x20, n0);
  dma_write(DMA_REG_BASE + 0x24, 0);
  dma_write(DMA_REG_BASE + 0x28, 0x01000401u); // from RAM, linked list
  for (int i = 0; i < 10000 && (dma_read(DMA_REG_BASE + 0x28) & DMA_CHCR_BUSY); ++i)
    dma_advance(64);
  EXPECT_EQ(take(), kStreamCalls);
  // The last of the 11 words in the third node, at 3200h + 4 + 4 * 10 = 322Ch. E6h is a single
  // word, so its own address is the command's address.
  EXPECT_EQ(g_gpu.gp0_cmd_source_addr, n2 + 4 + 4 * (uint32_t)(kStream.size() - 1 - 5))
      << "the last command's RAM address";
}

TEST_F(GpuTest, DmaBlockAcrossTheEndOfRamGoesOnAtAddressZero) {
  // A flat triangle whose first two words are the last two of RAM.
  const uint32_t words[] = {0x20FFFFFFu, 0x00000000u, 0x00000004u, 0x00040000u, 0xE6000001u};
  poke(0x1FFFF8, words[0]);
  poke(0x1FFFFC, words[1]);
  // RAM is 200000h bytes long, so words 2, 3 and 4 belong at addresses 0, 4 and 8.
  for (uint32_t i = 2; i < 5; ++i)
    poke(4 * (i - 2), words[i]);
  dma_write(DMA_REG_DPCR, DMA_DPCR_RESET | 0x08888888u);
  dma_write(DMA_REG_BASE + 0x20, 0x801FFFF8u);
  dma_write(DMA_REG_BASE + 0x24, 5u); // 5 words, sync 0
  dma_write(DMA_REG_BASE + 0x28, 0x01000001u);
  for (int i = 0; i < 1000 && (dma_read(DMA_REG_BASE + 0x28) & DMA_CHCR_BUSY); ++i)
    dma_advance(64);
  EXPECT_EQ(take(), (Calls{"set_semi_transparency 0 0", "draw_flat_triangle 0 0 4 0 0 4 0x7fff", "set_mask_bits 1 0"}));
  EXPECT_EQ(g_gpu.gp0_cmd_source_addr, 8u) << "E6h came from RAM address 8";
  EXPECT_EQ(g_gpu.gp0_next_source_addr, 8u);
}

TEST_F(GpuTest, LinkedListNodeAcrossTheEndOfRamWhetherOrNotReadsAreWatched) {
  // One node at the last 16 bytes of RAM: its payload goes on at address 0.
  const uint32_t payload[] = {0x20FFFFFFu, 0x00000000u, 0x00000004u, 0x00040000u, 0xE6000001u, 0xE1000005u};
  poke(0x1FFFF0, 6u << 24 | 0xFFFFFFu);
  // The mask brings the address back into RAM: the fourth payload word, at 1FFFF4h + 12 = 200000h,
  // goes to 0.
  for (uint32_t i = 0; i < 6; ++i)
    poke((0x1FFFF4 + 4 * i) & 0x1FFFFC, payload[i]);
  for (const int32_t watched : {0, 1}) {
    SCOPED_TRACE(watched);
    // The second round must earn its own calls and its own page value, not inherit them from the
    // first.
    install();
    g_ram_read_watch_active = watched; // word by word through the bus
    dma_write(DMA_REG_DPCR, DMA_DPCR_RESET | 0x08888888u);
    dma_write(DMA_REG_BASE + 0x20, 0x1FFFF0u);
    dma_write(DMA_REG_BASE + 0x24, 0);
    dma_write(DMA_REG_BASE + 0x28, 0x01000401u);
    for (int i = 0; i < 100 && (dma_read(DMA_REG_BASE + 0x28) & DMA_CHCR_BUSY); ++i)
      dma_advance(64);
    // The flag is a global, so it is turned off again before the checks and not left set for
    // whatever runs next.
    g_ram_read_watch_active = 0;
    EXPECT_EQ(take(),
              (Calls{"set_semi_transparency 0 0", "draw_flat_triangle 0 0 4 0 0 4 0x7fff", "set_mask_bits 1 0"}));
    EXPECT_EQ(g_gpu.gp0_cmd_source_addr, 8u);
    // E1h makes no renderer call, so the page value is the evidence that the last payload word, at
    // address 8, was carried out.
    EXPECT_EQ(g_gpu.texpage_x, 5u);
  }
}

// A seeded mix of GP0 traffic: drawing and environment commands, uploads (odd sizes and
// positions, the mask bits, wrapping at x 1023 and y 511, some cut short by GP1(01h)), VRAM
// reads and polylines.
struct MixedStream {
  std::vector<uint32_t> words;
  // In ascending order, since each entry is the stream's length when it was added. send_mixed
  // depends on this to walk the list with a single index.
  std::vector<size_t> resets; // GP1(01h) after this many words
};

MixedStream mixed_stream(uint32_t seed) {
  // Xorshift maps a state of 0 to 0 for ever; the + 1 gives seed 0 a usable start.
  uint32_t s = seed * 2654435761u + 1u;
  // Returns 0 to n - 1, or all 32 bits when n is 0.
  auto rnd = [&s](uint32_t n) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return n ? s % n : s;
  };
  // Two times in three a coordinate is below 400; otherwise it can be any 11-bit value, which
  // brings in negative positions and oversized shapes.
  auto coord = [&]() { return rnd(3) ? rnd(400) : rnd(0x800); };
  auto vertex = [&]() { return coord() | coord() << 16; };
  MixedStream m;
  std::vector<uint32_t> &w = m.words;
  w.insert(w.end(), {0xE3000000u, 0xE4000000u | 511u << 10 | 1023u});
  while (w.size() < 40000) {
    const uint32_t k = rnd(100);
    if (k < 10) {
      const uint32_t op = 0xE1u + rnd(6);
      if (op == 0xE3u || op == 0xE4u) // a drawing area that mostly lets things through
        w.push_back(op << 24 | (op == 0xE3u ? rnd(64) | rnd(64) << 10 : (600 + rnd(424)) | (300 + rnd(212)) << 10));
      else
        w.push_back(op << 24 | (op == 0xE6u ? rnd(4) : rnd(0) & 0xFFFFFFu));
    } else if (k < 45) {
      const uint32_t op = 0x20u + rnd(0x20);
      const bool tex = op & 4u, quad = op & 8u, shaded = op & 0x10u;
      w.push_back(op << 24 | (rnd(0) & 0xFFFFFFu));
      // The first vertex's colour sits in the command word, so colour words start at the second
      // vertex. A shaded textured quad has 1 + 3 + 4 + 4 = 12 words, matching the count for 3Ch.
      for (uint32_t v = 0; v < (quad ? 4u : 3u); ++v) {
        if (shaded && v)
          w.push_back(rnd(0) & 0xFFFFFFu);
        w.push_back(vertex());
        if (tex)
          w.push_back(rnd(0));
      }
    } else if (k < 60) {
      const uint32_t op = 0x60u + rnd(0x20);
      w.push_back(op << 24 | (rnd(0) & 0xFFFFFFu));
      w.push_back(vertex());
      // The remaining words may be a texture word or a size; halves below 64 keep a variable-size
      // rectangle small.
      for (int32_t j = 2; j < gp0_command_word_count((uint8_t)op); ++j)
        w.push_back(rnd(64) | rnd(64) << 16);
    } else if (k < 70) {
      const uint32_t op = 0x40u + rnd(0x20);
      w.push_back(op << 24 | (rnd(0) & 0xFFFFFFu));
      const int32_t n = gp0_command_word_count((uint8_t)op);
      // For polylines the limit is drawn afresh at each step, giving one to five words after the
      // command. In shaded ones the even positions are colours. Vertex halves stay below 800h and
      // colours have a zero top byte, so neither can pass for a terminator.
      for (int32_t j = 1; j < (n < 0 ? 2 + (int32_t)rnd(5) : n); ++j)
        w.push_back(((op & 0x10u) && j % 2 == 0) ? rnd(0) & 0xFFFFFFu : vertex());
      if (n < 0)
        w.push_back(0x55555555u);
    } else if (k < 75) {
      w.insert(w.end(), {0x80000000u, vertex(), vertex(), rnd(32) | rnd(32) << 16});
    } else if (k < 88) {
      const bool wide = rnd(8) == 0;
      const uint32_t width = wide ? 900 + rnd(200) : 1 + rnd(40), height = 1 + rnd(wide ? 2 : 12);
      // Half of the uploads start within a few pixels of the right edge and at least a quarter on
      // the last four rows, so wrapping happens often.
      const uint32_t x = rnd(2) ? 1024 - rnd(8) : rnd(1024), y = rnd(4) ? rnd(512) : 508 + rnd(4);
      w.insert(w.end(), {0xA0000000u, x | y << 16, width | height << 16});
      // Has to agree with the GPU's own count, or the commands that follow would be swallowed as
      // pixels. Width counts in 10 bits with 0 meaning 1024: 1050 becomes 26, so one row takes 13
      // words.
      const uint32_t data = (((width & 0x3FFu) ? width & 0x3FFu : 1024u) * height + 1) / 2;
      const uint32_t sent = rnd(6) ? data : rnd(data);
      for (uint32_t j = 0; j < sent; ++j)
        w.push_back(rnd(0));
      // Marks where the reset must go; without it the unfinished upload would eat the commands
      // that follow.
      if (sent < data)
        m.resets.push_back(w.size());
    } else {
      // No data words follow: the pixels leave through GPUREAD, which send_mixed reads now and
      // then.
      w.insert(w.end(), {0xC0000000u, vertex(), (1 + rnd(8)) | (1 + rnd(8)) << 16});
    }
  }
  return m;
}

// The stream in runs of 1 to 700 words, each run word by word or at once; after each run the
// command processor's progress, and at the end VRAM, join the calls.
Calls send_mixed(const MixedStream &m, bool at_once) {
  // A fixed seed makes both passes cut the stream at the same places, without which their lists
  // could not be compared line by line.
  uint32_t s = 12345u;
  size_t at = 0, next_reset = 0;
  // The counter is not assumed to start at 0, so only the difference is reported.
  const uint64_t count0 = gp0_write_count;
  Calls calls;
  while (at < m.words.size()) {
    s = s * 1103515245u + 12345u;
    size_t end = std::min(m.words.size(), at + 1 + (s >> 8) % 700);
    // A reset that falls inside the run shortens it to end exactly there, so GP1(01h) is sent
    // after the intended word in both modes.
    const bool reset = next_reset < m.resets.size() && m.resets[next_reset] <= end;
    if (reset)
      end = m.resets[next_reset++];
    if (at_once) {
      gpu_write_gp0_words(&m.words[at], (uint32_t)(end - at), 0x10000u + 4u * (uint32_t)at);
    } else {
      for (size_t i = at; i < end; ++i) {
        // Gives word i the address 10000h + 4i, the same one the call for a whole run implies from
        // its start address.
        gpu_set_gp0_source(0x10000u + 4u * (uint32_t)i);
        gpu_write_gp0(m.words[i]);
      }
    }
    at = end;
    if (reset)
      gpu_write_gp1(0x01000000u);
    if ((s >> 4) % 8 == 0)
      calls.push_back("gpuread " + std::to_string(gpu_read_gpuread()));
    const GpuState &g = g_gpu;
    char line[200];
    // Progress inside a command makes no renderer call, so these fields catch a difference at the
    // run where it first appears.
    std::snprintf(line, sizeof line, "state %u %d/%d %u,%u %u src %x/%x page %u/%u", g.gp0_state,
                  g.gp0_words_collected, g.gp0_words_needed, g.vram_write_col, g.vram_write_row,
                  g.vram_write_remaining, g.gp0_cmd_source_addr, g.gp0_next_source_addr, g.texpage_x,
                  g.texpage_colors);
    calls.push_back(line);
    for (std::string &c : take())
      calls.push_back(std::move(c));
  }
  // A 64-bit FNV-1a style hash, fed one 16-bit pixel at a time, reduces all of VRAM to one
  // comparable line.
  uint64_t h = 14695981039346656037ull;
  for (uint32_t i = 0; i < 1024u * 512u; ++i)
    h = (h ^ gpu_get_vram()[i]) * 1099511628211ull;
  calls.push_back("vram " + std::to_string(h) + " words " + std::to_string(gp0_write_count - count0));
  return calls;
}

TEST_F(GpuTest, WordsAtOnceActExactlyAsWordByWord) {
  for (uint32_t seed = 1; seed <= 3; ++seed) {
    SCOPED_TRACE(seed);
    const MixedStream m = mixed_stream(seed);
    install();
    const Calls one_by_one = send_mixed(m, false);
    install();
    const Calls at_once = send_mixed(m, true);
    // The sizes must agree before the loop indexes both lists with one counter.
    ASSERT_EQ(one_by_one.size(), at_once.size());
    for (size_t i = 0; i < at_once.size(); ++i)
      ASSERT_EQ(one_by_one[i], at_once[i]) << "line " << i;
    // Two nearly empty lists would also be equal; this makes sure there was something to compare.
    EXPECT_GT(one_by_one.size(), 1000u) << "the stream reached the renderer";
  }
}

TEST_F(GpuTest, InterruptRequestSetsTheFlagAndLineOne) {
  gp0({0x1F000000u});
  EXPECT_NE(gpustat() & (1u << 24), 0u);
  // Bit 1 of i_stat is the GPU's interrupt line. GP1(02h) below is checked only for clearing the
  // flag in GPUSTAT.
  EXPECT_NE(i_stat & 2u, 0u);
  gp1(0x02000000u);
  EXPECT_EQ(gpustat() & (1u << 24), 0u);
}

} // namespace
} // namespace gputest
