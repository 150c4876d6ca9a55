// The system calls done natively, the SYSCALL exception, the control-block context transfer and
// the run loop's resume at a stored pc.
#include <gtest/gtest.h>

#include "core/cpu/OpenBIOS_dispatch.h"
#include "core/cpu/interrupt_delivery.h"
#include "core/cpu/psx_fiber.h"
#include "tests/core/syscall/thread_machine.h"

using namespace threads;

namespace {

class Syscall : public Machine {
 protected:
  uint32_t call(uint32_t a0, uint32_t pc = 0x80020040u) {
    cpu.gpr[4] = a0;
    cpu.pc = pc;
    return psx_syscall(&cpu, cpu.gpr[2]);
  }
};

TEST_F(Syscall, CriticalSectionsToggleTheInterruptEnable) {
  struct Case {
    uint32_t a0, sr, v0, sr_after;
  } cases[] = {
      {1, 0x401u, 1, 0x400u},           // EnterCriticalSection: was enabled
      {1, 0x400u, 0, 0x400u},           // a second time
      {1, 0x40000405u, 1, 0x40000404u}, // other bits stay
      {2, 0x0u, 0, 0x401u},             // ExitCriticalSection: IEc and IM2 whatever SR was
      {2, 0x40000404u, 0, 0x40000405u},
      {2, 0x401u, 0, 0x401u},
  };
  for (const Case &c : cases) {
    cpu.cop0[PSX_COP0_SR] = c.sr;
    cpu.gpr[2] = 0xDEADu;
    EXPECT_EQ(call(c.a0), 0u) << "continue after the SYSCALL";
    EXPECT_EQ(cpu.gpr[2], c.v0) << c.a0 << " " << std::hex << c.sr;
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR], c.sr_after) << c.a0 << " " << std::hex << c.sr;
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(g_pc0_reason, PSX_PC0_CRITICAL);
  }
}

struct Vector {
  uint32_t epc, cause, sr, which;
  int runs;
};
Vector g_vec;

// A handler that records what it was entered with and returns past the SYSCALL, as a BIOS
// handler does with RFE and a jump to EPC + 4.
template <uint32_t Which> void record_vector(CPUState *c) {
  g_vec = Vector{c->cop0[PSX_COP0_EPC], c->cop0[PSX_COP0_CAUSE], c->cop0[PSX_COP0_SR], Which, g_vec.runs + 1};
  c->pc = c->cop0[PSX_COP0_EPC] + 4u;
}

TEST_F(Syscall, OtherCallsRaiseTheExceptionIntoTheHandlersCode) {
  set_code(0x80000080u, record_vector<0x80000080u>);
  set_code(0xBFC00180u, record_vector<0xBFC00180u>);
  poke(0x80000080u, 0x3C1A0000u); // a handler is installed
  struct Case {
    uint32_t sr, vector;
  } cases[] = {{0x401u, 0x80000080u}, {0x400401u, 0xBFC00180u}}; // BEV: the ROM vector
  for (const Case &c : cases) {
    g_vec = Vector{};
    cpu.cop0[PSX_COP0_SR] = c.sr;
    cpu.cop0[PSX_COP0_CAUSE] = 0x7Cu | 0x400u;
    EXPECT_EQ(call(5, 0x80020044u), 1u) << "leave the translated function";
    EXPECT_EQ(g_vec.runs, 1);
    EXPECT_EQ(g_vec.which, c.vector);
    EXPECT_EQ(g_vec.epc, 0x80020044u);
    EXPECT_EQ(g_vec.cause, 0x400u | 0x20u) << "exception code 8, other bits kept";
    EXPECT_EQ(g_vec.sr, (c.sr & ~0x3Fu) | 0x4u) << "kernel mode, interrupts off, the old pair pushed";
    // The handler has returned: the caller goes on after the SYSCALL from the dispatcher, with no
    // dispatch level left behind.
    EXPECT_EQ(cpu.pc, 0x80020048u);
    EXPECT_EQ(g_psx_dispatch_depth, 0);
  }
}

class SyscallDeath : public Syscall, public FreshProcessDeathTests {};

// The exception is taken whatever the vector holds (here the word 0: no handler installed there),
// as the CPU takes it; the run goes on.
TEST_F(Syscall, TheExceptionIsTakenWhateverTheVectorHolds) {
  set_code(0x80000080u, record_vector<0x80000080u>);
  poke(0x80000080u, 0);
  g_vec = Vector{};
  cpu.cop0[PSX_COP0_SR] = 0x401u;
  EXPECT_EQ(call(0, 0x80020044u), 1u);
  EXPECT_EQ(g_vec.runs, 1);
  EXPECT_EQ(g_vec.epc, 0x80020044u);
  EXPECT_EQ(cpu.pc, 0x80020048u);
}

