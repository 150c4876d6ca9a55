// The package store's scan of 1,000 installed packages (features, options and patches, no
// overlays) beside parsing the same 1,000 manifest files with the TOML library alone, one run
// each. Reported: both CPU times and their ratio ("ratio", scan over parse); at 1.5 or less the reader's
// checks and the folder walk cost start-up and the rescan after an install little beyond the parse.
#include <benchmark/benchmark.h>

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <toml.hpp>
#include <vector>

#include "bench/mods/mods_bench_util.h"
#include "mods/mod_packages.h"

namespace {

namespace fs = std::filesystem;

constexpr int kPackages = 1000;

// One manifest: three features, each with a boolean, an integer and a choice option, and four
// patches of every form with conditions.
std::string manifest_text(int n) {
  std::string t = "format_version = 5\nid = \"pkg-" + std::to_string(n) + "\"\nversion = \"1." + std::to_string(n % 7) +
                  ".0\"\nname = \"Package " + std::to_string(n) +
                  "\"\nauthor = \"Bench\"\ndescription = \"A package of the scan benchmark.\"\n"
                  "source_url = \"https://example.org/pkg\"\n\n[[target]]\ngame_id = \"SLUS-00001\"\n";
  for (int f = 0; f < 3; ++f) {
    const std::string id = "f" + std::to_string(f);
    t += "\n[[feature]]\nid = \"" + id + "\"\nname = \"Feature " + id + "\"\ngroup = \"Bench\"\n";
    t += "\n[[option]]\nfeature = \"" + id + "\"\nid = \"on\"\nlabel = \"On\"\ntype = \"boolean\"\ndefault = \"true\"\n";
    t += "\n[[option]]\nfeature = \"" + id +
         "\"\nid = \"level\"\nlabel = \"Level\"\ntype = \"integer\"\nmin = 0\nmax = 250\nstep = 5\ndefault = 50\n";
    t += "\n[[option]]\nfeature = \"" + id +
         "\"\nid = \"mode\"\nlabel = \"Mode\"\ntype = \"choice\"\ndefault = \"b\"\n"
         "choice = [{value = \"a\", label = \"A\"}, {value = \"b\", label = \"B\"}, {value = \"c\", label = \"C\"}]\n";
    const std::string address = std::to_string(0x80010000u + 0x100u * static_cast<unsigned>(f));
    t += "\n[[patch]]\nfeature = \"" + id + "\"\ntarget = \"main_exe\"\naddress = " + address +
         "\nexpected = \"0000083c 00000835\"\nreplace_from = {option = \"level\", encoding = \"mips_lui_ori_u32\"}\n"
         "when = {on = \"true\", mode = \"a\"}\n";
    t += "\n[[patch]]\nfeature = \"" + id + "\"\ntarget = \"disc_user\"\noffset = " + std::to_string(4096 * (f + 1)) +
         "\nexpected = \"00112233 44556677\"\nreplace = \"8899aabb ccddeeff\"\nwhen_option = \"on\"\nwhen_value = \"false\"\n";
    t += "\n[[patch]]\nfeature = \"" + id + "\"\ntarget = \"disc_raw\"\noffset = " + std::to_string(2352 * (f + 1)) +
         "\nexpected = \"00000000\"\nfields = [{offset = 0, replace = \"01\"}, {offset = 2, option = \"level\", encoding = \"u16le\"}]\n"
         "when_integer = {option = \"level\", op = \"ge\", value = 25}\n";
  }
  return t;
}

// A mods root of kPackages packages, removed at exit.
struct BenchRoot {
  fs::path root;
  std::vector<fs::path> manifests;
  BenchRoot() {
    root = fs::temp_directory_path() / ("ferrule_mods_scan_bench_" + std::to_string(getpid()));
    for (int n = 0; n < kPackages; ++n) {
      const std::string text = manifest_text(n);
      const fs::path dir = root / "packages" / ("pkg-" + std::to_string(n)) / ("1." + std::to_string(n % 7) + ".0");
      fs::create_directories(dir);
      manifests.push_back(dir / "manifest.toml");
      std::ofstream(manifests.back(), std::ios::binary) << text;
    }
  }
  ~BenchRoot() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

using modbench::cpu_seconds;

void BM_ScanBesideTomlParse(benchmark::State &state) {
  const BenchRoot bench;
  double parse_s = 0, scan_s = 0;
  size_t parsed = 0, installed = 0;
  // One untimed pass first, so that neither timed pass pays for the files' first reads.
  for (const fs::path &m : bench.manifests) parsed += toml::parse(m).as_table().size();
  for (auto _ : state) {
    double t0 = cpu_seconds();
    for (const fs::path &m : bench.manifests) parsed += toml::parse(m).as_table().size();
    parse_s += cpu_seconds() - t0;
    FerruleV4::ModPackageManager manager(bench.root);
    std::string error;
    t0 = cpu_seconds();
    if (!manager.scan(&error)) state.SkipWithError(error.c_str());
    scan_s += cpu_seconds() - t0;
    installed += manager.installed.size();
  }
  if (installed != static_cast<size_t>(kPackages) * state.iterations()) state.SkipWithError("a package did not load");
  benchmark::DoNotOptimize(parsed);
  state.counters["parse_ms"] = parse_s * 1e3;
  state.counters["scan_ms"] = scan_s * 1e3;
  state.counters["ratio"] = scan_s / parse_s;
}
BENCHMARK(BM_ScanBesideTomlParse)->Unit(benchmark::kMillisecond)->Iterations(1);

// One package of 10,000 and of 20,000 features, each with an option and a resource: the scan
// beside the TOML library's parse of its manifest. The reader's duplicate and reference checks
// take constant time each, so the ratio stays near 1 as the count grows (with checks that walked
// every feature read before, 10,000 features gave 1.39).
void BM_ManyFeaturesBesideTomlParse(benchmark::State &state) {
  const int features = static_cast<int>(state.range(0));
  const fs::path root = fs::temp_directory_path() / ("ferrule_mods_features_bench_" + std::to_string(getpid()));
  const fs::path dir = root / "packages" / "big" / "1.0.0";
  fs::create_directories(dir);
  std::string t = "format_version = 5\nid = \"big\"\nversion = \"1.0.0\"\nname = \"Big\"\n\n[[target]]\n"
                  "game_id = \"SLUS-00001\"\n";
  for (int f = 0; f < features; ++f) {
    const std::string id = "f" + std::to_string(f);
    t += "\n[[feature]]\nid = \"" + id + "\"\nname = \"Feature " + id + "\"\n";
    t += "\n[[option]]\nfeature = \"" + id + "\"\nid = \"on\"\nlabel = \"On\"\ntype = \"boolean\"\n";
    t += "\n[[resource]]\nfeature = \"" + id + "\"\nid = \"pack\"\nlabel = \"Pack\"\n";
  }
  std::ofstream(dir / "manifest.toml", std::ios::binary) << t;
  double parse_s = 0, scan_s = 0;
  size_t parsed = toml::parse(dir / "manifest.toml").as_table().size();
  for (auto _ : state) {
    double t0 = cpu_seconds();
    parsed += toml::parse(dir / "manifest.toml").as_table().size();
    parse_s += cpu_seconds() - t0;
    FerruleV4::ModPackageManager manager(root);
    std::string error;
    t0 = cpu_seconds();
    if (!manager.scan(&error) || manager.installed["big"]["1.0.0"].features.size() != static_cast<size_t>(features))
      state.SkipWithError(error.empty() ? "the package did not load" : error.c_str());
    scan_s += cpu_seconds() - t0;
  }
  benchmark::DoNotOptimize(parsed);
  std::error_code ec;
  fs::remove_all(root, ec);
  state.counters["parse_ms"] = parse_s * 1e3;
  state.counters["scan_ms"] = scan_s * 1e3;
  state.counters["ratio"] = scan_s / parse_s;
}
BENCHMARK(BM_ManyFeaturesBesideTomlParse)->Unit(benchmark::kMillisecond)->Iterations(1)->Arg(10000)->Arg(20000);

}  // namespace

BENCHMARK_MAIN();
