// The CD-ROM controller's record: scheduler hooks and its four byte registers (half-word
// accesses are open bus; a word store writes its low byte).
#include "cdrom/cdrom.h"
#include "core/device.h"
#include "core/dma/dma.h"
#include "core/dma/dma_devices.h"

namespace {

constexpr uint32_t kCdrom = 0x1F801800u; // index/status, then three registers the index selects

// The data FIFO paces DMA channel 3: reading it, or any write but the index's, may move the
// DMA's next event (the drive's own is asked at every look).
uint32_t read(uint32_t p, uint32_t w) {
  if (w == 2)
    return psx_bus_open_read();
  if ((p & 3u) == 2u)
    psx_device_event_changed(dma_event_bit);
  return cdrom_read(p);
}

uint32_t read_holds(uint32_t p, uint32_t w) { return w == 2 ? 0 : cdrom_read_holds(p); }
int write_idle(uint32_t p, uint32_t v, uint32_t w) { return w != 2 && cdrom_write_idle(p, v); }

void write(uint32_t p, uint32_t v, uint32_t w) {
  if ((p & 3u) == 0u)
    psx_device_write_quiet(); // the index selects registers and moves no event
  else
    psx_device_event_changed(dma_event_bit);
  if (w == 2)
    psx_bus_open_write();
  else
    cdrom_write(p, w == 4 ? v : (v & 0xFFu));
}

// The machine's reset: the drive's state, keeping the disc in it (start-up then gives the drive
// its disc with cdrom_init).
void reset() { cdrom_init(nullptr); }

// DMA channel 3: sector words out, with the drive's position for the capture store of loaded code.
void dma_wire(DmaDeviceTable *t) {
  t->cdrom_dma_sector_word_count = cdrom_dma_sector_word_count;
  t->cdrom_dma_ready = cdrom_dma_ready;
  t->cdrom_dma_read = cdrom_dma_read;
  t->cdrom_get_setloc_lba = cdrom_get_setloc_lba;
  t->cdrom_debug_snapshot = cdrom_debug_snapshot;
}

} // namespace

extern "C" const PsxDevice cdrom_device = {
    .name = "cdrom",
    .advance = cdrom_advance,
    .next_event = cdrom_cycles_to_event,
    .next_irq = cdrom_cycles_to_irq,
    .reset = reset,
    .resync = nullptr,
    .walk = cdrom_snapshot_walk,
    .base = kCdrom,
    .size = 4,
    .read = read,
    .write = write,
    .service = nullptr,
    .dma_wire = dma_wire,
    .read_holds = read_holds,
    .write_idle = write_idle,
};
