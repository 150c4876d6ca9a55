// The window of the wizard and picker tests: the launcher under the X display with a model of the
// test's game information, frames, presses through ImGui's activation, the windows drawn, and a
// stand-in zenity on PATH that records its arguments and prints an answer or cancels (or no
// dialog program at all).
#pragma once

#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "launcher/launcher_imgui.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_ng_capi.h"
#include "launcher/launcher_pickers.h"
#include "launcher/launcher_platform.h"
#include "launcher/launcher_wizard.h"
#include "platform/platform.h"
#include "tests/launcher/imgui_lookup.h"
#include "tests/launcher/launcher_fixture.h"
#include "tests/launcher/window_env.h"
#include "tests/support/test_support.h"

namespace launcher_test {

// Message boxes recorded instead of shown.
inline std::vector<std::string> g_wizard_boxes;
inline int record_wizard_box(int, const char *, const char *text) {
  g_wizard_boxes.push_back(text ? text : "");
  return 1;
}

struct WizardWindow : ::testing::Test {
  LauncherPlatform p{};
  std::unique_ptr<LauncherModel> model = std::make_unique<LauncherModel>();
  LatticeLauncherCGameInfo info = product_info();
  LatticeLauncherCSettings settings = valid_settings();
  const LauncherTheme *theme = nullptr;
  bool begun = false;
  testsupport::TempDir dir;
  std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  std::string old_home = std::getenv("HOME") ? std::getenv("HOME") : "";

  void SetUp() override {
    if (!have_display()) GTEST_SKIP() << "no X display";
    for (const char *v : {"LNG_SMOKE_FRAMES", "LNG_FORCE_SCALE", "LNG_NAV_ALWAYS", "LNG_SCRIPT", "LATTICE_DISC_HINT",
                          "LATTICE_APPIMAGE_PATH"})
      set_env(v, nullptr);
    info.setup_hooks_present = 1;
    testsupport::write_text(dir.file("zenity"), "#!/bin/sh\n[ \"$1\" = --version ] && exit 0\necho \"$@\" >> '" +
                                                     dir.file("args.log") + "'\n[ -f '" + dir.file("answer") +
                                                     "' ] || exit 1\ncat '" + dir.file("answer") + "'\n");
    ASSERT_EQ(chmod(dir.file("zenity").c_str(), 0755), 0);
    set_env("SDL_FILE_DIALOG_DRIVER", "zenity");
    no_dialog();
    g_rom_picker = BuiltinPickerState{};
    g_disc_slot_target = -1;
    g_wizard_boxes.clear();
    plat_test_set_message_box_hook(record_wizard_box);
  }
  void TearDown() override {
    plat_test_set_message_box_hook(nullptr);
    if (begun) launcher_loop::end(&p, model.get());
    launcher_platform_set_quit_sdl(1);
    launcher_platform_close(&p);
    set_env("PATH", old_path.c_str());
    set_env("HOME", old_home.empty() ? nullptr : old_home.c_str());
    set_env("LNG_SCRIPT", nullptr);
    set_env("LATTICE_DISC_HINT", nullptr);
    set_env("LATTICE_APPIMAGE_PATH", nullptr);
    g_rom_picker = BuiltinPickerState{};
    g_disc_slot_target = -1;
  }

  // The stand-in dialog on PATH, answering path (or cancelling for an empty one).
  void dialog_answers(const std::string &path) {
    set_env("PATH", (dir.path() + ":" + old_path).c_str());
    if (path.empty())
      std::remove(dir.file("answer").c_str());
    else
      testsupport::write_text(dir.file("answer"), path + "\n");
  }
  // No dialog program anywhere on PATH: the native dialog fails.
  void no_dialog() { set_env("PATH", (dir.path() + "/none").c_str()); }
  std::string dialog_args() { return testsupport::read_text(dir.file("args.log")); }

  void open(int width = 1100, int height = 880) {
    ASSERT_TRUE(launcher_platform_open(&p, "wizard", width, height)) << SDL_GetError();
    launcher_model_init(model.get(), &settings, &info, nullptr);
    theme = launcher_theme_for_system(info.system_id);
    begun = launcher_loop::begin(&p, model.get(), theme);
    ASSERT_TRUE(begun);
    SDL_WarpMouseInWindow(static_cast<SDL_Window *>(p.window), 4, 440);
  }
  void close() {
    if (begun) launcher_loop::end(&p, model.get());
    begun = false;
    launcher_platform_close(&p);
  }
  bool frame() { return launcher_loop::frame(&p, model.get(), theme); }
  void frames(int n) {
    for (int i = 0; i < n; ++i) frame();
  }
  static ImGuiWindow *window(const char *name) { return find_window(name); }
  static bool drawn(const char *name) { return window_drawn(name); }
  static ImGuiWindow *child(ImGuiWindow *parent, const char *name) { return child_window(parent, name); }
  // Activates the item of that label in window w as the keyboard would, over two frames; a text
  // field being edited is left first, as a click elsewhere leaves it. Code also reaches a
  // disabled item and one not drawn at all: the interface acts only when its own condition
  // holds, which is what the disabled cases see.
  void press(ImGuiWindow *w, const char *label) {
    ASSERT_NE(w, nullptr) << label;
    const ImGuiID id = ImHashStr(label, 0, w->ID);
    if (ImGui::GetActiveID() != 0 && ImGui::GetActiveID() != id) {
      ImGui::ClearActiveID();
      frames(1);
    }
    ImGui::ActivateItemByID(id);
    frames(2);
  }
  void press(const char *window_name, const char *label) { press(window(window_name), label); }
  void press_wizard(const char *label) { press("First-run setup", label); }
  // A row of the browser's list, by its label and full path.
  void press_entry(const char *host, const std::string &label, const std::string &path) {
    ImGuiWindow *list = child(window(host), "##builtin_picker_entries");
    ASSERT_NE(list, nullptr);
    press(list, (label + "##" + path).c_str());
  }
};

}  // namespace launcher_test
