/* Crash and exit reports: the process's last-chance handlers and psx_last_run_report.json, written
 * into the working folder whenever the process ends (a normal exit, a fatal halt, a fatal signal,
 * an unknown dispatch the core gives up on). Every buffer on these paths is static.
 * Compiles as C and C++. */
#ifndef FERRULE_DEBUG_CRASH_TRACE_H
#define FERRULE_DEBUG_CRASH_TRACE_H

#include <stdint.h>

#include "core/psx_abi.h"
#include "platform/platform.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_RUN_REPORT_FILE "psx_last_run_report.json"

/* The reason of the first fatal stop; null until then. */
extern const char *g_psx_fatal_reason;
/* The recent-function ring and the recursion function (no part of the system records them). */
extern uint32_t g_psx_recent_fn[64];
extern uint32_t g_psx_recent_fn_i;
extern uint32_t g_psx_recursion_func;

/* Start-up, once, before any other subsystem: the soft-exit (SIGINT, SIGTERM), abort, fault and
 * console handlers and the exit handler. Returns the result of the last registration (0: ok). */
int psx_crash_trace_install_handlers(void);

/* The one way to stop on an unrecoverable fault: writes the report and a fatal freeze dump (first
 * call only) and ends the process with status 1, or keeps serving the debug server while it
 * listens. Never returns. */
void psx_fatal_halt(const char *reason) __attribute__((noreturn));

/* Tags the code path that starts a normal exit (a static text; null is ignored). */
void psx_crash_trace_set_exit_origin(const char *tag);

/* Composes and writes the report; info is given only by the fatal-signal handlers. Returns 1
 * when the report reached the disk. */
int psx_crash_trace_dump(const char *reason, const plat_crash_info *info);

/* The recent-dispatch ring: nothing records into it, so the count stays 0. */
uint32_t crash_trace_dispatch_ring_get(uint64_t index);
uint64_t crash_trace_dispatch_seq_get(void);

/* Soft exit: SIGINT, SIGTERM and the console signals only note the request; the main thread
 * leaves with exit(0) at its next safe point (the interrupt safe point and the run loop call
 * psx_soft_exit_check), so the exit hooks (memory-card flush, report) run. */
void psx_soft_exit_handler(int signo);
int psx_console_ctrl_handler(int event);
int psx_soft_exit_requested(void);
void psx_soft_exit_poll(void);
/* g_psx_soft_exit_pending (core/psx_abi.h): nonzero once a soft exit is asked for; set from the
 * signal handler. */
/* The poll as one predictable branch for hot paths. */
static inline void psx_soft_exit_check(void) {
  if (__builtin_expect(g_psx_soft_exit_pending != 0, 0)) psx_soft_exit_poll();
}

/* The handlers themselves (installed by psx_crash_trace_install_handlers). */
void psx_atexit_handler(void);
void psx_seh_handler(const plat_crash_info *info);
void psx_signal_handler(int signo);

#ifdef __cplusplus
}
#endif
#endif
