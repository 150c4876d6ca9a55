/* The local JSON-lines debug server: its life, status and the registered CPU context, and the
 * hooks of it that the machine core calls. Compiles as C and C++. */
#ifndef FERRULE_DEBUG_DEBUG_SERVER_H
#define FERRULE_DEBUG_DEBUG_SERVER_H

#include <stdint.h>

#include "core/bus/memory.h"
#include "core/psx_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The CPU context registered with debug_server_set_cpu; null before. */
extern CPUState *debug_cpu_ptr;
/* g_ram_read_watch_active, nonzero only while a RAM read-watch range is set: core/bus/memory.h */
/* A resume pc armed by a debug command: a dispatch of the exception-return sentinel outside a
 * handler continues there (0: none). */
extern uint32_t g_async_rfe_resume_pc;

/* Serves pending requests on the emulation thread; returns at once when the server never started. */
void debug_server_poll(void);
/* Whether the server listens, its port and the last socket error; each pointer may be null. */
void debug_server_get_status(int *listening, int *port, int *last_error);
void debug_server_set_cpu(CPUState *cpu);
/* During a recorded frame: logs loads inside the read-watch range. */
void debug_server_trace_ram_read_watch(uint32_t ram_offset, uint32_t value);
/* Counts a BIOS thread switch. */
void ds_note_thread_switch(void);

#ifdef __cplusplus
}
#endif
#endif
