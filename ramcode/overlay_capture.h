/* Capture store of code loaded into RAM: the hooks around CD-ROM DMA transfers. Compiles as C
 * and C++. */
#ifndef FERRULE_RAMCODE_OVERLAY_CAPTURE_H
#define FERRULE_RAMCODE_OVERLAY_CAPTURE_H

#include <stdint.h>

#include "core/ramcode_hooks.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The hooks around CD-ROM DMA transfers, which the DMA controller calls: core/ramcode_hooks.h. */

#ifdef __cplusplus
}
#endif
#endif
