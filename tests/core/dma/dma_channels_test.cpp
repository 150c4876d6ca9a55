// DMA channels moving data between RAM and recording devices with their timing: GPU blocks and
// the linked-list walker, SPU, MDEC in and out, CD-ROM; cancellation, estimates and snapshots of
// transfers in flight.
#include <unistd.h>

#include <cstdlib>

#include "core/psx_cycles.h"
#include "tests/core/dma/dma_fixture.h"
#include "tests/support/switches.h"

namespace dmatest {
namespace {

using DmaChannels = DmaTest;

// Writes n words, base, base + 1 and so on, straight into RAM without going through the bus. off
// and the step are in bytes, n is in words, and nothing checks the range.
void fill(uint32_t off, uint32_t n, uint32_t base) {
  for (uint32_t i = 0; i < n; i++) {
    const uint32_t v = base + i;
    std::memcpy(memory_get_ram_ptr() + off + 4 * i, &v, 4);
  }
}

// ---- GPU --------------------------------------------------------------------------------------

TEST_F(DmaChannels, GpuBlockSendsAtOnceAndCompletesAWordACycleLater) {
  fill(0x1000, 6, 0xA0);
  // BCR holds the block size in its low half and the block count in its high half, so 0x00020003
  // is 2 blocks of 3 words. start writes CHCR last, so all six words have already reached GP0 when
  // it returns; just the busy bit and the interrupt wait for the cycles.
  start(DMA_CH_GPU, 0x1000, 0x00020003u, kStart | kSync1 | kFromRam);
  ASSERT_EQ(rec().gp0.size(), 6u);
  for (uint32_t i = 0; i < 6; i++) {
    EXPECT_EQ(rec().gp0[i], 0xA0 + i);
    EXPECT_EQ(rec().gp0_source[i], 0x1000 + 4 * i);
  }
  EXPECT_EQ(dma_read(MADR(DMA_CH_GPU)), 0x1018u);
  EXPECT_TRUE(busy(DMA_CH_GPU));
  EXPECT_EQ(dma_cycles_to_internal_event(), 6u);
  dma_advance(5);
  EXPECT_TRUE(busy(DMA_CH_GPU));
  dma_advance(1);
  EXPECT_FALSE(busy(DMA_CH_GPU));
  EXPECT_TRUE(irq(3));
}

TEST_F(DmaChannels, GpuBlockOfZeroWordsCompletesAtOnce) {
  // Either half being zero makes the product of size and count zero, so the transfer has nothing
  // to send, yet it still raises its flag and the interrupt.
  for (uint32_t bcr : {0x00050000u, 0x00000004u}) { // BS = 0, BA = 0
    SCOPED_TRACE(bcr);
    // Both passes must begin without an interrupt or a flag, or the second would pass on what the
    // first left behind. start does not help here: its mask drops bits 24 to 30, so it never
    // acknowledges a flag. Writing 1 to bit 26 clears channel 2's.
    i_stat = 0;
    dma_write(DMA_REG_DICR, kMaster | (1u << 18) | (1u << 26));
    start(DMA_CH_GPU, 0x80001003u, bcr, kStart | kSync1 | kFromRam);
    EXPECT_TRUE(rec().gp0.empty());
    // The segment bits and the two low bits are gone: 0x80001003 reads back as 0x1000.
    EXPECT_EQ(dma_read(MADR(DMA_CH_GPU)), 0x1000u);
    EXPECT_FALSE(busy(DMA_CH_GPU));
    EXPECT_TRUE(flag(DMA_CH_GPU));
    EXPECT_TRUE(irq(3));
  }
}

TEST_F(DmaChannels, GpuImmediateModeAndStepBack) {
  // The words lie at 0x1FF4 to 0x2000, so the start address holds the last one, 0x53. Stepping
  // back sends 0x53 first and 0x50 last, and leaves the address one word below the lowest read, at
  // 0x1FF0.
  fill(0x2000 - 12, 4, 0x50);
  start(DMA_CH_GPU, 0x2000, 0x00070004u, kStart | kFromRam | kBack); // sync 0: BS words, BA ignored
  ASSERT_EQ(rec().gp0.size(), 4u);
  EXPECT_EQ(rec().gp0[0], 0x53u);
  EXPECT_EQ(rec().gp0[3], 0x50u);
  EXPECT_EQ(dma_read(MADR(DMA_CH_GPU)), 0x2000u - 16);
  EXPECT_EQ(run_to_completion(DMA_CH_GPU), 4u);
}

TEST_F(DmaChannels, GpuReadToRam) {
  rec().gpuread = {11, 22, 33, 44};
  // Two blocks of two words. As with sending, the data is in RAM as soon as the channel starts,
  // and completion follows at a cycle a word.
  start(DMA_CH_GPU, 0x3000, 0x00020002u, kStart | kSync1);
  EXPECT_EQ(peek(0x3000), 11u);
  EXPECT_EQ(peek(0x300C), 44u);
  EXPECT_EQ(run_to_completion(DMA_CH_GPU), 4u);
  // Outside block mode a read completes at once and moves nothing.
  rec().gpuread = {99};
  start(DMA_CH_GPU, 0x3100, 1, kStart);
  EXPECT_FALSE(busy(DMA_CH_GPU));
  EXPECT_EQ(peek(0x3100), 0u);
}

// ---- the linked-list walker -------------------------------------------------------------------

TEST_F(DmaChannels, LinkedListOfEmptyNodesCompletesEightCyclesANode) {
  // A node's header has its payload length in words in the top byte and the next node's address in
  // the low 24 bits; 0xFFFFFF ends the list. These three nodes carry no words.
  poke(0x10000, 0x00010100);
  poke(0x10100, 0x00010200);
  poke(0x10200, 0x00FFFFFF);
  start(DMA_CH_GPU, 0x10000, 0, kStart | kSync2 | kFromRam);
  // 65536 is 0x10000, the list's head. The prepass is called from the start itself, before any
  // cycle has passed.
  EXPECT_EQ(rec().ws_calls, (std::vector<std::string>{"begin", "prepass:65536"}));
  EXPECT_EQ(run_to_completion(DMA_CH_GPU), 24u);
  EXPECT_EQ(dma_read(MADR(DMA_CH_GPU)), 0xFFFFFFu);
  EXPECT_TRUE(flag(DMA_CH_GPU));
  EXPECT_TRUE(irq(3));
  EXPECT_TRUE(rec().gp0.empty());
  EXPECT_EQ(rec().ll_nodes.size(), 3u);
  EXPECT_EQ(rec().ws_calls.back(), "end");
}

TEST_F(DmaChannels, LinkedListNodeWithWords) {
  poke(0x20000, 0x04FFFFFF);
  fill(0x20004, 4, 0x7000);
  start(DMA_CH_GPU, 0x20000, 0, kStart | kSync2 | kFromRam);
  // 8 cycles for the header, 5 more because the node has words, and one for each of the four: 17.
  // A two-word node costs 15 by the same sum.
  EXPECT_EQ(run_to_completion(DMA_CH_GPU), 8u + 5u + 4u);
  EXPECT_EQ(rec().gp0, (std::vector<uint32_t>{0x7000, 0x7001, 0x7002, 0x7003}));
  EXPECT_EQ(rec().gp0_source, (std::vector<uint32_t>{0x20004, 0x20008, 0x2000C, 0x20010}));
  EXPECT_EQ(rec().ll_nodes, (std::vector<std::pair<uint32_t, uint32_t>>{{0x20000, 4}}));
  EXPECT_EQ(dma_read(MADR(DMA_CH_GPU)), 0xFFFFFFu);
}

TEST_F(DmaChannels, LinkedListOfAnOrderingTableSendsItsPackets) {
  // An ordering table built by channel 6, with one two-word packet hung on its middle entry.
  start(DMA_CH_OTC, 0x30010, 4, kStart);
  // Channel 6 filled four entries downwards from 0x30010, each linking to the one below, with the
  // end marker in 0x30004. Entry 2 therefore linked to 0x30004. Hanging the packet there
  // overwrites that link, so the packet's own header has to carry it on, or the rest of the table
  // would be lost.
  poke(0x30008, 0x00031000);               // entry 2 -> packet
  poke(0x31000, 0x02000000 | 0x030004u);  // packet -> entry 1
  poke(0x31004, 0xE1000000u);
  poke(0x31008, 0x28000000u);
  start(DMA_CH_GPU, 0x30010, 0, kStart | kSync2 | kFromRam);
  // Headers 0x30010, 0x3000C, 0x30008 (8 each), packet header (8), payload (5), 2 + 8 to entry 1,
  // whose link is the list end.
  EXPECT_EQ(run_to_completion(DMA_CH_GPU), 8u * 4 + 5 + 2 + 8);
  EXPECT_EQ(rec().gp0, (std::vector<uint32_t>{0xE1000000u, 0x28000000u}));
}

TEST_F(DmaChannels, LoopingLinkedListIsStoppedByTheNodeLimit) {
  poke(0x40000, 0x00040000); // an empty node pointing at itself
  start(DMA_CH_GPU, 0x40000, 0, kStart | kSync2 | kFromRam);
  const uint64_t t = run_to_completion(DMA_CH_GPU);
  // The walk ends one header time after the limit's worth of nodes. run_to_completion gives up at
  // 100000000 cycles, so this comparison needs a node limit below about an eighth of that.
  EXPECT_EQ(t, 8u * DMA_LL_NODE_LIMIT + 8u);
  EXPECT_EQ(dma_read(MADR(DMA_CH_GPU)), 0x40000u); // the node reached
  EXPECT_TRUE(flag(DMA_CH_GPU));
}

TEST_F(DmaChannels, WalkerPausesWhileDisabledAndACancelEndsIt) {
  poke(0x50000, 0x00FFFFFF);
  start(DMA_CH_GPU, 0x50000, 0, kStart | kSync2 | kFromRam);
  // Each channel has four bits in DPCR, the top one being its enable, so this clears bit 11 for
  // channel 2 and leaves the others running. After the pause the single header still completes
  // within its 8 cycles.
  dma_write(DMA_REG_DPCR, kAllEnabled & ~(8u << 8));
  dma_advance(100);
  EXPECT_TRUE(busy(DMA_CH_GPU));
  dma_write(DMA_REG_DPCR, kAllEnabled);
  dma_advance(8);
  EXPECT_FALSE(busy(DMA_CH_GPU));
  // A CHCR write clearing bit 24 ends the walk without flag or interrupt.
  poke(0x50000, 0x00050000);
  // The finished walk left channel 2's flag up. It is acknowledged here, with the enable kept, so
  // that the checks at the end show what the cancel did.
  dma_write(DMA_REG_DICR, kMaster | (1u << 18) | (1u << 26));
  i_stat = 0;
  dma_write(CHCR(DMA_CH_GPU), kStart | kSync2 | kFromRam);
  // Drops the calls logged by the restart, leaving the log to show what the cancelling write adds.
  rec().ws_calls.clear();
  dma_write(CHCR(DMA_CH_GPU), kSync2 | kFromRam);
  EXPECT_EQ(rec().ws_calls, (std::vector<std::string>{"end"}));
  EXPECT_EQ(dma_cycles_to_internal_event(), 0xFFFFFFFFu);
  EXPECT_FALSE(flag(DMA_CH_GPU));
  EXPECT_FALSE(irq(3));
}

TEST_F(DmaChannels, WalkerThroughItsOwnOperationsTable) {
  // The walker knows nothing of the GPU: a table without begin-node and emit still walks.
  poke(0x60000, 0x02060010);
  poke(0x60010, 0x00FFFFFF);
  DmaLinkedListWalker w;
  dma_gpu_ll_start(&w, 0x60000, 16);
  int completions = 0, early = -1;
  struct Ctx { int *completions, *early; } ctx{&completions, &early};
  // Zeroed, so every operation not assigned below is null and the walker has to skip it.
  DmaLinkedListOps ops{};
  ops.read_word = [](void *, uint32_t a) { return psx_read_word(a); };
  ops.complete = [](void *c, int e) {
    auto *x = static_cast<Ctx *>(c);
    ++*x->completions;
    *x->early = e;
  };
  uint32_t t = 0;
  while (w.active) {
    // Stepping by exactly the distance to the next event makes t the true length of the walk, with
    // no overshoot: 8 + 5 + 2 for the node with two words and 8 for the empty one, 23 in all.
    const uint32_t d = dma_gpu_ll_cycles_to_event(&w);
    dma_gpu_ll_advance(&w, d, &ops, &ctx);
    t += d;
  }
  EXPECT_EQ(t, 8u + 5 + 2 + 8);
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(early, 0);
  // Headers count as words read: two headers and two payload words.
  EXPECT_EQ(w.words_read, 4u);
  // Empty nodes are what raise the rank, and the first of them gives 0. The node with words adds
  // nothing, so one empty node ends at 0, just as 1601 of them end at 1600 in the filter test
  // below.
  EXPECT_EQ(w.rank, 0);
  // Without a read-word operation it never advances.
  DmaLinkedListOps none{};
  dma_gpu_ll_start(&w, 0x60000, 16);
  dma_gpu_ll_advance(&w, 1000, &none, nullptr);
  // The 1000 cycles are not used up either: the first header is still 8 cycles away.
  EXPECT_EQ(w.nodes_visited, 0u);
  EXPECT_EQ(dma_gpu_ll_cycles_to_event(&w), 8u);
}

// The node filter reads its switch once per process: each case runs in a child.
TEST_F(DmaChannels, NodeFilterSkipsWideSpritePacketsDeepInTheTable) {
  struct Case { const char *var; const char *value; bool skipped; };
  const Case cases[] = {
      {"PSX_LUMEN_SIB_FLAP_LAST", "1", true},
      {"PSX_LUMEN_OT_OPAQUE_LAST", "yes", true},
      {"PSX_LUMEN_SIB_FLAP_LAST", "0", false},
      {nullptr, nullptr, false},
  };
  const FreshProcessDeathTests fresh;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.var ? c.var : "unset");
    const auto run = [&c] {
      // Both switches are cleared first, so a value already set where the tests run cannot change
      // a case that expects no skipping.
      testsupport::set_switch("PSX_LUMEN_SIB_FLAP_LAST", nullptr);
      testsupport::set_switch("PSX_LUMEN_OT_OPAQUE_LAST", nullptr);
      if (c.var)
        testsupport::set_switch(c.var, c.value);
      // 1601 empty nodes bring the rank to 1600; then a 6-word packet of code 0x36 at x = 300.
      uint32_t a = 0x10000;
      // Each header is simply the next word's address: its top byte is zero, so the node is empty
      // and links to the word after it. The loop leaves a at 0x11904, where the last empty node
      // points and the packet goes.
      for (int i = 0; i < 1601; i++, a += 4)
        poke(a, a + 4);
      poke(a, 0x06000000u | 0x70000u);
      poke(a + 4, 0x36000000u);
      poke(a + 8, 300);
      poke(a + 16, 10);
      poke(a + 24, 0x7FF); // -1 as 11 bits
      poke(0x70000, 0x00FFFFFF);
      dma_write(MADR(DMA_CH_GPU), 0x10000);
      dma_write(CHCR(DMA_CH_GPU), DMA_CHCR_BUSY | (2u << 9) | 1u);
      run_to_completion(DMA_CH_GPU);
      const bool skipped = rec().gp0.empty();
      // A failed expectation in the child would not reach the parent, so the result travels as the
      // exit code. The empty nodes send nothing, which makes an empty GP0 log mean that the packet
      // was skipped.
      std::_Exit(skipped == c.skipped ? 0 : 1);
    };
    EXPECT_EXIT(run(), testing::ExitedWithCode(0), "");
  }
}

