/* Data shards: capture of the data a routine reads. Compiles as C and C++. */
#ifndef FERRULE_CDROM_DATA_SHARDS_H
#define FERRULE_CDROM_DATA_SHARDS_H

#include <stdint.h>


#ifdef __cplusplus
extern "C" {
#endif

/* g_ds_recording (core/psx_abi.h): a capture is armed. Capture hooks of guest loads and stores
 * (width in bytes) and of DMA writes to guest memory; the bus calls them through core/services.h. */
void ds_note_read(uint32_t address, int width);
void ds_note_write(uint32_t address, int width);
void ds_note_dma_write(void);
#ifdef __cplusplus
}
#endif
#endif
