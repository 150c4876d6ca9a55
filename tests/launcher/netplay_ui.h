// A window-less Dear ImGui context for the netplay views: the display size set, the fonts built, the
// launcher frame drawn as the shell draws it, and clicks, drags and keys fed as input events. An
// item is found by its ID: ImGui's item locator marks the item's rectangle in the foreground list.
#pragma once

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <variant>

#include "launcher/launcher_imgui.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_netplay.h"
#include "tests/launcher/launcher_fixture.h"
#include "tests/launcher/netplay_host.h"
#include "tests/support/test_support.h"

namespace netplay_test {

using Part = std::variant<const char *, int>;

// The ID of the item reached from seed through the given labels and PushID numbers.
inline ImGuiID id_path(ImGuiID seed, std::initializer_list<Part> parts) {
  ImGuiID id = seed;
  for (const Part &p : parts) {
    if (const char *const *s = std::get_if<const char *>(&p))
      id = ImHashStr(*s, 0, id);
    else {
      const int n = std::get<int>(p);
      id = ImHashData(&n, sizeof n, id);
    }
  }
  return id;
}

struct Ui : ::testing::Test {
  ImGuiContext *ctx = nullptr;
  NpTestHost host;
  LatticeLauncherCNetplayCallbacks table;
  std::unique_ptr<LauncherModel> model = std::make_unique<LauncherModel>();
  LatticeLauncherCGameInfo info = launcher_test::product_info();
  LatticeLauncherCSettings settings = launcher_test::valid_settings();
  const LauncherTheme *theme = launcher_theme_for_system("psx");
  LauncherModel *m = nullptr;
  testsupport::TempDir dir;
  std::string old_cwd;
  std::function<void()> draw;  // the body of the frame; the shell's frame when empty
  ImVec2 mouse{-100, -100};
  std::string texts;  // every text the last frame drew, through ImGui's log
  bool log_texts = true;

