// Stand-in for cdrom/cdrom (CD-ROM controller) until it is built: never an event.
#include "cdrom/cdrom.h"

extern "C" {
uint32_t cdrom_cycles_to_irq(uint32_t) { return 0xFFFFFFFFu; }
void cdrom_advance(uint32_t) {}
void cdrom_notify_game_started(void) {}
uint32_t cdrom_read(uint32_t) { return 0; }
void cdrom_write(uint32_t, uint32_t) {}
}
