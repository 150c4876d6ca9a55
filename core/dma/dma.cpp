// DMA controller: the channel registers, DPCR and DICR with its interrupt edges, the start of a
// transfer on each channel, the transfers paced by guest cycles (MDEC, CD-ROM, GPU linked list),
// the delayed completions of the GPU and SPU block transfers, and the next-event estimates.
//
// Every word moved goes through the bus (psx_read_word / psx_write_word), so that code-integrity
// tracking and the bus hooks see DMA stores like CPU stores; only forward MDEC-input runs read
// RAM directly, a whole run per call.
#include "core/dma/dma.h"

#include <algorithm>
#include <iterator>
#include <cstdio>
#include <cstdlib>

#include "core/device.h"
#include "core/dma/dma_internal.h"
#include "core/env_switches.h"
#include "core/irq/interrupts.h"
#include "core/bus/memory.h"
#include "debug/audio_trace.h"
#include "debug/debug_server.h"
#include "debug/event_ring.h"

extern "C" {
// Above zero while a channel start runs in try_execute and while dma_advance moves words; both
// raise it on entry and lower it on the way out.
int32_t g_dma_exec_depth;
// publish fills these four for the channel moving words. unpublish resets only the channel to -1,
// so the address, count and pc then keep their last values.
int32_t g_dma_cur_ch = -1;
uint32_t g_dma_cur_madr;
uint32_t g_dma_cur_bcr;
uint32_t g_dma_initiator_pc;
}

DmaState dma_state;
// Device calls in this file go through this table, so pointing it at another one swaps the GPU,
// MDEC, CD-ROM and SPU ends of the transfers.
const DmaDeviceTable *dma_dev = &dma_real_devices;

