// The native VSync(-1) query against our guest routine (guest/vsync_poll.S) run interpreted and
// translated on the whole machine: the same registers, stack words and cycles; the fallbacks; the
// event horizon while a disc load runs; the site lists, switches and JSON.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "VsyncPoll_funcs.h"
#include "cdrom/cdrom.h"
#include "cdrom/vsync_query_hle.h"
#include "core/exec_state.h"
#include "core/irq/interrupts.h"
#include "debug/diag_frame.h"
#include "disc_fixtures.h"
#include "tests/support/guest_machine.h"

namespace {

// Holds a native replacement for a guest polling routine to the routine's own behaviour. The
// fixture first runs the guest program, which leaves its code, pointers and counter in RAM; each
// test then builds a CPU state with known registers and calls either the guest code or the native
// entry. Results are compared as registers, saved stack words and elapsed cycles, while the JSON
// counters show which path a call took. Switches, site lists and the interrupt mask are global, so
// what one test sets can reach the next unless it is put back.
constexpr guestrun::Translation kVsync{VsyncPoll_dispatch_key, VsyncPoll_dispatch_find};
// The caller's stack pointer. The routine's frame lies below it, in the words that fresh() clears.
constexpr uint32_t kSp = 0x801FFF00u;

// outcome() fills this by position, so the order of the members must match its initializer. The
// stack words are those at kSp - 16, kSp - 12 and kSp - 8.
struct Outcome {
  uint32_t v0, v1, s0, s1, sp, ra, pc;
  uint32_t stack[3];
  uint64_t cycles;
};

class VsyncQuery : public ::testing::Test {
 protected:
  // Running the program once proves the guest code works and leaves the counter at 41, the value
  // the tests later expect in v0.
  void SetUp() override {
    m.run(VSYNC_POLL_EXE, VSYNC_POLL_SYM, true, kVsync);
    func = sym("vsync_query");
    // 3 polls of a counter of 41
    EXPECT_EQ(word(sym("result")), 123u);
  }
  // These settings outlive the fixture object, so they go back to their defaults here even after a
  // failed assertion.
  void TearDown() override {
    psx_vsync_query_hle_set_enabled(1);
    psx_vsync_query_hle_set_horizon_enabled(1);
    psx_vsync_query_hle_set_horizon_any(0);
    cdrom_init("");
    i_mask = 0;
  }
  uint32_t sym(const char *name) const { return m.im.sym.at(name); }
  // Reads the RAM buffer directly, with the address masked down to an offset, so looking at memory
  // adds no guest cycles to a measurement.
  static uint32_t word(uint32_t addr) {
    uint32_t v;
    std::memcpy(&v, memory_get_ram_ptr() + (addr & PSX_RAM_MASK), 4);
    return v;
  }
  static void poke(uint32_t addr, uint32_t v) { std::memcpy(memory_get_ram_ptr() + (addr & PSX_RAM_MASK), &v, 4); }