TEST_F(Syscall, ContextSaveAndRestoreRoundTrip) {
  lay_threads(2, tcb(0));
  poke(tcb(0) + 8 + 4 * 26, 0x5A5A5A5Au);
  fill(&cpu, 0x10000000u);
  cpu.cop0[PSX_COP0_SR] = 0x40000409u; // IEc, IEp and KUp on
  cpu.cop0[PSX_COP0_CAUSE] = 0x0000A420u;
  const Regs saved = regs_of(&cpu);
  psx_save_context_to_tcb(&cpu, tcb(0), 0x80021230u);
  EXPECT_EQ(peek(tcb(0) + 8 + 4 * 26), 0x5A5A5A5Au) << "k0's slot is not written";
  EXPECT_EQ(peek(tcb(0) + 8 + 4 * 31), 0x1000001Fu);
  EXPECT_EQ(peek(tcb(0) + 0x88), 0x80021230u);
  EXPECT_EQ(peek(tcb(0) + 0x8C), 0x10000100u);
  EXPECT_EQ(peek(tcb(0) + 0x90), 0x10000200u);
  EXPECT_EQ(peek(tcb(0) + 0x94), 0x40000424u) << "stack pushed";
  EXPECT_EQ(peek(tcb(0) + 0x98), 0x0000A420u);

  fill(&cpu, 0x77000000u);
  cpu.cop0[PSX_COP0_SR] = 0;
  cpu.cop0[PSX_COP0_CAUSE] = 0;
  EXPECT_EQ(psx_restore_context_from_tcb(&cpu, tcb(0)), 0x80021230u);
  Regs want = saved;
  want.sr = 0x40000429u; // popped as RFE does: bits 4-5 keep the pushed pair
  EXPECT_EQ(differences(want, regs_of(&cpu)), "");
  EXPECT_EQ(cpu.gpr[26], 0x80021230u) << "k0 = the resume pc";
  EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE] & ~0x400u, 0x0000A020u);
  EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE] & 0x400u, 0u) << "IP2 follows the controller";
  EXPECT_EQ(g_thread_ctx_ring[(g_thread_ctx_seq - 1) % PSX_THREAD_RING_SIZE].tcb, tcb(0));
}

TEST_F(SyscallDeath, TheSentinelAsAResumePcIsFatal) {
  lay_threads(1, tcb(0));
  EXPECT_EXIT(psx_save_context_to_tcb(&cpu, tcb(0), kSentinel), ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(crash_line(), "fatal: exception sentinel 0x80000048 persisted in TCB 0x80001000 resume PC (save_context_to_tcb)");
  poke(tcb(0) + 0x88, kSentinel);
  EXPECT_EXIT(psx_restore_context_from_tcb(&cpu, tcb(0)), ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(crash_line(),
            "fatal: exception sentinel 0x80000048 persisted in TCB 0x80001000 resume PC (restore_context_from_tcb)");
}

// ---- resume at a stored pc ----
constexpr uint32_t kLoader = 0x80020000u, kResumed = 0x80030000u;
int g_resumed;

void loader(CPUState *) { psx_scheduler_resume_at(kResumed); }
void resumed(CPUState *c) {
  g_resumed = psx_scheduler_top_level_resume_active() ? 1 : -1;
  c->pc = 0;
}

TEST_F(Syscall, ResumeAtContinuesFromTheRunLoop) {
  g_resumed = 0;
  set_code(kLoader, loader);
  set_code(kResumed, resumed);
  EXPECT_EQ(run(kLoader), 0);
  EXPECT_EQ(g_resumed, 1) << "resumed with the top-level flag set";
  EXPECT_EQ(psx_compiled_irq_resume_pc(), kResumed);
  psx_scheduler_top_level_resume_clear();
  EXPECT_EQ(psx_scheduler_top_level_resume_active(), 0u);
}

TEST_F(SyscallDeath, ResumeAtANonDispatchablePcIsFatal) {
  for (uint32_t pc : {0u, kSentinel}) {
    EXPECT_EXIT(psx_scheduler_resume_at(pc), ::testing::ExitedWithCode(1), "");
    char want[80];
    std::snprintf(want, sizeof want, "savestate restore: non-dispatchable resume PC 0x%08X", pc);
    EXPECT_EQ(crash_line(), want);
  }
}

} // namespace
