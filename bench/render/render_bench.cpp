// A sprite-heavy guest frame drawn by the software renderer through the table: a full-screen fill,
// 600 sprites of 16 x 16 from a 4-bit CLUT page (every second one semi-transparent) and one
// 320 x 240 copy, at factors 1 and 2. Reports guest frames per host second and the ratio to the
// console's 60 (targets: 30x at factor 1, 6x at factor 2).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "gpu/gpu.h"
#include "render/gpu_render_backend.h"

namespace {

void prepare_texture(uint16_t *vram) {
  // A 4-bit page at x 512 (64 words x 256 rows) and a CLUT on row 480, entry 0 transparent.
  for (uint32_t v = 0; v < 256; ++v)
    for (uint32_t w = 0; w < 64; ++w)
      vram[v * 1024 + 512 + w] = (uint16_t)((v * 7 + w * 13) * 0x1111u);
  for (uint32_t i = 1; i < 16; ++i)
    vram[480 * 1024 + i] = (uint16_t)((i & 1 ? 0x8000u : 0u) | (i * 2) | (31 - i) << 5 | (i << 10));
}

void SpriteFrame(benchmark::State &state) {
  gr_set_backend(GPU_RENDER_SOFTWARE);
  gpu_init();
  const int32_t scale = (int32_t)state.range(0);
  gr_set_scale(scale);
  prepare_texture(gpu_get_vram());
  gr_vram_transfer_in(0, 0, 1024, 512, gpu_get_vram());
  gr_set_draw_area(0, 0, 319, 239);
  const uint16_t page = 8; // x 512, 4-bit
  for (auto _ : state) {
    gr_fill_rect(0, 0, 320, 240, 0x2108);
    for (int32_t i = 0; i < 600; ++i) {
      gr_set_color_modulation(128, 128, 128, 0);
      gr_set_semi_transparency(i & 1, 0);
      gr_draw_textured_rect((i * 37) % 304, (i * 53) % 224, 16, 16, (i * 16) & 255, (i * 5) & 255, 0, 480, page);
    }
    gr_copy_rect(0, 0, 320, 256, 320, 240);
    benchmark::ClobberMemory();
  }
  state.counters["guest_frames_per_s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
  state.counters["x_realtime"] = benchmark::Counter((double)state.iterations() / 60.0, benchmark::Counter::kIsRate);
  gr_set_scale(1);
}
BENCHMARK(SpriteFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
