// The block-end safe point over the hand-written backend: delivery into the handler found
// through the RAM or ROM vector, RFE unwinding back to the interrupted block, EPC and SR, the
// cool-down, nested deliveries, the fast exits and the resume latches.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/cpu/interrupt_delivery.h"
#include "core/cpu/poll_skip.h"
#include "debug/dispatch_trace.h"
#include "core/irq/interrupts.h"
#include "core/bus/memory.h"
#include "core/psx_cycles.h"
#include "ramcode/dirty_ram.h"
#include "tests/core/dispatch/hand_bios.h"

using namespace handbios;

namespace {

constexpr uint32_t kResume = 0x80010010u; // where the interrupted block continues
constexpr uint32_t kIStat = 0x1F801070u;

// What the handler and the interrupted code saw.
struct Seen {
  uint32_t before[32], after[32];
  uint32_t hi_before, lo_before, hi_after, lo_after;
  uint32_t handler_sr, handler_epc, handler_k0, handler_cause;
  uint32_t pc_after;
  int nest;
} g_seen;

int g_debug_polls;

void copy_regs(const CPUState *cpu, uint32_t *out) { std::memcpy(out, cpu->gpr, 32 * sizeof(uint32_t)); }

// The exception handler's return: RFE in the delay slot of jr k0, k0 = EPC.
void rfe_to_epc(CPUState *cpu) {
  const uint32_t epc = cpu->cop0[PSX_COP0_EPC];
  const uint32_t sr = cpu->cop0[PSX_COP0_SR];
  cpu->cop0[PSX_COP0_SR] = (sr & ~0xFu) | ((sr >> 2) & 0xFu);
  psx_rfe_mark_escape();
  leave(cpu, epc);
}

// A handler that clobbers every register but k0, acknowledges the VBlank and returns by RFE.
void clobbering_handler(CPUState *cpu, uint32_t) {
  g_seen.handler_sr = cpu->cop0[PSX_COP0_SR];
  g_seen.handler_epc = cpu->cop0[PSX_COP0_EPC];
  g_seen.handler_k0 = cpu->gpr[26];
  g_seen.handler_cause = cpu->cop0[PSX_COP0_CAUSE];
  for (uint32_t r = 1; r < 32; ++r)
    if (r != 26)
      cpu->gpr[r] = 0xDEAD0000u | r;
  cpu->hi = cpu->lo = 0xDEADDEADu;
  psx_write_word(kIStat, ~1u);
  rfe_to_epc(cpu);
}

// The interrupted function: a block end inside it, then it continues at its label.
void interrupted(CPUState *cpu, uint32_t) {
  for (uint32_t r = 1; r < 32; ++r)
    cpu->gpr[r] = 0x1000u + r;
  cpu->hi = 0x11111111u;
  cpu->lo = 0x22222222u;
  copy_regs(cpu, g_seen.before);
  g_seen.hi_before = cpu->hi;
  g_seen.lo_before = cpu->lo;
  psx_cyc_charge(10);
  psx_cyc_batch_flush();
  psx_check_interrupts_at(cpu, kResume);
  copy_regs(cpu, g_seen.after);
  g_seen.hi_after = cpu->hi;
  g_seen.lo_after = cpu->lo;
  g_seen.pc_after = cpu->pc;
  cpu->pc = 0;
}

class SafePoint : public Machine {
 protected:
  void SetUp() override {
    Machine::SetUp();
    g_seen = Seen{};
    poke(0x80000080u, 0x3C1A8000u); // lui k0, 0x8000
    poke(0x80000084u, 0x275A1234u); // addiu k0, k0, 0x1234
    i_mask = 1;
    cpu.cop0[PSX_COP0_SR] = 0x401;
    set_body(0x1234, clobbering_handler);
    set_body(0x10000, interrupted);
  }
  void vblank() { psx_irq_raise(0, 0); }
  int deliveries() { return runs(0x1234) + runs(0x8100) + runs(0x1FC00180); }
};

TEST_F(SafePoint, VblankEntersTheRamVectorHandlerAndRfeReturnsWithRegistersIntact) {
  vblank();
  psx_dispatch(&cpu, 0x80010000u);
  EXPECT_EQ(runs(0x1234), 1);
  EXPECT_EQ(g_seen.handler_epc, kResume);
  EXPECT_EQ(g_seen.handler_k0, 0x80001234u); // the vector's register holds the handler
  EXPECT_EQ(g_seen.handler_sr, 0x404u);
  EXPECT_EQ(g_seen.handler_cause & 0x7Cu, 0u); // exception code 0: interrupt
  EXPECT_EQ(std::memcmp(g_seen.before, g_seen.after, sizeof g_seen.before), 0);
  EXPECT_EQ(g_seen.hi_after, g_seen.hi_before);
  EXPECT_EQ(g_seen.lo_after, g_seen.lo_before);
  EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x401u); // popped by the handler's RFE
  EXPECT_EQ(i_stat, 0u);
  EXPECT_EQ(psx_get_in_exception(), 0u);
  EXPECT_EQ(g_psx_dispatch_depth, 0);
  EXPECT_EQ(g_psx_cyc_bb_defer, 0);
  EXPECT_EQ(g_exc_escape_reason, 0);
  EXPECT_EQ(g_rfe_escape_pending, 0);
  const IrqCtxRecord &rec = g_irqctx_ring[(g_irqctx_seq - 1) % IRQCTX_RING_SIZE];
  EXPECT_EQ(rec.epc, kResume);
  EXPECT_EQ(rec.latched_pc, kResume);
  EXPECT_EQ(rec.exit_reason, 1u); // RFE
  EXPECT_EQ(rec.restored, 1u);
  EXPECT_EQ(rec.vblank_pending, 1u);
  EXPECT_EQ(rec.exit_pc, kResume);
  uint64_t checks, entries, blocks, cool;
  psx_get_freeze_diag(&checks, nullptr, nullptr, &cool, &entries, &blocks);
  EXPECT_EQ(entries, 1u);
  EXPECT_EQ(blocks, 0u);
  EXPECT_EQ(cool, 128u); // acknowledged
}

