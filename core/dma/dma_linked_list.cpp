// The linked-list walker of DMA channel 2: one step per countdown, reaching the GPU only through
// its operations table. The first header is fetched 8 cycles after the start; an empty node costs
// 8 cycles, a node of N words 5 cycles to its payload and N + 8 to the next header, and the walk
// completes N cycles after the payload of the last node (at once when the last node is empty).
#include "core/dma/dma.h"

namespace {

constexpr uint8_t kFetchHeader = 1;
constexpr uint8_t kSendPayload = 2;
constexpr uint8_t kFinish = 3;

constexpr uint32_t kHeaderCycles = 8;  // to the next header
constexpr uint32_t kPayloadCycles = 5; // from a header to its payload

uint32_t resolve(const DmaLinkedListOps *ops, void *ctx, uint32_t addr) {
  return ops->resolve_address ? ops->resolve_address(ctx, addr) : addr;
}

void stop(DmaLinkedListWalker *w, const DmaLinkedListOps *ops, void *ctx, int stopped_early) {
  w->active = 0;
  w->state = 0;
  if (stopped_early)
    w->stopped_early = 1;
  if (ops->complete)
    ops->complete(ctx, w->stopped_early);
}

void fetch_header(DmaLinkedListWalker *w, const DmaLinkedListOps *ops, void *ctx) {
  if (w->nodes_visited >= w->node_limit) {
    stop(w, ops, ctx, 1); // a looping or runaway list
    return;
  }
  const uint32_t header = ops->read_word(ctx, resolve(ops, ctx, w->current));
  w->nodes_visited++;
  w->words_read++;
  w->next = header & DMA_LL_END;
  w->node_words = header >> 24;
  if (w->node_words) {
    w->state = kSendPayload;
    w->node_sent = 1;
    w->countdown = kPayloadCycles;
    return;
  }
  w->rank = w->rank < 0 ? 0 : w->rank + 1;
  w->node_sent = ops->begin_node ? (ops->begin_node(ctx, w->current, 0) != 0) : 1;
  if (w->next == DMA_LL_END) {
    stop(w, ops, ctx, w->stopped_early);
    return;
  }
  w->current = resolve(ops, ctx, w->next);
  w->countdown = kHeaderCycles;
}

void send_payload(DmaLinkedListWalker *w, const DmaLinkedListOps *ops, void *ctx) {
  const bool send = ops->begin_node ? ops->begin_node(ctx, w->current, w->node_words) != 0 : true;
  w->node_sent = send ? 1 : 0;
  if (send) {
    for (uint32_t i = 1; i <= w->node_words;) {
      const uint32_t addr = resolve(ops, ctx, w->current + 4 * i);
      const uint32_t sent = ops->emit_run ? ops->emit_run(ctx, addr, w->node_words + 1 - i) : 0;
      if (sent) {
        i += sent;
        continue;
      }
      const uint32_t word = ops->read_word(ctx, addr);
      if (ops->emit_word)
        ops->emit_word(ctx, addr, word);
      i++;
    }
  }
  w->words_read += w->node_words;
  if (w->next == DMA_LL_END) {
    w->state = kFinish;
    w->countdown = w->node_words;
  } else {
    w->state = kFetchHeader;
    w->current = resolve(ops, ctx, w->next);
    w->countdown = w->node_words + kHeaderCycles;
  }
}

} // namespace

extern "C" {

void dma_gpu_ll_start(DmaLinkedListWalker *w, uint32_t address, uint32_t node_limit) {
  *w = DmaLinkedListWalker{};
  w->active = 1;
  w->state = kFetchHeader;
  w->start = address;
  w->current = address;
  w->countdown = kHeaderCycles;
  w->node_limit = node_limit;
  w->rank = -1;
}

void dma_gpu_ll_cancel(DmaLinkedListWalker *w) { *w = DmaLinkedListWalker{}; }

uint32_t dma_gpu_ll_cycles_to_event(const DmaLinkedListWalker *w) {
  if (!w->active)
    return 0xFFFFFFFFu;
  return w->countdown ? w->countdown : 1u;
}

void dma_gpu_ll_advance(DmaLinkedListWalker *w, uint32_t cycles, const DmaLinkedListOps *ops, void *ctx) {
  if (!w->active || cycles == 0 || !ops->read_word)
    return;
  if (cycles < w->countdown) {
    w->countdown -= cycles;
    return;
  }
  w->countdown = 0; // one step; left-over cycles are dropped
  switch (w->state) {
  case kFetchHeader: fetch_header(w, ops, ctx); break;
  case kSendPayload: send_payload(w, ops, ctx); break;
  case kFinish: stop(w, ops, ctx, w->stopped_early); break;
  default: stop(w, ops, ctx, 1); break;
  }
}

} // extern "C"
