// Instruction-cache costs, the multiply latency table and the multiply/divide and GTE waits.
#include <array>
#include <vector>

#include "tests/core/core_fixture.h"
#include "tests/support/switches.h"

namespace {

class ICache : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    g_psx_cyc_bb_defer = 1;
  }
  uint64_t fetch(uint32_t pc) { return cost([&] { psx_icache_fetch(&cpu, pc); }); }
  static std::vector<uint32_t> tags() { return {std::begin(g_psx_icache_tv), std::end(g_psx_icache_tv)}; }
};

TEST_F(ICache, ResetInvalidatesEveryTag) {
  EXPECT_EQ(g_psx_icache_active, 1);
  for (uint32_t t : g_psx_icache_tv)
    ASSERT_EQ(t, 1u);
  EXPECT_EQ(fetch(0x00000000), 7u);  // an invalid tag never matches, not even address 0
}

TEST_F(ICache, RefillFromTheFetchedWordToTheEndOfTheLine) {
  EXPECT_EQ(fetch(0x80010008), 5u);  // entering at the third word refills words 2 and 3
  EXPECT_EQ(fetch(0x8001000C), 0u);
  EXPECT_EQ(fetch(0x80010008), 0u);
  EXPECT_EQ(fetch(0x80010000), 7u);  // words 0 and 1 were left invalid
  EXPECT_EQ(fetch(0x80010004), 0u);
  EXPECT_EQ(fetch(0x80010014), 6u);
  EXPECT_EQ(fetch(0x8001001C), 0u);
  EXPECT_EQ(fetch(0x8001001C + 4), 7u);
  const uint32_t *line = &g_psx_icache_tv[(0x80010008u >> 2) & 0x3FCu];
  EXPECT_EQ(line[0], 0x80010000u);
  EXPECT_EQ(line[3], 0x8001000Cu);
}

TEST_F(ICache, TheSameLineThroughTwoSegmentsNeverHitsAcrossThem) {
  EXPECT_EQ(fetch(0x00010000), 7u);
  EXPECT_EQ(fetch(0x80010000), 7u);  // same slots, other tag
  EXPECT_EQ(fetch(0x00010000), 7u);
  EXPECT_EQ(fetch(0x90010000), 7u);  // 4 KiB apart in the same slots evicts too
}

TEST_F(ICache, UncachedFetchesCost4CyclesEveryTimeAndTouchNoTag) {
  const auto before = tags();
  for (uint32_t pc : {0xBFC00000u, 0xBFC00000u, 0xBFC00004u, 0xA0010000u, 0xFFFE0000u})
    EXPECT_EQ(fetch(pc), 4u) << std::hex << pc;
  EXPECT_EQ(tags(), before);
}

TEST_F(ICache, AMissEndsTheLoadOverlapAndAHitDoesNot) {
  EXPECT_EQ(fetch(0x80010000), 7u);
  cpu.load_countdown[5] = 3;
  cpu.interlock_reg = 5;
  EXPECT_EQ(fetch(0x80010004), 0u);
  EXPECT_EQ(cpu.load_countdown[5], 3);
  EXPECT_EQ(cpu.interlock_reg, 5);
  EXPECT_EQ(fetch(0x80020000), 7u);  // the miss is charged in full, not absorbed
  EXPECT_EQ(cpu.load_countdown[5], 0);
  EXPECT_EQ(cpu.interlock_reg, 0);
  cpu.load_countdown[5] = 3;
  cpu.interlock_reg = 5;
  EXPECT_EQ(fetch(0xBFC00000), 4u);
  EXPECT_EQ(cpu.load_countdown[5], 0);
}

