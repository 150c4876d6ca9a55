// The per-frame matching of the players' gamepads: eight PlayStation players against eight
// virtual pads polled as the frame loop polls them, beside one launcher frame whose dashboard lists
// no panel, in the same run, in the thread's processor time: "x_empty" is the matching's time over
// the empty frame's (the budget is 0.05; it protects the frame rate). "files_touched" counts the
// rewrites of input.ini after the first load (it must stay 0).
// Needs a display with OpenGL 3.3 (DISPLAY, SDL_VIDEO_DRIVER=x11 under Xvfb).
#include <SDL3/SDL.h>
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <time.h>

#include "launcher/launcher_binds.h"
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

struct timespec changed_at(const std::string &path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_mtim;
}

void BM_pad_matching_over_empty_frame(benchmark::State &state) {
  char folder[] = "/tmp/ferrule-padbench-XXXXXX";
  if (!mkdtemp(folder)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string keybinds = std::string(folder) + "/keybinds.ini", config = std::string(folder) + "/config.ini",
                    input = std::string(folder) + "/input.ini";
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
  launcher_binds_load(model.get(), config.c_str(), keybinds.c_str());
  SDL_JoystickID ids[8] = {};
  for (int i = 0; i < 8; ++i) {
    SDL_VirtualJoystickDesc desc;
    SDL_INIT_INTERFACE(&desc);
    desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
    desc.naxes = SDL_GAMEPAD_AXIS_COUNT;
    desc.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
    char name[32];
    std::snprintf(name, sizeof name, "bench pad %d", i + 1);
    desc.name = name;
    desc.vendor_id = (Uint16)(0x1000 + i);  // eight GUIDs
    ids[i] = SDL_AttachVirtualJoystick(&desc);
  }
  LauncherGamepadInfo pads[8];
  int count = launcher_input_poll(pads, 8, 0);
  // The first frames bind the players and remember the pads' names; then nothing changes.
  for (int i = 0; i < 3; ++i) launcher_binds_sync_psx_pad_sources(model.get(), pads, count);
  const struct timespec loaded = changed_at(input);
  const LauncherTheme *theme = launcher_theme_for_system(info.system_id);
  launcher_loop::begin(&p, model.get(), theme);
  static const char *const kNone[] = {nullptr};
  LauncherSystemProfile empty = *model->profile;
  empty.dashboard_panels = kNone;
  const LauncherSystemProfile *full = model->profile;
  for (int i = 0; i < 5; ++i) launcher_loop::frame(&p, model.get(), theme);
  double match_ns = 0, empty_ns = 0;
  for (auto _ : state) {
    count = launcher_input_poll(pads, 8, 0);
    double t0 = thread_cpu_ns();
    launcher_binds_sync_psx_pad_sources(model.get(), pads, count);
    match_ns += thread_cpu_ns() - t0;
    model->profile = &empty;
    t0 = thread_cpu_ns();
    launcher_loop::frame(&p, model.get(), theme);
    empty_ns += thread_cpu_ns() - t0;
    model->profile = full;
  }
  const struct timespec after = changed_at(input);
  launcher_loop::end(&p, model.get());
  for (SDL_JoystickID id : ids)
    if (id) SDL_DetachVirtualJoystick(id);
  launcher_platform_close(&p);
  state.counters["pads"] = count;
  state.counters["match_us"] = match_ns / 1e3 / (double)state.iterations();
  state.counters["empty_us"] = empty_ns / 1e3 / (double)state.iterations();
  state.counters["x_empty"] = empty_ns > 0 ? match_ns / empty_ns : 0;
  state.counters["files_touched"] = loaded.tv_sec != after.tv_sec || loaded.tv_nsec != after.tv_nsec;
  for (const std::string &f : {keybinds, config, input}) std::remove(f.c_str());
  rmdir(folder);
}
BENCHMARK(BM_pad_matching_over_empty_frame)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace

BENCHMARK_MAIN();
