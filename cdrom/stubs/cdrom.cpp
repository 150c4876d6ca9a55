// Stand-in for cdrom/cdrom_sectors and cdrom/cdrom_speed (sector reading, DMA, speed) until they are built.
#include "cdrom/cdrom.h"

extern "C" {
void cdrom_notify_game_started(void) {}
uint32_t cdrom_dma_sector_word_count(void) { return 512; }
int cdrom_dma_ready(void) { return 0; }
uint32_t cdrom_dma_read(void) { return 0; }
}
