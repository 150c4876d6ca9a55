// The calling convention: the CPU context layout, the shared header used from C, and the
// charging rule that folds charges into the counter.
#include <algorithm>
#include <cstddef>
#include <vector>

#include "tests/core/core_fixture.h"

extern "C" uint32_t abi_c_block(CPUState *cpu);

namespace {

TEST(CpuState, FieldsInTheirBindingOrderAndWidths) {
  EXPECT_EQ(offsetof(CPUState, gpr), 0u);
  EXPECT_EQ(offsetof(CPUState, pc), 128u);
  EXPECT_EQ(offsetof(CPUState, hi), 132u);
  EXPECT_EQ(offsetof(CPUState, lo), 136u);
  EXPECT_EQ(offsetof(CPUState, cop0), 140u);
  EXPECT_EQ(offsetof(CPUState, gte_data), 268u);
  EXPECT_EQ(offsetof(CPUState, gte_ctrl), 396u);
  // The snapshot's CPU section: the 131 words from gpr to gte_ctrl.
  EXPECT_EQ(offsetof(CPUState, gte_ctrl) + sizeof(CPUState::gte_ctrl), 131u * 4u);
  EXPECT_EQ(offsetof(CPUState, read32), 528u);
  EXPECT_EQ(offsetof(CPUState, write8), 568u);
  EXPECT_EQ(offsetof(CPUState, muldiv_ready_cycle), 576u);
  EXPECT_EQ(offsetof(CPUState, gte_ready_cycle), 584u);
  EXPECT_EQ(offsetof(CPUState, load_countdown), 592u);
  EXPECT_EQ(sizeof(CPUState::load_countdown), 33u);
  EXPECT_EQ(offsetof(CPUState, interlock_reg), 625u);
  EXPECT_EQ(offsetof(CPUState, last_load_target), 626u);
  EXPECT_EQ(offsetof(CPUState, pending_load_target), 627u);
  EXPECT_EQ(offsetof(CPUState, pending_load_delay), 628u);
}

using Abi = CoreTest;

TEST_F(Abi, ABlockCompiledAsCChargesEachInstructionLineAndLoad) {
  poke32(0x100, 0xCAFEF00D);
  cpu.gpr[8] = 0x7FF;  // a 7-cycle multiply
  cpu.gpr[31] = 0x80010040;
  uint64_t cycles = 0;
  uint32_t value = 0;
  cycles = cost([&] { value = abi_c_block(&cpu); });
  EXPECT_EQ(value, 0xCAFEF00Du);
  // fetch 7, addiu 1, lw 1 + 7, nop 1, overlapped 0, fetch 7 (the miss ends the overlap),
  // addu 1, mult 1, mflo 1 + 6 (the wait counts the open batch: the read's issue is one of the 7),
  // jr 1, slot 1.
  EXPECT_EQ(cycles, 35u);
  EXPECT_EQ(g_psx_cyc_batch, 0u);
  EXPECT_EQ(g_psx_cyc_bb_defer, 0);
  EXPECT_EQ(psx_cycle_count, 35u);
  EXPECT_EQ(cpu.pc, 0x80010040u);
  EXPECT_EQ(g_psx_last_fn_entry, 0x00010000u);
}

// ---- charging rule ------------------------------------------------------------------------------

using Charging = CoreTest;

TEST_F(Charging, ChargeIntoAnEmptyBatchWithRoomIsStoredWholeEvenPastTheServicePoint) {
  ASSERT_EQ(psx_next_service_cycle, 16384u);
  psx_cycle_count = 16384 - 100;
  psx_cyc_charge(200);
  EXPECT_EQ(g_psx_cyc_batch, 200u);
  EXPECT_EQ(g_psx_cyc_batch_limit, 64u);
  EXPECT_EQ(psx_cycle_count, 16284u);
  EXPECT_EQ(psx_get_cycle_count(), 16484u);
  // The next charge folds it in and services.
  psx_cyc_charge(1);
  EXPECT_EQ(g_psx_cyc_batch, 0u);
  EXPECT_EQ(psx_cycle_count, 16485u);
  EXPECT_EQ(psx_next_service_cycle, 16485u + 16384u);
}

TEST_F(Charging, BlockEndFlushFoldsAStoredChargeAndServices) {
  psx_cycle_count = 16384 - 64;
  psx_cyc_charge(100);
  ASSERT_EQ(g_psx_cyc_batch, 100u);
  psx_cyc_batch_flush();
  EXPECT_EQ(g_psx_cyc_batch, 0u);
  EXPECT_EQ(g_psx_cyc_batch_limit, 0u);
  EXPECT_EQ(psx_cycle_count, 16420u);
  EXPECT_EQ(psx_next_service_cycle, 16420u + 16384u);
}

TEST_F(Charging, BatchLimitIs64OrTheDistanceToTheServicePoint) {
  struct Case {
    const char *name;
    uint64_t start;                  // counter; the service point is at 16384
    std::vector<uint32_t> charges;   // charged in order
    uint32_t batch_after;            // batch left
    uint64_t counter_after;
  };
  const std::vector<Case> cases = {
      {"63 single cycles stay in the batch", 0, std::vector<uint32_t>(63, 1), 63, 0},
      {"the 64th is folded in", 0, std::vector<uint32_t>(64, 1), 0, 64},
      {"a batch of 60 plus 4 reaches 64", 0, {60, 4}, 0, 64},
      {"a batch of 60 plus 3 stays", 0, {60, 3}, 63, 0},
      {"10 left to the service point: limit 10", 16374, {5, 4}, 9, 16374},
      {"10 left: reaching 10 folds and services", 16374, {5, 5}, 0, 16384},
      {"10 left: a first charge of 10 folds at once", 16374, {10}, 0, 16384},
      {"at the service point: the limit is 1", 16384, {1}, 0, 16385},
      {"past the service point: folded at once, then a fresh batch", 20000, {3, 3}, 3, 20003},
  };
  for (const auto &c : cases) {
    SetUp();
    psx_cycle_count = c.start;
    for (uint32_t n : c.charges)
      psx_cyc_charge(n);
    EXPECT_EQ(g_psx_cyc_batch, c.batch_after) << c.name;
    EXPECT_EQ(psx_cycle_count, c.counter_after) << c.name;
  }
}

TEST_F(Charging, InsideTranslatedFunctionsTheLimitIsNotChecked) {
  g_psx_cyc_bb_defer = 1;
  ++g_psx_cyc_bb_defer;  // a nested function
  for (int i = 0; i < 20000; ++i)
    psx_cyc_charge(1);
  EXPECT_EQ(g_psx_cyc_batch, 20000u);
  EXPECT_EQ(psx_cycle_count, 0u);
  psx_cyc_bb_defer_end();  // inner exit: no flush
  EXPECT_EQ(g_psx_cyc_batch, 20000u);
  psx_cyc_bb_defer_end();  // outermost exit folds and services
  EXPECT_EQ(g_psx_cyc_batch, 0u);
  EXPECT_EQ(psx_cycle_count, 20000u);
  EXPECT_EQ(psx_next_service_cycle, 20000u + 16384u);
  psx_cyc_bb_defer_end();  // never below 0
  EXPECT_EQ(g_psx_cyc_bb_defer, 0);
}

TEST_F(Charging, DuringDeviceServiceChargesGoStraightToTheCounter) {
  psx_in_device_service = 1;
  psx_cyc_charge(5000);
  EXPECT_EQ(psx_cycle_count, 5000u);
  EXPECT_EQ(g_psx_cyc_batch, 0u);
  EXPECT_EQ(psx_next_service_cycle, 16384u);
  psx_in_device_service = 0;
}

TEST_F(Charging, BatchThatWouldOverflow32BitsIsFoldedFirst) {
  g_psx_cyc_bb_defer = 1;
  g_psx_cyc_batch = 0xFFFFFFF0u;
  psx_cyc_charge(0x20);
  EXPECT_EQ(g_psx_cyc_batch, 0u);
  EXPECT_EQ(psx_cycle_count, 0xFFFFFFF0ull + 0x20);
}

TEST_F(Charging, ExternalAccumulatorTakesChargesAndDrainsBeforePassing0x0FFFFFFF) {
  uint32_t acc = 0;
  g_psx_cyc_local_acc = &acc;
  psx_cyc_charge(10);
  EXPECT_EQ(acc, 10u);
  EXPECT_EQ(g_psx_cyc_batch, 0u);
  EXPECT_EQ(psx_get_cycle_count(), 10u);

  acc = 0x0FFFFFF0u;
  psx_cyc_charge(0x0F);  // reaches 0x0FFFFFFF exactly: kept
  EXPECT_EQ(acc, 0x0FFFFFFFu);
  EXPECT_EQ(psx_cycle_count, 0u);
  psx_cyc_charge(0x20);  // would pass it: drained into the counter, restarts at the charge
  EXPECT_EQ(acc, 0x20u);
  EXPECT_EQ(psx_cycle_count, 0x0FFFFFFFu);
  EXPECT_EQ(g_psx_cyc_local_acc, &acc);

  psx_cyc_batch_flush();
  EXPECT_EQ(acc, 0u);
  EXPECT_EQ(psx_cycle_count, 0x0FFFFFFFu + 0x20);
  EXPECT_EQ(g_psx_cyc_local_acc, &acc);  // still attached
  g_psx_cyc_local_acc = nullptr;
}

TEST_F(Charging, AdvanceFoldsTheBatchFirstAndServicesAtTheServicePoint) {
  g_psx_cyc_bb_defer = 1;
  psx_cyc_charge(100);
  g_psx_cyc_bb_defer = 0;
  psx_advance_cycles(16284);
  EXPECT_EQ(g_psx_cyc_batch, 0u);
  EXPECT_EQ(psx_cycle_count, 16384u);
  EXPECT_EQ(psx_next_service_cycle, 16384u + 16384u);
}

TEST_F(Charging, ServicePointsAreNeverMoreThan16384CyclesApart) {
  // Charges of every size through the public paths; the devices must be caught up at least
  // every 16384 cycles of guest time plus the largest single charge.
  uint64_t last_service = psx_next_service_cycle - 16384;
  uint64_t max_gap = 0;
  uint32_t seed = 12345;
  for (int i = 0; i < 200000; ++i) {
    seed = seed * 1103515245u + 12345u;
    uint32_t n = (seed >> 16) % 97;
    uint64_t nsc_before = psx_next_service_cycle;
    psx_cyc_charge(n);
    if ((seed & 0xF000) == 0)
      psx_cyc_batch_flush();
    if (psx_next_service_cycle != nsc_before) {
      max_gap = std::max(max_gap, psx_next_service_cycle - 16384 - last_service);
      last_service = psx_next_service_cycle - 16384;
      EXPECT_LE(psx_next_service_cycle - psx_cycle_count, 16384u);
    }
  }
  EXPECT_GT(psx_cycle_count, 16384u * 100);
  EXPECT_LE(max_gap, 16384u + 2u * 96u);
}

}  // namespace