  void SetUp() override {
    char cwd[4096];
    old_cwd = getcwd(cwd, sizeof cwd) ? cwd : ".";
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    ctx = ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1100, 880);
    io.Fonts->AddFontDefault();
    io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
    ImGui::GetStyle().AntiAliasedLines = false;
    ImGui::GetStyle().AntiAliasedFill = false;
    np_test_host_init(&host, &table);
    std::snprintf(settings.player_name, sizeof settings.player_name, "Ann");
    info.netplay_enabled = 1;
    info.netplay_callbacks = &table;
    g_th = theme;
  }
  void TearDown() override {
    ImGui::DestroyContext(ctx);
    g_th = nullptr;
    if (chdir(old_cwd.c_str()) != 0) ADD_FAILURE() << "could not return to " << old_cwd;
  }
  void init() {
    launcher_model_init(model.get(), &settings, &info, nullptr);
    m = model.get();
  }
  // The disc verdict that lets netplay start.
  void verify_disc() {
    m->rom_set = true;
    m->disc_verdict.verdict = 1;
    m->disc_verdict.netplay_ok = 1;
    std::snprintf(m->disc_verdict.toc_fingerprint, sizeof m->disc_verdict.toc_fingerprint, "abc");
  }
  void frame() {
    ImGuiIO &io = ImGui::GetIO();
    io.DeltaTime = 1.0f / 60;
    ImGui::NewFrame();
    if (log_texts) ImGui::LogToBuffer();
    if (draw) {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(io.DisplaySize);
      ImGui::Begin("##launcher", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBringToFrontOnFocus);
      draw();
      ImGui::End();
    } else {
      draw_ui(m, *theme, 1100);
    }
    if (log_texts) {
      texts = ctx->LogBuffer.c_str();
      ImGui::LogFinish();
    }
    ImGui::Render();
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) frame();
  }
  void move(ImVec2 p) {
    mouse = p;
    ImGui::GetIO().AddMousePosEvent(p.x, p.y);
  }
  // The item's rectangle from the next frame (empty when it was not drawn); the pointer stays.
  ImRect locate(ImGuiID id) {
    const ImVec2 keep = mouse;
    ImGui::GetIO().AddMousePosEvent(-10000, -10000);
    ctx->DebugLocateId = id;
    frame();
    ctx->DebugLocateId = 0;
    ImRect r(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);
    const ImDrawList *fg = ImGui::GetForegroundDrawList(ImGui::GetMainViewport());
    for (const ImDrawVert &v : fg->VtxBuffer)
      if (v.pos.x > -5000 && v.pos.y > -5000) r.Add(v.pos);
    ImGui::GetIO().AddMousePosEvent(keep.x, keep.y);
    if (r.Min.x > r.Max.x) return ImRect();
    r.Expand(-3.0f);  // the locator draws 3 outside the item
    return r;
  }
  bool shown(ImGuiID id) { return locate(id).GetWidth() > 0; }
  bool drew(const char *text) { return texts.find(text) != std::string::npos; }
  // Rests the pointer on the item's centre for a second: its tooltip shows.
  void hover(ImGuiID id) {
    const ImRect r = locate(id);
    ASSERT_GT(r.GetWidth(), 0);
    move(r.GetCenter());
    frames(70);
  }
  void press(bool down, int button = 0) { ImGui::GetIO().AddMouseButtonEvent(button, down); }
  // A left click at the centre of the item: over, down, up, each in a frame of its own.
  bool click(ImGuiID id) {
    const ImRect r = locate(id);
    if (r.GetWidth() <= 0) return false;
    move(r.GetCenter());
    frame();
    press(true);
    frame();
    press(false);
    frames(2);
    return true;
  }
  bool double_click(ImGuiID id) {
    const ImRect r = locate(id);
    if (r.GetWidth() <= 0) return false;
    move(r.GetCenter());
    frame();
    for (int i = 0; i < 2; ++i) {
      press(true);
      frame();
      press(false);
      frame();
    }
    frames(2);
    return true;
  }
  // Drags the item from's centre onto the item to's centre in small steps.
  bool drag(ImGuiID from, ImGuiID to) {
    const ImRect a = locate(from), b = locate(to);
    if (a.GetWidth() <= 0 || b.GetWidth() <= 0) return false;
    move(a.GetCenter());
    frame();
    press(true);
    frame();
    for (int i = 1; i <= 8; ++i) {
      const float f = i / 8.0f;
      move(ImVec2(a.GetCenter().x + (b.GetCenter().x - a.GetCenter().x) * f,
                  a.GetCenter().y + (b.GetCenter().y - a.GetCenter().y) * f));
      frame();
    }
    press(false);
    frames(2);
    return true;
  }
  // Clicks a text field, selects all, types text and presses Enter.
  void type(ImGuiID field, const char *text, bool enter = true) {
    ASSERT_TRUE(click(field));
    ImGuiIO &io = ImGui::GetIO();
    io.AddKeyEvent(ImGuiMod_Ctrl, true);
    io.AddKeyEvent(ImGuiKey_A, true);
    frame();
    io.AddKeyEvent(ImGuiKey_A, false);
    io.AddKeyEvent(ImGuiMod_Ctrl, false);
    frame();
    io.AddInputCharactersUTF8(text);
    frame();
    if (enter) key(ImGuiKey_Enter);
  }
  void key(ImGuiKey k) {
    ImGui::GetIO().AddKeyEvent(k, true);
    frame();
    ImGui::GetIO().AddKeyEvent(k, false);
    frames(2);
  }
  static ImGuiWindow *window(const char *name) { return ImGui::FindWindowByName(name); }
  static bool open(const char *name) {
    ImGuiWindow *w = window(name);
    return w && w->Active;
  }
  static ImGuiWindow *child(ImGuiWindow *parent, const char *name) {
    if (!parent) return nullptr;
    char full[256];
    std::snprintf(full, sizeof full, "%s/%s_%08X", parent->Name, name, ImHashStr(name, 0, parent->ID));
    return ImGui::FindWindowByName(full);
  }
  static ImGuiID wid(const char *name) {
    ImGuiWindow *w = window(name);
    return w ? w->ID : 0;
  }
};

}  // namespace netplay_test