// ---- SPU ----------------------------------------------------------------------------------------

TEST_F(DmaChannels, SpuWordsMoveAtOnceAndCompleteAfter48CyclesEach) {
  fill(0x4000, 16, 0x900);
  start(DMA_CH_SPU, 0x4000, 0x00010010u, kStart | kSync1 | kFromRam);
  ASSERT_EQ(rec().spu_in.size(), 16u);
  EXPECT_EQ(rec().spu_in[15], 0x90Fu);
  EXPECT_EQ(dma_read(MADR(DMA_CH_SPU)), 0x4040u);
  EXPECT_EQ(run_to_completion(DMA_CH_SPU), 768u);
  EXPECT_TRUE(irq(3));
  // Reads from SPU RAM into guest RAM.
  rec().spu_out = {5, 6};
  // Without block mode the low half of BCR is the whole count: 2 words, 2 * 48 = 96 cycles.
  start(DMA_CH_SPU, 0x4100, 2, kStart);
  EXPECT_EQ(peek(0x4100), 5u);
  EXPECT_EQ(peek(0x4104), 6u);
  EXPECT_EQ(dma_cycles_to_internal_event(), 96u);
}

TEST_F(DmaChannels, SpuThroughTheScheduler) {
  psx_cycles_reset_for_boot();
  psx_devices_service_to_now();
  start(DMA_CH_SPU, 0x4000, 0x00010010u, kStart | kSync1 | kFromRam);
  psx_devices_mmio_sync(); // as the bus does around a register access
  // 16 words at 48 cycles are 768, so 767 is the last cycle on which the channel must still be
  // busy.
  psx_advance_cycles(767);
  psx_devices_service_to_now();
  EXPECT_TRUE(busy(DMA_CH_SPU));
  psx_advance_cycles(1);
  psx_devices_service_to_now();
  EXPECT_FALSE(busy(DMA_CH_SPU));
}

