// Precise slices: the gate, interrupts checked before the first instruction, the exits, and the
// hooks of the execution phase and the delayed load.
#include "tests/ramcode/ramcode_fixture.h"

#include "core/cpu/interrupt_delivery.h"
#include "core/irq/interrupts.h"
#include "tests/support/switches.h"

using namespace mips;

namespace {

// Runs short guest programs through psx_slice_block_impl and checks whether the slice was
// accepted, where it stopped and which registers and counters changed. Setting a switch is not
// enough by itself: psx_precise_slice_init_from_env follows a change to the enable switch, and
// psx_precise_slice_reset_env follows a change to the margin or always switch. SetUp therefore
// begins from cleared switches with slices enabled, and TearDown clears them and calls both
// functions again so that no setting reaches the next test.
class Slice : public RamcodeTest {
 protected:
  void SetUp() override {
    RamcodeTest::SetUp();
    testsupport::set_switch("PSX_PRECISE_ALWAYS", nullptr);
    testsupport::set_switch("PSX_PRECISE_MARGIN", nullptr);
    psx_precise_slice_reset_env();
    testsupport::set_switch("PSX_PRECISE_SLICE", "1");
    psx_precise_slice_init_from_env();
  }
  void TearDown() override {
    testsupport::set_switch("PSX_PRECISE_SLICE", nullptr);
    testsupport::set_switch("PSX_PRECISE_ALWAYS", nullptr);
    psx_precise_slice_init_from_env();
    psx_precise_slice_reset_env();
    RamcodeTest::TearDown();
  }
};

TEST_F(Slice, OffUnlessEnabled) {
  testsupport::set_switch("PSX_PRECISE_SLICE", nullptr);
  EXPECT_EQ(psx_precise_slice_init_from_env(), 0);
  code(kCode, {addiu(v0, zero, 1)});
  const uint64_t fired = g_slice_fired;
  // The last argument is 1, which elsewhere lets a slice run even with a budget of 0; it does not
  // override the disabled switch.
  EXPECT_EQ(psx_slice_block_impl(&cpu, kCode, 1000, 1), 0);
  EXPECT_EQ(g_slice_fired, fired);
  EXPECT_EQ(cpu.gpr[v0], 0u);
}

TEST_F(Slice, NotInsideARunningSlice) {
  // Set by hand to imitate a slice in progress. It is a global, so it must return to 0 before
  // another test asks for a slice.
  g_precise_mode = 1;
  EXPECT_EQ(psx_slice_block_impl(&cpu, kCode, 1000, 1), 0);
  g_precise_mode = 0;
}

TEST_F(Slice, RunsOnlyWhenAnInterruptCouldFallDue) {
  code(kCode, {addiu(v0, zero, 1), jr(zero), nop()});
  i_mask = 1;  // the next event is the VBlank, 564480 cycles away
  const uint32_t next = cycles_to_next_event();
  ASSERT_GT(next, 1000u);
  EXPECT_EQ(psx_slice_block_impl(&cpu, kCode, 10, 0), 0) << "a small budget leaves the block to the shard";
  EXPECT_EQ(psx_slice_block_impl(&cpu, kCode, next, 0), 1) << "the budget reaches the next event";
  testsupport::set_switch("PSX_PRECISE_MARGIN", "1000");
  psx_precise_slice_reset_env();
  // The budget alone falls 500 cycles short of the sampled event; adding the margin of 1000
  // carries it 500 past.
  EXPECT_EQ(psx_slice_block_impl(&cpu, kCode, next - 500, 0), 1) << "with the margin";
  // With the margin still at 1000, a 32-bit sum would wrap to 744, below the next event, and
  // wrongly refuse the slice.
  EXPECT_EQ(psx_slice_block_impl(&cpu, kCode, 0xFFFFFF00u, 0), 1) << "a wrapping limit counts as reaching it";
  testsupport::set_switch("PSX_PRECISE_ALWAYS", "1");
  psx_precise_slice_reset_env();
  EXPECT_EQ(psx_slice_block_impl(&cpu, kCode, 0, 0), 1) << "always";
  i_mask = 0;
}

TEST_F(Slice, DeliverableInterruptIsCheckedBeforeTheFirstInstruction) {
  code(kCode, {addiu(v0, zero, 1), jr(zero), nop()});
  // Bit 0 enables interrupts and bit 10 unmasks the hardware line, so the pending source set below
  // is deliverable at once. That opens the gate although the budget is only 10.
  cpu.cop0[PSX_COP0_SR] = 0x401u;
  i_mask = 1;
  i_stat = 1;
  const uint64_t taken = g_slice_irq_taken;
  ASSERT_EQ(psx_slice_block_impl(&cpu, kCode, 10, 0), 1);
  EXPECT_EQ(g_slice_exit_reason, SLICE_EXIT_BLOCK_END);
  EXPECT_EQ(g_slice_exit_iter, 0);
  EXPECT_EQ(g_slice_exit_want, 1);
  EXPECT_EQ(g_slice_irq_taken, taken + 1);
  EXPECT_EQ(g_slice_last_committed, kCode);
  // This is SR from before the exception, whose entry shifts the enable bits and would turn 0x401
  // into 0x404.
  EXPECT_EQ(g_slice_last_sr, 0x401u);
  EXPECT_EQ(cpu.gpr[v0], 0u) << "nothing executed";
  EXPECT_EQ(g_slice_entry_deliverable, 1);
  i_stat = 0;
  i_mask = 0;
}

TEST_F(Slice, StraightLineCodeStopsAtTheCap) {
  // The inclusive bound writes one word beyond the cap, so valid code still follows the stopping
  // point and only the cap can end the slice.
  for (uint32_t i = 0; i <= SLICE_INSN_CAP; ++i) poke(kCode + 4 * i, addiu(v0, v0, 1));
  ASSERT_EQ(psx_slice_block_impl(&cpu, kCode, 0, 1), 1);
  EXPECT_EQ(g_slice_exit_reason, SLICE_EXIT_CAP);
  EXPECT_EQ(g_slice_exit_iter, SLICE_INSN_CAP);
  EXPECT_EQ(cpu.pc, kCode + 4 * SLICE_INSN_CAP) << "at the 200,001st instruction";
  EXPECT_EQ(cpu.gpr[v0], (uint32_t)SLICE_INSN_CAP);
  EXPECT_EQ(g_precise_mode, 0);
}

TEST_F(Slice, ExitsAtATransferAndAtAnException) {
  code(kCode, {addiu(v0, zero, 1), j(kCode + 0x40), addiu(v1, zero, 2)});
  ASSERT_EQ(psx_slice_block_impl(&cpu, kCode, 0, 1), 1);
  EXPECT_EQ(g_slice_exit_reason, SLICE_EXIT_BLOCK_END);
  EXPECT_EQ(cpu.pc, kCode + 0x40);
  // The delay slot must complete before the slice exits at the jump.
  EXPECT_EQ(cpu.gpr[v1], 2u);
  // Calls are plain jumps while the slice runs: the callee is not called.
  code(kCode, {jal(kCode + 0x80), nop()});
  ASSERT_EQ(psx_slice_block_impl(&cpu, kCode, 0, 1), 1);
  EXPECT_EQ(cpu.pc, kCode + 0x80);
  EXPECT_EQ(cpu.gpr[ra], kCode + 8);
  // A word that is no instruction raises its exception: a transfer to the vector.
  code(kCode, {addiu(v0, zero, 5), 0x4C000000u});
  ASSERT_EQ(psx_slice_block_impl(&cpu, kCode, 0, 1), 1);
  EXPECT_EQ(g_slice_exit_reason, SLICE_EXIT_BLOCK_END);
  EXPECT_EQ(cpu.pc, 0x80000080u);
  // EPC names the faulting second word, not the block start.
  EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], kCode + 4);
  EXPECT_EQ(g_exec_phase, 0);
  EXPECT_EQ(g_dirty_interp_active, 0);
}

TEST_F(Slice, RestoreHooksForgetTheDelayedLoadAndTheStaleGap) {
  poke(kData, 77);
  cpu.gpr[a0] = kData;
  code(0x80002000u, {lw(t0, 0, a0)});
  step(0x80002000u, 1);
  // The single step leaves the load of 77 pending. Discarding must drop it, so the later flush has
  // nothing to write and t0 stays 0.
  dirty_ram_ld_delay_discard();
  EXPECT_EQ(dirty_ram_ld_delay_flush(cpu.gpr), 0u);
  EXPECT_EQ(cpu.gpr[t0], 0u);
  dirty_ram_irq_ambient_resync_after_restore();
  const uint64_t pumps = g_dirty_pump_count;
  code(kCode, {jr(zero), nop()});
  ASSERT_EQ(dirty_ram_dispatch(&cpu, kCode, 0), 1);
  EXPECT_EQ(g_dirty_pump_count, pumps) << "no pump right after a restore";
}

}  // namespace
