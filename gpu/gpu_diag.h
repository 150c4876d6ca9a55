/* What the command processor and display timing tell the GPU diagnostics: command counters, the
 * packet ring, the transfer histories, the draw-offset statistics and the split-screen trace.
 * Compiles as C and C++. */
#ifndef FERRULE_GPU_GPU_DIAG_H
#define FERRULE_GPU_GPU_DIAG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Every GP0 word (counted inline by the command processor). */
extern uint64_t gp0_write_count;
/* An executed command (or a polyline start): its opcode count, and its class counter (no-op,
 * fill, draw, copy, environment). */
void gpu_diag_count_opcode(uint8_t opcode);
void gpu_diag_count_class(uint8_t opcode);
/* The packet ring: the command's words (count of them) and gp0_cmd_source_addr. */
void gp0_ring_record(const uint32_t *words, int32_t count);
/* E3h/E4h: the drawing area changed (the split-screen trace reads the registers). */
void split_trace_note_draw_area(void);
/* E5h: the y offset joins the running frame's statistics. */
void gpu_diag_note_draw_offset_y(int32_t y);
/* CPU-to-VRAM: a transfer starts; each of its data words while the transfer has a history
 * record (a0_capture_slot >= 0). */
extern int32_t a0_capture_slot;
void gpu_diag_a0_begin(uint32_t x, uint32_t y, uint32_t w, uint32_t h);
void gpu_diag_a0_word(uint32_t word);
/* VRAM-to-CPU: a transfer starts; each GPUREAD result (ended: the transfer finished with it). */
void gpu_diag_c0_begin(uint32_t x, uint32_t y, uint32_t w, uint32_t h);
void gpu_diag_c0_result(uint32_t value, int32_t ended);
/* At each VBlank: the frame's draw-offset statistics and split-screen trace are closed. */
void gpu_diag_vblank(void);
/* gpu_reset_state: the split-screen trace starts again. */
void gpu_diag_reset_split_trace(void);
/* Frames since the game last drew into the left / right half of the display (saturating at 255),
 * kept by the split-screen trace at each VBlank. */
extern uint8_t split_recent_left_age;
extern uint8_t split_recent_right_age;

#ifdef __cplusplus
}
#endif
#endif
