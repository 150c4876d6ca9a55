// The Netplay view in the launcher window under the X display: a host table given through the game
// information, a lobby joined with a click through SDL's event queue, and the lobby room opening.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <memory>

#include "launcher/launcher_imgui.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_ng_capi.h"
#include "launcher/launcher_platform.h"
#include "tests/launcher/launcher_fixture.h"
#include "tests/launcher/netplay_host.h"
#include "tests/launcher/window_env.h"

namespace {

// Runs the real launcher window one frame at a time and uses ImGui's internal window and item
// state to find what to click. SetUp fills the test host and its callback table, the test opens
// the platform and begins the loop, and events pushed to SDL's queue take effect only when
// frames() runs the loop. The host is shared by both sides: the test writes the lobby state the
// launcher draws and reads back the joins it made. TearDown takes things down in reverse.
struct NetplayWindow : ::testing::Test {
  LauncherPlatform p{};
  std::unique_ptr<LauncherModel> model = std::make_unique<LauncherModel>();
  NpTestHost host;
  LatticeLauncherCNetplayCallbacks table;
  const LauncherTheme *theme = nullptr;
  // Holds the result of begin(), since TearDown also runs after a skip or a failed ASSERT, when
  // there may be no loop to end.
  bool begun = false;

  void SetUp() override {
    if (!launcher_test::have_display()) GTEST_SKIP() << "no X display";
    np_test_host_init(&host, &table);
  }
  void TearDown() override {
    if (begun) launcher_loop::end(&p, model.get());
    launcher_platform_set_quit_sdl(1);
    launcher_platform_close(&p);
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) launcher_loop::frame(&p, model.get(), theme);
  }
  SDL_Window *win() { return static_cast<SDL_Window *>(p.window); }
  // The item's centre, marked by ImGui's item locator in the next frame; the locator also draws a
  // line from the pointer, whose end there is left out.
  ImVec2 centre_of(ImGuiID id) {
    GImGui->DebugLocateId = id;
    frames(1);
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    // Starts inside out, so the first vertex added sets both corners. If the item isn't submitted
    // in that frame, nothing is added and the centre comes out as (0, 0).
    ImRect r(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);
    // The limit is 4 pixels, squared: with the pointer at (4, 440), a vertex at (5, 441) gives 2
    // and is dropped, one at (10, 440) gives 36 and counts. The pointer therefore has to rest away
    // from the item.
    for (const ImDrawVert &v : ImGui::GetForegroundDrawList(ImGui::GetMainViewport())->VtxBuffer)
      if (ImLengthSqr(ImVec2(v.pos.x - mouse.x, v.pos.y - mouse.y)) > 16) r.Add(v.pos);
    return r.GetCenter();
  }
  // The pointer arrives a frame before the press, so the item is already hovered. Press and
  // release run in separate frames because an ImGui button by default fires on the release of a
  // press it has seen.
  void click(ImVec2 at) {
    SDL_WarpMouseInWindow(win(), at.x, at.y);
    SDL_Event m{};
    m.motion.type = SDL_EVENT_MOUSE_MOTION;
    m.motion.windowID = SDL_GetWindowID(win());
    m.motion.x = at.x;
    m.motion.y = at.y;
    SDL_PushEvent(&m);
    frames(1);
    for (const bool down : {true, false}) {
      SDL_Event e{};
      e.button.type = down ? SDL_EVENT_MOUSE_BUTTON_DOWN : SDL_EVENT_MOUSE_BUTTON_UP;
      e.button.windowID = SDL_GetWindowID(win());
      e.button.button = SDL_BUTTON_LEFT;
      e.button.down = down;
      e.button.clicks = 1;
      e.button.x = at.x;
      e.button.y = at.y;
      SDL_PushEvent(&e);
      frames(2);
    }
  }
};

TEST_F(NetplayWindow, AClickJoinsALobbyAndTheRoomOpens) {
  ASSERT_TRUE(launcher_platform_open(&p, "netplay", 1100, 880)) << SDL_GetError();
  LatticeLauncherCGameInfo info = launcher_test::product_info();
  info.netplay_enabled = 1;
  info.netplay_callbacks = &table;
  LatticeLauncherCSettings settings = launcher_test::valid_settings();
  std::snprintf(settings.player_name, sizeof settings.player_name, "Ann");
  launcher_model_init(model.get(), &settings, &info, nullptr);
  model->rom_set = true;
  model->disc_verdict.verdict = 1;
  model->disc_verdict.netplay_ok = 1;
  std::snprintf(model->disc_verdict.toc_fingerprint, sizeof model->disc_verdict.toc_fingerprint, "abc");
  host.connected = 1;
  host.lobby_count = 1;
  std::snprintf(host.lobbies[0].id, sizeof host.lobbies[0].id, "lan:127.0.0.1:7790");
  std::snprintf(host.lobbies[0].name, sizeof host.lobbies[0].name, "Ann's Lobby");
  host.lobbies[0].max_players = 2;
  model->view = 3;
  theme = launcher_theme_for_system(info.system_id);
  begun = launcher_loop::begin(&p, model.get(), theme);
  ASSERT_TRUE(begun);
  SDL_WarpMouseInWindow(win(), 4, 440);  // the pointer rests in the left padding, over nothing
  // FindWindowByName knows a window only after some frame has begun it.
  frames(3);
  ImGuiWindow *launcher = ImGui::FindWindowByName("##launcher");
  ASSERT_NE(launcher, nullptr);
  char body[256], lobbies[256];
  // ImGui names a child window "parent/name_ID", with the ID in eight hex digits hashed from the
  // name and seeded with the parent's ID. The string has to match exactly, and the lobby list
  // below repeats the scheme one level deeper.
  std::snprintf(body, sizeof body, "%s/body_%08X", launcher->Name, ImHashStr("body", 0, launcher->ID));
  ImGuiWindow *b = ImGui::FindWindowByName(body);
  ASSERT_NE(b, nullptr);
  std::snprintf(lobbies, sizeof lobbies, "%s/netplay_lobbies_%08X", b->Name, ImHashStr("netplay_lobbies", 0, b->ID));
  ImGuiWindow *l = ImGui::FindWindowByName(lobbies);
  ASSERT_NE(l, nullptr) << "the Netplay view is drawn";
  const int row = 0;
  // Rebuilds the button's ID along ImGui's ID stack: the list window seeds the table, the table
  // seeds the row number pushed as an int, and the row seeds the label. Renaming or nesting any of
  // these changes the result.
  const ImGuiID join = ImHashStr("Join", 0, ImHashData(&row, sizeof row, ImHashStr("netplay_lobby_table", 0, l->ID)));
  click(centre_of(join));
  ASSERT_EQ(host.join_calls, 1);
  EXPECT_STREQ(host.join_id, "lan:127.0.0.1:7790");
  // The host gets the id whole, while the model keeps it without the "lan:" prefix.
  EXPECT_STREQ(model->np_direct_address, "127.0.0.1:7790");
  host.in_lobby = 1;
  frames(3);
  ImGuiWindow *room = ImGui::FindWindowByName("LOBBY");
  ASSERT_NE(room, nullptr);
  // ImGui also finds windows that are no longer drawn, so Active shows that the room is up in the
  // latest frame.
  EXPECT_TRUE(room->Active);
  EXPECT_FLOAT_EQ(room->Size.x, 640);
}

}  // namespace
