/* Run-time replacement of game text from translation tables. Compiles as C and C++. */
#ifndef FERRULE_MODS_TEXT_XLATE_H
#define FERRULE_MODS_TEXT_XLATE_H

#include <stdint.h>

#include "core/psx_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Per-dispatch hook of the text translation. */
void text_xlate_on_dispatch(CPUState *cpu, uint32_t pc);

#ifdef __cplusplus
}
#endif
#endif
