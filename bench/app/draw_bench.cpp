// Whole-machine speed: the test build of the product boots, headless with the software renderer
// at scale 1, a disc whose drawing program draws its ordering table for 600 guest frames, one a
// VBlank apart. Reported: guest frames per host second from the first guest instruction to the
// exit, and that as a multiple of real time (60 frames a second). Interpreted: the program runs
// from RAM in the interpreter. Translated: the test build with the program translated by generate
// from its disc and linked in, run with the game's configuration.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/app/child_run.h"

namespace {

using namespace benchapp;

constexpr double kFrames = 600;

void run_draw(benchmark::State &state, const char *product, const std::vector<std::string> &extra) {
  const std::string dir = std::filesystem::temp_directory_path() / "ferrule-draw-bench";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string disc = make_disc(dir, DRAW_BENCH_EXE, "BOOT = cdrom:\\PSX.EXE;1\r\n");
  if (disc.empty()) {
    state.SkipWithError("discmaker.py failed");
    return;
  }
  std::vector<double> run_ms;
  for (auto _ : state) {
    double at[kPhaseCount];
    int status = -1;
    std::vector<std::string> args{product, "--headless", "--renderer", "software", "--bios", DRAW_BENCH_ROM,
                                  "--disc",  disc,         "--memcard-dir", dir + "/cards"};
    args.insert(args.end(), extra.begin(), extra.end());
    const double total = run_child(args, dir, at, &status, 600000);
    if (status != 0 || at[kPhaseCount - 1] < 0) {
      state.SkipWithError("the run failed");
      break;
    }
    run_ms.push_back(total - at[kPhaseCount - 1]);
  }
  const double ms = median(run_ms);
  const double fps = ms > 0 ? kFrames * 1000.0 / ms : 0;
  state.counters["run_ms"] = ms;
  state.counters["guest_fps"] = fps;
  state.counters["realtime_x"] = fps / 60.0;
  std::filesystem::remove_all(dir);
}
void BM_DrawProgram600FramesInterpreted(benchmark::State &state) { run_draw(state, FERRULE_STANDIN_PRODUCT, {}); }
BENCHMARK(BM_DrawProgram600FramesInterpreted)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_DrawProgram600FramesTranslated(benchmark::State &state) {
  run_draw(state, FERRULE_STANDIN_XLATE_PRODUCT, {"--game", DRAW_BENCH_GAME_TOML});
}
BENCHMARK(BM_DrawProgram600FramesTranslated)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
