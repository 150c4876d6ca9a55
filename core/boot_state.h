/* The snapshot format and the boot capture. Compiles as C and C++. */
#ifndef FERRULE_CORE_BOOT_STATE_H
#define FERRULE_CORE_BOOT_STATE_H

#include "core/psx_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Called when the game starts: writes the armed boot capture once; nothing when none is armed. */
void boot_state_trigger_capture(CPUState *cpu);

#ifdef __cplusplus
}
#endif
#endif
