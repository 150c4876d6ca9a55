// One frame's CPU-side VRAM stream (1,000 pixel writes, 50 transfers of 64 x 64, one upload flush)
// through the Vulkan table on lavapipe, against the same stream through the software renderer in
// the same run. The mirror write is shared; the Vulkan side adds the queue and the staging
// conversion, which every movie or texture-streaming game pays on the guest thread. Target: at
// most 2x. The GPU's own wait (at the frame's synchronisation point) is outside the timing.
// Needs an X display (SDL_VIDEO_DRIVER=x11).
#include <benchmark/benchmark.h>

#include <SDL3/SDL.h>

#include <chrono>
#include <ctime>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "bench/render/vk_bench_window.h"
#include "render/render_backends.h"
#include "render/vk_internal.h"

namespace {

using Clock = std::chrono::steady_clock;

// The stream through one table: rows of 100 adjacent pixels, then transfers on a grid.
void stream(const GpuRenderBackend &b, const std::vector<uint16_t> &block, uint32_t frame) {
  for (int32_t i = 0; i < 1000; ++i)
    b.vram_write(100 + i % 100, 300 + i / 100, (frame + static_cast<uint32_t>(i)) & 0xFFFF);
  for (int32_t t = 0; t < 50; ++t)
    b.vram_transfer_in((t % 10) * 96, (t / 10) * 64 + 0, 64, 64, block.data());
}

void UploadStream(benchmark::State &state) {
  std::vector<uint16_t> vram(1024 * 512), block(64 * 64);
  for (size_t i = 0; i < block.size(); ++i)
    block[i] = static_cast<uint16_t>(i * 40503u);
  SDL_Window *win = vkbench::open(state, vram.data(), 320, 240);
  if (!win)
    return;
  double sw_s = 0, vk_s = 0, fl_cpu = 0;
  uint32_t frame = 0;
  for (auto _ : state) {
    SW_BACKEND.init(vram.data());
    const auto t0 = Clock::now();
    stream(SW_BACKEND, block, frame);
    const auto t1 = Clock::now();
    VK_BACKEND.init(vram.data());
    const auto t2 = Clock::now();
    stream(VK_BACKEND, block, frame);
    timespec c0, c1;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c0);
    flush_cpu_upload();
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c1);
    fl_cpu += (c1.tv_sec - c0.tv_sec) + (c1.tv_nsec - c0.tv_nsec) * 1e-9;
    const auto t3 = Clock::now();
    vk_gpu_sync_internal(); // the present's synchronisation point
    const double vk = std::chrono::duration<double>(t3 - t2).count();
    sw_s += std::chrono::duration<double>(t1 - t0).count();
    vk_s += vk;
    state.SetIterationTime(vk);
    ++frame;
  }
  state.counters["sw_us"] = sw_s * 1e6 / static_cast<double>(state.iterations());
  state.counters["vk_us"] = vk_s * 1e6 / static_cast<double>(state.iterations());
  // The flush's own share: the staging copy and conversion (thread CPU time).
  state.counters["flush_us"] = fl_cpu * 1e6 / static_cast<double>(state.iterations());
  state.counters["vk_over_sw"] = vk_s / sw_s;
  vkbench::close(win);
}
BENCHMARK(UploadStream)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
