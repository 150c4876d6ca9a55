// The load-delay scoreboard: instruction steps, the inline RAM loads of translated code, and
// their agreement with the general load path.
#include <array>
#include <vector>

#include "tests/core/core_fixture.h"
#include "tests/support/switches.h"

namespace {

constexpr uint32_t R(int r) { return 1u << r; }

class Scoreboard : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    g_psx_cyc_bb_defer = 1;  // inside a translated function: charges collect in the batch
    poke32(0x100, 0x11223344);
    poke32(0x104, 0xFFFF8001);
  }
  uint64_t step(uint32_t mask) { return cost([&] { psx_cyc_step(&cpu, mask); }); }
  uint64_t lw(uint32_t addr, uint32_t rt, uint32_t mask) {
    return cost([&] { cpu.gpr[rt] = psx_cyc_load_word(&cpu, addr, rt, mask); });
  }
};

TEST_F(Scoreboard, AStepCostsOneCycleAndEndsTheOverlapOfTheRegistersItNames) {
  EXPECT_EQ(step(R(1) | R(2)), 1u);
  cpu.load_countdown[5] = 3;
  cpu.interlock_reg = 5;
  EXPECT_EQ(step(R(6)), 0u);  // overlaps the load into r5
  EXPECT_EQ(cpu.load_countdown[5], 2);
  EXPECT_EQ(step(R(5) | R(6)), 0u);  // names r5: still absorbed, then the overlap ends
  EXPECT_EQ(cpu.load_countdown[5], 0);
  EXPECT_EQ(step(R(6)), 1u);
  // r0 is never a dependence.
  cpu.load_countdown[0] = 2;
  cpu.interlock_reg = 0;
  EXPECT_EQ(step(R(0)), 0u);
  EXPECT_EQ(cpu.load_countdown[0], 1);
}

TEST_F(Scoreboard, ALoadCostsItsLatencyAtIssueAndTheFollowingInstructionsOverlapIt) {
  EXPECT_EQ(lw(0x80000100, 3, R(4)), 8u);  // issue 1 + 7 with no load pending
  EXPECT_EQ(cpu.gpr[3], 0x11223344u);
  EXPECT_EQ(cpu.pending_load_target, 3);
  EXPECT_EQ(cpu.pending_load_delay, 5);
  EXPECT_EQ(cpu.interlock_reg, 0);
  // The delay slot costs its cycle and moves the load in flight.
  uint32_t interlock = 0;
  EXPECT_EQ(cost([&] { interlock = psx_cyc_step(&cpu, 0); }), 1u);
  EXPECT_EQ(interlock, 3u);
  EXPECT_EQ(cpu.last_load_target, 3);
  EXPECT_EQ(cpu.pending_load_target, 32);
  EXPECT_EQ(cpu.load_countdown[3], 5);
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(step(R(8)), 0u) << "independent instruction " << i;
  EXPECT_EQ(step(R(8)), 1u);
}

TEST_F(Scoreboard, TwoLoadsInARowDropTheFirstOverlap) {
  EXPECT_EQ(lw(0x80000100, 2, R(4)), 8u);
  EXPECT_EQ(lw(0x80000104, 3, R(4)), 6u);  // issue 1 + 5: the second costs 5 instead of 7
  EXPECT_EQ(cpu.load_countdown[2], 0);     // the first load installed no overlap window
  EXPECT_EQ(cpu.last_load_target, 2);
  EXPECT_EQ(cpu.pending_load_target, 3);
  EXPECT_EQ(step(0), 1u);
  // The following instructions overlap the second load only.
  EXPECT_EQ(cpu.interlock_reg, 3);
  uint64_t total = 0;
  for (int i = 0; i < 8; ++i)
    total += step(R(9));
  EXPECT_EQ(total, 3u);  // 5 absorbed
}

TEST_F(Scoreboard, ALoadIntoThePreviousLoadsTargetInstallsNothingForTheFirst) {
  EXPECT_EQ(lw(0x80000100, 2, R(4)), 8u);
  EXPECT_EQ(lw(0x80000104, 2, R(4)), 6u);
  EXPECT_EQ(cpu.last_load_target, 0);
  for (int r = 0; r < 32; ++r)
    EXPECT_EQ(cpu.load_countdown[r], 0) << "register " << r;
  EXPECT_EQ(cpu.pending_load_target, 2);
  // The delay slot is charged: nothing of the first load is left to absorb it.
  EXPECT_EQ(step(0), 1u);
  EXPECT_EQ(cpu.load_countdown[2], 5);
}

TEST_F(Scoreboard, LoadDelayOffChargesNothingAndLeavesTheScoreboard) {
  g_psx_load_delay = 0;
  cpu.load_countdown[7] = 4;
  cpu.interlock_reg = 7;
  cpu.pending_load_target = 9;
  cpu.pending_load_delay = 5;
  const CPUState before = cpu;
  auto same = [](const CPUState &a, const CPUState &b) {
    return std::memcmp(a.load_countdown, b.load_countdown, sizeof a.load_countdown) == 0 &&
           a.interlock_reg == b.interlock_reg && a.last_load_target == b.last_load_target &&
           a.pending_load_target == b.pending_load_target && a.pending_load_delay == b.pending_load_delay;
  };
  uint32_t v = 0;
  EXPECT_EQ(cost([&] { v = psx_cyc_load_word(&cpu, 0x80000100, 3, R(4)); }), 0u);
  EXPECT_EQ(v, 0x11223344u);
  EXPECT_EQ(cost([&] { v = psx_cyc_load_half(&cpu, 0x80000104, 3, R(4)); }), 0u);
  EXPECT_EQ(v, 0x8001u);
  EXPECT_TRUE(same(before, cpu));
}

