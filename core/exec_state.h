/* Execution state: which kind of code runs, whether RAM code is being interpreted, the resume pc
 * it publishes around an interrupt check, and the nesting of native overlay calls. Kept by the
 * core; RAM code execution and the overlay modules set them. Compiles as C and C++. */
#ifndef FERRULE_CORE_EXEC_STATE_H
#define FERRULE_CORE_EXEC_STATE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Which kind of code runs (read without locks by the phase sampler and the event ring). */
#define EXEC_PHASE_STATIC      0 /* translated code */
#define EXEC_PHASE_RAMCODE     1 /* interpreter or RAM-code dispatch */
#define EXEC_PHASE_NATIVE      2 /* a native overlay shard call */
#define EXEC_PHASE_STATIC_CALL 3 /* translated code called from interpreted or native code */
#define EXEC_PHASE_GPU         4 /* the GPU command port */
extern int32_t g_exec_phase;
/* 1 while a RAM-code dispatch runs. */
extern int32_t g_dirty_interp_active;
/* Resume pc published while RAM code calls the interrupt check (0 otherwise). */
extern uint32_t g_dirty_safe_resume_pc;
/* Nesting depth of native overlay call units. */
extern int32_t g_call_unit_depth;
/* A precise slice runs (RAM code execution): calls become plain jumps. */
extern int32_t g_precise_mode;

#ifdef __cplusplus
}
#endif
#endif
