// What an idle debug server costs the game: the drawing program's 600 guest frames, translated,
// run headless with the server listening on a loopback port and nobody asking, against the same
// run without it, the two alternating within one benchmark run. Reported: each side's median
// run time from the first guest instruction to the exit and their ratio (the server's side over the
// plain one), and the same for the whole child's processor time (user and system, all its threads),
// which a busy machine disturbs less; its poll runs at every block end, so the ratios should stay
// within 1.03.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench/app/child_run.h"
#include "tests/debug/debug_client.h"

namespace {

using namespace benchapp;

// Processor time of the children waited for so far, in milliseconds.
double children_cpu_ms() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return (double)(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (double)(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

void BM_DrawProgramDebugServerIdle(benchmark::State &state) {
  const std::string dir = std::filesystem::temp_directory_path() / "ferrule-debug-server-bench";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string disc = make_disc(dir, DEBUG_BENCH_EXE, "BOOT = cdrom:\\PSX.EXE;1\r\n");
  if (disc.empty()) {
    state.SkipWithError("discmaker.py failed");
    return;
  }
  const std::vector<std::string> args{FERRULE_STANDIN_XLATE_PRODUCT, "--headless", "--renderer", "software",
                                      "--bios", DEBUG_BENCH_ROM, "--disc", disc, "--memcard-dir", dir + "/cards",
                                      "--game", DEBUG_BENCH_GAME_TOML};
  std::vector<double> plain_ms, served_ms, plain_cpu, served_cpu;
  for (auto _ : state) {
    for (const bool served : {false, true}) {
      double at[kPhaseCount];
      int status = -1;
      std::vector<std::string> env;
      if (served)
        env.push_back("PSX_DEBUG_SERVER=" + std::to_string(dbgclient::free_port()));
      const double cpu0 = children_cpu_ms();
      const double total = run_child(args, dir, at, &status, 600000, nullptr, env);
      (served ? served_cpu : plain_cpu).push_back(children_cpu_ms() - cpu0);
      if (status != 0 || at[kPhaseCount - 1] < 0) {
        state.SkipWithError("the run failed");
        return;
      }
      (served ? served_ms : plain_ms).push_back(total - at[kPhaseCount - 1]);
    }
  }
  const double plain = median(plain_ms), served = median(served_ms);
  state.counters["plain_ms"] = plain;
  state.counters["served_ms"] = served;
  state.counters["served_over_plain"] = plain > 0 ? served / plain : 0;
  const double plain_c = median(plain_cpu), served_c = median(served_cpu);
  state.counters["plain_cpu_ms"] = plain_c;
  state.counters["served_cpu_ms"] = served_c;
  state.counters["cpu_served_over_plain"] = plain_c > 0 ? served_c / plain_c : 0;
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_DrawProgramDebugServerIdle)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
