// Stand-in for ramcode/dirty_ram_diag (RAM code diagnostics) until it is built: nothing recorded.
#include "ramcode/dirty_ram_diag.h"

extern "C" {
void dirty_ram_site_note_dispatch(uint32_t) {}
uint32_t g_insn_freeze_addr;
uint32_t g_insn_freeze_nth;
uint32_t g_insn_freeze_count;
DirtyRamBlockLogEntry g_dirty_ram_block_log;
uint64_t g_dirty_ram_block_log_seq;
int dirty_ram_re954_json(char *, int) { return 0; }
int dirty_ram_xprobe_json(char *, int) { return 0; }
}
