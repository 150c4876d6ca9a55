// Stand-in for the debug server's freeze-dump writers (its stores are not built yet): every
// store is absent, so each section is [] and the transport has sent nothing.
#include "debug/freeze_dump_stores.h"

extern "C" {
void debug_server_freeze_dump_wtrace_all_json(FreezeDumpFile *f, uint32_t) { freeze_dump_puts(f, "[]"); }
void debug_server_freeze_dump_wtrace_json(FreezeDumpFile *f, uint32_t) { freeze_dump_puts(f, "[]"); }
void debug_server_freeze_dump_frame_history_json(FreezeDumpFile *f, uint32_t) { freeze_dump_puts(f, "[]"); }
void debug_server_freeze_dump_thread_trace_json(FreezeDumpFile *f, uint32_t) { freeze_dump_puts(f, "[]"); }
void debug_server_freeze_dump_restore_trace_json(FreezeDumpFile *f, uint32_t) { freeze_dump_puts(f, "[]"); }
void debug_server_freeze_dump_fn_entry_json(FreezeDumpFile *f, uint32_t) { freeze_dump_puts(f, "[]"); }
uint64_t debug_server_get_tcp_stall_ms(void) { return 0; }
int debug_server_get_tcp_drops(void) { return 0; }
}
