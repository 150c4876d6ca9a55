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

/* ---- what the debug server and tests read ------------------------------------------------- */

/* One packet of the GP0 ring. */
#define GP0_RING_CAPACITY 0x100000u
#define GP0_RING_MAX_WORDS 12
typedef struct Gp0RingEntry {
  uint32_t frame, seq, src_addr, store_pc, func, ra;
  uint8_t opcode, nwords;
  int16_t ot_rank;
  uint32_t words[GP0_RING_MAX_WORDS];
  uint32_t ra_cand[6]; /* opcode 80h: return addresses found on the guest stack */
  uint32_t sp;         /* opcode 80h: the guest sp */
} Gp0RingEntry;

/* A shaded quad that survived culling: final vertices and 24-bit colours. */
typedef struct GpuShadedQuadCap {
  int32_t x[4], y[4];
  uint32_t color[4];
} GpuShadedQuadCap;
#define GPU_SQ_CAP_MAX 32
extern int32_t sq_cap_armed;
/* The primitive executor's note of a shaded quad (while armed). */
void gpu_diag_shaded_quad(const int32_t x[4], const int32_t y[4], const uint32_t color[4]);

uint64_t gpu_get_gp0_count(void);
void gpu_get_gp0_stats(uint64_t *nop, uint64_t *fill, uint64_t *draw, uint64_t *env, uint64_t *copy);
uint32_t gpu_get_opcode_count(uint32_t opcode);
uint64_t gpu_gp0_ring_total(void);
/* The packet ring on or off (off unless PSX_GP0_RING or the debug server turned it on); returns
 * the new value. */
int32_t gpu_gp0_ring_set(int32_t on);
uint32_t gpu_gp0_ring_capacity(void);
uint32_t gpu_gp0_ring_max_words(void);
int32_t gpu_gp0_ring_dump_frame(uint32_t frame, Gp0RingEntry *items, int32_t count);
void gpu_gp0_ring_frame_span(uint32_t *oldest, uint32_t *newest);
int32_t gpu_get_a0_count(void);
int32_t gpu_get_c0_count(void);
int32_t gpu_get_a0_history(int32_t i, uint16_t *x, uint16_t *y, uint16_t *w, uint16_t *h, uint32_t *d0,
                           uint32_t *d1, uint32_t *words);
int32_t gpu_get_a0_extra(int32_t i, uint32_t *func, uint32_t *sp, uint32_t *ra, uint32_t *s1,
                         uint32_t stack[10]);
int32_t gpu_get_a0_src(int32_t i, uint32_t *s2, uint32_t *a0, uint32_t *a1, uint32_t *frame);
int32_t gpu_get_c0_history(int32_t i, uint16_t *x, uint16_t *y, uint16_t *w, uint16_t *h, uint32_t *func,
                           uint32_t *sp, uint32_t *s1, uint32_t *r0, uint32_t *r1, uint32_t *results);
void gpu_arm_shaded_quad_capture(void);
int32_t gpu_get_shaded_quad_capture(GpuShadedQuadCap *out);
void gpu_get_crtc_debug(uint32_t *x1, uint32_t *x2, uint32_t *y1, uint32_t *y2, uint32_t *hres1,
                        uint32_t *hres2);
void gpu_get_draw_area(int32_t *left, int32_t *top, int32_t *right, int32_t *bottom, int32_t *off_x,
                       int32_t *off_y);
uint16_t gpu_vram_peek(int32_t x, int32_t y);
uint16_t *gpu_get_vram_ptr(void);
uint32_t gpu_get_vram_bytes(void);
/* The y draw offsets of the last closed frame (count 0: none yet). */
void gpu_get_draw_offset_stats(int32_t *min, int32_t *max, int32_t *count);
void gpu_vertical_split_debug(int32_t *active, int32_t *left_age, int32_t *right_age);
int32_t gpu_last_frame_vertical_split_screen(void);

#ifdef __cplusplus
}
#endif
#endif
