/* The GPU: the GP0/GP1 ports and GPUREAD, the VRAM array, GPUSTAT, the VBlank hand-off to the
 * host, the display geometry and the snapshot section of the registers. The register state is in
 * gpu/gpu_state.h, the VRAM dirty rows in gpu/gpu_vram_dirty.h. Compiles as C and C++. */
#ifndef FERRULE_GPU_GPU_H
#define FERRULE_GPU_GPU_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The GPU's device record (gpu/gpu_device.cpp): GP0, GP1, its reset, resync and snapshot
 * section 7, the VBlank hand-off and the DMA channel 2 wiring. */
extern const struct PsxDevice gpu_device;

/* ---- gpu_commands.cpp: the command processor ------------------------------------------------- */

/* Machine start, after the renderer was chosen: gpu_reset_state(1). */
void gpu_init(void);
/* Registers and progress to their reset values and the renderer re-initialised with the VRAM
 * array; clear_vram nonzero also zeroes VRAM (and marks every row dirty). */
void gpu_reset_state(int32_t clear_vram);
/* The guest address the next GP0 word came from (its RAM address for DMA). */
void gpu_set_gp0_source(uint32_t address);
/* One GP0 word, exactly as a CPU store to 0x1F801810 would write it. */
void gpu_write_gp0(uint32_t word);
/* count GP0 words from consecutive guest addresses, the first at source: the same as
 * gpu_set_gp0_source and gpu_write_gp0 for each in turn. */
void gpu_write_gp0_words(const uint32_t *words, uint32_t count, uint32_t source);
/* One GP1 display-control command (a store to 0x1F801814); bits 24-29 select it. */
void gpu_write_gp1(uint32_t word);
/* The next two pixels of a VRAM-to-CPU transfer, else the latch (a load from 0x1F801810). */
uint32_t gpu_read_gpuread(void);
/* The VRAM array: 1024 x 512 pixels of 16 bits, row-major. */
uint16_t *gpu_get_vram(void);
/* Words of a GP0 command including the command word; -1 polyline, 0 not a command. */
int32_t gp0_command_word_count(uint8_t opcode);

/* ---- gpu_display.cpp: GPUSTAT, VBlank and the display geometry -------------------------------- */

typedef struct GpuDisplayInfo {
  uint32_t display_x;       /* VRAM x of the displayed area */
  uint32_t display_y;       /* VRAM y of the displayed area */
  uint32_t width;           /* displayed width in VRAM pixels, 4-640 */
  uint32_t height;          /* picture rows: the vertical display range, doubled when interlaced */
  uint32_t canvas_height;   /* rows of the output picture: the same as height */
  uint32_t canvas_top;      /* output row where the picture starts: always 0 */
  uint32_t skipped_rows;    /* picture rows not shown: always 0 */
  int32_t screen_offset_y;  /* picture centre from the standard window centre, output rows */
  uint32_t depth24;         /* 1: the display is 24-bit */
  uint32_t disabled;        /* 1: the display is switched off */
} GpuDisplayInfo;

typedef void (*GpuVblankCallback)(void);

/* GPUSTAT, as a CPU load from 0x1F801814 returns it (it also counts the poll). */
uint32_t gpu_read_gpustat(void);
/* Cycles for which GPUSTAT reads keep their value (device record read_holds): until a store or a
 * device event, but none while the poll watchdog (PSX_POLLHACK_VBLANK) counts the reads. */
uint32_t gpu_gpustat_holds(void);
/* The GPU's work at each VBlank (the scheduler calls it every 564480 guest cycles). */
void gpu_vblank_tick(void);
/* The host's per-frame function (null: none). */
void gpu_set_vblank_callback(GpuVblankCallback callback);
/* At the block-end safe point: runs the callback for a deferred present. */
void gpu_vblank_flush_present(void);
/* Drops a pending deferred present and clears the flush guard. */
void gpu_vblank_clear_deferred_present(void);
/* Clears the flush guard (after a jump left a running present). */
void gpu_vblank_release_present_flush_guard(void);
/* Sets a present pending unless one is; returns the previous pending count. */
int32_t gpu_vblank_arm_deferred_present(void);
int32_t gpu_vblank_present_pending(void);
/* The display geometry from the display registers. */
void gpu_get_display_info(GpuDisplayInfo *info);
/* Fake VBlank edges of the GPUSTAT poll watchdog. */
extern uint64_t g_pollhack_vblank_count;
/* For tests: forget the cached PSX_POLLHACK_VBLANK answer. */
void gpu_pollhack_reset_for_tests(void);

/* ---- gpu_snapshot.cpp: the register section (snapshot section 7) and VRAM (section 8) --------- */

#define GPU_SNAPSHOT_BYTES 288u
#define GPU_VRAM_SNAPSHOT_BYTES 1048576u

struct PstCursor;
/* Section 7 in either direction (loading 1: read into a copy, every field checked, taken only
 * when all of it is sound; then the drawing area is sent to the renderer). 1 on success. */
int32_t gpu_snapshot_walk(struct PstCursor *c, int32_t loading);
/* Section 8: the whole VRAM through the renderer (read back on save; on load exactly 1 MiB). */
int32_t gpu_vram_snapshot_walk(struct PstCursor *c, int32_t loading);

/* 288. */
size_t gpu_snapshot_bytes(void);
/* Writes the section into dst (at least 288 bytes); nonzero when every field was written. */
int32_t gpu_snapshot_write(uint8_t *dst);
/* Restores a section of exactly 288 bytes whose every field is in range: 1; else 0 and nothing
 * changes. */
int32_t gpu_snapshot_read(const uint8_t *src, size_t size);
size_t gpu_cosim_snapshot_bytes(void);
int32_t gpu_cosim_snapshot_write(uint8_t *dst);
/* The registers as text, " name value" each (hexadecimal); always terminated. */
void gpu_cosim_dump(char *buf, size_t size);

#ifdef __cplusplus
}
#endif
#endif
