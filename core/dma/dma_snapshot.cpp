// Snapshot section 12: the DMA controller's 249-byte payload, little-endian.
//   0  channels 0-6: MADR, BCR, CHCR       84  DPCR        88  DICR as stored
//   92 / 110 / 128  MDEC-in, MDEC-out, CD-ROM paced transfers (18 bytes each)
//   146 walker flags (4 bytes)   150 walker words (36 bytes)   186 delayed completions (7 x 9)
#include "core/dma/dma.h"

#include <initializer_list>

#include "core/device.h"
#include "core/dma/dma_internal.h"
#include "core/snapshot/pst_cursor.h"

namespace {

// The payload's fields in order, in either direction.
int walk_state(PstCursor *c, int ld, DmaState &s) {
  for (DmaChannel &ch : s.channels)
    if (!pst_rw_u32(c, ld, &ch.madr) || !pst_rw_u32(c, ld, &ch.bcr) || !pst_rw_u32(c, ld, &ch.chcr))
      return 0;
  if (!pst_rw_u32(c, ld, &s.dpcr) || !pst_rw_u32(c, ld, &s.dicr))
    return 0;
  for (DmaAsyncTransfer *x : {&s.mdec_async[0], &s.mdec_async[1], &s.cdrom_async})
    if (!pst_rw_u8(c, ld, &x->active) || !pst_rw_u8(c, ld, &x->started) || !pst_rw_u32(c, ld, &x->total) ||
        !pst_rw_u32(c, ld, &x->remaining) || !pst_rw_u32(c, ld, &x->banked) || !pst_rw_u32(c, ld, &x->start))
      return 0;
  DmaLinkedListWalker &w = s.gpu_linked_list;
  if (!pst_rw_u8(c, ld, &w.active) || !pst_rw_u8(c, ld, &w.state) || !pst_rw_u8(c, ld, &w.node_sent) ||
      !pst_rw_u8(c, ld, &w.stopped_early))
    return 0;
  if (!pst_rw_u32(c, ld, &w.start) || !pst_rw_u32(c, ld, &w.current) || !pst_rw_u32(c, ld, &w.next) ||
      !pst_rw_u32(c, ld, &w.node_words) || !pst_rw_u32(c, ld, &w.countdown) ||
      !pst_rw_u32(c, ld, &w.nodes_visited) || !pst_rw_u32(c, ld, &w.node_limit) ||
      !pst_rw_u32(c, ld, &w.words_read) || !pst_rw_i32(c, ld, &w.rank))
    return 0;
  for (DmaDelayedCompletion &d : s.delayed_complete)
    if (!pst_rw_u8(c, ld, &d.active) || !pst_rw_u32(c, ld, &d.words) || !pst_rw_u32(c, ld, &d.cycles_left))
      return 0;
  return 1;
}

} // namespace

extern "C" {

// Save writes the live state; load reads into a copy and takes it only when the whole payload
// was there, then rebuilds the GPU's view of a walk in progress.
int dma_snapshot_walk(PstCursor *c, int loading) {
  return pst_walk_all_or_nothing(c, loading, dma_state, walk_state, [](DmaState &next) {
    const bool walker_was_active = dma_state.gpu_linked_list.active;
    dma_state = next;
    psx_device_event_changed(dma_event_bit);
    if (walker_was_active)
      dma_dev->gpu_ws_end_linked_list();
    const DmaLinkedListWalker &w = dma_state.gpu_linked_list;
    if (w.active) {
      dma_dev->gpu_ws_begin_linked_list();
      dma_dev->gpu_ws_prepass_linked_list(w.start);
      dma_dev->gpu_ws_restore_linked_list_rank((uint16_t)w.rank);
    }
    return 1;
  });
}

uint32_t dma_snapshot_bytes(void) {
  PstCursor c = pst_cursor(nullptr, 0);
  dma_snapshot_walk(&c, 0);
  return (uint32_t)c.count;
}

void dma_snapshot_write(uint8_t *out) {
  PstCursor c = pst_cursor(out, DMA_SNAPSHOT_BYTES);
  dma_snapshot_walk(&c, 0);
}

int dma_snapshot_read(const uint8_t *in, int size) {
  if (!in || size != (int)DMA_SNAPSHOT_BYTES)
    return 0;
  PstCursor c = pst_cursor(const_cast<uint8_t *>(in), (size_t)size);
  return dma_snapshot_walk(&c, 1);
}

} // extern "C"
