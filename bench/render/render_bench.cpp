// Guest frames drawn by the software renderer through the table, reporting guest frames per host
// second and the ratio to the console's 60:
// - a sprite-heavy frame: a full-screen fill, 600 sprites of 16 x 16 from a 4-bit CLUT page (every
//   second one semi-transparent) and one 320 x 240 copy, at factors 1 and 2 (targets 30x and 6x),
//   and at factor 1 with every sprite flipped in x and y (E1h bits 12 and 13) in the same run;
// - a heavy 3D frame: 2,000 shaded textured triangles from an 8-bit CLUT page covering 320 x 240
//   twice, at factors 1, 2 and 4 (targets 20x at 1 and 4x at 2), with pixels per second, and
//   dithered at factor 1; the same triangles untextured and Gouraud-shaded at factors 1 and 2, and
//   dithered at factor 1;
// - the readout of a 640 x 480 display by rows against the per-pixel call, in the same run
//   (targets: 100x real time, and 4x the per-pixel call).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "gpu/gpu.h"
#include "gpu/gpu_readout.h"
#include "render/gpu_render_backend.h"
#include "bench/render/heavy_frame.h"

namespace {

using namespace heavy;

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
  const bool flipped = state.range(1) != 0;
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
      const int32_t x = (i * 37) % 304, y = (i * 53) % 224, u = (i * 16) & 255, v = (i * 5) & 255;
      if (flipped) // as the GPU sends a flipped sprite: u and v walk back from the given texel
        gr_draw_textured_rect_scaled(x, y, 16, 16, u + 15, v + 15, u - 1, v - 1, 0, 480, page);
      else
        gr_draw_textured_rect(x, y, 16, 16, u, v, 0, 480, page);
    }
    gr_copy_rect(0, 0, 320, 256, 320, 240);
    benchmark::ClobberMemory();
  }
  state.counters["guest_frames_per_s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
  state.counters["x_realtime"] = benchmark::Counter((double)state.iterations() / 60.0, benchmark::Counter::kIsRate);
  gr_set_scale(1);
}
BENCHMARK(SpriteFrame)->Args({1, 0})->Args({2, 0})->Args({1, 1})->Unit(benchmark::kMillisecond);

void TriangleFrame(benchmark::State &state) {
  gr_set_backend(GPU_RENDER_SOFTWARE);
  gpu_init();
  const int32_t scale = (int32_t)state.range(0);
  gr_set_scale(scale);
  gr_set_dither(state.range(1) != 0);
  prepare_texture8(gpu_get_vram());
  gr_vram_transfer_in(0, 0, 1024, 512, gpu_get_vram());
  gr_set_draw_area(0, 0, 319, 239);
  const std::vector<Tri> tris = heavy_triangles();
  const uint16_t page = 9 | 1 << 7; // x 576, 8-bit
  for (auto _ : state) {
    for (const Tri &t : tris)
      gr_draw_shaded_textured_triangle(t.x[0], t.y[0], t.u[0], t.v[0], t.c[0], t.x[1], t.y[1], t.u[1], t.v[1],
                                       t.c[1], t.x[2], t.y[2], t.u[2], t.v[2], t.c[2], 0, 481, page, 0);
    benchmark::ClobberMemory();
  }
  // Native pixels plus the shadow's s x s for each.
  const double pixels = 2.0 * 320 * 240 * (scale > 1 ? 1 + scale * scale : 1);
  state.counters["guest_frames_per_s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
  state.counters["x_realtime"] = benchmark::Counter((double)state.iterations() / 60.0, benchmark::Counter::kIsRate);
  state.counters["pixels_per_s"] = benchmark::Counter((double)state.iterations() * pixels, benchmark::Counter::kIsRate);
  gr_set_scale(1);
  gr_set_dither(0);
}
// Arguments: the scale, and dithering (GP0(E1h) bit 9) off or on.
BENCHMARK(TriangleFrame)->Args({1, 0})->Args({2, 0})->Args({4, 0})->Args({1, 1})->Unit(benchmark::kMillisecond);

// The heavy frame's 2,000 triangles untextured and Gouraud-shaded.
void GouraudFrame(benchmark::State &state) {
  gr_set_backend(GPU_RENDER_SOFTWARE);
  gpu_init();
  const int32_t scale = (int32_t)state.range(0);
  gr_set_scale(scale);
  gr_set_dither(state.range(1) != 0);
  gr_set_draw_area(0, 0, 319, 239);
  const std::vector<Tri> tris = heavy_triangles();
  for (auto _ : state) {
    for (const Tri &t : tris)
      gr_draw_gouraud_triangle(t.x[0], t.y[0], t.c[0], t.x[1], t.y[1], t.c[1], t.x[2], t.y[2], t.c[2]);
    benchmark::ClobberMemory();
  }
  const double pixels = 2.0 * 320 * 240 * (scale > 1 ? 1 + scale * scale : 1);
  state.counters["guest_frames_per_s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
  state.counters["pixels_per_s"] = benchmark::Counter((double)state.iterations() * pixels, benchmark::Counter::kIsRate);
  gr_set_scale(1);
  gr_set_dither(0);
}
// Arguments: the scale, and dithering off or on.
BENCHMARK(GouraudFrame)->Args({1, 0})->Args({2, 0})->Args({1, 1})->Unit(benchmark::kMillisecond);

// A 640 x 480 display read out through the raw table: 0 by rows, 1 one call per pixel.
void DisplayReadout(benchmark::State &state) {
  gr_set_backend(GPU_RENDER_SOFTWARE);
  gpu_init();
  gpu_set_screen_kind(SCREEN_RAW);
  uint16_t *vram = gpu_get_vram();
  for (uint32_t i = 0; i < 1024u * 512u; ++i)
    vram[i] = (uint16_t)(i * 2654435761u >> 16);
  GpuDisplayInfo d{};
  d.width = 640;
  d.height = 480;
  std::vector<uint32_t> out(640 * 480);
  const bool rows = state.range(0) == 0;
  for (auto _ : state) {
    if (rows) {
      for (uint32_t y = 0; y < 480; ++y)
        gpu_display_row_argb(&d, 0, y, out.data() + y * 640, 640);
    } else {
      for (uint32_t y = 0; y < 480; ++y)
        for (uint32_t x = 0; x < 640; ++x)
          out[y * 640 + x] = gpu_display_pixel_argb(&d, x, y);
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.counters["x_realtime"] = benchmark::Counter((double)state.iterations() / 60.0, benchmark::Counter::kIsRate);
}
BENCHMARK(DisplayReadout)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
