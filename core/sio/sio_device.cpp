// The serial port's record: its scheduler hooks, snapshot walk and register window with the
// port's width rules (byte loads reach the data register of port 0 only; port 1 ignores them).
#include "core/device.h"
#include "core/sio/sio.h"

namespace {

constexpr uint32_t kSio0 = 0x1F801040u; // controller and memory-card port
constexpr uint32_t kSio1 = 0x1F801050u; // serial port 1: registers only

uint32_t read(uint32_t p, uint32_t w) {
  if (p < kSio1)
    return w == 1 ? (sio_read(p & ~3u) & 0xFFu) : sio_read(p);
  return w == 1 ? psx_bus_open_read() : sio_read(p);
}

// The port's registers take 16 bits: a byte store writes the halfword it lies in with the
// register shifted into its lane, a word store the low 16 bits of the register at its address
// (the data register of port 0 takes its byte either way).
void write(uint32_t p, uint32_t v, uint32_t w) {
  if (w == 4)
    sio_write(p, v);
  else if (w == 2)
    sio_write(p, v & 0xFFFFu);
  else if ((p & ~3u) == kSio0)
    sio_write(kSio0, v & 0xFFu);
  else
    sio_write(p & ~1u, (v << (8u * (p & 1u))) & 0xFFFFu);
}

} // namespace

extern "C" const PsxDevice sio_device = {
    .name = "sio",
    .advance = sio_advance,
    .next_event = sio_cycles_to_event,
    .next_irq = sio_cycles_to_irq,
    .reset = sio_init,
    .resync = nullptr,
    .walk = sio_snapshot_walk,
    .base = kSio0,
    .size = 0x20,
    .read = read,
    .write = write,
    .service = nullptr,
};