TEST_F(SafePoint, HandlerAddressComesFromTheVectorWords) {
  struct Case {
    uint32_t w0, w1, handler_key, k0;
  } cases[] = {
      {0x3C1A8000u, 0x275A1234u, 0x1234, 0x80001234u},
      {0x3C1A8001u, 0x275A8100u, 0x8100, 0x80008100u}, // a low half of 0x8000 or more lowers the upper half
  };
  for (const Case &c : cases) {
    SetUp();
    poke(0x80000080u, c.w0);
    poke(0x80000084u, c.w1);
    static uint32_t k0;
    k0 = 0;
    set_body(c.handler_key, [](CPUState *cpu, uint32_t) {
      k0 = cpu->gpr[26];
      rfe_to_epc(cpu);
    });
    vblank();
    psx_dispatch(&cpu, 0x80010000u);
    EXPECT_EQ(runs(c.handler_key), 1) << std::hex << c.w1;
    EXPECT_EQ(k0, c.k0);
  }
}

TEST_F(SafePoint, BevRunsTheRomHandlerWithoutReadingTheRamVector) {
  cpu.cop0[PSX_COP0_SR] = 0x00400401u;
  static uint32_t k0;
  set_body(0x1FC00180, [](CPUState *cpu, uint32_t) {
    k0 = cpu->gpr[26];
    rfe_to_epc(cpu);
  });
  vblank();
  psx_dispatch(&cpu, 0x80010000u);
  EXPECT_EQ(runs(0x1FC00180), 1);
  EXPECT_EQ(runs(0x1234), 0);
  EXPECT_EQ(k0, 0x101Au); // as the interrupted code left it
}

TEST_F(SafePoint, NoResumePcGivesTheSentinelAndRestoresTheRegisters) {
  poke(0x80000048u, 0xFFFFFFFFu);
  vblank();
  set_body(0x1FC00000, [](CPUState *cpu, uint32_t) {
    cpu->gpr[16] = 0x5000u;
    psx_check_interrupts(cpu); // no resume pc latched: the end of a run
    g_seen.after[16] = cpu->gpr[16];
    g_seen.pc_after = cpu->pc;
  });
  psx_dispatch(&cpu, 0xBFC00000u);
  EXPECT_EQ(g_seen.handler_epc, 0x80000048u);
  EXPECT_EQ(peek(0x80000048u), 0u); // a no-op where the handler's return lands
  EXPECT_EQ(g_seen.after[16], 0x5000u);
  EXPECT_EQ(g_exception_real_epc, 0x80000048u);
  const IrqCtxRecord &rec = g_irqctx_ring[(g_irqctx_seq - 1) % IRQCTX_RING_SIZE];
  EXPECT_EQ(rec.exit_reason, 3u);
  EXPECT_EQ(rec.restored, 1u);
  EXPECT_EQ(psx_get_in_exception(), 0u);
}

