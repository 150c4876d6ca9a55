// Start-up time: from starting the product headless on the stand-in BIOS to its first guest
// instruction (the "executing from" line comes right before the run), by phase, against
// `--version` started alongside (process start, dynamic linking and exit alone).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

// The phases by the first line that ends each, in the order the product prints them.
struct Phase {
  const char *counter;
  const char *line;
};
constexpr Phase kPhases[] = {
    {"main_entered_ms", "ferrule: main() entered\n"},
    {"bios_announced_ms", "ferrule runtime: loading BIOS from "},
    {"devices_up_ms", "ferrule: headless frontend enabled\n"},
    {"first_instruction_ms", "ferrule runtime: executing from PC="},
};
constexpr int kPhaseCount = sizeof kPhases / sizeof kPhases[0];

double ms_since(uint64_t t0) { return (double)(plat_time_ns() - t0) / 1e6; }

// Starts argv in dir, reads its merged output and notes when each phase's line first appears;
// returns the time to its exit. Phases not seen stay negative.
double run_child(const std::vector<std::string> &args, const std::string &dir, double at[kPhaseCount]) {
  std::vector<const char *> argv;
  for (const auto &a : args)
    argv.push_back(a.c_str());
  argv.push_back(nullptr);
  plat_process_opts opts{};
  opts.cwd = dir.c_str();
  opts.capture_stdout = 1;
  opts.merge_stderr = 1;
  static const char *const env[] = {"SDL_AUDIO_DRIVER=dummy", nullptr};
  opts.env = env;
  for (int i = 0; i < kPhaseCount; ++i)
    at[i] = -1;
  char err[256] = {};
  const uint64_t t0 = plat_time_ns();
  plat_process *p = plat_process_start(argv.data(), &opts, err, sizeof err);
  if (!p)
    return -1;
  std::string out;
  char buf[4096];
  for (;;) {
    const long n = plat_process_read(p, buf, sizeof buf, 30000);
    if (n <= 0)
      break;
    out.append(buf, (size_t)n);
    const double now = ms_since(t0);
    for (int i = 0; i < kPhaseCount; ++i)
      if (at[i] < 0 && out.find(kPhases[i].line) != std::string::npos)
        at[i] = now;
  }
  int status = -1;
  plat_process_wait(p, 30000, &status);
  const double total = ms_since(t0);
  plat_process_free(p);
  return total;
}

double median(std::vector<double> v) {
  if (v.empty())
    return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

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
