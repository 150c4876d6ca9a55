// The BIOS high-level hooks: the plan, the kernel-call tier's event functions with their results
// and cycle costs, boot skip, and the call ring.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/cpu/OpenBIOS_dispatch.h"
#include "core/bios/bios_hle.h"
#include "core/psx_bios_backend.h"
#include "debug/fntrace.h"
#include "ramcode/dirty_ram.h"
#include "tests/core/syscall/thread_machine.h"
#include "tests/support/switches.h"

using namespace threads;

namespace {

// Each row is traced through three choices. Boot skip is wanted when fast boot is on, or when the
// tier is on and the intro isn't kept. A missing anchor turns only the tier off: in the {1, 0, 0,
// 0, 1, 1} row the skip stays on because the tier was requested, though it can't run.
TEST(BiosHlePlan, DecisionTable) {
  struct Case {
    PsxBiosHlePlanInput in; // tier, keep intro, fast boot, anchor, shell, entry pc known
    PsxBiosHlePlan want;    // tier on, skip on, tier unavailable, skip unavailable
  } cases[] = {
      {{0, 0, 0, 1, 1, 1}, {0, 0, 0, 0}}, // nothing requested
      {{1, 0, 0, 1, 1, 1}, {1, 1, 0, 0}}, // the tier brings boot skip along
      {{1, 1, 0, 1, 1, 1}, {1, 0, 0, 0}}, // keep the intro: never boot skip
      {{1, 1, 1, 1, 1, 1}, {1, 1, 0, 0}}, // unless fast boot asks for it
      {{1, 0, 0, 0, 1, 1}, {0, 1, 1, 0}}, // no DeliverEvent anchor
      {{1, 1, 0, 0, 1, 1}, {0, 0, 1, 0}},
      {{0, 0, 1, 1, 1, 1}, {0, 1, 0, 0}}, // fast boot alone
      {{0, 0, 1, 1, 0, 1}, {0, 0, 0, 1}}, // no shell entry
      {{0, 0, 1, 1, 1, 0}, {0, 0, 0, 0}}, // entry pc unknown: boot skip neither on nor unavailable
      {{1, 0, 1, 0, 0, 0}, {0, 0, 1, 0}},
  };
  for (const Case &c : cases) {
    const PsxBiosHlePlan p = psx_bios_hle_plan(&c.in);
    EXPECT_EQ(p.kernel_hle, c.want.kernel_hle);
    EXPECT_EQ(p.boot_skip, c.want.boot_skip);
    EXPECT_EQ(p.kernel_hle_unavailable, c.want.kernel_hle_unavailable);
    // The streamed inputs print as one string of digits, 101000 for the last row, which identifies
    // the failing case.
    EXPECT_EQ(p.boot_skip_unavailable, c.want.boot_skip_unavailable)
        << c.in.kernel_hle << c.in.keep_intro << c.in.fast_boot << c.in.has_deliver_anchor << c.in.has_shell_entry
        << c.in.entry_pc_known;
  }
}

// An unset variable leaves the configured value alone. A set one wins in both directions: "0"
// turns a configured 1 off, and "1" or "on" turns a configured 0 on. Both settings are held to the
// same table.
TEST(BiosHlePlan, EnvironmentOverridesTheConfiguredValues) {
  struct Case {
    const char *value;
    int configured, want;
  } cases[] = {{nullptr, 1, 1}, {nullptr, 0, 0}, {"", 1, 0}, {"0", 1, 0}, {"1", 0, 1}, {"on", 0, 1}};
  for (const Case &c : cases) {
    for (const char *name : {"PSX_BIOS_HLE", "PSX_BIOS_HLE_KEEP_INTRO"}) {
      if (c.value)
        testsupport::set_switch(name, c.value);
      else
        testsupport::set_switch(name, nullptr);
    }
    // The reset comes after the variables change and before the settings are read, so that no
    // value remembered from the row before can answer for this one.
    psx_bios_hle_reset();
    EXPECT_EQ(psx_bios_hle_setting(c.configured), c.want) << (c.value ? c.value : "unset");
    EXPECT_EQ(psx_bios_hle_keep_intro_setting(c.configured), c.want) << (c.value ? c.value : "unset");
  }
  // The environment belongs to the whole process, so both variables are removed and the settings
  // reset before other tests run.
  testsupport::set_switch("PSX_BIOS_HLE", nullptr);
  testsupport::set_switch("PSX_BIOS_HLE_KEEP_INTRO", nullptr);
  psx_bios_hle_reset();
}

// kAnchor is the return address that DeliverEvent gives to handlers, and kShell is the address
// whose dispatch boot skip answers.
constexpr uint32_t kAnchor = 0x80005000u, kShell = 0x80030000u;
constexpr uint32_t kEvents = 0x80008000u;
// Address of event block i, 28 bytes apart: ev(2) is 0x80008000 + 56 = 0x80008038. The tests use
// the words at +0 class, +4 status, +8 spec, +12 mode and +16 handler.
constexpr uint32_t ev(uint32_t i) { return kEvents + 28 * i; }

class BiosHle : public Machine {
 protected:
  // The anchors must be in the image before the configure call, which turns the tier and boot skip
  // on only if it finds them there.
  void SetUp() override {
    Machine::SetUp();
    psx_bios_image.deliver_event_anchor = kAnchor;
    psx_bios_image.shell_entry = kShell;
    psx_bios_hle_configure(1, 1);
    events(4);
  }
  // psx_bios_image is global and outlives the fixture, so both anchors go back to 0 for whatever
  // test comes next.
  void TearDown() override {
    psx_bios_image.deliver_event_anchor = 0;
    psx_bios_image.shell_entry = 0;
    Machine::TearDown();
  }
  // Publishes the array as the kernel does, by its base and its size in bytes rather than in
  // blocks. size_extra adds bytes that don't fill another block. The blocks themselves are not
  // touched.
  void events(uint32_t count, uint32_t size_extra = 0) {
    poke(0xA0000120u, kEvents);
    poke(0xA0000124u, 28 * count + size_extra);
  }
  // Writes a block directly into RAM, past the event functions, so a test can start from any
  // status without a call that would cost cycles or enter the ring.
  void block(uint32_t i, uint32_t cls, uint32_t status, uint32_t spec, uint32_t mode, uint32_t handler = 0) {
    poke(ev(i), cls);
    poke(ev(i) + 4, status);
    poke(ev(i) + 8, spec);
    poke(ev(i) + 12, mode);
    poke(ev(i) + 16, handler);
  }
  uint32_t status(uint32_t i) { return peek(ev(i) + 4); }
  // A B0 call: 1 when handled natively; v0 and the cycles it charged come back.
  int b0(uint32_t fn, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0) {
    // The BIOS calling convention: the function number in t1, the arguments in a0 to a3 and the
    // return address in ra.
    cpu.gpr[9] = fn;
    cpu.gpr[4] = a0;
    cpu.gpr[5] = a1;
    cpu.gpr[6] = a2;
    cpu.gpr[7] = a3;
    cpu.gpr[31] = 0x80012340u;
    // A marker in v0 shows whether the call wrote a result: a call passed to the BIOS must leave
    // 0xDEADBEEF in place.
    cpu.gpr[2] = 0xDEADBEEFu;
    const uint64_t before = psx_get_cycle_count();
    const int handled = bios_hle_dispatch(&cpu, 0xB0);
    cycles = psx_get_cycle_count() - before;
    return handled;
  }
  uint32_t v0() const { return cpu.gpr[2]; }
  uint64_t cycles = 0;
};

// The cost is 40 cycles plus 6 for each block looked at, so the first open costs 46 and the fourth
// 64. A full array also costs 64, since all four blocks are searched before the call fails with
// 0xFFFFFFFF. The handle is 0xF1000000 with the block's index in the low bits.
TEST_F(BiosHle, OpenEventTakesTheFirstFreeBlockUntilTheArrayIsFull) {
  for (uint32_t i = 0; i < 4; ++i) {
    ASSERT_EQ(b0(8, 0xF0000001u + i, 0x20u, 0x2000u, 0), 1);
    EXPECT_EQ(v0(), 0xF1000000u | i);
    EXPECT_EQ(cycles, 46u + 6 * i);
    EXPECT_EQ(status(i), 0x1000u) << "opened disabled";
    EXPECT_EQ(peek(ev(i)), 0xF0000001u + i);
    EXPECT_EQ(peek(ev(i) + 8), 0x20u);
    EXPECT_EQ(peek(ev(i) + 12), 0x2000u);
  }
  ASSERT_EQ(b0(8, 0xF0000009u, 0x20u, 0x2000u, 0), 1);
  EXPECT_EQ(v0(), 0xFFFFFFFFu);
  EXPECT_EQ(cycles, 64u) << "40 + 6 x 4";
}

// Status values are 0 for closed, 0x1000 for disabled, 0x2000 for enabled and 0x4000 for
// delivered. Enable and disable report 1 even on a closed block but must not bring it to life, or
// a free block would look taken to OpenEvent.
TEST_F(BiosHle, HandleFunctionsOnTheStatusWord) {
  struct Case {
    uint32_t fn, status_before, v0, status_after;
  } cases[] = {
      {9, 0x2000u, 1, 0},           // CloseEvent
      {11, 0x4000u, 1, 0x2000u},    // TestEvent: delivered
      {11, 0x2000u, 0, 0x2000u},    //            not delivered
      {12, 0x1000u, 1, 0x2000u},    // EnableEvent
      {12, 0, 1, 0},                //   on a closed block: stays closed, still 1
      {13, 0x2000u, 1, 0x1000u},    // DisableEvent
      {13, 0, 1, 0},
  };
  for (const Case &c : cases) {
    // The block is laid out again for every row, so the status left by one function never feeds
    // the next.
    block(2, 0xF0000001u, c.status_before, 0x20u, 0x2000u);
    ASSERT_EQ(b0(c.fn, 0xF1000002u), 1);
    EXPECT_EQ(v0(), c.v0) << c.fn << " on " << std::hex << c.status_before;
    EXPECT_EQ(status(2), c.status_after) << c.fn << " on " << std::hex << c.status_before;
    EXPECT_EQ(cycles, c.fn == 9 ? 36u : 40u);
  }
}

// A successful TestEvent takes the delivery away by moving the status from 0x4000 back to 0x2000,
// so the second call answers 0 while the event stays enabled.
TEST_F(BiosHle, TestEventAnswersADeliveryOnce) {
  block(1, 0xF0000003u, 0x4000u, 0x4u, 0x2000u);
  ASSERT_EQ(b0(11, 0xF1000001u), 1);
  EXPECT_EQ(v0(), 1u);
  ASSERT_EQ(b0(11, 0xF1000001u), 1);
  EXPECT_EQ(v0(), 0u);
  EXPECT_EQ(status(1), 0x2000u);
}

TEST_F(BiosHle, AHandleBeyondTheArrayFailsAndWritesNothing) {
  // The word where a fifth block's status would be belongs to something else.
  poke(ev(4) + 4, 0x4000u);
  // With four blocks, index 4 is the first one out of range and 0xFFFF the largest that 16 bits
  // hold. The planted 0x4000 exposes a missing bound at index 4 for all four functions: close
  // would write 0, test and enable 0x2000, disable 0x1000.
  for (uint32_t fn : {9u, 11u, 12u, 13u}) {
    for (uint32_t handle : {0xF1000004u, 0xF100FFFFu}) {
      ASSERT_EQ(b0(fn, handle), 1);
      EXPECT_EQ(v0(), 0u) << fn << " " << std::hex << handle;
      EXPECT_EQ(peek(ev(4) + 4), 0x4000u) << fn << " " << std::hex << handle;
    }
  }
}

// What the handler saw is kept in globals because it is installed as a plain function and has no
// access to the fixture.
uint32_t g_handler_calls, g_handler_ra;
int32_t g_handler_phase;
void event_handler(CPUState *c) {
  ++g_handler_calls;
  g_handler_ra = c->gpr[31];
  g_handler_phase = g_exec_phase;
  // Overwriting a0 here also checks that DeliverEvent keeps its own copy of the class: block 2
  // must still match after the handler of block 0 has run.
  c->gpr[4] = 0x1234u; // handlers may use the argument registers
  c->pc = c->gpr[31];  // jr ra
}

// Mode 0x2000 marks a block as delivered. The search doesn't stop at the first match, and skipped
// blocks are charged too: 36 + 12 x 4 = 84 cycles although only two blocks change.
TEST_F(BiosHle, DeliverEventMarksEveryMatchingEnabledBlock) {
  constexpr uint32_t kClass = 0xF0000011u, kSpec = 0x40u;
  block(0, kClass, 0x2000u, kSpec, 0x2000u);
  block(1, kClass, 0x1000u, kSpec, 0x2000u);                 // disabled: skipped
  block(2, kClass, 0x2000u, kSpec, 0x2000u);
  block(3, kClass, 0x2000u, 0x80u, 0x2000u);                 // another spec
  ASSERT_EQ(b0(7, kClass, kSpec), 1);
  EXPECT_EQ(v0(), 0u);
  EXPECT_EQ(cycles, 36u + 12 * 4);
  EXPECT_EQ(status(0), 0x4000u);
  EXPECT_EQ(status(1), 0x1000u);
  EXPECT_EQ(status(2), 0x4000u);
  EXPECT_EQ(status(3), 0x2000u);
}

// Mode 0x1000 calls the handler instead of marking the block. The handler returns to the anchor,
// not to the game's ra, and runs in the static call phase; the caller's ra and phase are put back
// afterwards.
TEST_F(BiosHle, DeliverEventCallsHandlersThatReturnToTheAnchor) {
  constexpr uint32_t kClass = 0xF2000003u, kSpec = 0x2u, kHandler = 0x80040000u;
  set_code(kHandler, event_handler);
  g_handler_calls = 0;
  block(0, kClass, 0x2000u, kSpec, 0x1000u, kHandler);
  block(1, kClass, 0x2000u, kSpec, 0x1000u, 0);        // no handler
  block(2, kClass, 0x2000u, kSpec, 0x1000u, kHandler);
  block(3, kClass, 0x2000u, kSpec, 0x4000u, kHandler); // another mode: nothing
  // Starting from a phase other than the handler's makes both the switch and the restore visible.
  g_exec_phase = EXEC_PHASE_RAMCODE;
  ASSERT_EQ(b0(7, kClass, kSpec), 1);
  EXPECT_EQ(g_handler_calls, 2u);
  EXPECT_EQ(g_handler_ra, kAnchor);
  EXPECT_EQ(g_handler_phase, EXEC_PHASE_STATIC_CALL);
  EXPECT_EQ(g_exec_phase, EXEC_PHASE_RAMCODE) << "phase restored";
  EXPECT_EQ(cpu.gpr[31], 0x80012340u) << "ra restored";
  EXPECT_EQ(v0(), 0u);
  for (uint32_t i = 0; i < 4; ++i)
    EXPECT_EQ(status(i), 0x2000u) << "a call leaves the status alone";
  // The phase is global, so it is set back for the tests that follow.
  g_exec_phase = EXEC_PHASE_STATIC;
}

// A passed call must look as if the hook had never run, with v0 unchanged and no cycles charged,
// because the BIOS code then does the whole job. It is still entered in the ring.
TEST_F(BiosHle, CallsPassToTheBiosOutsideTheTier) {
  struct Case {
    const char *why;
    uint32_t count, extra, fn;
    int tier;
  } cases[] = {
      {"array size 0", 0, 0, 8, 1},
      {"above 4096 blocks", 4097, 0, 8, 1},
      {"WaitEvent", 4, 0, 10, 1},
      {"tier off", 4, 0, 8, 0},
  };
  // The ring folds a repeated call into its earlier record, so a different a0 each time makes the
  // newest entry, at sequence number minus one, the one for this row.
  uint32_t arg = 0xF0000001u; // a new record each time
  for (const Case &c : cases) {
    psx_bios_hle_configure(c.tier, 1);
    events(c.count, c.extra);
    EXPECT_EQ(b0(c.fn, arg++), 0) << c.why;
    EXPECT_EQ(v0(), 0xDEADBEEFu) << c.why;
    EXPECT_EQ(cycles, 0u) << c.why;
    const PsxHleRingEntry *e = psx_hle_ring_entry(psx_hle_ring_seq() - 1);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->outcome, PSX_HLE_PASSED) << c.why;
    EXPECT_EQ(e->function, c.fn);
  }
  // 28 x 4096 + 27 = 114715 bytes, one short of 4097 blocks. The size is rounded down to whole
  // blocks, so this is still within the limit.
  events(4096, 27); // 4096 blocks exactly: handled
  psx_bios_hle_configure(1, 1);
  EXPECT_EQ(b0(8, 0xF0000001u), 1);
}

