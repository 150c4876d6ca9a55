// How soon the launcher shows: from its entry (window, model, ImGui with its back ends, textures,
// fonts) to the first presented frame, beside opening the same window with its OpenGL context
// alone, in the same run: "x_open" is the first frame's time over the open's (the budget is 3).
// Needs a display with OpenGL 3.3 (DISPLAY, SDL_VIDEO_DRIVER=x11 under Xvfb).
#define GL_GLEXT_PROTOTYPES 1
#include <SDL3/SDL.h>
#include <SDL3/SDL_opengl.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "launcher/launcher_imgui.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_ng_capi.h"
#include "launcher/launcher_platform.h"
#include "launcher_fixture.h"

namespace {

void BM_first_frame_over_open(benchmark::State &state) {
  const LatticeLauncherCGameInfo info = launcher_test::product_info();
  const LatticeLauncherCSettings settings = launcher_test::valid_settings();
  auto model = std::make_unique<LauncherModel>();
  using clock = std::chrono::steady_clock;
  clock::duration shell_time{}, open_time{};
  for (auto _ : state) {
    LauncherPlatform p{};
    const auto t0 = clock::now();
    if (!launcher_platform_open(&p, "bench", 1100, 880)) {
      state.SkipWithError("no OpenGL window (set DISPLAY, SDL_VIDEO_DRIVER=x11)");
      return;
    }
    glFinish();
    const auto t1 = clock::now();
    launcher_platform_close(&p);

    const auto t2 = clock::now();
    launcher_platform_open(&p, "bench", 1100, 880);
    launcher_model_init(model.get(), &settings, &info, nullptr);
    launcher_binds_load(model.get(), nullptr, nullptr);
    const LauncherTheme *theme = launcher_theme_for_system(info.system_id);
    launcher_loop::begin(&p, model.get(), theme);
    launcher_loop::frame(&p, model.get(), theme);  // ends with the first present
    const auto t3 = clock::now();
    launcher_loop::end(&p, model.get());
    launcher_platform_close(&p);
    open_time += t1 - t0;
    shell_time += t3 - t2;
  }
  const double shell_ns = std::chrono::duration<double, std::nano>(shell_time).count();
  const double open_ns = std::chrono::duration<double, std::nano>(open_time).count();
  state.counters["first_frame_ms"] = shell_ns / 1e6 / (double)state.iterations();
  state.counters["open_ms"] = open_ns / 1e6 / (double)state.iterations();
  state.counters["x_open"] = open_ns > 0 ? shell_ns / open_ns : 0;
}
BENCHMARK(BM_first_frame_over_open)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
