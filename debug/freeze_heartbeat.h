/* The freeze heartbeat and freeze dumps. Compiles as C and C++. */
#ifndef FERRULE_DEBUG_FREEZE_HEARTBEAT_H
#define FERRULE_DEBUG_FREEZE_HEARTBEAT_H

#ifdef __cplusplus
extern "C" {
#endif

/* Once per process: writes a freeze dump for a fatal stop. */
void freeze_heartbeat_fatal_dump(const char *reason);

#ifdef __cplusplus
}
#endif
#endif
