/* What the core, and the diagnostics beside it, call in services above the machine: netplay
 * (frontend/psx_netplay) and the data-shard capture (cdrom/data_shards). Declared here and
 * defined there, so that the includes run one way. Compiles as C and C++. */
#ifndef FERRULE_CORE_SERVICE_HOOKS_H
#define FERRULE_CORE_SERVICE_HOOKS_H

#include <stdint.h>

#include "core/psx_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- frontend/psx_netplay ---------------------------------------------------------------------- */

int psx_netplay_active(void);          /* nonzero while a netplay session runs */
int psx_netplay_is_resimulating(void); /* nonzero while netplay replays frames after a rollback */
int psx_netplay_is_host(void);         /* nonzero on the hosting side */
uint32_t psx_netplay_rb_sticky_bb_pc(void); /* the rollback's safe resume pc, 0 for none */
/* The netplay snapshot poll at the block-end safe point. */
void psx_netplay_poll_snap(CPUState *cpu, uint32_t pc);

/* ---- cdrom/data_shards ------------------------------------------------------------------------- */

/* g_ds_recording (core/psx_abi.h): a capture is armed. */
/* Capture hooks of guest loads and stores (width in bytes) and of DMA writes to guest memory. */
void ds_note_read(uint32_t address, int width);
void ds_note_write(uint32_t address, int width);
void ds_note_dma_write(void);

#ifdef __cplusplus
}
#endif
#endif
