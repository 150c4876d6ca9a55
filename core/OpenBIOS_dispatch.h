/* Guest address dispatch. Compiles as C and C++. */
#ifndef FERRULE_CORE_OPENBIOS_DISPATCH_H
#define FERRULE_CORE_OPENBIOS_DISPATCH_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A call-mode dispatch lost its return and is unwinding to the outermost level. */
extern int32_t g_psx_call_bail;

/* Diagnostics: key of the translated function being run, nesting depth of the dispatch routine,
 * and bails ended by continuing at the outermost level. */
extern uint32_t g_debug_current_func_addr;
extern int32_t g_psx_dispatch_depth;
extern uint64_t g_psx_bail_flattened;

#ifdef __cplusplus
}
#endif
#endif
