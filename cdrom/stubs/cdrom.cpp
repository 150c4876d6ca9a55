// Stand-in for cdrom/cdrom_sectors and cdrom/cdrom_speed (sector reading, DMA, speed) until they are built.
#include "cdrom/cdrom.h"

extern "C" {
void cdrom_notify_game_started(void) {}
uint32_t cdrom_dma_sector_word_count(void) { return 512; }
int cdrom_dma_ready(void) { return 0; }
uint32_t cdrom_dma_read(void) { return 0; }
int cdrom_data_read_active(void) { return 0; }
int cdrom_load_in_progress(void) { return 0; }
void cdrom_savestate_boost_vblank(void) {}
int cdrom_savestate_cd_wait_active(void) { return 0; }
void debug_force_cd_reinsert(void) {}
}