TEST_F(ICache, SwitchedOffByPSX_ICACHE0) {
  testsupport::set_switch("PSX_ICACHE", "0");
  psx_icache_reset();
  EXPECT_EQ(g_psx_icache_active, 0);
  EXPECT_EQ(psx_icache_enabled(), 0);
  cpu.load_countdown[5] = 3;
  cpu.interlock_reg = 5;
  EXPECT_EQ(fetch(0x80010000), 0u);
  EXPECT_EQ(fetch(0xBFC00000), 0u);
  EXPECT_EQ(cpu.load_countdown[5], 3);
  EXPECT_EQ(cpu.interlock_reg, 5);
  testsupport::set_switch("PSX_ICACHE", "1");
  psx_icache_reset();
  EXPECT_EQ(g_psx_icache_active, 1);
  // Undecided: the first fetch decides.
  testsupport::set_switch("PSX_ICACHE", nullptr);
  g_psx_icache_active = -1;
  EXPECT_EQ(fetch(0x80030000), 7u);
  EXPECT_EQ(g_psx_icache_active, 1);
}

TEST_F(ICache, AllThreeEntryPointsBehaveAlike) {
  EXPECT_EQ(cost([&] { psx_icache_fetch_miss(&cpu, 0x80010000); }), 7u);
  EXPECT_EQ(cost([&] { psx_icache_fetch_fn(&cpu, 0x80010000); }), 0u);
  EXPECT_EQ(cost([&] { psx_icache_fetch_fn(&cpu, 0x80010010); }), 7u);
  EXPECT_EQ(cost([&] { psx_icache_fetch_miss(&cpu, 0x80010010); }), 0u);
}

TEST_F(ICache, LockstepShadowRecordsAndRestoresTheTags) {
  EXPECT_EQ(fetch(0x80010000), 7u);
  const auto recorded = tags();
  ASSERT_EQ(psx_icache_shadow_record_begin(), 1);
  EXPECT_EQ(psx_icache_shadow_record_begin(), 0);
  EXPECT_EQ(fetch(0x80040000), 7u);  // the native run goes on
  const auto live = tags();

  psx_cyc_batch_flush();  // replays start at a safe point
  g_ls_replay_active = 1;
  ASSERT_EQ(psx_icache_shadow_replay_begin(), 1);
  EXPECT_EQ(tags(), recorded);        // the replay starts from the recorded tags
  EXPECT_EQ(psx_cycle_replay_begin(0), 1);
  EXPECT_EQ(fetch(0x80040000), 7u);   // the model runs while the shadow replays
  psx_cycle_replay_end();
  psx_icache_shadow_replay_end();
  g_ls_replay_active = 0;
  EXPECT_EQ(tags(), live);

  // A replay outside the shadow: the model does nothing.
  g_ls_replay_active = 1;
  EXPECT_EQ(psx_cycle_replay_begin(0), 1);
  EXPECT_EQ(fetch(0x80050000), 0u);
  psx_cycle_replay_end();
  g_ls_replay_active = 0;
  EXPECT_EQ(tags(), live);

  EXPECT_EQ(psx_icache_shadow_replay_begin(), 0);  // nothing recorded any more
  ASSERT_EQ(psx_icache_shadow_record_begin(), 1);
  ASSERT_EQ(psx_icache_shadow_replay_begin(), 1);
  fetch(0x80060000);
  psx_icache_shadow_abort();
  EXPECT_EQ(tags(), live);
  EXPECT_EQ(psx_icache_shadow_record_begin(), 1);
  psx_icache_shadow_abort();
}

// ---- execution latencies --------------------------------------------------------------------

TEST(Latency, MultiplyByOperandSize) {
  struct Case {
    uint32_t x;
    uint32_t u, s;
  };
  const Case cases[] = {
      {0, 7, 7},         {0x7FF, 7, 7},     {0x800, 10, 10},      {0xFFFFF, 10, 10},
      {0x100000, 14, 14}, {0x7FFFFFFF, 14, 14}, {0xFFFFF800, 14, 7} /* -0x800 */,
      {0xFFFFF7FF, 14, 10} /* -0x801 */, {0xFFFFFFFF, 14, 7} /* -1 */, {0x80000000, 14, 14},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(psx_mult_latency_u(c.x), c.u) << std::hex << c.x;
    EXPECT_EQ(psx_mult_latency_s(c.x), c.s) << std::hex << c.x;
  }
}

