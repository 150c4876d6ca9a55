// Presentation telemetry: the present ring and the load transitions by sequence number, the
// latency ring's marks, summary and dump, the stack profile, the runtime diagnostics' switches and
// bench window, and the post-load probe's lines and stall tables.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/cpu/interrupt_delivery.h"
#include "core/diag_context.h"
#include "core/env_switches.h"
#include "debug/diag_frame.h"
#include "frontend/host_settings.h"
#include "frontend/latency_ring.h"
#include "gpu/gpu.h"
#include "gpu/gpu_ws_state.h"
#include "tests/frontend/latency_records.h"

namespace {

// The counter the latency ring stamps with, in nanoseconds (the host counter's unit).
uint64_t s_now_ns;
// The latency ring reads time only through this callback once the fixture installs it, so a test
// moves time by assigning s_now_ns and can expect exact stamps.
uint64_t test_clock(void *) { return s_now_ns; }
// Times in the tests are written in microseconds: at_us(1000) makes the clock read 1000000 ns.
void at_us(uint64_t us) { s_now_ns = us * 1000; }

// Base fixture. Setup clears the telemetry, installs the hand-driven clock and winds it back to
// zero; teardown removes the clock and clears again. Tests that assert absolute totals and
// sequence numbers rely on that clean start.
struct Telemetry : testing::Test {
  void SetUp() override {
    latency_ring_reset_for_tests();
    latency_ring_set_clock(test_clock, nullptr);
    s_now_ns = 0;
  }
  void TearDown() override {
    latency_ring_set_clock(nullptr, nullptr);
    latency_ring_reset_for_tests();
  }
};

// ---- present ring ------------------------------------------------------------------------------

TEST_F(Telemetry, ThePresentRingKeepsTheLast4096EntriesBySequence) {
  PresentRingEntry e{};
  EXPECT_EQ(present_ring_total(), 0u);
  EXPECT_EQ(present_ring_get(0, &e), 0) << "nothing written yet";
  for (uint32_t i = 0; i < 4096 + 3; ++i)
    present_ring_commit(3, (uint16_t)i, 240, (uint16_t)(i + 1));
  const uint64_t total = present_ring_total();
  ASSERT_EQ(total, 4099u);
  // Of 4099 commits the ring holds the last 4096, so the oldest readable sequence is 4099 - 4096 =
  // 3. Each entry's width is its own sequence number, which shows that the right entry came back.
  ASSERT_EQ(present_ring_get(total - 4096, &e), 1);
  EXPECT_EQ(e.width, 3u) << "the oldest entry still held";
  EXPECT_EQ(e.present_width, 4u);
  EXPECT_EQ(present_ring_get(total - 4097, &e), 0) << "overwritten";
  EXPECT_EQ(present_ring_get(total, &e), 0) << "not written yet";
  ASSERT_EQ(present_ring_get(total - 1, &e), 1);
  EXPECT_EQ(e.width, 4098u);
  // This sequence is still held, as the read above shows, so the 0 comes from the null output
  // pointer alone.
  EXPECT_EQ(present_ring_get(total - 1, nullptr), 0);
}

TEST_F(Telemetry, APresentEntryCarriesTheFrameAndTheWidescreenCounters) {
  // These counters are globals shared with the rest of the runtime, so their values are kept here
  // and put back by hand at the end of the test.
  const uint64_t frame0 = s_frame_count;
  const uint32_t tag0 = ws_last_tag_stamp, verts0 = ws_gte_prev_verts, ovh0 = ws_ovh_prev;
  // The frame lies above 32 bits on purpose: 0x100000000 + 1000 must be stored as 1000.
  s_frame_count = 0x100000000ull + 1000;
  ws_last_tag_stamp = 400;
  ws_gte_prev_verts = 70000;
  ws_ovh_prev = 12;
  // The commit returns a pointer to the entry inside the ring, not to a copy, so the writes to
  // path and fallback below are visible to the later read by sequence.
  PresentRingEntry *w = present_ring_commit(2, 320, 240, 360);
  w->path = 3;
  w->fallback = 1; // as the present step rewrites a failed native-wide render
  PresentRingEntry e{};
  ASSERT_EQ(present_ring_get(present_ring_total() - 1, &e), 1);
  EXPECT_EQ(e.frame, 1000u) << "the frame's low 32 bits";
  EXPECT_EQ(e.width, 320u);
  EXPECT_EQ(e.height, 240u);
  EXPECT_EQ(e.present_width, 360u);
  EXPECT_EQ(e.path, 3u);
  EXPECT_EQ(e.fallback, 1u);
  // 70000 exceeds a 16-bit field. Capping gives 65535, where plain truncation would give 4464.
  EXPECT_EQ(e.gte_prev_verts, 65535u) << "capped";
  EXPECT_EQ(e.ovh_prev, 12u);
  // Frames since the last tag, and the mark for a distance that does not fit 32 bits.
  const struct {
    uint64_t frame;
    uint32_t tag;
    // The expected value is frame minus tag, signed: 1000 - 400 = 600 and 5 - 10 = -5. A
    // difference of 0x200000000 does not fit and becomes the mark 0x7FFFFFFF. A true distance of
    // exactly 0x7FFFFFFF gives the same value, so a reader can't tell the two apart.
    int32_t since;
  } cases[] = {{1000, 400, 600}, {5, 10, -5}, {0x200000000ull, 0, 0x7FFFFFFF}, {0x7FFFFFFFull, 0, 0x7FFFFFFF}};
  for (const auto &c : cases) {
    s_frame_count = c.frame;
    ws_last_tag_stamp = c.tag;
    present_ring_commit(0, 0, 0, 0);
    ASSERT_EQ(present_ring_get(present_ring_total() - 1, &e), 1);
    EXPECT_EQ(e.since_tag, c.since) << c.frame << " - " << c.tag;
  }
  s_frame_count = frame0;
  ws_last_tag_stamp = tag0, ws_gte_prev_verts = verts0, ws_ovh_prev = ovh0;
}

// ---- load transitions --------------------------------------------------------------------------

TEST_F(Telemetry, ALoadTransitionIsKeptOnlyWhenTheStateChangesAndTheFirstAlways) {
  struct Note {
    int read, load, turbo;
    uint32_t run;
    // Whether this note should add an entry to the ring.
    bool kept;
  };
  // The state compared is read, load and turbo as flags; the run length is not part of it. So {1,
  // 1, 0, 9} is dropped although its run differs, and {7, 1, 0, 10} is dropped because 7 counts as
  // the same set flag as 1. The first row is kept although it is all zeros.
  const Note notes[] = {{0, 0, 0, 0, true},     {0, 0, 0, 0, false},   {1, 0, 0, 0, true},  {1, 1, 0, 3, true},
                        {1, 1, 0, 9, false},    {7, 1, 0, 10, false},  {1, 1, 1, 11, true}, {0, 1, 1, 70000, true},
                        {0, 0, 1, 0, true},     {0, 0, 0, 0, true}};
  uint64_t total = load_transition_total();
  ASSERT_EQ(total, 0u);
  s_frame_count = 77;
  for (const Note &n : notes) {
    load_transition_note(n.read, n.load, n.turbo, n.run);
    const uint64_t now = load_transition_total();
    // The total counts kept notes, not calls, so sequence numbers have no gaps for dropped ones.
    EXPECT_EQ(now - total, n.kept ? 1u : 0u) << n.read << n.load << n.turbo;
    total = now;
  }
  LoadTransition t{};
  // Kept rows take sequences 0, 1, 2 and so on. Sequence 3 is therefore the row {1, 1, 1, 11}, the
  // seventh in the table, and sequence 4 is the row with a run of 70000.
  ASSERT_EQ(load_transition_get(3, &t), 1);
  EXPECT_EQ(t.frame, 77u);
  EXPECT_EQ(t.load_run, 11u);
  EXPECT_EQ(t.read, 1u);
  EXPECT_EQ(t.turbo, 1u);
  ASSERT_EQ(load_transition_get(4, &t), 1);
  EXPECT_EQ(t.load_run, 65535u) << "capped";
  EXPECT_EQ(t.read, 0u);
  EXPECT_EQ(t.load, 1u);
  EXPECT_EQ(load_transition_get(total, &t), 0);
}

TEST_F(Telemetry, TheLoadTransitionRingKeepsTheLast512) {
  // The read flag flips on every call, so no note is dropped as unchanged and the sequence equals
  // i. The oldest one held is then 600 - 512 = 88, and its run length is 88 too.
  for (int i = 0; i < 600; ++i)
    load_transition_note(i & 1, 0, 0, (uint32_t)i);
  const uint64_t total = load_transition_total();
  ASSERT_EQ(total, 600u);
  LoadTransition t{};
  ASSERT_EQ(load_transition_get(total - 512, &t), 1);
  EXPECT_EQ(t.load_run, 88u);
  EXPECT_EQ(load_transition_get(total - 513, &t), 0);
  EXPECT_EQ(load_transition_get(total, &t), 0);
}

// ---- latency ring ------------------------------------------------------------------------------

TEST_F(Telemetry, MarksOtherThanOneToThreeAndMarksOfAnEmptyRingAreIgnored) {
  // No frame has begun yet, so the mark and the restamp have no record to write to. They must
  // neither create one nor leave a stamp for the first frame to pick up.
  at_us(5);
  latency_ring_mark(1);
  latency_ring_restamp_input();
  EXPECT_EQ(latencytest::dump(10), "[]");
  EXPECT_EQ(latencytest::begun(), 0u);
  at_us(1000);
  // The returned stamp is in the clock's own unit, nanoseconds, while the dump prints
  // microseconds.
  EXPECT_EQ(latency_ring_frame_begin(), 1000000u) << "the input time";
  for (int stage : {0, 4, -1, 99}) {
    at_us(1500);
    latency_ring_mark(stage);
  }
  // After the bad stages all three marks still read -1.0, the value for a missing stamp.
  EXPECT_EQ(latencytest::dump(1), "[{\"f\":0,\"input\":0.0,\"paced\":-1.0,\"swap_begin\":-1.0,\"swap_end\":-1.0}]");
  at_us(1100);
  latency_ring_mark(1);
  at_us(1300);
  latency_ring_mark(2);
  at_us(1350);
  latency_ring_mark(3);
  at_us(1200);
  // The restamp moves the input from 1000 to 1200 us and leaves the marks alone. The dump counts
  // from the new input: 1100 - 1200 = -100, 1300 - 1200 = 100 and 1350 - 1200 = 150. A negative
  // figure therefore means the mark came before the input was sampled again.
  latency_ring_restamp_input();
  EXPECT_EQ(latencytest::dump(1),
            "[{\"f\":0,\"input\":0.0,\"paced\":-100.0,\"swap_begin\":100.0,\"swap_end\":150.0}]");
}

TEST_F(Telemetry, AnEmptySummaryHasEveryStatisticAtZero) {
  char buf[2048];
  // With no records the division for the mean and the pick of a percentile have nothing to work
  // on, so every figure must come out as 0.0 with n 0. The backend "?" and present mode 1 are what
  // the summary shows before a test sets either.
  const int n = latency_ring_summary_json(buf, (int)sizeof buf, 0);
  const std::string zero = "{\"mean_us\":0.0,\"min_us\":0.0,\"max_us\":0.0,\"p50_us\":0.0,\"p95_us\":0.0,\"n\":0}";
  const std::string want = "{\"backend\":\"?\",\"present_mode\":1,\"frames\":0,\"frame_period\":" + zero +
                           ",\"input_to_swap\":" + zero + ",\"swap_block\":" + zero + ",\"input_to_paced\":" + zero +
                           "}";
  EXPECT_EQ(std::string(buf, (size_t)n), want);
}

// Five frames (microseconds): the fourth re-samples its input after the pacer and the present
// began; the fifth has no marks.
void five_frames() {
  // Columns are the input time and then marks 1 to 3 (paced, swap begin, swap end), so the column
  // index is also the stage number. A 0 means the mark is not made.
  const uint64_t stamps[][4] = {{1000, 1100, 2000, 2500},
                                {17000, 17300, 19000, 19250},
                                {34000, 34200, 37000, 37750},
                                {50000, 50400, 50600, 0},
                                {70000, 0, 0, 0}};
  for (const auto &s : stamps) {
    at_us(s[0]);
    latency_ring_frame_begin();
    for (int stage = 1; stage <= 3; ++stage) {
      if (s[stage]) {
        at_us(s[stage]);
        latency_ring_mark(stage);
      }
    }
    // The restamp runs after this frame's marks, which puts its input (50700) later than its swap
    // begin (50600). It also shifts the periods on both sides: 50700 - 34000 = 16700 and 70000 -
    // 50700 = 19300.
    if (s[0] == 50000) {
      at_us(50700);
      latency_ring_restamp_input();
    }
  }
}

TEST_F(Telemetry, TheSummaryReportsEachStatisticOverItsWindow) {
  latency_ring_set_backend("opengl");
  latency_ring_set_present_mode(0);
  five_frames();
  char buf[2048];
  // The length argument is evaluated before the constructor copies from buf, so the text is
  // already written by then and the string takes exactly the returned number of characters.
  std::string got(buf, (size_t)latency_ring_summary_json(buf, (int)sizeof buf, 0));
  // frame periods 16000, 17000, 16700, 19300 (sorted 16000 16700 17000 19300: p50 the third, p95 the fourth);
  // input to swap 1000, 2000, 3000 (the fourth's present began before its re-sampled input);
  // swap block 500, 250, 750; input to paced 100, 300, 200.
  EXPECT_EQ(got,
            "{\"backend\":\"opengl\",\"present_mode\":0,\"frames\":5,"
            "\"frame_period\":{\"mean_us\":17250.0,\"min_us\":16000.0,\"max_us\":19300.0,\"p50_us\":17000.0,"
            "\"p95_us\":19300.0,\"n\":4},"
            "\"input_to_swap\":{\"mean_us\":2000.0,\"min_us\":1000.0,\"max_us\":3000.0,\"p50_us\":2000.0,"
            "\"p95_us\":3000.0,\"n\":3},"
            "\"swap_block\":{\"mean_us\":500.0,\"min_us\":250.0,\"max_us\":750.0,\"p50_us\":500.0,\"p95_us\":750.0,"
            "\"n\":3},"
            "\"input_to_paced\":{\"mean_us\":200.0,\"min_us\":100.0,\"max_us\":300.0,\"p50_us\":200.0,"
            "\"p95_us\":300.0,\"n\":3}}");
  // The last two frames: two periods (the first against a frame outside the window), no spans.
  got.assign(buf, (size_t)latency_ring_summary_json(buf, (int)sizeof buf, 2));
  // The periods are 16700 and 19300, with a mean of 18000. With an even count the p50 is the upper
  // of the two middle values, here 19300, not their average.
  EXPECT_NE(got.find("\"frame_period\":{\"mean_us\":18000.0,\"min_us\":16700.0,\"max_us\":19300.0,"
                     "\"p50_us\":19300.0,\"p95_us\":19300.0,\"n\":2}"),
            std::string::npos)
      << got;
  // Neither frame in the window yields a span: the fourth has its swap begin before its input, and
  // the fifth has no marks. The statistic falls back to the all-zero form.
  EXPECT_NE(got.find("\"input_to_swap\":{\"mean_us\":0.0,\"min_us\":0.0,\"max_us\":0.0,\"p50_us\":0.0,"
                     "\"p95_us\":0.0,\"n\":0}"),
            std::string::npos)
      << got;
  // A short buffer holds the start of the same text.
  const std::string full(buf, (size_t)latency_ring_summary_json(buf, (int)sizeof buf, 2));
  char small[10];
  // Ten bytes hold nine characters and the terminator. The return value is what was written, not
  // the length the full text would need as with snprintf, so callers can use it directly as the
  // string's length.
  EXPECT_EQ(latency_ring_summary_json(small, (int)sizeof small, 2), 9);
  EXPECT_EQ(std::string(small), full.substr(0, 9));
}

TEST_F(Telemetry, TheDumpIsRelativeToItsFirstRecordWithMinusOneForAMissingStamp) {
  five_frames();
  // Times count from the first dumped record's input, 50700 after its restamp: 50400 gives -300,
  // 50600 gives -100, and the next frame's input at 70000 gives 19300. The missing swap end stays
  // -1.0 and is not shifted by the base.
  EXPECT_EQ(latencytest::dump(2),
            "[{\"f\":3,\"input\":0.0,\"paced\":-300.0,\"swap_begin\":-100.0,\"swap_end\":-1.0},"
            "{\"f\":4,\"input\":19300.0,\"paced\":-1.0,\"swap_begin\":-1.0,\"swap_end\":-1.0}]");
  EXPECT_EQ(latencytest::frames(0).size(), 5u) << "0 asks for the last 120";
}

TEST_F(Telemetry, ADumpOfMoreThanTheRingSkipsOverwrittenRecords) {
  for (uint64_t i = 1; i <= 4100; ++i) {
    at_us(i * 16000);
    latency_ring_frame_begin();
  }
  const std::string text = latencytest::dump(5000);
  // Comparing rfind(text, 0) with 0 tests for a prefix. Asking for 5000 records is cut to the 4096
  // held, so the first is 4100 - 4096 = 4.
  EXPECT_EQ(text.rfind("[{\"f\":4,\"input\":0.0,", 0), 0u) << text.substr(0, 60);
  const std::vector<latencytest::Frame> got = latencytest::frames(5000);
  ASSERT_EQ(got.size(), 4096u);
  EXPECT_EQ(got.back().f, 4099u);
  // The base is the first record still held, so the last one lies 4095 periods of 16000 us after
  // it.
  EXPECT_DOUBLE_EQ(got.back().input, 4095.0 * 16000.0);
  EXPECT_EQ(latencytest::begun(), 4100u);
}

TEST_F(Telemetry, TheDumpStopsWhenLessThan128BytesRemain) {
  five_frames();
  std::vector<char> buf(129);
  std::string got(buf.data(), (size_t)latency_ring_dump_json(buf.data(), 129, 5));
  EXPECT_EQ(got, "[{\"f\":0,\"input\":0.0,\"paced\":100.0,\"swap_begin\":1000.0,\"swap_end\":1500.0}]")
      << "128 left after the bracket: one record";
  // One byte less leaves 127 after the opening bracket, so no record is started. The result is
  // still a closed array.
  got.assign(buf.data(), (size_t)latency_ring_dump_json(buf.data(), 128, 5));
  EXPECT_EQ(got, "[]");
}

TEST_F(Telemetry, TheBackendNameIsCutAtFifteenCharactersAndNullIsIgnored) {
  latency_ring_set_backend("a-very-long-backend-name");
  // The null call comes after the long name, so finding the cut name in the summary shows that
  // null left it as it was.
  latency_ring_set_backend(nullptr);
  char buf[2048];
  latency_ring_summary_json(buf, (int)sizeof buf, 0);
  EXPECT_EQ(std::string(buf).rfind("{\"backend\":\"a-very-long-bac\",", 0), 0u) << buf;
}

// ---- stack profile -----------------------------------------------------------------------------

// The profile taken that many frames of 16 KiB deeper; the depth it saw.
int deeper(int depth) {
  // The array makes each level take at least 16 KiB of stack, and volatile keeps the compiler from
  // dropping it as unused.
  volatile char pad[16 * 1024];
  pad[0] = (char)depth;
  // Reading pad after the recursive call keeps this level's frame alive until the deepest one has
  // sampled; a tail call could otherwise reuse it. The two reads cancel out, so the depth is
  // passed up unchanged.
  if (depth > 0)
    return deeper(depth - 1) + pad[0] - pad[0];
  stack_profile_vblank();
  return (int)g_stack_used_now_kb;
}

TEST_F(Telemetry, TheStackProfileSamplesEvery128thVBlankAndKeepsTheMaximum) {
  const uint64_t frame0 = s_frame_count;
  s_frame_count = 256;
  stack_profile_vblank();
  const uint32_t shallow = g_stack_used_now_kb;
  EXPECT_GT(shallow, 0u);
  EXPECT_EQ(g_stack_frame_now, 256u);
  ASSERT_EQ(g_stack_prof_seq, 1u);
  EXPECT_EQ(g_stack_prof[0].frame, 256u);
  EXPECT_EQ(g_stack_prof[0].kb, shallow);
  s_frame_count = 257;
  // Frame 257 adds no sample to the ring, but the current depth and the maximum are still updated,
  // which is why the maximum below equals a depth that was never stored as a sample.
  const uint32_t deep = (uint32_t)deeper(8);
  EXPECT_GE(deep, shallow + 8 * 16) << "eight frames of 16 KiB deeper";
  EXPECT_EQ(g_stack_prof_seq, 1u) << "257 is no multiple of 128";
  s_frame_count = 384;
  stack_profile_vblank();
  EXPECT_EQ(g_stack_used_max_kb, deep);
  // Back at the test's own depth the current figure falls again while the maximum stays.
  EXPECT_LT(g_stack_used_now_kb, deep);
  // The ring wraps after 512 samples.
  for (uint32_t k = 0; k < 512; ++k) {
    s_frame_count = 128ull * (4 + k);
    stack_profile_vblank();
  }
  // Two samples came before the loop (frames 256 and 384) and 512 in it. The last has index 513,
  // which lands in slot 513 - 512 = 1, and its frame is 128 * (4 + 511) = 128 * 515.
  EXPECT_EQ(g_stack_prof_seq, 514u);
  EXPECT_EQ(g_stack_prof[1].frame, 128u * 515u);
  s_frame_count = frame0;
}

// ---- movie-skip settings ------------------------------------------------------------------------

TEST_F(Telemetry, TheMovieSkipSettingsAndTheConfigurationPath) {
  g_auto_skip_fmv = 1;
  g_fmv_skip_total_table = 0x80100000u;
  g_fmv_skip_movie_id = 0x80100400u;
  g_fmv_skip_no_xa_hold = 9;
  g_active_config_path[0] = '\0';
  int skip = -1;
  uint32_t table = 0, id = 0, hold = 0;
  const char *path = nullptr;
  debug_get_fmv_config(&skip, &table, &id, &hold, &path);
  EXPECT_EQ(skip, 1);
  EXPECT_EQ(table, 0x80100000u);
  EXPECT_EQ(id, 0x80100400u);
  EXPECT_EQ(hold, 9u);
  // An empty path is reported as the text "(null)", so a caller can print the result without
  // checking it.
  EXPECT_STREQ(path, "(null)");
  std::snprintf(g_active_config_path, sizeof g_active_config_path, "/games/x/game.toml");
  // Each output is optional: a null pointer skips that value, and the call below passes none at
  // all.
  debug_get_fmv_config(nullptr, nullptr, nullptr, nullptr, &path);
  EXPECT_STREQ(path, "/games/x/game.toml");
  debug_get_fmv_config(nullptr, nullptr, nullptr, nullptr, nullptr);
  // The fixture does not touch these globals, so the test sets them back itself.
  g_auto_skip_fmv = 0;
  g_fmv_skip_total_table = g_fmv_skip_movie_id = 0;
  g_fmv_skip_no_xa_hold = 4;
  g_active_config_path[0] = '\0';
}

// ---- runtime diagnostics -----------------------------------------------------------------------

struct Switches {
  // A null pointer means the variable is unset, which is a different case from an empty string.
  const char *diag, *ms, *window;
  const char *out; // stdout of the first body after "interval="
  // Whether the interval's text is refused and named on stderr.
  bool ms_reported;
};

void set_or_unset(const char *name, const char *value) {
  if (value)
    setenv(name, value, 1);
  else
    unsetenv(name);
}

// The reset comes after all three variables are written, so the next body reads the new values and
// not those of the previous case.
void use_switches(const char *diag, const char *ms, const char *window) {
  set_or_unset("PSX_RUNTIME_PERF_DIAG", diag);
  set_or_unset("PSX_RUNTIME_PERF_DIAG_MS", ms);
  set_or_unset("PSX_BENCH_WINDOW", window);
  psx_env_reset();
}

// Adds the clearing of the environment switches to the base teardown. The override replaces the
// base version, so it has to call it explicitly, or the clock and rings would stay set.
struct RuntimeDiag : Telemetry {
  void TearDown() override {
    use_switches(nullptr, nullptr, nullptr);
    Telemetry::TearDown();
  }
};

TEST_F(RuntimeDiag, TheSwitchesAreReadOnTheFirstBodyAndBadValuesReported) {
  const char *on = "ferrule: runtime perf diagnostics enabled: interval=";
  const std::string bad_ms = "ferrule: ignoring invalid PSX_RUNTIME_PERF_DIAG_MS='";
  const std::string bad_window = "' (expected start:end, start >= 1, end > start)\n";
  const struct {
    // Unset, empty and "0" leave the diagnostics off; other text such as "yes" turns them on. A
    // well-formed interval is clamped to 250..600000 ms, so 10 and -5 both become 250 without a
    // message. Text that is not purely a number ("12x", " 500", "") is reported and replaced by
    // 5000.
    Switches s;
    int enabled;
  } cases[] = {
      {{nullptr, nullptr, nullptr, "", false}, 0},
      {{"0", "1000", nullptr, "", false}, 0},
      {{"", nullptr, nullptr, "", false}, 0},
      {{"1", nullptr, nullptr, "5000 ms\n", false}, 1},
      {{"yes", "1000", nullptr, "1000 ms\n", false}, 1},
      {{"1", "10", nullptr, "250 ms\n", false}, 1},
      {{"1", "-5", nullptr, "250 ms\n", false}, 1},
      {{"1", "9999999", nullptr, "600000 ms\n", false}, 1},
      {{"1", "12x", nullptr, "5000 ms\n", true}, 1},
      {{"1", " 500", nullptr, "5000 ms\n", true}, 1},
      {{"1", "", nullptr, "5000 ms\n", true}, 1},
      {{"1", nullptr, "10:20", "5000 ms, bench=10:20\n", false}, 1},
      {{"1", "300", "1:2", "300 ms, bench=1:2\n", false}, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.s.diag ? c.s.diag : "(unset)") + " / " + (c.s.ms ? c.s.ms : "(unset)"));
    use_switches(c.s.diag, c.s.ms, c.s.window);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(runtime_perf_diag_vblank_begin(), c.enabled);
    runtime_perf_diag_vblank_end();
    const std::string out = testing::internal::GetCapturedStdout(), err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(runtime_perf_diag_enabled(), c.enabled);
    EXPECT_EQ(out, c.enabled ? on + std::string(c.s.out) : "");
    EXPECT_EQ(err, c.s.ms_reported ? bad_ms + c.s.ms + "'\n" : "");
    // Read once: a second body says nothing.
    testing::internal::CaptureStdout();
    runtime_perf_diag_vblank_begin();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  }
  // Each of these breaks the form or the range: a start of 0, an end not after the start, signs,
  // blanks, trailing text. An empty value is reported too, unlike an unset one. The diagnostics
  // stay on, just without a window.
  for (const char *w : {"0:5", "5:5", "5:3", "a:b", "5", "-1:5", "+1:5", " 1:5", "1: 5", "1:5x", ""}) {
    SCOPED_TRACE(w);
    use_switches("1", nullptr, w);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    runtime_perf_diag_vblank_begin();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(on) + "5000 ms\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ferrule: ignoring invalid PSX_BENCH_WINDOW='" + std::string(w) + bad_window);
  }
}

