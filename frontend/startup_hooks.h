/* What the frontend calls in start-up (app/). Compiles as C and C++. */
#ifndef FERRULE_FRONTEND_STARTUP_HOOKS_H
#define FERRULE_FRONTEND_STARTUP_HOOKS_H

#ifdef __cplusplus
extern "C" {
#endif

/* Stops the devices and the presenters and flushes what must reach the disk, before an exit. */
void shutdown_runtime(void);

#ifdef __cplusplus
}
#endif
#endif
