/* What the snapshot container and the save-state slots call above the core: the GPU's VRAM
 * copy, dirty rows and thumbnail readout, the CD-ROM's post-load boost and the host's reactions
 * to a save or load. Declared here, defined there, so that the includes run one way.
 * Compiles as C and C++. */
#ifndef FERRULE_CORE_SNAPSHOT_HOOKS_H
#define FERRULE_CORE_SNAPSHOT_HOOKS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- gpu/gpu_commands.cpp, gpu/gpu_vram_dirty.cpp ------------------------------------------- */

uint16_t *gpu_get_vram(void); /* the CPU copy of VRAM, 1024 x 512 pixels; null when none */
int32_t gpu_vram_dirty_tracking(void);
uint32_t gpu_vram_dirty_row_count(void);
const uint64_t *gpu_vram_dirty_mask(void); /* bit (y mod 64) of word (y / 64) */
int32_t gpu_vram_dirty_verify_enabled(void);
void gpu_vram_dirty_clear(void);

/* ---- gpu/gpu_thumbnail.cpp ------------------------------------------------------------------ */

/* The displayed picture sampled down to width x height pixels 0xFFRRGGBB, row by row. */
void gpu_display_thumbnail(uint32_t *pixels, int width, int height);

/* ---- cdrom (load acceleration) -------------------------------------------------------------- */

/* After a slot load: shortened drive delays for a while, so a load amid disc activity ends soon. */
void cdrom_accelerate_after_savestate(void);

/* ---- frontend (the save-state menu's host half) --------------------------------------------- */

/* The on-screen message after a save (is_load 0) or load, ok or failed. */
void psx_frontend_on_savestate_notify(int is_load, int slot, int ok);
/* After a good slot load: presentation, audio and pacing resynchronised. */
void psx_frontend_on_savestate_loaded(void);

#ifdef __cplusplus
}
#endif
#endif
