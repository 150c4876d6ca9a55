/* Precise slices: a native overlay shard hands one block to the interpreter, which runs it one
 * instruction at a time and takes a deliverable interrupt at the exact instruction. Compiles as
 * C and C++. */
#ifndef FERRULE_RAMCODE_PRECISE_SLICE_H
#define FERRULE_RAMCODE_PRECISE_SLICE_H

#include <stdint.h>

#include "core/exec_state.h"
#include "core/psx_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

extern int32_t g_psx_precise_slice; /* slices enabled (PSX_PRECISE_SLICE) */
/* g_precise_mode (a slice runs): core/exec_state.h. */

extern uint64_t g_slice_fired;     /* slices run */
extern uint64_t g_slice_irq_taken; /* interrupts delivered inside slices */
extern int32_t g_slice_entry_deliverable;
extern uint32_t g_slice_last_block, g_slice_last_first_pc, g_slice_last_first_insn;
extern uint32_t g_slice_last_committed, g_slice_last_istat, g_slice_last_imask, g_slice_last_sr;
extern int32_t g_slice_exit_pc, g_slice_exit_reason, g_slice_exit_iter, g_slice_exit_want;
extern int32_t g_slice_exit_dispatchable, g_slice_exit_dirty, g_slice_exit_in_text;

/* Exit reasons of a slice. */
#define SLICE_EXIT_NONE        0
#define SLICE_EXIT_BLOCK_END   1 /* a taken transfer, or an interrupt was delivered */
#define SLICE_EXIT_UNSUPPORTED 2
#define SLICE_EXIT_BAIL        3
#define SLICE_EXIT_CAP         4 /* 200,000 instructions */
#define SLICE_INSN_CAP         200000

/* Reads PSX_PRECISE_SLICE (on when it begins with '1'); returns the setting. */
int32_t psx_precise_slice_init_from_env(void);
/* 1 when the interpreter ran the block at block_pc (cpu->pc: where to continue), 0 when the
 * shard must run it itself. */
int32_t psx_slice_block_impl(CPUState *cpu, uint32_t block_pc, uint32_t budget, int32_t force);
/* Forget the cached PSX_PRECISE_ALWAYS and PSX_PRECISE_MARGIN (tests). */
void psx_precise_slice_reset_env(void);

#ifdef __cplusplus
}
#endif
#endif