// ---- MDEC ---------------------------------------------------------------------------------------

TEST_F(DmaChannels, MdecInputTakesRunsAtOneCyclePerWord) {
  fill(0x8000, 64, 0x100);
  rec().mdec_in_room = 64;
  // Four blocks of 16 words. The start hook gets the address in decimal, 32768 being 0x8000.
  start(DMA_CH_MDEC_IN, 0x8000, 0x00040010u, kStart | kSync1 | kFromRam);
  EXPECT_EQ(rec().mdec_hooks, (std::vector<std::string>{"in_start:32768"}));
  EXPECT_TRUE(rec().mdec_in.empty()); // data moves as the cycles pass
  dma_advance(10);
  EXPECT_EQ(rec().mdec_in.size(), 10u);
  // The ten words were handed over in a single call of the run entry point, not one by one.
  EXPECT_EQ(rec().mdec_in_runs, 1u);
  EXPECT_EQ(dma_read(MADR(DMA_CH_MDEC_IN)), 0x8000u + 40);
  EXPECT_EQ(run_to_completion(DMA_CH_MDEC_IN), 54u);
  ASSERT_EQ(rec().mdec_in.size(), 64u);
  EXPECT_EQ(rec().mdec_in[63], 0x13Fu);
  EXPECT_EQ(rec().mdec_hooks.back(), "in_end:" + std::to_string(0x8000 + 256) + ":64");
  EXPECT_TRUE(irq(3));
}

