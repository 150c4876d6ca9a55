// The selection state file: save_state then load_state of 1,000 package selections with ten
// feature selections each (option values and a resource path), beside parsing the same file with
// the TOML library alone, one run each. Reported: the CPU times and their ratio ("ratio", save and
// load over parse); at 2 or less saving at each commit and loading at start-up cost little beyond
// the parse.
#include <benchmark/benchmark.h>

#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <toml.hpp>

#include "mods/mod_packages.h"

namespace {

namespace fs = std::filesystem;

constexpr int kPackages = 1000;
constexpr int kFeatures = 10;

// Selections of packages that are not installed, so every one is written whole.
void fill(FerruleV4::ModPackageManager &manager) {
  for (int n = 0; n < kPackages; ++n) {
    FerruleV4::ModSelection &s = manager.selections["pkg-" + std::to_string(n)];
    s.enabled = n % 2 == 0;
    s.version = "1." + std::to_string(n % 7) + ".0";
    for (int f = 0; f < kFeatures; ++f) {
      FerruleV4::ModFeatureSelection &feature = s.features["feature-" + std::to_string(f)];
      feature.enabled = (n + f) % 3 != 0;
      feature.is_explicit = true;
      feature.values = {{"level", std::to_string(5 * f)}, {"mode", "fast"}, {"on", "true"}};
      feature.resources["textures"] = "/home/user/mods/textures/set " + std::to_string(f);
    }
  }
}

double cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void BM_StateSaveLoadBesideTomlParse(benchmark::State &state) {
  const fs::path root = fs::temp_directory_path() / ("ferrule_mods_state_bench_" + std::to_string(getpid()));
  FerruleV4::ModPackageManager writer(root);
  fill(writer);
  FerruleV4::ModPackageManager reader(root);
  std::string error;
  if (!writer.save_state(&error)) state.SkipWithError(error.c_str());
  size_t parsed = toml::parse(root / "state.toml").as_table().size();  // the file's first read, untimed
  double parse_s = 0, save_s = 0, load_s = 0;
  for (auto _ : state) {
    double t0 = cpu_seconds();
    if (!writer.save_state(&error)) state.SkipWithError(error.c_str());
    save_s += cpu_seconds() - t0;
    t0 = cpu_seconds();
    if (!reader.load_state(&error)) state.SkipWithError(error.c_str());
    load_s += cpu_seconds() - t0;
    t0 = cpu_seconds();
    parsed += toml::parse(root / "state.toml").as_table().size();
    parse_s += cpu_seconds() - t0;
  }
  if (reader.selections.size() != static_cast<size_t>(kPackages) ||
      reader.selections.begin()->second.features.size() != static_cast<size_t>(kFeatures))
    state.SkipWithError("the selections did not read back");
  benchmark::DoNotOptimize(parsed);
  std::error_code ec;
  state.counters["file_kib"] = static_cast<double>(fs::file_size(root / "state.toml", ec)) / 1024.0;
  fs::remove_all(root, ec);
  state.counters["parse_ms"] = parse_s * 1e3;
  state.counters["save_ms"] = save_s * 1e3;
  state.counters["load_ms"] = load_s * 1e3;
  state.counters["ratio"] = (save_s + load_s) / parse_s;
}
BENCHMARK(BM_StateSaveLoadBesideTomlParse)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
