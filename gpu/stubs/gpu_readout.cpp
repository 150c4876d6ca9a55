// Stand-in for gpu/gpu_readout (display readout) until it is built: 15-bit pixels, no colour table.
#include "gpu/stubs/gpu_readout.h"

extern "C" uint32_t gpu_display_pixel_argb(const GpuDisplayInfo *d, uint32_t x, uint32_t y) {
  const uint16_t *vram = gpu_get_vram();
  if (!d || !vram)
    return 0xFF000000u;
  const uint16_t c = vram[((d->display_y + y) & 511u) * 1024u + ((d->display_x + x) & 1023u)];
  const uint32_t r = (c & 31u) << 3, g = (c >> 5 & 31u) << 3, b = (c >> 10 & 31u) << 3;
  return 0xFF000000u | r << 16 | g << 8 | b;
}