int g_after_call;
void caller(CPUState *c) {
  c->gpr[9] = 8; // OpenEvent through the B0 vector
  c->gpr[4] = 0xF0000001u;
  c->gpr[31] = 0x80020100u;
  c->pc = 0xB0u;
}
void after_call(CPUState *c) {
  g_after_call = (int)c->gpr[2];
  c->pc = 0;
}

// Goes through psx_dispatch rather than calling the hook directly: caller jumps to the B0 vector,
// OpenEvent is answered natively, and control must then reach after_call at ra with the handle in
// v0. The initial -1 would remain if after_call never ran.
TEST_F(BiosHle, AHandledCallContinuesAtRa) {
  set_code(0x80020000u, caller);
  set_code(0x80020100u, after_call);
  g_after_call = -1;
  psx_dispatch(&cpu, 0x80020000u);
  EXPECT_EQ((uint32_t)g_after_call, 0xF1000000u);
}

TEST_F(BiosHle, BootSkipSkipsTheShellOnceAndNeverAfterTheGameStarted) {
  cpu.gpr[2] = 0x55u;
  EXPECT_TRUE(psx_bios_hle_boot_turbo_active());
  // The hook takes the physical address, 0x00030000 for this shell, while the ring entry holds the
  // full kShell.
  EXPECT_EQ(bios_hle_dispatch(&cpu, kShell & 0x1FFFFFFFu), 1);
  EXPECT_EQ(cpu.gpr[2], 0u);
  const PsxHleRingEntry *e = psx_hle_ring_entry(psx_hle_ring_seq() - 1);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->vector, kShell);
  EXPECT_EQ(e->outcome, PSX_HLE_SHELL_SKIPPED);
  EXPECT_EQ(bios_hle_dispatch(&cpu, kShell & 0x1FFFFFFFu), 0) << "only once";

  // Configured again so that the refusal below comes from the started game and not from the skip
  // already used up above.
  psx_bios_hle_configure(1, 1);
  fntrace_mark_game_started(&cpu);
  EXPECT_FALSE(psx_bios_hle_boot_turbo_active());
  EXPECT_EQ(bios_hle_dispatch(&cpu, kShell & 0x1FFFFFFFu), 0) << "the game has started";
  EXPECT_EQ(bios_hle_dispatch(&cpu, 0x1234u), 0);
}

