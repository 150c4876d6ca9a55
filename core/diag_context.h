/* Where the guest is, for diagnostics: the translated function being run and the pc of the last
 * guest store. Devices and diagnostics read them through this header instead of the dispatcher's.
 * Compiles as C and C++. */
#ifndef FERRULE_CORE_DIAG_CONTEXT_H
#define FERRULE_CORE_DIAG_CONTEXT_H

#include <stdint.h>

#include "core/psx_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Key of the translated function being run (set by dispatch). */
extern uint32_t g_debug_current_func_addr;
/* g_debug_last_store_pc, the guest address of the most recent store instruction, is kept
 * current by translated code and declared with the calling convention (core/psx_abi.h). */

#ifdef __cplusplus
}
#endif
#endif
