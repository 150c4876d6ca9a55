/* Lockstep record and replay checkers. Compiles as C and C++. */
#ifndef FERRULE_RAMCODE_LOCKSTEP_H
#define FERRULE_RAMCODE_LOCKSTEP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern int32_t g_ls_mode;          /* 0 off, 1 recording, 2 replaying */
extern int32_t g_ls_replay_active; /* a replay runs */

#ifdef __cplusplus
}
#endif
#endif
