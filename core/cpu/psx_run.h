/* The guest run loop: runs the guest on the main thread and owns the machine core's one escape
 * point. Code beneath the loop leaves its native call stack by a jump back to the loop with an
 * escape mode (thread switch, resume at a stored pc, return to the lobby), and the loop decides
 * where the guest continues. Compiles as C and C++. */
#ifndef FERRULE_CORE_PSX_RUN_H
#define FERRULE_CORE_PSX_RUN_H

#include <setjmp.h>
#include <stdint.h>

#include "core/psx_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Escape modes. */
#define PSX_ESC_RESUME        0u /* resume the current BIOS thread, else run from cpu->pc */
#define PSX_ESC_THREAD_SWITCH 1u /* same as 0: the new current thread resumes from its block */
#define PSX_ESC_RESUME_AT     2u /* run from the stored resume pc (0: as mode 0) */
#define PSX_ESC_STOPPED       3u /* the run ends with result 3 */
#define PSX_ESC_LOBBY         4u /* the run ends with result 4 */
#define PSX_ESC_FATAL         5u /* crash line and fatal halt */

/* Why the last escape happened: mode, argument (the target thread of a switch, diagnostic) and
 * the resume pc of mode 2. */
typedef struct PsxSchedEscape {
  uint32_t mode;
  uint32_t arg;
  uint32_t pc;
} PsxSchedEscape;

/* The escape point, armed by the loop before each dispatch; valid while g_in_scheduler_run. */
extern jmp_buf g_scheduler_jmpbuf;
extern PsxSchedEscape g_sched_escape;
extern int32_t g_in_scheduler_run;
/* Guest address of the thread control block to switch back to when the running code stops. */
extern uint32_t g_sched_return_tcb;
extern int32_t g_return_to_lobby_req;

/* Runs the guest; returns 0 when the guest stops, or the mode (3 or 4) of an ending escape. */
int psx_scheduler_run(CPUState *cpu);
/* Stores the escape record and jumps to the escape point. The caller folds the cycle batch and
 * leaves CPUState consistent first; only code running beneath psx_scheduler_run may call it. */
void psx_scheduler_escape(uint32_t mode, uint32_t arg, uint32_t pc) __attribute__((noreturn));

/* Sets the return-to-lobby request; called beneath the running loop it ends the run with result 4
 * and does not return. */
void psx_request_return_to_lobby(void);
int psx_return_to_lobby_requested(void);
void psx_clear_return_to_lobby(void);

/* 1 when tcb is a valid thread control block of the BIOS's thread array (read through cpu). */
int psx_tcb_address_valid(CPUState *cpu, uint32_t tcb);

#ifdef __cplusplus
}
#endif
#endif
