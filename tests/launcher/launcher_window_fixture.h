// The launcher interface loop in a real window under the X display, for tests of single views:
// frames, children by name, presses through ImGui's activation, SDL clicks, the shell's open
// requests recorded, and captures against golden pictures under tests/launcher/golden.
#pragma once

#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "launcher/launcher_imgui.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_ng_capi.h"
#include "launcher/launcher_platform.h"
#include "platform/platform.h"
#include "tests/launcher/golden_picture.h"
#include "tests/launcher/launcher_fixture.h"
#include "tests/launcher/window_env.h"
#include "tests/support/test_support.h"

namespace launcher_test {

struct LauncherWindow : ::testing::Test {
  LauncherPlatform p{};
  std::unique_ptr<LauncherModel> model = std::make_unique<LauncherModel>();
  LatticeLauncherCGameInfo info = product_info();
  LatticeLauncherCSettings settings = valid_settings();
  const LauncherTheme *theme = nullptr;
  bool begun = false;
  testsupport::TempDir dir;
  std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  static inline std::vector<std::string> opened;  // what the shell was asked to open
  static inline std::vector<std::string> boxes;   // message boxes' texts, recorded instead of shown

  void SetUp() override {
    if (!have_display()) GTEST_SKIP() << "no X display";
    for (const char *v : {"LNG_SMOKE_FRAMES", "LNG_FORCE_SCALE", "LNG_NAV_ALWAYS", "LNG_SCRIPT"}) set_env(v, nullptr);
    opened.clear();
    boxes.clear();
    plat_test_set_message_box_hook([](int, const char *, const char *text) {
      boxes.push_back(text ? text : "");
      return 1;
    });
  }
  void TearDown() override {
    if (begun) launcher_loop::end(&p, model.get());
    launcher_platform_set_quit_sdl(1);
    launcher_platform_close(&p);
    set_env("PATH", old_path.c_str());
    plat_test_set_message_box_hook(nullptr);
  }
  void open(int width = 1100, int height = 880) {
    ASSERT_TRUE(launcher_platform_open(&p, "view", width, height)) << SDL_GetError();
    launcher_model_init(model.get(), &settings, &info, nullptr);
    theme = launcher_theme_for_system(info.system_id);
    begun = launcher_loop::begin(&p, model.get(), theme);
    ASSERT_TRUE(begun);
    ImGui::GetPlatformIO().Platform_OpenInShellFn = [](ImGuiContext *, const char *path) {
      opened.push_back(path);
      return true;
    };
    rest_pointer();
  }
  bool frame() { return launcher_loop::frame(&p, model.get(), theme); }
  void frames(int n) {
    for (int i = 0; i < n; ++i) frame();
  }
  SDL_WindowID window_id() const { return SDL_GetWindowID(static_cast<SDL_Window *>(p.window)); }
  // The pointer in the window's left padding, over nothing.
  void rest_pointer() {
    SDL_WarpMouseInWindow(static_cast<SDL_Window *>(p.window), 4, 440);
    SDL_FlushEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST);
    push_motion(window_id(), 4, 440);
  }
  // A child window of parent by the name it was begun with.
  static ImGuiWindow *child(ImGuiWindow *parent, const char *name) {
    if (!parent) return nullptr;
    char full[256];
    std::snprintf(full, sizeof full, "%s/%s_%08X", parent->Name, name, ImHashStr(name, 0, parent->ID));
    return ImGui::FindWindowByName(full);
  }
  static ImGuiWindow *body() { return child(ImGui::FindWindowByName("##launcher"), "body"); }
  // Presses the item of that id as a keyboard activation would, over two frames. Activation by code
  // also reaches a disabled item: the interface acts only when its own condition holds.
  void press_id(ImGuiID id) {
    ImGui::ActivateItemByID(id);
    frames(2);
  }
  void press(ImGuiWindow *w, const char *label) {
    ASSERT_NE(w, nullptr) << label;
    press_id(ImHashStr(label, 0, w->ID));
  }
  // The id of the item that the names, pushed one inside the other, end with in window w.
  static ImGuiID id_in(ImGuiWindow *w, std::initializer_list<const char *> names) {
    ImGuiID id = w ? w->ID : 0;
    for (const char *n : names) id = ImHashStr(n, 0, id);
    return id;
  }
  void press(ImGuiWindow *w, std::initializer_list<const char *> names) {
    ASSERT_NE(w, nullptr);
    press_id(id_in(w, names));
  }
  // Dialogs through a stand-in zenity on PATH that prints the answer file or exits for a cancel,
  // logging its arguments.
  void stand_in_zenity() {
    testsupport::write_text(dir.file("zenity"),
                            "#!/bin/sh\n[ \"$1\" = --version ] && exit 0\necho \"$@\" >> '" + dir.file("args.log") +
                                "'\n[ -f '" + dir.file("answer") + "' ] || exit 1\ncat '" + dir.file("answer") +
                                "'\n");
    std::filesystem::permissions(dir.file("zenity"), std::filesystem::perms::owner_all);
    set_env("PATH", (dir.path() + ":" + old_path).c_str());
    set_env("SDL_FILE_DIALOG_DRIVER", "zenity");
  }
  void answer(const std::string &path) { testsupport::write_text(dir.file("answer"), path + "\n"); }
  void cancel() { std::filesystem::remove(dir.file("answer")); }
  std::string dialog_args() {
    return std::filesystem::exists(dir.file("args.log")) ? testsupport::read_text(dir.file("args.log")) : "";
  }
  // The window's pixels after a few settling frames, against the golden picture of that name (within
  // the tolerance of a picture drawn through OpenGL).
  void expect_picture(const std::string &name) {
    const std::string shot = dir.file(name + ".png");
    set_env("LNG_SCRIPT", ("wait:5;shot:" + shot).c_str());
    launcher_debug_init();
    for (int i = 0; i < 8 && !std::filesystem::exists(shot); ++i) frame();
    set_env("LNG_SCRIPT", nullptr);
    launcher_debug_init();
    expect_png(shot, name);
  }
  static void expect_png(const std::string &shot, const std::string &name) { expect_shot_matches(shot, name); }
};

}  // namespace launcher_test