TEST_F(DmaChannels, MdecInputWaitsWithoutBankingWhileFull) {
  fill(0x8000, 8, 0x200);
  rec().mdec_in_room = 3;
  start(DMA_CH_MDEC_IN, 0x8000, 8, kStart | kFromRam);
  // Three of the ten cycles move the three words there is room for; the seven left over stay
  // banked.
  dma_advance(10);
  EXPECT_EQ(rec().mdec_in.size(), 3u);
  DmaDebugState st;
  dma_debug_get_state(&st);
  EXPECT_EQ(st.ch[0].cycles_accum, 7u);
  dma_advance(1000); // full: nothing banked
  dma_debug_get_state(&st);
  EXPECT_EQ(st.ch[0].cycles_accum, 7u);
  EXPECT_EQ(st.ch[0].remaining_words, 5u);
  rec().mdec_in_room = 100;
  // One new cycle and the seven banked make eight, enough for the five remaining words to go in at
  // once.
  dma_advance(1);
  EXPECT_EQ(rec().mdec_in.size(), 8u);
  EXPECT_EQ(rec().mdec_in[7], 0x207u);
  EXPECT_FALSE(busy(DMA_CH_MDEC_IN));
}

TEST_F(DmaChannels, MdecInputStepBackGoesWordByWord) {
  fill(0x9000 - 8, 3, 0x300);
  rec().mdec_in_room = 16;
  start(DMA_CH_MDEC_IN, 0x9000, 3, kStart | kFromRam | kBack);
  EXPECT_EQ(run_to_completion(DMA_CH_MDEC_IN), 3u);
  EXPECT_EQ(rec().mdec_in, (std::vector<uint32_t>{0x302, 0x301, 0x300}));
  // A run needs ascending addresses in RAM, so stepping back does not use the run entry point.
  EXPECT_EQ(rec().mdec_in_runs, 0u);
}

