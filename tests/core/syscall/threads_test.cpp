// ChangeThread through the run loop and on fibers, its fallbacks, the fiber table's limit, and
// thread switches asked for inside an interrupt handler.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/cpu/OpenBIOS_dispatch.h"
#include "core/cpu/interrupt_delivery.h"
#include "core/irq/interrupts.h"
#include "core/bus/memory.h"
#include "core/cpu/psx_fiber.h"
#include "core/cpu/psx_run.h"
#include "tests/core/syscall/thread_machine.h"
#include "tests/support/switches.h"

using namespace threads;

namespace {

// What the guest threads of a test saw, filled by the guest functions.
struct Seen {
  // Indexes pair up: before[i] and after[i] belong to the same ChangeThread. Thread 0 uses 0 and,
  // on fibers, also 2; thread 1 uses 1.
  Regs before[4];  // just before each ChangeThread
  Regs after[4];   // where each thread continued
  Regs entry1;     // thread 1 when it first ran
  uint32_t tcb_after[4];
  // Entry 0 is thread 0's fiber, 1 is thread 1's when it starts, and 2 is thread 1's again after
  // it was resumed.
  void *fiber[4];
  // Its meaning depends on the test: where a call must not come back, any increment is a failure;
  // in the two-fiber test, 1 means thread 0 finished with its stack intact and -1 that its local
  // changed.
  int steps;
};
Seen g;

// Calls psx_syscall as translated code does; true when the function must leave (result 1).
bool syscall_at(CPUState *c, uint32_t pc) {
  // The pc must be the SYSCALL's own address while the call runs. On result 0 it goes back to 0,
  // since the function carries on inline and has no jump to ask for; on result 1 the pc that the
  // call left is kept for the dispatcher.
  c->pc = pc;
  if (psx_syscall(c, c->gpr[2]))
    return true;
  c->pc = 0;
  return false;
}

// ---- through the run loop: each thread continues at the ra it called ChangeThread with ----
constexpr uint32_t kT0 = 0x80020000u, kT0Resume = 0x80020100u;
constexpr uint32_t kT1 = 0x80030000u, kT1Resume = 0x80030100u;

void t0_start(CPUState *c) {
  // fill comes first because it writes every register from r1 to r31, a0, a1 and ra among them;
  // after change_thread_args it would wipe out the call's arguments. The snapshot is taken last,
  // so it holds exactly what the switch has to save.
  fill(c, 0x10000000u);
  change_thread_args(c, tcb(1), kT0Resume);
  c->cop0[PSX_COP0_SR] = kSrBoot;
  g.before[0] = regs_of(c);
  syscall_at(c, kT0 + 0x40);
  ++g.steps; // not reached: the switch leaves through the run loop
}

void t1_start(CPUState *c) {
  // Recorded before fill, which would overwrite the context that the restore has just loaded.
  g.entry1 = regs_of(c);
  fill(c, 0x30000000u);
  change_thread_args(c, tcb(0), kT1Resume);
  g.before[1] = regs_of(c);
  syscall_at(c, kT1 + 0x40);
  ++g.steps;
}

void t0_resume(CPUState *c) {
  g.after[0] = regs_of(c);
  g.tcb_after[0] = psx_sched_current_tcb(c);
  c->pc = 0; // thread 0's code ends: the run loop switches back to thread 1
}

// Runs last. With thread 1's code ended as well, the run loop has nothing to go back to and run
// returns 0.
void t1_resume(CPUState *c) {
  g.after[1] = regs_of(c);
  g.tcb_after[1] = psx_sched_current_tcb(c);
  c->pc = 0;
}

class Threads : public Machine {
 protected:
  void SetUp() override {
    Machine::SetUp();
    g = Seen{};
    // Blocks 0 to 3 are marked in use, but only 0 and 1 get a context. Tests that need a target
    // outside the array use tcb(4).
    lay_threads(4, tcb(0));
    preset_thread(tcb(0), 0x0A000000u, kT0);
    preset_thread(tcb(1), 0x20000000u, kT1);
  }
};

// Thread 1's context as preset, seen by its first instruction.
Regs preset_regs(uint32_t base, uint32_t pc) {
  Regs r{};
  for (uint32_t i = 1; i < 32; ++i)
    r.gpr[i] = base + i;
  // The block's slot for k0 holds base + 26, but a restore puts the resume pc there. differences
  // skips r26, so tests check it on its own.
  r.gpr[26] = pc;
  r.hi = base + 0x100;
  r.lo = base + 0x200;
  // The block holds 0x404; the restore pops the enable pairs two bits down, which gives 0x401
  // again.
  r.sr = kSrBoot;
  return r;
}

// Order of control: t0_start, t1_start, t0_resume, t1_resume. Each switch leaves the native
// function for good, so a thread can only go on in a second function, set at the ra it passed.
TEST_F(Threads, ChangeThreadThroughTheRunLoopKeepsEveryRegisterOfBothThreads) {
  set_code(kT0, t0_start);
  set_code(kT0Resume, t0_resume);
  set_code(kT1, t1_start);
  set_code(kT1Resume, t1_resume);
  ASSERT_EQ(run(0xBFC00000u), 0) << "the run starts at the current thread's saved pc";

  EXPECT_EQ(g.steps, 0);
  EXPECT_EQ(differences(preset_regs(0x20000000u, kT1), g.entry1), "");
  EXPECT_EQ(g.entry1.gpr[26], kT1) << "k0 holds the resume pc";
  EXPECT_EQ(differences(g.before[0], g.after[0]), "") << "thread 0 after switching back";
  EXPECT_EQ(g.after[0].gpr[26], kT0Resume);
  EXPECT_EQ(g.tcb_after[0], tcb(0));
  EXPECT_EQ(differences(g.before[1], g.after[1]), "") << "thread 1 resumed when thread 0 stopped";
  EXPECT_EQ(g.after[1].gpr[26], kT1Resume);
  EXPECT_EQ(g.tcb_after[1], tcb(1));
  EXPECT_EQ(peek(tcb(0) + 0x88), kT0Resume) << "resume pc = ra";
  EXPECT_EQ(peek(tcb(0) + 0x94), 0x404u) << "SR saved with its stack pushed";
  EXPECT_EQ(g_sched_return_tcb, 0u);
  EXPECT_EQ(psx_host_thread_slots()[0].in_use, 0) << "no fibers with the scheduler on";
}

// ---- on fibers: each thread continues after its own ChangeThread, on its own stack ----
constexpr uint32_t kF0 = 0x80040000u, kF1 = 0x80050000u;

void f0(CPUState *c) {
  // Read again after two switches. volatile makes the compiler keep it in memory and really read
  // it back, so the check covers this fiber's stack and not a constant or a register.
  volatile uint32_t on_my_stack = 0xC0FFEE00u;
  g.fiber[0] = psx_fiber_current();
  fill(c, 0x10000000u);
  // This address is only stored as the resume pc and later shows up in k0. No code is set there,
  // because the fiber goes on inside f0 itself.
  change_thread_args(c, tcb(1), kF0 + 0x100);
  c->cop0[PSX_COP0_SR] = kSrBoot;
  g.before[0] = regs_of(c);
  // On fibers the call comes back with 0 only once another thread has switched back here, so the
  // lines below see the restored registers.
  if (syscall_at(c, kF0 + 0x40))
    return;
  g.after[0] = regs_of(c);
  g.tcb_after[0] = psx_sched_current_tcb(c);

  // The second round uses other values, so a context left over from the first one would show up as
  // differences.
  fill(c, 0x50000000u);
  change_thread_args(c, tcb(1), kF0 + 0x200);
  g.before[2] = regs_of(c);
  if (syscall_at(c, kF0 + 0x80))
    return;
  g.after[2] = regs_of(c);
  g.tcb_after[2] = psx_sched_current_tcb(c);
  g.steps = on_my_stack == 0xC0FFEE00u ? 1 : -1;
  c->pc = 0;
}

void f1(CPUState *c) {
  g.fiber[1] = psx_fiber_current();
  // Must precede fill, as this is the only view of the context thread 1 was started with.
  g.entry1 = regs_of(c);
  fill(c, 0x30000000u);
  change_thread_args(c, tcb(0), kF1 + 0x100);
  g.before[1] = regs_of(c);
  if (syscall_at(c, kF1 + 0x40))
    return;
  g.after[1] = regs_of(c);
  g.tcb_after[1] = psx_sched_current_tcb(c);
  g.fiber[2] = psx_fiber_current();
  c->pc = 0; // thread 1's code returns: its fiber hands back to thread 0
}

// Order of control: f0 switches to a new fiber for f1, f1 switches back, f0 switches again, f1
// goes on after its call and returns, and f0 finishes. This covers both ways back to thread 0: an
// explicit ChangeThread and the end of the other thread's code.
TEST_F(Threads, ChangeThreadOnFibersKeepsEveryRegisterOfBothThreads) {
  use_scheduler(0);
  // Replaces the contexts from SetUp, whose resume pcs point at the run-loop functions that this
  // test does not set.
  preset_thread(tcb(0), 0x0A000000u, kF0);
  preset_thread(tcb(1), 0x20000000u, kF1);
  set_code(kF0, f0);
  set_code(kF1, f1);
  ASSERT_EQ(run(0xBFC00000u), 0);

  ASSERT_EQ(g.steps, 1) << "thread 0 ran to its end on its own stack";
  EXPECT_NE(g.fiber[1], psx_host_thread_slots()[0].fiber);
  EXPECT_EQ(g.fiber[2], g.fiber[1]) << "thread 1 resumed on its own fiber";
  EXPECT_EQ(differences(preset_regs(0x20000000u, kF1), g.entry1), "");
  EXPECT_EQ(differences(g.before[0], g.after[0]), "") << "thread 0 after thread 1 switched back";
  EXPECT_EQ(g.after[0].gpr[26], kF0 + 0x100);
  EXPECT_EQ(g.tcb_after[0], tcb(0));
  EXPECT_EQ(differences(g.before[1], g.after[1]), "") << "thread 1 after thread 0 switched again";
  EXPECT_EQ(g.tcb_after[1], tcb(1));
  EXPECT_EQ(differences(g.before[2], g.after[2]), "") << "thread 0 after thread 1's code returned";
  EXPECT_EQ(g.tcb_after[2], tcb(0));
  EXPECT_EQ(g_pc0_reason, PSX_PC0_FIBER_RETURN);
  EXPECT_EQ(g_psx_dispatch_depth, 0) << "each fiber keeps its own dispatch depth";

  const PsxHostThread *slots = psx_host_thread_slots();
  EXPECT_EQ(slots[0].tcb, tcb(0));
  EXPECT_EQ(slots[0].owned, 0) << "the main thread's fiber is never deleted";
  EXPECT_EQ(slots[1].tcb, tcb(1));
  EXPECT_EQ(slots[1].released, 1) << "its code returned";
  EXPECT_EQ(slots[2].in_use, 0);
}

// The request does not return to its caller, so the increment after it must stay unreached. f0 is
// left waiting in its first call and adds nothing to steps either.
void f1_leaves_for_the_lobby(CPUState *c) {
  g.fiber[1] = psx_fiber_current();
  psx_request_return_to_lobby(); // the run loop's escape point is on the main fiber
  ++g.steps;
  c->pc = 0;
}

TEST_F(Threads, AnEscapeAskedForOnAThreadFiberIsTakenOnTheMainFiber) {
  use_scheduler(0);
  preset_thread(tcb(0), 0x0A000000u, kF0);
  preset_thread(tcb(1), 0x20000000u, kF1);
  set_code(kF0, f0);
  set_code(kF1, f1_leaves_for_the_lobby);
  // The request outlasts the run, as the check after it shows, so it is cleared before the run and
  // again at the end to keep it from reaching another test.
  psx_clear_return_to_lobby();
  EXPECT_EQ(run(0xBFC00000u), (int)PSX_ESC_LOBBY);
  EXPECT_NE(g.fiber[1], nullptr);
  EXPECT_NE(g.fiber[1], psx_host_thread_slots()[0].fiber);
  EXPECT_EQ(psx_fiber_current(), psx_host_thread_slots()[0].fiber) << "back on the main fiber";
  EXPECT_EQ(g.steps, 0);
  EXPECT_TRUE(psx_return_to_lobby_requested());
  psx_clear_return_to_lobby();
}

// ---- ChangeThread without a switch ----

struct NoSwitchCase {
  const char *name;
  uint32_t target;      // ChangeThread's a1
  // 0 means that nothing is written, which leaves memory alone for targets that are not the start
  // of a block.
  uint32_t target_word; // status written at the target when it is a block of the array
  // GoogleTest finds this by argument lookup and prints the case by name instead of as raw bytes.
  friend void PrintTo(const NoSwitchCase &c, std::ostream *os) { *os << c.name; }
};

class NoSwitch : public Threads, public ::testing::WithParamInterface<std::tuple<int, NoSwitchCase>> {};

TEST_P(NoSwitch, TheRunningThreadContinuesAtItsRaWithItsRegisters) {
  const auto [scheduler, c] = GetParam();
  use_scheduler(scheduler);
  if (c.target_word)
    poke(c.target, c.target_word);
  // Thread 0's block holds a stale context that nothing saved for this call.
  preset_thread(tcb(0), 0x0BAD0000u, 0x80099990u);
  fill(&cpu, 0x10000000u);
  change_thread_args(&cpu, c.target, 0x80020100u);
  const Regs before = regs_of(&cpu);
  cpu.pc = 0x80020040u;
  EXPECT_EQ(psx_syscall(&cpu, 0), 1u);
  // Shows that the save came before the load: a load from the stale block would have continued at
  // 0x80099990 with registers based on 0x0BAD0000.
  EXPECT_EQ(cpu.pc, 0x80020100u) << "continues at ra";
  EXPECT_EQ(differences(before, regs_of(&cpu)), "");
  EXPECT_EQ(peek(tcb(0) + 0x88), 0x80020100u) << "its context was saved first";
  EXPECT_EQ(psx_sched_current_tcb(&cpu), tcb(0));
}

// Two ways times four targets make eight tests, with names such as RunLoop_free and
// Fibers_misaligned. tcb(4) is 0x80001300, the first address past the four blocks.
INSTANTIATE_TEST_SUITE_P(
    Fallback, NoSwitch,
    ::testing::Combine(::testing::Values(1, 0),
                       ::testing::Values(NoSwitchCase{"free", tcb(1), PSX_TCB_FREE},
                                         NoSwitchCase{"enabled_not_in_use", tcb(1), 0x2000u},
                                         NoSwitchCase{"outside", tcb(4), 0},
                                         NoSwitchCase{"misaligned", tcb(1) + 4, 0})),
    [](const auto &info) {
      return std::string(std::get<0>(info.param) ? "RunLoop_" : "Fibers_") + std::get<1>(info.param).name;
    });

// The parameter goes to use_scheduler: 1 switches threads through the run loop, 0 on fibers.
class BothWays : public Threads, public ::testing::WithParamInterface<int> {};

TEST_P(BothWays, ChangeThreadToTheRunningThreadSwitchesNothing) {
  use_scheduler(GetParam());
  fill(&cpu, 0x10000000u);
  change_thread_args(&cpu, tcb(0), 0x80020100u);
  const Regs before = regs_of(&cpu);
  cpu.pc = 0x80020040u;
  EXPECT_EQ(psx_syscall(&cpu, 0), 0u);
  EXPECT_EQ(differences(before, regs_of(&cpu)), "");
  // kT0 is the pc preset in SetUp; a save would have replaced it with the ra, 0x80020100.
  EXPECT_EQ(peek(tcb(0) + 0x88), kT0) << "nothing saved";
  EXPECT_EQ(psx_host_thread_slots()[0].in_use, 0) << "no fiber slot taken";
  if (!GetParam()) {
    EXPECT_EQ(g_pc0_reason, PSX_PC0_SAME_THREAD);
  }
}

TEST_P(BothWays, WithNoCurrentThreadChangeThreadReturnsToItsCaller) {
  use_scheduler(GetParam());
  poke(kPcb, 0); // the process control block names no thread
  fill(&cpu, 0x10000000u);
  change_thread_args(&cpu, tcb(1), 0x80020100u);
  // Chosen so that a stray return from exception would show: popping 0x40C gives 0x403, and a jump
  // to EPC would leave 0x80077770 in pc.
  cpu.cop0[PSX_COP0_SR] = 0x40Cu;
  cpu.cop0[PSX_COP0_EPC] = 0x80077770u; // nothing this call wrote
  const Regs before = regs_of(&cpu);
  cpu.pc = 0x80020040u;
  EXPECT_EQ(psx_syscall(&cpu, 0), 0u) << "continue after the SYSCALL";
  EXPECT_EQ(cpu.pc, 0u);
  EXPECT_EQ(differences(before, regs_of(&cpu)), "") << "SR not popped either";
  EXPECT_EQ(psx_sched_current_tcb(&cpu), 0u);
}

INSTANTIATE_TEST_SUITE_P(Scheduler, BothWays, ::testing::Values(1, 0),
                         [](const auto &info) { return std::string(info.param ? "RunLoop" : "Fibers"); });

// ---- inside an interrupt handler ----
constexpr uint32_t kHandler = 0x80060000u;
uint32_t g_handler_runs;

// Asks for thread 1 from inside the handler. The test expects neither that thread nor the ra given
// here to be taken, but the context already saved in the current thread's block.
void handler_changes_thread(CPUState *c) {
  ++g_handler_runs;
  change_thread_args(c, tcb(1), 0x80060100u);
  if (syscall_at(c, kHandler + 0x20))
    return;
  c->pc = 0;
}

TEST_P(BothWays, ChangeThreadInsideAHandlerLoadsTheCurrentThreadAndLeavesTheHandler) {
  use_scheduler(GetParam());
  g_handler_runs = 0;
  // Together the two words build 0x80060000 in k0, which is kHandler. No function is set at the
  // vector address itself.
  poke(0x80000080u, 0x3C1A8006u); // LUI k0, 0x8006
  poke(0x80000084u, 0x275A0000u); // ADDIU k0, k0, 0
  set_code(kHandler, handler_changes_thread);
  constexpr uint32_t kResume = 0x80020040u, kSaved = 0x80020080u;
  // kSaved differs from the interrupted pc, kResume, so the exit pc tells whether the handler's
  // exit loaded the block or just went back to where the interrupt hit.
  preset_thread(tcb(0), 0x0A000000u, kSaved);
  i_mask = 1;
  psx_irq_raise(0, 0);
  fill(&cpu, 0x10000000u);
  cpu.cop0[PSX_COP0_SR] = kSrBoot;
  const uint64_t deliveries = g_irqctx_seq;

  psx_check_interrupts_at(&cpu, kResume); // returns: no jump to the run loop, no fiber switch

  ASSERT_EQ(g_irqctx_seq, deliveries + 1);
  EXPECT_EQ(g_handler_runs, 1u);
  // Records are numbered from 0, so the sequence value read before the delivery is the number of
  // the record it wrote.
  const IrqCtxRecord &rec = g_irqctx_ring[deliveries % IRQCTX_RING_SIZE];
  EXPECT_EQ(rec.exit_reason, (uint32_t)PSX_EXC_REASON_RESTORE);
  EXPECT_EQ(rec.exit_pc, kSaved) << "the pc of thread 0's saved context";
  EXPECT_EQ(cpu.pc, kSaved);
  // fill had left 0x10000008 in this register, so the value can only come from thread 0's block.
  EXPECT_EQ(cpu.gpr[8], 0x0A000008u) << "thread 0's registers were loaded";
  EXPECT_EQ(psx_sched_current_tcb(&cpu), tcb(0));
  EXPECT_EQ(psx_get_in_exception(), 0u);
  EXPECT_EQ(psx_host_thread_slots()[0].in_use, 0);
}

// ---- the fiber table ----
constexpr uint32_t kChain = 0x80070000u;
uint32_t g_chain_threads;

// Each thread switches to the next block; the last one back to thread 0.
void chain(CPUState *c) {
  // Blocks lie 0xC0 apart, so adding the size names the next one. In a chain of 32, thread 31
  // computes tcb(32), which is past the end and becomes tcb(0).
  uint32_t next = psx_sched_current_tcb(c) + kTcbSize;
  if (next == tcb(g_chain_threads))
    next = tcb(0);
  change_thread_args(c, next, kChain);
  if (syscall_at(c, kChain + 8))
    return;
  // Thread 0 gets here first, once the last thread has switched back to it; the run then ends with
  // the other threads still waiting in their calls.
  c->pc = 0;
}

class FiberTable : public Threads, public FreshProcessDeathTests {
 protected:
  void chain_of(uint32_t n) {
    use_scheduler(0);
    // A full chain creates 31 fibers besides the main one. At 256 KB each that asks for about 8 MB
    // of stack, against 31 MB at the default of 1024 KB.
    testsupport::set_switch("PSX_FIBER_STACK_KB", "256");
    g_chain_threads = n;
    lay_threads(n, tcb(0));
    for (uint32_t i = 0; i < n; ++i)
      preset_thread(tcb(i), 0x01000000u * i, kChain);
    set_code(kChain, chain);
  }
};

TEST_F(FiberTable, ThirtyTwoThreadsFitTheTable) {
  chain_of(32);
  ASSERT_EQ(run(0xBFC00000u), 0);
  const PsxHostThread *slots = psx_host_thread_slots();
  // The chain visits the blocks in order and a slot is taken when a thread first runs, so slot i
  // holds tcb(i). Slot 0 is the main thread's, which the table does not own.
  for (int i = 0; i < PSX_HOST_THREAD_SLOTS; ++i) {
    EXPECT_EQ(slots[i].tcb, tcb((uint32_t)i));
    EXPECT_EQ(slots[i].owned, i ? 1 : 0);
  }
}

TEST_F(FiberTable, TheThirtyThirdThreadIsFatal) {
  chain_of(33);
  // The run happens in a child process, so its fibers and tables never touch this one; the message
  // comes back through the crash file.
  EXPECT_EXIT(run(0xBFC00000u), ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(crash_line(), "BIOS thread fiber table full");
}

TEST(FiberSettings, StackSizeAndScheduler) {
  // Unset and empty both give the default of 1024. Other values have a floor of 256, which also
  // catches text without a number and negative values.
  struct Case {
    const char *value;
    uint32_t kb;
  } cases[] = {{nullptr, 1024}, {"", 1024}, {"100", 256}, {"256", 256}, {"2048", 2048}, {"abc", 256}, {"-5", 256}};
  for (const Case &c : cases) {
    if (c.value)
      testsupport::set_switch("PSX_FIBER_STACK_KB", c.value);
    else
      testsupport::set_switch("PSX_FIBER_STACK_KB", nullptr);
    psx_fiber_reset();
    EXPECT_EQ(psx_fiber_stack_kb(), c.kb) << (c.value ? c.value : "unset");
  }
  testsupport::set_switch("PSX_FIBER_STACK_KB", nullptr);

  // An unset switch follows the default. "0" turns the scheduler off even when the default is on,
  // while other text turns it on, so "off" counts as on.
  struct Sched {
    const char *value;
    int def;
    uint32_t on;
  } scheds[] = {{nullptr, 1, 1}, {nullptr, 0, 0}, {"", 0, 0}, {"0", 1, 0}, {"1", 0, 1}, {"off", 0, 1}};
  for (const Sched &s : scheds) {
    if (s.value)
      testsupport::set_switch("PSX_HLE_SCHEDULER", s.value);
    else
      testsupport::set_switch("PSX_HLE_SCHEDULER", nullptr);
    psx_fiber_reset();
    psx_hle_scheduler_set_default(s.def);
    EXPECT_EQ(psx_hle_scheduler_enabled(), s.on) << (s.value ? s.value : "unset") << " default " << s.def;
  }
  testsupport::set_switch("PSX_HLE_SCHEDULER", nullptr);
  psx_fiber_reset();
}

} // namespace
