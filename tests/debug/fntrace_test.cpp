// The function-entry trace: dispatch tail, stack-domain ring, armed recording, instruction-log
// freeze and game-start detection.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "core/bus/memory.h"
#include "core/psx_abi.h"
#include "debug/fntrace.h"
#include "debug/parity_trace.h"
#include "ramcode/dirty_ram.h"

namespace {

// Writes guest RAM directly, not through the bus, so it leaves the MMIO access count alone. The
// mask drops the segment bits: 0x80000200 and 0x200 reach the same word.
void put_word(uint32_t addr, uint32_t value) { std::memcpy(g_psx_ram + (addr & PSX_RAM_MASK), &value, 4); }

// Each test drives fntrace_record through dispatch() and reads the trace's global rings and
// counters. SetUp empties the armed list and the recording, but not the dispatch tail or
// stack-domain counters, so tests of those two compare against a value read at their start.
class Fntrace : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(&cpu_, 0, sizeof cpu_);
    // The trace gets a bus reader through the context, so a wrong read of an I/O address would
    // show up in g_mmio_access_count.
    cpu_.read32 = psx_read_word;
    fntrace_arm_clear();
    fntrace_clear();
    g_insn_log_frozen = 0;
    // A dispatch with sp 0 ends the current stack domain: the next one opens a fresh domain.
    dispatch(0x80001000u, 0);
  }
  void TearDown() override {
    fntrace_arm_clear();
    g_insn_log_frozen = 0;
    put_word(0x108, 0);
  }
  // Register 29 is the stack pointer. The other registers keep what the test put in them, so they
  // must be set before the call.
  void dispatch(uint32_t target, uint32_t sp) {
    cpu_.gpr[29] = sp;
    fntrace_record(&cpu_, target);
  }
  CPUState cpu_;
};

TEST_F(Fntrace, DispatchTailKeepsTheLast128) {
  // SetUp has already dispatched once, so the counter is not 0 here.
  uint64_t start = g_disp_tail_seq;
  for (uint32_t i = 0; i < 130; ++i) {
    cpu_.gpr[31] = 0x80000000u + i;
    dispatch(0x80010000u + 4 * i, 0x801FFF00u);
  }
  EXPECT_EQ(g_disp_tail_seq, start + 130);
  // The size is a power of two, so the mask turns a running number into a slot: with start = 1,
  // the last entry is number 130 and sits in slot 130 & 127 = 2.
  const DispatchTailEntry &last = g_disp_tail[(start + 129) & (DISP_TAIL_SIZE - 1)];
  EXPECT_EQ(last.target, 0x80010000u + 4 * 129);
  EXPECT_EQ(last.ra, 0x80000000u + 129);
  EXPECT_EQ(last.sp, 0x801FFF00u);
}

TEST_F(Fntrace, StackDomainRecordsMovesAcross64KiBBlocks) {
  uint64_t seq = g_spdom_seq;
  dispatch(0x80010000u, 0x801FFF00u);  // opens a domain: no record
  EXPECT_EQ(g_spdom_seq, seq);
  dispatch(0x80010004u, 0x801F0000u);  // same 64 KiB block
  EXPECT_EQ(g_spdom_seq, seq);
  // The thread is found in two steps: the word at 0x108 is a pointer, and the word it points to is
  // what the record keeps as tcb.
  put_word(0x108, 0x80000200u);
  put_word(0x200, 0xA000E35Cu);
  dispatch(0x80010008u, 0x801EFFFCu);  // four bytes down, across the boundary
  ASSERT_EQ(g_spdom_seq, seq + 1);
  const StackDomainEntry &e = g_spdom_ring[seq & (SPDOM_RING_SIZE - 1)];
  EXPECT_EQ(e.seq, seq);
  // The previous sp is the one that opened the domain, not 0x801F0000 from the dispatch just
  // before: a move inside a block leaves the remembered value alone.
  EXPECT_EQ(e.prev_sp, 0x801FFF00u);
  EXPECT_EQ(e.new_sp, 0x801EFFFCu);
  EXPECT_EQ(e.target, 0x80010008u);
  EXPECT_EQ(e.tcb, 0xA000E35Cu);
}

TEST_F(Fntrace, StackDomainReadsTheThreadOnlyFromRam) {
  dispatch(0x80010000u, 0x801FFF00u);
  struct Case {
    uint32_t pointer;
    uint32_t tcb;
  } cases[] = {
      {0x1F801070u, 0},            // I_STAT: never read through the bus
      {0xBFC00000u, 0},            // BIOS ROM
      {0x00000000u, 0},            // no current thread
      {0xA0000300u, 0x12345678u},  // a RAM mirror
  };
  put_word(0x300, 0x12345678u);
  uint32_t sp = 0x801FFF00u;
  for (const Case &c : cases) {
    put_word(0x108, c.pointer);
    uint64_t mmio = g_mmio_access_count;
    // A full block lower each time, so each case crosses a boundary and makes exactly one record.
    sp -= 0x10000u;
    uint64_t seq = g_spdom_seq;
    dispatch(0x80010000u, sp);
    ASSERT_EQ(g_spdom_seq, seq + 1);
    EXPECT_EQ(g_spdom_ring[seq & (SPDOM_RING_SIZE - 1)].tcb, c.tcb) << std::hex << c.pointer;
    EXPECT_EQ(g_mmio_access_count, mmio);
  }
}