TEST_F(SafePoint, StatusRegisterStackPushedAtDeliveryAndPoppedWithoutRfe) {
  struct Case {
    uint32_t sr, in_handler, after;
  } cases[] = {{0x401u, 0x404u, 0x401u}, {0x425u, 0x414u, 0x415u}};
  for (const Case &c : cases) {
    SetUp();
    cpu.cop0[PSX_COP0_SR] = c.sr;
    set_body(0x1234, [](CPUState *cpu, uint32_t) {
      g_seen.handler_sr = cpu->cop0[PSX_COP0_SR];
      psx_write_word(kIStat, ~1u); // ends with no successor and no RFE
    });
    vblank();
    psx_dispatch(&cpu, 0x80010000u);
    EXPECT_EQ(g_seen.handler_sr, c.in_handler) << std::hex << c.sr;
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR], c.after) << std::hex << c.sr;
  }
}

TEST_F(SafePoint, UnacknowledgedInterruptWaitsOutTheCooldown) {
  set_body(0x1234, [](CPUState *cpu, uint32_t) { rfe_to_epc(cpu); }); // acknowledges nothing
  vblank();
  psx_dispatch(&cpu, 0x80010000u);
  ASSERT_EQ(runs(0x1234), 1);
  uint64_t cool;
  psx_get_freeze_diag(nullptr, nullptr, nullptr, &cool, nullptr, nullptr);
  EXPECT_EQ(cool, 8192u);
  psx_advance_cycles(8191);
  psx_check_interrupts_at(&cpu, kResume);
  EXPECT_EQ(runs(0x1234), 1) << "no delivery before the cool-down ends";
  psx_advance_cycles(1);
  psx_check_interrupts_at(&cpu, kResume);
  EXPECT_EQ(runs(0x1234), 2);
}

TEST_F(SafePoint, SecondNestedDeliveryIsRefusedAndCounted) {
  set_body(0x1234, [](CPUState *cpu, uint32_t) {
    if (++g_seen.nest == 1) {
      cpu->cop0[PSX_COP0_SR] |= 1u; // interrupts on again inside the handler: one nested delivery
      psx_check_interrupts_at(cpu, 0x80001240u);
      psx_write_word(kIStat, ~1u);
    }
    rfe_to_epc(cpu); // at depth 2 its block end finds the line still pending: refused
  });
  vblank();
  psx_dispatch(&cpu, 0x80010000u);
  EXPECT_EQ(runs(0x1234), 2);
  uint64_t blocks;
  psx_get_freeze_diag(nullptr, nullptr, nullptr, nullptr, nullptr, &blocks);
  EXPECT_EQ(blocks, 1u);
  EXPECT_EQ(g_nestgate_depth, 1u);
  EXPECT_EQ(psx_get_in_exception(), 0u);
  EXPECT_EQ(std::memcmp(g_seen.before, g_seen.after, sizeof g_seen.before), 0);
}

TEST_F(SafePoint, FastExitsWhenNothingIsPendingOrSrMasksIt) {
  struct Case {
    bool pending;
    uint32_t sr;
    int fast_idle, fast_masked;
  } cases[] = {{false, 0x401u, 1, 0}, {true, 0x400u, 0, 1}, {true, 0x001u, 0, 1}, {true, 0x000u, 0, 1}};
  for (const Case &c : cases) {
    SetUp();
    if (c.pending)
      vblank();
    cpu.cop0[PSX_COP0_SR] = c.sr;
    uint64_t entries, idle, masked, checks;
    psx_check_interrupts_at(&cpu, kResume);
    psx_interrupt_check_path_diag(&entries, &masked, &idle, &checks, nullptr, nullptr);
    EXPECT_EQ(entries, 1u);
    EXPECT_EQ(idle, (uint64_t)c.fast_idle);
    EXPECT_EQ(masked, (uint64_t)c.fast_masked);
    EXPECT_EQ(checks, 0u); // no evaluation
    EXPECT_EQ(deliveries(), 0);
    EXPECT_EQ(psx_interrupt_fast_maintenance(), 1u);
  }
}