  // A fresh machine state with the routine about to run for the caller at ra with a0.
  CPUState fresh(uint32_t a0, uint32_t ra) {
    guestrun::reset_machine();
    CPUState cpu = guestrun::bus_cpu();
    cpu.gpr[4] = a0;
    // v0 and v1 start with marker values that show up if the routine fails to write them. s0 and
    // s1 get others, which must appear both in the stack frame and, restored, in the registers.
    cpu.gpr[2] = 0xAAAA0002u;
    cpu.gpr[3] = 0xAAAA0003u;
    cpu.gpr[16] = 0x51515151u;
    cpu.gpr[17] = 0x52525252u;
    cpu.gpr[29] = kSp;
    cpu.gpr[31] = ra;
    // Clears the 32 bytes below the stack pointer, so words saved by an earlier run cannot pass
    // for this one's.
    for (int i = 1; i <= 8; i++)
      poke(kSp - 4 * i, 0);
    return cpu;
  }
  // The start count has to be read after fresh(), which resets the machine, or the difference
  // would not be the routine's cost.
  static Outcome outcome(const CPUState &cpu, uint64_t start) {
    Outcome o{cpu.gpr[2], cpu.gpr[3], cpu.gpr[16], cpu.gpr[17], cpu.gpr[29], cpu.gpr[31], cpu.pc, {}, 0};
    for (int i = 0; i < 3; i++)
      o.stack[i] = word(kSp - 16 + 4 * i);
    o.cycles = psx_get_cycle_count() - start;
    return o;
  }
  // The guest routine itself, returning to address 0 (which ends the run).
  Outcome guest(bool translated) {
    // 0xFFFFFFFF is -1, the argument that asks for the counter without waiting.
    CPUState cpu = fresh(0xFFFFFFFFu, 0);
    const uint64_t start = psx_get_cycle_count();
    if (translated) {
      EXPECT_EQ(guestrun::run_translated(cpu, func, 1000, kVsync), 0u);
    } else {
      dirty_ram_mark_executable_range(m.im.t_addr & PSX_RAM_MASK, m.im.t_size);
      EXPECT_EQ(guestrun::run_interpreted(cpu, func, 1000), 0u);
    }
    cpu.pc = 0;
    return outcome(cpu, start);
  }
  // Enters the replay with addresses from the symbol table, so it needs no earlier configure call,
  // unlike psx_vsync_query_hle_try.
  int native(CPUState &cpu) {
    return psx_vsync_query_hle_enter(&cpu, func, sym("vs_counter"), sym("vs_gpustat_ptr"), sym("vs_timer1_ptr"),
                                     sym("vs_timer1_cache"));
  }
  Outcome native_outcome() {
    CPUState cpu = fresh(0xFFFFFFFFu, 0);
    const uint64_t start = psx_get_cycle_count();
    EXPECT_EQ(native(cpu), 1);
    return outcome(cpu, start);
  }
  static std::string stats() {
    char buf[1024];
    psx_vsync_query_hle_stats_json(buf, sizeof buf);
    return buf;
  }
  // Skips the key, its two quotes and the colon, hence size + 3; stoull then stops at the first
  // character that is not a digit. A missing key gives all ones, which wraps to 0 when 1 is added,
  // so the checks for an increase fail.
  static uint64_t member(const std::string &json, const std::string &key) {
    const size_t at = json.find("\"" + key + "\":");
    return at == std::string::npos ? ~0ull : std::stoull(json.substr(at + key.size() + 3));
  }

