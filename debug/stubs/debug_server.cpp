// Stand-in for debug/debug_server (the debug server) until it is built: never started.
#include "debug/debug_server.h"

extern "C" {
CPUState *debug_cpu_ptr;
int32_t g_ram_read_watch_active;
uint32_t g_async_rfe_resume_pc;

void debug_server_poll(void) {}

void debug_server_get_status(int *listening, int *port, int *last_error) {
  if (listening) *listening = 0;
  if (port) *port = 4370;
  if (last_error) *last_error = 0;
}

void debug_server_set_cpu(CPUState *cpu) { debug_cpu_ptr = cpu; }
void debug_server_trace_ram_read_watch(uint32_t, uint32_t) {}
void ds_note_thread_switch(void) {}
}


extern "C" void debug_server_shutdown(void) {}