namespace {

constexpr uint32_t kRamBytes = 0x200000u;
constexpr uint32_t kLoadWindowEnd = 0x1C0000u; // CD-ROM loads below this may hold code
constexpr uint32_t kDmaIrqLine = 3;
constexpr uint32_t kChcrDone = 0xEEFFFFFFu;    // clears busy (24) and trigger (28)
constexpr uint32_t kSpuCyclesPerWord = 48;
constexpr uint32_t kMdecInCyclesPerWord = 1;
constexpr uint32_t kMdecOutCyclesPerWord = 14;
constexpr uint32_t kLlFilterRankLo = 1600, kLlFilterRankHi = 2099;

uint32_t s_dma_ch_initiator_pc[DMA_CHANNELS]; // last store pc when each channel started

DmaChannel &chan(int n) { return dma_state.channels[n]; }
// DPCR gives each channel four bits: three of priority and the enable on top, so channel 2 is
// enabled by bit 11.
bool channel_enabled(int n) { return dma_state.dpcr & (1u << (4 * n + 3)); }
bool busy(int n) { return chan(n).chcr & DMA_CHCR_BUSY; }
bool from_ram(int n) { return chan(n).chcr & DMA_CHCR_FROM_RAM; }

// Sync mode 3 behaves like 0.
uint32_t sync_mode(uint32_t chcr) {
  const uint32_t m = (chcr & DMA_CHCR_SYNC_MASK) >> DMA_CHCR_SYNC_SHIFT;
  return m == 3 ? 0 : m;
}
uint32_t block_size(const DmaChannel &c) { return c.bcr & 0xFFFFu; }
uint32_t block_count(const DmaChannel &c) { return c.bcr >> 16; }

// The general word count: BS (0 means 0x10000) times, in block mode, BA (0 means 1).
uint64_t general_words(const DmaChannel &c) {
  // BCR 0x00100020 gives 0x20 * 0x10 = 512 words in block mode and 32 in the other modes. The
  // largest result, 0x10000 * 0xFFFF = 0xFFFF0000, still fits 32 bits, so callers may narrow it.
  const uint64_t bs = block_size(c) ? block_size(c) : 0x10000u;
  if (sync_mode(c.chcr) != 1)
    return bs;
  return bs * (block_count(c) ? block_count(c) : 1u);
}

uint32_t step_addr(uint32_t addr, uint32_t chcr) {
  return ((chcr & DMA_CHCR_STEP_BACK) ? addr - 4 : addr + 4) & kDmaAddrMask;
}

// The test comes before the addition, because the sum itself would wrap and compare as small.
uint32_t sat_add(uint32_t a, uint32_t b) { return a > 0xFFFFFFFFu - b ? 0xFFFFFFFFu : a + b; }

// The force bit sets the master flag alone; otherwise it needs the master enable and at least one
// channel flag. It is worked out from the other bits whenever it is needed.
bool master_flag(uint32_t dicr) {
  return (dicr & kDicrForce) || ((dicr & kDicrMaster) && (dicr & kDicrFlags));
}

// The paced transfers call this again at each advance, long after the start, so the pc comes from
// the value saved per channel and not from the latest store.
void publish(int n) {
  g_dma_cur_ch = n;
  g_dma_cur_madr = chan(n).madr & kDmaAddrMask;
  g_dma_cur_bcr = chan(n).bcr;
  g_dma_initiator_pc = s_dma_ch_initiator_pc[n];
}
void unpublish() { g_dma_cur_ch = -1; }

// ---- completion -------------------------------------------------------------------------------

void complete_transfer(int n, uint32_t words) {
  DmaChannel &c = chan(n);
  const uint32_t dicr_before = dma_state.dicr;
  const uint32_t i_stat_before = i_stat;
  c.chcr &= kChcrDone;
  uint32_t &dicr = dma_state.dicr;
  // With the channel's enable or the master enable off, no flag is latched and no interrupt
  // raised; the channel only stops being busy.
  if ((dicr & (1u << (16 + n))) && (dicr & kDicrMaster)) {
    // Raised only on the rising edge of the master flag.
    const bool was_quiet = !(dicr & (kDicrForce | kDicrFlags));
    // The quiet test has to be taken before this line, which sets a flag itself. If channel 3's
    // flag is still unacknowledged when channel 2 ends, bit 26 is added but no second interrupt is
    // raised.
    dicr |= 1u << (24 + n);
    if (was_quiet)
      psx_irq_raise(kDmaIrqLine, (uint32_t)n);
  }
  dma_trace_record('C', n, words, dicr_before, i_stat_before);
  event_ring_record_aux(EV_DMA_DONE, n, c.chcr);
  event_ring_record_aux(EV_DEQ, n + 1, c.chcr);
}

// For transfers whose words have already moved: the channel stays busy, and its interrupt is held
// back, until advance_delayed_completions has counted the cycles down.
void arm_delayed_completion(int n, uint32_t words, uint32_t cycles) {
  dma_state.delayed_complete[n] = DmaDelayedCompletion{1, words, cycles};
  event_ring_record_aux(EV_DMA_SCHED, n, chan(n).chcr);
}

void finish_mdec(int n) {
  // The transfer's state is cleared first, so the channel is already idle here when
  // complete_transfer raises the interrupt.
  dma_state.mdec_async[n] = DmaAsyncTransfer{};
  dma_state.delayed_complete[n] = DmaDelayedCompletion{};
  complete_transfer(n, 0);
}

void mdec_end_hook(int n, uint32_t total) {
  // Reports the address where the transfer ended, so a caller that moved words must have stored
  // MADR before calling this.
  const uint32_t addr = chan(n).madr & kDmaAddrMask;
  if (n == DMA_CH_MDEC_IN)
    dma_dev->mdec_debug_dma_in_end(addr, total);
  else
    dma_dev->mdec_debug_dma_out_end(addr, total);
}

void finish_cdrom(uint32_t total) {
  dma_cdhist_close(true);
  dma_state.cdrom_async = DmaAsyncTransfer{};
  dma_state.delayed_complete[DMA_CH_CDROM] = DmaDelayedCompletion{};
  complete_transfer(DMA_CH_CDROM, total);
}

// Up to count words from RAM address addr on to GP0 at once, when the GPU takes runs and nothing
// watches RAM reads; stops at the end of RAM. Returns how many went (0: go word by word).
uint32_t gpu_send_ram_run(uint32_t addr, uint32_t count) {
  // The run call is optional in the device table, hence the null test. Any one of the three watch
  // flags forces the word path, where each read goes over the bus and can be seen.
  if (addr >= kRamBytes || !dma_dev->gpu_write_gp0_words || (g_ls_mode | g_ds_recording | g_ram_read_watch_active))
    return 0;
  // From 0x1FFFF0 only (0x200000 - 0x1FFFF0) / 4 = 4 words fit before the end of RAM, whatever
  // count asks for.
  const uint32_t n = std::min(count, (kRamBytes - addr) / 4);
  dma_dev->gpu_write_gp0_words(reinterpret_cast<const uint32_t *>(memory_get_ram_ptr() + addr), n, addr);
  // Leaves the address of the last word sent, as the word-by-word path would. The n - 1 relies on
  // a count of at least 1.
  g_dma_cur_madr = addr + 4 * (n - 1);
  return n;
}

// ---- the GPU linked-list callbacks ------------------------------------------------------------

uint32_t gpu_ll_resolve_address(void *, uint32_t addr) { return psx_mod_gpu_dma_resolve_address(addr); }
uint32_t gpu_ll_read_word(void *, uint32_t addr) { return psx_read_word(addr); }

// A RAM address resolves to itself, so a node's payload in RAM is consecutive up to the end of RAM.
uint32_t gpu_ll_emit_run(void *, uint32_t addr, uint32_t count) { return gpu_send_ram_run(addr, count); }

void gpu_ll_emit_word(void *, uint32_t addr, uint32_t word) {
  g_dma_cur_madr = addr;
  dma_dev->gpu_set_gp0_source(addr);
  dma_dev->gpu_write_gp0(word);
}

// Game-specific node filter, read once: PSX_LUMEN_SIB_FLAP_LAST, else PSX_LUMEN_OT_OPAQUE_LAST.
bool ll_node_filter_on() {
  // -1 means the environment has not been read yet. The second switch is consulted only when the
  // first is unset or empty, so a first switch of 0 turns the filter off even if the second is 1.
  static int s_on = -1;
  if (s_on < 0) {
    const char *v = psx_env(PSX_ENV_LUMEN_SIB_FLAP_LAST);
    if (!v || !*v)
      v = psx_env(PSX_ENV_LUMEN_OT_OPAQUE_LAST);
    s_on = (v && *v && *v != '0') ? 1 : 0;
    if (s_on)
      std::printf("ferrule: PSX_LUMEN_SIB_FLAP_LAST enabled\n");
  }
  return s_on == 1;
}

// Flipping the sign bit and subtracting its weight extends 11 bits: 0x7FF becomes 0x3FF - 0x400 =
// -1, and 0x3FF becomes 0x7FF - 0x400 = 1023.
int32_t sext11(uint32_t v) { return (int32_t)((v & 0x7FFu) ^ 0x400u) - 0x400; }

// A wide sprite packet (code 0x36) deep in the ordering table, drawn too far right.
bool ll_node_skipped(const DmaLinkedListWalker &w, uint32_t node, uint32_t words) {
  // The last coordinate read below is the sixth payload word, so shorter nodes are turned away
  // here. Testing the rank and length first also spares other nodes the extra bus reads.
  if (w.rank < (int32_t)kLlFilterRankLo || w.rank > (int32_t)kLlFilterRankHi || words <= 5)
    return false;
  // Offsets count from the payload, which starts one word after the node's header.
  auto payload = [node](uint32_t off) { return psx_read_word(psx_mod_gpu_dma_resolve_address(node + 4 + off)); };
  if ((payload(0) >> 24) != 0x36)
    return false;
  // The x coordinates are the low 11 bits, signed, of payload words 1, 3 and 5. The rightmost
  // decides: 280 or more drops the node.
  const int32_t x = std::max({sext11(payload(4)), sext11(payload(12)), sext11(payload(20))});
  return x >= 280;
}

int gpu_ll_begin_node(void *ctx, uint32_t node, uint32_t words) {
  // The context is the walker itself, as advance_gpu_walker passes it both as the object to
  // advance and as ctx.
  const auto &w = *static_cast<const DmaLinkedListWalker *>(ctx);
  // The filter is asked first, so a dropped node is never announced to the GPU as the source of
  // the words that follow.
  if (ll_node_filter_on() && ll_node_skipped(w, node, words))
    return 0;
  dma_dev->gpu_set_gp0_linked_list_node(node, words);
  return 1;
}

void gpu_ll_complete(void *ctx, int stopped_early) {
  const auto &w = *static_cast<const DmaLinkedListWalker *>(ctx);
  // A list that was cut short leaves MADR at the node the walker had reached; one that ran to its
  // end leaves the end marker.
  chan(DMA_CH_GPU).madr = stopped_early ? w.current : DMA_LL_END;
  dma_dev->gpu_ws_end_linked_list();
  complete_transfer(DMA_CH_GPU, w.words_read);
}

const DmaLinkedListOps gpu_ll_ops = {gpu_ll_resolve_address, gpu_ll_read_word, gpu_ll_begin_node,
                                     gpu_ll_emit_word, gpu_ll_complete, gpu_ll_emit_run};

// ---- channel cases ----------------------------------------------------------------------------

void start_mdec(int n) {
  DmaAsyncTransfer &x = dma_state.mdec_async[n];
  // A start written again while the transfer runs must not reset its remaining count or its banked
  // cycles.
  if (x.active)
    return;
  const DmaChannel &c = chan(n);
  x.active = 1;
  // Only the counts are set here; advance_mdec_channel moves the words as cycles pass. total stays
  // fixed for the end hook while remaining falls.
  x.total = x.remaining = (uint32_t)general_words(c);
  x.banked = 0;
  x.start = 0;
  if (n == DMA_CH_MDEC_IN)
    dma_dev->mdec_debug_dma_in_start(c.madr & kDmaAddrMask);
  else
    dma_dev->mdec_debug_dma_out_start(c.madr & kDmaAddrMask);
  x.started = 1;
}

// Sends words from RAM to GP0 or stores GPUREAD words into RAM; returns the final address.
uint32_t gpu_move_words(DmaChannel &c, uint32_t words) {
  uint32_t addr = c.madr & kDmaAddrMask;
  const bool to_gpu = c.chcr & DMA_CHCR_FROM_RAM;
  if (to_gpu && !(c.chcr & DMA_CHCR_STEP_BACK)) {
    // Each pass sends one run up to the end of RAM and wraps the address. When a run is refused,
    // words holds what is left, and the loop below finishes it word by word.
    for (uint32_t n; words > 0 && (n = gpu_send_ram_run(addr, words)) != 0; words -= n)
      addr = (addr + 4 * n) & kDmaAddrMask;
  }
  for (uint32_t i = 0; i < words; i++) {
    g_dma_cur_madr = addr;
    if (to_gpu) {
      const uint32_t word = psx_read_word(addr);
      // The source address is set before the word is written, so it already applies when the GPU
      // receives that word.
      dma_dev->gpu_set_gp0_source(addr);
      dma_dev->gpu_write_gp0(word);
    } else {
      psx_write_word(addr, dma_dev->gpu_read_gpuread());
    }
    addr = step_addr(addr, c.chcr);
  }
  return addr;
}

void start_gpu() {
  DmaChannel &c = chan(DMA_CH_GPU);
  const uint32_t sync = sync_mode(c.chcr);
  if (from_ram(DMA_CH_GPU) && sync == 2) {
    DmaLinkedListWalker &w = dma_state.gpu_linked_list;
    // A list being walked is left alone: starting again would lose its position and open a second
    // begin without an end.
    if (w.active)
      return;
    // The list is only prepared here, with its begin call and a prepass from the resolved start.
    // The nodes are sent by advance_gpu_walker, and gpu_ll_complete or a cancel makes the matching
    // end call.
    const uint32_t start = psx_mod_gpu_dma_resolve_address(c.madr);
    dma_dev->gpu_ws_begin_linked_list();
    dma_dev->gpu_ws_prepass_linked_list(start);
    dma_gpu_ll_start(&w, start, DMA_LL_NODE_LIMIT);
    event_ring_record_aux(EV_DMA_SCHED, DMA_CH_GPU, c.chcr);
    return;
  }
  if (!from_ram(DMA_CH_GPU) && sync != 1) {
    complete_transfer(DMA_CH_GPU, 0); // reads outside block mode move nothing
    return;
  }
  uint32_t words;
  if (sync == 1)
    words = block_size(c) * block_count(c); // no substitution of zeros here
  else
    words = block_size(c) ? block_size(c) : 0x10000u;
  // Reached only in block mode with a zero size or count. The channel completes at once, with no
  // delayed completion to wait for.
  if (words == 0) {
    c.madr &= kDmaAddrMask;
    complete_transfer(DMA_CH_GPU, 0);
    return;
  }
  c.madr = gpu_move_words(c, words);
  // The data has moved already, but the channel reads as busy for one cycle a word: 256 words
  // complete 256 cycles later.
  arm_delayed_completion(DMA_CH_GPU, words, words);
}

void start_cdrom(uint64_t words) {
  DmaChannel &c = chan(DMA_CH_CDROM);
  if (from_ram(DMA_CH_CDROM)) {
    // The start is dropped without complete_transfer, so no DICR flag is set and no interrupt
    // follows.
    c.chcr &= ~(DMA_CHCR_BUSY | DMA_CHCR_TRIGGER); // not a direction the drive serves
    return;
  }
  DmaAsyncTransfer &x = dma_state.cdrom_async;
  if (x.active)
    return;
  x = DmaAsyncTransfer{};
  x.active = 1;
  x.total = x.remaining = (uint32_t)words;
  // MADR moves on with every advance, so the start is kept for the log and the capture at the end.
  x.start = c.madr & kDmaAddrMask;
  dma_cdhist_open();
  // The event estimates ignore a transfer with nothing remaining, so an empty one has to be
  // completed here.
  if (x.total == 0)
    finish_cdrom(0);
}

void start_spu() {
  DmaChannel &c = chan(DMA_CH_SPU);
  const uint64_t words = general_words(c);
  uint32_t delay;
  // 512 words take 512 * 48 = 24576 cycles. Large block counts would pass 32 bits, so the product
  // is formed in 64 and held at the maximum; outside block mode at most 0x10000 words are possible
  // and the product fits.
  if (sync_mode(c.chcr) == 1)
    delay = words * kSpuCyclesPerWord > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)(words * kSpuCyclesPerWord);
  else
    delay = (uint32_t)words * kSpuCyclesPerWord;
  const uint32_t start = c.madr & kDmaAddrMask;
  uint32_t addr = start;
  const bool to_spu = from_ram(DMA_CH_SPU);
  for (uint64_t i = 0; i < words; i++) {
    g_dma_cur_madr = addr;
    if (to_spu)
      dma_dev->spu_dma_write(psx_read_word(addr));
    else
      psx_write_word(addr, dma_dev->spu_dma_read());
    addr = step_addr(addr, c.chcr);
  }
  audio_trace_event(to_spu ? 8 : 11, (int32_t)words, start);
  c.madr = addr;
  arm_delayed_completion(DMA_CH_SPU, (uint32_t)words, delay);
}

