/* The autocompile service: compiles captured RAM code into overlay shards in a child process.
 * Compiles as C and C++. */
#ifndef FERRULE_RAMCODE_AUTOCOMPILE_H
#define FERRULE_RAMCODE_AUTOCOMPILE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A command the user configured (run through /bin/sh -c exactly as written; null or "" clears it)
 * and the child's working folder (null or "": the runtime's). Checks the interpreter and the
 * --recompiler / --runtime-include paths and records a degraded reason when they do not resolve. */
void autocompile_configure(const char *cmd, const char *cwd);
/* The same for a command the runtime built: started from the argument vector, no shell. */
void autocompile_configure_argv(const char *const *argv, const char *cwd);
/* The shard cache folder and capture path handed to the child (PSX_OVERLAY_CACHE_DIR,
 * PSX_OVERLAY_CAPTURES); either may be null. */
void autocompile_set_cache_paths(const char *cache_dir, const char *captures);

/* Why the service is degraded; null when it is not. */
const char *autocompile_degraded_reason(void);

/* What the code provider table reaches (ramcode/code_provider.h). */
int autocompile_configured(void); /* a compile command is configured */
int autocompile_request(void);    /* starts one compile run; nonzero when it started */
int autocompile_busy(void);       /* a run is in progress or not yet reaped */
void autocompile_poll_main(void); /* emulation thread: commit published shards, reap a finished run */

/* Stops the child (its process group killed) and joins the service's threads. */
void autocompile_shutdown(void);

/* 1 when gcc, cc or clang is an executable file in a folder of PATH (probed once). */
int autocompile_toolchain_available(void);

/* The status object (one line of JSON) into buf, cut at size; returns its full length. */
size_t autocompile_status_json(char *buf, size_t size);

/* Tests: the clock in milliseconds (null: the monotonic clock), the loader's publish steps (null:
 * the overlay loader's), and a return to the unconfigured state with no history. */
typedef struct AutocompileLoaderOps {
  void *(*prepare)(const char *path);
  int (*commit)(void *prepared);
  void (*discard)(void *prepared);
  void (*rescan)(void);
} AutocompileLoaderOps;
void autocompile_set_clock(uint64_t (*now_ms)(void));
void autocompile_set_loader_ops(const AutocompileLoaderOps *ops);
void autocompile_reset(void);

#ifdef __cplusplus
}
#endif
#endif
