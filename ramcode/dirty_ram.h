/* RAM code execution: the interpreter's hooks into the machine core. Compiles as C and C++. */
#ifndef FERRULE_RAMCODE_DIRTY_RAM_H
#define FERRULE_RAMCODE_DIRTY_RAM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern int32_t g_precise_mode; /* the interpreter runs a precise slice */

/* After a snapshot load: drop the interpreter's pending load delay and resync its interrupt
 * bookkeeping. */
void dirty_ram_ld_delay_discard(void);
void dirty_ram_irq_ambient_resync_after_restore(void);

/* Nonzero while RAM code is being interpreted. */
int dirty_ram_interp_is_active(void);
/* Game text image: 1 when a reference text image is registered; clearing the dirty-page bits of
 * the game text pages (when the game starts). */
int dirty_ram_text_image_registered(void);
void dirty_ram_clear_image_baseline(void);

/* Freeze flag of the RAM-code instruction log. */
extern int g_insn_log_frozen;

/* The interpreter's last unsupported instruction: how many were met inside a block, where, the
 * instruction word, why (text or null), the block's entry with its ra and sp, and the
 * instructions run in the block before it. */
extern uint64_t g_dirty_ram_unsupported_midblock;
extern uint32_t g_dirty_ram_last_unsupported_pc;
extern uint32_t g_dirty_ram_last_unsupported_insn;
extern const char *g_dirty_ram_last_unsupported_reason;
extern uint32_t g_dirty_ram_last_unsupported_entry;
extern uint32_t g_dirty_ram_last_unsupported_entry_ra;
extern uint32_t g_dirty_ram_last_unsupported_entry_sp;
extern uint32_t g_dirty_ram_last_unsupported_insns;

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
