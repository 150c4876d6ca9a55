// The frame pacer on the real clock over 600 periods of the 59.94 Hz guest: the mean period, the
// lateness past each grid point (50th, 90th and 99th percentile, the largest, how many periods
// were more than 0.5 ms late), and the CPU time the waits spent (sleeping costs none, so it is the
// spinning). Beside it, how late the host's precise sleep wakes: a period ends late only when the
// wake-up before its spin is later than the spin (1-2 ms), so that tail is the machine's, not the
// pacer's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <string>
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

// Percentiles, the largest value and the count above `over` of a set of delays in ms.
void report_delays(benchmark::State &state, std::vector<double> v, const char *what, double over) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  auto at = [&](double q) { return v[(size_t)(q * (double)(n - 1))]; };
  const std::string w = std::string(what) + "_ms";
  state.counters["p50_" + w] = at(0.5);
  state.counters["p90_" + w] = at(0.9);
  state.counters["p99_" + w] = at(0.99);
  state.counters["max_" + w] = v[n - 1];
  state.counters[std::string(what) + "_count_past_" + std::to_string(over).substr(0, 4)] =
      (double)(v.end() - std::upper_bound(v.begin(), v.end(), over));
}

// The figures of a paced run of n periods from first to last.
void report_pacing(benchmark::State &state, const std::vector<double> &late, uint64_t first, uint64_t last,
                   double cpu, double period) {
  const double mean = (double)(last - first) / 1e6 / (double)late.size();
  state.counters["mean_period_ms"] = mean;
  state.counters["period_error_pct"] = (mean - period) / period * 100.0;
  state.counters["cpu_ms_per_period"] = cpu / (double)late.size();
  report_delays(state, late, "late", 0.5);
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
    report_pacing(state, late, first, last, cpu_ms() - cpu0, period);
  }
}
BENCHMARK(BM_PacerRealClock)->Iterations(1)->Unit(benchmark::kMillisecond);

// The pacer's first sleep of a period (15 whole ms) 300 times: how much later than asked it ends,
// and how many times by more than the 1.68 ms the pacer would spin after it.
void BM_PreciseSleepOvershoot(benchmark::State &state) {
  const double margin = 1000.0 / 59.94 - 15.0;
  for (auto _ : state) {
    std::vector<double> over;
    over.reserve(300);
    for (int i = 0; i < 300; ++i) {
      const uint64_t t0 = psx_host_perf_counter();
      psx_host_sleep_ms(15);
      over.push_back((double)(psx_host_perf_counter() - t0) / 1e6 - 15.0);
    }
    report_delays(state, over, "over", margin);
  }
}
BENCHMARK(BM_PreciseSleepOvershoot)->Iterations(1)->Unit(benchmark::kMillisecond);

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
    report_pacing(state, late, first, last, cpu_ms() - cpu0, period);
  }
  sdl_window = nullptr;
  SDL_DestroyWindow(window);
  SDL_Quit();
}
BENCHMARK(BM_WindowedBodyPacing)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
