// One frame of the built-in file browser over a folder of 2,000 entries (files and folders)
// beside a frame of the same window with the browser over an empty folder, in the same run, in
// the thread's processor time: "x_empty" is the full folder's frame time over the empty one's (the
// budget is 10; the browser lists, filters and sorts its folder in every frame, and this guards
// its response). Needs a display with OpenGL 3.3 (DISPLAY, SDL_VIDEO_DRIVER=x11 under Xvfb).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include <time.h>
#include <unistd.h>

#include "launcher/launcher_imgui.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_ng_capi.h"
#include "launcher/launcher_pickers.h"
#include "launcher/launcher_platform.h"
#include "launcher_fixture.h"

namespace {

namespace fs = std::filesystem;

double thread_cpu_ns() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e9 + ts.tv_nsec;
}

void BM_browser_frame_over_empty(benchmark::State &state) {
  char tmpl[] = "/tmp/ferrule-picker-bench-XXXXXX";
  if (!mkdtemp(tmpl)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string root = tmpl, full = root + "/full", empty = root + "/empty";
  fs::create_directories(empty);
  fs::create_directories(full);
  for (int i = 0; i < 2000; ++i) {
    char name[64];
    if (i % 10 == 0) {
      std::snprintf(name, sizeof name, "/Folder %04d", i);
      fs::create_directory(full + name);
    } else {
      std::snprintf(name, sizeof name, "/Track %04d.%s", i, i % 3 ? "bin" : "cue");
      if (FILE *f = std::fopen((full + name).c_str(), "wb")) std::fclose(f);
    }
  }
  LatticeLauncherCGameInfo info = launcher_test::product_info();
  LatticeLauncherCSettings settings = launcher_test::valid_settings();
  auto model = std::make_unique<LauncherModel>();
  LauncherPlatform p{};
  if (!launcher_platform_open(&p, "bench", 1100, 880)) {
    fs::remove_all(root);
    state.SkipWithError("no OpenGL window (set DISPLAY, SDL_VIDEO_DRIVER=x11)");
    return;
  }
  launcher_model_init(model.get(), &settings, &info, nullptr);
  const LauncherTheme *theme = launcher_theme_for_system(info.system_id);
  launcher_loop::begin(&p, model.get(), theme);
  const char *const patterns[] = {"*.cue", "*.bin"};
  open_builtin_file_picker(model.get(), kPickGameFile, "Select Disc", patterns, 2, "Discs", false);
  for (int i = 0; i < 5; ++i) launcher_loop::frame(&p, model.get(), theme);  // settle fonts and textures
  double full_ns = 0, empty_ns = 0;
  for (auto _ : state) {
    std::snprintf(g_rom_picker.folder, sizeof g_rom_picker.folder, "%s", full.c_str());
    double t0 = thread_cpu_ns();
    launcher_loop::frame(&p, model.get(), theme);
    full_ns += thread_cpu_ns() - t0;
    std::snprintf(g_rom_picker.folder, sizeof g_rom_picker.folder, "%s", empty.c_str());
    t0 = thread_cpu_ns();
    launcher_loop::frame(&p, model.get(), theme);
    empty_ns += thread_cpu_ns() - t0;
  }
  launcher_loop::end(&p, model.get());
  launcher_platform_close(&p);
  fs::remove_all(root);
  state.counters["browser_us"] = full_ns / 1e3 / (double)state.iterations();
  state.counters["empty_us"] = empty_ns / 1e3 / (double)state.iterations();
  state.counters["x_empty"] = empty_ns > 0 ? full_ns / empty_ns : 0;
}
BENCHMARK(BM_browser_frame_over_empty)->Unit(benchmark::kMillisecond)->Iterations(60);

}  // namespace

BENCHMARK_MAIN();
