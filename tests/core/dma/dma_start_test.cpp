// Starts of a channel: a start bit written while DPCR disables the channel waits, and the DPCR
// store that enables it starts it, in the controller's priority order, as a CHCR store would.
#include "tests/core/dma/dma_fixture.h"

namespace dmatest {
namespace {

using DmaStart = DmaTest;

constexpr uint32_t enable(int ch) { return 8u << (4 * ch); }

void fill(uint32_t off, uint32_t n, uint32_t base) {
  for (uint32_t i = 0; i < n; i++) {
    const uint32_t v = base + i;
    std::memcpy(memory_get_ram_ptr() + off + 4 * i, &v, 4);
  }
}

// The ordering-table clear of 2 entries at 0x4000, armed while channel 6 is disabled.
struct ArmCase {
  const char *name;
  uint32_t chcr;
  bool starts;
};

TEST_F(DmaStart, ChannelArmedWhileDisabledStartsWhenDpcrEnablesIt) {
  const ArmCase cases[] = {
      {"start bit", kStart, true},
      {"start and forced start bits", kStart | DMA_CHCR_TRIGGER, true},
      {"forced start bit alone", DMA_CHCR_TRIGGER, false},
      {"neither", 0, false},
  };
  for (const ArmCase &k : cases) {
    SCOPED_TRACE(k.name);
    std::memset(memory_get_ram_ptr() + 0x4000 - 8, 0, 16);
    dma_write(DMA_REG_DPCR, kAllEnabled & ~enable(DMA_CH_OTC));
    dma_write(MADR(DMA_CH_OTC), 0x4000);
    dma_write(BCR(DMA_CH_OTC), 2);
    dma_write(CHCR(DMA_CH_OTC), k.chcr);
    dma_advance(100);
    EXPECT_EQ(peek(0x4000), 0u) << "ran while disabled";
    EXPECT_EQ(dma_read(CHCR(DMA_CH_OTC)), k.chcr);
    dma_write(DMA_REG_DPCR, kAllEnabled);
    EXPECT_EQ(peek(0x4000), k.starts ? 0x3FFCu : 0u);
    EXPECT_EQ(peek(0x3FFC), k.starts ? 0x00FFFFFFu : 0u);
    // A start clears bits 24 and 28; otherwise CHCR stays as written.
    EXPECT_EQ(dma_read(CHCR(DMA_CH_OTC)), k.starts ? 0u : k.chcr);
  }
}

// Every channel, armed alone while disabled and then enabled alone: it starts once and runs to its
// end with its interrupt flag, as a start from CHCR does.
TEST_F(DmaStart, EveryChannelStartsWhenEnabled) {
  const struct {
    int ch;
    uint32_t chcr;
  } cases[] = {
      {DMA_CH_MDEC_IN, kStart | kSync1 | kFromRam}, {DMA_CH_MDEC_OUT, kStart | kSync1},
      {DMA_CH_GPU, kStart | kSync1 | kFromRam},     {DMA_CH_CDROM, kStart},
      {DMA_CH_SPU, kStart | kSync1 | kFromRam},     {DMA_CH_PIO, kStart | kFromRam},
      {DMA_CH_OTC, kStart | kBack},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.ch);
    rec().mdec_in_room = 4;
    rec().mdec_out = {1, 2, 3, 4};
    rec().cd_data = {1, 2, 3, 4};
    dma_write(DMA_REG_DPCR, DMA_DPCR_RESET);
    dma_debug_clear_trace();
    start(k.ch, 0x9000, 0x00010004u, k.chcr);
    dma_advance(50);
    EXPECT_TRUE(busy(k.ch)) << "ran while disabled";
    EXPECT_FALSE(flag(k.ch));
    dma_write(DMA_REG_DPCR, DMA_DPCR_RESET | enable(k.ch));
    EXPECT_LT(run_to_completion(k.ch), 1000u);
    EXPECT_TRUE(flag(k.ch));
    const DmaTraceRecord *r = nullptr;
    const uint64_t n = dma_debug_get_trace(&r);
    int starts = 0;
    for (uint64_t i = 0; i < n; i++)
      starts += r[i].kind == 'S' && r[i].channel == (uint32_t)k.ch;
    EXPECT_EQ(starts, 1);
    dma_write(DMA_REG_DICR, 0xFF000000u); // acknowledge
  }
}

TEST_F(DmaStart, EveryDpcrStoreWidthEnables) {
  // The enable of channel 4 is bit 19: a byte store to DPCR + 2 and a half-word store reach it.
  for (uint32_t width : {1u, 2u, 4u}) {
    SCOPED_TRACE(width);
    rec().spu_in.clear();
    dma_write(DMA_REG_DPCR, kAllEnabled & ~enable(DMA_CH_SPU));
    fill(0x5000, 2, 0x40);
    start(DMA_CH_SPU, 0x5000, 2, kStart | kFromRam);
    EXPECT_TRUE(rec().spu_in.empty());
    const uint32_t v = kAllEnabled;
    if (width == 4)
      dma_write(DMA_REG_DPCR, v);
    else
      dma_write_masked(DMA_REG_DPCR, v, width == 1 ? 0x00FF0000u : 0xFFFF0000u);
    EXPECT_EQ(rec().spu_in, (std::vector<uint32_t>{0x40, 0x41}));
    run_to_completion(DMA_CH_SPU);
  }
}

TEST_F(DmaStart, DpcrStartChargesWhatAChcrStartCharges) {
  // SPU: the words move at once and the channel ends 48 cycles a word later; GPU block: a cycle a word.
  dma_write(DMA_REG_DPCR, kAllEnabled & ~(enable(DMA_CH_SPU) | enable(DMA_CH_GPU)));
  fill(0x4000, 16, 0x900);
  start(DMA_CH_SPU, 0x4000, 0x00010010u, kStart | kSync1 | kFromRam);
  start(DMA_CH_GPU, 0x6000, 0x00020003u, kStart | kSync1 | kFromRam);
  dma_write(DMA_REG_DPCR, kAllEnabled);
  ASSERT_EQ(rec().spu_in.size(), 16u);
  EXPECT_EQ(rec().spu_in[15], 0x90Fu);
  EXPECT_EQ(rec().gp0.size(), 6u);
  EXPECT_EQ(dma_read(MADR(DMA_CH_SPU)), 0x4040u);
  EXPECT_EQ(run_to_completion(DMA_CH_GPU), 6u);
  EXPECT_EQ(run_to_completion(DMA_CH_SPU), 768u - 6u);
  EXPECT_TRUE(flag(DMA_CH_SPU));
  EXPECT_TRUE(flag(DMA_CH_GPU));
}

// The ordering-table clear (channel 6) writes the RAM the GPU block (channel 2) sends: GP0 sees
// the table when channel 6 goes first, the zeros before it when channel 2 does.
struct OrderCase {
  const char *name;
  uint32_t priorities; // DPCR priority fields, enables added
  bool otc_first;
};

TEST_F(DmaStart, ChannelsEnabledTogetherStartInPriorityOrder) {
  const OrderCase cases[] = {
      {"reset priorities: channel 2 (3) before channel 6 (7)", DMA_DPCR_RESET, false},
      {"channel 6 raised to 0", (DMA_DPCR_RESET & ~0x07000000u), true},
      {"equal priorities: the higher channel first", 0x03000300u, true},
      {"channel 2 at 0 over channel 6 at 0? equal: channel 6", 0x00000000u, true},
      {"channel 2 at 1, channel 6 at 2", 0x02000100u, false},
  };
  for (const OrderCase &k : cases) {
    SCOPED_TRACE(k.name);
    rec().gp0.clear();
    std::memset(memory_get_ram_ptr() + 0x7000, 0, 16);
    dma_write(DMA_REG_DPCR, k.priorities & 0x77777777u);
    start(DMA_CH_OTC, 0x700C, 4, kStart);       // 0x700C -> 0x7008 -> 0x7004 -> 0x7000 (end)
    start(DMA_CH_GPU, 0x7000, 0x00010004u, kStart | kSync1 | kFromRam);
    dma_write(DMA_REG_DPCR, (k.priorities & 0x77777777u) | 0x08888888u);
    const std::vector<uint32_t> table{0x00FFFFFFu, 0x7000u, 0x7004u, 0x7008u};
    const std::vector<uint32_t> zeros(4, 0u);
    EXPECT_EQ(rec().gp0, k.otc_first ? table : zeros);
    run_to_completion(DMA_CH_GPU);
  }
}

TEST_F(DmaStart, EnablingAgainNeitherRepeatsNorRestartsATransfer) {
  // An SPU transfer waiting for its completion: disabling and enabling moves nothing again.
  fill(0x4000, 4, 0x10);
  start(DMA_CH_SPU, 0x4000, 4, kStart | kFromRam);
  dma_write(DMA_REG_DPCR, kAllEnabled & ~enable(DMA_CH_SPU));
  dma_write(DMA_REG_DPCR, kAllEnabled);
  EXPECT_EQ(rec().spu_in.size(), 4u);
  EXPECT_EQ(run_to_completion(DMA_CH_SPU), 4u * 48u);
  // A CD-ROM transfer paused by the disable resumes where it was.
  rec().cd_data = {1, 2};
  start(DMA_CH_CDROM, 0x2000, 4, kStart);
  dma_advance(5);
  dma_write(DMA_REG_DPCR, kAllEnabled & ~enable(DMA_CH_CDROM));
  rec().cd_data = {3, 4};
  dma_advance(5);
  EXPECT_EQ(peek(0x2008), 0u);
  dma_write(DMA_REG_DPCR, kAllEnabled);
  EXPECT_EQ(dma_read(MADR(DMA_CH_CDROM)), 0x2008u);
  EXPECT_EQ(run_to_completion(DMA_CH_CDROM) < 100u, true);
  for (uint32_t i = 0; i < 4; i++)
    EXPECT_EQ(peek(0x2000 + 4 * i), i + 1);
}

} // namespace
} // namespace dmatest
