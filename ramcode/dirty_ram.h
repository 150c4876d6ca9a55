/* RAM code dispatch: runs guest addresses that have no translated code, through a native overlay
 * shard or the interpreter, with per-address statistics, the execution phase, interrupt pumping
 * and the exception-return sentinel; and the interpreter's hooks into the machine core.
 * Compiles as C and C++. */
#ifndef FERRULE_RAMCODE_DIRTY_RAM_H
#define FERRULE_RAMCODE_DIRTY_RAM_H

#include <stdint.h>

#include "core/psx_abi.h"
#include "ramcode/dirty_ram_diag.h"
#include "ramcode/precise_slice.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Which kind of code runs (read without locks by the phase sampler and the event ring). */
#define EXEC_PHASE_STATIC      0 /* translated code */
#define EXEC_PHASE_RAMCODE     1 /* interpreter or RAM-code dispatch */
#define EXEC_PHASE_NATIVE      2 /* a native overlay shard call */
#define EXEC_PHASE_STATIC_CALL 3 /* translated code called from interpreted or native code */
#define EXEC_PHASE_GPU         4 /* the GPU command port */
extern int32_t g_exec_phase;
extern int32_t g_dirty_interp_active; /* 1 while a RAM-code dispatch runs */

/* Physical bounds of the game's static text image; start-up sets both. */
extern uint32_t g_text_image_lo;        /* 0x10000 until set */
extern uint32_t g_overlay_region_floor; /* 0x98000 until set */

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

/* One bit per RAM word set for every interpreted entry address (bit (phys >> 2) & 31 of word
 * phys >> 7). */
extern uint32_t g_dirty_ram_dispatch_pc_bitmap[16384];

extern uint32_t g_dirty_interp_chain_target; /* successor left by the previous block (0 after use) */
/* Resume pc and site code published while RAM code calls the interrupt check (0 otherwise). */
extern uint32_t g_dirty_safe_resume_pc;
extern int32_t g_cosim_dirty_pump_site;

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
extern uint64_t g_dirty_ram_insns_run;      /* instructions interpreted, delay slots included */
extern uint64_t g_dirty_ram_blocks_run;
extern uint64_t g_dirty_ram_native_handoffs; /* interpreted branches continued in a shard */
extern uint64_t g_dirty_ram_guard_yields;
extern uint64_t g_dirty_ram_aborts;         /* unsupported instructions */
extern uint64_t g_dirty_ram_unsupported_midblock;
extern uint64_t g_dirty_pump_count;
extern uint64_t g_dirty_pump_max_gap_insns;
extern uint64_t g_sentinel_reach_dirty;
extern uint64_t g_sentinel_reach_traps;
extern uint64_t g_async_rfe_fire_count;
extern uint64_t g_pczero_count;
extern uint32_t g_sentinel_reach_async; /* async resume pc seen at the last sentinel dispatch */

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

/* Runs the guest code at pc (any segment) until it leaves RAM code, reaches stop_pc (0 = none)
 * or yields; 1 when handled (cpu->pc: the successor, 0 = the callee returned to r31), 0 when
 * nothing could run there. */
int32_t dirty_ram_dispatch(CPUState *cpu, uint32_t pc, uint32_t stop_pc);

/* Runs code that has no translated function (a dispatch miss in RAM, in the BIOS ROM or in
 * game text the generator did not reach) in the interpreter until control reaches code that has
 * one, reaches stop_pc (0 = none) or yields; 1 when it ran, 0 when the first instruction cannot
 * run there. */
int32_t dirty_ram_run_untranslated(CPUState *cpu, uint32_t pc, uint32_t stop_pc);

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
void dirty_ram_ld_delay_discard(void);
/* After a snapshot load: no stale gap may trigger an interrupt pump. */
void dirty_ram_irq_ambient_resync_after_restore(void);

/* Forget the cached PSX_RECURSION_LIMIT and PSX_DIRTY_ENTRY_POLL (tests). */
void dirty_ram_reset_env(void);
#ifdef __cplusplus
}
#endif
#endif
