// The periodic autocapture on an injected frame counter and clock: its gates, sampling and
// pacing, write retries, provider retries and the futility backoff; and the compiler backend
// tier with the code provider table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/env_switches.h"
#include "debug/diag_frame.h"
#include "debug/fntrace.h"
#include "platform/platform.h"
#include "ramcode/code_provider.h"
#include "ramcode/dirty_ram.h"
#include "ramcode/overlay_autocapture.h"
#include "ramcode/overlay_capture.h"
#include "tests/support/switches.h"
#include "tests/support/test_support.h"

namespace {

uint64_t g_now_ms;
uint64_t test_clock() { return g_now_ms; }

int g_accept, g_requests;
int provider_request() {
  ++g_requests;
  return g_accept;
}
const CodeProvider kTestProvider = {"test", nullptr, provider_request, nullptr, nullptr};

uint32_t gate(uint32_t which) {
  uint32_t v[6] = {};
  overlay_autocapture_get_gates(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
  return v[which];
}
enum { kActive, kWriter, kJob, kJobAttempts, kPending, kPendingAttempts };

class Autocapture : public ::testing::Test {
 protected:
  void SetUp() override {
    overlay_autocapture_reset();
    overlay_capture_reset();
    overlay_autocapture_set_clock(test_clock);
    code_provider_select(&kTestProvider);
    g_accept = 1;
    g_requests = 0;
    g_now_ms = 0;
    saved_frame_ = s_frame_count;
    s_frame_count = 0;
    saved_dispatches_ = g_dirty_window_dispatches;
    saved_insns_ = g_dirty_ram_insns_run;
    g_dirty_window_dispatches = g_dirty_ram_insns_run = 0;
    ASSERT_EQ(overlay_capture_set_path(dir_.file("overlay_captures.json").c_str()), 1);
    overlay_capture_set_enabled(1);
    overlay_autocapture_set_enabled(1);
  }
  void TearDown() override {
    overlay_autocapture_reset();
    overlay_capture_reset();
    code_provider_select(nullptr);
    s_frame_count = saved_frame_;
    g_dirty_window_dispatches = saved_dispatches_;
    g_dirty_ram_insns_run = saved_insns_;
    std::memset(g_dirty_ram_exec_pc_bitmap, 0, sizeof g_dirty_ram_exec_pc_bitmap);
    std::memset(g_dirty_ram_exec_page_bitmap, 0, sizeof g_dirty_ram_exec_page_bitmap);
    fntrace_set_game_range(0, 0);
  }
  static void activate() {
    CPUState cpu{};
    fntrace_set_game_range(0x80010000, 0);
    fntrace_mark_game_started(&cpu);
    const uint8_t block[4] = {1, 2, 3, 4};
    overlay_capture_on_dma(0xF0000, 4, block);
  }
  static void tick_at(uint64_t frame, uint64_t ms) {
    s_frame_count = frame;
    g_now_ms = ms;
    overlay_autocapture_tick();
  }
  // Waits for the writer thread to report (not a timing check: it only bounds a hang).
  static void wait_written() {
    for (int i = 0; i < 20000 && gate(kWriter) != 2; ++i) plat_sleep_ns(1000000);
    ASSERT_EQ(gate(kWriter), 2u);
  }
  testsupport::TempDir dir_;
  uint64_t saved_frame_ = 0, saved_dispatches_ = 0, saved_insns_ = 0;
};

TEST_F(Autocapture, DisabledUntilTheStoreIsActive) {
  for (uint64_t f = 0; f < 400; f += 130) {
    tick_at(f, f * 20);
    EXPECT_STREQ(overlay_autocapture_gate_name(), "disabled");
  }
  activate();
  overlay_autocapture_set_enabled(0);
  tick_at(1000, 50000);
  EXPECT_STREQ(overlay_autocapture_gate_name(), "disabled");
  overlay_autocapture_set_enabled(1);
  tick_at(1000, 50000);
  EXPECT_STREQ(overlay_autocapture_gate_name(), "none");
}

TEST_F(Autocapture, SamplesEvery120FramesOr2Seconds) {
  activate();
  struct Step {
    uint64_t frame, ms;
    const char *gate;
  } steps[] = {
      {0, 0, "interval"},      {119, 1999, "interval"}, {120, 1999, "none"},  {239, 2000, "interval"},
      {239, 3999, "none"},     {240, 4000, "interval"}, {358, 5998, "interval"}, {359, 5998, "none"},
  };
  for (const Step &s : steps) {
    SCOPED_TRACE(testing::Message() << "frame " << s.frame << " at " << s.ms << " ms");
    tick_at(s.frame, s.ms);
    EXPECT_STREQ(overlay_autocapture_gate_name(), s.gate);
  }
  EXPECT_EQ(overlay_autocapture_ms_since_sample(), 0u);
  g_now_ms = 6100;
  EXPECT_EQ(overlay_autocapture_ms_since_sample(), 102u);
  g_now_ms = 5000; // a clock behind the sample reads as no time
  EXPECT_EQ(overlay_autocapture_ms_since_sample(), 0u);
}

TEST_F(Autocapture, EnoughNewRamCodeStartsACaptureAndARequest) {
  activate();
  tick_at(120, 0); // the first sample takes the counts as they are
  g_dirty_window_dispatches += 127;
  g_dirty_ram_insns_run += 99999;
  tick_at(240, 0);
  EXPECT_EQ(gate(kJob), 0u);
  uint64_t delta = 0;
  overlay_autocapture_get_status(nullptr, nullptr, &delta);
  EXPECT_EQ(delta, 127u);
  EXPECT_EQ(overlay_autocapture_last_insns_delta(), 99999u);
  g_dirty_window_dispatches += 128;
  g_dirty_ram_dispatch_pc_bitmap[100] = 1;
  tick_at(360, 0);
  EXPECT_EQ(gate(kJob), 1u);
  EXPECT_EQ(g_dirty_ram_dispatch_pc_bitmap[100], 0u); // cleared once the writer runs
  wait_written();
  tick_at(361, 0);
  EXPECT_STREQ(overlay_autocapture_gate_name(), "write-join");
  EXPECT_EQ(g_requests, 1);
  uint32_t triggers = 0;
  overlay_autocapture_get_status(nullptr, &triggers, nullptr);
  EXPECT_EQ(triggers, 1u);
  EXPECT_EQ(gate(kJob), 0u);
  EXPECT_TRUE(testsupport::read_text(dir_.file("overlay_captures.json")).size() > 0);
  // Instructions alone are enough too, once 300 frames have passed.
  g_dirty_ram_insns_run += 100000;
  tick_at(480, 0);
  EXPECT_EQ(gate(kJob), 0u); // too soon after the last capture
  g_dirty_ram_insns_run += 100000;
  tick_at(660, 0);
  EXPECT_EQ(gate(kJob), 1u);
  wait_written();
  tick_at(661, 0);
}

TEST_F(Autocapture, AFailedWriteIsRetriedAfter6To60Frames) {
  activate();
  testsupport::write_text(dir_.file("blocked"), "");
  ASSERT_EQ(overlay_capture_set_path(dir_.file("blocked/overlay_captures.json").c_str()), 1);
  testing::internal::CaptureStderr();
  tick_at(120, 0);
  g_dirty_window_dispatches += 128;
  tick_at(240, 0);
  ASSERT_EQ(gate(kJob), 1u);
  wait_written();
  uint64_t f = 240;
  const uint64_t expect[] = {6, 12, 18, 24, 30, 36, 42, 48, 54, 60, 60, 60};
  for (uint64_t delay : expect) {
    SCOPED_TRACE(testing::Message() << "delay " << delay);
    tick_at(++f, 0); // joined: the write failed
    EXPECT_STREQ(overlay_autocapture_gate_name(), "write-join");
    const uint64_t failed_at = f;
    for (; f < failed_at + delay - 1;) {
      tick_at(++f, 0);
      ASSERT_STREQ(overlay_autocapture_gate_name(), "write-retry");
      ASSERT_EQ(gate(kWriter), 0u);
    }
    g_dirty_window_dispatches += 1000; // no new capture meanwhile
    tick_at(++f, 0);
    EXPECT_EQ(f, failed_at + delay);
    EXPECT_EQ(gate(kWriter) != 0, true);
    wait_written();
  }
  EXPECT_EQ(gate(kJobAttempts), 12u);
  EXPECT_EQ(g_requests, 0);
  testing::internal::GetCapturedStderr();
}

TEST_F(Autocapture, ARefusingProviderIsAskedAgainAfter6To60Frames) {
  activate();
  g_accept = 0;
  tick_at(120, 0);
  g_dirty_window_dispatches += 128;
  tick_at(240, 0);
  wait_written();
  tick_at(241, 0);
  EXPECT_EQ(g_requests, 1);
  uint64_t f = 241, asked = 241;
  for (uint64_t delay : {6, 12, 18, 24, 30, 36, 42, 48, 54, 60, 60}) {
    const int before = g_requests;
    while (g_requests == before) {
      tick_at(++f, 0);
      ASSERT_STREQ(overlay_autocapture_gate_name(), "provider-pending");
    }
    EXPECT_EQ(f - asked, delay);
    asked = f;
  }
  g_accept = 1;
  tick_at(f + 60, 0);
  EXPECT_EQ(gate(kPending), 0u);
}

TEST_F(Autocapture, RepeatingTheLastRequestBacksOffUpTo64) {
  activate();
  uint64_t f = 120, t = 0;
  tick_at(f, t);
  // One capture and its request, at frame f and time t; returns once the request step ran.
  auto capture = [&](uint64_t frame, uint64_t ms) {
    g_dirty_window_dispatches += 128;
    tick_at(frame, ms);
    ASSERT_EQ(gate(kJob), 1u) << "no capture at frame " << frame;
    wait_written();
    tick_at(frame, ms);
  };
  capture(f += 120, t);
  int32_t backoff = 0, futile = 0;
  overlay_autocapture_get_futility(&backoff, &futile);
  EXPECT_EQ(backoff, 1);
  EXPECT_EQ(g_requests, 1);
  // The same capture again with no new shard registered: futile, and the next one waits.
  capture(f += 300, t += 2000);
  for (int32_t b : {2, 4, 8, 16, 32, 64, 64}) {
    SCOPED_TRACE(testing::Message() << "backoff " << b);
    overlay_autocapture_get_futility(&backoff, &futile);
    EXPECT_EQ(backoff, b);
    g_dirty_window_dispatches += 128;
    tick_at(f + 300 * b - 1, t + 2000); // the sample is due (2 s), the capture is not
    EXPECT_EQ(gate(kJob), 0u);
    capture(f += 300 * b, t += 4000);
  }
  EXPECT_EQ(g_requests, 1);
  overlay_autocapture_get_futility(&backoff, &futile);
  EXPECT_EQ(futile, 8);
  // Time alone ends the wait too: 64 x 5 s.
  g_dirty_window_dispatches += 128;
  tick_at(f + 120, t + 320000 - 1);
  EXPECT_EQ(gate(kJob), 0u);
  // A different capture is accepted, and the factor goes back to 1.
  g_dirty_ram_exec_pc_bitmap[0x30000 >> 7] = 1;
  g_dirty_ram_exec_page_bitmap[1] |= 1u << 16; // page 0x30
  capture(f + 240, t + 320000);
  overlay_autocapture_get_futility(&backoff, &futile);
  EXPECT_EQ(backoff, 1);
  EXPECT_EQ(g_requests, 2);
}

TEST(OverlayBackend, ResolutionAndNames) {
  struct Case {
    const char *wanted, *env;
    int gcc, expect;
  } cases[] = {
      {"gcc", "tcc", 1, OVERLAY_BACKEND_TCC},         {"tcc", "clang", 1, OVERLAY_BACKEND_TCC},
      {"weird", "weird", 1, OVERLAY_BACKEND_GCC},     {"weird", "weird", 0, OVERLAY_BACKEND_TCC},
      {"auto-no-gcc", nullptr, 1, OVERLAY_BACKEND_TCC}, {"tcc", "auto", 1, OVERLAY_BACKEND_GCC},
      {"gcc", "", 0, OVERLAY_BACKEND_GCC},            {nullptr, "auto-no-gcc", 1, OVERLAY_BACKEND_TCC},
      {"", "gcc", 0, OVERLAY_BACKEND_GCC},            {"auto", nullptr, 0, OVERLAY_BACKEND_TCC},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << (c.wanted ? c.wanted : "(null)") << " / " << (c.env ? c.env : "(unset)"));
    testsupport::set_switch("PSX_OVERLAY_BACKEND", c.env);
    EXPECT_EQ(overlay_backend_resolve(c.wanted, c.gcc), c.expect);
    EXPECT_EQ(overlay_backend_active(), c.expect);
  }
  testsupport::set_switch("PSX_OVERLAY_BACKEND", nullptr);
  const struct {
    int code;
    const char *name;
  } names[] = {{0, "auto"}, {1, "gcc"}, {2, "auto"}, {3, "tcc"}, {4, "auto-no-gcc"}, {-1, "auto"}};
  for (const auto &n : names) EXPECT_STREQ(overlay_backend_name(n.code), n.name);
}

TEST(CodeProviderTable, TheGccProviderReachesTheCompileService) {
  code_provider_init("tcc", 1);
  EXPECT_EQ(overlay_backend_active(), OVERLAY_BACKEND_TCC);
  const CodeProvider *p = code_provider_active();
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p->name, "gcc");
  ASSERT_TRUE(p->configured && p->request && p->busy && p->poll_main);
  code_provider_select(&kTestProvider);
  EXPECT_EQ(code_provider_active(), &kTestProvider);
  code_provider_select(nullptr);
  EXPECT_STREQ(code_provider_active()->name, "gcc");
}

}  // namespace
