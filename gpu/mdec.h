/* MDEC: the console's macroblock decoder for movies. Commands and parameters come in through the
 * data port or DMA channel 0, decoded pixels go out through the data port or DMA channel 1.
 * Compiles as C and C++. */
#ifndef FERRULE_GPU_MDEC_H
#define FERRULE_GPU_MDEC_H

#include <stdint.h>

#include "core/snapshot/pst_cursor.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The MDEC's device record (gpu/mdec_device.cpp), with the DMA channel 0 and 1 wiring. */
extern const struct PsxDevice mdec_device;

/* Start-up state and the SIMD self-test (aborts on a difference); once before the guest runs. */
void mdec_init(void);

/* Input (DMA channel 0): 1 when words can be taken; feed a run (returns how many were taken) or
 * one word. */
int mdec_dma_write_ready(void);
uint32_t mdec_dma_write_words(const uint32_t *words, uint32_t count);
void mdec_dma_write_word(uint32_t word);
/* Output (DMA channel 1): 1 while decoded words wait; the next one (0 when none is left); a run of
 * up to count words in data-port order (returns how many were stored). */
int mdec_dma_read_ready(void);
/* Where the next word goes, in words from the address the transfer would give it: channel 1 lays
 * the data port's 8 x 8 colour blocks out as 16 x 16 macroblocks (0 for monochrome output). */
int32_t mdec_dma_read_offset(void);
uint32_t mdec_dma_read_word(void);
uint32_t mdec_dma_read_words(uint32_t *dst, uint32_t count);

/* Registers (word-aligned physical addresses): 0x1F801820 pops decoded data / takes commands and
 * parameters, 0x1F801824 is the status word / the control register. */
uint32_t mdec_read(uint32_t address);
void mdec_write(uint32_t address, uint32_t value);

/* Decode commands executed since start-up. */
uint32_t mdec_get_decode_count(void);
/* 1 when a colour decode ended within the last `frames` units of 338,688 cycles (plus half one). */
int mdec_recently_active(uint32_t frames);
/* Cycles since the last colour decode; all ones before the first one. */
uint64_t mdec_color_age_cycles(void);

/* ---- snapshot section 15 ---------------------------------------------------------------------- */

#define MDEC_SNAPSHOT_VERSION 1u
#define MDEC_SNAPSHOT_HEADER_BYTES 340u
#define MDEC_SNAPSHOT_MAX_INPUT 4194304u  /* halfwords */
#define MDEC_SNAPSHOT_MAX_OUTPUT 8388608u /* bytes */

/* 340 + 2 x collected halfwords + output bytes, or 0 when that does not fit in 32 bits. */
uint32_t mdec_snapshot_bytes(void);
/* Writes the section into dst (mdec_snapshot_bytes() bytes); nothing for a null dst. */
void mdec_snapshot_write(uint8_t *dst);
/* Restores the section; 1 restored, 0 refused (the MDEC is then unchanged). */
int mdec_snapshot_read(const uint8_t *src, uint32_t size);
/* The device record's walk: writes (or counts, with a null cursor) or reads the whole rest. */
int mdec_snapshot_walk(PstCursor *c, int loading);

/* ---- diagnostics ------------------------------------------------------------------------------ */

typedef struct MdecDebugState {
  uint32_t command, expected_halfwords, input_count, output_size, output_pos, output_depth, output_signed,
      output_bit15, busy, input_full, enable_dma_in, enable_dma_out, last_status, decode_macroblocks,
      decode_blocks, decode_stop_reason, decode_input_pos, decode_input_end, dma_in_words, dma_out_words,
      dma_read_underflows;
} MdecDebugState;

/* One trace ring entry (the ring is kept for the debug server; nothing appends to it). */
typedef struct MdecTraceEntry {
  uint64_t seq;
  uint32_t frame, kind;
  uint32_t value, command, input_count, expected_halfwords, output_size, output_pos, macroblocks, blocks,
      stop_reason, underruns;
} MdecTraceEntry;

#define MDEC_TRACE_ENTRIES 4096u

void mdec_debug_get_state(MdecDebugState *out);
uint64_t mdec_debug_get_event_total(void);
uint32_t mdec_debug_copy_events(uint64_t first, uint64_t end, MdecTraceEntry *out, uint32_t max);
void mdec_debug_clear(void);
/* Tests: one event into the ring in its own numbering (nothing in the product appends). */
void mdec_debug_test_append(const MdecTraceEntry *e);

/* Diagnostic hooks at the start and end of each DMA transfer. */
void mdec_debug_dma_in_start(uint32_t address);
void mdec_debug_dma_out_start(uint32_t address);
void mdec_debug_dma_in_end(uint32_t address, uint32_t words);
void mdec_debug_dma_out_end(uint32_t address, uint32_t words);

#ifdef __cplusplus
}
#endif
#endif