// What tells the dispatcher to call the trace: armed addresses or record-all, a game start still
// to be seen, the parity trace; each bit goes when its reason does.
TEST_F(Fntrace, NeedsFollowWhatWatchesDispatches) {
  // The lambdas capture nothing, which is what lets them convert to plain function pointers.
  struct Case {
    const char *what;
    void (*on)(), (*off)();
    uint32_t bit;
  } cases[] = {
      {"an armed address", [] { fntrace_arm(0x80010000u); }, [] { fntrace_arm(0); }, FNTRACE_NEED_ARMED},
      {"record-all", [] { fntrace_arm(0xFFFFFFFFu); }, [] { fntrace_arm_clear(); }, FNTRACE_NEED_ARMED},
      {"the game entry", [] { fntrace_set_game_range(0x80010000u, 0); }, [] { fntrace_set_game_range(0, 0); },
       FNTRACE_NEED_GAME},
      {"the parity trace", [] { parity_trace_arm(1); }, [] { parity_trace_arm(0); }, FNTRACE_NEED_PARITY},
  };
  for (const Case &c : cases) {
    c.on();
    // EXPECT, not ASSERT: the loop must go on to off(), or a failure would leave the game range or
    // the parity trace set for later tests.
    EXPECT_NE(g_fntrace_needs & c.bit, 0u) << c.what;
    c.off();
    EXPECT_EQ(g_fntrace_needs & c.bit, 0u) << c.what;
  }
}

TEST_F(Fntrace, RecordsOnlyArmedTargets) {
  dispatch(0x80010000u, 0x801FFF00u);
  EXPECT_EQ(g_fntrace_seq, 0u);
  fntrace_arm(0x80010000u);
  // Arming the same address again takes no second place in the list.
  fntrace_arm(0x80010000u);
  EXPECT_EQ(fntrace_arm_count(), 1u);
  cpu_.gpr[4] = 0x44;
  cpu_.gpr[19] = 0x1313;
  cpu_.gpr[31] = 0x80012340u;
  dispatch(0x80020000u, 0x801FFF00u);
  dispatch(0x80010000u, 0x801FFF00u);
  ASSERT_EQ(g_fntrace_seq, 1u);
  const FntraceEntry &e = g_fntrace_ring[0];
  EXPECT_EQ(e.target, 0x80010000u);
  EXPECT_EQ(e.a0, 0x44u);
  EXPECT_EQ(e.s3, 0x1313u);
  EXPECT_EQ(e.ra, 0x80012340u);
  EXPECT_EQ(e.sp, 0x801FFF00u);
  // Record-all takes every target; arming 0 clears both.
  fntrace_arm(0xFFFFFFFFu);
  dispatch(0x80020000u, 0x801FFF00u);
  EXPECT_EQ(g_fntrace_seq, 2u);
  fntrace_arm(0);
  EXPECT_EQ(fntrace_arm_count(), 0u);
  dispatch(0x80020000u, 0x801FFF00u);
  EXPECT_EQ(g_fntrace_seq, 2u);
}

TEST_F(Fntrace, ArmedListHoldsAtMost32) {
  // The 33rd address is dropped. Index 31 holds the 32nd, 0x80010080, and an index past the end
  // reads 0.
  for (uint32_t i = 1; i <= 33; ++i) fntrace_arm(0x80010000u + 4 * i);
  EXPECT_EQ(fntrace_arm_count(), 32u);
  EXPECT_EQ(fntrace_arm_get(31), 0x80010000u + 4 * 32);
  EXPECT_EQ(fntrace_arm_get(32), 0u);
}

TEST_F(Fntrace, LowDispatchFreezesTheInstructionLogAndLaterRecording) {
  fntrace_arm(0xFFFFFFFFu);
  // Physical 0x10 lies in the first 64 bytes, which triggers the freeze.
  dispatch(0x80000010u, 0x801FFF00u);
  EXPECT_EQ(g_insn_log_frozen, 1);
  EXPECT_EQ(g_fntrace_seq, 1u);  // the freezing dispatch is still recorded
  dispatch(0x80010000u, 0x801FFF00u);
  EXPECT_EQ(g_fntrace_seq, 1u);
  // Recording resumes as soon as the flag is lowered; the trace stays armed all along.
  g_insn_log_frozen = 0;
  dispatch(0x00000040u, 0x801FFF00u);  // physical 0x40 is past the first 64 bytes
  EXPECT_EQ(g_insn_log_frozen, 0);
  EXPECT_EQ(g_fntrace_seq, 2u);
}