TEST_F(RuntimeDiag, TheBenchWindowReportsItsBucketsOnce) {
  use_switches("1", nullptr, "3:5");
  const uint64_t frame0 = s_frame_count;
  testing::internal::CaptureStdout();
  std::string bench;
  // The end of the window is exclusive: 3:5 covers frames 3 and 4. Running on to frame 7 shows
  // that the line is not printed again.
  for (uint64_t f = 1; f <= 7; ++f) {
    s_frame_count = f;
    runtime_perf_diag_vblank_begin();
    if (f == 3 || f == 4) {
      runtime_perf_diag_add(RUNTIME_PERF_PACER, 1250000);    // 1.25 ms in nanosecond ticks
      runtime_perf_diag_add(RUNTIME_PERF_PROVIDER_POLL, 500); // 0.0005 ms
    }
    if (f == 5)
      runtime_perf_diag_add(RUNTIME_PERF_PACER, 7000000); // after the window ends
    runtime_perf_diag_vblank_end();
  }
  const std::string out = testing::internal::GetCapturedStdout();
  s_frame_count = frame0;
  const size_t at = out.find("[BENCH] ");
  ASSERT_NE(at, std::string::npos) << out;
  EXPECT_EQ(out.find("[BENCH] ", at + 1), std::string::npos) << "once";
  const std::string line = out.substr(at, out.find('\n', at) - at);
  // The prefix stops at wall_ms because that figure is measured time and differs between runs.
  EXPECT_EQ(line.rfind("[BENCH] window=3:5 frames=2 wall_ms=", 0), 0u) << line;
  // Pacer: 2 * 1.25 ms = 2.500. Provider poll: 2 * 500 ns = 0.001 ms. Had frame 5's 7 ms been
  // counted, the pacer would read 9.500.
  EXPECT_NE(line.find(" pacer_ms=2.500 autocapture_main_ms=0.000 provider_poll_ms=0.001 dirty_insns=+"),
            std::string::npos)
      << line;
}

