/* The compiler backend tier and the code provider: which compiler tier builds overlay shards, and
 * the compiler service's table of operations that the autocapture, the host's VBlank step and the
 * debug server call instead of the service itself. Compiles as C and C++. */
#ifndef FERRULE_RAMCODE_CODE_PROVIDER_H
#define FERRULE_RAMCODE_CODE_PROVIDER_H

#ifdef __cplusplus
extern "C" {
#endif

/* Backend codes (2 is not used). */
#define OVERLAY_BACKEND_AUTO        0 /* gcc when a gcc toolchain is there, else tcc */
#define OVERLAY_BACKEND_GCC         1
#define OVERLAY_BACKEND_TCC         3
#define OVERLAY_BACKEND_AUTO_NO_GCC 4 /* always tcc */

/* The effective tier (OVERLAY_BACKEND_GCC or _TCC) for the configured text (may be null),
 * PSX_OVERLAY_BACKEND deciding when it names a backend, and whether gcc is available; it becomes
 * the active backend. */
int overlay_backend_resolve(const char *wanted, int gcc_available);
/* "gcc", "tcc", "auto-no-gcc", and "auto" for every other code. */
const char *overlay_backend_name(int code);
/* The tier of the last resolution; 0 before any. */
int overlay_backend_active(void);

/* Callers test each operation for presence before calling it. */
typedef struct CodeProvider {
  const char *name;        /* reported as the backend */
  int (*configured)(void); /* a compile command is configured */
  int (*request)(void);    /* start one compile run now; nonzero when it started */
  int (*busy)(void);       /* a run is in progress or not yet reaped */
  void (*poll_main)(void); /* main-thread step: commit published shards, reap a finished run */
} CodeProvider;

/* Resolves the backend again and selects the gcc provider. */
void code_provider_init(const char *wanted, int gcc_available);
/* The selected provider; never null. */
const CodeProvider *code_provider_active(void);
/* Tests: selects a provider of their own (null: the gcc provider again). */
void code_provider_select(const CodeProvider *provider);

#ifdef __cplusplus
}
#endif
#endif
