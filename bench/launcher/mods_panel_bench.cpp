// One frame of the Mods view's Installed packages panel over 1,000 installed packages, the
// provider's slots timed inside the same frame, in the thread's processor time: "x_draw" is the
// provider calls' time over the rest of the frame (Dear ImGui's drawing; the budget is 1: the
// getters walk the store from its start for every row, which must not stall the view). search:0
// is the list as it opens (only the visible rows are fetched); search:1 a search that every
// package matches (every row is fetched), for the record.
// Needs a display with OpenGL 3.3 (DISPLAY, SDL_VIDEO_DRIVER=x11 under Xvfb).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <stdlib.h>
#include <time.h>

#include "launcher/launcher_imgui.h"
#include "launcher/launcher_mod_provider.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_ng_capi.h"
#include "launcher/launcher_platform.h"
#include "launcher_fixture.h"
#include "mods/mod_runtime.h"

namespace {

namespace fs = std::filesystem;

double thread_cpu_ns() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e9 + ts.tv_nsec;
}

// The runtime's table with the slots the panel calls timed.
const LatticeLauncherCModProvider *g_real;
double g_provider_ns;

struct Timed {
  double t0 = thread_cpu_ns();
  ~Timed() { g_provider_ns += thread_cpu_ns() - t0; }
};
int timed_package_count(void *c) {
  Timed t;
  return g_real->package_count(c);
}
int timed_package_get(void *c, int i, LatticeLauncherCModPackage *out) {
  Timed t;
  return g_real->package_get(c, i, out);
}
int timed_version_count(void *c, const char *id) {
  Timed t;
  return g_real->version_count(c, id);
}
int timed_version_get(void *c, const char *id, int i, LatticeLauncherCModVersion *out) {
  Timed t;
  return g_real->version_get(c, id, i, out);
}
const char *timed_error(void *c) {
  Timed t;
  return g_real->error(c);
}

// 1,000 feature-style packages of two features and two options each, written as the store keeps them.
void write_store(const fs::path &root) {
  for (int i = 0; i < 1000; ++i) {
    char id[32];
    std::snprintf(id, sizeof id, "pkg-%04d", i);
    const fs::path dir = root / "packages" / id / "1.0.0";
    fs::create_directories(dir);
    std::ofstream f(dir / "manifest.toml");
    f << "format_version = 5\nid = \"" << id << "\"\nversion = \"1.0.0\"\nname = \"Package " << i
      << "\"\nauthor = \"Author " << i << "\"\ndescription = \"A package for the benchmark.\"\n"
      << "\n[[target]]\ngame_id = \"SLUS-00001\"\n"
      << "\n[[feature]]\nid = \"main\"\nname = \"Main\"\ndefault_enabled = true\n"
      << "\n[[feature]]\nid = \"extra\"\nname = \"Extra\"\n"
      << "\n[[option]]\nfeature = \"main\"\nid = \"fast\"\nlabel = \"Fast\"\ntype = \"boolean\"\n"
      << "\n[[option]]\nfeature = \"extra\"\nid = \"level\"\nlabel = \"Level\"\ntype = \"integer\"\nmin = 0\nmax = "
         "9\ndefault = 0\n";
  }
}

void BM_packages_panel_frame(benchmark::State &state) {
  char tmpl[] = "/tmp/ferrule-bench-mods-XXXXXX";
  if (!mkdtemp(tmpl)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const fs::path root = tmpl;
  write_store(root);
  std::string error;
  if (!FerruleV4::mod_runtime_initialize(root, "SLUS-00001", 0x80010000, "", &error)) {
    fs::remove_all(root);
    state.SkipWithError(error.c_str());
    return;
  }
  g_real = FerruleV4::mod_runtime_launcher_provider();
  LatticeLauncherCModProvider timed = *g_real;
  timed.package_count = timed_package_count;
  timed.package_get = timed_package_get;
  timed.version_count = timed_version_count;
  timed.version_get = timed_version_get;
  timed.error = timed_error;

  LatticeLauncherCGameInfo info = launcher_test::product_info();
  info.mod_provider = &timed;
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
  launcher_model_set_view(model.get(), 4);
  model->mods_tab = 1;
  if (state.range(0)) std::snprintf(model->mod_search, sizeof model->mod_search, "%s", "package");
  for (int i = 0; i < 5; ++i) launcher_loop::frame(&p, model.get(), theme);  // settle fonts and textures
  double frame_ns = 0;
  g_provider_ns = 0;
  for (auto _ : state) {
    const double t0 = thread_cpu_ns();
    launcher_loop::frame(&p, model.get(), theme);
    frame_ns += thread_cpu_ns() - t0;
  }
  launcher_loop::end(&p, model.get());
  launcher_platform_close(&p);
  fs::remove_all(root);
  const double draw_ns = frame_ns - g_provider_ns;
  state.counters["frame_us"] = frame_ns / 1e3 / (double)state.iterations();
  state.counters["provider_us"] = g_provider_ns / 1e3 / (double)state.iterations();
  state.counters["x_draw"] = draw_ns > 0 ? g_provider_ns / draw_ns : 0;
}
BENCHMARK(BM_packages_panel_frame)->ArgName("search")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace

BENCHMARK_MAIN();