TEST_F(Scoreboard, LoadDelaySwitchIsReadFromTheEnvironmentOnce) {
  struct Case {
    const char *value;
    uint32_t on;
  };
  for (const Case &c : {Case{"0", 0}, Case{"01", 0}, Case{"1", 1}, Case{"", 1}, Case{nullptr, 1}}) {
    psx_load_accel_reset_env();
    if (c.value)
      testsupport::set_switch("PSX_LOAD_DELAY", c.value);
    else
      testsupport::set_switch("PSX_LOAD_DELAY", nullptr);
    EXPECT_EQ(psx_load_delay_enabled(), c.on) << (c.value ? c.value : "(unset)");
    setenv("PSX_LOAD_DELAY", c.on ? "0" : "1", 1); // changed without a reset: not seen
    EXPECT_EQ(psx_load_delay_enabled(), c.on) << "cached";
  }
  testsupport::set_switch("PSX_LOAD_DELAY", nullptr);
  // The inline load decides it on first use too.
  psx_load_accel_reset_env();
  testsupport::set_switch("PSX_LOAD_DELAY", "0");
  EXPECT_EQ(lw(0x80000100, 3, R(4)), 0u);
  EXPECT_EQ(g_psx_load_delay, 0);
  testsupport::set_switch("PSX_LOAD_DELAY", nullptr);
}

TEST_F(Scoreboard, InlineLoadsReadMirroredRamAndZeroExtendHalfWords) {
  for (uint32_t addr : {0x00000100u, 0x80000100u, 0xA0000100u, 0x00200100u, 0x80600100u})
    EXPECT_EQ(psx_cyc_load_word(&cpu, addr, 3, R(4)), 0x11223344u) << std::hex << addr;
  EXPECT_EQ(psx_cyc_load_half(&cpu, 0x80000104, 3, R(4)), 0x8001u);
  EXPECT_EQ(psx_cyc_load_half(&cpu, 0x80000106, 3, R(4)), 0xFFFFu);
}

TEST_F(Scoreboard, LoadsOutsideRamOrWhileRecordingTakeTheGeneralPath) {
  // The scratchpad through the general path: issue cycle only, value from the bus.
  psx_write_word(0x1F800010, 0xABCD1234);
  EXPECT_EQ(cost([&] { EXPECT_EQ(psx_cyc_load_word(&cpu, 0x1F800010, 3, R(4)), 0xABCD1234u); }), 1u);
  EXPECT_EQ(cpu.pending_load_delay, 0);
  // I/O through the bus: the devices are caught up first.
  const uint64_t io_before = g_mmio_access_count;
  psx_cyc_load_word(&cpu, 0x1F801814, 3, R(4));
  EXPECT_EQ(g_mmio_access_count, io_before + 1);
  // RAM while data-shard recording is armed.
  g_ds_recording = 1;
  const uint64_t stores = g_guest_store_count;
  EXPECT_EQ(psx_cyc_load_word(&cpu, 0x80000100, 3, R(4)), 0x11223344u);
  EXPECT_EQ(g_guest_store_count, stores);
  g_ds_recording = 0;
}

// The same guest sequence through the inline RAM path and through the general path must leave
// the same time and the same scoreboard: translated and interpreted code stay in step.
TEST_F(Scoreboard, InlineAndGeneralRamLoadsAgree) {
  struct Op {
    enum { Step, Load, Half } kind;
    uint32_t target;
    uint32_t mask;
  };
  const std::vector<Op> program = {
      {Op::Load, 2, R(4)}, {Op::Step, 0, 0},        {Op::Step, 0, R(5)},     {Op::Load, 3, R(2)},
      {Op::Load, 3, R(4)}, {Op::Step, 0, R(6)},     {Op::Half, 7, R(29)},    {Op::Step, 0, R(7)},
      {Op::Step, 0, 0},    {Op::Load, 0, R(4)},     {Op::Step, 0, R(8)},     {Op::Step, 0, R(8)},
      {Op::Load, 9, R(4)}, {Op::Half, 10, R(4)},    {Op::Step, 0, R(9)},     {Op::Step, 0, R(11)},
  };
  auto run = [&](bool general) {
    SetUp();
    g_ls_mode = general ? 1 : 0;
    uint64_t cycles = cost([&] {
      for (const Op &op : program) {
        if (op.kind == Op::Step)
          psx_cyc_step(&cpu, op.mask);
        else if (op.kind == Op::Load)
          psx_cyc_load_word(&cpu, 0x80000100, op.target, op.mask);
        else
          psx_cyc_load_half(&cpu, 0x80000104, op.target, op.mask);
      }
    });
    g_ls_mode = 0;
    return std::make_pair(cycles, cpu);
  };
  const auto [inline_cycles, inline_cpu] = run(false);
  const auto [general_cycles, general_cpu] = run(true);
  EXPECT_EQ(inline_cycles, general_cycles);
  EXPECT_EQ(std::memcmp(inline_cpu.load_countdown, general_cpu.load_countdown, 33), 0);
  EXPECT_EQ(inline_cpu.interlock_reg, general_cpu.interlock_reg);
  EXPECT_EQ(inline_cpu.last_load_target, general_cpu.last_load_target);
  EXPECT_EQ(inline_cpu.pending_load_target, general_cpu.pending_load_target);
  EXPECT_EQ(inline_cpu.pending_load_delay, general_cpu.pending_load_delay);
  // lw 8, slot 1, absorbed 0, lw 7 (issue absorbed), lw into the same target 6, step 1,
  // lh 7 (issue absorbed), 1, 0, lw r0 7, 1, 0, lw 7, lh 6, 1, 0.
  EXPECT_EQ(inline_cycles, 53u);
}

}  // namespace
