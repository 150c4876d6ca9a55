/* Neighbour services that RAM code execution calls and whose owners have not declared them yet;
 * each line goes when its owner's header declares it. Compiles as C and C++. */
#ifndef FERRULE_RAMCODE_STUBS_PENDING_DECLS_H
#define FERRULE_RAMCODE_STUBS_PENDING_DECLS_H

#include <stdint.h>

#include "core/psx_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* core/interrupt_delivery: the safe point and its escapes. */
int psx_interrupts_checked_at_current_cycle(uint32_t pc);
void psx_exception_longjmp(void) __attribute__((noreturn));
void psx_rfe_escape_check(CPUState *cpu);
extern int32_t g_rfe_escape_pending;
extern int32_t g_exc_escape_reason;
void psx_get_freeze_diag(uint64_t *total_checks, int32_t *dispatch_count, uint32_t *in_exception,
                         uint64_t *cooldown_left, uint64_t *entries, uint64_t *reentry_blocks);
/* core/OpenBIOS_dispatch: run guest code from target until it returns to ret. */
void psx_dispatch_call(CPUState *cpu, uint32_t target, uint32_t ret);
extern uint64_t g_psx_bail_first;
extern uint64_t g_dispatch_static_hits;
/* Where a handler that returned asynchronously resumes (0 none; armed by a debug command). */
extern uint32_t g_async_rfe_resume_pc;

#ifdef __cplusplus
}
#endif
#endif
