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

#include "render/render_backends.h"
#include "render/vk_internal.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Tri {
  int32_t x[3], y[3], u[3], v[3];
  uint32_t c[3];
};

// Two layers of a 25 x 20 grid of cells, two triangles each, vertices nudged off the grid.
std::vector<Tri> heavy_triangles() {
  std::vector<Tri> tris;
  const auto gx = [](int32_t i, int32_t j) { return i * 320 / 25 + ((i > 0 && i < 25) ? (j * 7 % 5) - 2 : 0); };
  const auto gy = [](int32_t i, int32_t j) { return j * 12 + ((j > 0 && j < 20) ? (i * 5 % 5) - 2 : 0); };
  const int32_t corner[2][3] = {{0, 1, 2}, {1, 2, 3}};
  const uint32_t pc[4] = {0x808080u, 0x40A0FFu, 0xFF6020u, 0x9090C0u};
  for (int32_t layer = 0; layer < 2; ++layer)
    for (int32_t j = 0; j < 20; ++j)
      for (int32_t i = 0; i < 25; ++i) {
        const int32_t px[4] = {gx(i, j), gx(i + 1, j), gx(i, j + 1), gx(i + 1, j + 1)};
        const int32_t py[4] = {gy(i, j), gy(i + 1, j), gy(i, j + 1), gy(i + 1, j + 1)};
        const int32_t u0 = (i * 9 + layer * 40) & 127, v0 = (j * 11 + layer * 70) & 127;
        const int32_t pu[4] = {u0, u0 + 24, u0, u0 + 24}, pv[4] = {v0, v0, v0 + 20, v0 + 20};
        for (const auto &k : corner) {
          Tri t;
          for (int32_t n = 0; n < 3; ++n) {
            t.x[n] = px[k[n]];
            t.y[n] = py[k[n]];
            t.u[n] = pu[k[n]];
            t.v[n] = pv[k[n]];
            t.c[n] = pc[(k[n] + layer) & 3];
          }
          tris.push_back(t);
        }
      }
  return tris;
}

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
  for (uint32_t v = 0; v < 256; ++v)
    for (uint32_t w = 0; w < 128; ++w)
      vram[v * 1024 + 576 + w] = static_cast<uint16_t>((v * 3 + w * 11) * 0x0101u + v);
  for (uint32_t i = 1; i < 256; ++i)
    vram[481 * 1024 + i] = static_cast<uint16_t>(((i * 5) & 31u) | ((i * 3) & 31u) << 5 | ((31 - i) & 31u) << 10);
  if (!SDL_Init(SDL_INIT_VIDEO)) {
    state.SkipWithError("no display");
    return;
  }
  SDL_Window *win = SDL_CreateWindow("vk bench", 640, 480, SDL_WINDOW_VULKAN);
  VK_BACKEND.init(vram.data());
  if (!win || !vk_renderer_init_context(win)) {
    state.SkipWithError("no Vulkan context");
    vk_renderer_shutdown();
    if (win)
      SDL_DestroyWindow(win);
    SDL_Quit();
    return;
  }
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
  vk_renderer_shutdown();
  SDL_DestroyWindow(win);
  SDL_Quit();
}
BENCHMARK(HeavyFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