// The two anchors are independent: the tier needs the DeliverEvent anchor and boot skip the shell
// entry. The hook is installed as soon as one of them is on, but the backend name follows the tier
// alone.
TEST_F(BiosHle, ConfigureNeedsTheImagesAnchors) {
  struct Case {
    uint32_t anchor, shell;
    int tier, skip;
    uint32_t tier_on, skip_on;
    bool hook;
  } cases[] = {
      {kAnchor, kShell, 1, 1, 1, 1, true}, {0, kShell, 1, 1, 0, 1, true}, {kAnchor, 0, 1, 1, 1, 0, true},
      {0, 0, 1, 1, 0, 0, false},           {kAnchor, kShell, 0, 0, 0, 0, false},
  };
  for (const Case &c : cases) {
    psx_bios_image.deliver_event_anchor = c.anchor;
    psx_bios_image.shell_entry = c.shell;
    psx_bios_hle_configure(c.tier, c.skip);
    EXPECT_EQ(psx_bios_hle_enabled(), c.tier_on);
    EXPECT_EQ(psx_bios_hle_boot_skip_enabled(), c.skip_on);
    EXPECT_EQ(g_psx_bios_hle_hook != nullptr, c.hook);
    EXPECT_STREQ(psx_bios_hle_backend_name(), c.tier_on ? "HLE (LLE fallback)" : "LLE (recompiled BIOS)");
  }
}

