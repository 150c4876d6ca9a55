// Stand-in for cdrom/cdrom_sectors and cdrom/cdrom_speed (sector reading, DMA, speed) until they are built.
#include "cdrom/cdrom.h"

extern "C" {
void cdrom_notify_game_started(void) {}
uint32_t cdrom_dma_sector_word_count(void) { return 512; }
int cdrom_dma_ready(void) { return 0; }
uint32_t cdrom_dma_read(void) { return 0; }
}


namespace {
int s_instant_rate = 32;
}

extern "C" {
void cdrom_register_warm_route(uint32_t, const uint32_t *, int, int) {}
void cdrom_set_game_speed(int) {}
void cdrom_set_instant_rate(int rate) { s_instant_rate = rate < 1 ? 1 : rate > 4096 ? 4096 : rate; }
int cdrom_get_instant_rate(void) { return s_instant_rate; }
}