void start_pio() {
  DmaChannel &c = chan(DMA_CH_PIO);
  const uint64_t words = general_words(c);
  uint32_t addr = c.madr & kDmaAddrMask;
  for (uint64_t i = 0; i < words; i++) {
    // No device is attached to this channel: words read from RAM are discarded, words stored to
    // RAM are zero, and the transfer completes within the start.
    g_dma_cur_madr = addr;
    if (from_ram(DMA_CH_PIO))
      (void)psx_read_word(addr);
    else
      psx_write_word(addr, 0);
    addr = step_addr(addr, c.chcr);
  }
  c.madr = addr;
  complete_transfer(DMA_CH_PIO, (uint32_t)words);
}

// Ordering-table clear: a chain of links downwards from MADR, the last entry ending the list.
void start_otc() {
  DmaChannel &c = chan(DMA_CH_OTC);
  // Only the block size counts here; the block count, sync mode and step direction are not looked
  // at.
  const uint32_t n = block_size(c) ? block_size(c) : 0x10000u;
  uint32_t a = c.madr & kDmaAddrMask;
  for (uint32_t i = 0; i < n; i++) {
    g_dma_cur_madr = a;
    // With MADR 0x1000 and three words, 0x1000 gets 0xFFC, 0xFFC gets 0xFF8 and 0xFF8 gets the end
    // marker. MADR itself is left unchanged.
    psx_write_word(a, i == n - 1 ? DMA_LL_END : (a - 4) & 0xFFFFFFu);
    a = (a - 4) & kDmaAddrMask;
  }
  complete_transfer(DMA_CH_OTC, n);
}

