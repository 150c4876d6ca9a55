// DMA diagnostics: the trace ring of starts, completions and DICR writes, the CD-ROM DMA
// history, the CD-ROM load log and the debug state record. The rings are allocated when their
// first record is made, so a run that never moves data through DMA pays nothing for them.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/cpu/OpenBIOS_dispatch.h"
#include "core/dma/dma.h"
#include "core/dma/dma_internal.h"
#include "core/bus/memory.h"
#include "debug/diag_frame.h"

namespace {

struct CdDmaLogEntry {
  int32_t lba;
  uint32_t dest;
  uint32_t size;
};

DmaTraceRecord *dma_trace;
// Counts records since the last clear and is not capped at the ring size. The low bits pick the
// slot, so record 16385 lands in slot 1 over record 1, and the stored seq tells a reader which of
// the two a slot holds.
uint64_t dma_trace_seq;

DmaCdromHistoryRecord *cdrom_dma_history;
uint64_t cdrom_dma_history_seq;
// Points into cdrom_dma_history itself, so it must be dropped whenever that ring is cleared.
DmaCdromHistoryRecord *s_cdhist_open; // the record of the transfer in progress, or null
uint32_t s_cdhist_last_head;          // next slot of its circular last_words

CdDmaLogEntry *cd_dma_log;
uint32_t cd_dma_log_total;

// Allocates a zeroed ring on first use; null (and nothing recorded) when memory is short.
template <typename T>
T *ring(T *&slot, size_t count) {
  // The slot is taken by reference, so a successful allocation stays in the caller's global, while
  // a failed one leaves null and the next record tries again.
  if (!slot)
    slot = static_cast<T *>(std::calloc(count, sizeof(T)));
  return slot;
}

uint32_t current_func() { return g_debug_current_func_addr; }

} // namespace

// Leaves the CD-ROM load log and its total alone; the two rings it clears stay allocated.
void dma_diag_reset() {
  dma_debug_clear_trace();
  dma_debug_clear_cdrom_history();
}

// The caller passes the earlier DICR and i_stat values because the later ones are read here; call
// it after the change being recorded has taken effect.
void dma_trace_record(char kind, int ch, uint32_t words, uint32_t dicr_before, uint32_t i_stat_before) {
  DmaTraceRecord *r = ring(dma_trace, DMA_TRACE_SLOTS);
  if (!r)
    return;
  const uint64_t seq = dma_trace_seq++;
  DmaTraceRecord &e = r[seq & (DMA_TRACE_SLOTS - 1)];
  // Wipes the evicted record first, so a ch outside 0-6 leaves madr, bcr and chcr at zero instead
  // of showing old values.
  e = DmaTraceRecord{};
  e.seq = seq;
  e.frame = diag_frame32();
  e.kind = (uint32_t)kind;
  e.channel = (uint32_t)ch;
  e.words = words;
  if (ch >= 0 && ch < DMA_CHANNELS) {
    e.madr = dma_state.channels[ch].madr;
    e.bcr = dma_state.channels[ch].bcr;
    e.chcr = dma_state.channels[ch].chcr;
  }
  e.dpcr = dma_state.dpcr;
  e.dicr_before = dicr_before;
  e.dicr_after = dma_get_dicr();
  e.i_stat_before = i_stat_before;
  e.i_stat_after = i_stat;
  e.func = current_func();
  e.pc = g_debug_last_store_pc;
}

void dma_cdhist_open() {
  // Cleared before the allocation can fail, so that words of the new transfer are not added to an
  // earlier transfer's record.
  s_cdhist_open = nullptr;
  DmaCdromHistoryRecord *r = ring(cdrom_dma_history, DMA_CDHIST_SLOTS);
  if (!r)
    return;
  const uint64_t seq = cdrom_dma_history_seq++;
  DmaCdromHistoryRecord &e = r[seq & (DMA_CDHIST_SLOTS - 1)];
  const DmaChannel &c = dma_state.channels[DMA_CH_CDROM];
  CdromDebugSnapshot drive{};
  dma_dev->cdrom_debug_snapshot(&drive);
  e = DmaCdromHistoryRecord{};
  e.seq = seq;
  // The end fields start out equal to the start fields, so a record that is not closed still holds
  // plausible values, with completed at 0.
  e.frame_start = e.frame_end = diag_frame32();
  e.start_addr = e.final_addr = c.madr & kDmaAddrMask;
  // The transfer's total must already be set up when the record is opened.
  e.requested_words = dma_state.cdrom_async.total;
  e.bcr = c.bcr;
  e.chcr = c.chcr;
  e.dpcr = dma_state.dpcr;
  e.dicr_start = e.dicr_end = dma_get_dicr();
  e.i_stat_start = e.i_stat_end = i_stat;
  e.func = current_func();
  e.pc = g_debug_last_store_pc;
  e.lba = drive.last_lba;
  e.sector_size = drive.sector_size;
  e.sector_read_pos_start = e.sector_read_pos_end = drive.sector_read_pos;
  e.mode = drive.mode_reg;
  e.sector_available_start = e.sector_available_end = (uint8_t)(drive.sector_available != 0);
  s_cdhist_open = &e;
  s_cdhist_last_head = 0;
}

