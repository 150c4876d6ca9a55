// The root counters and the DMA channels driven the way the guest drives them: through the memory
// bus at their register addresses, with guest time passing on the cycle counter and the devices
// caught up by the scheduler before each register access.
#include <utility>
#include <vector>

#include "core/irq/interrupts.h"
#include "core/psx_cycles.h"
#include "tests/core/dma/dma_fixture.h"

namespace dmatest {
namespace {

constexpr uint32_t IO(uint32_t phys) { return 0xA0000000u | phys; } // uncached mirror, as games use
constexpr uint32_t DPCR = IO(DMA_REG_DPCR);
constexpr uint32_t DICR = IO(DMA_REG_DICR);
constexpr uint32_t D_MADR(int ch) { return IO(DMA_REG_BASE + 16u * ch); }
constexpr uint32_t D_BCR(int ch) { return IO(DMA_REG_BASE + 16u * ch + 4); }
constexpr uint32_t D_CHCR(int ch) { return IO(DMA_REG_BASE + 16u * ch + 8); }
constexpr uint32_t T_COUNT(int n) { return IO(0x1F801100u + 16u * n); }
constexpr uint32_t T_MODE(int n) { return IO(0x1F801104u + 16u * n); }
constexpr uint32_t T_TARGET(int n) { return IO(0x1F801108u + 16u * n); }

class Bus : public DmaTest {
 protected:
  void SetUp() override {
    DmaTest::SetUp();
    psx_cycles_reset_for_boot();
    psx_devices_service_to_now();
  }
  static void pass(uint32_t cycles) { psx_advance_cycles(cycles); }
};

TEST_F(Bus, RootCounterThroughItsRegisters) {
  psx_write_half(T_TARGET(2), 100);
  psx_write_word(T_MODE(2), 0x0258); // system clock / 8, reset at target, interrupt, repeat
  pass(799);
  EXPECT_EQ(psx_read_half(T_COUNT(2)), 99u);
  EXPECT_FALSE(irq(6));
  pass(1);
  EXPECT_EQ(psx_read_word(T_COUNT(2)), 0u);
  EXPECT_TRUE(irq(6));
  EXPECT_EQ(psx_read_half(T_MODE(2)), 0x0E58u); // reached the target; no request between pulses
  EXPECT_EQ(psx_read_half(T_MODE(2)), 0x0658u);
  // A byte read of a counter register is open bus.
  const uint64_t before = g_io_openbus_reads;
  EXPECT_EQ(psx_read_byte(T_COUNT(2)), 0u);
  EXPECT_EQ(g_io_openbus_reads, before + 1);
}

// A narrow store to a counter register latches the whole bus word: the register shifted into the
// store's lane, the other lanes zeros.
TEST_F(Bus, RootCounterNarrowStoresLatchTheBusWord) {
  psx_write_word(T_TARGET(0), 0x1234);
  psx_write_byte(T_TARGET(0) + 1, 0x56);
  EXPECT_EQ(psx_read_word(T_TARGET(0)), 0x5600u);
  psx_write_half(T_TARGET(0), 0xABCD4321u);
  EXPECT_EQ(psx_read_word(T_TARGET(0)), 0x4321u);
  psx_write_half(T_TARGET(0) + 2, 0x4321u);
  EXPECT_EQ(psx_read_word(T_TARGET(0)), 0u);
}

TEST_F(Bus, OrderingTableAndFlagAcknowledgeThroughTheBus) {
  psx_write_word(DPCR, kAllEnabled);
  psx_write_word(DICR, kMaster | (1u << 22));
  psx_write_word(D_MADR(6), 0x80100010u);
  psx_write_word(D_BCR(6), 4);
  psx_write_word(D_CHCR(6), 0x11000002u);
  EXPECT_EQ(psx_read_word(0x80100010u), 0x10000Cu);
  EXPECT_EQ(psx_read_word(0x80100004u), 0xFFFFFFu);
  EXPECT_EQ(psx_read_word(D_CHCR(6)), 0x00000002u);
  EXPECT_EQ(psx_read_word(DICR) >> 24, 0xC0u); // master flag and channel 6's flag
  EXPECT_TRUE(irq(3));
  // A byte store to the flags' byte latches the whole bus word 0x40000000: the flag is
  // acknowledged, and the enables below it are written with zeros.
  psx_write_byte(DICR + 3, 0x40);
  EXPECT_EQ(psx_read_word(DICR), 0u);
}

// A narrow store to a channel's address register latches the whole register, shifted into the
// store's lane; the address keeps its 24 bits.
TEST_F(Bus, NarrowStoresToDmaRegistersLatchTheBusWord) {
  const struct {
    uint32_t offset;
    unsigned width;
    uint32_t value, madr;
  } cases[] = {{0, 1, 0x12345678u, 0x345678u}, {1, 1, 0x12345678u, 0x567800u}, {3, 1, 0x12345678u, 0u},
               {0, 2, 0x12345678u, 0x345678u}, {2, 2, 0x12345678u, 0x780000u}};
  for (const auto &c : cases) {
    psx_write_word(D_MADR(0), 0x00ABCDEFu);
    const uint32_t a = D_MADR(0) + c.offset;
    if (c.width == 1)
      psx_write_byte(a, c.value);
    else
      psx_write_half(a, c.value);
    EXPECT_EQ(psx_read_word(D_MADR(0)), c.madr) << c.offset << " " << c.width;
  }
}

TEST_F(Bus, SpuCompletesAtItsCycleUnderTheScheduler) {
  for (uint32_t i = 0; i < 16; i++)
    psx_write_word(0x80004000u + 4 * i, 0x100 + i);
  psx_write_word(DPCR, kAllEnabled);
  psx_write_word(DICR, kMaster | (1u << 20));
  psx_write_word(D_MADR(4), 0x4000);
  psx_write_word(D_BCR(4), 0x00010010u);
  psx_write_word(D_CHCR(4), 0x01000201u);
  ASSERT_EQ(rec().spu_in.size(), 16u);
  pass(767);
  EXPECT_EQ(psx_read_word(D_CHCR(4)) & DMA_CHCR_BUSY, DMA_CHCR_BUSY);
  pass(1);
  EXPECT_EQ(psx_read_word(D_CHCR(4)) & DMA_CHCR_BUSY, 0u);
  EXPECT_TRUE(irq(3));
}

TEST_F(Bus, LinkedListWalkUnderTheScheduler) {
  psx_write_word(0x80010000u, 0x04FFFFFFu);
  for (uint32_t i = 1; i <= 4; i++)
    psx_write_word(0x80010000u + 4 * i, 0xE1000000u + i);
  psx_write_word(DPCR, kAllEnabled);
  psx_write_word(D_MADR(2), 0x80010000u);
  psx_write_word(D_BCR(2), 0);
  psx_write_word(D_CHCR(2), 0x01000401u);
  pass(16);
  EXPECT_EQ(psx_read_word(D_CHCR(2)) & DMA_CHCR_BUSY, DMA_CHCR_BUSY);
  EXPECT_EQ(rec().gp0.size(), 4u);
  pass(1);
  EXPECT_EQ(psx_read_word(D_CHCR(2)) & DMA_CHCR_BUSY, 0u);
  EXPECT_EQ(psx_read_word(D_MADR(2)), 0xFFFFFFu);
}

// Isolating the cache (SR bit 16) keeps the CPU's stores out of memory, not the devices': a
// transfer to RAM that runs while the kernel flushes the cache still writes every word, and each
// word still counts as a store for the code guard.
TEST_F(Bus, DeviceToRamWordsReachRamWhileTheCacheIsIsolated) {
  struct Case {
    const char *name;
    int ch;
    uint32_t bcr, chcr;
    bool paced; // started by the CPU before the flush, moved during it; else moved at its start
  };
  const Case cases[] = {
      {"cdrom", DMA_CH_CDROM, 4, DMA_CHCR_BUSY, true},        // a word a cycle, as the drive has it
      {"mdec out", DMA_CH_MDEC_OUT, 4, DMA_CHCR_BUSY, true},  // 14 cycles a word
      {"spu to ram", DMA_CH_SPU, 0x00010004u, 0x01000200u, false},
      {"gpuread", DMA_CH_GPU, 0x00010004u, 0x01000200u, false},
      {"ordering table", DMA_CH_OTC, 4, 0x11000002u, false},
  };
  uint32_t sr = 0;
  memory_set_sr_ptr(&sr);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    rec() = Recorder{};
    std::memset(memory_get_ram_ptr(), 0, 0x200000);
    for (uint32_t i = 0; i < 4; i++) {
      rec().cd_data.push_back(0xC0DE0000u + i);
      rec().mdec_out.push_back(0x3DEC0000u + i);
      rec().spu_out.push_back(0x05B00000u + i);
      rec().gpuread.push_back(0x06B00000u + i);
    }
    psx_write_word(DPCR, kAllEnabled);
    psx_write_word(D_MADR(c.ch), c.ch == DMA_CH_OTC ? 0x4000Cu : 0x40000u);
    psx_write_word(D_BCR(c.ch), c.bcr);
    if (c.paced)
      psx_write_word(D_CHCR(c.ch), c.chcr);
    const uint64_t stores = g_guest_store_count;
    sr = 0x00010000u; // the flush begins
    if (!c.paced)
      dma_write(DMA_REG_BASE + 16u * c.ch + 8, c.chcr);
    psx_write_word(0x80050000u, 0xBADu); // the CPU's own store is dropped
    for (int i = 0; i < 100 && busy(c.ch); i++)
      pass(1);
    if (c.paced)
      EXPECT_FALSE(busy(c.ch));
    sr = 0;
    EXPECT_EQ(peek(0x50000), 0u);
    EXPECT_EQ(g_guest_store_count - stores, 5u);
    const uint32_t first = c.ch == DMA_CH_CDROM      ? 0xC0DE0000u
                           : c.ch == DMA_CH_MDEC_OUT ? 0x3DEC0000u
                           : c.ch == DMA_CH_SPU      ? 0x05B00000u
                                                     : 0x06B00000u;
    for (uint32_t i = 0; i < 4; i++)
      if (c.ch == DMA_CH_OTC)
        EXPECT_EQ(peek(0x40000 + 4 * i), i == 0 ? 0xFFFFFFu : 0x40000u + 4 * (i - 1)) << i;
      else
        EXPECT_EQ(peek(0x40000 + 4 * i), first + i) << i;
    for (int i = 0; i < 400 && busy(c.ch); i++)
      pass(1);
  }
  memory_set_sr_ptr(nullptr);
}

TEST_F(Bus, UnassignedDmaAddressesAreOpenBus) {
  const uint64_t reads = g_io_openbus_reads;
  EXPECT_EQ(psx_read_word(IO(0x1F8010F8u)), 0u);
  EXPECT_EQ(g_io_openbus_reads, reads + 1);
}

// A register write that creates an event moves the next service point to it, so the interrupt
// comes at its cycle even when the guest does not touch a register again.
TEST_F(Bus, WriteThatArmsAnEventMovesTheServicePoint) {
  psx_write_word(IO(0x1F801074u), 1u << 4); // I_MASK: root counter 0
  psx_write_half(T_TARGET(0), 100);
  const uint64_t before = psx_next_service_cycle;
  psx_write_word(T_MODE(0), 0x0018); // system clock, reset at target, interrupt at target
  const uint64_t now = psx_get_cycle_count();
  EXPECT_LT(psx_next_service_cycle, before);
  EXPECT_LE(psx_next_service_cycle, now + 100);
  while (psx_get_cycle_count() < now + 100 && !irq(4))
    psx_advance_cycles(1);
  EXPECT_TRUE(irq(4));
  EXPECT_EQ(psx_get_cycle_count(), now + 100);
}

// The scheduler's kept next events against the devices' own answers at every look, over a
// mixed script through the bus: counters on every clock source and mode, with counts, targets
// and modes rewritten and read on the way; DMA transfers that finish at once, after a delay and
// through the linked-list walk; VBlanks; counter and DMA writes past the bus. The same script
// with and without the checks raises the same interrupts at the same cycles.
TEST_F(Bus, KeptNextEventsAgreeWithTheDevicesOverAMixedScript) {
  auto script = [this] {
    SetUp();
    interrupts_init(); // the VBlank from the start
    psx_write_word(0x80010000u, 0x03010100u); // a three-word node, then an empty one ending the list
    for (uint32_t i = 1; i <= 3; i++)
      psx_write_word(0x80010000u + 4 * i, 0xE1000000u + i);
    psx_write_word(0x80010100u, 0x00FFFFFFu);
    psx_write_word(DPCR, kAllEnabled);
    psx_write_word(DICR, kMaster | (0x7Fu << 16));
    std::vector<std::pair<uint64_t, uint32_t>> raised; // cycle, I_STAT
    uint32_t lcg = 12345;
    auto next = [&lcg](uint32_t mod) { return ((lcg = lcg * 1103515245u + 12345u) >> 16) % mod; };
    const uint32_t modes[] = {0x0058, 0x0068, 0x0158, 0x0258, 0x00D8, 0x0018, 0x0030, 0x0178, 0x0000};
    for (int step = 0; step < 3000; ++step) {
      const uint32_t what = next(16);
      const int n = (int)next(3);
      switch (what) {
      case 0: psx_write_word(T_MODE(n), modes[next(9)]); break;
      case 1: psx_write_half(T_TARGET(n), 1 + next(3000)); break;
      case 2: psx_write_half(T_COUNT(n), next(0x10000)); break;
      case 3: (void)psx_read_half(T_MODE(n)); break;
      case 4: (void)psx_read_half(T_COUNT(n)); break;
      case 5:
        psx_write_word(D_MADR(4), 0x4000);
        psx_write_word(D_BCR(4), 0x00010000u | (1 + next(32)));
        psx_write_word(D_CHCR(4), 0x01000201u);
        break;
      case 6:
        psx_write_word(D_MADR(2), 0x80010000u);
        psx_write_word(D_BCR(2), 0);
        psx_write_word(D_CHCR(2), 0x01000401u);
        break;
      case 7:
        psx_write_word(D_MADR(6), 0x80100010u);
        psx_write_word(D_BCR(6), 4);
        psx_write_word(D_CHCR(6), 0x11000002u);
        break;
      case 8: psx_write_word(IO(0x1F801074u), next(0x800)); break; // I_MASK
      case 9: timers_write(0x1F801108u + 16u * n, 1 + next(3000)); break; // past the bus, as a debugger would
      case 10: dma_write(DMA_REG_DPCR, next(2) ? kAllEnabled : 0u); break;
      default: pass(1 + next(what == 15 ? 60000 : 400)); break;
      }
      if (i_stat) {
        raised.emplace_back(psx_get_cycle_count(), i_stat);
        psx_write_word(IO(0x1F801070u), 0); // acknowledge every line
        psx_write_word(DICR, kMaster | (0x7Fu << 16) | (0x7Fu << 24));
      }
    }
    return raised;
  };
  const auto kept = script();
  g_psx_sched_verify = 1;
  g_psx_sched_verify_mismatches = 0;
  const auto checked = script();
  g_psx_sched_verify = 0;
  EXPECT_EQ(g_psx_sched_verify_mismatches, 0u);
  EXPECT_EQ(kept, checked);
  EXPECT_GT(kept.size(), 100u);
}

} // namespace
} // namespace dmatest