TEST(Latency, GteCommandTable) {
  struct Case {
    uint32_t command;
    uint32_t cycles;
  };
  const Case cases[] = {
      {0x4A180001, 14} /* RTPS */, {0x4A280030, 22} /* RTPT */, {0x4A400012, 7} /* MVMVA */,
      {0x0000003F, 38} /* NCCT */, {0x16, 43},  {0x06, 7},  {0x0C, 5},  {0x13, 18}, {0x14, 12},
      {0x1B, 16}, {0x1C, 10}, {0x1E, 13}, {0x20, 29}, {0x28, 4}, {0x29, 7}, {0x2A, 16},
      {0x2D, 4}, {0x2E, 5}, {0x3D, 4}, {0x3E, 4}, {0x00, 14}, {0x02, 0}, {0x3C, 0},
  };
  for (const auto &c : cases)
    EXPECT_EQ(psx_gte_cmd_latency(c.command), c.cycles) << std::hex << c.command;
}

using Waits = CoreTest;

TEST_F(Waits, MultiplyDivideStall) {
  psx_advance_cycles(1000);
  psx_muldiv_set(&cpu, 10);
  EXPECT_EQ(cpu.muldiv_ready_cycle, 1010u);
  psx_advance_cycles(9);
  // One cycle before the result: no stall.
  EXPECT_EQ(cost([&] { psx_muldiv_stall(&cpu); }), 0u);
  EXPECT_EQ(cpu.muldiv_ready_cycle, 1009u);
  EXPECT_EQ(cost([&] { psx_muldiv_stall(&cpu); }), 0u);

  psx_muldiv_set(&cpu, PSX_DIV_LATENCY);
  psx_advance_cycles(7);
  cpu.load_countdown[4] = 40;
  cpu.interlock_reg = 4;
  EXPECT_EQ(cost([&] { psx_muldiv_stall(&cpu); }), 30u);
  EXPECT_EQ(cpu.load_countdown[4], 10);  // the load in flight overlaps the wait
  psx_muldiv_set(&cpu, 14);
  cpu.load_countdown[4] = 3;
  EXPECT_EQ(cost([&] { psx_muldiv_stall(&cpu); }), 14u);
  EXPECT_EQ(cpu.load_countdown[4], 0);
}

TEST_F(Waits, GteBusyWaits) {
  psx_advance_cycles(100);
  EXPECT_EQ(cost([&] { psx_gte_set(&cpu, 14); }), 0u);
  EXPECT_EQ(cpu.gte_ready_cycle, 114u);
  psx_advance_cycles(4);
  EXPECT_EQ(cost([&] { psx_gte_stall(&cpu); }), 10u);
  EXPECT_EQ(cost([&] { psx_gte_stall(&cpu); }), 0u);

  // A command issued while the previous one runs waits for it first.
  psx_gte_set(&cpu, 22);
  psx_advance_cycles(2);
  EXPECT_EQ(cost([&] { psx_gte_set(&cpu, 7); }), 20u);
  EXPECT_EQ(cpu.gte_ready_cycle, psx_cycle_count + 7);

  // MFC2 while busy: the wait becomes the move's load delay.
  psx_advance_cycles(3);
  EXPECT_EQ(cost([&] { psx_gte_read(&cpu, 9); }), 4u);
  EXPECT_EQ(cpu.pending_load_delay, 4);
  EXPECT_EQ(cpu.pending_load_target, 9);
  EXPECT_EQ(cost([&] { psx_gte_read(&cpu, 10); }), 0u);
  EXPECT_EQ(cpu.pending_load_delay, 0);
  EXPECT_EQ(cpu.pending_load_target, 10);
}

}  // namespace
