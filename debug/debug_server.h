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

/* ---- debug/debug_server.cpp: life, status, the exchange -------------------------------------
 * The server listens on 127.0.0.1 only and answers one request line per connection. Every request
 * carries the token that debug_server_init writes to DEBUG_SERVER_TOKEN_FILE in the working
 * folder (owner-only, removed at shutdown). */
#define DEBUG_SERVER_DEFAULT_PORT 4370
#define DEBUG_SERVER_TOKEN_FILE "psx_debug_token"

/* Starts the server (a port above 0 replaces the default). Failures are printed. */
void debug_server_init(int port);
/* Stops the io thread, closes the listener and removes the token file; harmless when never
 * started. */
void debug_server_shutdown(void);
/* Serves pending requests on the emulation thread; returns at once when the server never started. */
void debug_server_poll(void);
/* Whether the server listens, its port and the last socket error; each pointer may be null. */
void debug_server_get_status(int *listening, int *port, int *last_error);
/* 1 while a client socket is held between requests: never (0). */
int debug_server_is_connected(void);
void debug_server_set_cpu(CPUState *cpu);
/* Guest ra (r31) and sp (r29) of the registered CPU context; 0 without one. */
uint32_t debug_guest_ra(void);
uint32_t debug_guest_sp(void);
/* Milliseconds spent sending replies, and the dropped-reply count (always 0). */
uint64_t debug_server_get_tcp_stall_ms(void);
int debug_server_get_tcp_drops(void);
/* FMV quiet: while set, debug_server_record_frame only advances the frame counter. Allowed unless
 * PSX_DEBUG_FMV_QUIET begins with '0'. Returns the new flag. */
int debug_server_set_fmv_quiet(int on);
int debug_server_fmv_quiet(void);
/* Stores the address in g_psx_last_fn_entry. */
void debug_server_log_call_entry_fn(uint32_t addr);

/* ---- debug/debug_cmd_session.cpp: frame history and the access recording -------------------- */
/* Records the end of one guest frame into the frame history (no caller in this system). */
void debug_server_record_frame(void);
/* During a recorded frame: logs loads inside the read-watch range. */
void debug_server_trace_ram_read_watch(uint32_t ram_offset, uint32_t value);

#ifdef __cplusplus
}
#endif
#endif