TEST_F(SafePoint, ResumeLatchesAndTheSameCycleTest) {
  psx_irq_arm_compiled_resume_pc(0x80020000u);
  EXPECT_EQ(psx_compiled_irq_resume_pc(), 0x80020000u);
  EXPECT_EQ(psx_last_irq_check_pc(), 0x80020000u);
  psx_irq_arm_compiled_resume_pc(0x80020002u); // not word-aligned: ignored
  psx_irq_arm_compiled_resume_pc(0);
  EXPECT_EQ(psx_compiled_irq_resume_pc(), 0x80020000u);
  psx_check_interrupts_at(&cpu, kResume);
  EXPECT_EQ(psx_compiled_irq_resume_pc(), 0x80020000u); // restored after the call

  cpu.cop0[PSX_COP0_SR] = 0x400u; // pending but masked: no evaluation records the place
  vblank();
  cpu.cop0[PSX_COP0_SR] = 0x401u;
  set_body(0x1234, [](CPUState *cpu, uint32_t) {
    psx_write_word(kIStat, ~1u);
    rfe_to_epc(cpu);
  });
  psx_check_interrupts_at(&cpu, kResume);
  EXPECT_EQ(runs(0x1234), 1);
  EXPECT_EQ(psx_last_irq_check_pc(), kResume);
  EXPECT_EQ(psx_interrupts_checked_at_current_cycle(kResume), 1);
  EXPECT_EQ(psx_interrupts_checked_at_current_cycle(kResume & 0x1FFFFFFFu), 1); // low 29 bits
  EXPECT_EQ(psx_interrupts_checked_at_current_cycle(kResume + 4), 0);
  psx_irq_clear_resume_latches();
  EXPECT_EQ(psx_compiled_irq_resume_pc(), 0u);
  EXPECT_EQ(psx_last_irq_check_cycle(), ~0ull);
  EXPECT_EQ(psx_interrupts_checked_at_current_cycle(kResume), 0);
}

TEST_F(SafePoint, DeliveryNeededPredicate) {
  EXPECT_EQ(psx_interrupt_delivery_needed(&cpu), 0); // nothing pending
  vblank();
  EXPECT_EQ(psx_interrupt_delivery_needed(&cpu), 1);
  cpu.cop0[PSX_COP0_SR] = 0x400u;
  EXPECT_EQ(psx_interrupt_delivery_needed(&cpu), 0); // IEc clear
  cpu.cop0[PSX_COP0_SR] = 0x001u;
  EXPECT_EQ(psx_interrupt_delivery_needed(&cpu), 0); // IM2 clear
  uint64_t defer, need, none, masked, cool, nested;
  psx_interrupt_delivery_diag(&defer, &need, &none, &masked, &cool, &nested);
  EXPECT_EQ(need, 1u);
  EXPECT_EQ(none, 1u);
  EXPECT_EQ(masked, 2u);
  EXPECT_EQ(defer + cool + nested, 0u);
}

TEST_F(SafePoint, SoftwareInterruptIsDeliveredWithoutAControllerLine) {
  cpu.cop0[PSX_COP0_SR] = 0x101u;    // IEc and the mask of software interrupt 0
  cpu.cop0[PSX_COP0_CAUSE] = 0x100u; // software interrupt 0 pending
  set_body(0x1234, [](CPUState *cpu, uint32_t) {
    cpu->cop0[PSX_COP0_CAUSE] &= ~0x300u;
    rfe_to_epc(cpu);
  });
  psx_dispatch(&cpu, 0x80010000u);
  EXPECT_EQ(runs(0x1234), 1);
}

