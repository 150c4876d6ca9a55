/* Calls from interpreted RAM code: a JAL or JALR runs its callee natively (an overlay shard
 * function, or translated code through a nested dispatch) and the interpreter continues after
 * the call; only callees in dirty RAM are interpreted in line. Also the watch ring of JALR calls
 * inside an address window. Compiles as C and C++. */
#ifndef FERRULE_RAMCODE_INTERP_CALLS_H
#define FERRULE_RAMCODE_INTERP_CALLS_H

#include <stdint.h>

#include "core/psx_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Outcome of the last nested call: 11 the bail flag was set, 12 the callee left a pc, 13 returned. */
extern int32_t g_nl_exit_code;

/* Watch window of JALR call pcs, [lo, hi); off when lo >= hi (set by the debug server). */
extern uint32_t g_callret_lo;
extern uint32_t g_callret_hi;
extern uint64_t g_callret_seq; /* records started */

typedef struct CallRetRecord {
  uint64_t cycle;      /* at the call */
  uint32_t frame;      /* low 32 bits of the frame counter */
  uint32_t call_pc;
  uint32_t target;
  uint32_t sp;         /* r29 after the delay slot */
  uint32_t ra;
  uint32_t s0;
  uint32_t s3;
  uint32_t exit_code;  /* 0 while the call runs */
  uint32_t exit_pc;
  uint32_t exit_ra, exit_sp, exit_s0, exit_s3, exit_v0;
  uint32_t exit_bail;
  uint32_t exit_rfe_pending;
  uint32_t exit_escape_reason;
  uint32_t exit_in_exception;
  uint32_t static_hits;   /* at the call; their increase once completed */
  uint32_t interp_blocks;
  uint32_t dispatches;
  uint32_t exit_func_addr;
} CallRetRecord;

#define CALLRET_RING_SIZE 64u
extern CallRetRecord g_callret_ring[CALLRET_RING_SIZE]; /* slot = sequence & 63 */

/* Exit codes of a call from interpreted code. */
#define CALL_EXIT_TRANSFER      1u   /* plain transfer (precise slice or lockstep replay) */
#define CALL_EXIT_NATIVE_BAIL   7u   /* native callee ran with the bail flag set */
#define CALL_EXIT_NATIVE_PC     8u   /* native callee left a successor */
#define CALL_EXIT_NATIVE_BROKEN 9u   /* native callee broke the calling convention */
#define CALL_EXIT_NATIVE_RET    10u  /* native callee returned; the interpreter continues */
#define CALL_EXIT_NATIVE_MOVED  266u /* as 10, but the interrupt check moved pc or set the bail */
#define CALL_EXIT_INLINE        14u  /* dirty callee, interpreted in line */
#define CALL_EXIT_MOVED_FLAG    0x100u

/* The call protocol after the link and the delay slot of a JAL (is_jalr 0) or JALR at pc;
 * link_reg is the register that received pc + 8. Results as exec_one_fetched. */
int32_t interp_call(CPUState *cpu, uint32_t pc, uint32_t target, int32_t is_jalr, uint32_t link_reg,
                    uint32_t *next);

/* Runs translated or other code from target until it returns to ret; 0 with *next = ret when it
 * returned and the interpreter goes on there, 1 when control went elsewhere (cpu->pc). */
int32_t dispatch_nonlocal_call(CPUState *cpu, uint32_t target, uint32_t ret, uint32_t *next);

int32_t callret_armed(void);
/* Starts a watch record for the JALR at pc; returns its slot. */
uint32_t callret_begin(const CPUState *cpu, uint32_t pc, uint32_t target);
void callret_end(uint32_t slot, const CPUState *cpu, uint32_t exit_code);

#ifdef __cplusplus
}
#endif
#endif
