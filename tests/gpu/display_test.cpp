// Display timing: the display geometry, GPUSTAT and its poll watchdog, VBlank and the deferred
// present, and one VBlank per 564480 cycles through the real scheduler.
#include <cstdlib>

#include "tests/gpu/gpu_fixture.h"

namespace gputest {
namespace {

// Checks the display side of the GPU: the picture size and offset worked out from the display
// registers, the status word, and what a VBlank changes. The tests write g_gpu directly or send
// GP1 commands, then read the outcome back through the public calls. Both host callbacks count in
// the shared g_callbacks, so a test that registers one zeroes it first. A present runs either
// straight from gpu_vblank_tick or, once armed, from gpu_vblank_flush_present. The last test calls
// no tick itself: it advances guest cycles and lets the scheduler deliver the VBlanks.
int g_callbacks;
void count_callback() { ++g_callbacks; }

// The rows of DisplayInfoTable fill this by position, so the field order must match their inner
// braces.
struct Display {
  uint32_t x1, x2, hres1, hres2;
  uint32_t y1, y2, pal, vres, depth24;
};

// Sets the registers directly instead of through GP1, so a row can hold any range. The display
// start and the disabled flag stay as they were.
GpuDisplayInfo info_for(const Display &d) {
  GpuState &g = g_gpu;
  g.h_display_x1 = d.x1;
  g.h_display_x2 = d.x2;
  g.hres1 = d.hres1;
  g.hres2 = d.hres2;
  g.v_display_y1 = d.y1;
  g.v_display_y2 = d.y2;
  g.video_mode = d.pal;
  g.vres = d.vres;
  g.display_depth = d.depth24;
  GpuDisplayInfo info;
  gpu_get_display_info(&info);
  return info;
}

TEST_F(GpuTest, DisplayInfoTable) {
  struct Case {
    const char *name;
    Display d;
    uint32_t width, height, canvas_height, canvas_top, skipped;
    // Distance of the picture's middle from the standard one, halved toward zero and then doubled
    // with vres. The expected values fit y1 + y2 sums of 272 for NTSC and 326 for PAL: 24 + 263 -
    // 272 = 15, halved to 7, doubled to 14. Rows without a vertical range, or starting past the
    // field's end, expect 0.
    int32_t offset;
  };
  const Case cases[] = {
      {"reset registers", {0x200, 0xC00, 0, 0, 16, 256, 0, 0, 0}, 256, 240, 240, 0, 0, 0},
      {"640 wide", {0x260, 0xC60, 3, 0, 16, 256, 0, 0, 0}, 640, 240, 240, 0, 0, 0},
      {"368 mode: 2560 / 7 + 2, low bits clear", {0x260, 0xC60, 0, 1, 16, 256, 0, 0, 0}, 364, 240, 240, 0, 0, 0},
      {"x1 = x2: the mode's width", {0x300, 0x300, 1, 0, 16, 256, 0, 0, 0}, 320, 240, 240, 0, 0, 0},
      {"x2 - x1 below the divider: 4", {0x300, 0x304, 1, 0, 16, 256, 0, 0, 0}, 4, 240, 240, 0, 0, 0},
      {"width clamps at 640", {0x000, 0xFFF, 3, 0, 16, 256, 0, 0, 0}, 640, 240, 240, 0, 0, 0},
      {"no vertical range", {0x200, 0xC00, 0, 0, 100, 100, 1, 0, 0}, 256, 240, 240, 0, 0, 0},
      {"no vertical range, interlaced", {0x200, 0xC00, 0, 0, 100, 50, 0, 1, 1}, 256, 480, 480, 0, 0, 0},
      // The picture is the range itself: no standard window clips it, only the field's end.
      {"PAL 320 x 264", {0x270, 0xC70, 1, 0, 0x23, 0x23 + 264, 1, 0, 0}, 320, 264, 264, 0, 0, 4},
      {"NTSC 264 lines from line 0", {0x260, 0xC60, 1, 0, 0, 264, 0, 0, 0}, 320, 263, 263, 0, 0, -4},
      {"PAL range past the field's 314 lines", {0x200, 0xC00, 0, 0, 0, 400, 1, 0, 0}, 256, 314, 314, 0, 0, -6},
      {"NTSC 24-bit from line 8", {0x200, 0xC00, 0, 0, 8, 248, 0, 0, 1}, 256, 240, 240, 0, 0, -8},
      {"NTSC 24-bit starting low", {0x200, 0xC00, 0, 0, 40, 250, 0, 0, 1}, 256, 210, 210, 0, 0, 9},
      {"interlaced NTSC full", {0x200, 0xC00, 0, 0, 16, 256, 0, 1, 0}, 256, 480, 480, 0, 0, 0},
      {"24-bit 640 x 480 interlaced", {0x260, 0xC60, 3, 0, 16, 256, 0, 1, 1}, 640, 480, 480, 0, 0, 0},
      {"24-bit 640 x 480 interlaced from line 24", {0x260, 0xC60, 3, 0, 24, 264, 0, 1, 1}, 640, 478, 478, 0, 0, 14},
      {"interlaced PAL full clamps at 512", {0x200, 0xC00, 0, 0, 20, 308, 1, 1, 0}, 256, 512, 512, 0, 0, 2},
      {"interlaced 24-bit", {0x200, 0xC00, 0, 0, 8, 248, 0, 1, 1}, 256, 480, 480, 0, 0, -16},
      {"empty picture, 15-bit", {0x200, 0xC00, 0, 0, 300, 400, 0, 0, 0}, 256, 0, 0, 0, 0, 0},
      {"empty picture, 24-bit", {0x200, 0xC00, 0, 0, 320, 400, 1, 1, 1}, 256, 0, 0, 0, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const GpuDisplayInfo i = info_for(c.d);
    EXPECT_EQ(i.width, c.width);
    EXPECT_EQ(i.height, c.height);
    EXPECT_EQ(i.canvas_height, c.canvas_height);
    EXPECT_EQ(i.canvas_top, c.canvas_top);
    EXPECT_EQ(i.skipped_rows, c.skipped);
    EXPECT_EQ(i.screen_offset_y, c.offset);
    EXPECT_EQ(i.depth24, c.d.depth24);
  }
  // The start address packs x in the low ten bits and y above them.
  gp1(0x05000000u | (33u << 10) | 64u);
  gp1(0x03000000u);
  GpuDisplayInfo i;
  gpu_get_display_info(&i);
  EXPECT_EQ(i.display_x, 64u);
  EXPECT_EQ(i.display_y, 33u);
  EXPECT_EQ(i.disabled, 0u);
}

TEST_F(GpuTest, GpustatBitByBit) {
  // Bits 28, 26 and 23 are set here; bit 23 is the disabled display, which the loop below turns
  // off, leaving 0x14000000 as the base.
  EXPECT_EQ(gpustat(), 0x14800000u);
  struct Case {
    // A pointer to member lets one loop set a different register per row.
    uint32_t GpuState::*field;
    uint32_t value;
    uint32_t bits;
  };
  const Case cases[] = {
      {&GpuState::texpage_x, 0xF, 0xFu},        {&GpuState::texpage_y, 1, 1u << 4},
      {&GpuState::semi_transparency, 3, 3u << 5}, {&GpuState::texpage_colors, 2, 2u << 7},
      {&GpuState::dither_enabled, 1, 1u << 9},  {&GpuState::draw_to_display, 1, 1u << 10},
      {&GpuState::set_mask_bit, 1, 1u << 11},   {&GpuState::check_mask_bit, 1, 1u << 12},
      {&GpuState::interlace_field, 1, 1u << 13}, {&GpuState::reverse_flag, 1, 1u << 14},
      {&GpuState::texture_disable, 1, 1u << 15}, {&GpuState::hres2, 1, 1u << 16},
      {&GpuState::hres1, 3, 3u << 17},          {&GpuState::vres, 1, 1u << 19},
      {&GpuState::video_mode, 1, 1u << 20},     {&GpuState::display_depth, 1, 1u << 21},
      {&GpuState::vertical_interlace, 1, 1u << 22}, {&GpuState::irq1_flag, 1, 1u << 24},
      {&GpuState::dma_direction, 1, 1u << 25 | 1u << 29}, {&GpuState::dma_direction, 3, 1u << 25 | 3u << 29},
      {&GpuState::vram_read_active, 1, 1u << 27}, {&GpuState::lcf, 1, 1u << 31},
  };
  for (const Case &c : cases) {
    // Each expected word holds only its own row's bits, so the previous row's field must be gone
    // before the next is set.
    install();
    g_gpu.display_disabled = 0;
    g_gpu.*c.field = c.value;
    EXPECT_EQ(gpustat(), 0x14000000u | c.bits) << std::hex << c.bits;
  }
}

TEST_F(GpuTest, VblankTogglesTheFieldRaisesLineZeroAndCallsTheHost) {
  g_callbacks = 0;
  gpu_vblank_tick();
  EXPECT_EQ(g_gpu.lcf, 1u);
  EXPECT_EQ(g_gpu.interlace_field, 0u) << "interlace off";
  EXPECT_EQ(i_stat & 1u, 1u);
  // Registered after the first tick, so three ticks give two calls.
  gpu_set_vblank_callback(count_callback);
  g_gpu.vertical_interlace = 1;
  gpu_vblank_tick();
  EXPECT_EQ(g_gpu.lcf, 0u);
  EXPECT_EQ(g_gpu.interlace_field, 1u) << "the value lcf had before the toggle";
  gpu_vblank_tick();
  EXPECT_EQ(g_gpu.interlace_field, 0u);
  EXPECT_EQ(g_callbacks, 2);
  EXPECT_EQ(gpu_vblank_present_pending(), 0) << "outside netplay the host runs at once";
}

TEST_F(GpuTest, DeferredPresentRunsOnceAtTheSafePoint) {
  g_callbacks = 0;
  gpu_set_vblank_callback(count_callback);
  // The return value tells whether a present was already pending: 0 for the first arm, 1 for the
  // second.
  EXPECT_EQ(gpu_vblank_arm_deferred_present(), 0);
  EXPECT_EQ(gpu_vblank_arm_deferred_present(), 1) << "two arms leave one pending present";
  EXPECT_EQ(gpu_vblank_present_pending(), 1);
  gpu_vblank_flush_present();
  EXPECT_EQ(g_callbacks, 1);
  gpu_vblank_flush_present();
  EXPECT_EQ(g_callbacks, 1);
  // A cleared present never runs; without a callback a pending present is dropped.
  gpu_vblank_arm_deferred_present();
  gpu_vblank_clear_deferred_present();
  gpu_vblank_flush_present();
  EXPECT_EQ(g_callbacks, 1);
  gpu_set_vblank_callback(nullptr);
  gpu_vblank_arm_deferred_present();
  gpu_vblank_flush_present();
  EXPECT_EQ(gpu_vblank_present_pending(), 0);
}

// A callback that reaches the safe point again does not present recursively.
void reentering_callback() {
  // Only the first call arms again; arming on every call would keep giving the flush loop another
  // present.
  if (++g_callbacks == 1)
    gpu_vblank_arm_deferred_present();
  gpu_vblank_flush_present();
}

TEST_F(GpuTest, FlushGuardStopsRecursivePresents) {
  g_callbacks = 0;
  gpu_set_vblank_callback(reentering_callback);
  gpu_vblank_arm_deferred_present();
  gpu_vblank_flush_present();
  EXPECT_EQ(g_callbacks, 2) << "the present armed inside runs in the same flush loop";
  gpu_set_vblank_callback(nullptr);
  gpu_vblank_clear_deferred_present();
}

TEST_F(GpuTest, ThousandReadsInAFrameFakeAVblankOnlyWhenEnabled) {
  // Only the first character decides, so "10" enables the fake VBlank just as "1" does, while an
  // empty value leaves it off.
  for (const char *v : {"0", "", "1", "10"}) {
    SCOPED_TRACE(v);
    setenv("PSX_POLLHACK_VBLANK", v, 1);
    // Comes after setenv so that the new value takes effect for this pass.
    gpu_pollhack_reset_for_tests();
    install();
    const uint64_t before = g_pollhack_vblank_count;
    i_stat = 0;
    // The threshold is 1000 reads: these 999 must change nothing, and the read stored in s is the
    // one that reaches it.
    for (int i = 0; i < 999; ++i)
      gpustat();
    EXPECT_EQ(g_pollhack_vblank_count, before);
    const bool on = v[0] == '1';
    const uint32_t s = gpustat();
    EXPECT_EQ(g_pollhack_vblank_count, before + (on ? 1 : 0));
    EXPECT_EQ(s >> 31, on ? 1u : 0u) << "lcf toggled before the value is composed";
    EXPECT_EQ(i_stat & 1u, on ? 1u : 0u);
    // A VBlank restarts the count.
    for (int i = 0; i < 500; ++i)
      gpustat();
    gpu_vblank_tick();
    // The tick itself raised bit 0, so it is cleared to let the check below see only a faked
    // VBlank. Had the 500 earlier reads still counted, the 500th of the next 999 would have
    // reached 1000.
    i_stat = 0;
    for (int i = 0; i < 999; ++i)
      gpustat();
    EXPECT_EQ(i_stat & 1u, 0u);
  }
  unsetenv("PSX_POLLHACK_VBLANK");
  gpu_pollhack_reset_for_tests();
}

// NTSC, not interlaced: a field of 263 lines of 3412.5 video cycles at 53.693175 MHz, 59.826 Hz.
TEST_F(GpuTest, OneVblankPerFieldThroughTheScheduler) {
  interrupts_init();
  g_callbacks = 0;
  gpu_set_vblank_callback(count_callback);
  const uint64_t start = psx_get_cycle_count();
  std::vector<uint64_t> at;
  uint32_t lcf = g_gpu.lcf;
  // CPU cycle at which field k ends, rounded up. A field is 263 * 6825 / 2 video cycles, and
  // 451584 / 715909 converts them to CPU cycles, so field 1 ends at 566121. Multiplying by the
  // 64-bit k first keeps the product from overflowing int.
  auto field_end = [](uint64_t k) { return (k * 263 * 6825 * 451584 + 2 * 715909 - 1) / (2 * 715909); };
  // Guest time passes in uneven steps, as translated code charges it.
  for (uint64_t t = 0; t < field_end(5) + 1000;) {
    // Steps run from 1 to 977 cycles, so the 1000-cycle margin in the loop condition is enough to
    // cross the fifth field end.
    const uint32_t step = 1 + (uint32_t)(t % 977);
    psx_advance_cycles(step);
    t += step;
    // Each VBlank toggles lcf and a step is far shorter than a field, so a change marks exactly
    // one VBlank.
    if (g_gpu.lcf != lcf) {
      lcf = g_gpu.lcf;
      at.push_back(psx_get_cycle_count() - start);
    }
  }
  ASSERT_EQ(at.size(), 5u);
  EXPECT_EQ(g_callbacks, 5);
  for (size_t i = 0; i < at.size(); ++i) {
    EXPECT_GE(at[i], field_end(i + 1));
    // A VBlank is noticed only when its step finishes. A step starting at the latest one cycle
    // before the field end lands at most 976 cycles past it.
    EXPECT_LT(at[i], field_end(i + 1) + 977);
  }
  gpu_set_vblank_callback(nullptr);
}

} // namespace
} // namespace gputest