TEST_F(RuntimeDiag, OffNothingIsTimedOrPrinted) {
  // A bench window alone does not switch the diagnostics on; adding, ticking and ending a body
  // must then print nothing.
  use_switches(nullptr, nullptr, "1:2");
  testing::internal::CaptureStdout();
  for (uint64_t f = 1; f <= 3; ++f) {
    s_frame_count = f;
    EXPECT_EQ(runtime_perf_diag_vblank_begin(), 0);
    runtime_perf_diag_add(RUNTIME_PERF_PACER, 1000);
    runtime_perf_diag_tick();
    runtime_perf_diag_vblank_end();
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(RuntimeDiag, TheRuntimeLineComesOnceItsIntervalHasPassed) {
  use_switches("1", "250", nullptr);
  testing::internal::CaptureStdout();
  runtime_perf_diag_vblank_begin();
  runtime_perf_diag_tick(); // stores the first figures
  runtime_perf_diag_tick(); // within the interval
  const std::string quiet = testing::internal::GetCapturedStdout();
  EXPECT_EQ(quiet.find("runtime cadence"), std::string::npos) << quiet;
  // The interval runs on real time, since the test clock stands still here. 300 ms is enough to
  // pass the 250 ms set above.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  testing::internal::CaptureStdout();
  runtime_perf_diag_tick();
  runtime_perf_diag_tick();
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string head = "ferrule: runtime cadence: guest=";
  ASSERT_EQ(out.rfind(head, 0), 0u) << out;
  EXPECT_EQ(out.find(head, 1), std::string::npos) << "the next waits a whole interval again";
  // The figures depend on the run, so only the labels and units are checked.
  for (const char *part : {" Hz, spu=", " ms, underruns=+", "; GL upload=", " Mpix/s, cpu=", "; work guest=",
                           " ms/s, dirty=", "; overlay native=+", " hot_native=0x", " load_wall=",
                           "; capture triggers=+", " last_dispatch_delta="})
    EXPECT_NE(out.find(part), std::string::npos) << part;
  EXPECT_EQ(out.back(), '\n');
}

// ---- post-load probe ---------------------------------------------------------------------------

std::vector<std::string> probe_lines(int vblanks, int accelerated, int presented, const std::vector<int> &gp0_words) {
  // Drives the probe for the given number of VBlanks and returns its stderr output split into
  // lines. Before VBlank i it feeds the GPU gp0_words[i] command words; VBlanks beyond the
  // vector's end get none, so an empty vector means the GPU is never fed.
  testing::internal::CaptureStderr();
  for (int i = 0; i < vblanks; ++i) {
    for (int k = 0; k < (i < (int)gp0_words.size() ? gp0_words[i] : 0); ++k)
      gpu_write_gp0(0);
    post_load_probe_on_vblank(accelerated, presented);
  }
  const std::string err = testing::internal::GetCapturedStderr();
  std::vector<std::string> lines;
  for (size_t at = 0; at < err.size();) {
    const size_t nl = err.find('\n', at);
    // A last line without a newline makes nl npos; substr then clips to the end of the text and
    // the next step ends the loop.
    lines.push_back(err.substr(at, nl - at));
    at = nl == std::string::npos ? err.size() : nl + 1;
  }
  return lines;
}

std::string hex8(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%08X", v);
  return b;
}

TEST_F(Telemetry, TheProbeEndsAStallWhenTheGpuIsFedAgain) {
  gpu_init();
  const uint32_t func0 = g_debug_current_func_addr;
  g_debug_current_func_addr = 0x80012345u;
  post_load_probe_start(3);
  EXPECT_EQ(post_load_probe_left(), 3);
  // The probe is armed for three VBlanks but driven for four, so the fourth must add no line. The
  // seven lines are #1, #2, the stall's end, its two tables, #3 and DONE.
  const std::vector<std::string> lines = probe_lines(4, 1, 0, {0, 0, 2});
  g_debug_current_func_addr = func0;
  EXPECT_EQ(post_load_probe_left(), 0);
  ASSERT_EQ(lines.size(), 7u) << testing::PrintToString(lines);
  EXPECT_EQ(lines[0].rfind("post_load_probe #1: live=0x", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find(" turbo=1 reached=0 "), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find(" gp0=0 "), std::string::npos);
  EXPECT_EQ(lines[1].rfind("post_load_probe #2: ", 0), 0u);
  // The third VBlank brings two commands: the stall of two VBlanks ends.
  EXPECT_EQ(lines[2].rfind("post_load_probe STALL_END at #3 after 2 vblanks (irq_pc=", 0), 0u) << lines[2];
  EXPECT_NE(lines[2].find(" func=0x80012345 "), std::string::npos) << lines[2];
  // The interrupt-check pc (none here: the resume pc) and the function, twice each; the live pc.
  const uint32_t irq_pc = psx_last_irq_check_pc();
  const std::string irq = hex8(irq_pc ? irq_pc : psx_compiled_irq_resume_pc());
  // Each stalled VBlank records both the interrupt pc and the current function, so two VBlanks
  // give each a count of 2. The bytes C3 97 are the UTF-8 multiplication sign; the literal is
  // split after them because a hex escape would take the following digit as its own.
  EXPECT_EQ(lines[3], "post_load_probe stall_pcs (end): " + irq + "\xC3\x97" "2 0x80012345\xC3\x97" "2");
  EXPECT_EQ(lines[4], "post_load_probe live_pcs (end): 0x00000000\xC3\x97" "2");
  EXPECT_EQ(lines[5].rfind("post_load_probe #3: ", 0), 0u);
  EXPECT_NE(lines[5].find(" gp0=2 "), std::string::npos) << lines[5];
  EXPECT_EQ(lines[6], "post_load_probe DONE: n=3 swap_tot=0 skip_tot=0 dirty_tot=0 gp0_tot=2");
}

TEST_F(Telemetry, AStallTableKeepsEightDistinctPcsAndTheProbeEndsStillStalled) {
  gpu_init();
  const uint32_t func0 = g_debug_current_func_addr;
  post_load_probe_start(10);
  testing::internal::CaptureStderr();
  for (int i = 0; i < 10; ++i) {
    // A new function address on each VBlank asks for ten table places, besides the one for the
    // interrupt pc.
    g_debug_current_func_addr = 0x80010000u + 4u * (uint32_t)i;
    post_load_probe_on_vblank(0, 1);
  }
  const std::string err = testing::internal::GetCapturedStderr();
  g_debug_current_func_addr = func0;
  // The interrupt pc takes the first of the eight places and the first seven functions take the
  // rest; the last three are dropped. A pc already in the table keeps counting, so the zero entry
  // still reaches 10.
  std::string want = "post_load_probe stall_pcs (done-still-stalled): 0x00000000\xC3\x97" "10";
  for (int i = 0; i < 7; ++i)
    want += " " + hex8(0x80010000u + 4u * (uint32_t)i) + "\xC3\x97" "1";
  EXPECT_NE(err.find(want + "\npost_load_probe live_pcs (done-still-stalled): 0x00000000\xC3\x97" "10\n"
                            "post_load_probe DONE: n=10 swap_tot=0 skip_tot=0 dirty_tot=0 gp0_tot=0\n"),
            std::string::npos)
      << err;
  // The GPU is never fed, so the stall does not end by itself; its tables appear under the
  // done-still-stalled label when the probe runs out.
  EXPECT_EQ(err.find("STALL_END"), std::string::npos);
}

TEST_F(Telemetry, TheProbePrintsItsFirst32VBlanksThenEvery15thAndTheLast) {
  gpu_init();
  post_load_probe_start(47);
  // One command per VBlank keeps a stall from starting, so no stall tables mix in. The probe stops
  // after 47 of the 50 VBlanks, which is why its total below is 47 commands.
  const std::vector<std::string> lines = probe_lines(50, 0, 1, std::vector<int>(50, 1));
  std::vector<int> numbered;
  for (const std::string &l : lines) {
    int n = 0;
    // Only the numbered lines match, since the format requires "#" right after the probe's name;
    // the DONE line is passed over.
    if (std::sscanf(l.c_str(), "post_load_probe #%d:", &n) == 1)
      numbered.push_back(n);
  }
  std::vector<int> want;
  for (int n = 1; n <= 32; ++n)
    want.push_back(n);
  // After the first 32 only multiples of 15 are printed, which leaves 45 before the end. 47 is
  // printed because it is the last.
  want.push_back(45);
  want.push_back(47);
  EXPECT_EQ(numbered, want);
  EXPECT_EQ(lines.back(), "post_load_probe DONE: n=47 swap_tot=0 skip_tot=0 dirty_tot=0 gp0_tot=47");
  // Disarmed: nothing.
  post_load_probe_start(0);
  // Starting with a count of 0 leaves the probe disarmed, so even VBlanks that do not feed the GPU
  // print nothing.
  EXPECT_TRUE(probe_lines(3, 0, 0, {}).empty());
}

} // namespace
