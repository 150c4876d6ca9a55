// One frame of the Netplay view with 200 lobby rows beside the same view with none, in one run,
// in the thread's processor time: "x_empty" is the 200-row frame's time over the empty one's (the
// budget is 10). The view fetches every row each frame; a busy server's list must still scroll at
// the display's rate. A window-less ImGui context: no display needed.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <cstdio>
#include <memory>

#include <time.h>

#include "launcher/launcher_imgui.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_netplay.h"
#include "launcher_fixture.h"
#include "netplay_host.h"

namespace {

double thread_cpu_ns() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e9 + ts.tv_nsec;
}

void view_frame(LauncherModel *m, const LauncherTheme &theme) {
  ImGuiIO &io = ImGui::GetIO();
  io.DeltaTime = 1.0f / 60;
  ImGui::NewFrame();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(io.DisplaySize);
  ImGui::Begin("##launcher", nullptr, ImGuiWindowFlags_NoDecoration);
  draw_netplay(m, theme);
  ImGui::End();
  ImGui::Render();
}

void BM_netplay_view_200_rows_over_none(benchmark::State &state) {
  ImGuiContext *ctx = ImGui::CreateContext();
  ImGuiIO &io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(1100, 880);
  io.Fonts->AddFontDefault();
  io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
  auto host = std::make_unique<NpTestHost>();
  LatticeLauncherCNetplayCallbacks table;
  np_test_host_init(host.get(), &table);
  host->connected = 1;
  for (int i = 0; i < 200; ++i) {
    LatticeLauncherCNetplayLobby &l = host->lobbies[i];
    std::snprintf(l.id, sizeof l.id, "lobby-%d", i);
    std::snprintf(l.name, sizeof l.name, "Lobby number %d", i);
    std::snprintf(l.game, sizeof l.game, "Test Game");
    l.players = 1;
    l.max_players = 2;
    l.locked = i % 3 == 0;
    l.latency_ms = i % 5 ? 20 + i : -1;
  }
  LatticeLauncherCGameInfo info = launcher_test::product_info();
  info.netplay_enabled = 1;
  info.netplay_callbacks = &table;
  LatticeLauncherCSettings settings = launcher_test::valid_settings();
  std::snprintf(settings.player_name, sizeof settings.player_name, "Ann");
  auto model = std::make_unique<LauncherModel>();
  launcher_model_init(model.get(), &settings, &info, nullptr);
  model->view = 3;
  const LauncherTheme *theme = launcher_theme_for_system("psx");
  for (int i = 0; i < 5; ++i) view_frame(model.get(), *theme);  // settle the fonts and the table
  double rows_ns = 0, none_ns = 0;
  for (auto _ : state) {
    host->lobby_count = 200;
    double t0 = thread_cpu_ns();
    view_frame(model.get(), *theme);
    rows_ns += thread_cpu_ns() - t0;
    host->lobby_count = 0;
    t0 = thread_cpu_ns();
    view_frame(model.get(), *theme);
    none_ns += thread_cpu_ns() - t0;
  }
  ImGui::DestroyContext(ctx);
  state.counters["rows_us"] = rows_ns / 1e3 / (double)state.iterations();
  state.counters["none_us"] = none_ns / 1e3 / (double)state.iterations();
  state.counters["x_empty"] = none_ns > 0 ? rows_ns / none_ns : 0;
}
BENCHMARK(BM_netplay_view_200_rows_over_none)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace

BENCHMARK_MAIN();
