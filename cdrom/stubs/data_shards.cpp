// Stand-in for cdrom/data_shards until it is built: never recording.
#include "cdrom/data_shards.h"

int32_t g_ds_recording;
extern "C" {
void ds_note_read(uint32_t, int) {}
void ds_note_write(uint32_t, int) {}
void ds_note_dma_write(void) {}
}
