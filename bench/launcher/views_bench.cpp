// One dashboard frame with eight player cards, both memory cards and a disc verdict, beside a frame
// of the same window whose dashboard lists no panel, in the same run, in the thread's processor
// time (the loop waits for events between frames): "x_empty" is the dashboard frame's time over the
// empty frame's (the budget is 4; it guards the launcher's idle processor use).
// Needs a display with OpenGL 3.3 (DISPLAY, SDL_VIDEO_DRIVER=x11 under Xvfb).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include <time.h>

#include "launcher/launcher_imgui.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_ng_capi.h"
#include "launcher/launcher_platform.h"
#include "launcher_fixture.h"

namespace {

double thread_cpu_ns() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e9 + ts.tv_nsec;
}

void BM_dashboard_frame_over_empty(benchmark::State &state) {
  LatticeLauncherCGameInfo info = launcher_test::product_info();
  info.max_players = 8;
  LatticeLauncherCSettings settings = launcher_test::valid_settings();
  settings.multitap = 1;
  auto model = std::make_unique<LauncherModel>();
  LauncherPlatform p{};
  if (!launcher_platform_open(&p, "bench", 1100, 880)) {
    state.SkipWithError("no OpenGL window (set DISPLAY, SDL_VIDEO_DRIVER=x11)");
    return;
  }
  launcher_model_init(model.get(), &settings, &info, nullptr);
  model->rom_set = true;
  std::strcpy(model->rom_path, "/games/a.cue");
  std::strcpy(model->rom_size_label, "1.00 MB (8 Mbit)");
  model->disc_verdict.verdict = 2;
  std::strcpy(model->disc_verdict.serial, "SLUS-00001");
  const LauncherTheme *theme = launcher_theme_for_system(info.system_id);
  launcher_loop::begin(&p, model.get(), theme);
  const LauncherSystemProfile *full = model->profile;
  static const char *const kNone[] = {nullptr};
  LauncherSystemProfile empty = *full;
  empty.dashboard_panels = kNone;
  for (int i = 0; i < 5; ++i) launcher_loop::frame(&p, model.get(), theme);  // settle fonts and textures
  double dash_ns = 0, empty_ns = 0;
  for (auto _ : state) {
    model->profile = full;
    double t0 = thread_cpu_ns();
    launcher_loop::frame(&p, model.get(), theme);
    dash_ns += thread_cpu_ns() - t0;
    model->profile = &empty;
    t0 = thread_cpu_ns();
    launcher_loop::frame(&p, model.get(), theme);
    empty_ns += thread_cpu_ns() - t0;
  }
  model->profile = full;
  launcher_loop::end(&p, model.get());
  launcher_platform_close(&p);
  state.counters["dashboard_us"] = dash_ns / 1e3 / (double)state.iterations();
  state.counters["empty_us"] = empty_ns / 1e3 / (double)state.iterations();
  state.counters["x_empty"] = empty_ns > 0 ? dash_ns / empty_ns : 0;
}
BENCHMARK(BM_dashboard_frame_over_empty)->Unit(benchmark::kMillisecond)->Iterations(60);

}  // namespace

BENCHMARK_MAIN();
