// Freeze heartbeat and freeze dumps: the classifier over beat pairs, the dump policy as sequences,
// the beat ring, the heartbeat file and the dump file read back, and stack walks of a second
// thread standing in for the emulation thread. Beats take their samples from the test source and
// are made one call at a time, so nothing here waits on the 100 ms clock.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "debug/crash_trace.h"
#include "debug/debug_server.h"
#include "debug/freeze_dump_stores.h"
#include "debug/freeze_heartbeat.h"
#include "platform/platform.h"
#include "ramcode/dirty_ram_diag.h"
#include "tests/debug/report_util.h"

using debugtest::InTempDir;
using debugtest::parse_report;
using jsonlite::Value;

// A function the stand-in emulation thread spins in; exported so that the loader can name it.
// It calls nothing (a builtin load, not std::atomic's members, which stay out of line in
// unoptimised builds), so the thread is always stopped inside it.
extern "C" __attribute__((noinline, visibility("default"))) void freeze_test_spin_here(int *stop) {
  // Relaxed order is enough because the flag guards no other data; the load must still be atomic,
  // as another thread stores to it.
  while (__atomic_load_n(stop, __ATOMIC_RELAXED) == 0) {
    asm volatile("" ::: "memory");
  }
}

namespace {

// A fixed wall time makes the dump file names predictable.
constexpr long long kWall = 1700000000;

// The source is a plain function without a context argument, so the sample it hands out has to be
// a global. Tests edit it between beats.
FreezeSample s_sample;
void test_source(FreezeSample *out) { *out = s_sample; }

bool exists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Keeps the order of the members in the file, so comparing the result also checks the order in
// which they are written.
std::vector<std::string> keys_of(const Value &v) {
  std::vector<std::string> keys;
  for (const auto &m : v.members) keys.push_back(m.first);
  return keys;
}

// Builds the expected name independently of freeze_dump_format_path, so that a change in the
// format shows up as a failure.
std::string dump_name(unsigned seq, long long wall = kWall, const char *backend = "psx-runtime") {
  return std::string("psx_freeze_dump_") + backend + "_" + std::to_string(wall) + "_" + std::to_string(seq) + ".json";
}

// The dump files in the working folder.
std::vector<std::string> dumps_here() { return debugtest::files_with_prefix(".", "psx_freeze_dump_"); }

// Runs the heartbeat by hand: a test edits s_sample, makes beats, and then reads the files in its
// temporary folder or the live policy. A verdict needs 20 beats, since the newest is compared with
// the one 19 before it. Most tests therefore work in blocks of about 20.
class Freeze : public ::testing::Test {
 protected:
  void SetUp() override {
    freeze_heartbeat_test_reset();
    // The source is installed after the reset, and again after the reset that one test makes
    // halfway.
    freeze_heartbeat_test_set_source(test_source);
    s_sample = FreezeSample{};
    s_sample.wall = kWall;
    g_psx_fatal_reason = nullptr;
    debug_server_set_cpu(nullptr);
  }
  void TearDown() override {
    // A test may have pointed the fatal reason at a local string, so it is dropped before anything
    // else can read it.
    g_psx_fatal_reason = nullptr;
    freeze_heartbeat_test_reset();
  }
  // n beats; the frame counter advances by step each beat (0: frozen).
  void beats(int n, uint64_t step) {
    for (int i = 0; i < n; ++i) {
      s_sample.frame += step;
      // Without this the frames would run on while the guest stood still, which over a window of
      // 19 * 60 = 1140 frames is a spin freeze and not health.
      s_sample.cur_fn += step ? 4 : 0;  // healthy beats also move the current function
      freeze_heartbeat_test_beat();
    }
  }
  // n beats of a crawling game: one frame every fourth beat, fewer than 10 in any 19 beats.
  void slow_beats(int n) {
    for (int i = 0; i < n; ++i) {
      // Any 19 steps in a row hold 4 or 5 new frames: more than none, so no hard freeze, and fewer
      // than 10, so slow frames. The count lives in the fixture, so the rhythm carries on from one
      // call to the next.
      if (++crawl_ % 4 == 0) ++s_sample.frame;
      freeze_heartbeat_test_beat();
    }
  }
  // Refers to the policy in use, so each call shows its state after the latest beat.
  const FreezeDumpPolicy &policy() { return *freeze_heartbeat_test_policy(); }
  int crawl_ = 0;
};

// ---- the classifier -------------------------------------------------------------------------
TEST(FreezeClassify, BeatPairs) {
  // The cases fix the order of the tests: no progress in frames first, then re-entries per frame
  // above 20,000, then fewer than 10 frames, then an unmoved position. With 12 frames, 12 * 20000
  // re-entries sit exactly on the limit and are healthy, while 12 * 20001 are a storm. Five frames
  // with a storm are a storm, not slow frames.
  struct Case {
    const char *what;
    uint64_t then_frame, now_frame;
    uint64_t then_re, now_re;
    bool same_position;  // cur_fn, store_pc and dirty_insns unchanged
    uint32_t kind;
  } cases[] = {
      {"frame still", 500, 500, 0, 0, false, WEDGE_HARD_FREEZE},
      {"frame going back", 500, 499, 0, 0, false, WEDGE_HARD_FREEZE},
      {"frame still at zero", 0, 0, 0, 0, true, WEDGE_HARD_FREEZE},
      {"20,001 re-entries per frame", 100, 112, 1000, 1000 + 12 * 20001, false, WEDGE_REENTRY_STORM},
      {"20,000 re-entries per frame", 100, 112, 1000, 1000 + 12 * 20000, false, WEDGE_HEALTHY},
      {"storm before slow frames", 100, 105, 0, 5 * 20001, false, WEDGE_REENTRY_STORM},
      {"re-entries going back", 100, 112, 5000000, 0, false, WEDGE_HEALTHY},
      {"df 9", 100, 109, 0, 0, false, WEDGE_SLOW_FRAMES},
      {"df 9 spinning too", 100, 109, 0, 0, true, WEDGE_SLOW_FRAMES},
      {"df 1", 100, 101, 0, 0, false, WEDGE_SLOW_FRAMES},
      {"df 10 spinning", 100, 110, 0, 0, true, WEDGE_SPIN_FREEZE},
      {"df 12 spinning", 100, 112, 7, 7, true, WEDGE_SPIN_FREEZE},
      {"healthy", 100, 157, 7, 9, false, WEDGE_HEALTHY},
  };
  for (const Case &c : cases) {
    FreezeBeat then{}, now{};
    then.frame = c.then_frame;
    now.frame = c.now_frame;
    then.exc_re = c.then_re;
    now.exc_re = c.now_re;
    then.cur_fn = now.cur_fn = 0x80010000u;
    then.store_pc = now.store_pc = 0x80020000u;
    then.dirty_insns = now.dirty_insns = 42;
    // Moving the current function alone is enough to rule out a spin.
    if (!c.same_position) now.cur_fn = 0x80010040u;
    EXPECT_EQ(freeze_classify(&now, &then), c.kind) << c.what;
  }
  // Any one of the three moving is progress.
  FreezeBeat then{}, now{};
  then.frame = 100;
  now.frame = 112;
  // Frames advance by 12, past the slow limit, so only the position decides. Each pass moves a
  // different one of its three parts.
  for (int field = 0; field < 3; ++field) {
    FreezeBeat moved = now;
    if (field == 0) moved.cur_fn = 1;
    if (field == 1) moved.store_pc = 1;
    if (field == 2) moved.dirty_insns = 1;
    EXPECT_EQ(freeze_classify(&moved, &then), (uint32_t)WEDGE_HEALTHY) << field;
  }
}

// The self-check's reloads take the frame counter back; the frames they rewound make up for it.
TEST(FreezeClassify, FramesRewoundCountAsProgress) {
  // Progress is the change in frames plus the change in rewound frames: -10 + 64 = 54 is healthy,
  // -32 + 32 = 0 is a hard freeze and -5 + 9 = 4 is slow. Without the second term a replay would
  // look like a freeze.
  struct Case {
    const char *what;
    uint64_t then_frame, then_rewound, now_frame, now_rewound;
    uint32_t kind;
  } cases[] = {
      {"counter back by a replay, rewound by as much and more", 1000, 0, 990, 64, WEDGE_HEALTHY},
      {"counter back, nothing rewound", 1000, 0, 990, 0, WEDGE_HARD_FREEZE},
      {"counter still, a span rewound", 1000, 32, 1000, 64, WEDGE_HEALTHY},
      {"a whole window rewound, counter on", 1000, 0, 1032, 160, WEDGE_HEALTHY},
      {"rewound all the progress", 1000, 32, 968, 64, WEDGE_HARD_FREEZE},
      {"few frames with the rewound", 1000, 0, 995, 9, WEDGE_SLOW_FRAMES},
  };
  for (const Case &c : cases) {
    FreezeBeat then{}, now{};
    then.frame = c.then_frame;
    then.rewound = c.then_rewound;
    now.frame = c.now_frame;
    now.rewound = c.now_rewound;
    // A moved position keeps the spin rule out of these cases.
    now.cur_fn = 0x80010040u;
    EXPECT_EQ(freeze_classify(&now, &then), c.kind) << c.what;
  }
}

// A spin stands only when the guest stood still at every beat of the window and a second of
// frames went by: two ends that meet by chance, or a slow start on a busy machine, are no spin.
TEST(FreezeClassify, ASpinIsConfirmedOverTheWholeWindow) {
  struct Case {
    const char *what;
    uint32_t kind;
    uint64_t frames;  // over the window
    int moved;        // a beat inside the window at another place, or -1
    uint32_t result;
  } cases[] = {
      {"standing still for 60 frames", WEDGE_SPIN_FREEZE, 60, -1, WEDGE_SPIN_FREEZE},
      {"standing still for 500 frames", WEDGE_SPIN_FREEZE, 500, -1, WEDGE_SPIN_FREEZE},
      {"12 frames of a busy machine", WEDGE_SPIN_FREEZE, 12, -1, WEDGE_HEALTHY},
      {"59 frames", WEDGE_SPIN_FREEZE, 59, -1, WEDGE_HEALTHY},
      {"the ends meet by chance", WEDGE_SPIN_FREEZE, 200, 7, WEDGE_HEALTHY},
      {"moving just after the start", WEDGE_SPIN_FREEZE, 200, 1, WEDGE_HEALTHY},
      {"moving just before the end", WEDGE_SPIN_FREEZE, 200, 18, WEDGE_HEALTHY},
      {"other kinds pass", WEDGE_SLOW_FRAMES, 5, 3, WEDGE_SLOW_FRAMES},
      {"a hard freeze passes", WEDGE_HARD_FREEZE, 0, -1, WEDGE_HARD_FREEZE},
      {"healthy stays healthy", WEDGE_HEALTHY, 200, -1, WEDGE_HEALTHY},
  };
  for (const Case &c : cases) {
    FreezeBeat beats[20]{};
    // The function takes pointers to the beats, not an array of them.
    const FreezeBeat *window[20];
    for (int i = 0; i < 20; ++i) {
      // Spreads the frames evenly and reaches the full number at the last beat: 60 frames give
      // 1000 at beat 0 and 1060 at beat 19.
      beats[i].frame = 1000 + c.frames * i / 19;
      beats[i].cur_fn = 0x80010000u;
      beats[i].store_pc = 0x80020000u;
      beats[i].dirty_insns = 42;
      window[i] = &beats[i];
    }
    // Beats 1 and 18 are the outermost ones inside the window. In these cases the two ends still
    // agree, so a comparison of the ends alone would call it a spin.
    if (c.moved >= 0) beats[c.moved].store_pc = 0x80020040u;
    EXPECT_EQ(freeze_confirm_spin(c.kind, window, 20), c.result) << c.what;
  }
}

TEST(FreezeClassify, KindNames) {
  // The position in the list is the kind's number, so the order matters. 6 is the first number
  // without a name.
  const char *names[] = {"healthy", "hard_freeze", "reentry_storm", "slow_frames", "fatal", "spin_freeze", "unknown"};
  for (uint32_t k = 0; k < 7; ++k) EXPECT_STREQ(freeze_wedge_kind_name(k), names[k]) << k;
  EXPECT_STREQ(freeze_wedge_kind_name(0xFFFFFFFFu), "unknown");
}

// ---- the policy ---------------------------------------------------------------------------------
TEST(FreezePolicy, HardFreezeDumpsOncePerRun) {
  // The policy is driven in pairs: observe returns 1 when it wants a dump, and record_result then
  // reports whether one was written. A zeroed policy is a valid start.
  FreezeDumpPolicy p{};
  EXPECT_EQ(freeze_dump_policy_observe(&p, WEDGE_HARD_FREEZE, 0), 1);
  freeze_dump_policy_record_result(&p, 1);
  EXPECT_EQ(p.written, 1u);
  EXPECT_TRUE(p.hard_spent);
  EXPECT_TRUE(p.episode_active);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(freeze_dump_policy_observe(&p, WEDGE_HARD_FREEZE, 0), 0);
  EXPECT_EQ(p.suppressed, 0u) << "beats of the same episode are not new events";
  // 19 healthy beats keep the episode; the 20th ends it.
  for (int i = 0; i < 19; ++i) freeze_dump_policy_observe(&p, WEDGE_HEALTHY, 0);
  EXPECT_TRUE(p.episode_active);
  freeze_dump_policy_observe(&p, WEDGE_HEALTHY, 0);
  EXPECT_FALSE(p.episode_active);
  EXPECT_EQ(p.healthy_run, 0u);
  // A new episode, but the one hard dump is spent: the request is refused and counted as
  // suppressed.
  EXPECT_EQ(freeze_dump_policy_observe(&p, WEDGE_HARD_FREEZE, 0), 0);
  EXPECT_EQ(p.suppressed, 1u);
  EXPECT_EQ(p.written, 1u);
}

TEST(FreezePolicy, UnhealthyBeatRestartsTheHealthyCount) {
  FreezeDumpPolicy p{};
  freeze_dump_policy_observe(&p, WEDGE_SPIN_FREEZE, 0);
  freeze_dump_policy_record_result(&p, 1);
  for (int i = 0; i < 19; ++i) freeze_dump_policy_observe(&p, WEDGE_HEALTHY, 0);
  // One slow beat puts the healthy count back to 0. The 38 healthy beats around it never make 20
  // in a row, so the first episode goes on and keeps its kind.
  freeze_dump_policy_observe(&p, WEDGE_SLOW_FRAMES, 0);
  for (int i = 0; i < 19; ++i) freeze_dump_policy_observe(&p, WEDGE_HEALTHY, 0);
  EXPECT_TRUE(p.episode_active);
  EXPECT_EQ(p.episode_kind, (uint32_t)WEDGE_SPIN_FREEZE);
}

TEST(FreezePolicy, SoftEpisodeTurningHardDumpsAgain) {
  FreezeDumpPolicy p{};
  EXPECT_EQ(freeze_dump_policy_observe(&p, WEDGE_SLOW_FRAMES, 0), 1);
  freeze_dump_policy_record_result(&p, 1);
  // Slow frames and a spin are both soft, so moving from one to the other is still the same
  // episode.
  EXPECT_EQ(freeze_dump_policy_observe(&p, WEDGE_SPIN_FREEZE, 0), 0);
  EXPECT_EQ(freeze_dump_policy_observe(&p, WEDGE_HARD_FREEZE, 0), 1);
  // The pending kind holds the request between observe and record_result, and tells the latter
  // which class to charge.
  EXPECT_EQ(p.pending_kind, (uint32_t)WEDGE_HARD_FREEZE);
  freeze_dump_policy_record_result(&p, 1);
  EXPECT_EQ(p.written, 2u);
  EXPECT_TRUE(p.soft_spent);
  EXPECT_TRUE(p.hard_spent);
  // A hard episode turning soft asks nothing.
  FreezeDumpPolicy q{};
  freeze_dump_policy_observe(&q, WEDGE_HARD_FREEZE, 0);
  freeze_dump_policy_record_result(&q, 1);
  EXPECT_EQ(freeze_dump_policy_observe(&q, WEDGE_REENTRY_STORM, 0), 0);
  EXPECT_FALSE(q.soft_spent);
}

TEST(FreezePolicy, FailuresEndTheEpisodeAndTheThirdSpendsTheClass) {
  FreezeDumpPolicy p{};
  for (int attempt = 1; attempt <= 3; ++attempt) {
    EXPECT_EQ(freeze_dump_policy_observe(&p, WEDGE_REENTRY_STORM, 0), 1) << attempt;
    // A failed write ends the episode, so the next unhealthy beat counts as a new event and tries
    // again. If the episode stayed active, that beat would be taken as part of it and ask for
    // nothing.
    freeze_dump_policy_record_result(&p, 0);
    EXPECT_EQ(p.failed, (uint32_t)attempt);
    EXPECT_EQ(p.soft_failures, (uint32_t)attempt);
    EXPECT_FALSE(p.episode_active);
    EXPECT_EQ(p.pending_kind, 0u);
    EXPECT_EQ(p.soft_spent, attempt == 3);
  }
  // A spin belongs to the same soft class as the storm that used up its three tries.
  EXPECT_EQ(freeze_dump_policy_observe(&p, WEDGE_SPIN_FREEZE, 0), 0);
  EXPECT_EQ(p.suppressed, 1u);
  // The hard class is a class of its own.
  EXPECT_EQ(freeze_dump_policy_observe(&p, WEDGE_HARD_FREEZE, 0), 1);
  EXPECT_EQ(p.hard_failures, 0u);
}

TEST(FreezePolicy, FatalKindFourAndOthersChangeNothing) {
  FreezeDumpPolicy p{};
  freeze_dump_policy_observe(&p, WEDGE_SLOW_FRAMES, 0);
  // Copied while a request is pending, so the comparison also shows that the pending kind
  // survives. The healthy beat with the fatal flag set must not add to the healthy count either.
  const FreezeDumpPolicy before = p;
  struct Case {
    uint32_t kind;
    int fatal;
  } cases[] = {{WEDGE_HARD_FREEZE, 1}, {WEDGE_HEALTHY, 1}, {WEDGE_FATAL, 0}, {9, 0}};
  for (const Case &c : cases) {
    EXPECT_EQ(freeze_dump_policy_observe(&p, c.kind, c.fatal), 0) << c.kind;
    EXPECT_EQ(std::memcmp(&p, &before, sizeof p), 0) << c.kind;
  }
  EXPECT_EQ(freeze_dump_policy_observe(nullptr, WEDGE_HARD_FREEZE, 0), 0);
  FreezeDumpPolicy idle{};
  // Without a request there is no class to charge, so the result is ignored.
  freeze_dump_policy_record_result(&idle, 0);  // nothing pending
  EXPECT_EQ(idle.failed, 0u);
}

// ---- names and windows ---------------------------------------------------------------------------
TEST(FreezeDumpPath, FitsOrFails) {
  char buf[128];
  EXPECT_EQ(freeze_dump_format_path(buf, sizeof buf, "psx-runtime", 1700000000, 0), 1);
  EXPECT_STREQ(buf, "psx_freeze_dump_psx-runtime_1700000000_0.json");
  // "psx_freeze_dump_b_-5_7.json" is 27 characters: it needs 28 bytes.
  EXPECT_EQ(freeze_dump_format_path(buf, 28, "b", -5, 7), 1);
  EXPECT_STREQ(buf, "psx_freeze_dump_b_-5_7.json");
  // One byte short leaves no room for the terminator. The call then fails and does not hand back a
  // shortened name.
  EXPECT_EQ(freeze_dump_format_path(buf, 27, "b", -5, 7), 0);
  EXPECT_EQ(freeze_dump_format_path(nullptr, 128, "b", 0, 0), 0);
  EXPECT_EQ(freeze_dump_format_path(buf, 128, nullptr, 0, 0), 0);
  EXPECT_EQ(freeze_dump_format_path(buf, 0, "b", 0, 0), 0);
}

TEST(FreezeDumpWindows, RingAndNumberedSelections) {
  // The count is the smallest of counter, slots and cap, and the first slot is the head minus that
  // count, wrapped round the ring. With head 2 and a count of 5 in 16 slots, 2 - 5 + 16 = 13, so
  // the window runs from slot 13 through 15 and on to 1.
  struct Ring {
    uint64_t counter, slots, head;
    uint32_t cap;
    uint64_t n, first;
  } rings[] = {
      {0, 16, 0, 100, 0, 0},     // empty
      {5, 16, 5, 100, 5, 0},     // not full: from counter - n
      {5, 16, 5, 2, 2, 3},       // capped
      {40, 16, 8, 100, 16, 8},   // wrapped: the whole ring from the head
      {40, 16, 8, 3, 3, 5},      // wrapped and capped
      {40, 16, 2, 5, 5, 13},     // the window crosses slot 0
  };
  for (const Ring &r : rings) {
    uint64_t first = 99;
    EXPECT_EQ(freeze_dump_ring_window(r.counter, r.slots, r.head, r.cap, &first), r.n) << r.counter << "/" << r.cap;
    // An empty window has no first slot, so none is checked.
    if (r.n) {
      EXPECT_EQ(first, r.first) << r.counter << "/" << r.head << "/" << r.cap;
    }
  }
  // Here the first value is a record number and not a slot: counter minus count, so 50000 - 36000
  // = 14000. It is defined for an empty window too, as the last case shows: a cap of 0 gives a
  // count of 0 and a first of 10.
  struct Numbered {
    uint64_t counter, slots;
    uint32_t cap;
    uint64_t n, first;
  } numbered[] = {
      {0, 36000, 3600, 0, 0},
      {100, 36000, 3600, 100, 0},
      {5000, 36000, 3600, 3600, 1400},
      {50000, 36000, 40000, 36000, 14000},
      {10, 36000, 0, 0, 10},
  };
  for (const Numbered &r : numbered) {
    // 99 is no case's answer, so a function that leaves the value unset is noticed.
    uint64_t first = 99;
    EXPECT_EQ(freeze_dump_numbered_window(r.counter, r.slots, r.cap, &first), r.n) << r.counter << "/" << r.cap;
    EXPECT_EQ(first, r.first) << r.counter << "/" << r.cap;
  }
}

TEST(FreezeDumpSections, NullFileWritesNothingAndEmptyStoresPrintEmptyLists) {
  void (*writers[])(FreezeDumpFile *, uint32_t) = {
      debug_server_freeze_dump_wtrace_all_json,    debug_server_freeze_dump_wtrace_json,
      debug_server_freeze_dump_frame_history_json, debug_server_freeze_dump_sio_pc_json,
      debug_server_freeze_dump_thread_trace_json,  debug_server_freeze_dump_restore_trace_json,
      debug_server_freeze_dump_fn_entry_json,      debug_server_freeze_dump_dirty_block_json};
  char buf[256];
  for (auto w : writers) {
    // A writer must return at once on a null file.
    w(nullptr, 10);
    // The descriptor is -1, as no file is behind it: two characters fit in the buffer and can be
    // read from there. The text has no terminator to rely on, so its length comes from f.pos.
    FreezeDumpFile f{-1, buf, sizeof buf, 0, 0};
    w(&f, 10);
    EXPECT_EQ(std::string(buf, f.pos), "[]");
  }
}

// ---- the ring and the heartbeat file ---------------------------------------------------------------
TEST_F(Freeze, RingOldestFirstAndEveryHeartbeatFileParses) {
  InTempDir dir;
  FreezeBeat ring[FREEZE_RING_SIZE];
  for (int i = 1; i <= 70; ++i) {
    // The cycle count numbers the beats, which tells later which of them the ring still holds.
    s_sample.cyc = (uint64_t)i * 1000;
    beats(1, 60);
    // Parsing after each beat covers the ring while it fills, at the moment it is full and after
    // it wraps.
    Value hb = parse_report(dir.file(FREEZE_HEARTBEAT_FILE));
    int held = i < FREEZE_RING_SIZE ? i : FREEZE_RING_SIZE;
    ASSERT_EQ(hb["ring"].items.size(), (size_t)held) << i;
    EXPECT_EQ(hb["ring"].items.back()["cyc"].num, i * 1000.0);
    EXPECT_EQ(freeze_heartbeat_test_ring(ring, FREEZE_RING_SIZE), held);
    // The ring holds 64 beats. At beat 64 the oldest is still beat 1; at beat 70 it is beat 7, so
    // 7000.
    EXPECT_EQ(ring[0].cyc, (uint64_t)(i < FREEZE_RING_SIZE ? 1000 : (i - 63) * 1000)) << i;
  }
  // No temporary may be left behind once a beat is over.
  EXPECT_FALSE(exists(dir.file(FREEZE_HEARTBEAT_TMP_FILE)));
  EXPECT_TRUE(dumps_here().empty());
}

// On a full disk the beat leaves the last file as it was and no temporary; with no file yet, none.
TEST_F(Freeze, AFullDiskLeavesTheLastHeartbeatAndNoTemporary) {
  InTempDir dir;
  // The checks are returned as one bool, which on_full_disk passes back to the EXPECT outside.
  EXPECT_TRUE(debugtest::on_full_disk([&] {
    beats(1, 60);
    return !exists(dir.file(FREEZE_HEARTBEAT_FILE)) && !exists(dir.file(FREEZE_HEARTBEAT_TMP_FILE));
  }));
  // 4242 and 5353 mark the last beat that was written and the one that could not be.
  s_sample.cyc = 4242;
  beats(1, 60);
  const std::string last = testsupport::read_text(dir.file(FREEZE_HEARTBEAT_FILE));
  EXPECT_TRUE(debugtest::on_full_disk([&] {
    s_sample.cyc = 5353;
    beats(1, 60);
    // Comparing the whole text catches a file cut short as well as one replaced.
    return testsupport::read_text(dir.file(FREEZE_HEARTBEAT_FILE)) == last &&
           !exists(dir.file(FREEZE_HEARTBEAT_TMP_FILE));
  }));
  EXPECT_EQ(parse_report(dir.file(FREEZE_HEARTBEAT_FILE))["ring"].items.back()["cyc"].num, 4242.0);
}

TEST_F(Freeze, HeartbeatFileMembersAndFormats) {
  InTempDir dir;
  s_sample.frame = 77;
  s_sample.cur_fn = 0x80012345u;
  s_sample.sio_stat = 0x2B;
  s_sample.t1_count = 300;
  s_sample.t1_mode = 0x0310;  // clock source 3, interrupt on target
  s_sample.in_exc = 1;
  s_sample.mc_max = 4;
  s_sample.tcp_ms = 9;
  freeze_heartbeat_test_beat();
  Value hb = parse_report(dir.file(FREEZE_HEARTBEAT_FILE));
  // The full list in written order: a member added, dropped or moved in the heartbeat writer has
  // to be changed here too.
  const std::vector<std::string> expected = {
      "backend", "wall_clock_epoch", "frame_count", "psx_cycle_count", "current_func", "last_store_pc",
      "total_checks", "dispatch_count", "in_exception", "post_exception_cooldown", "exception_entries",
      "exception_reentry_blocks", "sio_irq_pending", "sio_irq_countdown", "sio_stat", "sio_ctrl", "sio_card_active",
      "i_stat", "i_mask", "mc_max_state", "tx_writes", "dirty_ram_blocks", "dirty_ram_insns",
      "dirty_pump_max_gap_insns", "dirty_pump_count", "t1_count", "t1_target", "t1_mode", "t1_clock_src",
      "t1_irq_on_target", "t1_irq_fired", "bail_top_site_ra", "bail_top_wild_pc", "bail_top_site_sp",
      "bail_top_guest_sp", "bail_top_count", "bail_unique_keys", "bail_first_site_ra", "bail_first_wild_pc",
      "bail_first_frame", "bail_first_in_exc", "ra_tw_latched", "ra_tw_site", "ra_tw_pc", "ra_tw_prev_ra",
      "ra_tw_frame", "ra_tw_in_exc", "ra_tw_sp", "vblank_raise_count", "vblank_deliver_count", "vblank_ack_count",
      "irq_deliver_count", "tcp_send_stall_ms", "tcp_clients_dropped", "bail_first", "bail_resolved",
      "bail_flattened", "bail_anomaly", "automatic_freeze_dumps", "failed_freeze_dumps", "suppressed_freeze_events",
      "automatic_freeze_dump_limit", "fatal", "ring", "cpu", "scratchpad", "ram_peeks"};
  EXPECT_EQ(keys_of(hb), expected);
  EXPECT_EQ(hb["backend"].str, "psx-runtime");
  EXPECT_EQ(hb["wall_clock_epoch"].num, (double)kWall);
  EXPECT_EQ(hb["current_func"].str, "0x80012345");
  EXPECT_EQ(hb["sio_stat"].str, "0x002B");
  EXPECT_EQ(hb["t1_mode"].str, "0x0310");
  // Both values are unpacked from the mode word: bits 8 and 9 of 0x0310 give 3, and bit 4 gives 1.
  EXPECT_EQ(hb["t1_clock_src"].num, 3);
  EXPECT_EQ(hb["t1_irq_on_target"].num, 1);
  // One dump for the hard class and one for the soft class.
  EXPECT_EQ(hb["automatic_freeze_dump_limit"].num, 2);
  // Without a fatal reason the member is still there, as null.
  EXPECT_EQ(hb["fatal"].type, Value::Null);
  const Value &beat = hb["ring"].items.at(0);
  const std::vector<std::string> beat_keys = {"wall", "frame", "cyc", "exc_re", "dirty_insns", "cur_fn", "store_pc",
                                              "i_stat", "sio_stat", "sio_ctrl", "in_exc", "mc_max", "t1_count",
                                              "t1_irq_fired", "tcp_ms"};
  EXPECT_EQ(keys_of(beat), beat_keys);
  EXPECT_EQ(beat["frame"].num, 77);
  EXPECT_EQ(beat["in_exc"].num, 1);
  EXPECT_EQ(beat["t1_count"].num, 300);
  EXPECT_EQ(beat["tcp_ms"].num, 9);
  // Without a CPU context the registers read zero; the scratchpad is 1,024 bytes of hex.
  EXPECT_EQ(hb["cpu"]["pc"].str, "0x00000000");
  EXPECT_EQ(hb["cpu"]["gpr"].items.size(), 32u);
  EXPECT_EQ(hb["scratchpad"].str.size(), 2048u);
  EXPECT_EQ(keys_of(hb["ram_peeks"]), (std::vector<std::string>{"ra", "s0", "jal_target", "overlay_80165000"}));
  EXPECT_EQ(hb["ram_peeks"]["overlay_80165000"]["len"].num, 64);
  // An address that cannot be worked out leaves an empty peek, not a missing member.
  EXPECT_EQ(hb["ram_peeks"]["jal_target"]["len"].num, 0);
}

TEST_F(Freeze, CpuBlockShowsTheRegisteredContext) {
  InTempDir dir;
  CPUState cpu{};
  cpu.pc = 0x80010008u;
  cpu.gpr[31] = 0x80010010u;
  // Bit 0 is the current interrupt enable and bit 10 the mask of hardware interrupt 2, which the
  // file shows as iec and im2.
  cpu.cop0[PSX_COP0_SR] = 0x00000401u;
  // Register 0 keeps its zero and 31 is set above. Each of the others gets its own number, so a
  // shifted list would show.
  for (int i = 1; i < 31; ++i) cpu.gpr[i] = 0x100u + (uint32_t)i;
  debug_server_set_cpu(&cpu);
  freeze_heartbeat_test_beat();
  // The context is a local variable, so it must be unregistered before the test returns or the
  // next beat would read a dead object.
  debug_server_set_cpu(nullptr);
  Value hb = parse_report(dir.file(FREEZE_HEARTBEAT_FILE));
  EXPECT_EQ(hb["cpu"]["pc"].str, "0x80010008");
  EXPECT_EQ(hb["cpu"]["iec"].num, 1);
  EXPECT_EQ(hb["cpu"]["im2"].num, 1);
  EXPECT_EQ(hb["cpu"]["gpr"].items.at(5).str, "0x00000105");
  // The peek begins 0x20 bytes before the return address: 0x80010010 - 0x20 = 0x8000FFF0. Its 64
  // bytes thus show code on both sides of it.
  EXPECT_EQ(hb["ram_peeks"]["ra"]["addr"].str, "0x8000FFF0");
  EXPECT_EQ(hb["ram_peeks"]["ra"]["len"].num, 64);
}

TEST_F(Freeze, FatalReasonQuotedAndNoAutomaticDump) {
  InTempDir dir;
  // The start is 18 characters. The two quotes and the backslash take two each in the file, which
  // makes 21, and the newline becomes a space. That leaves 383 - 21 = 362 places for the x's, so
  // the room is counted in escaped characters.
  std::string reason = "disc \"gone\" \\ now\n";
  reason += std::string(500, 'x');
  g_psx_fatal_reason = reason.c_str();
  // Without a fatal reason these beats would be a hard freeze from the 20th on. The reason keeps
  // the policy out altogether, so no episode opens.
  beats(40, 0);  // frozen all the way
  Value hb = parse_report(dir.file(FREEZE_HEARTBEAT_FILE));
  // 18 characters, three of them escaped, then as many as fit 383.
  std::string expected = "disc \"gone\" \\ now " + std::string(383 - 21, 'x');
  EXPECT_EQ(hb["fatal"].str, expected);
  EXPECT_EQ(hb["automatic_freeze_dumps"].num, 0);
  EXPECT_TRUE(dumps_here().empty());
  EXPECT_EQ(policy().episode_active, 0);
}

// ---- dumps --------------------------------------------------------------------------------------
TEST_F(Freeze, FewerThanTwentyBeatsNeverDump) {
  InTempDir dir;
  // The 19th beat still has no partner 19 beats back, so nothing is classified, however still the
  // frames are.
  beats(19, 0);
  EXPECT_TRUE(dumps_here().empty());
  EXPECT_EQ(freeze_heartbeat_test_sequence(), 0u);
  beats(1, 0);
  EXPECT_EQ(dumps_here(), std::vector<std::string>{dump_name(0)});
}

TEST_F(Freeze, HardFreezeDumpMembersAndSections) {
  InTempDir dir;
  // A constant count is no storm. It is set only so that the dump has a value to show.
  s_sample.exc_re = 12;
  beats(20, 0);
  // Stops here when there is no dump, before the parser is given a missing file.
  ASSERT_TRUE(exists(dir.file(dump_name(0))));
  Value d = parse_report(dir.file(dump_name(0)));
  const std::vector<std::string> expected = {
      "backend", "wall_clock_epoch", "frame_count", "psx_cycle_count", "current_func", "last_store_pc",
      "total_checks", "dispatch_count", "in_exception", "exception_entries", "exception_reentry_blocks", "sio_stat",
      "sio_ctrl", "sio_card_active", "i_stat", "i_mask", "mc_max_state", "tx_writes", "dirty_ram_blocks",
      "dirty_ram_insns", "dirty_pump_max_gap_insns", "dirty_pump_count", "tcp_send_stall_ms", "tcp_clients_dropped",
      "bail_first", "bail_resolved", "bail_flattened", "bail_anomaly", "present_slow_count",
      "present_vsync_disabled", "wedge_kind", "wedge_kind_name", "caps", "heartbeat_ring", "wtrace_all", "wtrace",
      "frame_history", "sio_pc_trace", "thread_trace", "restore_trace", "fn_entry", "dirty_block", "main_stack",
      "main_stack_samples", "cpu", "scratchpad", "ram_peeks"};
  EXPECT_EQ(keys_of(d), expected);
  EXPECT_EQ(d["wedge_kind"].num, 1);
  EXPECT_EQ(d["wedge_kind_name"].str, "hard_freeze");
  EXPECT_EQ(d["exception_reentry_blocks"].num, 12);
  const std::vector<std::pair<std::string, double>> caps = {
      {"wtrace_all", 262144}, {"wtrace", 65536}, {"frames", 3600}, {"sio_pc", 65536},
      {"thread", 65536},      {"restore", 65536}, {"fn_entry", 65536}, {"dirty_block", 262144}};
  ASSERT_EQ(d["caps"].members.size(), caps.size());
  // Members are compared by position, so the order of the caps is checked along with their values.
  for (size_t i = 0; i < caps.size(); ++i) {
    EXPECT_EQ(d["caps"].members[i].first, caps[i].first);
    EXPECT_EQ(d["caps"].members[i].second.num, caps[i].second);
  }
  EXPECT_EQ(d["heartbeat_ring"].items.size(), 20u);
  // The stores are empty in this test, but their sections must still be present as arrays.
  for (const char *s : {"wtrace_all", "wtrace", "frame_history", "sio_pc_trace", "thread_trace", "restore_trace",
                        "fn_entry", "dirty_block"}) {
    EXPECT_EQ(d[s].type, Value::Array) << s;
    EXPECT_TRUE(d[s].items.empty()) << s;
  }
  // No emulation thread is known: the walk is empty.
  EXPECT_TRUE(d["main_stack"].items.empty());
  EXPECT_TRUE(d["main_stack_samples"].items.empty());
  EXPECT_EQ(policy().written, 1u);
  // The same episode asks nothing more; 20 healthy beats end it and a new freeze is suppressed.
  beats(30, 0);
  beats(20, 60);
  // The last healthy beat has to become the far end of the window before the frames stand still
  // across it. That takes 19 frozen beats, so 25 are enough to open the new episode.
  beats(25, 0);
  EXPECT_EQ(dumps_here().size(), 1u);
  EXPECT_EQ(policy().suppressed, 1u);
  Value hb = parse_report(dir.file(FREEZE_HEARTBEAT_FILE));
  EXPECT_EQ(hb["automatic_freeze_dumps"].num, 1);
  EXPECT_EQ(hb["suppressed_freeze_events"].num, 1);
}

TEST_F(Freeze, DirtyBlockSectionShowsTheLatestRecord) {
  InTempDir dir;
  g_dirty_ram_block_log = DirtyRamBlockLogEntry{6, 0x80100000u, 0x80010044u, 1, 2, 3, 4, 5, 6, 0x801FFF00u, 33};
  // The counter is one past the newest record: 7 goes with record 6, so the record is shown. With
  // 9 the newest would be 8, and record 6 is left out.
  g_dirty_ram_block_log_seq = 7;
  beats(20, 0);
  Value d = parse_report(dir.file(dump_name(0)));
  ASSERT_EQ(d["dirty_block"].items.size(), 1u);
  EXPECT_EQ(d["dirty_block"].items[0]["target"].str, "0x80100000");
  EXPECT_EQ(d["dirty_block"].items[0]["frame"].num, 33);
  // A record whose number is not the last one made is not shown.
  g_dirty_ram_block_log_seq = 9;
  // The reset gives back the spent hard dump and starts the numbering again, so that a second dump
  // can be made in the same test.
  freeze_heartbeat_test_reset();
  freeze_heartbeat_test_set_source(test_source);
  beats(20, 0);
  EXPECT_TRUE(parse_report(dir.file(dump_name(1)))["dirty_block"].items.empty());  // 0 is taken
  // The fixture does not touch the block log, so the test empties it for the tests that expect an
  // empty section.
  g_dirty_ram_block_log = DirtyRamBlockLogEntry{};
  g_dirty_ram_block_log_seq = 0;
}

TEST_F(Freeze, SlowFramesThenHardFreezeGivesASecondDump) {
  InTempDir dir;
  // Fills the window with healthy beats first, so the trouble arises in a running game.
  beats(20, 60);
  // At the 19th slow beat the far end is the last healthy one, only 4 frames back, and the soft
  // dump is made. The 20th beat belongs to the same episode.
  slow_beats(20);
  EXPECT_EQ(dumps_here().size(), 1u);
  // The frames stop for a whole window, so the soft episode turns hard and may dump once more.
  beats(20, 0);
  std::vector<std::string> names = dumps_here();
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(parse_report(dir.file(dump_name(0)))["wedge_kind_name"].str, "slow_frames");
  EXPECT_EQ(parse_report(dir.file(dump_name(1)))["wedge_kind_name"].str, "hard_freeze");
}

TEST_F(Freeze, NameTooLongCountsAFailureAndRaisesTheSequence) {
  InTempDir dir;
  // The name takes 45 characters and a terminator, so 40 bytes cannot hold it.
  freeze_heartbeat_test_set_name_room(40);  // shorter than any dump name
  beats(20, 0);
  // The number is used up even though no file was made, so the retry gets a new name.
  EXPECT_EQ(freeze_heartbeat_test_sequence(), 1u);
  EXPECT_EQ(policy().failed, 1u);
  EXPECT_FALSE(policy().episode_active);
  freeze_heartbeat_test_set_name_room(128);
  beats(1, 0);  // the next unhealthy beat tries again, under the next number
  EXPECT_EQ(dumps_here(), std::vector<std::string>{dump_name(1)});
}

TEST_F(Freeze, TakenNameIsSteppedOverAndKept) {
  InTempDir dir;
  testsupport::write_text(dir.file(dump_name(0)), "earlier run\n");
  beats(20, 0);
  // An existing file must never be overwritten, as it may hold the only record of an earlier
  // freeze.
  EXPECT_EQ(testsupport::read_text(dir.file(dump_name(0))), "earlier run\n");
  ASSERT_TRUE(exists(dir.file(dump_name(1))));
  EXPECT_EQ(parse_report(dir.file(dump_name(1)))["wedge_kind"].num, 1);
  // Number 0 was found taken and 1 was written, so the next dump would be 2.
  EXPECT_EQ(freeze_heartbeat_test_sequence(), 2u);
}

TEST_F(Freeze, RefusingFolderFailsThriceThenSpendsTheClass) {
  InTempDir dir;
  // A working folder that no longer exists refuses every new file.
  ASSERT_EQ(mkdir(dir.file("gone").c_str(), 0755), 0);
  // The process stands in the folder while it is removed. It then has a working folder in which no
  // file can be created, whatever rights it runs with.
  ASSERT_EQ(chdir(dir.file("gone").c_str()), 0);
  ASSERT_EQ(rmdir(dir.file("gone").c_str()), 0);
  beats(20, 0);
  EXPECT_EQ(policy().failed, 1u);
  EXPECT_FALSE(policy().episode_active);
  // Each failure ends its episode, so each further beat makes exactly one new attempt.
  beats(1, 0);
  beats(1, 0);
  EXPECT_EQ(policy().failed, 3u);
  EXPECT_EQ(policy().hard_failures, 3u);
  EXPECT_TRUE(policy().hard_spent);
  // The fourth event finds the class spent: nothing is tried, and it counts as suppressed.
  beats(1, 0);
  EXPECT_EQ(policy().failed, 3u);
  EXPECT_EQ(policy().suppressed, 1u);
  // Back to a real folder, since the search below looks in the working folder.
  ASSERT_EQ(chdir(dir.file("").c_str()), 0);
  EXPECT_TRUE(dumps_here().empty());
}

TEST_F(Freeze, FatalDumpOncePerProcessWithoutWalks) {
  InTempDir dir;
  // Three beats are far from a full window: a fatal dump does not wait for a verdict.
  beats(3, 60);
  freeze_heartbeat_test_adopt_thread();  // the fatal path runs on the emulation thread
  freeze_heartbeat_fatal_dump("boom");
  // The second call must add no file, whatever its reason.
  freeze_heartbeat_fatal_dump("again");
  ASSERT_EQ(dumps_here(), std::vector<std::string>{dump_name(0)});
  Value d = parse_report(dir.file(dump_name(0)));
  EXPECT_EQ(d["wedge_kind"].num, 4);
  EXPECT_EQ(d["wedge_kind_name"].str, "fatal");
  EXPECT_EQ(d["heartbeat_ring"].items.size(), 3u);
  EXPECT_TRUE(d["main_stack"].items.empty());
  EXPECT_TRUE(d["main_stack_samples"].items.empty());
  // The dump says only that the stop was fatal; the reason's text stays out of it.
  EXPECT_EQ(testsupport::read_text(dir.file(dump_name(0))).find("boom"), std::string::npos);
}

// ---- stack walks of a spinning emulation thread --------------------------------------------------
class SpinningThread {
 public:
  SpinningThread() {
    thread_ = std::thread([this] {
      freeze_heartbeat_test_adopt_thread();
      // Stored after the thread is registered. The other way round, the first walk could find no
      // emulation thread.
      adopted_.store(1);
      freeze_test_spin_here(&stop_);
    });
    while (adopted_.load() == 0) std::this_thread::yield();
  }
  ~SpinningThread() {
    // The flag must be raised before the join, or the join would wait for ever.
    __atomic_store_n(&stop_, 1, __ATOMIC_RELAXED);
    thread_.join();
  }

