// The text translation's cost on the whole machine: our text drawing program on the stand-in BIOS
// (tests/mods/guest/xlate_work.c), 8,000 text calls, run with 10,000 table entries, apply and
// capture on, against the same run with both off, in one run. Each run is a child copy of the
// translation's end-to-end test binary, which times the guest run itself (start-up and the table
// load are outside it). Reported: both medians in host milliseconds and their ratio (target: at
// most 1.25).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// 10,000 entries: the workload's first text and 9,999 others of two to eight double-byte characters.
void write_tables(const fs::path &dir) {
  fs::create_directories(dir / "translations");
  std::ofstream f(dir / "translations" / "bench.toml");
  f << "[[entry]]\nsrc_hex = \"82b182f182c982bf82cd\"\nen = \"Hello\"\n";
  uint32_t seed = 12345;
  for (int i = 1; i < 10000; ++i) {
    f << "[[entry]]\nsrc_hex = \"";
    seed = seed * 1103515245u + 12345u;
    const int chars = 2 + (int)(seed >> 16) % 7;
    for (int c = 0; c < chars; ++c) {
      seed = seed * 1103515245u + 12345u;
      char hex[5];
      std::snprintf(hex, sizeof hex, "%02x%02x", 0x88 + (seed >> 16) % 0x10, 0x40 + (seed >> 8) % 0xB0);
      f << hex;
    }
    f << "\"\nen = \"entry " << i << "\"\n";
  }
}

// One child run: its guest milliseconds, or a negative value when it failed or, with the tables,
// did not translate every call of the first text.
double run_once(const fs::path &base, bool on) {
  const std::string out = (base / "figures.txt").string(), b = base.string();
  const char *argv[] = {XLATE_CHILD, "--xlate-work-child", b.c_str(), out.c_str(), nullptr};
  const char *env_on[] = {"PSX_XLATE_CAPTURE=1", nullptr};
  const char *env_off[] = {"PSX_XLATE_CAPTURE=0", nullptr};
  plat_process_opts opts{};
  opts.cwd = b.c_str();
  opts.env = on ? env_on : env_off;
  opts.merge_stderr = 1;
  char *text = nullptr;
  size_t len = 0;
  const int status = plat_run(argv, &opts, 300000, &text, &len);
  if (status != 0 && text) std::fwrite(text, 1, len, stderr);
  std::free(text);
  std::ifstream in(out);
  double ms = -1;
  if (status != 0 || !(in >> ms)) return -1;
  std::ifstream report(out + ".json");
  const std::string stats((std::istreambuf_iterator<char>(report)), std::istreambuf_iterator<char>());
  if (on && (stats.find("\"hits\":4000,") == std::string::npos ||
             stats.find("\"distinct_captured\":0,") != std::string::npos)) {
    std::fprintf(stderr, "the run with tables: %s\n", stats.c_str());
    return -1;
  }
  return ms;
}

void BM_TextCallsWithTablesAgainstWithout(benchmark::State &state) {
  const fs::path root = fs::temp_directory_path() / "ferrule-xlate-bench";
  fs::remove_all(root);
  write_tables(root / "on");
  fs::create_directories(root / "off");
  std::vector<double> on_ms, off_ms;
  bool on_first = false;
  for (auto _ : state) {
    // The second run of a pair runs warmer: the order changes from pair to pair.
    double on = 0, off = 0;
    if (on_first) on = run_once(root / "on", true);
    off = run_once(root / "off", false);
    if (!on_first) on = run_once(root / "on", true);
    on_first = !on_first;
    if (off <= 0 || on <= 0) {
      state.SkipWithError("a run failed");
      break;
    }
    off_ms.push_back(off);
    on_ms.push_back(on);
  }
  const double off = median(off_ms), on = median(on_ms);
  state.counters["off_ms"] = off;
  state.counters["on_ms"] = on;
  state.counters["ratio"] = off > 0 ? on / off : 0;
  fs::remove_all(root);
}
BENCHMARK(BM_TextCallsWithTablesAgainstWithout)->Iterations(8)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