TEST_F(SafePoint, SnapshotSafetyQueries) {
  EXPECT_EQ(psx_irq_resume_context_snapshot_safe_at(0x80010000u), 1); // no interpreter site
  EXPECT_EQ(psx_irq_resume_context_snapshot_safe(), 0);               // no interpreter resume pc
  g_cosim_dirty_pump_site = 2;
  g_dirty_safe_resume_pc = 0x80010000u;
  g_psx_dispatch_depth = 1;
  EXPECT_EQ(psx_irq_resume_context_snapshot_safe_at(0x00010000u), 1); // low 29 bits
  EXPECT_EQ(psx_irq_resume_context_snapshot_safe(), 1);
  EXPECT_EQ(psx_irq_resume_context_snapshot_safe_at(0x80010004u), 0);
  EXPECT_EQ(psx_irq_resume_context_snapshot_safe_at(0), 0);
  g_cosim_dirty_pump_site = 5;
  EXPECT_EQ(psx_irq_resume_context_snapshot_safe_at(0x80010000u), 0); // a call return site
  g_cosim_dirty_pump_site = 2;
  g_psx_dispatch_depth = 2;
  EXPECT_EQ(psx_irq_resume_context_snapshot_safe_at(0x80010000u), 0);
  EXPECT_EQ(psx_irq_resume_context_snapshot_site(), 2);
  EXPECT_EQ(psx_irq_resume_context_snapshot_pc(), 0x80010000u);
  g_cosim_dirty_pump_site = 0;
  g_dirty_safe_resume_pc = 0;
  g_psx_dispatch_depth = 0;
}

TEST_F(SafePoint, LogsTheLastVblankRecord) {
  vblank();
  psx_dispatch(&cpu, 0x80010000u);
  testing::internal::CaptureStderr();
  interrupts_log_last_vblank_irqctx(nullptr);
  const std::string line = testing::internal::GetCapturedStderr();
  const std::string head = "ferrule: rb irqctx ? vb seq=" + std::to_string(g_irqctx_seq - 1) + " cyc=";
  EXPECT_EQ(line.rfind(head, 0), 0u) << line;
  EXPECT_NE(line.find(" restored=1 same_thr=0 reason=1 exit_pc=80010010 epc=80010010 "), std::string::npos) << line;
}

// The debug server's poll is paced with the other polls: every 16384th fast exit, short
// evaluation and full evaluation reaches it.
uint64_t fast_exits() { return psx_interrupt_fast_maintenance(); }

TEST_F(SafePoint, EverySixteenThousandThreeHundredEightyFourthCheckPollsTheDebugServer) {
  struct Case {
    const char *path;
    void (*prepare)(CPUState *cpu);
    uint64_t (*paced)(); // the counter whose every 16384th step polls
    int deliveries;
  } cases[] = {
      {"fast exit", [](CPUState *) {}, fast_exits, 0},
      {"short evaluation", // pending and enabled, but the unacknowledged first delivery's cool-down refuses the rest
       [](CPUState *) {
         set_body(0x1234, [](CPUState *cpu, uint32_t) { rfe_to_epc(cpu); });
         psx_irq_raise(0, 0);
       },
       psx_interrupt_total_checks, 1},
      {"full evaluation", // a software interrupt with IEc clear: evaluated, never delivered
       [](CPUState *cpu) {
         cpu->cop0[PSX_COP0_SR] = 0x100u;
         cpu->cop0[PSX_COP0_CAUSE] = 0x100u;
       },
       psx_interrupt_total_checks, 0},
  };
  for (const Case &c : cases) {
    SetUp();
    c.prepare(&cpu);
    g_debug_polls = 0;
    while (c.paced() < 16383)
      psx_check_interrupts_at(&cpu, kResume);
    EXPECT_EQ(g_debug_polls, 0) << c.path;
    psx_check_interrupts_at(&cpu, kResume);
    EXPECT_EQ(c.paced(), 16384u) << c.path;
    EXPECT_EQ(g_debug_polls, 1) << c.path;
    EXPECT_EQ(deliveries(), c.deliveries) << c.path;
  }
}

