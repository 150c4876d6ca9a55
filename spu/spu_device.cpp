// The SPU's register record. The SPU sits on a 16-bit bus: a word access is two half-word
// accesses, the low half at the address and then the high half at the address + 2; byte loads
// are open bus, byte stores write or miss their halfword by the strobe they drive.
#include "spu/spu.h"
#include "core/device.h"
#include "core/dma/dma_devices.h"

namespace {

constexpr uint32_t kSpu = 0x1F801C00u; // voices, control and reverb registers, through 0x1F801FFF

uint32_t read(uint32_t p, uint32_t w) {
  if (w == 1)
    return psx_bus_open_read();
  const uint32_t lo = spu_read(p) & 0xFFFFu;
  return w == 2 ? lo : lo | (spu_read(p + 2) & 0xFFFFu) << 16;
}

void write(uint32_t p, uint32_t v, uint32_t w) {
  psx_device_event_changed(spu_events_event_bit); // SPUCNT's IRQ enable turns the sample events on and off
  if (w == 1) {
    // The 16-bit bus's low strobe writes the halfword a byte lies in with the register's low 16
    // bits; a byte at an odd address strobes only the high byte, which the SPU ignores.
    if (!(p & 1u))
      spu_write(p, v & 0xFFFFu);
    return;
  }
  spu_write(p, v & 0xFFFFu);
  if (w == 4)
    spu_write(p + 2, v >> 16);
}

// DMA channel 4: words to and from sound RAM.
void dma_wire(DmaDeviceTable *t) {
  t->spu_dma_write = spu_dma_write;
  t->spu_dma_read = spu_dma_read;
}

} // namespace

extern "C" const PsxDevice spu_device = {
    .name = "spu",
    .advance = nullptr, // the sample events are a record of their own (spu/spu_sample_events.cpp)
    .next_event = nullptr,
    .next_irq = nullptr,
    .reset = spu_init,
    .resync = nullptr,
    .walk = spu_snapshot_walk,
    .base = kSpu,
    .size = 0x400,
    .read = read,
    .write = write,
    .service = nullptr,
    .dma_wire = dma_wire,
};
