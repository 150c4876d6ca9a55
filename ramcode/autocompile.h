/* The autocompile service: compiles captured RAM code into overlay shards in a child process.
 * Compiles as C and C++. */
#ifndef FERRULE_RAMCODE_AUTOCOMPILE_H
#define FERRULE_RAMCODE_AUTOCOMPILE_H

#ifdef __cplusplus
extern "C" {
#endif

/* Why the service is degraded; null when it is not. */
const char *autocompile_degraded_reason(void);

#ifdef __cplusplus
}
#endif
#endif
