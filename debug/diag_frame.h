/* The diagnostics' frame counter: the host frontend adds 1 at the start of every VBlank
 * presentation; trace records are stamped with its low 32 bits. Compiles as C and C++. */
#ifndef FERRULE_DEBUG_DIAG_FRAME_H
#define FERRULE_DEBUG_DIAG_FRAME_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern uint64_t s_frame_count;

/* The frame stamp of a trace record. */
static inline uint32_t diag_frame32(void) { return (uint32_t)s_frame_count; }

#ifdef __cplusplus
}
#endif
#endif