TEST_F(Fntrace, ArmFromEnvironment) {
  // Commas, semicolons and spaces all separate items. ALL is accepted in either case and is not
  // counted as an address, a repeated address counts once, and a word such as alloc is ignored
  // although it begins like ALL.
  struct Case {
    const char *value;
    uint32_t count;
    bool record_all;
  } cases[] = {
      {"ALL", 0, true},
      {"0x80010000, 0x80020000;alloc 0x80010000", 2, false},
      {"alloc", 0, false},
      {"all,0x80030000", 1, true},
      {"", 0, false},
  };
  for (const Case &c : cases) {
    fntrace_arm_clear();
    fntrace_clear();
    setenv("FERRULE_TEST_FNTRACE_ARM", c.value, 1);
    fntrace_arm_from_env("FERRULE_TEST_FNTRACE_ARM");
    EXPECT_EQ(fntrace_arm_count(), c.count) << c.value;
    // No case lists 0x80090000, so only record-all can record it.
    dispatch(0x80090000u, 0x801FFF00u);
    EXPECT_EQ(g_fntrace_seq, c.record_all ? 1u : 0u) << c.value;
  }
  unsetenv("FERRULE_TEST_FNTRACE_ARM");
  fntrace_arm_clear();
  fntrace_arm_from_env("FERRULE_TEST_FNTRACE_ARM");  // unset: nothing
  EXPECT_EQ(fntrace_arm_count(), 0u);
}

TEST_F(Fntrace, GameStartsOnceAtItsEntryInAnySegment) {
  // The three aliases name the same physical address, 0x00010000, in the cached, user and uncached
  // segments.
  for (uint32_t alias : {0x80010000u, 0x00010000u, 0xA0010000u}) {
    SCOPED_TRACE(alias);
    // Setting the range also takes back the started mark, so each alias begins from a game not yet
    // started.
    fntrace_set_game_range(0x80010000u, 0);
    EXPECT_FALSE(fntrace_is_game_started());
    put_word(0, 0xDEADBEEFu);
    dispatch(0x80011000u, 0x801FFF00u);
    EXPECT_FALSE(fntrace_is_game_started());
    dispatch(alias, 0x801FFF00u);
    EXPECT_TRUE(fntrace_is_game_started());
    uint32_t low;
    std::memcpy(&low, g_psx_ram, 4);
    EXPECT_EQ(low, 0u);  // the low boot scratch is cleared when the game starts
    // A fresh marker shows whether the second dispatch to the entry clears low memory again.
    put_word(0, 0xDEADBEEFu);
    dispatch(alias, 0x801FFF00u);
    std::memcpy(&low, g_psx_ram, 4);
    EXPECT_EQ(low, 0xDEADBEEFu);  // only once
  }
  put_word(0, 0);
  fntrace_set_game_range(0, 0);  // no entry: never started
  // An entry of 0 means none, so even a dispatch to address 0 must not match it. This one also
  // freezes the instruction log, which TearDown undoes.
  dispatch(0x00000000u, 0x801FFF00u);
  EXPECT_FALSE(fntrace_is_game_started());
  fntrace_maybe_mark_game_started(&cpu_, 0x80010000u);
  EXPECT_FALSE(fntrace_is_game_started());
  // Unlike the maybe form, this marks the start whatever the entry is.
  fntrace_mark_game_started(&cpu_);
  EXPECT_TRUE(fntrace_is_game_started());
  fntrace_set_game_range(0, 0);
}

TEST_F(Fntrace, ParityTraceSeesDispatches) {
  parity_trace_reset();
  // The second dispatch hits the trigger address: it is stored as the trigger record and freezes
  // the trace, so the third leaves nothing and two records remain.
  parity_trace_config(0, 0x80015000u, 0x88, 0, nullptr, 0);
  parity_trace_arm(1);
  dispatch(0x80014000u, 0x801FFF00u);
  dispatch(0x80015000u, 0x801FFF00u);
  dispatch(0x80016000u, 0x801FFF00u);
  parity_trace_arm(0);
  ParityRecord recs[4];
  ASSERT_EQ(parity_trace_get(recs, 4), 2u);
  EXPECT_EQ(recs[0].kind, (uint32_t)PARITY_DISPATCH);
  EXPECT_EQ(recs[0].pc, 0x80014000u);
  EXPECT_EQ(recs[1].kind, (uint32_t)PARITY_TRIGGER);
  EXPECT_TRUE(parity_trace_is_frozen());
  parity_trace_reset();
}

}  // namespace
