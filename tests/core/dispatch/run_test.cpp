// The run loop over the hand-written backend: boot, BIOS threads resumed from their control
// blocks, the escape modes, the repair after an escape, thread switches at interrupt delivery and
// the fatal paths.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/cpu/OpenBIOS_dispatch.h"
#include "core/irq/interrupts.h"
#include "core/bus/memory.h"
#include "core/psx_cycles.h"
#include "core/cpu/psx_run.h"
#include "core/cpu/traps.h"
#include "tests/core/dispatch/hand_bios.h"
#include "tests/support/test_support.h"
#include "tests/support/switches.h"

using namespace handbios;

namespace {

// The BIOS's thread tables: word 0x108 points to the process control block, whose first word is
// the current thread; the TCB array (three blocks of 0xC0 bytes) is at the word 0x110.
constexpr uint32_t kPcb = 0x80000200u;
constexpr uint32_t kTcbA = 0x80000300u, kTcbB = 0x800003C0u, kTcbC = 0x80000480u;
constexpr uint32_t kTcbPc = 0x88, kTcbSr = 0x94;

class RunLoop : public Machine {
 protected:
  void threads(uint32_t current) {
    poke(0x108, kPcb);
    poke(kPcb, current);
    poke(0x110, kTcbA);
    poke(0x114, 3 * 0xC0);
    for (uint32_t t : {kTcbA, kTcbB, kTcbC}) {
      poke(t, 0x4000); // in use
      poke(t + kTcbSr, 0x404u);
    }
  }
  static void saved_pc(uint32_t tcb, uint32_t pc) { poke(tcb + kTcbPc, pc); }
  static void saved_reg(uint32_t tcb, uint32_t r, uint32_t v) { poke(tcb + 8 + 4 * r, v); }
};

class RunLoopFatal : public RunLoop, public FreshProcessDeathTests {};

TEST_F(RunLoop, BootsFromTheResetPcWhileTheThreadTablesAreEmpty) {
  set_body(0x1FC00000, [](CPUState *cpu, uint32_t) { cpu->gpr[2] = 1; });
  EXPECT_EQ(psx_scheduler_run(&cpu), 0);
  EXPECT_EQ(runs(0x1FC00000), 1);
  EXPECT_EQ(g_in_scheduler_run, 0);
  EXPECT_EQ(g_sched_escape.mode, (uint32_t)PSX_ESC_STOPPED);
}

TEST_F(RunLoop, TheCurrentThreadResumesFromItsControlBlock) {
  threads(kTcbA);
  saved_pc(kTcbA, 0x80010000u);
  saved_reg(kTcbA, 16, 0x1616u);
  set_body(0x10000, [](CPUState *, uint32_t) {});
  EXPECT_EQ(psx_scheduler_run(&cpu), 0);
  EXPECT_EQ(runs(0x10000), 1);
  EXPECT_EQ(runs(0x1FC00000), 0);
  EXPECT_EQ(cpu.gpr[16], 0x1616u);
  EXPECT_EQ(cpu.gpr[26], 0x80010000u); // k0 carries the resume pc
  EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x401u);
}

TEST_F(RunLoop, CodeThatRunsOutSwitchesBackToTheReturnThread) {
  threads(kTcbA);
  saved_pc(kTcbA, 0x80010000u);
  saved_pc(kTcbB, 0x80010200u);
  saved_reg(kTcbB, 17, 0x1717u);
  set_body(0x10000, [](CPUState *, uint32_t) { g_sched_return_tcb = kTcbB; });
  set_body(0x10200, [](CPUState *, uint32_t) {});
  EXPECT_EQ(psx_scheduler_run(&cpu), 0);
  EXPECT_EQ(runs(0x10000), 1);
  EXPECT_EQ(runs(0x10200), 1);
  EXPECT_EQ(peek(kPcb), kTcbB);
  EXPECT_EQ(g_sched_return_tcb, 0u);
  EXPECT_EQ(cpu.gpr[17], 0x1717u);
}