// The quiet block end: after an idle fast exit the safe point grants block ends that leave
// without it; psx_irq_quiet_exit refuses every one at which the safe point would do more than
// count an idle exit.
class QuietBlockEnd : public SafePoint {
 protected:
  // The poll skip off: its watch of a loop withholds the grant, and its skips would move the
  // time these block ends, driven from here and not by the guest, never spend.
  void SetUp() override {
    SafePoint::SetUp();
    g_idle_skip_enabled = 0;
    psx_poll_skip_set_enabled(0);
  }
  void TearDown() override {
    g_psx_soft_exit_pending = 0;
    g_psx_cyc_local_acc = nullptr;
    psx_poll_skip_set_enabled(-1);
    SafePoint::TearDown();
  }
  // A block end of generated code: the batch folded, then the quiet exit or the safe point.
  void block_end(CPUState *c) {
    psx_cyc_batch_flush();
    if (!psx_irq_quiet_exit(c))
      psx_check_interrupts_at(c, kResume);
  }
};

uint32_t g_acc;
uint64_t g_service_saved;

TEST_F(QuietBlockEnd, RefusedWhereverTheSafePointWouldDoMoreThanAnIdleExit) {
  struct Case {
    const char *what;
    void (*set)(CPUState *cpu);
    void (*undo)(CPUState *cpu);
  } cases[] = {
      {"a line pending and enabled", [](CPUState *) { psx_irq_raise(0, 0); }, [](CPUState *) { i_stat = 0; }},
      {"a line pending, masked by SR",
       [](CPUState *cpu) {
         cpu->cop0[PSX_COP0_SR] = 0x400u;
         psx_irq_raise(0, 0);
       },
       [](CPUState *cpu) {
         i_stat = 0;
         cpu->cop0[PSX_COP0_SR] = 0x401u;
       }},
      {"I_MASK opening a raised line",
       [](CPUState *) {
         i_stat = 8u;
         i_mask |= 8u;
       },
       [](CPUState *) {
         i_mask &= ~8u;
         i_stat = 0;
       }},
      {"a software interrupt enabled",
       [](CPUState *cpu) {
         cpu->cop0[PSX_COP0_CAUSE] |= 0x200u;
         cpu->cop0[PSX_COP0_SR] |= 0x200u;
       },
       [](CPUState *cpu) { cpu->cop0[PSX_COP0_CAUSE] &= ~0x200u; }},
      {"an exit asked for", [](CPUState *) { g_psx_soft_exit_pending = 1; },
       [](CPUState *) { g_psx_soft_exit_pending = 0; }},
      {"cycles in the batch", [](CPUState *) { g_psx_cyc_batch = 3; }, [](CPUState *) { g_psx_cyc_batch = 0; }},
      {"a local accumulator", [](CPUState *) { g_psx_cyc_local_acc = &g_acc; },
       [](CPUState *) { g_psx_cyc_local_acc = nullptr; }},
      {"a service due",
       [](CPUState *) {
         g_service_saved = psx_next_service_cycle;
         psx_next_service_cycle = psx_cycle_count;
       },
       [](CPUState *) { psx_next_service_cycle = g_service_saved; }},
  };
  for (const Case &c : cases) {
    SetUp();
    psx_check_interrupts_at(&cpu, kResume); // an idle exit: the grant
    ASSERT_EQ(g_psx_irq_quiet_left, 0x3FFEu) << c.what;
    EXPECT_EQ(psx_irq_quiet_exit(&cpu), 1) << c.what;
    c.set(&cpu);
    EXPECT_EQ(psx_irq_quiet_exit(&cpu), 0) << c.what;
    EXPECT_EQ(g_psx_irq_quiet_left, 0x3FFDu) << c.what; // a refusal takes nothing
    c.undo(&cpu);
    EXPECT_EQ(psx_irq_quiet_exit(&cpu), 1) << c.what;
    TearDown();
  }
}

