// The SPU's register record. The SPU sits on a 16-bit bus: a word access is two half-word
// accesses, the low half at the address and then the high half at the address + 2; byte
// accesses are open bus.
#include "spu/spu.h"
#include "core/device_records.h"

namespace {

constexpr uint32_t kSpu = 0x1F801C00u; // voices, control and reverb registers, through 0x1F801FFF

uint32_t read(uint32_t p, uint32_t w) {
  if (w == 1)
    return psx_bus_open_read();
  const uint32_t lo = spu_read(p) & 0xFFFFu;
  return w == 2 ? lo : lo | (spu_read(p + 2) & 0xFFFFu) << 16;
}

void write(uint32_t p, uint32_t v, uint32_t w) {
  psx_device_event_changed(PSX_DEV_SPU_EVENTS); // SPUCNT's IRQ enable turns the sample events on and off
  if (w == 1) {
    psx_bus_open_write();
    return;
  }
  spu_write(p, v & 0xFFFFu);
  if (w == 4)
    spu_write(p + 2, v >> 16);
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
