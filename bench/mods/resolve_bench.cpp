// Resolution of a store of 1,000 installed packages, 100 of them on with 20 writes and one small
// overlay each, beside one scan of the same store, one run each. Reported: both CPU times and their
// ratio ("ratio", resolve over scan); at 0.5 or less the launcher's preview after every change
// costs less than half a rescan.
#include <benchmark/benchmark.h>

#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/mods/mods_bench_util.h"
#include "mods/mod_packages.h"
#include "mods/mod_packages_internal.h"
#include "mods/mod_resolution.h"

namespace {

namespace fs = std::filesystem;

// Writes a temporary tree of generated packages, then times a scan of it and a resolve of what the
// scan found. BenchRoot builds the tree from manifest_text and deletes it when destroyed. The
// benchmark's manager works on that root and must scan before it resolves. The counts below shape
// the manifests and also give the plan sizes that the result is checked against.
constexpr int kPackages = 1000;
constexpr int kOnEvery = 10;
constexpr int kWrites = 20;
// Goes into each manifest's target and into the resolve call, so the two must stay the same
// string.
const std::string kDisc(64, 'd');

std::string manifest_text(int n, const std::string &overlay_sha) {
  const bool on = n % kOnEvery == 0;
  std::string t = "format_version = 5\nid = \"pkg-" + std::to_string(n) + "\"\nversion = \"1.0.0\"\nname = \"P" +
                  std::to_string(n) + "\"\n\n[[target]]\ngame_id = \"SLUS-00001\"\ndisc_sha256 = \"" + kDisc + "\"\n";
  // Nothing here selects packages, so this default alone decides which ones are on: n = 0, 10, 20
  // and so on.
  t += "\n[[feature]]\nid = \"main\"\nname = \"Main\"\ndefault_enabled = " + std::string(on ? "true" : "false") + "\n";
  t += "\n[[option]]\nfeature = \"main\"\nid = \"level\"\nlabel = \"Level\"\ntype = \"integer\"\nmin = 0\nmax = 250\n"
       "default = 50\n";
  for (int w = 0; w < kWrites; ++w) {
    // Packages lie 0x1000 apart and their 4-byte guards 8 apart, so no two overlap: n = 10, w = 3
    // gives 0x8001A018.
    const unsigned address = 0x80010000u + 0x1000u * unsigned(n) + 8u * unsigned(w);
    t += "\n[[patch]]\nfeature = \"main\"\ntarget = \"main_exe\"\naddress = " + std::to_string(address) +
         (w % 2 ? "\nexpected = \"00112233\"\nreplace = \"44556677\"\n"
                : "\nexpected = \"00000000\"\nreplace_from = {option = \"level\", encoding = \"u16le\"}\n");
  }
  // One 2048-byte step per package keeps the 64-byte overlays apart; n = 10 gives offset 22528.
  t += "\n[[overlay]]\nfeature = \"main\"\ntarget = \"disc_user\"\noffset = " + std::to_string(2048 * (n + 1)) +
       "\nfile = \"overlay.bin\"\nsha256 = \"" + overlay_sha + "\"\n";
  return t;
}

struct BenchRoot {
  fs::path root;
  BenchRoot() {
    root = fs::temp_directory_path() / ("ferrule_mods_resolve_bench_" + std::to_string(getpid()));
    const std::string payload(64, 'o');
    const std::string sha = FerruleV4::fingerprint_text(payload);
    for (int n = 0; n < kPackages; ++n) {
      const fs::path dir = root / "packages" / ("pkg-" + std::to_string(n)) / "1.0.0";
      fs::create_directories(dir);
      std::ofstream(dir / "overlay.bin", std::ios::binary) << payload;
      // Each temporary stream closes at the end of its statement, so the files are complete before
      // a scan reads them.
      std::ofstream(dir / "manifest.toml", std::ios::binary) << manifest_text(n, sha);
    }
  }
  ~BenchRoot() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

using modbench::cpu_seconds;

void BM_ResolveBesideScan(benchmark::State &state) {
  // Declared before the manager, so the folder outlives it.
  const BenchRoot bench;
  double scan_s = 0, resolve_s = 0;
  FerruleV4::ModPackageManager manager(bench.root);
  std::string error;
  if (!manager.scan(&error)) state.SkipWithError(error.c_str());  // untimed: the files' first reads
  for (auto _ : state) {
    double t0 = cpu_seconds();
    if (!manager.scan(&error)) state.SkipWithError(error.c_str());
    scan_s += cpu_seconds() - t0;
    t0 = cpu_seconds();
    const FerruleV4::ModResolution plan = manager.resolve("SLUS-00001", "", kDisc);
    resolve_s += cpu_seconds() - t0;
    if (!plan.ok) state.SkipWithError(plan.errors.front().c_str());
    // Expects 100 packages, 2000 writes and 100 overlays, so a plan that dropped some cannot pass
    // as a fast one.
    if (plan.packages.size() != kPackages / kOnEvery || plan.writes.size() != kPackages / kOnEvery * kWrites ||
        plan.overlays.size() != kPackages / kOnEvery)
      state.SkipWithError("the plan is not the expected one");
  }
  state.counters["scan_ms"] = scan_s * 1e3;
  state.counters["resolve_ms"] = resolve_s * 1e3;
  state.counters["ratio"] = resolve_s / scan_s;
}
// The times are sums over the loop, so a single iteration makes the counters per-run figures.
BENCHMARK(BM_ResolveBesideScan)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
