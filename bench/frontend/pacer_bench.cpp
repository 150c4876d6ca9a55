// The frame pacer on the real clock over 600 periods of the 59.94 Hz guest: the mean period, the
// 99th-percentile lateness past each grid point, and the CPU time the waits spent (sleeping costs
// none, so it is the spinning).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <vector>

#include "frontend/frame_pacing.h"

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

} // namespace

BENCHMARK_MAIN();