TEST_F(DmaChannels, MdecOutputCosts14CyclesAWord) {
  rec().mdec_out = {1, 2, 3, 4};
  start(DMA_CH_MDEC_OUT, 0xA000, 4, kStart);
  EXPECT_EQ(dma_cycles_to_internal_event(), 14u);
  dma_advance(13);
  EXPECT_EQ(peek(0xA000), 0u);
  dma_advance(1);
  EXPECT_EQ(peek(0xA000), 1u);
  // One word is done; the other three take 3 * 14 = 42 cycles.
  EXPECT_EQ(run_to_completion(DMA_CH_MDEC_OUT), 42u);
  EXPECT_EQ(peek(0xA00C), 4u);
  EXPECT_EQ(rec().mdec_hooks.back(), "out_end:" + std::to_string(0xA010) + ":4");
}

TEST_F(DmaChannels, MdecWrongDirectionEndsAtTheNextAdvance) {
  rec().mdec_in_room = 10;
  start(DMA_CH_MDEC_IN, 0xB000, 4, kStart); // channel 0 to RAM
  // The channel stays busy after the start with its event one cycle away, then ends with its flag
  // set but no data moved. Channel 3 differs: in the wrong direction it ends within the CHCR write
  // and sets no flag.
  EXPECT_EQ(dma_cycles_to_internal_event(), 1u);
  dma_advance(1);
  EXPECT_FALSE(busy(DMA_CH_MDEC_IN));
  EXPECT_TRUE(rec().mdec_in.empty());
  EXPECT_TRUE(flag(DMA_CH_MDEC_IN));
}