// Keeps the first 16 words in order and the latest 16 in a circle. After 20 words, first_words
// holds words 0-15, while last_words has words 16-19 in slots 0-3, words 4-15 in slots 4-15, and
// its head at 4.
void dma_cdhist_word(uint32_t word) {
  DmaCdromHistoryRecord *e = s_cdhist_open;
  if (!e)
    return;
  if (e->moved_words < DMA_CDHIST_WORDS)
    e->first_words[e->first_count++] = word;
  e->last_words[s_cdhist_last_head] = word;
  s_cdhist_last_head = (s_cdhist_last_head + 1) % DMA_CDHIST_WORDS;
  if (e->last_count < DMA_CDHIST_WORDS)
    e->last_count++;
  e->moved_words++;
}

void dma_cdhist_close(bool completed) {
  DmaCdromHistoryRecord *e = s_cdhist_open;
  if (!e)
    return;
  // Closing ends recording, so a second close or a late word does nothing. Once last_words is
  // full, the head marks its oldest word and the rotation below brings that to slot 0; a shorter
  // run is already in order, with last_count giving its length.
  s_cdhist_open = nullptr;
  CdromDebugSnapshot drive{};
  dma_dev->cdrom_debug_snapshot(&drive);
  e->frame_end = diag_frame32();
  e->final_addr = dma_state.channels[DMA_CH_CDROM].madr & kDmaAddrMask;
  e->dicr_end = dma_get_dicr();
  e->i_stat_end = i_stat;
  e->sector_read_pos_end = drive.sector_read_pos;
  e->sector_available_end = (uint8_t)(drive.sector_available != 0);
  e->completed = completed ? 1 : 0;
  // Put the last words oldest first.
  if (e->last_count == DMA_CDHIST_WORDS)
    std::rotate(e->last_words, e->last_words + s_cdhist_last_head, e->last_words + DMA_CDHIST_WORDS);
}

void dma_cdlog_append(int32_t lba, uint32_t dest, uint32_t length) {
  CdDmaLogEntry *r = ring(cd_dma_log, CD_DMA_LOG_SLOTS);
  if (!r)
    return;
  r[cd_dma_log_total % CD_DMA_LOG_SLOTS] = CdDmaLogEntry{lba, dest, length};
  cd_dma_log_total++;
}

extern "C" {

// Hands out the live ring, not a copy, so later records change what the caller sees.
uint64_t dma_debug_get_trace(const DmaTraceRecord **out) {
  if (out)
    *out = dma_trace;
  return dma_trace_seq;
}

void dma_debug_clear_trace(void) {
  if (dma_trace)
    std::memset(dma_trace, 0, sizeof(DmaTraceRecord) * DMA_TRACE_SLOTS);
  dma_trace_seq = 0;
}

uint64_t dma_debug_get_cdrom_history(const DmaCdromHistoryRecord **out) {
  if (out)
    *out = cdrom_dma_history;
  return cdrom_dma_history_seq;
}

void dma_debug_clear_cdrom_history(void) {
  if (cdrom_dma_history)
    std::memset(cdrom_dma_history, 0, sizeof(DmaCdromHistoryRecord) * DMA_CDHIST_SLOTS);
  cdrom_dma_history_seq = 0;
  // The open record has just been zeroed and its slot will be reused from sequence 0, so the rest
  // of a running transfer goes unrecorded.
  s_cdhist_open = nullptr;
}

void dma_debug_get_state(DmaDebugState *out) {
  if (!out)
    return;
  *out = DmaDebugState{};
  out->dpcr = dma_state.dpcr;
  out->dicr = dma_get_dicr();
  for (int n = 0; n < DMA_CHANNELS; n++) {
    DmaDebugChannel &d = out->ch[n];
    const DmaChannel &c = dma_state.channels[n];
    d.madr = c.madr;
    d.bcr = c.bcr;
    d.chcr = c.chcr;
    // Only channels 0, 1 and 3 have a paced transfer to look at; the others fall through to the
    // list walk or the delayed completion.
    const DmaAsyncTransfer *x = n < 2 ? &dma_state.mdec_async[n] : n == DMA_CH_CDROM ? &dma_state.cdrom_async : nullptr;
    const DmaDelayedCompletion &dc = dma_state.delayed_complete[n];
    const DmaLinkedListWalker &w = dma_state.gpu_linked_list;
    if (x && x->active) {
      d.active = 1;
      d.remaining_words = x->remaining;
      d.cycles_accum = x->banked;
    } else if (n == DMA_CH_GPU && w.active) {
      // remaining_words stays 0 here, since the walk learns each node's length only from its
      // header.
      d.active = 1;
      d.cycles_accum = w.countdown;
    } else if (dc.active) {
      d.active = 1;
      d.remaining_words = dc.words;
      d.cycles_accum = dc.cycles_left;
    }
  }
}

uint32_t cd_dma_log_get_total(void) { return cd_dma_log_total; }

void cd_dma_log_get_entry(uint32_t index, int32_t *lba, uint32_t *dest, uint32_t *size) {
  // Testing index against the total first keeps the unsigned subtraction from wrapping. With a
  // total of 65537, index 0 is 65537 back and gone, while index 1 is 65536 back and still held.
  const bool held = cd_dma_log && index < cd_dma_log_total && cd_dma_log_total - index <= CD_DMA_LOG_SLOTS;
  if (!held) {
    // Only lba signals the miss; dest and size keep whatever the caller had in them.
    if (lba)
      *lba = -1;
    return;
  }
  const CdDmaLogEntry &e = cd_dma_log[index % CD_DMA_LOG_SLOTS];
  if (lba)
    *lba = e.lba;
  if (dest)
    *dest = e.dest;
  if (size)
    *size = e.size;
}

} // extern "C"
