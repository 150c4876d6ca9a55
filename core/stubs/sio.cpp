// Stand-in for core/sio (controller and memory-card port) until it is built: never an event.
#include "core/sio.h"

extern "C" {
uint32_t sio_cycles_to_irq(uint32_t) { return 0xFFFFFFFFu; }
void sio_advance(uint32_t) {}
}
