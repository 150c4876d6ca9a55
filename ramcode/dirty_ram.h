/* RAM code dispatch: runs guest addresses that have no translated code, through a native overlay
 * shard or the interpreter, with per-address statistics, the execution phase, interrupt pumping
 * and the exception-return sentinel; and the interpreter's hooks into the machine core.
 * Compiles as C and C++. */
#ifndef FERRULE_RAMCODE_DIRTY_RAM_H
#define FERRULE_RAMCODE_DIRTY_RAM_H

#include <stdint.h>

#include "core/exec_state.h"
#include "core/psx_abi.h"
#include "core/ramcode_hooks.h"
#include "ramcode/dirty_ram_diag.h"
#include "ramcode/precise_slice.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The execution phase and activity: core/exec_state.h. What the core calls here (the text image
 * bounds, the entry bitmap, the sentinel counters, dispatch and the resync after a load):
 * core/ramcode_hooks.h. */

/* Runs code that has no translated function (a dispatch miss in RAM, in the BIOS ROM, in an
 * expansion region or in game text the generator did not reach) in the interpreter until control
 * reaches code that has one, reaches stop_pc (0 = none) or yields; 1 when it ran, 0 when pc is
 * misaligned or no instruction can be fetched there (the miss raises those exceptions itself). The dispatch miss calls it (through core/services.h) unless fail-fast is on. */
int32_t dirty_ram_run_untranslated(CPUState *cpu, uint32_t pc, uint32_t stop_pc);
/* After a snapshot load: forget the kernel-area delayed load; no stale gap may trigger an
 * interrupt pump. */
void dirty_ram_ld_delay_discard(void);
void dirty_ram_irq_ambient_resync_after_restore(void);

/* Statistics per entry address. */
typedef struct DirtyRamPcEntry {
  uint32_t pc;          /* physical; 0 = free slot */
  uint64_t dispatches;
  uint64_t insns;       /* instructions interpreted in blocks entered here */
  uint64_t unchained;   /* entries that were not the previous block's successor */
} DirtyRamPcEntry;
#define DIRTY_RAM_PC_TABLE_SIZE 262144u
#define DIRTY_RAM_PC_PROBE_MAX  128u
extern DirtyRamPcEntry g_dirty_ram_pc_table[DIRTY_RAM_PC_TABLE_SIZE];
/* The entry of a physical address, or null when it holds none. */
const DirtyRamPcEntry *dirty_ram_pc_entry(uint32_t phys);

extern uint32_t g_dirty_interp_chain_target; /* successor left by the previous block (0 after use) */

/* Interrupt-check site codes. */
#define DIRTY_PUMP_BRANCH    1 /* after a taken transfer */
#define DIRTY_PUMP_STOP      2 /* reached the stop pc */
#define DIRTY_PUMP_CLEAN     3 /* the next instruction is not dirty */
#define DIRTY_PUMP_GUARD     4 /* the instruction guard stopped a block */
#define DIRTY_PUMP_CALL_RET  5 /* a call from interpreted code returned */
#define DIRTY_PUMP_END       6 /* end of a dispatch after 4096 instructions */
#define DIRTY_PUMP_SLICE     7 /* a precise slice */

#define DIRTY_RAM_INSN_GUARD 1000000u /* instructions one dispatch may interpret */

/* Counters, only incremented. */
extern uint64_t g_dirty_window_dispatches;  /* interpreted entries */
/* g_dirty_ram_insns_run, instructions interpreted with delay slots: core/ramcode_hooks.h */
extern uint64_t g_dirty_ram_blocks_run;
extern uint64_t g_dirty_ram_native_handoffs; /* interpreted branches continued in a shard */
extern uint64_t g_dirty_ram_guard_yields;
extern uint64_t g_dirty_ram_aborts;         /* unsupported instructions */
extern uint64_t g_dirty_ram_unsupported_midblock;
extern uint64_t g_dirty_pump_count;
extern uint64_t g_dirty_pump_max_gap_insns;
extern uint64_t g_sentinel_reach_dirty;
extern uint64_t g_pczero_count;

/* The last instruction that stopped a block after progress (or the instruction guard). */
extern const char *g_dirty_ram_last_unsupported_reason;
extern uint32_t g_dirty_ram_last_unsupported_insn;
extern uint32_t g_dirty_ram_last_unsupported_pc;
extern uint32_t g_dirty_ram_last_unsupported_insns; /* instructions completed in that dispatch */
extern uint32_t g_dirty_ram_last_unsupported_entry_sp;
extern uint32_t g_dirty_ram_last_unsupported_entry_ra;
extern uint32_t g_dirty_ram_last_unsupported_entry;

/* The first dispatch that ended without a successor. */
extern int32_t g_pczero_latched;
extern uint32_t g_pczero_addr, g_pczero_ra, g_pczero_in_exc, g_pczero_async_rfe, g_pczero_dirty_safe;

/* The decodability test for an entry word that is not known dirty. */
int32_t dirty_ram_word_decodable(uint32_t word);

/* The interrupt check of RAM code: publishes resume and site for its duration, then restores the
 * previous site and either the previous resume pc (keep_resume 1) or 0. */
void dirty_ram_irq_check(CPUState *cpu, uint32_t resume, int32_t site, int32_t keep_resume);
/* Records the current instruction count as the last interrupt check. */
void dirty_ram_note_pump(void);

/* Execution phase and activity, for the sampler and the event ring. */
int32_t psx_exec_phase(void);
int dirty_ram_interp_is_active(void);
/* The kernel-area delayed load: write it now (returns its register, 0 when none), or forget it
 * (after a snapshot load). */
uint32_t dirty_ram_ld_delay_flush(uint32_t *gpr);

/* Forget the cached PSX_RECURSION_LIMIT and PSX_DIRTY_ENTRY_POLL (tests). */
void dirty_ram_reset_env(void);
#ifdef __cplusplus
}
#endif
#endif
