// Stand-in for cdrom/cdrom (CD-ROM controller) until it is built: never an event, no sector data.
#include "cdrom/cdrom.h"

extern "C" {
uint32_t cdrom_cycles_to_irq(uint32_t) { return 0xFFFFFFFFu; }
uint32_t cdrom_cycles_to_event(void) { return 0xFFFFFFFFu; }
void cdrom_advance(uint32_t) {}
void cdrom_notify_game_started(void) {}
uint32_t cdrom_dma_sector_word_count(void) { return 512; }
int cdrom_dma_ready(void) { return 0; }
uint32_t cdrom_dma_read(void) { return 0; }
int32_t cdrom_get_setloc_lba(void) { return -1; }
void cdrom_debug_snapshot(CdromDebugSnapshot *out) {
  if (out)
    *out = CdromDebugSnapshot{};
}
uint32_t cdrom_read(uint32_t) { return 0; }
void cdrom_write(uint32_t, uint32_t) {}
}