void try_execute(int n) {
  DmaChannel &c = chan(n);
  if (!(c.chcr & DMA_CHCR_BUSY) || !channel_enabled(n))
    return; // stays armed until DPCR enables it or CHCR is written again
  // Only the trigger falls when the start is taken; busy stays set until the transfer completes or
  // is stopped.
  c.chcr &= ~DMA_CHCR_TRIGGER;
  const uint32_t sync = sync_mode(c.chcr);
  // On the CD-ROM channel a zero block size means the drive's own sector length, not the 0x10000
  // words it means elsewhere.
  const bool sector_sized = n == DMA_CH_CDROM && block_size(c) == 0;
  const uint64_t words = sector_sized ? dma_dev->cdrom_dma_sector_word_count() : general_words(c);
  dma_trace_record('S', n, (uint32_t)words, dma_state.dicr, i_stat);
  event_ring_record_aux(EV_DMA_KICK, n, c.chcr);
  event_ring_record_aux(EV_ENQ, n + 1, (uint32_t)words);

  // Saved before publish, which copies it, and kept per channel because paced transfers need it
  // again in later advances.
  s_dma_ch_initiator_pc[n] = g_debug_last_store_pc;
  publish(n);
  g_dma_exec_depth++;
  switch (n) {
  case DMA_CH_MDEC_IN:
  case DMA_CH_MDEC_OUT: start_mdec(n); break;
  case DMA_CH_GPU: start_gpu(); break;
  case DMA_CH_CDROM: start_cdrom(words); break;
  case DMA_CH_SPU: start_spu(); break;
  case DMA_CH_PIO: start_pio(); break;
  default: start_otc(); break;
  }
  g_dma_exec_depth--;
  unpublish();
}

