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
/* After every CPU-to-VRAM upload: re-applies the VRAM patches whose source pixels match inside
 * the rectangle. */
void text_xlate_vram_upload(int32_t x, int32_t y, int32_t w, int32_t h);

#ifdef __cplusplus
}
#endif
#endif
