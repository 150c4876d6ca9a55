/* Diagnostics of RAM code execution: the re-entry site records, the block, flow and instruction
 * logs with their freeze, and the cross-mode stack probe. Compiles as C and C++. */
#ifndef FERRULE_RAMCODE_DIRTY_RAM_DIAG_H
#define FERRULE_RAMCODE_DIRTY_RAM_DIAG_H

#include <stdint.h>

#include "core/ramcode_hooks.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Per-frame dispatch counts of the two probe addresses 0x8001A954 and 0x80046264. */
void dirty_ram_site_note_dispatch(uint32_t pc);

/* Instruction-log freeze: while the native-call fingerprint log is on, the count of dispatches
 * of the overlay candidate at the freeze address (physical, 0 = off); reaching nth freezes. */
extern uint32_t g_insn_freeze_addr;
extern uint32_t g_insn_freeze_nth;
extern uint32_t g_insn_freeze_count;
/* g_insn_log_frozen, the log stopped at a low-vector dispatch: core/ramcode_hooks.h */

/* The latest block-log record and the number of records made. */
typedef struct DirtyRamBlockLogEntry {
  uint64_t seq;
  uint32_t target, ra, a0, a1, a2, a3, t0, t1, sp, frame;
} DirtyRamBlockLogEntry;
extern DirtyRamBlockLogEntry g_dirty_ram_block_log;
extern uint64_t g_dirty_ram_block_log_seq;

/* JSON for the run report: the watched re-entry sites (members, each ending in ",\n") and the
 * cross-mode stack probe (one object). Both return the length written. */
int dirty_ram_re954_json(char *buf, int size);
int dirty_ram_xprobe_json(char *buf, int size);

#ifdef __cplusplus
}
#endif
#endif
