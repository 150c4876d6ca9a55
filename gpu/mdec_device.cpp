// The MDEC's register record. Narrow loads take their lane of the register word; a narrow store
// latches the whole bus word, as the 32-bit registers inside the CPU package do.
#include "core/device.h"
#include "core/dma/dma.h"
#include "core/dma/dma_devices.h"
#include "gpu/mdec.h"

namespace {

constexpr uint32_t kMdecData = 0x1F801820u; // commands and parameters in, decoded data out
constexpr uint32_t kMdecCtrl = 0x1F801824u; // control in, status out

// The MDEC's readiness paces DMA channels 0 and 1: a register access may move the DMA's next event.
uint32_t read(uint32_t p, uint32_t w) {
  psx_device_event_changed(dma_event_bit);
  return w == 4 ? mdec_read(p) : psx_lane_of(mdec_read(p & ~3u), p, w);
}

void write(uint32_t p, uint32_t v, uint32_t w) {
  psx_device_event_changed(dma_event_bit);
  mdec_write(p & ~3u, psx_bus_word(v, p, w));
}

void reset() { mdec_init(); }

int walk(PstCursor *c, int loading) { return mdec_snapshot_walk(c, loading); }

// DMA channels 0 (words in) and 1 (decoded words out), with the transfers' debug notes.
void dma_wire(DmaDeviceTable *t) {
  t->mdec_dma_write_ready = mdec_dma_write_ready;
  t->mdec_dma_write_words = mdec_dma_write_words;
  t->mdec_dma_write_word = mdec_dma_write_word;
  t->mdec_dma_read_ready = mdec_dma_read_ready;
  t->mdec_dma_read_word = mdec_dma_read_word;
  t->mdec_dma_read_offset = mdec_dma_read_offset;
  t->mdec_debug_dma_in_start = mdec_debug_dma_in_start;
  t->mdec_debug_dma_out_start = mdec_debug_dma_out_start;
  t->mdec_debug_dma_in_end = mdec_debug_dma_in_end;
  t->mdec_debug_dma_out_end = mdec_debug_dma_out_end;
}

} // namespace

extern "C" const PsxDevice mdec_device = {
    .name = "mdec",
    .advance = nullptr,
    .next_event = nullptr,
    .next_irq = nullptr,
    .reset = reset,
    .resync = nullptr,
    .walk = walk,
    .base = kMdecData,
    .size = 8,
    .read = read,
    .write = write,
    .service = nullptr,
    .dma_wire = dma_wire,
};
