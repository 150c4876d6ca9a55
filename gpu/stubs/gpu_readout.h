/* Stand-in for gpu/gpu_readout.h (display readout) until it is built: the one call thumbnails make.
 * Compiles as C and C++. */
#ifndef FERRULE_GPU_STUBS_GPU_READOUT_H
#define FERRULE_GPU_STUBS_GPU_READOUT_H

#include <stdint.h>

#include "gpu/gpu.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Display pixel (x, y) as 0xFFRRGGBB. */
uint32_t gpu_display_pixel_argb(const GpuDisplayInfo *d, uint32_t x, uint32_t y);

#ifdef __cplusplus
}
#endif
#endif
