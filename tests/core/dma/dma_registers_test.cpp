// DMA registers: DPCR and DICR with the interrupt edges, masked stores, the channel enable, the
// transfers that end within the write (OTC, PIO), the length guard, the snapshot payload and the
// diagnostic rings.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "tests/support/test_support.h"

#include "tests/core/dma/dma_fixture.h"

#include "core/snapshot/pst_cursor.h"

namespace dmatest {
namespace {

using DmaRegisters = DmaTest;

TEST_F(DmaRegisters, ResetValuesAndReadBack) {
  dma_init();
  EXPECT_EQ(dma_read(DMA_REG_DPCR), 0x07654321u);
  EXPECT_EQ(dma_read(DMA_REG_DICR), 0u);
  dma_write(DMA_REG_DPCR, 0); // nothing enabled: nothing starts
  for (int ch = 0; ch < DMA_CHANNELS; ch++) {
    dma_write(MADR(ch), 0xA0000000u + ch);
    dma_write(BCR(ch), 0x00100000u + ch);
    dma_write(CHCR(ch), 0x01000201u + (ch << 4));
    dma_write(CHCR(ch) + 4, 0xFFFFFFFFu);
    EXPECT_EQ(dma_read(MADR(ch)), (uint32_t)ch) << "24 address bits";
    EXPECT_EQ(dma_read(BCR(ch)), 0x00100000u + ch);
    EXPECT_EQ(dma_read(CHCR(ch)), 0x01000201u + (ch << 4));
    EXPECT_EQ(dma_read(CHCR(ch) + 4), 0u);
  }
  for (int ch = 0; ch < DMA_CHANNELS; ch++)
    dma_write(CHCR(ch), 0); // held start bits would start when DPCR enables their channels
  dma_write(DMA_REG_DPCR, 0xFFFFFFFFu);
  EXPECT_EQ(dma_get_dpcr(), 0xFFFFFFFFu);
}

TEST_F(DmaRegisters, UnassignedAddressesAreOpenBus) {
  const uint64_t reads = g_io_openbus_reads, writes = g_io_openbus_writes;
  EXPECT_EQ(dma_read(0x1F8010F8u), 0u);
  EXPECT_EQ(dma_read(0x1F8010FCu), 0u);
  dma_write(0x1F8010F8u, 1);
  EXPECT_EQ(g_io_openbus_reads, reads + 2);
  EXPECT_EQ(g_io_openbus_writes, writes + 1);
}

TEST_F(DmaRegisters, DicrStoresOnlyItsWritableBits) {
  dma_write(DMA_REG_DICR, 0xFFFFFFFFu);
  // Flags are never set by a write; bits 7-14 and 31 are not taken; bit 15 forces the flag.
  EXPECT_EQ(dma_get_dicr(), 0x80FF807Fu);
  dma_write(DMA_REG_DICR, 0x00FF007Fu);
  EXPECT_EQ(dma_get_dicr(), 0x00FF007Fu);
}

TEST_F(DmaRegisters, ForceBitRaisesAtOnceOnTheRisingEdge) {
  dma_write(DMA_REG_DICR, 0x8000u);
  EXPECT_TRUE(irq(3));
  i_stat = 0;
  dma_write(DMA_REG_DICR, 0x8000u); // master flag already 1: no edge
  EXPECT_FALSE(irq(3));
  dma_write(DMA_REG_DICR, 0);
  dma_write(DMA_REG_DICR, 0x8000u);
  EXPECT_TRUE(irq(3));
}

TEST_F(DmaRegisters, CompletionFlagAndAcknowledgeEdges) {
  start(DMA_CH_OTC, 0x1000, 4, kStart | kBack);
  EXPECT_TRUE(flag(DMA_CH_OTC));
  EXPECT_TRUE(irq(3));
  EXPECT_EQ(dma_get_dicr() >> 31, 1u);
  // Rewriting the enables while the flag is set raises nothing new.
  i_stat = 0;
  dma_write(DMA_REG_DICR, kMaster | (1u << 22));
  EXPECT_FALSE(irq(3));
  EXPECT_TRUE(flag(DMA_CH_OTC));
  // A second completion with the flag still set: no second interrupt.
  dma_write(CHCR(DMA_CH_OTC), kStart | kBack);
  EXPECT_FALSE(irq(3));
  // Writing 1 acknowledges; the next completion raises again.
  dma_write(DMA_REG_DICR, kMaster | (1u << 22) | (1u << 30));
  EXPECT_FALSE(flag(DMA_CH_OTC));
  EXPECT_EQ(dma_get_dicr() >> 31, 0u);
  dma_write(CHCR(DMA_CH_OTC), kStart | kBack);
  EXPECT_TRUE(irq(3));
}

TEST_F(DmaRegisters, CompletionWithoutEnableOrMasterSetsNothing) {
  struct Case { uint32_t dicr; };
  for (const Case c : {Case{kMaster}, Case{1u << 22}, Case{0}}) {
    SCOPED_TRACE(c.dicr);
    i_stat = 0;
    dma_write(DMA_REG_DICR, c.dicr | 0x7F000000u);
    dma_write(MADR(DMA_CH_OTC), 0x2000);
    dma_write(BCR(DMA_CH_OTC), 2);
    dma_write(CHCR(DMA_CH_OTC), kStart);
    EXPECT_FALSE(busy(DMA_CH_OTC));
    EXPECT_FALSE(flag(DMA_CH_OTC));
    EXPECT_FALSE(irq(3));
  }
}

TEST_F(DmaRegisters, MasterEnableOverPendingFlagRaises) {
  // With the master flag already up, setting the force bit raises nothing.
  dma_write(DMA_REG_DICR, kMaster | (1u << 22));
  dma_write(MADR(DMA_CH_OTC), 0x2000);
  dma_write(BCR(DMA_CH_OTC), 1);
  dma_write(CHCR(DMA_CH_OTC), kStart);
  EXPECT_TRUE(irq(3));
  i_stat = 0;
  dma_write(DMA_REG_DICR, kMaster | (1u << 22) | 0x8000u);
  EXPECT_FALSE(irq(3)); // already 1
}

TEST_F(DmaRegisters, MaskedStores) {
  dma_write(MADR(DMA_CH_PIO), 0x11223344u);
  dma_write_masked(MADR(DMA_CH_PIO), 0x0000AA00u, 0x0000FF00u);
  EXPECT_EQ(dma_read(MADR(DMA_CH_PIO)), 0x0022AA44u);
  // A byte store to CHCR's low byte stores the bits but starts nothing.
  dma_write(MADR(DMA_CH_OTC), 0x3000);
  dma_write(BCR(DMA_CH_OTC), 2);
  dma_write(CHCR(DMA_CH_OTC), 0);
  dma_write_masked(CHCR(DMA_CH_OTC), 0x01000002u, 0x000000FFu);
  EXPECT_EQ(dma_read(CHCR(DMA_CH_OTC)), 0x00000002u);
  EXPECT_EQ(peek(0x3000), 0u);
  dma_write_masked(CHCR(DMA_CH_OTC), kStart, 0xFF000000u); // the byte holding bit 24
  EXPECT_EQ(peek(0x3000), 0x002FFCu);
  // DICR: flags are acknowledged only where the mask covers them; bit 15 only when covered.
  dma_write(DMA_REG_DICR, kMaster | (1u << 22));
  dma_write(CHCR(DMA_CH_OTC), kStart);
  ASSERT_TRUE(flag(DMA_CH_OTC));
  dma_write_masked(DMA_REG_DICR, 0xFFFF0000u, 0x0000FFFFu);
  EXPECT_TRUE(flag(DMA_CH_OTC));
  dma_write_masked(DMA_REG_DICR, 0x40000000u, 0xFF000000u);
  EXPECT_FALSE(flag(DMA_CH_OTC));
  EXPECT_EQ(dma_get_dicr(), kMaster | (1u << 22));
  i_stat = 0;
  dma_write_masked(DMA_REG_DICR, 0x00008000u, 0x00FF0000u);
  EXPECT_FALSE(irq(3));
  dma_write_masked(DMA_REG_DICR, 0x00008000u, 0x0000FF00u);
  EXPECT_TRUE(irq(3));
}

TEST_F(DmaRegisters, OrderingTableChain) {
  start(DMA_CH_OTC, 0x100010, 4, kStart | kBack);
  EXPECT_EQ(peek(0x100010), 0x10000Cu);
  EXPECT_EQ(peek(0x10000C), 0x100008u);
  EXPECT_EQ(peek(0x100008), 0x100004u);
  EXPECT_EQ(peek(0x100004), 0xFFFFFFu);
  EXPECT_EQ(peek(0x100000), 0u);
  EXPECT_EQ(dma_read(MADR(DMA_CH_OTC)), 0x100010u);
  EXPECT_FALSE(busy(DMA_CH_OTC));
  EXPECT_TRUE(flag(DMA_CH_OTC));
}

TEST_F(DmaRegisters, OrderingTableFullSizeAndForwardStepBit) {
  // BS 0 is 0x10000 entries, built downwards whatever the step bit says; addresses wrap in RAM.
  start(DMA_CH_OTC, 0x80020000u, 0, kStart);
  EXPECT_EQ(peek(0x020000), 0x01FFFCu);
  EXPECT_EQ(peek(0x000004), 0x000000u);
  EXPECT_EQ(peek(0x000000), 0xFFFFFCu); // the link keeps 24 bits, the address 21
  EXPECT_EQ(peek(0x1FFFFC), 0x1FFFF8u);
  EXPECT_EQ(peek(0x1E0004), 0xFFFFFFu);
  EXPECT_EQ(peek(0x1E0000), 0u);
}

TEST_F(DmaRegisters, PioMovesThroughTheBus) {
  for (uint32_t i = 0; i < 8; i++)
    poke(0x5000 + 4 * i, 0xDEAD0000u + i);
  start(DMA_CH_PIO, 0x5000, 0x00020004u, kStart | kSync1); // to RAM: 8 zero words
  for (uint32_t i = 0; i < 8; i++)
    EXPECT_EQ(peek(0x5000 + 4 * i), 0u);
  EXPECT_EQ(dma_read(MADR(DMA_CH_PIO)), 0x5020u);
  EXPECT_TRUE(flag(DMA_CH_PIO));
  poke(0x6000, 0x1234);
  start(DMA_CH_PIO, 0x6000, 3, kStart | kFromRam | kBack); // from RAM: read and dropped
  EXPECT_EQ(peek(0x6000), 0x1234u);
  EXPECT_EQ(dma_read(MADR(DMA_CH_PIO)), 0x5FF4u);
}

// A transfer longer than all of RAM is the guest's to make: it runs, its address wrapping within
// RAM, and the run goes on.
TEST_F(DmaRegisters, TransfersLongerThanRamWrapAndComplete) {
  start(DMA_CH_PIO, 0x10, 0x00811000u, kStart | kSync1); // 0x1000 words x 0x81 blocks
  EXPECT_FALSE(busy(DMA_CH_PIO));
  EXPECT_EQ(dma_read(MADR(DMA_CH_PIO)), (0x10u + 4u * 0x81000u) & 0x1FFFFCu);
  EXPECT_TRUE(flag(DMA_CH_PIO));
}

TEST_F(DmaRegisters, SnapshotPayloadSizeAndLengthCheck) {
  EXPECT_EQ(dma_snapshot_bytes(), 249u);
  std::vector<uint8_t> buf(250, 0);
  dma_snapshot_write(buf.data());
  EXPECT_EQ(dma_snapshot_read(buf.data(), 248), 0);
  EXPECT_EQ(dma_snapshot_read(buf.data(), 250), 0);
  EXPECT_EQ(dma_snapshot_read(buf.data(), -1), 0);
  EXPECT_EQ(dma_snapshot_read(buf.data(), 249), 1);
}

// A load through the walk that runs out of bytes leaves every register as it was.
TEST_F(DmaRegisters, SnapshotWalkLoadIsAllOrNothing) {
  dma_write(DMA_REG_DPCR, 0x11111111u);
  dma_write(MADR(2), 0x00000040u);
  std::vector<uint8_t> saved(DMA_SNAPSHOT_BYTES);
  dma_snapshot_write(saved.data());
  dma_write(DMA_REG_DPCR, 0x22222222u);
  dma_write(MADR(2), 0x00000080u);
  for (size_t cut : {size_t{0}, size_t{4}, size_t{90}, size_t{DMA_SNAPSHOT_BYTES - 1}}) {
    PstCursor c = pst_cursor(saved.data(), cut);
    EXPECT_EQ(dma_snapshot_walk(&c, 1), 0) << cut;
    EXPECT_EQ(dma_get_dpcr(), 0x22222222u) << cut;
    EXPECT_EQ(dma_read(MADR(2)), 0x00000080u) << cut;
  }
  PstCursor whole = pst_cursor(saved.data(), saved.size());
  EXPECT_EQ(dma_snapshot_walk(&whole, 1), 1);
  EXPECT_EQ(dma_get_dpcr(), 0x11111111u);
  EXPECT_EQ(dma_read(MADR(2)), 0x00000040u);
}

TEST_F(DmaRegisters, SnapshotLayout) {
  dma_write(DMA_REG_DPCR, 0xAABBCCDDu);
  dma_write(MADR(0), 0x00020304u);
  dma_write(CHCR(6), 0x0000000Fu);
  dma_write(MADR(DMA_CH_SPU), 0x100);
  dma_write(BCR(DMA_CH_SPU), 2);
  dma_write(CHCR(DMA_CH_SPU), kStart | kFromRam); // delayed completion: 2 words, 96 cycles
  dma_write(DMA_REG_DICR, 0x8000u); // stored without the computed bit 31
  std::vector<uint8_t> buf(249);
  dma_snapshot_write(buf.data());
  auto u32 = [&](size_t off) { return buf[off] | buf[off + 1] << 8 | buf[off + 2] << 16 | (uint32_t)buf[off + 3] << 24; };
  EXPECT_EQ(u32(0), 0x00020304u);
  EXPECT_EQ(u32(80), 0x0000000Fu);
  EXPECT_EQ(u32(84), 0xAABBCCDDu);
  EXPECT_EQ(u32(88), 0x8000u);
  EXPECT_EQ(buf[186 + 4 * 9], 1u);
  EXPECT_EQ(u32(186 + 4 * 9 + 1), 2u);
  EXPECT_EQ(u32(186 + 4 * 9 + 5), 96u);
}

// The trace ring, CD-ROM history and load log exist only once something was recorded: checked
// in a fresh process, where no earlier test has moved data yet.
TEST_F(DmaRegisters, DiagnosticRingsAreAllocatedOnFirstUse) {
  const FreshProcessDeathTests fresh;
  const auto check = [] {
    const DmaTraceRecord *trace = reinterpret_cast<const DmaTraceRecord *>(1);
    const DmaCdromHistoryRecord *hist = reinterpret_cast<const DmaCdromHistoryRecord *>(1);
    dma_init();
    if (dma_debug_get_trace(&trace) != 0 || trace || dma_debug_get_cdrom_history(&hist) != 0 || hist)
      std::_Exit(2);
    int32_t lba = 0;
    cd_dma_log_get_entry(0, &lba, nullptr, nullptr);
    if (cd_dma_log_get_total() != 0 || lba != -1)
      std::_Exit(3);
    dma_write(DMA_REG_DICR, 1u << 23); // one 'W' record
    if (dma_debug_get_trace(&trace) != 1 || !trace || trace[0].kind != 'W' || hist)
      std::_Exit(4);
    std::_Exit(0);
  };
  EXPECT_EXIT(check(), testing::ExitedWithCode(0), "");
}

TEST_F(DmaRegisters, TraceRecordsStartCompletionAndDicrWrites) {
  dma_debug_clear_trace();
  start(DMA_CH_OTC, 0x7000, 3, kStart);
  const DmaTraceRecord *r = nullptr;
  const uint64_t n = dma_debug_get_trace(&r);
  ASSERT_EQ(n, 3u); // the DICR write, the start, the completion
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r[0].kind, (uint32_t)'W');
  EXPECT_EQ(r[0].dicr_after, kMaster | (1u << 22));
  EXPECT_EQ(r[1].kind, (uint32_t)'S');
  EXPECT_EQ(r[1].channel, 6u);
  EXPECT_EQ(r[1].words, 3u);
  EXPECT_EQ(r[2].kind, (uint32_t)'C');
  EXPECT_EQ(r[2].dicr_before >> 30 & 1u, 0u);
  EXPECT_EQ(r[2].dicr_after >> 30 & 1u, 1u);
  EXPECT_EQ(r[2].i_stat_after & 8u, 8u);
  for (uint64_t i = 0; i < n; i++)
    EXPECT_EQ(r[i].seq, i);
  dma_debug_clear_trace();
  EXPECT_EQ(dma_debug_get_trace(nullptr), 0u);
}

TEST_F(DmaRegisters, DebugState) {
  rec().cd_data = {1, 2, 3};
  start(DMA_CH_CDROM, 0x8000, 8, kStart);
  start(DMA_CH_SPU, 0x9000, 2, kStart | kFromRam);
  DmaDebugState st;
  dma_debug_get_state(&st);
  EXPECT_EQ(st.dpcr, kAllEnabled);
  EXPECT_EQ(st.ch[DMA_CH_CDROM].active, 1u);
  EXPECT_EQ(st.ch[DMA_CH_CDROM].remaining_words, 8u);
  EXPECT_EQ(st.ch[DMA_CH_SPU].active, 1u);
  EXPECT_EQ(st.ch[DMA_CH_SPU].cycles_accum, 96u);
  EXPECT_EQ(st.ch[DMA_CH_OTC].active, 0u);
}

} // namespace
} // namespace dmatest