TEST_F(QuietBlockEnd, GrantedOnlyAfterAnIdleExitThatRanNoPoll) {
  struct Case {
    const char *what;
    void (*prepare)(CPUState *cpu);
  } cases[] = {
      {"idle skip on", [](CPUState *) { g_idle_skip_enabled = 1; }},
      {"a masked exit",
       [](CPUState *cpu) {
         cpu->cop0[PSX_COP0_SR] = 0x400u;
         psx_irq_raise(0, 0);
       }},
      {"a full evaluation", [](CPUState *cpu) {
         cpu->cop0[PSX_COP0_SR] = 0x100u;
         cpu->cop0[PSX_COP0_CAUSE] = 0x100u;
       }},
  };
  for (const Case &c : cases) {
    SetUp();
    c.prepare(&cpu);
    psx_check_interrupts_at(&cpu, kResume);
    EXPECT_EQ(g_psx_irq_quiet_left, 0u) << c.what;
    EXPECT_EQ(psx_irq_quiet_exit(&cpu), 0) << c.what;
    TearDown();
  }
  SetUp();
  // Inside a handler: neither its block ends nor the interrupted one are granted.
  set_body(0x1234, [](CPUState *cpu, uint32_t) {
    psx_write_word(kIStat, ~1u);
    psx_check_interrupts_at(cpu, 0x80001240u);
    g_seen.nest = (int)g_psx_irq_quiet_left;
    rfe_to_epc(cpu);
  });
  set_body(0x10000, [](CPUState *cpu, uint32_t) {
    psx_check_interrupts_at(cpu, kResume);
    g_seen.pc_after = g_psx_irq_quiet_left;
    cpu->pc = 0;
  });
  g_seen.nest = -1;
  g_seen.pc_after = ~0u;
  vblank();
  psx_dispatch(&cpu, 0x80010000u);
  EXPECT_EQ(deliveries(), 1);
  EXPECT_EQ(g_seen.nest, 0);
  EXPECT_EQ(g_seen.pc_after, 0u);
}

TEST_F(QuietBlockEnd, TheGrantEndsOneShortOfThePollAndAtASnapshotLoad) {
  psx_check_interrupts_at(&cpu, kResume);
  uint32_t quiet = 0;
  while (psx_irq_quiet_exit(&cpu))
    ++quiet;
  EXPECT_EQ(quiet, 0x3FFEu);
  EXPECT_EQ(psx_interrupt_fast_maintenance(), 0x3FFFu);
  g_debug_polls = 0;
  psx_check_interrupts_at(&cpu, kResume); // the 16384th idle exit polls and grants nothing
  EXPECT_EQ(g_debug_polls, 1);
  EXPECT_EQ(g_psx_irq_quiet_left, 0u);
  psx_check_interrupts_at(&cpu, kResume);
  EXPECT_EQ(g_psx_irq_quiet_left, 0x3FFEu);

  for (int i = 0; i < 5; ++i)
    ASSERT_EQ(psx_irq_quiet_exit(&cpu), 1);
  uint64_t entries = 0, idle = 0;
  psx_interrupt_check_path_diag(&entries, nullptr, &idle, nullptr, nullptr, nullptr);
  EXPECT_EQ(entries, 0x4001u + 5u);
  EXPECT_EQ(idle, 0x4001u + 5u);
  psx_interrupt_delivery_resync_after_restore();
  EXPECT_EQ(g_psx_irq_quiet_left, 0u);
  EXPECT_EQ(psx_irq_quiet_exit(&cpu), 0);
  psx_interrupt_check_path_diag(&entries, nullptr, &idle, nullptr, nullptr, nullptr);
  EXPECT_EQ(entries, 0x4001u + 5u); // the quiet ones stay counted
}

// With the poll skip on, an idle exit at a new place starts a watch: no grant while it lasts. A
// loop whose block ends change a register is never skipped and gets its grant back once the
// watch ends; one whose block ends repeat is skipped whole periods at a time, each counted as the
// idle exit of 53 cycles it stands for.
TEST_F(QuietBlockEnd, AWatchedLoopIsGrantedNothingAndSkippedOnlyWhereItRepeats) {
  psx_poll_skip_set_enabled(1);
  int n = 0;
  for (; n < 48; ++n) {
    cpu.gpr[8] = (uint32_t)n; // a counting loop
    psx_cyc_charge(53);
    block_end(&cpu);
    ASSERT_EQ(g_psx_irq_quiet_left, 0u) << "block end " << n;
  }
  EXPECT_EQ(psx_poll_skip_count(), 0u);
  psx_cyc_charge(53);
  block_end(&cpu); // the watch is over: the grant again
  EXPECT_GT(g_psx_irq_quiet_left, 0u);

  SetUp();
  psx_poll_skip_set_enabled(1);
  const uint64_t start = psx_get_cycle_count();
  uint64_t entries0 = 0;
  psx_interrupt_check_path_diag(&entries0, nullptr, nullptr, nullptr, nullptr, nullptr);
  for (n = 0; n < 4 && psx_poll_skip_count() == 0; ++n) {
    psx_cyc_charge(53);
    block_end(&cpu);
  }
  ASSERT_EQ(psx_poll_skip_count(), 1u) << "the repeating loop was not skipped";
  EXPECT_EQ(g_psx_irq_quiet_left, 0u);
  const uint64_t periods = psx_poll_skip_periods();
  EXPECT_GT(periods, 10u);
  uint64_t entries = 0, idle = 0;
  psx_interrupt_check_path_diag(&entries, nullptr, &idle, nullptr, nullptr, nullptr);
  EXPECT_EQ(psx_get_cycle_count() - start, 53u * ((uint64_t)n + periods));
  EXPECT_EQ(entries - entries0, (uint64_t)n + periods);
  EXPECT_LT(psx_get_cycle_count(), psx_next_service_cycle); // skipped up to before the service point
}

