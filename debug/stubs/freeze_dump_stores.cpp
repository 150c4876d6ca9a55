// Stand-in for the debug server's freeze-dump writers (its stores are not built yet): every
// store is absent, so each section is [].
#include "debug/freeze_dump_stores.h"

extern "C" {
void debug_server_freeze_dump_wtrace_all_json(FreezeDumpFile *f, uint32_t) { freeze_dump_puts(f, "[]"); }
void debug_server_freeze_dump_wtrace_json(FreezeDumpFile *f, uint32_t) { freeze_dump_puts(f, "[]"); }
void debug_server_freeze_dump_thread_trace_json(FreezeDumpFile *f, uint32_t) { freeze_dump_puts(f, "[]"); }
void debug_server_freeze_dump_restore_trace_json(FreezeDumpFile *f, uint32_t) { freeze_dump_puts(f, "[]"); }
void debug_server_freeze_dump_fn_entry_json(FreezeDumpFile *f, uint32_t) { freeze_dump_puts(f, "[]"); }
}
