// The interpreter on our CPU-bound guest workload with the game plugins' three function-entry
// hooks registered (none at the workload's addresses) against no entry hook, in one run (three
// rounds of each, alternating); the counter "x_no_hooks" is the ratio of the thread's CPU time
// (the hooks must not slow interpreted code: at most 1.05).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/mods/mods_bench_util.h"
#include "core/services.h"
#include "mods/mod_runtime.h"
#include "tests/ramcode/guest_run.h"

namespace {

constexpr uint32_t kRounds = 16;

const guestrun::Image &image() {
  static const guestrun::Image im = guestrun::load_image(RAMWORK_EXE, RAMWORK_SYM);
  return im;
}

// The game plugins activated from a committed plan: their hooks stay for the process.
bool activate_game_plugins(const std::filesystem::path &root) {
  const std::filesystem::path dir = root / "packages" / "orrery.enhancements" / "1.0.0";
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "manifest.toml")
      << "format_version = 5\nid = \"orrery.enhancements\"\nversion = \"1.0.0\"\nname = \"Enhancements\"\n"
         "[[target]]\ngame_id = \"BENCH\"\n"
         "[[feature]]\nid = \"widescreen\"\nname = \"Widescreen\"\ndefault_enabled = true\n"
         "[[feature]]\nid = \"twin-stick\"\nname = \"Twin stick\"\ndefault_enabled = true\n"
         "[[plugin]]\nfeature = \"widescreen\"\nid = \"orrery.widescreen-16x9\"\n"
         "[[plugin]]\nfeature = \"twin-stick\"\nid = \"orrery.twin-stick\"\n";
  if (!FerruleV4::mod_runtime_initialize(root, "BENCH", 0x80010000, "", nullptr) ||
      !FerruleV4::mod_runtime_commit("", nullptr))
    return false;
  mod_runtime_activate_plugins();
  return true;
}

// One interpreted run of the workload; its CPU time, or -1 when it did not complete.
double run_once() {
  const guestrun::Image &im = image();
  CPUState cpu = guestrun::interpreted_start(im, "rounds", kRounds);
  const double t0 = modbench::cpu_seconds();
  const uint32_t left = guestrun::run_interpreted(cpu, im.pc0);
  const double t = modbench::cpu_seconds() - t0;
  return left == 0 && cpu.gpr[2] == kRounds ? t : -1;
}

void BM_InterpretedWithGameHooks(benchmark::State &state) {
  char root[] = "/tmp/ferrule-plugin-bench-XXXXXX";
  if (image().body.empty() || !mkdtemp(root) || !activate_game_plugins(root)) {
    state.SkipWithError("cannot set up the workload and the game plugins");
    return;
  }
  double none = 0, hooked = 0;
  bool complete = true;
  for (auto _ : state) {
    run_once();  // warm
    for (int round = 0; round < 3; ++round) {
      psx_services = psx_services_default;
      const double a = run_once();
      psx_services.psx_mod_function_entry = psx_mod_function_entry;
      const double b = run_once();
      complete = complete && a >= 0 && b >= 0;
      none += a;
      hooked += b;
    }
  }
  psx_services = psx_services_default;
  std::filesystem::remove_all(root);
  if (!complete) state.SkipWithError("the workload did not complete");
  state.counters["no_hooks_ms"] = none * 1000.0;
  state.counters["hooks_ms"] = hooked * 1000.0;
  state.counters["x_no_hooks"] = none > 0 ? hooked / none : 0;
}
BENCHMARK(BM_InterpretedWithGameHooks)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
