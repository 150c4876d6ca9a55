/* Guest address dispatch. Compiles as C and C++. */
#ifndef FERRULE_CORE_OPENBIOS_DISPATCH_H
#define FERRULE_CORE_OPENBIOS_DISPATCH_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A call-mode dispatch lost its return and is unwinding to the outermost level. */
extern int32_t g_psx_call_bail;

#ifdef __cplusplus
}
#endif
#endif
