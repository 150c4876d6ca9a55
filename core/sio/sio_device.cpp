// The serial port's record: its scheduler hooks, snapshot walk and register window with the
// port's width rules (bytes reach the data register of port 0 only; port 1 ignores byte reads).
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

void write(uint32_t p, uint32_t v, uint32_t w) {
  if (w == 4)
    sio_write(p, v);
  else if (w == 2)
    sio_write(p, v & 0xFFFFu);
  else
    sio_write(p & ~3u, v & 0xFFu);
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
