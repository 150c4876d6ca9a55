// The displayed picture sampled down to a save-state thumbnail: nearest pixel, rounding down; a
// display that is switched off gives black.
#include "gpu/gpu.h"
#include "gpu/gpu_readout.h"

extern "C" void gpu_display_thumbnail(uint32_t *pixels, int width, int height) {
  if (!pixels || width <= 0 || height <= 0)
    return;
  GpuDisplayInfo info{};
  gpu_get_display_info(&info);
  const uint64_t w = info.width ? info.width : 320, h = info.height ? info.height : 240;
  for (int r = 0; r < height; ++r)
    for (int c = 0; c < width; ++c)
      pixels[(size_t)r * (size_t)width + (size_t)c] =
          info.disabled ? 0xFF000000u
                        : gpu_display_pixel_argb(&info, (uint32_t)((uint64_t)c * w / (uint64_t)width),
                                                 (uint32_t)((uint64_t)r * h / (uint64_t)height)) |
                              0xFF000000u;
}
