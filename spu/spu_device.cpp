// The SPU's register record: half-words and words reach the SPU, byte accesses are open bus.
#include "spu/spu.h"
#include "core/device_records.h"

namespace {

constexpr uint32_t kSpu = 0x1F801C00u; // voices, control and reverb registers, through 0x1F801FFF

uint32_t read(uint32_t p, uint32_t w) { return w == 1 ? psx_bus_open_read() : spu_read(p); }

void write(uint32_t p, uint32_t v, uint32_t w) {
  psx_device_event_changed(PSX_DEV_SPU_EVENTS); // SPUCNT's IRQ enable turns the sample events on and off
  if (w == 1)
    psx_bus_open_write();
  else
    spu_write(p, w == 4 ? v : (v & 0xFFFFu));
}

} // namespace

extern "C" const PsxDevice spu_device = {
    .name = "spu",
    .advance = nullptr, // the SPU's sample events are a record of the interrupt controller's
    .next_event = nullptr,
    .next_irq = nullptr,
    .reset = spu_init,
    .resync = nullptr,
    .walk = spu_snapshot_walk,
    .section = 9,
    .base = kSpu,
    .size = 0x400,
    .read = read,
    .write = write,
    .service = nullptr,
};