// Runs when a CHCR store clears the busy bit. The words already moved and MADR stay, and dropping
// the pending completion means no interrupt comes for the stopped transfer.
void cancel_async_transfer(int n) {
  if (n == DMA_CH_MDEC_IN || n == DMA_CH_MDEC_OUT)
    dma_state.mdec_async[n] = DmaAsyncTransfer{};
  if (n == DMA_CH_CDROM) {
    dma_cdhist_close(false);
    dma_state.cdrom_async = DmaAsyncTransfer{};
  }
  if (n == DMA_CH_GPU && dma_state.gpu_linked_list.active) {
    dma_dev->gpu_ws_end_linked_list();
    dma_gpu_ll_cancel(&dma_state.gpu_linked_list);
  }
  dma_state.delayed_complete[n] = DmaDelayedCompletion{};
}

// ---- paced transfers --------------------------------------------------------------------------

void advance_mdec_channel(int n, uint32_t cycles) {
  DmaAsyncTransfer &x = dma_state.mdec_async[n];
  DmaChannel &c = chan(n);
  // A stopped or disabled channel keeps its counts and banks no cycles, so it resumes where it was
  // once DPCR enables it again.
  if (!busy(n) || !channel_enabled(n))
    return;
  const bool input = n == DMA_CH_MDEC_IN;
  // Input must read RAM and output must write it. A channel set the other way ends here without
  // moving any word.
  if (from_ram(n) != input) {
    mdec_end_hook(n, x.total);
    finish_mdec(n);
    return;
  }
  if (!(input ? dma_dev->mdec_dma_write_ready() : dma_dev->mdec_dma_read_ready()))
    return; // nothing banked while the MDEC cannot take or give
  const uint32_t cost = input ? kMdecInCyclesPerWord : kMdecOutCyclesPerWord;
  x.banked = sat_add(x.banked, cycles);
  if (x.banked < cost)
    return;
  // Output costs 14 cycles a word, so 30 banked cycles buy 2 words and the 2 left over wait for
  // the next advance.
  const uint32_t budget = x.banked / cost;
  uint32_t addr = c.madr & kDmaAddrMask;
  uint32_t moved = 0;
  publish(n);
  if (input && !(c.chcr & DMA_CHCR_STEP_BACK)) {
    const uint8_t *ram = memory_get_ram_ptr();
    while (x.remaining > 0 && moved < budget) {
      // The run ends at whichever comes first: the transfer, the paid cycles or the end of RAM.
      // After the end of RAM the next pass goes on from the wrapped address.
      const uint32_t count = std::min({x.remaining, budget - moved, (kRamBytes - addr) / 4});
      uint32_t taken = dma_dev->mdec_dma_write_words(reinterpret_cast<const uint32_t *>(ram + addr), count);
      if (taken == 0)
        break;
      // Held to what was offered, so that remaining cannot wrap below zero and moved cannot pass
      // the budget.
      taken = std::min(taken, count);
      moved += taken;
      x.remaining -= taken;
      addr = (addr + 4 * taken) & kDmaAddrMask;
      if (x.remaining == 0 || !dma_dev->mdec_dma_write_ready())
        break;
    }
  } else if (input) {
    while (x.remaining > 0 && moved < budget && dma_dev->mdec_dma_write_ready()) {
      g_dma_cur_madr = addr;
      dma_dev->mdec_dma_write_word(psx_read_word(addr));
      addr = step_addr(addr, c.chcr);
      moved++;
      x.remaining--;
    }
  } else {
    while (x.remaining > 0 && moved < budget && dma_dev->mdec_dma_read_ready()) {
      // The MDEC places colour words itself (its 8 x 8 blocks into 16 x 16 macroblocks).
      const int32_t off = dma_dev->mdec_dma_read_offset ? dma_dev->mdec_dma_read_offset() : 0;
      // The offset counts words and may be negative: -2 stores 8 bytes below addr. It shifts only
      // this store; addr goes on in plain steps, so MADR ends where a linear transfer would.
      g_dma_cur_madr = (addr + 4u * (uint32_t)off) & kDmaAddrMask;
      psx_write_word(g_dma_cur_madr, dma_dev->mdec_dma_read_word());
      addr = step_addr(addr, c.chcr);
      moved++;
      x.remaining--;
    }
  }
  unpublish();
  if (moved) {
    // Only words really moved are paid for; cycles left when the MDEC stalled stay banked.
    x.banked -= moved * cost;
    c.madr = addr;
  }
  if (x.remaining == 0) {
    mdec_end_hook(n, x.total);
    finish_mdec(n);
  }
}

