/* VRAM dirty rows: which of the 512 VRAM rows changed since the snapshot writer last stored
 * VRAM. Tracking is off unless gpu_vram_dirty_set_tracking(1) is called (nothing does so): then
 * every query reports all rows as changed and writers skip marking. Writers test
 * g_psx_vram_dirty_tracking inline before marking. Compiles as C and C++. */
#ifndef FERRULE_GPU_GPU_VRAM_DIRTY_H
#define FERRULE_GPU_GPU_VRAM_DIRTY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern int32_t g_psx_vram_dirty_tracking; /* 1 while tracking is on */

/* On: every row counts as changed; off: nothing is recorded. */
void gpu_vram_dirty_set_tracking(int32_t on);
int32_t gpu_vram_dirty_tracking(void);
/* One row (y AND 511), without testing the flag. */
void gpu_vram_dirty_mark_row_impl(uint32_t y);
/* Rows y .. y + count - 1 modulo 512 (count >= 512: all); nothing while tracking is off. */
void gpu_vram_dirty_mark_rows(uint32_t y, uint32_t count);
/* The rows of a rectangle (x does not matter); nothing for w <= 0 or h <= 0. */
void gpu_vram_dirty_mark_rect(int32_t x, int32_t y, int32_t w, int32_t h);
void gpu_vram_dirty_mark_all(void);
void gpu_vram_dirty_clear(void);
/* 1 when any row counts as changed (always while tracking is off). */
int32_t gpu_vram_dirty_any(void);
/* Rows that count as changed (512 while tracking is off). */
uint32_t gpu_vram_dirty_row_count(void);
/* The 8 mask words: bit (y mod 64) of word (y / 64). */
const uint64_t *gpu_vram_dirty_mask(void);
/* PSX_NET_VRAM_DIRTY_VERIFY set, not empty and not starting with '0'; read once. */
int32_t gpu_vram_dirty_verify_enabled(void);

#ifdef __cplusplus
}
#endif
#endif
