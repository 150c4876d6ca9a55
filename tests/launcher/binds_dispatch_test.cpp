// The binding dispatch on real files: the gamepad file's folder, the PlayStation labels and
// setters, the SNES gamepad order, the hotkeys of config.ini, the pads matched to the players
// frame by frame, launch preparation and the device profiles; and the runtime's readers taking
// back what the launcher wrote.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "frontend/controller_map.h"
#include "frontend/host_keymap.h"
#include "frontend/psx_keybinds.h"
#include "launcher/launcher_binds.h"
#include "launcher/launcher_ng_capi.h"
#include "launcher/psx_binds.h"
#include "launcher_fixture.h"
#include "tests/support/test_support.h"
#include "setup_fixture.h"

using namespace launcher_test;

namespace {

using testsupport::read_text;
using testsupport::write_text;

ino_t inode(const std::string &path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_ino;
}

LauncherGamepadInfo pad(uint32_t id, const char *name, const char *guid) {
  LauncherGamepadInfo p{};
  p.id = id;
  std::snprintf(p.name, sizeof p.name, "%s", name);
  std::snprintf(p.guid, sizeof p.guid, "%s", guid);
  return p;
}

const char *const kGuidA = "030000005e0400008e02000010010000";
const char *const kGuidB = "03000000de280000ff11000001000000";

// A PlayStation model whose bind files live in a fresh folder.
struct Psx {
  testsupport::TempDir dir;
  std::string keybinds = dir.file("keybinds.ini"), config = dir.file("config.ini"), input = dir.file("input.ini");
  Model model;
  explicit Psx(int keyboard_players = 0) {
    for (int p = 0; p < 8; ++p)
      model.s().input_source[p] = p < keyboard_players ? 1 : 2;
    launcher_binds_load(&model.m, config.c_str(), keybinds.c_str());
  }
  LauncherModel *m() { return &model.m; }
};

TEST(BindDispatch, GamepadFileBesideTheBindFile) {
  const struct {
    const char *bind, *input;
  } cases[] = {{nullptr, "input.ini"},
               {"", "input.ini"},
               {"keybinds.ini", "input.ini"},
               {"/a/b/keybinds.ini", "/a/b/input.ini"},
               {"C:\\games\\keybinds.ini", "C:\\games\\input.ini"},
               {"a\\b/k.ini", "a\\b/input.ini"},
               {"a/b\\k.ini", "a/b\\input.ini"}};
  for (const auto &c : cases) {
    launcher_binds_load(nullptr, nullptr, c.bind);
    EXPECT_STREQ(psx_input_ini_path(), c.input) << (c.bind ? c.bind : "(null)");
  }
}

TEST(BindDispatch, WithoutPathsTheFilesAreInTheWorkingFolder) {
  CwdInTemp cwd;
  Model model;
  launcher_binds_load(&model.m, nullptr, nullptr);
  launcher_binds_set_button(&model.m, 1, 6, SDL_SCANCODE_K);
  launcher_binds_set_hotkey(&model.m, 4, SDLK_F3, 0);
  EXPECT_NE(read_text(cwd.file("keybinds.ini")).find("cross     = K\n"), std::string::npos);
  EXPECT_NE(read_text(cwd.file("input.ini")).find("deadzone = 3277\n\n[mapping]\n"), std::string::npos);
  EXPECT_EQ(read_text(cwd.file("config.ini")), "[KeyMap]\nTurbo = F3\n");
}

TEST(BindDispatch, PlayStationKeysAndLabels) {
  Psx psx(2);
  LauncherModel *m = psx.m();
  EXPECT_STREQ(m->key_labels[0][6], "X");
  EXPECT_STREQ(m->key_labels2[0][6], "(unbound)");
  EXPECT_STREQ(m->pad_labels[0][6], "a");  // keyboard players show the global mapping
  launcher_binds_set_button_slot(m, 1, 6, 1, 513);
  EXPECT_STREQ(m->key_labels2[0][6], "Mouse1");
  launcher_binds_set_button(m, 2, 23, SDL_SCANCODE_KP_6);
  EXPECT_STREQ(m->key_labels[1][23], "Keypad 6");
  EXPECT_NE(read_text(psx.keybinds).find("[player2]"), std::string::npos);
  EXPECT_EQ(tre_psx_binds_get_slot(psx.keybinds.c_str(), 1, 23, 0), SDL_SCANCODE_KP_6);
  // Player 7 has no place in the keyboard store: the label says so at once.
  const std::string before = read_text(psx.keybinds);
  launcher_binds_set_button(m, 7, 6, SDL_SCANCODE_K);
  EXPECT_STREQ(m->key_labels[6][6], "(unbound)");
  EXPECT_EQ(read_text(psx.keybinds), before);
  // Out of range and other profiles' setters change nothing.
  launcher_binds_set_button_slot(m, 9, 6, 0, 4);
  launcher_binds_set_button_slot(m, 1, 24, 0, 4);
  launcher_binds_set_field(m, 1, 0, 0, 1, 4);
  launcher_binds_set_camera(m, 0, 4);
  EXPECT_EQ(read_text(psx.keybinds), before);
  EXPECT_EQ(launcher_binds_wants_pad_capture(m, 1), 0);
}

TEST(BindDispatch, PlayStationGamepadCaptureAndReset) {
  Psx psx;
  LauncherModel *m = psx.m();
  // Without a GUID a gamepad capture stores nothing.
  launcher_binds_set_pad_button(m, 1, 6, 1, SDL_GAMEPAD_BUTTON_EAST, 0);
  EXPECT_EQ(read_text(psx.input).find("\n[mapping."), std::string::npos);
  launcher_model_set_source(m, 0, 2, 7, "Pad A", kGuidA);
  launcher_binds_set_pad_button(m, 1, 6, 1, SDL_GAMEPAD_BUTTON_EAST, 0);
  launcher_binds_set_pad_button(m, 1, 16, 2, SDL_GAMEPAD_AXIS_RIGHTY, -1);
  EXPECT_STREQ(m->pad_labels[0][6], "b");
  EXPECT_STREQ(m->pad_labels[0][16], "righty-");
  const std::string text = read_text(psx.input);
  EXPECT_NE(text.find(std::string("[gamepads]\n") + kGuidA + " = Pad A\n"), std::string::npos);
  EXPECT_NE(text.find("cross     = b\n"), std::string::npos);
  // Reset with a GUID restores the device's defaults and keeps the keyboard bindings.
  launcher_binds_set_button_slot(m, 1, 6, 0, SDL_SCANCODE_K);
  launcher_binds_reset_player(m, 1);
  EXPECT_STREQ(m->pad_labels[0][6], "a");
  EXPECT_STREQ(m->key_labels[0][6], "K");
  // Without a GUID it restores the keyboard.
  launcher_model_set_source(m, 0, 1, 0, nullptr, nullptr);
  launcher_binds_reset_player(m, 1);
  EXPECT_STREQ(m->key_labels[0][6], "X");
}

TEST(BindDispatch, SnesGamepadOrder) {
  testsupport::TempDir dir;
  const std::string config = dir.file("config.ini");
  write_text(config, "[KeyMap]\nTurbo = Tab\n\n[gamepadmap]\n# mine\nControls = B, , A # two\nControlsP2 = rb, Mystery\n");
  LatticeLauncherCGameInfo g = product_info();
  g.system_name = "SUPER NINTENDO";
  g.system_id = "snes";
  Model model(valid_settings(), g);
  ASSERT_STREQ(model.m.profile->id, "snes");
  launcher_binds_load(&model.m, config.c_str(), nullptr);
  const char *const p1[12] = {"B", "A", "D-Pad Left", "D-Pad Right", "B", "A", "Y", "X", "L1", "R1", "Start", "Back"};
  for (int i = 0; i < 12; ++i)
    EXPECT_STREQ(model.m.pad_labels[0][i], p1[i]) << i;
  EXPECT_STREQ(model.m.pad_labels[1][0], "R1");
  EXPECT_STREQ(model.m.pad_labels[1][1], "Mystery");
  // A captured right shoulder on displayed button 4 lands at order position 6.
  launcher_binds_set_pad_button(&model.m, 1, 4, 1, SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER, 0);
  launcher_binds_set_pad_button(&model.m, 1, 5, 2, SDL_GAMEPAD_AXIS_LEFTX, 1);  // not a trigger: ignored
  EXPECT_STREQ(model.m.pad_labels[0][4], "R1");
  EXPECT_NE(read_text(config).find("\nControls = B, A, DpadLeft, DpadRight, Back, Start, Rb, A, Y, X, Lb, Rb\n"),
            std::string::npos);
}

TEST(BindDispatch, Hotkeys) {
  Psx psx;
  LauncherModel *m = psx.m();
  EXPECT_STREQ(m->hotkey_labels[0], "Alt+Return");
  EXPECT_STREQ(m->hotkey_labels[5], "");
  launcher_binds_set_hotkey(m, 4, SDLK_RETURN, SDL_KMOD_RCTRL | SDL_KMOD_LSHIFT);
  EXPECT_STREQ(m->hotkey_labels[4], "Ctrl+Shift+Return");
  launcher_binds_set_hotkey(m, 6, 0, SDL_KMOD_ALT);
  EXPECT_STREQ(m->hotkey_labels[6], "(unbound)");
  launcher_binds_set_hotkey(m, 16, SDLK_A, 0);
  EXPECT_EQ(read_text(psx.config), "[KeyMap]\nTurbo = Ctrl+Shift+Return\nWindowSmaller = \n");
  // Loading again: the file's values, comments cut, over the defaults; unknown keys ignored.
  write_text(psx.config, "[keymap]\n  turbo = F3 # fast\nWindowSmaller =\nREWIND=F9\nTurboX = Q\n[Other]\nReset = Z\n");
  launcher_binds_load(m, psx.config.c_str(), psx.keybinds.c_str());
  EXPECT_STREQ(m->hotkey_labels[4], "F3");
  EXPECT_STREQ(m->hotkey_labels[6], "");
  EXPECT_STREQ(m->hotkey_labels[14], "F9");
  EXPECT_STREQ(m->hotkey_labels[1], "Ctrl+R");
}

// ---- pads matched frame by frame -----------------------------------------------------------------

TEST(PadSources, SharedPadUnplugAndReplug) {
  Psx psx;
  LauncherModel *m = psx.m();
  LauncherGamepadInfo one[1] = {pad(11, "Pad A", kGuidA)};
  launcher_binds_sync_psx_pad_sources(m, one, 1);
  EXPECT_STREQ(m->settings.gamepad_guid[0], kGuidA);
  EXPECT_STREQ(m->settings.gamepad_guid[1], kGuidA);  // held, but the only pad
  EXPECT_EQ(m->gamepad_id[1], 11);
  EXPECT_STREQ(m->settings.gamepad_guid[2], "");      // not visible: untouched
  // Unplugged: the GUID stays, the id goes; a player without a usable name shows the GUID's end
  // (the store has no name for the device yet).
  m->gamepad_name[1][0] = '\0';
  launcher_binds_sync_psx_pad_sources(m, nullptr, 0);
  EXPECT_STREQ(m->settings.gamepad_guid[0], kGuidA);
  EXPECT_EQ(m->gamepad_id[0], 0);
  EXPECT_STREQ(m->gamepad_name[0], "Pad A");
  EXPECT_STREQ(m->gamepad_name[1], "Controller \xE2\x80\xA6" "10010000");
  // Once the store knows the name, it is the one shown.
  tre_psx_pad_binds_remember(psx.input.c_str(), kGuidA, "Stored", -1);
  launcher_binds_sync_psx_pad_sources(m, nullptr, 0);
  EXPECT_STREQ(m->gamepad_name[1], "Stored");
  launcher_binds_sync_psx_pad_sources(m, one, 1);
  EXPECT_EQ(m->gamepad_id[0], 11);
}

TEST(PadSources, NamesOnReconnect) {
  Psx psx;
  LauncherModel *m = psx.m();
  launcher_model_set_source(m, 0, 2, 0, "Old", kGuidA);
  launcher_model_set_source(m, 1, 2, 0, "Gamepad", kGuidB);
  launcher_binds_rename_psx_gamepad(m, 1, "Mine");
  LauncherGamepadInfo two[2] = {pad(3, "New SDL Name", kGuidA), pad(4, "Other SDL", kGuidB)};
  launcher_binds_sync_psx_pad_sources(m, two, 2);
  EXPECT_STREQ(m->gamepad_name[0], "Mine");
  EXPECT_STREQ(m->gamepad_name[1], "Other SDL");
  char name[64];
  tre_psx_pad_binds_name(psx.input.c_str(), kGuidB, name, sizeof name);
  EXPECT_STREQ(name, "Other SDL");
  // The next frames touch no file.
  const ino_t written = inode(psx.input);
  for (int f = 0; f < 5; ++f)
    launcher_binds_sync_psx_pad_sources(m, two, 2);
  EXPECT_EQ(inode(psx.input), written);
}

TEST(PadSources, RememberedDevicesWithoutPads) {
  Psx psx;
  LauncherModel *m = psx.m();
  tre_psx_pad_binds_remember(psx.input.c_str(), kGuidA, "First", -1);
  tre_psx_pad_binds_remember(psx.input.c_str(), kGuidB, "", -1);
  launcher_model_set_source(m, 0, 2, 5, "First", kGuidA);
  launcher_binds_sync_psx_pad_sources(m, nullptr, 0);
  EXPECT_STREQ(m->settings.gamepad_guid[1], kGuidB);
  EXPECT_EQ(m->gamepad_id[1], 0);
  EXPECT_STREQ(m->gamepad_name[1], "Controller \xE2\x80\xA6" "01000000");
}

TEST(PadSources, DeleteSwitchesEveryHolderToTheKeyboard) {
  Psx psx;
  LauncherModel *m = psx.m();
  launcher_model_set_source(m, 0, 2, 1, "A", kGuidA);
  launcher_model_set_source(m, 1, 2, 1, "A", kGuidA);
  launcher_model_set_source(m, 5, 2, 2, "B", kGuidB);
  launcher_binds_save_psx_gamepad(m, 1);
  launcher_binds_delete_psx_gamepad(m, 2);
  EXPECT_EQ(m->settings.input_source[0], 1);
  EXPECT_EQ(m->settings.input_source[1], 1);
  EXPECT_STREQ(m->settings.gamepad_guid[0], "");
  EXPECT_EQ(m->settings.input_source[5], 2);
  EXPECT_EQ(tre_psx_pad_binds_known_count(psx.input.c_str()), 0);
}

TEST(PadSources, LaunchPreparation) {
  Psx psx;
  LauncherModel *m = psx.m();
  // No pads: every player with a GUID has its profile saved, with its dead zone.
  launcher_model_set_source(m, 3, 2, 0, "Gamepad", kGuidA);
  m->settings.deadzone_pct[3] = 140;
  launcher_binds_prepare_psx_launch(m, nullptr, 0);
  char name[64];
  ASSERT_EQ(tre_psx_pad_binds_known_count(psx.input.c_str()), 1);
  tre_psx_pad_binds_name(psx.input.c_str(), kGuidA, name, sizeof name);
  EXPECT_STREQ(name, "Controller \xE2\x80\xA6" "10010000");
  EXPECT_EQ(tre_psx_pad_binds_deadzone(psx.input.c_str(), kGuidA), 100);
  // With pads: players without a GUID take the first pad no earlier player holds.
  LauncherGamepadInfo two[2] = {pad(1, "P1", kGuidB), pad(2, "P2", kGuidA)};
  launcher_binds_prepare_psx_launch(m, two, 2);
  EXPECT_STREQ(m->settings.gamepad_guid[0], kGuidB);
  EXPECT_STREQ(m->settings.gamepad_guid[1], kGuidA);
  EXPECT_STREQ(m->settings.gamepad_guid[2], kGuidB);  // both held before it: the first pad
  EXPECT_STREQ(m->gamepad_name[3], "P2");
  EXPECT_EQ(m->gamepad_id[3], 2);
  tre_psx_pad_binds_name(psx.input.c_str(), kGuidA, name, sizeof name);
  EXPECT_STREQ(name, "P2");
}

// ---- the runtime reads back what the launcher wrote ----------------------------------------------

TEST(BindRoundTrip, RuntimeReadersMapTheLaunchersBindings) {
  Psx psx(1);
  LauncherModel *m = psx.m();
  launcher_model_set_source(m, 1, 2, 9, "Pad B", kGuidB);
  launcher_binds_set_button_slot(m, 1, 6, 1, SDL_SCANCODE_COMMA);  // cross: X, then the comma key
  launcher_binds_set_button_slot(m, 1, 7, 0, 515);                 // square: the right mouse button
  launcher_binds_set_pad_button(m, 2, 9, 2, SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 1);  // l2
  launcher_binds_set_pad_button(m, 2, 18, 2, SDL_GAMEPAD_AXIS_RIGHTX, -1);      // ls_left
  launcher_binds_set_hotkey(m, 4, SDLK_RETURN, SDL_KMOD_CTRL | SDL_KMOD_SHIFT);  // Turbo
  launcher_binds_set_hotkey(m, 14, SDLK_COMMA, SDL_KMOD_ALT);                    // Rewind
  // A device line listing two sources is kept whole until that input is rebound.
  std::string text = read_text(psx.input);
  const std::string cross_line = "cross     = a\n";
  const size_t dev = text.find(std::string("[mapping.") + kGuidB);
  ASSERT_NE(dev, std::string::npos);
  text.replace(text.find(cross_line, dev), cross_line.size(), "cross = a, y\n");
  write_text(psx.input, text);
  tre_psx_pad_binds_init(psx.input.c_str());
  launcher_binds_set_pad_button(m, 2, 7, 1, SDL_GAMEPAD_BUTTON_NORTH, 0);  // another input rewrites the file
  EXPECT_NE(read_text(psx.input).find("cross     = a, y\n"), std::string::npos);

  const std::string argv0 = psx.dir.file("ferrule");
  load_input_config(argv0.c_str());  // also reads keybinds.ini
  EXPECT_EQ(psx_keybinds_get_button(1, 4), SDL_SCANCODE_X);        // the runtime's cross is its input 4
  EXPECT_EQ(psx_keybinds_get_button_alt(1, 4), SDL_SCANCODE_COMMA);
  EXPECT_EQ(psx_keybinds_get_button(1, 6), 515);                   // its square is input 6
  const auto it = controller_maps_by_guid.find(kGuidB);
  ASSERT_NE(it, controller_maps_by_guid.end());
  auto sources = [&](const char *name) {
    for (const PsxButtonMap &e : it->second)
      if (!std::strcmp(e.name, name))
        return e.sources;
    return std::vector<InputSource>{};
  };
  const std::vector<InputSource> l2 = sources("l2"), ls_left = sources("ls_left"), cross = sources("cross");
  ASSERT_EQ(l2.size(), 1u);
  EXPECT_EQ(l2[0].kind, 2);  // above the threshold
  EXPECT_EQ(l2[0].code, SDL_GAMEPAD_AXIS_LEFT_TRIGGER);
  ASSERT_EQ(ls_left.size(), 1u);
  EXPECT_EQ(ls_left[0].kind, 3);  // below
  EXPECT_EQ(ls_left[0].code, SDL_GAMEPAD_AXIS_RIGHTX);
  ASSERT_EQ(cross.size(), 2u);
  EXPECT_EQ(cross[1].code, SDL_GAMEPAD_BUTTON_NORTH);

  host_keymap_load(psx.config.c_str());
  const HostChord *chords = nullptr;
  ASSERT_EQ(host_keymap_chords(HOST_ACTION_TURBO, &chords), 1);
  EXPECT_EQ(chords[0].keycode, (int)SDLK_RETURN);
  EXPECT_EQ(chords[0].mods, HOST_MOD_CTRL | HOST_MOD_SHIFT);
  ASSERT_EQ(host_keymap_chords(HOST_ACTION_REWIND, &chords), 1);
  EXPECT_EQ(chords[0].keycode, (int)SDLK_COMMA);
  EXPECT_EQ(chords[0].mods, HOST_MOD_ALT);
}

}  // namespace