void advance_gpu_walker(uint32_t cycles) {
  DmaLinkedListWalker &w = dma_state.gpu_linked_list;
  if (!w.active || !busy(DMA_CH_GPU) || !channel_enabled(DMA_CH_GPU))
    return;
  publish(DMA_CH_GPU);
  // The walker calls gpu_ll_complete from inside this call when the list ends, so the channel is
  // unpublished only afterwards.
  dma_gpu_ll_advance(&w, cycles, &gpu_ll_ops, &w);
  unpublish();
}

void advance_cdrom(uint32_t cycles) {
  DmaAsyncTransfer &x = dma_state.cdrom_async;
  DmaChannel &c = chan(DMA_CH_CDROM);
  if (!x.active || !busy(DMA_CH_CDROM) || from_ram(DMA_CH_CDROM) || !channel_enabled(DMA_CH_CDROM) ||
      !dma_dev->cdrom_dma_ready())
    return; // idle cycles are not banked
  // The drive delivers one word a cycle, so banked cycles and words are the same unit here.
  x.banked = sat_add(x.banked, cycles);
  publish(DMA_CH_CDROM);
  uint32_t addr = c.madr & kDmaAddrMask;
  // Called before the first word is stored, while RAM still holds what the load will overwrite.
  // The length is formed in 64 bits, as total * 4 can pass 32, and is cut at the end of RAM.
  if (x.remaining == x.total && x.banked > 0 && addr < kLoadWindowEnd)
    dma_dev->overlay_capture_before_dma(addr, (uint32_t)std::min<uint64_t>((uint64_t)x.total * 4, kRamBytes - addr));
  uint32_t moved = 0;
  // Readiness is asked before every word. If 100 cycles are banked and the drive stops after 60
  // words, the other 40 stay banked.
  while (moved < x.banked && x.remaining > 0 && dma_dev->cdrom_dma_ready()) {
    const uint32_t word = dma_dev->cdrom_dma_read();
    g_dma_cur_madr = addr;
    psx_write_word(addr, word);
    dirty_ram_mark_executable_range(addr, 4);
    dma_cdhist_word(word);
    x.remaining--;
    moved++;
    // Stepping back subtracts 8 and adds 4, a net move of one word down.
    addr = (((c.chcr & DMA_CHCR_STEP_BACK) ? addr - 8 : addr) + 4) & kDmaAddrMask;
  }
  unpublish();
  x.banked -= moved;
  c.madr = addr;
  if (x.remaining > 0)
    return;
  const uint64_t bytes = (uint64_t)x.total * 4;
  // x.start is the lowest address only when the load steps forward, so a backward load is neither
  // logged nor captured.
  if (bytes != 0 && !(c.chcr & DMA_CHCR_STEP_BACK) && x.start < kLoadWindowEnd) {
    const uint32_t len = (uint32_t)std::min<uint64_t>(bytes, kRamBytes - x.start);
    const int32_t lba = dma_dev->cdrom_get_setloc_lba();
    // A negative position leaves out the log entry but not the capture below.
    if (lba >= 0)
      dma_cdlog_append(lba, x.start, len);
    dma_dev->overlay_capture_on_dma(x.start, len, memory_get_ram_ptr() + x.start);
  }
  finish_cdrom(x.total);
}

bool any_delayed_completion() {
  // Run on every advance: the active bytes are gathered with OR and no early exit, and the usual
  // case of none pending skips the per-channel loop.
  uint8_t active = 0;
#pragma GCC unroll 8
  for (const DmaDelayedCompletion &d : dma_state.delayed_complete)
    active |= d.active;
  return active != 0;
}

void advance_delayed_completions(uint32_t cycles) {
  if (!any_delayed_completion())
    return;
  for (int n = 0; n < DMA_CHANNELS; n++) {
    DmaDelayedCompletion &d = dma_state.delayed_complete[n];
    if (!d.active)
      continue;
    // An advance that exactly reaches the remaining cycles completes: 100 left less 60 leaves 40,
    // and a further 40 ends it.
    if (cycles < d.cycles_left) {
      d.cycles_left -= cycles;
      continue;
    }
    // d refers to the entry itself, so the count is copied out before the entry is cleared.
    // Clearing comes first so that nothing is pending when the interrupt is raised.
    const uint32_t words = d.words;
    d = DmaDelayedCompletion{};
    complete_transfer(n, words);
  }
}

// ---- registers --------------------------------------------------------------------------------

void write_dicr(uint32_t value, uint32_t mask) {
  const uint32_t before = dma_state.dicr;
  const uint32_t i_stat_before = i_stat;
  // The flag bits are not among the plainly written fields: a store can clear them but never set
  // them. Bits outside mask keep their old value.
  const uint32_t taken = (kDicrLowBits | kDicrForce | kDicrEnables | kDicrMaster) & mask;
  uint32_t now = (before & ~taken) | (value & taken);
  now &= ~(value & mask & kDicrFlags); // writing 1 acknowledges a flag
  dma_state.dicr = now;
  // As a store adds no flags, this edge comes from setting the force bit, or from turning on the
  // master enable while flags are pending.
  if (!master_flag(before) && master_flag(now))
    psx_irq_raise(kDmaIrqLine, (now & kDicrFlags) >> 24);
  dma_trace_record('W', -1, 0, before, i_stat_before);
}

