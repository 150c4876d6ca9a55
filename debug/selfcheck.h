/* The determinism self-check. Compiles as C and C++. */
#ifndef FERRULE_DEBUG_SELFCHECK_H
#define FERRULE_DEBUG_SELFCHECK_H

#include <stdint.h>

#include "core/psx_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 1 while the self-check is configured (the idle skip stays off then). */
int psx_selfcheck_enabled(void);
/* The self-check's work at a safe point; it may load a snapshot and resume elsewhere. */
void psx_selfcheck_poll(CPUState *cpu, uint32_t pc);

#ifdef __cplusplus
}
#endif
#endif
