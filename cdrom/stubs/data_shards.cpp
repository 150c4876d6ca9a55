// Stand-in for cdrom/data_shards until it is built: never recording.
#include "cdrom/data_shards.h"

extern "C" {
void ds_note_read(uint32_t, int) {}
void ds_note_write(uint32_t, int) {}
void ds_note_dma_write(void) {}
}