TEST_F(RunLoop, ReturnThreadThatIsCurrentOrInvalidEndsTheRun) {
  for (uint32_t back : {kTcbA, kTcbA + 4, 0x80000600u}) {
    SetUp();
    threads(kTcbA);
    saved_pc(kTcbA, 0x80010000u);
    static uint32_t s_back;
    s_back = back;
    set_body(0x10000, [](CPUState *, uint32_t) { g_sched_return_tcb = s_back; });
    EXPECT_EQ(psx_scheduler_run(&cpu), 0) << std::hex << back;
    EXPECT_EQ(runs(0x10000), 1) << std::hex << back;
    EXPECT_EQ(peek(kPcb), kTcbA);
  }
}

TEST_F(RunLoop, ResumeAtEscapeRunsFromTheStoredPc) {
  set_body(0x1FC00000, [](CPUState *, uint32_t) {
    g_psx_call_bail = 1; // state an escape abandons
    psx_cyc_charge(25);
    psx_scheduler_escape(PSX_ESC_RESUME_AT, 0, 0x80010100u);
  });
  static int32_t depth_seen, bail_seen;
  static uint32_t latch_seen;
  set_body(0x10100, [](CPUState *, uint32_t) {
    depth_seen = g_psx_dispatch_depth;
    bail_seen = g_psx_call_bail;
    latch_seen = psx_last_irq_check_pc();
  });
  const uint64_t before = psx_get_cycle_count();
  EXPECT_EQ(psx_scheduler_run(&cpu), 0);
  EXPECT_EQ(runs(0x10100), 1);
  EXPECT_EQ(depth_seen, 1);  // reset by the repair step, then one level of dispatch
  EXPECT_EQ(bail_seen, 0);
  EXPECT_EQ(latch_seen, 0x80010100u); // the resume latch armed with the pc
  EXPECT_EQ(psx_get_cycle_count() - before, 25u); // the escape folded the batch
  EXPECT_EQ(g_psx_cyc_bb_defer, 0);
}

TEST_F(RunLoop, ResumeAtEscapeWithPcZeroResumesTheCurrentThread) {
  threads(kTcbA);
  saved_pc(kTcbA, 0x80010000u);
  set_body(0x10000, [](CPUState *, uint32_t) {
    if (runs(0x10000) == 1)
      psx_scheduler_escape(PSX_ESC_RESUME_AT, 0, 0);
  });
  EXPECT_EQ(psx_scheduler_run(&cpu), 0);
  EXPECT_EQ(runs(0x10000), 2);
}

TEST_F(RunLoop, ReturnToLobbyEndsTheRunWithFourAndKeepsTheRequest) {
  psx_request_return_to_lobby(); // outside the loop: only the flag
  EXPECT_EQ(psx_return_to_lobby_requested(), 1);
  psx_clear_return_to_lobby();
  EXPECT_EQ(psx_return_to_lobby_requested(), 0);

  set_body(0x1FC00000, [](CPUState *cpu, uint32_t) {
    cpu->gpr[31] = 0xBFC00008u;
    leave(cpu, 0x80010000u);
  });
  set_body(0x10000, [](CPUState *, uint32_t) { psx_request_return_to_lobby(); });
  EXPECT_EQ(psx_scheduler_run(&cpu), 4);
  EXPECT_EQ(psx_return_to_lobby_requested(), 1);
  EXPECT_EQ(g_in_scheduler_run, 0);
  EXPECT_EQ(runs(0x1FC00000), 1); // the caller never resumed
}

// A VBlank whose handler leaves another thread current.
class ThreadSwitch : public RunLoop {
 protected:
  void SetUp() override {
    RunLoop::SetUp();
    threads(kTcbA);
    saved_pc(kTcbA, 0x80010000u);
    saved_pc(kTcbB, 0x80010200u);
    saved_reg(kTcbB, 18, 0x1818u);
    poke(0x80000080u, 0x3C1A8000u);
    poke(0x80000084u, 0x275A1234u);
    i_mask = 1;
    poke(kTcbA + kTcbSr, 0x404u);
    set_body(0x10000, [](CPUState *cpu, uint32_t) {
      psx_irq_raise(0, 0);
      leave(cpu, 0x80010100u); // the handler runs at this block end
    });
    set_body(0x1234, [](CPUState *cpu, uint32_t) {
      poke(kPcb, kTcbB); // the handler's scheduler picked another thread
      psx_write_word(0x1F801070u, ~1u);
      const uint32_t sr = cpu->cop0[PSX_COP0_SR];
      cpu->cop0[PSX_COP0_SR] = (sr & ~0xFu) | ((sr >> 2) & 0xFu);
      psx_rfe_mark_escape();
      leave(cpu, cpu->cop0[PSX_COP0_EPC]);
    });
    set_body(0x10100, [](CPUState *cpu, uint32_t) { leave(cpu, 0x80010300u); });
    set_body(0x10300, [](CPUState *, uint32_t) {});
    set_body(0x10200, [](CPUState *, uint32_t) {});
  }
};