// A loop that misses a dispatch each time round records a miss each period: it never repeats
// unchanged, so it is never skipped.
TEST_F(QuietBlockEnd, ALoopThatRecordsAMissEachPeriodIsNeverSkipped) {
  psx_poll_skip_set_enabled(1);
  const uint64_t misses = crash_trace_unknown_seq_get(), skips = psx_poll_skip_count();
  for (int n = 0; n < 256; ++n) {
    psx_unknown_dispatch_record(0x80123450u, 0x00123450u, 0, 0, 0);
    psx_cyc_charge(53);
    block_end(&cpu);
  }
  EXPECT_EQ(psx_poll_skip_count(), skips);
  EXPECT_EQ(crash_trace_unknown_seq_get() - misses, 256u);
}

// Block ends through the quiet exit and through the safe point alone, over three VBlanks, two
// polls and a stretch with a masked line: the same deliveries and polls at the same block ends,
// the same path counters after every block end.
TEST_F(QuietBlockEnd, CountsAndDeliversAsThePlainSafePoint) {
  struct Seen {
    uint64_t cycle, entries, masked, idle, checks, deliveries;
    uint32_t maintenance;
    int polls;
    bool operator==(const Seen &) const = default;
  };
  auto run = [this](bool quiet) {
    SetUp();
    i_mask = 9u;
    set_body(0x1234, [](CPUState *cpu, uint32_t) {
      psx_write_word(kIStat, ~1u);
      rfe_to_epc(cpu);
    });
    g_debug_polls = 0;
    std::vector<Seen> seen;
    for (int i = 0; i < 40000; ++i) {
      if (i == 5000) { // a DMA line raised in a critical section, acknowledged at its end
        cpu.cop0[PSX_COP0_SR] = 0x400u;
        psx_irq_raise(3, 0);
      } else if (i == 5100) {
        psx_write_word(kIStat, ~8u);
        cpu.cop0[PSX_COP0_SR] = 0x401u;
      }
      psx_cyc_charge(53);
      if (quiet)
        block_end(&cpu);
      else
        leave(&cpu, kResume);
      Seen s{};
      s.cycle = psx_get_cycle_count();
      psx_interrupt_check_path_diag(&s.entries, &s.masked, &s.idle, &s.checks, nullptr, &s.deliveries);
      s.maintenance = psx_interrupt_fast_maintenance();
      s.polls = g_debug_polls;
      seen.push_back(s);
    }
    TearDown();
    return seen;
  };
  const std::vector<Seen> plain = run(false), quiet = run(true);
  ASSERT_EQ(plain.size(), quiet.size());
  for (size_t i = 0; i < plain.size(); ++i)
    ASSERT_TRUE(plain[i] == quiet[i]) << "block end " << i;
  EXPECT_EQ(plain.back().deliveries, 3u);
  EXPECT_EQ(plain.back().polls, 2);
  EXPECT_GT(plain.back().masked, 90u);
}

} // namespace

// Calls of the debug server's poll, counted on their way to it (the binary links with
// --wrap=debug_server_poll).
extern "C" void __real_debug_server_poll(void);
extern "C" void __wrap_debug_server_poll(void) {
  ++g_debug_polls;
  __real_debug_server_poll();
}
