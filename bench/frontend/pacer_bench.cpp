// The frame pacer on the real clock over 600 periods of the 59.94 Hz guest: the mean period, the
// 99th-percentile lateness past each grid point, and the CPU time the waits spent (sleeping costs
// none, so it is the spinning).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <vector>

#include <SDL3/SDL.h>

#include "core/psx_abi.h"
#include "frontend/frame_pacing.h"
#include "frontend/host_vblank.h"

namespace {

double cpu_ms() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

void BM_PacerRealClock(benchmark::State &state) {
  const double period = 1000.0 / 59.94;
  const int kPeriods = 600;
  for (auto _ : state) {
    FramePacer pacer{};
    frame_pacer_wait(&pacer, period); // arms
    uint64_t first = psx_host_perf_counter();
    double cpu0 = cpu_ms();
    std::vector<double> late;
    late.reserve(kPeriods);
    uint64_t last = first;
    for (int i = 0; i < kPeriods; ++i) {
      uint64_t due = pacer.deadline;
      frame_pacer_wait(&pacer, period);
      last = psx_host_perf_counter();
      late.push_back(last > due ? (double)(last - due) / 1e6 : 0.0);
    }
    double cpu = cpu_ms() - cpu0;
    std::sort(late.begin(), late.end());
    double mean = (double)(last - first) / 1e6 / kPeriods;
    state.counters["mean_period_ms"] = mean;
    state.counters["period_error_pct"] = (mean - period) / period * 100.0;
    state.counters["p99_late_ms"] = late[(size_t)(0.99 * (kPeriods - 1))];
    state.counters["cpu_ms_per_period"] = cpu / kPeriods;
  }
}
BENCHMARK(BM_PacerRealClock)->Iterations(1)->Unit(benchmark::kMillisecond);

// The whole VBlank body with a window (under Xvfb in the test environment): 600 bodies, paced by
// the body itself, the guest's time advanced by one VBlank each. The same figures as above.
void BM_WindowedBodyPacing(benchmark::State &state) {
  if (!SDL_Init(SDL_INIT_VIDEO)) {
    state.SkipWithError("no video (set DISPLAY or SDL_VIDEO_DRIVER)");
    return;
  }
  SDL_Window *window = SDL_CreateWindow("ferrule pacing", 640, 480, 0);
  if (!window) {
    state.SkipWithError(SDL_GetError());
    SDL_Quit();
    return;
  }
  sdl_window = window;
  g_headless = 0;
  const double period = 1000.0 / 59.94;
  g_frame_period_ms = period;
  const int kPeriods = 600;
  for (auto _ : state) {
    s_frame_pacer.deadline = 0;
    sdl_vblank_present(); // arms the pacer
    const uint64_t first = psx_host_perf_counter();
    const double cpu0 = cpu_ms();
    std::vector<double> late;
    late.reserve(kPeriods);
    uint64_t last = first;
    for (int i = 0; i < kPeriods; ++i) {
      const uint64_t due = s_frame_pacer.deadline;
      psx_cycle_count += 564480;
      sdl_vblank_present();
      last = psx_host_perf_counter();
      late.push_back(last > due ? (double)(last - due) / 1e6 : 0.0);
    }
    const double cpu = cpu_ms() - cpu0;
    std::sort(late.begin(), late.end());
    const double mean = (double)(last - first) / 1e6 / kPeriods;
    state.counters["mean_period_ms"] = mean;
    state.counters["period_error_pct"] = (mean - period) / period * 100.0;
    state.counters["p99_late_ms"] = late[(size_t)(0.99 * (kPeriods - 1))];
    state.counters["cpu_ms_per_period"] = cpu / kPeriods;
  }
  sdl_window = nullptr;
  SDL_DestroyWindow(window);
  SDL_Quit();
}
BENCHMARK(BM_WindowedBodyPacing)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