TEST_F(ThreadSwitch, DeferredFromNestedNativeFramesAndDoneAtTheNextSafePoint) {
  EXPECT_EQ(psx_scheduler_run(&cpu), 0);
  EXPECT_EQ(runs(0x1234), 1);
  EXPECT_EQ(runs(0x10100), 1);    // the interrupted thread went on to its next block
  EXPECT_EQ(runs(0x10300), 0);    // where the switch happened
  EXPECT_EQ(runs(0x10200), 1);    // the other thread resumed from its block
  EXPECT_EQ(peek(kPcb), kTcbB);
  EXPECT_EQ(peek(kTcbA + kTcbPc), 0x80010300u); // the interrupted thread saved with its resume pc
  EXPECT_EQ(cpu.gpr[18], 0x1818u);
}

TEST_F(ThreadSwitch, ImmediateWhenDeferringIsOff) {
  testsupport::set_switch("PSX_DEFER_SWITCH", "0");
  psx_interrupt_delivery_reset_env();
  EXPECT_EQ(psx_scheduler_run(&cpu), 0);
  EXPECT_EQ(runs(0x1234), 1);
  EXPECT_EQ(runs(0x10100), 0);    // the run loop resumed the other thread at once
  EXPECT_EQ(runs(0x10200), 1);
  EXPECT_EQ(peek(kTcbA + kTcbPc), 0x80010000u); // saving the old thread is the handler's work
  testsupport::set_switch("PSX_DEFER_SWITCH", nullptr);
}

// A thread whose saved pc is 0 jumps to address 0 when it resumes: the guest's own end of the run,
// not a fault of ours.
TEST_F(RunLoopFatal, ThreadResumePcZeroEndsTheRunAsAJumpToZero) {
  std::remove(PSX_CRASH_FILE);
  threads(kTcbA);
  saved_pc(kTcbA, 0);
  EXPECT_EQ(psx_scheduler_run(&cpu), 0);
  EXPECT_EQ(cpu.pc, 0u);
  EXPECT_FALSE(std::filesystem::exists(PSX_CRASH_FILE));
}

// The context restore itself stops on the sentinel, before the loop's own test.
TEST_F(RunLoopFatal, ThreadResumePcAtTheSentinelIsFatal) {
  std::remove(PSX_CRASH_FILE);
  threads(kTcbB);
  saved_pc(kTcbB, 0x80000048u);
  EXPECT_EXIT(psx_scheduler_run(&cpu), testing::ExitedWithCode(1), "");
  EXPECT_EQ(testsupport::read_text(PSX_CRASH_FILE),
            "fatal: exception sentinel 0x80000048 persisted in TCB 0x800003C0 resume PC (restore_context_from_tcb)\n");
}

TEST_F(RunLoopFatal, StructuredFatalEscape) {
  std::remove(PSX_CRASH_FILE);
  set_body(0x1FC00000, [](CPUState *, uint32_t) { psx_scheduler_escape(PSX_ESC_FATAL, 0, 0); });
  EXPECT_EXIT(psx_scheduler_run(&cpu), testing::ExitedWithCode(1), "");
  EXPECT_EQ(testsupport::read_text(PSX_CRASH_FILE), "scheduler: structured FATAL escape\n");
}

TEST_F(RunLoopFatal, EscapeOutsideTheRunLoopIsFatal) {
  std::remove(PSX_CRASH_FILE);
  EXPECT_EXIT(psx_scheduler_escape(PSX_ESC_THREAD_SWITCH, 0, 0), testing::ExitedWithCode(1), "");
  EXPECT_EQ(testsupport::read_text(PSX_CRASH_FILE), "scheduler escape outside the run loop\n");
}

} // namespace