// Work an earlier start left running: a paced transfer, the walker or a delayed completion.
bool start_in_progress(int n) {
  // Keeps write_dpcr from starting a paused transfer a second time when its channel is enabled
  // again. SPU words move within the start, so only this delayed completion can be outstanding
  // there.
  if (dma_state.delayed_complete[n].active)
    return true;
  switch (n) {
  case DMA_CH_MDEC_IN:
  case DMA_CH_MDEC_OUT: return dma_state.mdec_async[n].active;
  case DMA_CH_GPU: return dma_state.gpu_linked_list.active;
  case DMA_CH_CDROM: return dma_state.cdrom_async.active;
  default: return false;
  }
}

// A DPCR store: the channels it enables that hold a start start now, the higher priority first
// (the lower priority field; of equal fields, the higher channel number).
void write_dpcr(uint32_t value, uint32_t mask) {
  const uint32_t before = dma_state.dpcr;
  dma_state.dpcr = (value & mask) | (before & ~mask);
  int order[DMA_CHANNELS];
  int count = 0;
  // Only an enable bit going from 0 to 1 starts a channel; storing the same DPCR value again
  // starts nothing.
  for (int n = 0; n < DMA_CHANNELS; n++)
    if (!(before & (1u << (4 * n + 3))) && channel_enabled(n) && busy(n) && !start_in_progress(n))
      order[count++] = n;
  // The lowest rank starts first. The priority field is weighted by 8 so that it outweighs the
  // channel number; with equal fields, channel 4 ranks 2 below channel 2 and goes before it.
  auto rank = [](int n) { return (int)((dma_state.dpcr >> (4 * n)) & 7u) * 8 + (DMA_CHANNELS - n); };
  std::sort(order, order + count, [&](int a, int b) { return rank(a) < rank(b); });
  for (int i = 0; i < count; i++)
    try_execute(order[i]);
}

void write_chcr(int n, uint32_t value, uint32_t mask) {
  DmaChannel &c = chan(n);
  c.chcr = (value & mask) | (c.chcr & ~mask);
  if (!(mask & DMA_CHCR_BUSY))
    return; // the start bit was not written
  // A store with the busy bit clear stops whatever the channel still had running, even if it was
  // already idle.
  if (c.chcr & DMA_CHCR_BUSY)
    try_execute(n);
  else
    cancel_async_transfer(n);
}

void count_open_bus_read() { PSX_RELAXED_ADD(g_io_openbus_reads, 1u); }
void count_open_bus_write() { PSX_RELAXED_ADD(g_io_openbus_writes, 1u); }

void write_register(uint32_t address, uint32_t value, uint32_t mask) {
  psx_device_event_changed(dma_event_bit); // a start, a stop, an enable
  // Drops the segment bits and the byte offset, so 0xBF801088 and 0x1F80108A both select the word
  // at 0x1F801088.
  const uint32_t p = address & 0x1FFFFFFCu;
  auto merge = [value, mask](uint32_t &reg) { reg = (value & mask) | (reg & ~mask); };
  if (p == DMA_REG_DPCR) {
    write_dpcr(value, mask);
  } else if (p == DMA_REG_DICR) {
    write_dicr(value, mask);
  } else if (p >= DMA_REG_BASE && p < DMA_REG_DPCR) {
    // Each channel has 16 bytes: offset 0x28 from the base is channel 2, register 0x8, its CHCR.
    const int n = (int)((p - DMA_REG_BASE) >> 4);
    switch (p & 0xFu) {
    case 0x0: // 24 address bits; the top byte reads 0
      merge(chan(n).madr);
      chan(n).madr &= 0x00FFFFFFu;
      break;
    case 0x4: merge(chan(n).bcr); break;
    case 0x8: write_chcr(n, value, mask); break;
    // The fourth word of a channel takes no store and is not counted as an open-bus access;
    // dma_read gives 0 for it.
    default: break;
    }
  } else {
    count_open_bus_write();
  }
}

// ---- next-event estimates ---------------------------------------------------------------------

bool mdec_armed(int n) {
  // Paused transfers are left out, because time alone brings them no nearer to an event.
  const DmaAsyncTransfer &x = dma_state.mdec_async[n];
  return x.active && x.remaining > 0 && busy(n) && channel_enabled(n);
}

bool walker_running() {
  return dma_state.gpu_linked_list.active && busy(DMA_CH_GPU) && channel_enabled(DMA_CH_GPU);
}

// Taken as cycles, this is a lower bound: 20 words with 5 banked give 15. MDEC output needs 14
// cycles a word and so ends later, which makes the estimate early but never late for it.
uint32_t words_to_go(const DmaAsyncTransfer &x) { return x.banked >= x.remaining ? 0 : x.remaining - x.banked; }