TEST_F(BiosHle, TheRingFoldsRepeatsOfTheLastEightCalls) {
  lay_threads(2, tcb(1));
  const uint64_t seq0 = psx_hle_ring_seq();
  // Despite its name the helper serves any vector. The function number is fixed, so calls differ
  // only by vector and a0.
  auto a0_call = [&](uint32_t vec, uint32_t a0) {
    cpu.gpr[9] = 0x3Fu;
    cpu.gpr[4] = a0;
    bios_hle_dispatch(&cpu, vec);
  };
  a0_call(0xA0u, 1);
  psx_advance_cycles(100);
  a0_call(0xA0u, 1);
  ASSERT_EQ(psx_hle_ring_seq(), seq0 + 1);
  const PsxHleRingEntry *e = psx_hle_ring_entry(seq0);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->repeat, 2u);
  // A passed call charges nothing, so the gap is exactly the 100 cycles advanced between the two
  // calls.
  EXPECT_EQ(e->last_cycle - e->first_cycle, 100u);
  EXPECT_EQ(e->tcb, tcb(1)) << "read through the word at 0xA0000108";
  EXPECT_EQ(e->vector, 0xA0u);
  EXPECT_EQ(e->function, 0x3Fu);

  for (uint32_t i = 2; i <= 8; ++i)
    a0_call(0xC0u, i); // 7 other calls between
  a0_call(0xA0u, 1);
  EXPECT_EQ(psx_hle_ring_seq(), seq0 + 8) << "still among the last eight";
  EXPECT_EQ(psx_hle_ring_entry(seq0)->repeat, 3u);
  // Folding doesn't move a record forward. The window counts records, not calls, so after this one
  // the record at seq0 is nine back, despite having been folded into just before, and the next
  // identical call opens a new one.
  a0_call(0xC0u, 9);
  a0_call(0xA0u, 1);
  EXPECT_EQ(psx_hle_ring_seq(), seq0 + 10) << "nine back: a new record";

  // A poll loop alternating two calls folds into one entry each, whichever was folded last.
  const uint64_t seq1 = psx_hle_ring_seq();
  // Five rounds and one extra call make 11 calls but two records, with repeats of 5 and 6.
  for (int round = 0; round < 5; ++round) {
    a0_call(0xA0u, 0x77u);
    a0_call(0xB0u, 0x78u);
  }
  a0_call(0xB0u, 0x78u);
  ASSERT_EQ(psx_hle_ring_seq(), seq1 + 2);
  EXPECT_EQ(psx_hle_ring_entry(seq1)->repeat, 5u);
  EXPECT_EQ(psx_hle_ring_entry(seq1 + 1)->repeat, 6u);

  // Every part of a record keeps calls apart: one register, the result, the outcome or the
  // thread differing makes a new entry, and the same call again folds into it.
  struct Variant {
    const char *what;
    void (*set)(CPUState *cpu);
  } variants[] = {
      {"the base call", [](CPUState *) {}},
      {"t1", [](CPUState *cpu) { cpu->gpr[9] = 0x40u; }},
      {"a1", [](CPUState *cpu) { cpu->gpr[5] = 1u; }},
      {"a2", [](CPUState *cpu) { cpu->gpr[6] = 1u; }},
      {"a3", [](CPUState *cpu) { cpu->gpr[7] = 1u; }},
      {"ra", [](CPUState *cpu) { cpu->gpr[31] = 0x80012344u; }},
      {"the thread", [](CPUState *) { poke(tcb(0) - kTcbSize, tcb(0)); }},
  };
  // The word at 0xA0000108 points to the process block, placed here in the slot just below the
  // first thread block, and that block's first word points to the running thread.
  poke(0xA0000108u, tcb(0) - kTcbSize); // the process block: its first word names the thread
  poke(tcb(0) - kTcbSize, tcb(1));
  // Seven rows fit within the eight-record window, so the base record is still there for the last
  // one, and a part left out of the comparison would fold into it and fail. The thread row must
  // stay last: registers are set afresh for each row, but its write to memory is not undone.
  for (const Variant &v : variants) {
    cpu.gpr[9] = 0x3Fu;
    cpu.gpr[4] = 0x55u;
    cpu.gpr[5] = cpu.gpr[6] = cpu.gpr[7] = 0;
    cpu.gpr[31] = 0x80012340u;
    v.set(&cpu);
    const uint64_t seq = psx_hle_ring_seq();
    bios_hle_dispatch(&cpu, 0xA0u);
    bios_hle_dispatch(&cpu, 0xA0u);
    ASSERT_EQ(psx_hle_ring_seq(), seq + 1) << v.what;
    EXPECT_EQ(psx_hle_ring_entry(seq)->repeat, 2u) << v.what;
  }
  lay_threads(2, tcb(1));
  events(4);
  block(0, 0xF0000001u, 0x2000u, 0x20u, 0x2000u);
  const uint64_t seq2 = psx_hle_ring_seq();
  b0(11, 0xF1000000u); // TestEvent: not delivered, 0
  b0(11, 0xF1000000u);
  // The delivery is written straight to RAM because a DeliverEvent call would add a record of its
  // own and upset the count of three.
  poke(ev(0) + 4, 0x4000u);
  b0(11, 0xF1000000u); // delivered: the result 1 is another record
  psx_bios_hle_configure(0, 0);
  b0(11, 0xF1000000u); // the tier off: passed to the BIOS, another outcome
  ASSERT_EQ(psx_hle_ring_seq(), seq2 + 3);
  EXPECT_EQ(psx_hle_ring_entry(seq2)->repeat, 2u);
  EXPECT_EQ(psx_hle_ring_entry(seq2 + 1)->result, 1u);
  EXPECT_EQ(psx_hle_ring_entry(seq2 + 2)->outcome, PSX_HLE_PASSED);

  // The sequence number is that of the next record to be written, so nothing is found there yet.
  EXPECT_EQ(psx_hle_ring_entry(psx_hle_ring_seq()), nullptr);
  // Each call has its own a0, so none fold and the ring is filled exactly once. The oldest record
  // left is then the first of these, with a0 0x1000, and everything before it is gone.
  for (uint32_t i = 0; i < PSX_HLE_RING_SIZE; ++i)
    a0_call(0xC0u, 0x1000u + i);
  EXPECT_EQ(psx_hle_ring_entry(seq0), nullptr) << "overwritten";
  ASSERT_NE(psx_hle_ring_entry(psx_hle_ring_seq() - PSX_HLE_RING_SIZE), nullptr);
  EXPECT_EQ(psx_hle_ring_entry(psx_hle_ring_seq() - PSX_HLE_RING_SIZE)->a0, 0x1000u);
}

} // namespace
