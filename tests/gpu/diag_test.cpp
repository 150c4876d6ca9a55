// The GPU diagnostics as the command processor feeds them: the packet ring, the transfer
// histories, the shaded-quad capture, the draw-offset statistics and the split-screen trace.
#include <cstdlib>

#include "core/env_switches.h"
#include "debug/diag_frame.h"
#include "gpu/gpu_diag.h"
#include "gpu/gpu_widescreen.h"
#include "tests/gpu/gpu_fixture.h"

namespace gputest {
namespace {

// Display on, 15-bit, 320 x 240 at VRAM x 0: the 320 mode's divider is 8, so a range of 2560
// dot clocks shows (2560 / 8 + 2) & ~3 = 320 pixels.
void display_320x240(GpuTest &) {
  psx_write_word(0xA0000000u | kGp1, 0x08000001u);                         // hres1 = 1
  psx_write_word(0xA0000000u | kGp1, 0x06000000u | (0xC60u << 12) | 0x260u); // x1 260h, x2 C60h
  psx_write_word(0xA0000000u | kGp1, 0x07000000u | (0x100u << 10) | 0x10u);  // 240 lines
  psx_write_word(0xA0000000u | kGp1, 0x05000000u);
  psx_write_word(0xA0000000u | kGp1, 0x03000000u); // display on
}

uint32_t area(uint32_t op, uint32_t x, uint32_t y) { return (op << 24) | (y << 10) | x; }

// Off in normal play: the packet ring and the census record only once PSX_GP0_RING and
// PSX_WS_CENSUS are on (read at the first command), each case in a fresh process.
TEST_F(GpuTest, PacketRingAndCensusRecordOnlyWhenTheirSwitchesAreOn) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const char *value : {"", "0", "1"}) {
    EXPECT_EXIT(
        {
          setenv("PSX_GP0_RING", value, 1);
          setenv("PSX_WS_CENSUS", value, 1);
          psx_env_reset();
          gp0({0x20FFFFFFu, 0x00000000u, 0x00000010u, 0x00100000u}); // flat triangle
          const uint64_t want = value[0] == '1' ? 1 : 0;
          std::_Exit(gpu_gp0_ring_total() == want && gpu_ws_census_seq() == want ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << "'" << value << "'";
  }
}

TEST_F(GpuTest, PacketRingWrapsAndKeepsEachPacketsWordsAndFrame) {
  ASSERT_EQ(gpu_gp0_ring_set(1), 1);
  const uint64_t before = gpu_gp0_ring_total();
  const uint64_t quads = gpu_get_opcode_count(0x28);
  uint64_t draw0;
  gpu_get_gp0_stats(nullptr, nullptr, &draw0, nullptr, nullptr);
  s_frame_count = 7001;
  gp0({0x28FF00FFu, 0x00000000u, 0x00000010u, 0x00100000u, 0x00100010u}); // flat quad, 5 words
  Gp0RingEntry e[4];
  ASSERT_EQ(gpu_gp0_ring_dump_frame(7001, e, 4), 1);
  EXPECT_EQ(e[0].opcode, 0x28u);
  EXPECT_EQ(e[0].nwords, 5u);
  EXPECT_EQ(e[0].words[4], 0x00100010u);
  EXPECT_EQ(e[0].words[5], 0u);
  EXPECT_EQ(e[0].src_addr, g_gpu.gp0_cmd_source_addr);
  EXPECT_EQ(e[0].seq, (uint32_t)before);
  EXPECT_EQ(gpu_get_opcode_count(0x28), quads + 1);
  uint64_t draw1;
  gpu_get_gp0_stats(nullptr, nullptr, &draw1, nullptr, nullptr);
  EXPECT_EQ(draw1, draw0 + 1);
  EXPECT_EQ(gpu_gp0_ring_dump_frame(7001, e, 0), 0);

  // Fill the ring from scratch: record 1 in frame 1, record 2 in frame 2, the rest in frame 3;
  // after 1048577 records the first one is gone.
  const uint32_t nop = 0;
  s_frame_count = 1;
  gp0_ring_record(&nop, 1);
  s_frame_count = 2;
  gp0_ring_record(&nop, 1);
  s_frame_count = 3;
  for (uint32_t i = 2; i < GP0_RING_CAPACITY + 1u; ++i)
    gp0_ring_record(&nop, 1);
  uint32_t oldest = 0, newest = 0;
  gpu_gp0_ring_frame_span(&oldest, &newest);
  EXPECT_EQ(oldest, 2u);
  EXPECT_EQ(newest, 3u);
  EXPECT_EQ(gpu_gp0_ring_dump_frame(1, e, 4), 0);
  EXPECT_EQ(gpu_gp0_ring_dump_frame(2, e, 4), 1);
  EXPECT_EQ(gpu_gp0_ring_capacity(), 0x100000u);
  EXPECT_EQ(gpu_gp0_ring_max_words(), 12u);
  gpu_gp0_ring_set(0);
}

TEST_F(GpuTest, PacketRingStoresOddCountsAsTheirClampedForms) {
  uint32_t words[12] = {0xE1000000u, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  ASSERT_EQ(gpu_gp0_ring_set(1), 1);
  s_frame_count = 9100;
  gp0_ring_record(words, 300);
  gp0_ring_record(words, -3);
  Gp0RingEntry e[2];
  ASSERT_EQ(gpu_gp0_ring_dump_frame(9100, e, 2), 2);
  EXPECT_EQ(e[0].nwords, 255u);
  EXPECT_EQ(e[0].words[11], 11u);
  EXPECT_EQ(e[1].nwords, 1u);
  EXPECT_EQ(e[1].words[1], 0u);
  gpu_gp0_ring_set(0);
}

TEST_F(GpuTest, TransferHistoriesHoldTheFirstTransfersOnly) {
  // A 2 x 2 upload: two data words, both kept.
  const int32_t a0_before = gpu_get_a0_count();
  gp0({0xA0000000u, 0x00000000u, 0x00020002u, 0x11112222u, 0x33334444u});
  if (a0_before < 128) {
    uint16_t x, y, w, h;
    uint32_t d0, d1, words;
    ASSERT_EQ(gpu_get_a0_history(a0_before, &x, &y, &w, &h, &d0, &d1, &words), 1);
    EXPECT_EQ(w, 2u);
    EXPECT_EQ(h, 2u);
    EXPECT_EQ(d0, 0x11112222u);
    EXPECT_EQ(d1, 0x33334444u);
    EXPECT_EQ(words, 2u);
  }
  while (gpu_get_a0_count() < 128)
    gp0({0xA0000000u, 0x00000000u, 0x00010001u, 0x00005555u});
  std::vector<uint32_t> counts;
  for (int32_t i = 0; i < 128; ++i) {
    uint32_t words = 0;
    gpu_get_a0_history(i, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &words);
    counts.push_back(words);
  }
  gp0({0xA0000000u, 0x00000000u, 0x00020002u, 1u, 2u}); // the 129th
  EXPECT_EQ(gpu_get_a0_count(), 128);
  EXPECT_EQ(a0_capture_slot, -1);
  for (int32_t i = 0; i < 128; ++i) {
    uint32_t words = 0;
    gpu_get_a0_history(i, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &words);
    EXPECT_EQ(words, counts[(size_t)i]) << i;
  }
  EXPECT_EQ(gpu_get_a0_history(128, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(gpu_get_a0_history(-1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);

  // A 3 x 1 read: two GPUREAD results, the second carrying one pixel.
  vram_px(0, 0) = 0x1111;
  vram_px(1, 0) = 0x2222;
  vram_px(2, 0) = 0x3333;
  const int32_t c0_before = gpu_get_c0_count();
  gp0({0xC0000000u, 0x00000000u, 0x00010003u});
  gpuread();
  gpuread();
  gpuread(); // after the transfer: the latch, not counted
  if (c0_before < 32) {
    uint32_t r0, r1, results;
    ASSERT_EQ(gpu_get_c0_history(c0_before, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &r0,
                                 &r1, &results),
              1);
    EXPECT_EQ(r0, 0x22221111u);
    EXPECT_EQ(r1, 0x00003333u);
    EXPECT_EQ(results, 2u);
  }
}

TEST_F(GpuTest, ShadedQuadCaptureTakesQuadsThatSurviveCulling) {
  gp0({0xE3000000u, area(0xE4, 1023, 511), 0xE5000000u});
  gpu_arm_shaded_quad_capture();
  // 38h: colour, vertex pairs; colours 1..4, vertices at (10,20) (30,20) (10,40) (30,40).
  gp0({0x38000001u, 0x0014000Au, 0x00000002u, 0x0014001Eu, 0x00000003u, 0x0028000Au, 0x00000004u,
       0x0028001Eu});
  // Too large (x from -600 to 600, over 1023 wide): culled.
  gp0({0x38000001u, 0x000005A8u, 0x00000002u, 0x00000258u, 0x00000003u, 0x001005A8u, 0x00000004u,
       0x00100258u});
  GpuShadedQuadCap cap[GPU_SQ_CAP_MAX];
  ASSERT_EQ(gpu_get_shaded_quad_capture(cap), 1);
  EXPECT_EQ(cap[0].x[3], 30);
  EXPECT_EQ(cap[0].y[3], 40);
  EXPECT_EQ(cap[0].color[0], 1u);
  EXPECT_EQ(cap[0].color[3], 4u);
  EXPECT_EQ(sq_cap_armed, 0);
}

TEST_F(GpuTest, DrawOffsetStatisticsCloseAtVBlank) {
  gpu_vblank_tick();
  gp0({0xE5000000u | (10u << 11), 0xE5000000u | ((0x800u - 5u) << 11)}); // y 10, y -5
  int32_t mn, mx, n;
  gpu_vblank_tick();
  gpu_get_draw_offset_stats(&mn, &mx, &n);
  EXPECT_EQ(mn, -5);
  EXPECT_EQ(mx, 10);
  EXPECT_EQ(n, 2);
  gpu_vblank_tick(); // a frame without E5h keeps the last statistics
  gpu_get_draw_offset_stats(&mn, &mx, &n);
  EXPECT_EQ(n, 2);
}

TEST_F(GpuTest, SplitScreenTraceSeesBothHalvesAndAgesThem) {
  gp1(0x00000000u);
  display_320x240(*this);
  gpu_vblank_tick();
  EXPECT_EQ(gpu_last_frame_vertical_split_screen(), 0);
  // Left half only.
  gp0({area(0xE3, 0, 0), area(0xE4, 159, 239)});
  gpu_vblank_tick();
  EXPECT_EQ(split_recent_left_age, 0);
  EXPECT_EQ(split_recent_right_age, 255);
  EXPECT_EQ(gpu_last_frame_vertical_split_screen(), 0);
  // Both halves in one frame.
  gp0({area(0xE3, 0, 0), area(0xE4, 159, 239), area(0xE3, 160, 0), area(0xE4, 319, 239)});
  gpu_vblank_tick();
  EXPECT_EQ(gpu_last_frame_vertical_split_screen(), 1);
  int32_t active = 0, l = -1, r = -1;
  gpu_vertical_split_debug(&active, &l, &r);
  EXPECT_EQ(active, 1);
  EXPECT_EQ(l, 0);
  EXPECT_EQ(r, 0);
  // A whole-screen area marks neither half; eight frames later the split still counts, not nine.
  for (int i = 0; i < 8; ++i) {
    gp0({area(0xE3, 0, 0), area(0xE4, 319, 239)});
    gpu_vblank_tick();
  }
  EXPECT_EQ(gpu_last_frame_vertical_split_screen(), 1);
  gpu_vblank_tick();
  EXPECT_EQ(gpu_last_frame_vertical_split_screen(), 0);
  // A 24-bit display is never traced.
  gp1(0x08000011u);
  gp0({area(0xE3, 0, 0), area(0xE4, 159, 239)});
  gpu_vblank_tick();
  EXPECT_EQ(split_recent_left_age, 10) << "the half seen nine frames ago ages on";
}

} // namespace
} // namespace gputest