  testsupport::GuestMachine m;
  uint32_t func = 0;
};

TEST_F(VsyncQuery, NativeReplayEqualsTheGuestRoutine) {
  const Outcome n = native_outcome();
  EXPECT_EQ(n.v0, 41u);      // the VBlank counter
  EXPECT_EQ(n.v1, 0x1234u);  // the cached counter-1 value
  EXPECT_EQ(n.s0, 0x51515151u);
  EXPECT_EQ(n.s1, 0x52525252u);
  EXPECT_EQ(n.sp, kSp);
  EXPECT_EQ(n.stack[0], 0x51515151u); // s0, s1 and ra below the caller's sp
  EXPECT_EQ(n.stack[1], 0x52525252u);
  EXPECT_EQ(n.stack[2], 0u);
  // A floor on the cost, so that a replay charging next to nothing fails here by itself.
  EXPECT_GT(n.cycles, 30u);
  for (bool translated : {false, true}) {
    SCOPED_TRACE(translated ? "translated" : "interpreted");
    const Outcome g = guest(translated);
    EXPECT_EQ(g.v0, n.v0);
    EXPECT_EQ(g.v1, n.v1);
    EXPECT_EQ(g.s0, n.s0);
    EXPECT_EQ(g.s1, n.s1);
    EXPECT_EQ(g.sp, n.sp);
    EXPECT_EQ(g.ra, n.ra);
    EXPECT_EQ(std::memcmp(g.stack, n.stack, sizeof g.stack), 0);
    EXPECT_EQ(g.cycles, n.cycles);
  }
}

TEST_F(VsyncQuery, UnmetConditionsFallBackAndAreCounted) {
  // Not configured: try answers nothing and counts nothing.
  CPUState cpu = fresh(0xFFFFFFFFu, 0x80012345u);
  const std::string before = stats();
  EXPECT_EQ(psx_vsync_query_hle_try(&cpu, func), 0);
  EXPECT_EQ(stats(), before);
  psx_vsync_query_hle_configure(func, sym("vs_counter"), sym("vs_gpustat_ptr"), sym("vs_timer1_ptr"),
                                sym("vs_timer1_cache"));
  // Only the configured entry address counts as a call; one instruction further on, the statistics
  // stay the same to the letter.
  EXPECT_EQ(psx_vsync_query_hle_try(&cpu, func + 4), 0); // another address
  EXPECT_EQ(stats(), before);

  struct Case {
    const char *what;
    uint32_t a0;
    bool wrong_layout, precise, disabled;
    const char *counter;
  } cases[] = {
      {"wait mode", 0, false, false, false, "fallback_mode"},
      {"disabled", 0xFFFFFFFFu, false, false, true, "fallback_mode"},
      {"precise mode", 0xFFFFFFFFu, false, true, false, "fallback_diagnostic"},
      {"another build", 0xFFFFFFFFu, true, false, false, "fallback_layout"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    CPUState k = fresh(c.a0, 0x80012345u);
    // The pointer word is saved because the layout case overwrites it, and it is restored before
    // the next case.
    const uint32_t good = word(sym("vs_gpustat_ptr"));
    if (c.wrong_layout)
      poke(sym("vs_gpustat_ptr"), 0x1F801810u);
    g_precise_mode = c.precise;
    psx_vsync_query_hle_set_enabled(!c.disabled);
    const std::string s0 = stats();
    // A refused call must leave registers, pc and cycle count as they were, so that the guest
    // routine can still run from its first instruction.
    const CPUState copy = k;
    const uint64_t cyc = psx_get_cycle_count();
    EXPECT_EQ(psx_vsync_query_hle_try(&k, func), 0);
    EXPECT_EQ(std::memcmp(&k, &copy, sizeof k), 0) << "a fallback leaves the context alone";
    EXPECT_EQ(psx_get_cycle_count(), cyc);
    const std::string s1 = stats();
    EXPECT_EQ(member(s1, c.counter), member(s0, c.counter) + 1);
    // A refusal counts as a call and under its own reason, but not as handled.
    EXPECT_EQ(member(s1, "calls"), member(s0, "calls") + 1);
    EXPECT_EQ(member(s1, "handled"), member(s0, "handled"));
    poke(sym("vs_gpustat_ptr"), good);
    g_precise_mode = 0;
    psx_vsync_query_hle_set_enabled(1);
  }
  CPUState ok = fresh(0xFFFFFFFFu, 0x80012345u);
  EXPECT_EQ(psx_vsync_query_hle_try(&ok, func), 1);
  // A handled call has already returned: pc holds the caller's ra.
  EXPECT_EQ(ok.pc, 0x80012345u);
  // TearDown does not reset the configured addresses, so the test clears them itself.
  psx_vsync_query_hle_configure(0, 0, 0, 0, 0);
}

TEST_F(VsyncQuery, HorizonSkipsOnlyFromSitesWhileALoadRuns) {
  constexpr uint32_t kSite = 0x80023450u, kOther = 0x80023460u;
  psx_vsync_query_hle_add_event_horizon_site(kSite);
  // Measured with ra 0, which is not the registered site, so no skip is included.
  const uint64_t base = native_outcome().cycles; // the replay's own cost
  testsupport::TempDir dir;
  const std::string src = dir.file("src");
  std::filesystem::create_directories(src);
  testsupport::write_file(src + "/DATA.BIN", std::vector<uint8_t>(8 * 2048, 0x33));
  const discfixtures::Made disc = discfixtures::make_disc(dir, src, "HORIZON");
  ASSERT_FALSE(disc.cue.empty());

  // The first row meets all the conditions: a registered caller, a running load and an enabled
  // event. Each other row removes one of them and must cost no more than the plain replay.
  struct Case {
    const char *what;
    bool load;
    uint32_t ra;
    uint32_t away; // cycles to the next event, 0 for none enabled
    bool skips;
  } cases[] = {
      {"site during a load", true, kSite, 1000, true},
      {"unregistered site during a load", true, kOther, 1000, false},
      {"site without a load", false, kSite, 1000, false},
      {"nothing enabled during a load", true, kSite, 0, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    CPUState cpu = fresh(0xFFFFFFFFu, c.ra);
    cdrom_init(c.load ? disc.cue.c_str() : "");
    if (!c.load)
      s_frame_count += 100000; // sector bursts of earlier tests long past
    if (c.load) {
      // Port meanings depend on the index written to 0x1F801800, so it is selected before each
      // access. Parameters go in before the command byte, which starts the command.
      const auto cmd = [](uint8_t v, std::initializer_list<uint8_t> params) {
        for (uint8_t p : params) {
          psx_write_byte(0x1F801800u, 0);
          psx_write_byte(0x1F801802u, p);
        }
        psx_write_byte(0x1F801800u, 0);
        psx_write_byte(0x1F801801u, v);
        while (psx_read_byte(0x1F801800u) & 0x80u) // busy until the controller takes it
          psx_advance_cycles(4096);
        psx_write_byte(0x1F801800u, 1); // acknowledged at once
        psx_write_byte(0x1F801803u, 0x07);
      };
      // Setloc takes minutes, seconds and frames in BCD: 00:02:16 is 2 * 75 + 16 = 166 frames, or
      // sector 16 after the 150-frame lead. It only sets the target; ReadN (0x06) then starts the
      // reading.
      cmd(0x02, {0x00, 0x02, 0x16});
      cmd(0x06, {});
      ASSERT_EQ(cdrom_load_in_progress(), 1);
    }
    i_mask = c.away ? 0x1u : 0; // VBlank only
    if (c.away) {
      // Moves time to exactly c.away cycles before the event: if it is 5000 away, 4000 are
      // advanced. The lower bound keeps the unsigned subtraction from wrapping.
      const uint32_t d = cycles_to_next_event();
      ASSERT_GE(d, c.away);
      ASSERT_LT(d, 1200000u);
      if (d > c.away)
        psx_advance_cycles(d - c.away);
      ASSERT_EQ(cycles_to_next_event(), c.away);
    }
    uint64_t hits0, cyc0, hits1, cyc1;
    // The totals keep growing across calls, so each case compares the values before and after its
    // own.
    psx_vsync_query_hle_horizon_totals(&hits0, &cyc0);
    const uint64_t start = psx_get_cycle_count();
    ASSERT_EQ(native(cpu), 1);
    psx_vsync_query_hle_horizon_totals(&hits1, &cyc1);
    EXPECT_EQ(hits1 - hits0, c.skips ? 1u : 0u);
    EXPECT_EQ(cyc1 - cyc0, c.skips ? c.away : 0u);
    // A skip adds exactly the distance to the event, here 1000 cycles, on top of the replay's own
    // cost.
    EXPECT_EQ(psx_get_cycle_count() - start, base + (c.skips ? c.away : 0u));
    EXPECT_EQ(cpu.gpr[2], 41u);
    i_mask = 0;
  }
  // Any caller counts once the switch says so; the horizon switch turns every skip off.
  psx_vsync_query_hle_set_horizon_any(1);
  psx_vsync_query_hle_set_horizon_enabled(0);
  uint64_t h0, h1;
  psx_vsync_query_hle_horizon_totals(&h0, nullptr);
  CPUState cpu = fresh(0xFFFFFFFFu, kOther);
  ASSERT_EQ(native(cpu), 1);
  psx_vsync_query_hle_horizon_totals(&h1, nullptr);
  EXPECT_EQ(h1, h0);
}

TEST(VsyncQuerySites, ListsIgnoreZeroDuplicatesAndThe49th) {
  // Reads the count from the JSON; 22 is the length of the quoted key with its colon.
  const auto sites = [] {
    char buf[1024];
    psx_vsync_query_hle_stats_json(buf, sizeof buf);
    const std::string j = buf;
    const size_t at = j.find("\"extra_horizon_sites\":");
    return std::stoul(j.substr(at + 22));
  };
  // The list belongs to the process and may already hold entries, so the first check is relative.
  // Zero and the repeated address add nothing, which leaves one new site.
  const unsigned before = (unsigned)sites();
  psx_vsync_query_hle_add_extra_event_horizon_site(0);
  psx_vsync_query_hle_add_extra_event_horizon_site(0x80030000u);
  psx_vsync_query_hle_add_extra_event_horizon_site(0x80030000u);
  EXPECT_EQ(sites(), before + 1);
  // Offers 59 more distinct addresses, 8 bytes apart. Starting from an empty list that makes 60 in
  // all, of which 48 are kept and 12 dropped.
  for (uint32_t i = 1; i < 60; i++)
    psx_vsync_query_hle_add_extra_event_horizon_site(0x80030000u + 8 * i);
  EXPECT_EQ(sites(), 48u);
  char buf[1024];
  const int n = psx_vsync_query_hle_stats_json(buf, sizeof buf);
  // The return value is the length without the terminator.
  EXPECT_EQ(n, (int)std::strlen(buf));
  // rfind from position 0 can match only at the start, so this is a prefix test that also fixes
  // the order of the members.
  EXPECT_EQ(std::string(buf).rfind("\"enabled\":1,\"horizon_enabled\":1,\"extra_horizon_enabled\":1,\"horizon_any\":", 0),
            0u);
  // The setter returns the resulting state, with any nonzero argument such as 7 reduced to 1. The
  // second call switches it off again, as this test has no fixture to do so.
  EXPECT_EQ(psx_vsync_query_hle_set_horizon_any(7), 1);
  EXPECT_EQ(psx_vsync_query_hle_set_horizon_any(0), 0);
}

} // namespace
