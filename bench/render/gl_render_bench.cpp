// The heavy 3D frame (2,000 shaded textured triangles from an 8-bit CLUT page covering 320 x 240
// twice) through GL_BACKEND on the display's OpenGL driver, beside the software renderer in the
// same run:
// - Gl, mode 0: main-thread time to queue the frame into the batches (the submission and the
//   GPU paused out): what the guest thread pays with a GPU of its own; target at most a quarter
//   of the software renderer's scale-1 time;
// - Gl, mode 1: the same with the batch handed to the driver (a software driver such as
//   llvmpipe shades the vertices on this thread);
// - Gl, mode 2: the frame with glFinish, at scale 4; target at most 0.5x the software renderer's
//   scale-4 time (Software at 1 and 4 below).
// Times: CPU is the main thread's, Time the wall clock.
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
#include "bench/gpu/ws_scene.h"
#include "bench/render/heavy_frame.h"
#include "debug/diag_frame.h"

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

// Arguments: the scale, and the mode above.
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
  const int64_t mode = state.range(1);
  prepare_texture8(gpu_get_vram());
  gr_vram_transfer_in(0, 0, 1024, 512, gpu_get_vram());
  gr_set_draw_area(0, 0, 319, 239);
  const std::vector<Tri> tris = heavy_triangles();
  draw_frame(tris);
  gl_renderer_flush_cpu_uploads();
  finish();
  for (auto _ : state) {
    draw_frame(tris);
    if (mode == 0)
      state.PauseTiming();
    gl_renderer_flush_cpu_uploads(); // the batch drawn: what a present or a read would do first
    if (mode != 1)
      finish();
    if (mode == 0)
      state.ResumeTiming();
  }
  state.counters["guest_frames_per_s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
  finish();
  gl_renderer_shutdown();
  gr_set_backend(GPU_RENDER_SOFTWARE);
  gr_set_scale(1);
}
// A fixed count of frames: in mode 0 the measured part is small beside the paused one.
BENCHMARK(Gl)
    ->ArgNames({"scale", "mode"})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({1, 2})
    ->Args({4, 0})
    ->Args({4, 1})
    ->Args({4, 2})
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond);

// The widescreen scene of ws_bench through GL_BACKEND at scale 1, each frame finished: mode 0
// against native wide at 16:9 (arg 2), where every batch reaching a margin is drawn twice and the
// display columns are copied into the wide framebuffer before it is read.
void GlWideScene(benchmark::State &state) {
  if (!window()) {
    state.SkipWithError("no window (no display?)");
    return;
  }
  g_b = &GL_BACKEND;
  g_effective = GPU_RENDER_OPENGL;
  gpu_init();
  gr_set_scale(1);
  std::fflush(stdout);
  if (!gl_renderer_init_context(window())) {
    state.SkipWithError("no OpenGL 3.3 pipeline");
    return;
  }
  const auto finish = reinterpret_cast<void (*)(void)>(SDL_GL_GetProcAddress("glFinish"));
  wsbench::start_machine();
  gpu_ws_configure(16, 9, 0, 0, (int32_t)state.range(0));
  wsbench::write_list(wsbench::scene(), false);
  std::vector<uint32_t> row(432);
  for (auto _ : state) {
    wsbench::dma_list();
    gl_renderer_flush_cpu_uploads();
    if (state.range(0) == 2)
      gr_render_wide_display(row.data(), 432 * 4, 0, 0, 1); // the centre copy, as a present makes it
    finish();
    ++s_frame_count;
  }
  state.counters["guest_frames_per_s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
  wsbench::stop_machine();
  gl_renderer_shutdown();
  gr_set_backend(GPU_RENDER_SOFTWARE);
}
BENCHMARK(GlWideScene)->Arg(0)->Arg(2)->Iterations(200)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
