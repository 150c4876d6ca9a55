// Stand-in for ramcode/dirty_ram (RAM code execution) until it is built: no interpreter state.
#include "ramcode/dirty_ram.h"

extern "C" {
// Nothing in these stubs writes the globals below: static storage starts them at zero or null, and
// they stay so unless other code stores to them.
int32_t g_precise_mode;
void dirty_ram_ld_delay_discard(void) {}
void dirty_ram_irq_ambient_resync_after_restore(void) {}
int dirty_ram_interp_is_active(void) { return 0; }
int dirty_ram_text_image_registered(void) { return 0; }
void dirty_ram_clear_image_baseline(void) {}
int g_insn_log_frozen;
uint64_t g_dirty_ram_unsupported_midblock;
uint32_t g_dirty_ram_last_unsupported_pc;
uint32_t g_dirty_ram_last_unsupported_insn;
const char *g_dirty_ram_last_unsupported_reason;
uint32_t g_dirty_ram_last_unsupported_entry;
uint32_t g_dirty_ram_last_unsupported_entry_ra;
uint32_t g_dirty_ram_last_unsupported_entry_sp;
uint32_t g_dirty_ram_last_unsupported_insns;
DirtyRamBlockLogEntry g_dirty_ram_block_log;
uint64_t g_dirty_ram_block_log_seq;
// Both JSON writers return 0 and leave the buffer untouched, without even a terminator, so the
// caller must not read it as a string.
int dirty_ram_re954_json(char *, int) { return 0; }
int dirty_ram_xprobe_json(char *, int) { return 0; }
}