// ---- CD-ROM -------------------------------------------------------------------------------------

TEST_F(DmaChannels, CdromSectorMovesAWordACycleAndLogsTheLoad) {
  rec().cd_sector_words = 8;
  rec().setloc_lba = 1234;
  for (uint32_t i = 0; i < 8; i++)
    rec().cd_data.push_back(0xC0DE0000u + i);
  // The recorder gives 8 words as the sector size, which is where the 32 bytes in the capture and
  // log checks come from.
  start(DMA_CH_CDROM, 0x800C0000u, 0, kStart); // BS 0: the drive's sector size
  EXPECT_EQ(dma_cdrom_transfer_active(), 1);
  EXPECT_EQ(dma_cycles_to_internal_event(), 1u);
  dma_advance(3);
  EXPECT_EQ(peek(0xC0008), 0xC0DE0002u);
  EXPECT_EQ(rec().capture_before, (std::vector<std::pair<uint32_t, uint32_t>>{{0xC0000, 32}}));
  EXPECT_EQ(run_to_completion(DMA_CH_CDROM), 5u);
  EXPECT_EQ(peek(0xC001C), 0xC0DE0007u);
  EXPECT_EQ(dma_read(MADR(DMA_CH_CDROM)), 0xC0020u);
  EXPECT_EQ(rec().capture_after, (std::vector<std::pair<uint32_t, uint32_t>>{{0xC0000, 32}}));
  EXPECT_EQ(dma_cdrom_transfer_active(), 0);
  EXPECT_TRUE(irq(3));
  // The total is checked with at least, not equality, because earlier transfers in the same
  // process may have been counted. The newest entry is at total - 1.
  const uint32_t total = cd_dma_log_get_total();
  ASSERT_GE(total, 1u);
  int32_t lba;
  uint32_t dest, size;
  cd_dma_log_get_entry(total - 1, &lba, &dest, &size);
  EXPECT_EQ(lba, 1234);
  EXPECT_EQ(dest, 0xC0000u);
  EXPECT_EQ(size, 32u);
  // The history keeps the words of the transfer.
  const DmaCdromHistoryRecord *h = nullptr;
  const uint64_t n = dma_debug_get_cdrom_history(&h);
  ASSERT_GE(n, 1u);
  // The returned count keeps growing while the slots are reused, so the newest record is found by
  // masking n - 1. The mask works because the slot count is a power of two.
  const DmaCdromHistoryRecord &r = h[(n - 1) & (DMA_CDHIST_SLOTS - 1)];
  EXPECT_EQ(r.moved_words, 8u);
  EXPECT_EQ(r.requested_words, 8u);
  EXPECT_EQ(r.completed, 1u);
  EXPECT_EQ(r.first_words[0], 0xC0DE0000u);
  EXPECT_EQ(r.last_words[7], 0xC0DE0007u);
  EXPECT_EQ(r.lba, 1234);
}

