/* Diagnostics the machine core consults, until debug/ provides them. Compiles as C and C++. */
#ifndef FERRULE_DEBUG_STUBS_DIAG_STUBS_H
#define FERRULE_DEBUG_STUBS_DIAG_STUBS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int psx_selfcheck_enabled(void);        /* the determinism self-check is configured */
extern int32_t g_ram_read_watch_active; /* a RAM read-watch range is set */

#ifdef __cplusplus
}
#endif
#endif
