// Snapshot section 12: the DMA controller's 249-byte payload, little-endian.
//   0  channels 0-6: MADR, BCR, CHCR       84  DPCR        88  DICR as stored
//   92 / 110 / 128  MDEC-in, MDEC-out, CD-ROM paced transfers (18 bytes each)
//   146 walker flags (4 bytes)   150 walker words (36 bytes)   186 delayed completions (7 x 9)
#include "core/dma/dma.h"

#include <cstring>
#include <initializer_list>

#include "core/dma/dma_internal.h"

namespace {

// The bounds-checked cursor; with cur null a write pass only counts bytes.
struct PstCursor {
  uint8_t *cur;
  uint8_t *end;
  uint64_t count;
};

int pst_w_bytes(PstCursor *c, const void *p, size_t n) {
  if (c->cur) {
    if (!c->end || (size_t)(c->end - c->cur) < n)
      return 0;
    std::memcpy(c->cur, p, n);
    c->cur += n;
  }
  c->count += n;
  return 1;
}
int pst_w_u8(PstCursor *c, uint8_t v) { return pst_w_bytes(c, &v, 1); }
int pst_w_u32(PstCursor *c, uint32_t v) {
  const uint8_t b[4] = {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)};
  return pst_w_bytes(c, b, 4);
}

int pst_r_bytes(PstCursor *c, void *out, size_t n) {
  if (!c->cur || (size_t)(c->end - c->cur) < n)
    return 0;
  std::memcpy(out, c->cur, n);
  c->cur += n;
  return 1;
}
int pst_r_u8(PstCursor *c, uint8_t *out) { return pst_r_bytes(c, out, 1); }
int pst_r_u32(PstCursor *c, uint32_t *out) {
  uint8_t b[4];
  if (!pst_r_bytes(c, b, 4))
    return 0;
  *out = (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
  return 1;
}
int pst_r_i32(PstCursor *c, int32_t *out) {
  uint32_t v;
  if (!pst_r_u32(c, &v))
    return 0;
  *out = (int32_t)v;
  return 1;
}

// The payload's fields in order, for both directions: u8, u32 and i32 write or read one field.
template <typename U8, typename U32, typename I32>
int walk_payload(DmaState &s, U8 u8, U32 u32, I32 i32) {
  for (DmaChannel &c : s.channels)
    if (!u32(c.madr) || !u32(c.bcr) || !u32(c.chcr))
      return 0;
  if (!u32(s.dpcr) || !u32(s.dicr))
    return 0;
  for (DmaAsyncTransfer *x : {&s.mdec_async[0], &s.mdec_async[1], &s.cdrom_async})
    if (!u8(x->active) || !u8(x->started) || !u32(x->total) || !u32(x->remaining) || !u32(x->banked) ||
        !u32(x->start))
      return 0;
  DmaLinkedListWalker &w = s.gpu_linked_list;
  if (!u8(w.active) || !u8(w.state) || !u8(w.node_sent) || !u8(w.stopped_early))
    return 0;
  if (!u32(w.start) || !u32(w.current) || !u32(w.next) || !u32(w.node_words) || !u32(w.countdown) ||
      !u32(w.nodes_visited) || !u32(w.node_limit) || !u32(w.words_read) || !i32(w.rank))
    return 0;
  for (DmaDelayedCompletion &d : s.delayed_complete)
    if (!u8(d.active) || !u32(d.words) || !u32(d.cycles_left))
      return 0;
  return 1;
}

int write_payload(PstCursor *c) {
  return walk_payload(
      dma_state, [c](uint8_t &v) { return pst_w_u8(c, v); }, [c](uint32_t &v) { return pst_w_u32(c, v); },
      [c](int32_t &v) { return pst_w_u32(c, (uint32_t)v); });
}

} // namespace

extern "C" {

uint32_t dma_snapshot_bytes(void) {
  PstCursor counter{nullptr, nullptr, 0};
  write_payload(&counter);
  return (uint32_t)counter.count;
}

void dma_snapshot_write(uint8_t *out) {
  PstCursor c{out, out + DMA_SNAPSHOT_BYTES, 0};
  write_payload(&c);
}

int dma_snapshot_read(const uint8_t *in, int size) {
  if (!in || size != (int)DMA_SNAPSHOT_BYTES)
    return 0;
  const bool walker_was_active = dma_state.gpu_linked_list.active;
  PstCursor c{const_cast<uint8_t *>(in), const_cast<uint8_t *>(in) + size, 0};
  const int ok = walk_payload(
      dma_state, [&c](uint8_t &v) { return pst_r_u8(&c, &v); }, [&c](uint32_t &v) { return pst_r_u32(&c, &v); },
      [&c](int32_t &v) { return pst_r_i32(&c, &v); });
  if (!ok)
    return 0;
  // Rebuild the GPU's view of a walk in progress.
  if (walker_was_active)
    dma_dev->gpu_ws_end_linked_list();
  const DmaLinkedListWalker &w = dma_state.gpu_linked_list;
  if (w.active) {
    dma_dev->gpu_ws_begin_linked_list();
    dma_dev->gpu_ws_prepass_linked_list(w.start);
    dma_dev->gpu_ws_restore_linked_list_rank((uint16_t)w.rank);
  }
  return 1;
}

} // extern "C"