TEST_F(DmaChannels, CdromWaitsForDataWithoutCountingIdleCycles) {
  start(DMA_CH_CDROM, 0x1C0000, 4, kStart); // above the load window: no capture, no log
  EXPECT_EQ(dma_cycles_to_internal_event(), 0xFFFFFFFFu); // no data: no event
  dma_advance(100000);
  EXPECT_TRUE(busy(DMA_CH_CDROM));
  rec().cd_data = {1, 2, 3, 4};
  dma_advance(2); // the idle cycles were not banked: two words only
  EXPECT_EQ(peek(0x1C0000), 1u);
  EXPECT_EQ(peek(0x1C0004), 2u);
  EXPECT_EQ(peek(0x1C0008), 0u);
  EXPECT_EQ(run_to_completion(DMA_CH_CDROM), 2u);
  EXPECT_EQ(peek(0x1C000C), 4u);
  EXPECT_TRUE(rec().capture_before.empty());
  EXPECT_TRUE(rec().capture_after.empty());
}

TEST_F(DmaChannels, CdromFromRamEndsWithoutFlag) {
  start(DMA_CH_CDROM, 0x1000, 4, kStart | kFromRam | DMA_CHCR_TRIGGER);
  // The busy and trigger bits are both gone as soon as the write returns; the direction bit is
  // what remains.
  EXPECT_EQ(dma_read(CHCR(DMA_CH_CDROM)), kFromRam);
  EXPECT_FALSE(flag(DMA_CH_CDROM));
  EXPECT_FALSE(irq(3));
}

TEST_F(DmaChannels, CdromCancelKeepsNoFlag) {
  rec().cd_data = {1};
  start(DMA_CH_CDROM, 0x2000, 4, kStart);
  dma_advance(5);
  dma_write(CHCR(DMA_CH_CDROM), 0);
  EXPECT_EQ(dma_cdrom_transfer_active(), 0);
  // Data arriving after the cancel must stay in the drive. The first word went to 0x2000 before
  // it, so 0x2004 is where a transfer still running would write next.
  rec().cd_data = {2, 3, 4};
  dma_advance(10);
  EXPECT_EQ(peek(0x2004), 0u);
  EXPECT_FALSE(flag(DMA_CH_CDROM));
}

// ---- estimates --------------------------------------------------------------------------------

