/* What the core reads in RAM code execution (ramcode/): the globals the bus and the traps read
 * inline, the RAM-code handler the machine registers with dispatch and the capture hooks the DMA
 * device table wires; declared here so that the core includes nothing above itself. The data is
 * defined in core/ramcode_state.cpp, the calls in ramcode/; the calls go through the services
 * table (core/services.h). Grouped by the module that sets them. Compiles as C and C++. */
#ifndef FERRULE_CORE_RAMCODE_HOOKS_H
#define FERRULE_CORE_RAMCODE_HOOKS_H

#include <stdint.h>

#include "core/psx_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- ramcode/dirty_ram.cpp ----------------------------------------------------------------- */

/* Physical bounds of the game's static text image; start-up sets both. */
extern uint32_t g_text_image_lo;        /* 0x10000 until set */
extern uint32_t g_overlay_region_floor; /* 0x98000 until set */
/* One bit per RAM word set for every interpreted entry address (bit (phys >> 2) & 31 of word
 * phys >> 7). */
extern uint32_t g_dirty_ram_dispatch_pc_bitmap[16384];
/* Interrupt-check site code published while RAM code calls the interrupt check (0 otherwise). */
extern int32_t g_cosim_dirty_pump_site;
extern uint64_t g_sentinel_reach_traps;
extern uint64_t g_async_rfe_fire_count;
extern uint32_t g_sentinel_reach_async; /* async resume pc seen at the last sentinel dispatch */
extern uint64_t g_dirty_ram_insns_run;   /* instructions interpreted */
extern int g_insn_log_frozen;            /* the instruction log stopped (a low-vector dispatch) */

/* Runs the guest code at pc (any segment) until it leaves RAM code, reaches stop_pc (0 = none)
 * or yields; 1 when handled (cpu->pc: the successor, 0 = the callee returned to r31), 0 when
 * nothing could run there. The machine registers it as dispatch's RAM-code handler. */
int32_t dirty_ram_dispatch(CPUState *cpu, uint32_t pc, uint32_t stop_pc);
/* The poll fast-forward's ledger of what an interpreted period counts (core/cpu/poll_skip.h);
 * the machine sets it with the handler. */
struct PsxPollLedger;
void dirty_ram_poll_ledger(struct PsxPollLedger *ledger);
/* The interpreter for untranslated code and the resync after a load: core/services.h. */

/* ---- ramcode/mips_interp.cpp ---------------------------------------------------------------- */

/* RAM code ever executed: one bit per RAM word (bit (phys >> 2) & 31 of word phys >> 7) and one
 * bit per 4 KiB page (bit (phys >> 12) & 31 of word phys >> 17). */
extern uint32_t g_dirty_ram_exec_pc_bitmap[16384];
extern uint32_t g_dirty_ram_exec_page_bitmap[16];

/* ---- ramcode/lockstep (record and replay checkers) ---------------------------------------- */

/* g_ls_mode (0 off, 1 recording, 2 replaying) and g_ls_replay_active: core/psx_abi.h */
/* Nesting counter pausing the recording of bus accesses while above 0. */
extern int32_t g_ls_suppress_record;
/* The bus hooks and the exception note: core/services.h. */

/* ---- ramcode/overlay_capture (capture store of loaded code) ------------------------------- */

/* Before a CD-ROM transfer overwrites RAM [address, address + length): keeps code that has run. */
void overlay_capture_before_dma(uint32_t address, uint32_t length);
/* After a forward CD-ROM transfer completed: records the loaded block. */
void overlay_capture_on_dma(uint32_t address, uint32_t length, const uint8_t *source);

/* ---- ramcode/overlay_loader (native overlay shards) ---------------------------------------- */

/* The bus hooks, the escape clean-ups and the thread-switch bail: core/services.h. */
/* Set while a native shard runs: charges its pending cycles before each store. */
extern void (*g_overlay_flush_pending_cycles)(uint32_t address, uint32_t value);
/* 1 while a shard runs against the interpreter; the bus adds it up per I/O access. */
extern int32_t g_shadow_mmio_watch;

#ifdef __cplusplus
}
#endif
#endif
