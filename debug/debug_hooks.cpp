// The debug server's event hooks: empty in this system.
#include "debug/debug_hooks.h"

extern "C" {
void debug_server_trace_dispatch(uint32_t) {}
void debug_server_log_restore_event(uint32_t, uint32_t, uint32_t) {}
void debug_server_log_thread_event(uint32_t, CPUState *, uint32_t, uint32_t, uint32_t) {}
void debug_server_trace_mmio_read(uint32_t, uint32_t, int) {}
void debug_server_trace_mmio_write(uint32_t, uint32_t, int) {}
void debug_server_trace_write_check(uint32_t, uint32_t, uint32_t, int) {}
void debug_server_log_sio_write(uint32_t, uint32_t, int) {}
void debug_server_wait_if_paused(void) {}
void debug_server_log_probe(CPUState *, uint32_t) {}
void debug_server_cyc_observe(uint32_t, uint64_t) {}
void debug_server_log_call_entry_cpu(CPUState *, uint32_t) {}
}
