/* Lockstep record and replay checkers. Compiles as C and C++. */
#ifndef FERRULE_RAMCODE_LOCKSTEP_H
#define FERRULE_RAMCODE_LOCKSTEP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern int32_t g_ls_mode;          /* 0 off, 1 recording, 2 replaying */
extern int32_t g_ls_replay_active; /* a replay runs */

/* Nesting counter pausing the recording of bus accesses while above 0. */
extern int32_t g_ls_suppress_record;
/* Bus hooks (width in bytes): record, or in replay return the recorded load and check the store. */
uint32_t ls_read_hook(uint32_t address, int width, uint32_t value);
void ls_write_hook(uint32_t address, int width, uint32_t value);
/* An interrupt exception is being taken. */
void ls_note_exception_entry(void);
#ifdef __cplusplus
}
#endif
#endif
