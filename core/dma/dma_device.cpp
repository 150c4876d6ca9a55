// The DMA controller's record: scheduler hooks, the snapshot walk and the register window; a
// narrow load reads its lane of the register word, a narrow store latches the whole bus word.
#include "core/device.h"
#include "core/dma/dma.h"

namespace {

constexpr uint32_t kDma = 0x1F801080u; // seven channels of 16 bytes, then DPCR and DICR

uint32_t read(uint32_t p, uint32_t w) { return w == 4 ? dma_read(p) : psx_lane_of(dma_read(p & ~3u), p, w); }

void write(uint32_t p, uint32_t v, uint32_t w) {
  dma_write(p & ~3u, psx_bus_word(v, p, w));
}

} // namespace

extern "C" {
uint32_t dma_event_bit;
}

extern "C" const PsxDevice dma_device = {
    .name = "dma",
    .advance = dma_advance,
    .next_event = dma_cycles_to_internal_event,
    .next_irq = dma_cycles_to_deliverable_irq,
    .reset = dma_init,
    .resync = nullptr,
    .walk = dma_snapshot_walk,
    .base = kDma,
    .size = 0x80,
    .read = read,
    .write = write,
    .service = nullptr,
    .event_kept = 1,
    .event_bit = &dma_event_bit,
};
