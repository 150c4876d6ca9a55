/* The autocompile service: compiles captured RAM code into overlay shards in a child process.
 * Compiles as C and C++. */
#ifndef FERRULE_RAMCODE_AUTOCOMPILE_H
#define FERRULE_RAMCODE_AUTOCOMPILE_H

#ifdef __cplusplus
extern "C" {
#endif

/* Why the service is degraded; null when it is not. */
const char *autocompile_degraded_reason(void);

/* What the code provider table reaches (ramcode/code_provider.h). */
int autocompile_configured(void); /* a compile command is configured */
int autocompile_request(void);    /* starts one compile run; nonzero when it started */
int autocompile_busy(void);       /* a run is in progress or not yet reaped */
void autocompile_poll_main(void); /* emulation thread: commit published shards, reap a finished run */

/* Stops the child (its job killed) and joins the service's threads. */
void autocompile_shutdown(void);

#ifdef __cplusplus
}
#endif
#endif
