// Timed loads through the general path: latencies by region and width, the scoreboard, the
// I/O wait and poll-proof switches, and the LWC2 read.
#include "core/dma/dma.h"
#include "tests/core/core_fixture.h"
#include "tests/support/switches.h"

namespace {

// Bit r of a register mask, so R(4) is 0x10; r has to stay within 0 to 31.
constexpr uint32_t R(int r) { return 1u << r; }

// Measures what a load costs in emulated cycles. In these tests a load's cost is one issue cycle,
// plus the latency of its region and width, plus two cycles when no load went before it. A word
// from 1F801C00h is 1 + 38 + 2 = 41, and 39 directly after another load.
class TimedLoad : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    g_psx_cyc_bb_defer = 1;
  }
  void TearDown() override {
    // The switches outlive a test, so the ones set here go back to unset. The reset comes last,
    // because a changed switch only counts once the load code has dropped what it had read before.
    testsupport::set_switch("PSX_MMIO_WAIT", nullptr);
    testsupport::set_switch("PSX_POLL_PROOF", nullptr);
    testsupport::set_switch("PSX_LOAD_DELAY", nullptr);
    psx_load_accel_reset_env();
  }
  static void env(const char *name, const char *value) {
    testsupport::set_switch(name, value);
    psx_load_accel_reset_env();
  }
  // Moves the pending load in flight and ends every overlap: the next load pays its issue cycle
  // and finds no load pending.
  void settle() {
    psx_cyc_step(&cpu, 0);
    // The mask holds the bits of registers 1 to 31 and leaves out bit 0, so whichever of them the
    // load targets, its overlap ends here. The step before has to come first: it is the one that
    // puts the pending load in flight.
    psx_cyc_step(&cpu, 0xFFFFFFFEu);
  }
  // Returns the cycles charged and drops the value read. A width that is neither word nor half
  // takes the byte path.
  uint64_t load(uint32_t width, uint32_t addr, uint32_t target = 3) {
    return cost([&] {
      if (width == PSX_LOAD_WORD)
        psx_cyc_load_word_slow(&cpu, addr, target, R(4));
      else if (width == PSX_LOAD_HALF)
        psx_cyc_load_half_slow(&cpu, addr, target, R(4));
      else
        psx_cyc_load_byte(&cpu, addr, target, R(4));
    });
  }
};

TEST(LoadLatency, ByRegionAndWidth) {
  // This test runs without the fixture, so it clears the switch itself, here and again at its end.
  testsupport::set_switch("PSX_MMIO_WAIT", nullptr);
  psx_load_accel_reset_env();
  struct Case {
    uint32_t addr;
    uint32_t word, half, byte;
  };
  // Latencies without the issue cycle: the ROM word is 24 here and 25 as a whole load. Many rows
  // sit on either side of an edge, as 1F801814h (3) and 1F801818h (2), or A07FFFFCh (5, still RAM)
  // and 00800000h (2, past it). An address that no region claims gets 2.
  const Case cases[] = {
      {0x80001000, 5, 5, 5},   {0x00000000, 5, 5, 5},   {0xA07FFFFC, 5, 5, 5},
      {0x1F801C00, 38, 18, 18}, {0x1F801FFE, 38, 18, 18},
      {0x1F801800, 26, 14, 8},  {0x1F80180F, 26, 14, 8},
      {0x1F801810, 3, 3, 3},    {0x1F801814, 3, 3, 3},    {0x1F801818, 2, 2, 2},
      {0x1F801820, 3, 3, 3},    {0x1F801828, 2, 2, 2},
      {0x1F801000, 3, 3, 3},    {0x1F801020, 3, 3, 3},    {0x1F801024, 2, 2, 2},
      {0x1F801040, 3, 3, 3},    {0x1F80105C, 3, 3, 3},    {0x1F801060, 2, 2, 2},
      {0x1F801070, 3, 3, 3},    {0x1F801074, 3, 3, 3},    {0x1F801078, 2, 2, 2},
      {0x1F801080, 3, 3, 3},    {0x1F801100, 3, 3, 3},    {0x1F80113C, 3, 3, 3},
      // The BIOS ROM and the expansion regions by their delay/size registers as the BIOS sets
      // them (8-bit buses: a word is four transfers): the whole access less its issue cycle.
      {0x1F801140, 2, 2, 2},    {0x1F802000, 56, 28, 14}, {0x1F803000, 2, 2, 2},
      {0xBFC00000, 24, 12, 6},  {0x1F000000, 24, 12, 6},  {0x9F000000, 24, 12, 6},
      {0x1FA00000, 9, 5, 5},    {0xBFC7FFFC, 24, 12, 6},  {0x1FC80000, 2, 2, 2},
      {0x00800000, 2, 2, 2},    {0xFFFE0130, 2, 2, 2},    {0xC0000000, 2, 2, 2},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(psx_load_latency(c.addr, PSX_LOAD_WORD), c.word) << std::hex << c.addr;
    EXPECT_EQ(psx_load_latency(c.addr, PSX_LOAD_HALF), c.half) << std::hex << c.addr;
    EXPECT_EQ(psx_load_latency(c.addr, PSX_LOAD_BYTE), c.byte) << std::hex << c.addr;
  }
  testsupport::set_switch("PSX_MMIO_WAIT", "0");
  psx_load_accel_reset_env();
  EXPECT_EQ(psx_mmio_wait_enabled(), 0);
  // With the waits off every device address drops to the 2 of an unclaimed one, even 1F802000h
  // with its 56, while RAM keeps its 5.
  for (uint32_t addr : {0x1F801C00u, 0x1F801800u, 0x1F801810u, 0x1F801070u, 0x1F802000u})
    EXPECT_EQ(psx_load_latency(addr, PSX_LOAD_WORD), 2u) << std::hex << addr;
  EXPECT_EQ(psx_load_latency(0x80000000, PSX_LOAD_WORD), 5u);
  testsupport::set_switch("PSX_MMIO_WAIT", nullptr);
  psx_load_accel_reset_env();
}

