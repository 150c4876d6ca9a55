// The Mods view's Features page over 1,000 features with a search typed, beside a frame of the same
// window whose provider lists none, in the same run, in the thread's processor time (the loop waits
// for events between frames): "x_empty" is the page's frame time over the empty frame's (the budget
// is 8; it guards large mod collections, whose records the page fetches and filters every frame).
// Needs a display with OpenGL 3.3 (DISPLAY, SDL_VIDEO_DRIVER=x11 under Xvfb).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include <time.h>

#include "launcher/launcher_imgui.h"
#include "launcher/launcher_mod_provider.h"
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

int g_feature_count = 0;

int feature_count(void *) { return g_feature_count; }
int feature_get(void *, int index, LatticeLauncherCModFeature *out) {
  if (index < 0 || index >= g_feature_count) return 0;
  std::snprintf(out->package_id, sizeof out->package_id, "pack.%03d", index / 10);
  std::snprintf(out->feature_id, sizeof out->feature_id, "feature-%04d", index);
  std::snprintf(out->name, sizeof out->name, "Feature %d", index);
  std::snprintf(out->group, sizeof out->group, "Group %d", index % 12);
  std::snprintf(out->author, sizeof out->author, "Author %d", index % 7);
  std::snprintf(out->description, sizeof out->description, "Changes part %d of the game in a small way.", index);
  out->enabled = index % 3 == 0;
  return 1;
}
int option_get(void *, const char *, const char *, int, LatticeLauncherCModOption *) { return 0; }
int enable(void *, const char *, const char *, int) { return 1; }
int set_option(void *, const char *, const char *, const char *, const char *) { return 1; }

void BM_features_frame_over_empty(benchmark::State &state) {
  LatticeLauncherCModProvider provider{};
  provider.feature_count = feature_count;
  provider.feature_get = feature_get;
  provider.feature_option_get = option_get;
  provider.feature_enable = enable;
  provider.feature_set_option = set_option;
  LatticeLauncherCGameInfo info = launcher_test::product_info();
  info.mod_provider = &provider;
  LatticeLauncherCSettings settings = launcher_test::valid_settings();
  auto model = std::make_unique<LauncherModel>();
  LauncherPlatform p{};
  if (!launcher_platform_open(&p, "bench", 1100, 880)) {
    state.SkipWithError("no OpenGL window (set DISPLAY, SDL_VIDEO_DRIVER=x11)");
    return;
  }
  launcher_model_init(model.get(), &settings, &info, nullptr);
  launcher_model_set_view(model.get(), 4);
  std::strcpy(model->mod_search, "feature 1");  // typed: about a tenth of the features match
  const LauncherTheme *theme = launcher_theme_for_system(info.system_id);
  launcher_loop::begin(&p, model.get(), theme);
  g_feature_count = 1000;
  for (int i = 0; i < 5; ++i) launcher_loop::frame(&p, model.get(), theme);  // settle fonts and textures
  double page_ns = 0, empty_ns = 0;
  for (auto _ : state) {
    g_feature_count = 1000;
    double t0 = thread_cpu_ns();
    launcher_loop::frame(&p, model.get(), theme);
    page_ns += thread_cpu_ns() - t0;
    g_feature_count = 0;
    t0 = thread_cpu_ns();
    launcher_loop::frame(&p, model.get(), theme);
    empty_ns += thread_cpu_ns() - t0;
  }
  launcher_loop::end(&p, model.get());
  launcher_platform_close(&p);
  state.counters["features_us"] = page_ns / 1e3 / (double)state.iterations();
  state.counters["empty_us"] = empty_ns / 1e3 / (double)state.iterations();
  state.counters["x_empty"] = empty_ns > 0 ? page_ns / empty_ns : 0;
}
BENCHMARK(BM_features_frame_over_empty)->Unit(benchmark::kMillisecond)->Iterations(60);

}  // namespace

BENCHMARK_MAIN();
