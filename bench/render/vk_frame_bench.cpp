// The heavy 3D frame (2,000 shaded textured triangles from an 8-bit CLUT page over 320 x 240,
// every pixel covered twice) through the Vulkan table on lavapipe with a present, against the
// same frame through the software renderer at scale 1 in the same run. Timed for Vulkan: the main
// thread's CPU time to queue the triangles, record and submit the batches and present (the GPU's
// own work runs on the driver's threads). Target: at most a quarter of the software frame.
// Needs an X display (SDL_VIDEO_DRIVER=x11).
#include <benchmark/benchmark.h>

#include <SDL3/SDL.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <vector>

#include "bench/render/heavy_frame.h"
#include "bench/render/vk_bench_window.h"
#include "render/render_backends.h"
#include "render/vk_internal.h"

namespace {

using heavy::Tri;
using heavy::heavy_triangles;
using Clock = std::chrono::steady_clock;

void draw(const GpuRenderBackend &b, const std::vector<Tri> &tris) {
  for (const Tri &t : tris)
    b.draw_shaded_textured_triangle(t.x[0], t.y[0], t.u[0], t.v[0], t.c[0], t.x[1], t.y[1], t.u[1], t.v[1], t.c[1],
                                    t.x[2], t.y[2], t.u[2], t.v[2], t.c[2], 0, 481, 9 | 1 << 7, 0);
}

double thread_s() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void HeavyFrame(benchmark::State &state) {
  std::vector<uint16_t> vram(1024 * 512);
  heavy::prepare_texture8(vram.data());
  SDL_Window *win = vkbench::open(state, vram.data(), 640, 480);
  if (!win)
    return;
  const std::vector<Tri> tris = heavy_triangles();
  SW_BACKEND.init(vram.data());
  SW_BACKEND.set_scale(1);
  SW_BACKEND.set_draw_area(0, 0, 319, 239);
  VK_BACKEND.set_draw_area(0, 0, 319, 239);
  double sw_s = 0, vk_s = 0, queue_s = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    draw(SW_BACKEND, tris);
    sw_s += std::chrono::duration<double>(Clock::now() - t0).count();
    const double c0 = thread_s();
    draw(VK_BACKEND, tris);
    queue_s += thread_s() - c0;
    vk_renderer_present_vram(0, 0, 320, 240, 0);
    const double vk = thread_s() - c0;
    vk_s += vk;
    state.SetIterationTime(vk);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["sw_ms"] = sw_s * 1e3 / n;
  state.counters["vk_ms"] = vk_s * 1e3 / n;
  state.counters["vk_over_sw"] = vk_s / sw_s;
  // The share spent queueing the triangles (the rest is recording, submitting and presenting,
  // which on lavapipe includes the driver's work on this thread).
  state.counters["queue_ms"] = queue_s * 1e3 / n;
  vkbench::close(win);
}
BENCHMARK(HeavyFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
