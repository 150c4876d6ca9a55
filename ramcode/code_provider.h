/* The code provider: the compiler service's table of operations. Compiles as C and C++. */
#ifndef FERRULE_RAMCODE_CODE_PROVIDER_H
#define FERRULE_RAMCODE_CODE_PROVIDER_H

#ifdef __cplusplus
extern "C" {
#endif

/* Callers test each operation for presence before calling it. */
typedef struct CodeProvider {
  const char *name;        /* reported as the backend */
  int (*configured)(void); /* a compile command is configured */
  int (*request)(void);    /* start one compile run now; nonzero when it started */
  int (*busy)(void);       /* a run is in progress or not yet reaped */
  void (*poll_main)(void); /* main-thread step: commit published shards, reap a finished run */
} CodeProvider;

/* The selected provider; never null. */
const CodeProvider *code_provider_active(void);

#ifdef __cplusplus
}
#endif
#endif