TEST_F(TimedLoad, WordFromTheSpuWithNothingPending) {
  EXPECT_EQ(load(PSX_LOAD_WORD, 0x1F801C00), 1u + 38 + 2);
  EXPECT_EQ(cpu.pending_load_delay, 38);
  EXPECT_EQ(cpu.pending_load_target, 3);
  // 32 is one past the last register, and stands for no load before this one.
  EXPECT_EQ(cpu.last_load_target, 32);
}

TEST_F(TimedLoad, ALoadDirectlyAfterAnotherIsPipelined) {
  EXPECT_EQ(load(PSX_LOAD_WORD, 0x80000000, 2), 1u + 5 + 2);
  // The two extra cycles are gone, since the load to register 2 came directly before. They return
  // only after settle(), in the last load: 1 + 8 + 2 against 1 + 8.
  EXPECT_EQ(load(PSX_LOAD_WORD, 0x1F801C00, 3), 1u + 38);
  EXPECT_EQ(cpu.last_load_target, 2);
  EXPECT_EQ(cpu.load_countdown[2], 0);
  EXPECT_EQ(load(PSX_LOAD_HALF, 0x1F801800, 5), 1u + 14);
  EXPECT_EQ(load(PSX_LOAD_BYTE, 0x1F801800, 6), 1u + 8);
  settle();
  EXPECT_EQ(load(PSX_LOAD_BYTE, 0x1F801800, 6), 1u + 8 + 2);
}

TEST_F(TimedLoad, ScratchpadLoadCostsOnlyItsIssueCycle) {
  EXPECT_EQ(load(PSX_LOAD_WORD, 0x1F800000), 1u);
  EXPECT_EQ(cpu.pending_load_delay, 0);
  // The target is recorded even though there is no delay to wait for, so the next step has a load
  // to move on.
  EXPECT_EQ(cpu.pending_load_target, 3);
  psx_cyc_step(&cpu, 0);
  // Absorbed by a load in flight: nothing at all.
  cpu.load_countdown[9] = 2;
  cpu.interlock_reg = 9;
  EXPECT_EQ(load(PSX_LOAD_BYTE, 0x1F8003FF, 7), 0u);
  EXPECT_EQ(cpu.load_countdown[9], 0);  // the load ended the overlap in progress
  EXPECT_EQ(cpu.interlock_reg, 0);
}

TEST_F(TimedLoad, LoadDelayOffOnlyReads) {
  env("PSX_LOAD_DELAY", "0");
  // Marker values: a load that still kept its books would replace the 9 with its own target 3, and
  // the 5 with its latency.
  cpu.pending_load_target = 9;
  cpu.pending_load_delay = 5;
  poke32(0x200, 0x87654321);
  for (uint32_t addr : {0x80000200u, 0x1F801C00u, 0x1F800000u, 0xBFC00000u}) {
    EXPECT_EQ(load(PSX_LOAD_WORD, addr), 0u) << std::hex << addr;
    EXPECT_EQ(load(PSX_LOAD_BYTE, addr), 0u) << std::hex << addr;
  }
  EXPECT_EQ(cost([&] { psx_cyc_load_word_timing_only(&cpu, 0x1F801C00, 3, R(4)); }), 0u);
  EXPECT_EQ(cpu.pending_load_target, 9);
  EXPECT_EQ(cpu.pending_load_delay, 5);
  EXPECT_EQ(psx_cyc_load_word_slow(&cpu, 0x80000200, 3, R(4)), 0x87654321u);
  // RAM is little-endian: 87654321h lies as 21 43 65 87, so offset 1 holds 43h.
  EXPECT_EQ(psx_cyc_load_byte(&cpu, 0x80000201, 3, R(4)), 0x43u);
}

