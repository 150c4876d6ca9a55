/* Data shards: capture of the data a routine reads. Compiles as C and C++. */
#ifndef FERRULE_CDROM_DATA_SHARDS_H
#define FERRULE_CDROM_DATA_SHARDS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern int32_t g_ds_recording; /* a capture is armed */

/* Capture hooks of guest loads and stores (width in bytes) and of DMA writes to guest memory. */
void ds_note_read(uint32_t address, int width);
void ds_note_write(uint32_t address, int width);
void ds_note_dma_write(void);
#ifdef __cplusplus
}
#endif
#endif
