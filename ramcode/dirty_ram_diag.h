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

/* Per-frame dispatch counts of one address: the newest 32 closed frames and the running one. */
typedef struct DispatchSiteRecord {
  struct {
    uint32_t frame, count;
    uint64_t cycle;
  } history[32];
  uint64_t seq;       /* frames closed */
  uint32_t cur_count;
  uint32_t cur_frame; /* 0xFFFFFFFF before the first dispatch */
  uint32_t max_per_frame;
} DispatchSiteRecord;
extern DispatchSiteRecord g_site_dd954, g_site_dd264, g_site_interp;
/* One site member: "name": {...}, then ",\n"; the length written. */
int site_json(char *buf, int size, const char *name, const DispatchSiteRecord *rec);

/* JSON for the run report: the watched re-entry sites (members, each ending in ",\n") and the
 * cross-mode stack probe (one object). Both return the length written. */
int dirty_ram_re954_json(char *buf, int size);
int dirty_ram_xprobe_json(char *buf, int size);

/* The cross-boundary probe of calls from native overlay code into translated code: thresholds
 * (0 = off) and the first frame at which it may trip, the watched call targets (a text of
 * numbers, or null for none), and the note made before (after = 0) and after each call. */
void dirty_ram_xprobe_arm(int32_t frame_trip, int32_t stk_kb, int32_t warmup);
void dirty_ram_xprobe_watch_set(const char *text);
int32_t dirty_ram_xprobe_watch_get(int32_t index, uint32_t *out);
int32_t dirty_ram_xprobe_watch_count(void);
void dirty_ram_xprobe_call_note(const CPUState *cpu, uint32_t target, uint32_t ret_pc, int32_t after);
/* Mixed-code nesting depth as the probe's records report it. */
extern int32_t g_mixed_depth;

/* The instruction-log entry and the marker exported for generated code: returns nonzero (and
 * does nothing) while the log is frozen. */
typedef struct DirtyRamInsnLogEntry {
  uint64_t seq;
  uint32_t pc, insn, next_pc, target, before_s0, after_s0, sp, ra, v0, v1, a0, a1, a2, a3, t0, t1, t2, frame;
  uint8_t transferred;
} DirtyRamInsnLogEntry;
extern DirtyRamInsnLogEntry g_dirty_ram_insn_log;
extern uint64_t g_dirty_ram_insn_log_seq;
uint64_t dirty_ram_log_marker(uint32_t pc, uint32_t value, uint32_t tag);

#ifdef __cplusplus
}
#endif
#endif
