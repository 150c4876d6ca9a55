// One present of a 640 x 480 display (vsync off) on the display's OpenGL driver, beside the
// software presenter on the same frame in the same run:
// - SoftwarePresent: the host's present step with the software renderer (display readout into the
//   staging buffer, texture update, SDL's present);
// - GlPresentVram/0: gl_renderer_present_vram of the upscaled VRAM, every present drawn (the
//   picture changed); target at most 0.7x the software presenter's main-thread time;
// - GlPresentVram/1: the same picture again, skipped; target under a twentieth of a drawn one.
// cpu_ms_per_present is the process's CPU time per present, wall_ms_per_present the elapsed time.
// Needs a display with OpenGL 3.3 (DISPLAY, SDL_VIDEO_DRIVER=x11 under Xvfb).
#include <benchmark/benchmark.h>
#include <SDL3/SDL.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>

#include "frontend/frame_pacing.h"
#include "frontend/host_present.h"
#include "frontend/host_settings.h"
#include "frontend/host_vblank.h"
#include "gpu/gpu.h"
#include "render/gl_host.h"
#include "render/gl_renderer.h"
#include "render/gpu_render_backend.h"
#include "render/render_backends.h"

namespace {

double cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

// A 640 x 480 interlaced 15-bit display over a VRAM of varied pixels.
void display_640x480() {
  uint16_t *v = gpu_get_vram();
  for (uint32_t i = 0; i < 1024u * 512u; ++i)
    v[i] = (uint16_t)(i * 2654435761u >> 17);
  gpu_write_gp1(0x06000000u | 608u | (608u + 2552u) << 12);
  gpu_write_gp1(0x07000000u | 16u | 256u << 10);
  gpu_write_gp1(0x08000027u);
  gpu_write_gp1(0x05000000u);
  gpu_write_gp1(0x03000000u);
}

void report(benchmark::State &state, std::chrono::steady_clock::duration spent, double cpu) {
  const double n = (double)state.iterations();
  state.counters["wall_ms_per_present"] = std::chrono::duration<double, std::milli>(spent).count() / n;
  state.counters["cpu_ms_per_present"] = cpu / n;
}

void SoftwarePresent(benchmark::State &state) {
  if (!SDL_Init(SDL_INIT_VIDEO)) {
    state.SkipWithError("no video");
    return;
  }
  sdl_window = SDL_CreateWindow("gl_present_bench", 640, 480, 0);
  g_video_scale = 1;
  g_video_aa = 0;
  g_gl_active = 0;
  gr_set_backend(GPU_RENDER_SOFTWARE);
  gpu_init();
  display_640x480();
  if (!sdl_window || ensure_sw_sdl_present() != 0) {
    state.SkipWithError("no software presenter");
    return;
  }
  SDL_SetRenderVSync(sdl_renderer, 0);
  const auto t0 = std::chrono::steady_clock::now();
  const double c0 = cpu_ms();
  for (auto _ : state)
    host_present_step();
  report(state, std::chrono::steady_clock::now() - t0, cpu_ms() - c0);
  host_present_release();
  SDL_DestroyWindow(sdl_window);
  sdl_window = nullptr;
}
BENCHMARK(SoftwarePresent)->Unit(benchmark::kMillisecond);

void GlPresentVram(benchmark::State &state) {
  if (!SDL_Init(SDL_INIT_VIDEO)) {
    state.SkipWithError("no video");
    return;
  }
  SDL_Window *w = SDL_CreateWindow("gl_present_bench", 640, 480, SDL_WINDOW_OPENGL);
  g_b = &GL_BACKEND;
  g_effective = GPU_RENDER_OPENGL;
  gpu_init();
  gr_set_scale(1);
  gl_renderer_set_swap_interval(0);
  gl_host_connect();
  if (!w || !gl_renderer_init_context(w)) {
    state.SkipWithError("no OpenGL 3.3 context");
    return;
  }
  display_640x480();
  gr_vram_transfer_in(0, 0, 1024, 512, gpu_get_vram());
  const bool skipped = state.range(0) == 1;
  gl_renderer_present_vram(0, 0, 640, 480, 0, 0);
  const auto t0 = std::chrono::steady_clock::now();
  const double c0 = cpu_ms();
  for (auto _ : state) {
    if (!skipped)
      gr_fill_rect(0, 0, 16, 16, 0x1F);  // one changed tile: the picture is presented again
    gl_renderer_present_vram(0, 0, 640, 480, 0, 0);
  }
  report(state, std::chrono::steady_clock::now() - t0, cpu_ms() - c0);
  gl_renderer_shutdown();
  gr_set_backend(GPU_RENDER_SOFTWARE);
  SDL_DestroyWindow(w);
}
BENCHMARK(GlPresentVram)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
