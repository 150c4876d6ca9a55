// The heavy 3D frame (2,000 shaded textured triangles from an 8-bit CLUT page covering 320 x 240
// twice) through GL_BACKEND on the display's OpenGL driver, beside the software renderer in the
// same run:
// - GlQueue: main-thread time to queue the frame (batches and uploads, no finish), at scale 1
//   and 4; target at most a quarter of the software renderer's scale-1 time;
// - GlFinished: the frame with glFinish, at scale 4; target at most 0.5x the software renderer's
//   scale-4 time (Software at 1 and 4 below).
// Needs a display with OpenGL 3.3 (DISPLAY, SDL_VIDEO_DRIVER=x11 under Xvfb).
#include <benchmark/benchmark.h>
#include <SDL3/SDL.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "gpu/gpu.h"
#include "render/gl_renderer.h"
#include "render/gpu_render_backend.h"
#include "render/render_backends.h"
#include "bench/render/heavy_frame.h"

namespace {

using namespace heavy;

void draw_frame(const std::vector<Tri> &tris) {
  const uint16_t page = 9 | 1 << 7; // x 576, 8-bit
  for (const Tri &t : tris)
    gr_draw_shaded_textured_triangle(t.x[0], t.y[0], t.u[0], t.v[0], t.c[0], t.x[1], t.y[1], t.u[1], t.v[1], t.c[1],
                                     t.x[2], t.y[2], t.u[2], t.v[2], t.c[2], 0, 481, page, 0);
}

SDL_Window *window() {
  static SDL_Window *w = [] {
    if (!SDL_Init(SDL_INIT_VIDEO))
      return static_cast<SDL_Window *>(nullptr);
    return SDL_CreateWindow("gl_render_bench", 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  }();
  return w;
}

void Software(benchmark::State &state) {
  gr_set_backend(GPU_RENDER_SOFTWARE);
  gpu_init();
  gr_set_scale((int32_t)state.range(0));
  prepare_texture8(gpu_get_vram());
  gr_vram_transfer_in(0, 0, 1024, 512, gpu_get_vram());
  gr_set_draw_area(0, 0, 319, 239);
  const std::vector<Tri> tris = heavy_triangles();
  for (auto _ : state) {
    draw_frame(tris);
    benchmark::ClobberMemory();
  }
  gr_set_scale(1);
}
BENCHMARK(Software)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

// Arguments: the scale, and 1 to wait for the GPU at the end of each frame.
void Gl(benchmark::State &state) {
  if (!window()) {
    state.SkipWithError("no window (no display?)");
    return;
  }
  g_b = &GL_BACKEND;
  g_effective = GPU_RENDER_OPENGL;
  gpu_init();
  gr_set_scale((int32_t)state.range(0));
  std::fflush(stdout);
  if (!gl_renderer_init_context(window())) {
    state.SkipWithError("no OpenGL 3.3 pipeline");
    return;
  }
  const auto finish = reinterpret_cast<void (*)(void)>(SDL_GL_GetProcAddress("glFinish"));
  const bool wait = state.range(1) != 0;
  prepare_texture8(gpu_get_vram());
  gr_vram_transfer_in(0, 0, 1024, 512, gpu_get_vram());
  gr_set_draw_area(0, 0, 319, 239);
  const std::vector<Tri> tris = heavy_triangles();
  draw_frame(tris);
  gl_renderer_flush_cpu_uploads();
  finish();
  for (auto _ : state) {
    draw_frame(tris);
    gl_renderer_flush_cpu_uploads(); // the batch drawn: what a present or a read would do first
    if (wait)
      finish();
  }
  state.counters["guest_frames_per_s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
  finish();
  gl_renderer_shutdown();
  gr_set_backend(GPU_RENDER_SOFTWARE);
  gr_set_scale(1);
}
BENCHMARK(Gl)->ArgNames({"scale", "finish"})->Args({1, 0})->Args({4, 0})->Args({4, 1})->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
