// RAM code diagnostics: the fixed-address dispatch records, the cross-boundary probe's watch list,
// records, report and trip (which stops the run, so it runs in a child), and the log marker.
#include <unistd.h>

#include <string>
#include <vector>

#include "debug/diag_frame.h"
#include "ramcode/dirty_ram_diag.h"
#include "tests/support/in_child.h"
#include "tests/ramcode/ramcode_fixture.h"
#include "tests/support/test_support.h"

namespace {

// The watch list and the switches outlast a test, so the fixture clears them afterwards; otherwise
// a trip limit set by one test could stop a later one.
class Xprobe : public RamcodeTest {
 protected:
  void TearDown() override {
    dirty_ram_xprobe_watch_set(nullptr);
    dirty_ram_xprobe_arm(0, 0, 0);
    testsupport::set_switch("PSX_XPROBE_WATCH", nullptr);
    testsupport::set_switch("PSX_XPROBE_FRAME_TRIP", nullptr);
    testsupport::set_switch("PSX_XPROBE_WARMUP", nullptr);
    RamcodeTest::TearDown();
  }
  // Reads the list back through its public count and getter, in stored order, so that a test can
  // compare it whole.
  static std::vector<uint32_t> watch() {
    std::vector<uint32_t> v;
    for (int32_t i = 0; i < dirty_ram_xprobe_watch_count(); ++i) {
      uint32_t x = 0;
      dirty_ram_xprobe_watch_get(i, &x);
      v.push_back(x);
    }
    return v;
  }
  // The JSON writer returns the length it wrote, and the string is cut to that; 1 MiB leaves ample
  // room for the reports made here.
  static std::string report() {
    std::string s(1 << 20, '\0');
    s.resize((size_t)dirty_ram_xprobe_json(s.data(), (int)s.size()));
    return s;
  }
};

TEST_F(Xprobe, WatchListReadsCNotationFromTheEnvironment) {
  // Hexadecimal, decimal and hexadecimal, separated by a comma and blank and by a semicolon.
  testsupport::set_switch("PSX_XPROBE_WATCH", "0x8001A954, 80046264;0x80010000");
  // Entries are kept as physical addresses, without the segment bits: 8001A954h becomes 0001A954h.
  // The second entry has no 0x prefix, so it is the decimal number 80046264 (04C568B8h), which the
  // mask leaves as it is.
  EXPECT_EQ(watch(), (std::vector<uint32_t>{0x0001A954u, 80046264u & 0x1FFFFFFFu, 0x00010000u}));
  struct Case {
    const char *text;
    std::vector<uint32_t> want;
  } cases[] = {
      {"010 0x10\t16", {8u, 16u, 16u}}, // leading 0 is octal
      {"5, x7, 9", {5u}},              // stops at the first non-number
      {"", {}},
      {nullptr, {}},
  };
  // Each call replaces the list instead of adding to it: the empty text must leave nothing of the
  // 5 set just before.
  for (const Case &c : cases) {
    dirty_ram_xprobe_watch_set(c.text);
    EXPECT_EQ(watch(), c.want) << (c.text ? c.text : "(null)");
  }
  std::string many;
  // One number more than the list holds. The 33rd is dropped and the first 32 stay, so index 31
  // holds the number 32.
  for (int i = 1; i <= 33; ++i)
    many += std::to_string(i) + ",";
  dirty_ram_xprobe_watch_set(many.c_str());
  EXPECT_EQ(dirty_ram_xprobe_watch_count(), 32);
  uint32_t out = 0xDEADu;
  EXPECT_EQ(dirty_ram_xprobe_watch_get(31, &out), 1);
  EXPECT_EQ(out, 32u);
  // A marker value: a refused index must return 0 and leave the caller's variable untouched.
  out = 0xDEADu;
  EXPECT_EQ(dirty_ram_xprobe_watch_get(-1, &out), 0);
  EXPECT_EQ(dirty_ram_xprobe_watch_get(32, &out), 0);
  EXPECT_EQ(out, 0xDEADu);
}

// A frame's count moves to the history once a later frame has dispatched: the three of frame 5 are
// there, while frame 6 is still current with one. A site that was never dispatched shows frame
// 4294967295 (FFFFFFFFh). The exact counts need records that no other test has touched.
TEST_F(Xprobe, SiteRecordClosesEachFrame) {
  IN_CHILD({
    s_frame_count = 5;
    for (int i = 0; i < 3; ++i)
      dirty_ram_site_note_dispatch(0x8001A954u);
    s_frame_count = 6;
    dirty_ram_site_note_dispatch(0x8001A954u);
    dirty_ram_site_note_dispatch(0x80010000u); // not a probe address
    std::string s(4096, '\0');
    s.resize((size_t)dirty_ram_re954_json(s.data(), (int)s.size()));
    EXPECT_NE(s.find("  \"dispatch_8001A954\": {\"max_per_frame\":3,\"cur_frame\":6,\"cur_count\":1,"
                     "\"history\":[{\"f\":5,\"n\":3,\"cyc\":"),
              std::string::npos)
        << s;
    EXPECT_NE(s.find("\"dispatch_80046264\": {\"max_per_frame\":0,\"cur_frame\":4294967295,\"cur_count\":0,"
                     "\"history\":[]},\n"),
              std::string::npos)
        << s;
    EXPECT_EQ(s.rfind(",\n"), s.size() - 2) << "members for the run report";
    char small[40];
    EXPECT_LT(dirty_ram_re954_json(small, (int)sizeof small), (int)sizeof small);
  });
}

// The last argument of a note selects the record: 0 gives site 20 with gpr[4] as its data, 1 gives
// site 21 with gpr[2]. Frame 40 therefore counts two crossings, one of each, and the unwatched
// target adds nothing. The KSEG1 address matches because segment bits are ignored.
TEST_F(Xprobe, ReportListsWatchedCrossingsAndStaysInsideItsBuffer) {
  IN_CHILD({
    dirty_ram_xprobe_watch_set("0x8001A954");
    s_frame_count = 40;
    cpu.gpr[4] = 0x1234u;
    cpu.gpr[2] = 0x5678u;
    dirty_ram_xprobe_call_note(&cpu, 0x80020000u, 0x80100010u, 0); // not watched
    dirty_ram_xprobe_call_note(&cpu, 0x8001A954u, 0x80100010u, 0);
    dirty_ram_xprobe_call_note(&cpu, 0x8001A954u, 0x80100010u, 1);
    s_frame_count = 41;
    dirty_ram_xprobe_call_note(&cpu, 0xA001A954u, 0x80100020u, 0); // the same target through KSEG1
    const std::string r = report();
    EXPECT_EQ(r.rfind("{\"tripped\": 0, \"trip_frame\": 41,", 0), 0u) << r;
    EXPECT_NE(r.find("{\"f\":40,\"cyc\":"), std::string::npos) << r;
    EXPECT_NE(r.find("\"op\":\"RES\",\"site\":20,\"src\":\"0x80100010\",\"tgt\":\"0x8001A954\",\"ds\":\"0x00001234\""),
              std::string::npos)
        << r;
    EXPECT_NE(r.find("\"site\":21,\"src\":\"0x80100010\",\"tgt\":\"0x8001A954\",\"ds\":\"0x00005678\""),
              std::string::npos)
        << r;
    EXPECT_NE(r.find("{\"f\":40,\"cr\":2,\"a954\":2,"), std::string::npos) << r;
    EXPECT_NE(r.find("\"op\":\"?\""), std::string::npos) << "detail names ops 0 to 5 only: " << r;
    EXPECT_NE(r.find("\"ist\":\"0x"), std::string::npos) << r;
    EXPECT_EQ(r.find("0x80020000"), std::string::npos) << r;
    EXPECT_EQ(r.substr(r.size() - 5), "]\n  }") << r;
    for (int size : {1, 100, 400, 800}) {
      // Four bytes beyond the size passed in, filled with a known character, so that a write past
      // the end shows.
      std::vector<char> b((size_t)size + 4, '#');
      const int n = dirty_ram_xprobe_json(b.data(), size);
      // The length must stay below the size, leaving room for a terminator; for size 1 that means
      // no text at all.
      EXPECT_LT(n, size);
      EXPECT_EQ(b[(size_t)size], '#') << size;
    }
  });
}

// With a limit of 10 and a warm-up of 3, the twenty crossings of frame 2 pass, as do the first ten
// of frame 3; the next one ends the process with code 1. Reaching the end would give code 0, and a
// failed chdir gives 3, so neither can be mistaken for the trip.
TEST_F(Xprobe, EleventhCrossingInAFrameStopsTheRun) {
  // The child makes this its working directory, so whatever the trip writes under a relative path
  // goes away with the test.
  testsupport::TempDir dir;
  dirty_ram_xprobe_watch_set("0x8001A954");
  testsupport::set_switch("PSX_XPROBE_FRAME_TRIP", "10");
  testsupport::set_switch("PSX_XPROBE_WARMUP", "3");
  EXPECT_EXIT(
      {
        if (chdir(dir.path().c_str()) != 0)
          std::_Exit(3);
        s_frame_count = 2; // before the warm-up: never trips
        for (int i = 0; i < 20; ++i)
          dirty_ram_xprobe_call_note(&cpu, 0x8001A954u, 0x80100010u, 0);
        s_frame_count = 3;
        for (int i = 0; i < 10; ++i)
          dirty_ram_xprobe_call_note(&cpu, 0x8001A954u, 0x80100010u, 0);
        std::fprintf(stderr, "ten passed\n");
        dirty_ram_xprobe_call_note(&cpu, 0x8001A954u, 0x80100010u, 0);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(1), "ten passed\n.*xprobe: interp<->compiled boundary onset trip");
}

TEST_F(Xprobe, LogMarkerWritesOneEntryUnlessFrozen) {
  // Taken beforehand, as earlier tests in the process may have advanced it. The entry carries the
  // number from before the write, and the counter then moves on by one.
  const uint64_t seq = g_dirty_ram_insn_log_seq;
  s_frame_count = 77;
  g_insn_log_frozen = 0;
  EXPECT_EQ(dirty_ram_log_marker(0x80100000u, 0xABCDu, 0x39u), 0u);
  EXPECT_EQ(g_dirty_ram_insn_log.seq, seq);
  EXPECT_EQ(g_dirty_ram_insn_log.pc, 0x80100000u);
  EXPECT_EQ(g_dirty_ram_insn_log.target, 0xABCDu);
  EXPECT_EQ(g_dirty_ram_insn_log.frame, 77u);
  EXPECT_EQ(g_dirty_ram_insn_log.transferred, 1u);
  g_insn_log_frozen = 1;
  // A frozen log returns nonzero and keeps both the entry and the counter: after two calls the
  // counter has risen by one.
  EXPECT_NE(dirty_ram_log_marker(0x80100004u, 1u, 0x38u), 0u);
  EXPECT_EQ(g_dirty_ram_insn_log.pc, 0x80100000u);
  EXPECT_EQ(g_dirty_ram_insn_log_seq, seq + 1);
  // The flag is global; left set, it would silence the log for later tests.
  g_insn_log_frozen = 0;
}

} // namespace
