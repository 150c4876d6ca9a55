// The cadence rule, the pacer against a fake clock, the frame-blending schedule and the 60 FPS
// smoothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "frontend/frame_pacing.h"
#include "frontend/psx_netplay.h"

namespace {

// A fake performance counter at 1 MHz: each read costs one tick (so a spin ends), a sleep of n ms
// advances it by n ms.
struct FakeClock {
  uint64_t now = 1000000;
  unsigned sleeps = 0;
  uint64_t slept_ms = 0;
  static uint64_t counter(void *c) { return ++static_cast<FakeClock *>(c)->now; }
  static uint64_t frequency(void *) { return 1000000; }
  static void sleep(void *c, unsigned ms) {
    auto *f = static_cast<FakeClock *>(c);
    ++f->sleeps;
    f->slept_ms += ms;
    f->now += (uint64_t)ms * 1000;
  }
};

struct Pacer : testing::Test {
  FakeClock clock;
  FramePacer pacer{};
  const double period = 1000.0 / 59.94;
  const uint64_t p = (uint64_t)(period / 1000.0 * 1000000);
  void SetUp() override {
    PacerClock c{FakeClock::counter, FakeClock::frequency, FakeClock::sleep, &clock};
    frame_pacer_set_clock(&c);
  }
  void TearDown() override { frame_pacer_set_clock(nullptr); }
  // One wait; returns the ticks it took.
  uint64_t wait() {
    uint64_t before = clock.now;
    frame_pacer_wait(&pacer, period);
    return clock.now - before;
  }
};

TEST_F(Pacer, FirstCallArmsWithoutWaitingAndTheNextWaitsAFullPeriod) {
  EXPECT_LT(wait(), 10u);
  EXPECT_EQ(clock.sleeps, 0u);
  uint64_t d = pacer.deadline;
  uint64_t took = wait();
  EXPECT_GE(clock.now, d);
  EXPECT_GE(took + 10, p);
  EXPECT_LE(took, p + 10);
  EXPECT_EQ(clock.slept_ms, 15u); // 16.68 ms: sleep 15 whole ms, spin the rest (under 2 ms)
  EXPECT_EQ(pacer.deadline, d + p);
}

TEST_F(Pacer, AStallOfThirteenPeriodsReArms) {
  wait();
  wait();
  clock.now += 13 * p;
  EXPECT_LT(wait(), 10u);
  EXPECT_GE(pacer.deadline, clock.now + p - 10); // re-armed at now + P
  EXPECT_LE(pacer.deadline, clock.now + p);
  EXPECT_GE(wait() + 10, p); // the next call waits a full period again
}

TEST_F(Pacer, AStallOfFiveAndAHalfPeriodsGivesSixFreeCalls) {
  wait();
  wait();
  clock.now = pacer.deadline + 5 * p + p / 2; // the frame due at D came 5.5 periods late
  for (int i = 0; i < 6; ++i)
    EXPECT_LT(wait(), 10u) << i;
  uint64_t took = wait();
  EXPECT_GT(took, p / 4); // the seventh waits again, up to the grid point
  EXPECT_LT(took, p);
}

TEST(PacingSleep, WholeMillisecondsMinusOne) {
  const struct {
    uint64_t now, deadline, freq, cap;
    unsigned want;
  } cases[] = {
      {0, 16683, 1000000, 16683, 15}, {0, 1999, 1000000, 100000, 0}, {0, 2000, 1000000, 100000, 1},
      {5, 5, 1000000, 100, 0},        {10, 5, 1000000, 100, 0},     {0, 16683, 0, 16683, 0},
      {0, 50000, 1000000, 16683, 15}, // capped at one period
  };
  for (const auto &c : cases)
    EXPECT_EQ(frame_pacing_sleep_ms(c.now, c.deadline, c.freq, c.cap), c.want) << c.deadline;
}

// The 2% rule on the 59.94 Hz guest.
TEST(Cadence, VsyncOwnsOnlyNearTheGuestRate) {
  const struct {
    double refresh;
    int vsync, disabled, interp;
    int owns;
  } cases[] = {
      {60.0, 1, 0, 0, 1},  {59.94, 2, 0, 0, 1}, {75.0, 1, 0, 0, 0}, {144.0, 1, 0, 0, 0},
      {0.0, 1, 0, 0, 0},   {58.8, 1, 0, 0, 1},  {58.7, 1, 0, 0, 0}, {60.0, 0, 0, 0, 0},
      {60.0, 1, 1, 0, 0},  {60.0, 1, 0, 1, 0},
  };
  for (const auto &c : cases) {
    g_host_refresh_hz = c.refresh;
    g_video_vsync = c.vsync;
    g_present_vsync_disabled = c.disabled;
    g_frame_interpolation = c.interp;
    EXPECT_EQ(present_vsync_owns_cadence(), c.owns) << c.refresh;
    EXPECT_EQ(psx_present_vsync_owns_cadence(), c.owns) << c.refresh;
    EXPECT_EQ(present_effective_swap_interval(), c.owns ? c.vsync : 0) << c.refresh;
  }
  g_host_refresh_hz = 60.0;
  g_video_vsync = 1;
  g_present_vsync_disabled = g_frame_interpolation = 0;
  g_netplay_vsync_forced_off = 1;
  EXPECT_EQ(present_effective_swap_interval(), 0);
  g_netplay_vsync_forced_off = 0;
  g_frame_period_ms = 0;
  EXPECT_EQ(present_vsync_owns_cadence(), 0);
  g_frame_period_ms = 1000.0 / 59.94;
  apply_present_cadence(); // the software table is active: only the latency ring hears it
  g_host_refresh_hz = 0;
}

TEST(Interpolation, ThirtyOnSixtyGivesHalfAndOne) {
  FrameInterpolationSchedule s{};
  const uint64_t tps = 1200000;
  ASSERT_EQ(frame_interpolation_schedule_begin(&s, 1000, tps, 30.0, 60.0), 1);
  uint64_t when = 0;
  float alpha = -1;
  ASSERT_EQ(frame_interpolation_schedule_next(&s, 1000, &when, &alpha), 1);
  EXPECT_FLOAT_EQ(alpha, 0.5f);
  EXPECT_EQ(when, 1000u + tps / 60);
  ASSERT_EQ(frame_interpolation_schedule_next(&s, 1000, &when, &alpha), 1);
  EXPECT_FLOAT_EQ(alpha, 1.0f);
  EXPECT_EQ(when, 1000u + tps / 30);
  EXPECT_EQ(frame_interpolation_schedule_next(&s, 1000, &when, &alpha), 0);
  EXPECT_EQ(frame_interpolation_schedule_end(&s), 1000u + tps / 30);
  // The next interval follows on from the last one.
  ASSERT_EQ(frame_interpolation_schedule_begin(&s, 1000 + tps / 30, tps, 30.0, 60.0), 1);
  EXPECT_DOUBLE_EQ(s.interval_begin, 1000.0 + tps / 30);
}

TEST(Interpolation, RatesItCannotServeReset) {
  const struct {
    uint64_t tps;
    double guest, display;
  } cases[] = {{1000000, 60, 50}, {0, 30, 60}, {1000000, 0.5, 60}, {1000000, 30, 2000}, {10, 5, 60}};
  for (const auto &c : cases) {
    FrameInterpolationSchedule s{1, 2, 3, 4, 5};
    EXPECT_EQ(frame_interpolation_schedule_begin(&s, 100, c.tps, c.guest, c.display), 0) << c.guest;
    EXPECT_EQ(s.present_period, 0.0);
    EXPECT_EQ(s.next_guest_deadline, 0.0);
    EXPECT_EQ(frame_interpolation_schedule_next(&s, 100, nullptr, nullptr), 0);
    EXPECT_EQ(frame_interpolation_schedule_end(&s), 0u);
  }
  frame_interpolation_schedule_reset(nullptr);
}

std::vector<uint32_t> frame(uint32_t rgb, size_t n = 64 * 48) { return std::vector<uint32_t>(n, 0xFF000000u | rgb); }

TEST(Smooth60, RepeatedPicturesBlendOnTheirFirstNewVBlank) {
  psx_smooth_60fps_set(1);
  smooth_60_present(nullptr, 0, 0, 0); // forget any earlier frame
  auto a = frame(0x102030), b = frame(0x304050);
  std::vector<std::vector<uint32_t>> shown;
  for (auto f : {a, a, b, b}) {
    smooth_60_present(f.data(), 64, 48, 1);
    shown.push_back(f);
  }
  EXPECT_EQ(shown[0], a);
  EXPECT_EQ(shown[1], a);
  EXPECT_EQ(shown[2], frame(0x203040));
  EXPECT_EQ(shown[3], b);

  smooth_60_present(nullptr, 0, 0, 0);
  auto s = frame(0x445566); // a static screen is never altered
  for (int i = 0; i < 5; ++i) {
    auto f = s;
    smooth_60_present(f.data(), 64, 48, 1);
    EXPECT_EQ(f, s) << i;
  }
  auto cut = frame(0xFFFFFF); // a scene cut after a repeat is not blended
  smooth_60_present(cut.data(), 64, 48, 1);
  EXPECT_EQ(cut, frame(0xFFFFFF));

  auto c = frame(0x102030); // not eligible: unchanged, history forgotten
  smooth_60_present(c.data(), 64, 48, 0);
  EXPECT_EQ(c, frame(0x102030));
  EXPECT_EQ(psx_smooth_60fps_set(0), 0);
  auto d = a;
  smooth_60_present(d.data(), 64, 48, 1);
  EXPECT_EQ(d, a);
}

} // namespace