TEST_F(DmaChannels, InterruptEstimatesFollowMaskAndDicr) {
  start(DMA_CH_SPU, 0x4000, 4, kStart | kFromRam); // 192 cycles
  EXPECT_EQ(dma_cycles_to_irq(0), 0xFFFFFFFFu);
  // The argument is an interrupt mask, and bit 3 is the DMA line. With that bit clear, as above,
  // no interrupt is expected at all.
  EXPECT_EQ(dma_cycles_to_irq(1u << 3), 192u);
  EXPECT_EQ(dma_cycles_to_deliverable_irq(1u << 3), 192u);
  // With the channel's enable off the two estimates part: the first still counts the completion,
  // the deliverable one also asks DICR whether it would raise the line.
  dma_write(DMA_REG_DICR, kMaster); // channel 4's enable off
  EXPECT_EQ(dma_cycles_to_irq(1u << 3), 192u);
  EXPECT_EQ(dma_cycles_to_deliverable_irq(1u << 3), 0xFFFFFFFFu);
  rec().cd_data = {1};
  start(DMA_CH_CDROM, 0x6000, 10, kStart);
  dma_advance(4); // 1 word moved, 3 cycles banked
  // Nine words remain and three cycles are banked, so six are needed. The SPU transfer, still 188
  // cycles away, is the later of the two.
  EXPECT_EQ(dma_cycles_to_irq(1u << 3), 6u);
  EXPECT_EQ(dma_cycles_to_deliverable_irq(1u << 3), 6u);
}

// ---- snapshots of transfers in flight -----------------------------------------------------------

TEST_F(DmaChannels, SnapshotResumesAWalkAndACdromTransfer) {
  poke(0x10000, 0x00010100);
  poke(0x10100, 0x00010200);
  poke(0x10200, 0x00FFFFFF);
  start(DMA_CH_GPU, 0x10000, 0, kStart | kSync2 | kFromRam);
  dma_advance(8); // first header read; rank 0
  rec().cd_data = {7, 8};
  start(DMA_CH_CDROM, 0x3000, 3, kStart);
  // This cycle counts for both channels: the walk is now 9 cycles into its 24, which leaves the 15
  // expected below, and the drive's first word, 7, is in RAM.
  dma_advance(1);
  std::vector<uint8_t> snap(dma_snapshot_bytes());
  dma_snapshot_write(snap.data());

  // Clears the controller and the recorder, so that what follows can come from the snapshot alone.
  // RAM is left as it was, and the resumed walk still reads its list there.
  dma_init();
  rec() = Recorder{};
  ASSERT_EQ(dma_snapshot_read(snap.data(), (int)snap.size()), 1);
  EXPECT_EQ(rec().ws_calls, (std::vector<std::string>{"begin", "prepass:65536", "rank:0"}));
  EXPECT_EQ(dma_cdrom_transfer_active(), 1);
  // The drive's buffer belongs to the device, not to the snapshot, so the two words still due are
  // supplied again.
  rec().cd_data = {8, 9};
  EXPECT_EQ(run_to_completion(DMA_CH_GPU), 15u);
  EXPECT_EQ(dma_read(MADR(DMA_CH_GPU)), 0xFFFFFFu);
  // The walk's 15 cycles advanced this channel too, so it may already be finished; the cycle count
  // is therefore not checked.
  run_to_completion(DMA_CH_CDROM);
  EXPECT_EQ(peek(0x3004), 8u);
  EXPECT_EQ(peek(0x3008), 9u);
  // Loading over an active walk first tells the GPU the old walk ended.
  start(DMA_CH_GPU, 0x10000, 0, kStart | kSync2 | kFromRam);
  // The start just above logged its own calls; without clearing them, the first entry would not be
  // the one made by the load.
  rec().ws_calls.clear();
  ASSERT_EQ(dma_snapshot_read(snap.data(), (int)snap.size()), 1);
  EXPECT_EQ(rec().ws_calls.front(), "end");
}

} // namespace
} // namespace dmatest