TEST_F(TimedLoad, TimingOnlyChargesLikeAWordLoadWithoutReading) {
  const uint64_t reads = g_mmio_access_count;
  EXPECT_EQ(cost([&] { psx_cyc_load_word_timing_only(&cpu, 0x1F801C00, 3, R(4)); }), 41u);
  // The access count shows that the register was not read, which matters where a read has side
  // effects; the scoreboard is still updated as for a real load.
  EXPECT_EQ(g_mmio_access_count, reads);
  EXPECT_EQ(cpu.pending_load_target, 3);
}

TEST_F(TimedLoad, DeviceWaitsOffWithPSX_MMIO_WAIT0) {
  EXPECT_EQ(load(PSX_LOAD_BYTE, 0x1F801800), 1u + 8 + 2);
  settle();
  env("PSX_MMIO_WAIT", "0");
  EXPECT_EQ(load(PSX_LOAD_BYTE, 0x1F801800), 1u + 2 + 2);
}

TEST_F(TimedLoad, PollProofAddsCyclesToRamLoadsOnly) {
  env("PSX_POLL_PROOF", "100");
  EXPECT_EQ(psx_poll_proof_cycles(), 100u);
  // 108 cycles in all. The settle() after each load keeps the two cycles for "nothing pending" in
  // every sum, so that a difference can only come from the switch.
  EXPECT_EQ(load(PSX_LOAD_BYTE, 0x80000010), 1u + 5 + 2 + 100);
  settle();
  EXPECT_EQ(load(PSX_LOAD_BYTE, 0xBFC00000), 7u); // the ROM's whole access
  settle();
  EXPECT_EQ(load(PSX_LOAD_WORD, 0x1F800000), 1u);
  settle();
  // During a lockstep replay: none more.
  psx_cyc_batch_flush();
  g_ls_replay_active = 1;
  ASSERT_EQ(psx_cycle_replay_begin(psx_cycle_count), 1);
  EXPECT_EQ(load(PSX_LOAD_BYTE, 0x80000010), 1u + 5 + 2);
  psx_cycle_replay_end();
  g_ls_replay_active = 0;
  // Unset, empty or not a positive number: none.
  for (const char *v : {"", "0", "-5", "abc"}) {
    env("PSX_POLL_PROOF", v);
    EXPECT_EQ(psx_poll_proof_cycles(), 0u) << '"' << v << '"';
  }
}

// The BIOS ROM by its delay/size register (1F801010h) and COM_DELAY (1F801020h): the whole
// access of each width, whatever load was pending, and nothing of it overlaps what follows.
TEST_F(TimedLoad, RomLoadsFollowTheDelayRegister) {
  // The cost is one cycle plus a fixed time for each bus transfer. The first row has 6 a transfer:
  // 1 + 6, 1 + 12 and 1 + 24 for one, two and four transfers. Raising the read delay from 3 to 15
  // adds 12 to each, which gives 19, 37 and 73. On the 16-bit bus a half-word is a single transfer
  // and costs the same as a byte.
  struct Case {
    const char *what;
    uint32_t delay_size, com;
    uint64_t byte, half, word;
  } cases[] = {
      {"as the BIOS sets it: read delay 3, floating period, 8 bits", 0x0013243F, 0x00031125, 7, 13, 25},
      {"a 16-bit bus", 0x0013343F, 0x00031125, 7, 7, 13},
      {"the recovery period instead (COM0 5)", 0x0013213F, 0x00031125, 10, 19, 37},
      {"a longer floating period (COM2 4)", 0x0013243F, 0x00031425, 10, 19, 37},
      {"a read delay of 15", 0x001324FF, 0x00031125, 19, 37, 73},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    psx_write_word(0x1F801010, c.delay_size);
    psx_write_word(0x1F801020, c.com);
    settle();
    EXPECT_EQ(load(PSX_LOAD_BYTE, 0xBFC00000), c.byte);
    // A ROM load leaves nothing pending, which is why the half-word after it costs no less than it
    // would alone.
    EXPECT_EQ(cpu.pending_load_delay, 0);
    EXPECT_EQ(load(PSX_LOAD_HALF, 0xBFC00100), c.half); // right after a load: the same
    EXPECT_EQ(load(PSX_LOAD_WORD, 0x9FC00200), c.word);
  }
  psx_write_word(0x1F801010, 0x0013243F);
  psx_write_word(0x1F801020, 0x00031125);
}