// Distance to the next completion; with deliverable set, only of channels DICR would report.
uint32_t cycles_to_completion(uint32_t i_mask, bool deliverable) {
  // With the DMA line masked in I_MASK the guest can see no completion, whatever the channels are
  // doing.
  if (!(i_mask & (1u << kDmaIrqLine)))
    return 0xFFFFFFFFu;
  const uint32_t dicr = dma_state.dicr;
  auto counts = [&](int n) { return !deliverable || ((dicr & kDicrMaster) && (dicr & (1u << (16 + n)))); };
  uint32_t d = 0xFFFFFFFFu;
  for (int n = 0; n < 2; n++) {
    const DmaAsyncTransfer &x = dma_state.mdec_async[n];
    if (x.active && x.remaining > 0 && counts(n))
      d = std::min(d, words_to_go(x));
  }
  const DmaAsyncTransfer &cd = dma_state.cdrom_async;
  if (cd.active && cd.remaining > 0 && counts(DMA_CH_CDROM))
    d = std::min(d, words_to_go(cd));
  if (dma_state.gpu_linked_list.active && counts(DMA_CH_GPU))
    d = std::min(d, std::max(dma_state.gpu_linked_list.countdown, 1u));
  for (int n = 0; n < DMA_CHANNELS; n++)
    if (dma_state.delayed_complete[n].active && counts(n))
      d = std::min(d, dma_state.delayed_complete[n].cycles_left);
  return d;
}

} // namespace

extern "C" {

void dma_init(void) {
  dma_state = DmaState{};
  dma_state.dpcr = DMA_DPCR_RESET;
  dma_state.dicr = 0;
  std::fill(std::begin(s_dma_ch_initiator_pc), std::end(s_dma_ch_initiator_pc), 0u);
  g_dma_exec_depth = 0;
  g_dma_cur_ch = -1;
  dma_diag_reset();
  // The scheduler keeps this device's last answer, so a reset has to mark it to be asked again.
  psx_device_event_changed(dma_event_bit);
}

uint32_t dma_read(uint32_t address) {
  const uint32_t p = address & 0x1FFFFFFCu;
  if (p == DMA_REG_DPCR)
    return dma_state.dpcr;
  // The master flag is worked out at the read, so DICR is not returned as stored.
  if (p == DMA_REG_DICR)
    return dma_get_dicr();
  if (p >= DMA_REG_BASE && p < DMA_REG_DPCR) {
    const DmaChannel &c = chan((int)((p - DMA_REG_BASE) >> 4));
    switch (p & 0xFu) {
    case 0x0: return c.madr;
    case 0x4: return c.bcr;
    case 0x8: return c.chcr;
    default: return 0;
    }
  }
  count_open_bus_read();
  return 0;
}

void dma_write(uint32_t address, uint32_t value) { write_register(address, value, 0xFFFFFFFFu); }

void dma_write_masked(uint32_t address, uint32_t value, uint32_t mask) { write_register(address, value, mask); }

void dma_advance(uint32_t cycles) {
  if (cycles == 0)
    return;
  g_dma_exec_depth++;
  if (dma_state.mdec_async[0].active)
    advance_mdec_channel(DMA_CH_MDEC_IN, cycles);
  if (dma_state.mdec_async[1].active)
    advance_mdec_channel(DMA_CH_MDEC_OUT, cycles);
  advance_gpu_walker(cycles);
  advance_cdrom(cycles);
  advance_delayed_completions(cycles);
  g_dma_exec_depth--;
}

uint32_t dma_cycles_to_internal_event(void) {
  uint32_t d = 0xFFFFFFFFu;
  for (int n = 0; n < 2; n++) {
    if (!mdec_armed(n))
      continue;
    const bool input = n == DMA_CH_MDEC_IN;
    if (from_ram(n) != input)
      d = std::min(d, 1u); // ends at the next advance
    else if (input && dma_dev->mdec_dma_write_ready())
      d = std::min(d, 1u);
    else if (!input && dma_dev->mdec_dma_read_ready()) {
      // With 4 cycles banked the next word is 14 - 4 = 10 cycles away; with a whole word already
      // paid for, it is due at the next cycle. An MDEC that is not ready adds no event.
      const uint32_t banked = dma_state.mdec_async[n].banked;
      d = std::min(d, banked >= kMdecOutCyclesPerWord ? 1u : kMdecOutCyclesPerWord - banked);
    }
  }
  const DmaAsyncTransfer &cd = dma_state.cdrom_async;
  if (cd.active && cd.remaining > 0 && busy(DMA_CH_CDROM) && channel_enabled(DMA_CH_CDROM) &&
      (from_ram(DMA_CH_CDROM) || dma_dev->cdrom_dma_ready()))
    d = std::min(d, 1u);
  if (walker_running())
    d = std::min(d, dma_gpu_ll_cycles_to_event(&dma_state.gpu_linked_list));
  // These count down even while DPCR has the channel disabled, so no enable test is made here.
  for (const DmaDelayedCompletion &dc : dma_state.delayed_complete)
    if (dc.active)
      d = std::min(d, dc.cycles_left);
  return d;
}

// Counts completions even of channels whose DICR enables are off; the deliverable form leaves
// those out.
uint32_t dma_cycles_to_irq(uint32_t i_mask) { return cycles_to_completion(i_mask, false); }

uint32_t dma_cycles_to_deliverable_irq(uint32_t i_mask) { return cycles_to_completion(i_mask, true); }

int dma_cdrom_transfer_active(void) {
  return dma_state.cdrom_async.active && busy(DMA_CH_CDROM) && !from_ram(DMA_CH_CDROM) &&
         channel_enabled(DMA_CH_CDROM);
}

uint32_t dma_get_dicr(void) {
  // Any stored copy of the master flag is removed first, so the result depends only on the force,
  // enable and flag bits.
  const uint32_t dicr = dma_state.dicr & ~kDicrMasterFlag;
  return master_flag(dicr) ? dicr | kDicrMasterFlag : dicr;
}

uint32_t dma_get_dpcr(void) { return dma_state.dpcr; }

} // extern "C"