 private:
  // A plain int, because the exported function takes an int pointer. Both sides reach it through
  // the atomic builtins only.
  int stop_ = 0;
  std::atomic<int> adopted_{0};
  std::thread thread_;
};

// Looks for the function anywhere in the walk and then asks for a module and an rva that begins
// with 0x. rfind with position 0 is a test of the prefix.
bool names_spinner(const Value &walk) {
  for (const Value &f : walk.items)
    if (f["symbol"].str == "freeze_test_spin_here") return f.has("module") && f["rva"].str.rfind("0x", 0) == 0;
  return false;
}

TEST_F(Freeze, HardFreezeWalkNamesTheSpinningFunction) {
  InTempDir dir;
  SpinningThread spinner;
  beats(20, 0);
  Value d = parse_report(dir.file(dump_name(0)));
  const Value &walk = d["main_stack"];
  ASSERT_FALSE(walk.items.empty());
  // The walk starts at the interrupted instruction, not in the handler that stopped the thread.
  EXPECT_EQ(walk.items[0]["symbol"].str, "freeze_test_spin_here");
  EXPECT_TRUE(names_spinner(walk)) << testsupport::read_text(dir.file(dump_name(0))).substr(0, 3000);
  for (size_t i = 0; i < walk.items.size(); ++i) {
    EXPECT_EQ(walk.items[i]["depth"].num, (double)i);
    // An address is 0x and 16 digits, which makes 18 characters, padded so that all have the same
    // width.
    EXPECT_EQ(walk.items[i]["addr"].str.size(), 18u);
  }
  // A hard freeze gets one walk, since the thread is stuck in one place. The samples are for soft
  // wedges, where it may move.
  EXPECT_TRUE(d["main_stack_samples"].items.empty());
}

TEST_F(Freeze, SoftWedgeTakesEightSamples) {
  InTempDir dir;
  SpinningThread spinner;
  // The 20th beat is the first with a full window, 5 frames long, so the soft dump comes at once.
  slow_beats(20);
  Value d = parse_report(dir.file(dump_name(0)));
  EXPECT_EQ(d["wedge_kind_name"].str, "slow_frames");
  EXPECT_TRUE(d["main_stack"].items.empty());
  ASSERT_EQ(d["main_stack_samples"].items.size(), 8u);
  // The thread never leaves the function, so it has to appear in each of the eight.
  for (const Value &walk : d["main_stack_samples"].items) EXPECT_TRUE(names_spinner(walk));
}

TEST_F(Freeze, NoWalkOfTheCallingThreadItself) {
  InTempDir dir;
  // The test's own thread now counts as the emulation thread, and it also makes the beats. To walk
  // it, the dump would have to stop the thread it is running on, so both sections stay empty.
  freeze_heartbeat_test_adopt_thread();
  slow_beats(20);
  Value d = parse_report(dir.file(dump_name(0)));
  EXPECT_TRUE(d["main_stack"].items.empty());
  EXPECT_TRUE(d["main_stack_samples"].items.empty());
  char buf[64];
  FreezeDumpFile f{-1, buf, sizeof buf, 0, 0};
  // The same rule holds when the section writer is called directly, with no dump around it.
  freeze_dump_main_stack_json(&f);
  EXPECT_EQ(std::string(buf, f.pos), "[]");
}

// ---- the real thread, in a child process ------------------------------------------------------
TEST(FreezeChild, StartKeepsThirtyOneCharactersAndASecondStartChangesNothing) {
  // Only the child works in this folder; the test's own working folder stays as it is.
  testsupport::TempDir dir;
  const std::string name40 = "backend-name-of-forty-characters-0123456";
  ASSERT_EQ(name40.size(), 40u);
  // The real heartbeat thread runs in a process of its own, so it cannot beat into the state that
  // the other tests step by hand.
  debugtest::ChildRun r = debugtest::run_child(dir.path(), {"heartbeat", name40});
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string kept = name40.substr(0, 31);
  // A second start also reports 1, and the name printed after it is still the first 31 of the 40
  // characters.
  EXPECT_NE(r.output.find("started=1 again=1 backend=" + kept + "\n"), std::string::npos) << r.output;
  Value hb = parse_report(dir.file(FREEZE_HEARTBEAT_FILE));
  EXPECT_EQ(hb["backend"].str, kept);
  // At least one beat must have been made by the thread itself, as this test makes none.
  EXPECT_FALSE(hb["ring"].items.empty());
}

}  // namespace
