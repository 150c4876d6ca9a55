/* Guest address dispatch: runs guest code from an address through the active BIOS backend's
 * translated functions, the game's, RAM code execution or the dispatch-miss report, in dispatch
 * mode (until the guest leaves no successor) or call mode (until it returns to a given address).
 * Compiles as C and C++. */
#ifndef FERRULE_CORE_OPENBIOS_DISPATCH_H
#define FERRULE_CORE_OPENBIOS_DISPATCH_H

#include <stdint.h>

#include "core/diag_context.h"
#include "core/psx_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Nesting depth of the dispatch routine: interrupt handlers and native calls into guest code
 * nest; the run loop resets it after an escape. */
extern int32_t g_psx_dispatch_depth;
/* A call-mode dispatch lost its return and is unwinding to the outermost level. */
extern int32_t g_psx_call_bail;
/* Bails started; ended where the return address was reached; ended by continuing at the
 * outermost level. */
extern uint64_t g_psx_bail_first;
extern uint64_t g_psx_bail_resolved;
extern uint64_t g_psx_bail_flattened;
/* Translated functions run; key of the one being run (diagnostics). */
extern uint64_t g_dispatch_static_hits; /* g_debug_current_func_addr: core/diag_context.h */

/* High-level BIOS hook consulted before every dispatch with the physical address; nonzero means
 * the call was handled natively and execution continues at ra. Null when off. */
typedef int (*PsxBiosHleHook)(CPUState *cpu, uint32_t phys);
/* Runs a target that has no translated code (RAM code execution): 1 when it ran, 0 when nothing
 * could run there. The machine registers it at bring-up; without one every such target is a
 * dispatch miss. */
typedef int32_t (*PsxRamCodeHandler)(CPUState *cpu, uint32_t pc, uint32_t stop_pc);
void psx_dispatch_set_ram_code_handler(PsxRamCodeHandler handler);
extern PsxBiosHleHook g_psx_bios_hle_hook;

/* Set to 1 at program start by the translated BIOS's dispatch module. */
extern int32_t g_psx_cps_mode;

/* Runs guest code from target through the active backend (nothing without one). */
void psx_dispatch(CPUState *cpu, uint32_t target);
/* Runs guest code from target until it returns to ret, through the active backend. */
void psx_dispatch_call(CPUState *cpu, uint32_t target, uint32_t ret);
/* The dispatch routine of every backend: ret 0 is dispatch mode, else call mode. */
void psx_dispatch_impl(CPUState *cpu, uint32_t target, uint32_t ret);
/* The dispatch key of a guest address under the active backend (its physical address without). */
uint32_t psx_dispatch_key(uint32_t target);
/* 1 when translated code runs at the address: the active backend's (a kernel key only while its
 * RAM copy still matches the ROM), else the game's (only while the text image guard passes it). */
int psx_dispatch_native_at(uint32_t target);

#ifdef __cplusplus
}
#endif
#endif