TEST_F(TimedLoad, ByteLoadsReadRamDirectlyAndEverythingElseThroughTheBus) {
  poke32(0x40, 0xDDCCBBAA);
  // The count of I/O accesses tells the two paths apart: it stays put for RAM and its mirror at 2
  // MB, and rises by one for 1F801070h.
  const uint64_t io = g_mmio_access_count;
  EXPECT_EQ(psx_cyc_load_byte(&cpu, 0x80000042, 3, R(4)), 0xCCu);
  EXPECT_EQ(psx_cyc_load_byte(&cpu, 0x00200043, 3, R(4)), 0xDDu);  // mirror
  EXPECT_EQ(g_mmio_access_count, io);
  psx_cyc_load_byte(&cpu, 0x1F801070, 3, R(4));
  EXPECT_EQ(g_mmio_access_count, io + 1);
  psx_write_byte(0x1F800005, 0x5A);
  EXPECT_EQ(psx_cyc_load_byte(&cpu, 0x1F800005, 3, R(4)), 0x5Au);
  // RAM while a DMA transfer executes or data-shard recording is armed: through the bus, same value.
  g_dma_exec_depth = 1;
  EXPECT_EQ(psx_cyc_load_byte(&cpu, 0x80000041, 3, R(4)), 0xBBu);
  g_dma_exec_depth = 0;
  EXPECT_EQ(psx_cyc_load_half_slow(&cpu, 0x80000042, 3, R(4)), 0xDDCCu);
  EXPECT_EQ(psx_cyc_load_word_slow(&cpu, 0x80000040, 3, R(4)), 0xDDCCBBAAu);
}

TEST_F(TimedLoad, Lwc2ReadChargesTheWordLatencyLessOne) {
  poke32(0x80, 0x01020304);
  // A load to register 6 is in flight with 4 cycles left. The read ends that overlap without
  // waiting for it, so the cost below is only its own: 5 - 1, plus 2 with no load before.
  cpu.load_countdown[6] = 4;
  cpu.interlock_reg = 6;
  uint32_t v = 0;
  EXPECT_EQ(cost([&] { v = psx_cyc_lwc2_read(&cpu, 0x80000080); }), 4u + 2);
  EXPECT_EQ(v, 0x01020304u);
  EXPECT_EQ(cpu.load_countdown[6], 0);
  EXPECT_EQ(cpu.interlock_reg, 0);
  // No CPU register waits for this data, so the target is the "none" value 32, while the delay of
  // 4 is still recorded.
  EXPECT_EQ(cpu.pending_load_target, 32);
  EXPECT_EQ(cpu.pending_load_delay, 4);
  struct Case {
    uint32_t addr;
    uint8_t last;  // last_load_target before the read
    uint64_t cycles;
  };
  // Each figure is the word latency less one, with no issue cycle. The 2 is added where last is
  // 32: 38 - 1 + 2 for 1F801C00h, but only 26 - 1 for 1F801800h after a load to register 5. The
  // ROM and the scratchpad do not take it.
  const Case cases[] = {
      {0x1F801C00, 32, 37 + 2}, {0x1F801800, 5, 25}, {0x1F801814, 32, 2 + 2},
      {0x1F801200, 32, 1 + 2},  {0xBFC00000, 3, 24 - 1},  {0x1F800100, 32, 0},
  };
  for (const auto &c : cases) {
    cpu.last_load_target = c.last;
    EXPECT_EQ(cost([&] { psx_cyc_lwc2_read(&cpu, c.addr); }), c.cycles) << std::hex << c.addr;
    EXPECT_EQ(cpu.pending_load_target, 32) << std::hex << c.addr;
  }
  EXPECT_EQ(cpu.pending_load_delay, 0);  // the scratchpad leaves no delay
  // It ignores PSX_LOAD_DELAY.
  env("PSX_LOAD_DELAY", "0");
  // Set back to "none" so that the charge compares with the first read, 4 + 2; an ordinary load
  // costs 0 under this switch.
  cpu.last_load_target = 32;
  EXPECT_EQ(cost([&] { psx_cyc_lwc2_read(&cpu, 0x80000080); }), 6u);
}

}  // namespace
