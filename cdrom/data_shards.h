/* Data shards: the memoised effect of one call of a pure guest routine, captured through the bus
 * hooks, stored per game as ".dss" files and replayed on a later call with the same arguments and
 * input bytes. Off until enabled. Emulation thread only. Compiles as C and C++. */
#ifndef FERRULE_CDROM_DATA_SHARDS_H
#define FERRULE_CDROM_DATA_SHARDS_H

#include <stdint.h>

#include "core/psx_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The shard directory "<base>/<game>/datashards", created when missing. */
void ds_init(const char *base_dir, const char *game_id);
void ds_set_enabled(int flag);
/* At a candidate routine's entry: 1 when a shard was replayed (pc holds the return address and
 * the caller returns at once), 0 when the routine runs (a capture may be armed). */
int psx_datashard_enter(CPUState *cpu, uint32_t key);
/* At its return: closes the capture armed for this context at the matching return. */
void psx_datashard_ret(CPUState *cpu);

/* g_ds_recording (core/psx_abi.h): a capture is armed. Capture hooks of guest loads and stores
 * (width in bytes), of I/O, of DMA writes to guest memory and of guest thread switches. */
void ds_note_read(uint32_t address, int width);
void ds_note_write(uint32_t address, int width);
void ds_note_mmio(void);
void ds_note_dma_write(void);
void ds_note_thread_switch(void);

/* The counters as JSON members without braces; returns what snprintf returns. */
int ds_stats_json(char *buf, int size);

#ifdef __cplusplus
}
#endif
#endif
