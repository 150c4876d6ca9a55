// launcher_model_init from a game information as the product fills it and a full settings record,
// beside one copy of the whole model, in the same run: "x_copy" is the initialisation's time over
// the copy's (the budget is 50).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>

#include "launcher_fixture.h"

namespace {

void BM_model_init_over_copy(benchmark::State &state) {
  LatticeLauncherCGameInfo g = launcher_test::product_info();
  LatticeLauncherCSettings s = launcher_test::valid_settings();
  std::strcpy(s.bios_path, "/home/user/bios/SCPH1001.BIN");
  std::strcpy(s.memcard_path[0], "/home/user/cards/card1.mcd");
  std::strcpy(s.memcard_path[1], "/home/user/cards/card2.mcd");
  std::strcpy(s.player_name, "Player");
  auto model = std::make_unique<LauncherModel>();
  auto copy = std::make_unique<LauncherModel>();
  using clock = std::chrono::steady_clock;
  clock::duration init_time{}, copy_time{};
  for (auto _ : state) {
    const auto t0 = clock::now();
    launcher_model_init(model.get(), &s, &g, nullptr);
    benchmark::DoNotOptimize(model.get());
    const auto t1 = clock::now();
    std::memcpy(copy.get(), model.get(), sizeof *model);
    benchmark::DoNotOptimize(copy.get());
    benchmark::ClobberMemory();
    const auto t2 = clock::now();
    init_time += t1 - t0;
    copy_time += t2 - t1;
  }
  const double init_ns = std::chrono::duration<double, std::nano>(init_time).count();
  const double copy_ns = std::chrono::duration<double, std::nano>(copy_time).count();
  state.counters["init_ns"] = init_ns / (double)state.iterations();
  state.counters["copy_ns"] = copy_ns / (double)state.iterations();
  state.counters["x_copy"] = copy_ns > 0 ? init_ns / copy_ns : 0;
  state.counters["model_bytes"] = (double)sizeof(LauncherModel);
}
BENCHMARK(BM_model_init_over_copy);

}  // namespace

BENCHMARK_MAIN();
