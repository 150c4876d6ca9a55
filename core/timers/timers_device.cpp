// The root counters' record: scheduler hooks, the snapshot walk and the register window with the
// counters' width rules (byte reads are open bus; a narrow store latches the whole bus word).
#include "core/device.h"
#include "core/timers/timers.h"

namespace {

constexpr uint32_t kTimers = 0x1F801100u; // three counters of 16 bytes: count, mode, target

uint32_t read(uint32_t p, uint32_t w) { return w == 1 ? psx_bus_open_read() : timers_read(p); }

uint32_t read_holds(uint32_t p, uint32_t w) { return w == 1 ? 0 : timers_read_holds(p); }

void write(uint32_t p, uint32_t v, uint32_t w) {
  timers_write(p & ~3u, psx_bus_word(v, p, w));
}

} // namespace

extern "C" {
uint32_t timers_event_bit;
}

extern "C" const PsxDevice timers_device = {
    .name = "timers",
    .advance = timers_advance,
    .next_event = timers_cycles_to_event,
    .next_irq = timers_cycles_to_irq,
    .reset = timers_init,
    .resync = timers_resync,
    .walk = timers_snapshot_walk,
    .base = kTimers,
    .size = 0x30,
    .read = read,
    .write = write,
    .service = nullptr,
    .event_kept = 1,
    .event_bit = &timers_event_bit,
    .read_holds = read_holds,
};
