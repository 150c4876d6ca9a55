// Start-up time: from starting the product headless on the stand-in BIOS to its first guest
// instruction (the "executing from" line comes right before the run), by phase, against
// `--version` started alongside (process start, dynamic linking and exit alone).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/app/child_run.h"
#include "platform/platform.h"

namespace {

using namespace benchapp;

void BM_HeadlessStartToFirstInstruction(benchmark::State &state) {
  const std::string dir = std::filesystem::temp_directory_path() / "ferrule-startup-bench";
  std::filesystem::create_directories(dir);
  std::vector<double> phases[kPhaseCount], version;
  for (auto _ : state) {
    double at[kPhaseCount];
    run_child({FERRULE_STANDIN_PRODUCT, "--headless", "--bios", STARTUP_BENCH_ROM, "--memcard-dir", dir + "/cards"},
              dir, at);
    for (int i = 0; i < kPhaseCount; ++i)
      phases[i].push_back(at[i]);
    double none[kPhaseCount];
    version.push_back(run_child({FERRULE_STANDIN_PRODUCT, "--version"}, dir, none));
  }
  for (int i = 0; i < kPhaseCount; ++i)
    state.counters[kPhases[i].counter] = median(phases[i]);
  const double first = median(phases[kPhaseCount - 1]), ver = median(version);
  state.counters["version_ms"] = ver;
  state.counters["beyond_version_ms"] = first - ver;
  state.counters["target_met"] = first >= 0 && first < 200.0 ? 1 : 0;  // under 200 ms
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_HeadlessStartToFirstInstruction)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
