// What an idle debug server costs the game: the drawing program's 600 guest frames, translated,
// run headless with the server listening on a loopback port and nobody asking, against the same
// run without it, the two alternating within one benchmark run. Reported: each side's median
// run time from the first guest instruction to the exit, and their ratio (the server's side over
// the plain one); its poll runs at every block end, so the ratio should stay within 1.03.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench/app/child_run.h"
#include "tests/debug/debug_client.h"

namespace {

using namespace benchapp;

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
  std::vector<double> plain_ms, served_ms;
  for (auto _ : state) {
    for (const bool served : {false, true}) {
      double at[kPhaseCount];
      int status = -1;
      std::vector<std::string> env;
      if (served)
        env.push_back("PSX_DEBUG_SERVER=" + std::to_string(dbgclient::free_port()));
      const double total = run_child(args, dir, at, &status, 600000, nullptr, env);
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
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_DrawProgramDebugServerIdle)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
