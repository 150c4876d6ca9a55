/* Lockstep record and replay checkers. Compiles as C and C++. */
#ifndef FERRULE_RAMCODE_LOCKSTEP_H
#define FERRULE_RAMCODE_LOCKSTEP_H

#include <stdint.h>

#include "core/ramcode_hooks.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The mode and the record pause: core/ramcode_hooks.h. The bus hooks (width in bytes), which the
 * core calls through core/services.h: record, or in replay return the recorded load and check the
 * store; and the note that an interrupt exception is being taken. */
uint32_t ls_read_hook(uint32_t address, int width, uint32_t value);
void ls_write_hook(uint32_t address, int width, uint32_t value);
void ls_note_exception_entry(void);

/* Debug-server switches: frame windows (inclusive; hi 0 switches a checker off) and record-only
 * modes of the block checker and the function checker. */
void ls_suppress_begin(void);
void ls_suppress_end(void);
void ls_set_window(uint32_t lo, uint32_t hi);
void ls_set_record_only(int32_t flag);
void ls_func_set_window(uint32_t lo, uint32_t hi);
void ls_func_set_record_only(int32_t flag);

/* Hooks for generated code (emitted only behind the generator's lockstep option): a block leader
 * (returns the state), and the entry and exit of a generated function. */
CPUState *ls_at_leader(uint32_t pc, CPUState *state);
void ls_func_enter(uint32_t func, int32_t flag);
void ls_func_exit(uint32_t func, CPUState *state, int32_t flag);

/* The shadow pair for the overlay loader's shadow comparison: record the interpreted run, replay
 * the native one against it. Begin returns 1 when it began; end returns 1 for a complete trace
 * (record) or a replay that matched and consumed it all. Every out pointer may be null. */
int32_t ls_shadow_record_begin(void);
int32_t ls_shadow_record_end(uint32_t *entries, int32_t *saw_exception);
int32_t ls_shadow_replay_begin(void);
int32_t ls_shadow_replay_end(uint32_t *position, int32_t *kind, uint32_t *pc, uint32_t *address,
                             uint32_t *expected, uint32_t *actual);
void ls_shadow_abort(void);

/* The first divergence of the block checker and of the function checker as JSON; the length. */
int32_t ls_get_diverge_json(char *buf, int32_t size);
int32_t ls_get_func_json(char *buf, int32_t size);

/* The trace's capacity, and whether a record was dropped since the last reset. */
#define LS_TRACE_CAPACITY 65536u
int32_t ls_trace_overflowed(void);
#ifdef __cplusplus
}
#endif
#endif
