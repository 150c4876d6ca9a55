// The controller view in the launcher window: the PlayStation table's rows, Map All over a virtual
// pad writing input.ini, the hotkey chord written to config.ini, "Save Profile" and its notice,
// the rename dialog, the shortcut rows, PLAY saving the pad profiles, and reviewed pictures.
// FERRULE_WRITE_GOLDEN=1 rewrites the pictures under tests/launcher/golden.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "launcher/launcher_binds.h"
#include "launcher/launcher_imgui.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_ng_capi.h"
#include "launcher/launcher_platform.h"
#include "launcher/psx_binds.h"
#include "tests/launcher/golden_picture.h"
#include "tests/launcher/launcher_fixture.h"
#include "tests/launcher/window_env.h"
#include "tests/support/test_support.h"

using launcher_test::have_display;
using launcher_test::set_env;

namespace {

using testsupport::read_text;
// Window tests that draw frames without loading the bind stores themselves use files in a folder
// of the run's own, never the working folder.
struct BindFilesInTemp : ::testing::Environment {
  // The folder lives as long as this object, which gtest keeps until the run is over.
  testsupport::TempDir dir;
  void SetUp() override {
    // gtest sets up global environments before the first test, so the stores already point into
    // the folder when a window test draws. No model exists yet, hence the null.
    launcher_binds_load(nullptr, dir.file("config.ini").c_str(), dir.file("keybinds.ini").c_str());
  }
};
// The initialiser of a namespace-scope constant runs before main, early enough for gtest to accept
// the environment. gtest owns the object from then on, so nothing here may delete it.
const ::testing::Environment *const kBindFiles = ::testing::AddGlobalTestEnvironment(new BindFilesInTemp);

// Fixture for one launcher window, drawn frame by frame from the test itself. A test changes info
// and settings first, then calls open(), then plug() if it needs a pad, because plug() draws
// frames and so needs the window and the model.
struct View : ::testing::Test {
  LauncherPlatform p{};
  std::unique_ptr<LauncherModel> model = std::make_unique<LauncherModel>();
  LatticeLauncherCGameInfo info = launcher_test::product_info();
  LatticeLauncherCSettings settings = launcher_test::valid_settings();
  const LauncherTheme *theme = nullptr;
  // Set once the loop has begun, so that TearDown does not end a loop that was not started.
  bool begun = false;
  testsupport::TempDir dir;
  // dir has to be declared above these, since members are initialised in declaration order. The
  // path of input.ini is not passed to the bind stores: they get the other two, and the tests then
  // find input.ini in the same folder.
  std::string config = dir.file("config.ini"), keybinds = dir.file("keybinds.ini"), input = dir.file("input.ini");
  // Zero and a null joy mean that no pad is attached. TearDown relies on this, so a test that
  // unplugs the pad itself has to reset both.
  SDL_JoystickID id = 0;
  SDL_Joystick *joy = nullptr;

  void SetUp() override {
    if (!have_display()) GTEST_SKIP() << "no X display";
    // Cleared so that values from the caller's shell cannot steer the frames these tests draw.
    for (const char *v : {"LNG_SMOKE_FRAMES", "LNG_FORCE_SCALE", "LNG_NAV_ALWAYS", "LNG_SCRIPT"}) set_env(v, nullptr);
    // SDL drops joystick input while the application has no focus unless this hint is set, and a
    // test window may well not have it.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  }
  // gtest calls this even when SetUp skipped the test or open() failed half way, so each step has
  // to cope with something that was not created. The order is the reverse of building: joystick
  // handle, virtual device, loop, then platform.
  void TearDown() override {
    if (joy) SDL_CloseJoystick(joy);
    if (id) SDL_DetachVirtualJoystick(id);
    if (begun) launcher_loop::end(&p, model.get());
    launcher_platform_set_quit_sdl(1);
    launcher_platform_close(&p);
    set_env("LNG_SCRIPT", nullptr);
    SDL_ResetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS);
  }
  // The window on the controller view of player 1.
  void open() {
    // The ASSERT macros leave the current function with a plain return, so helpers that use them
    // have to return void.
    ASSERT_TRUE(launcher_platform_open(&p, "view", 1100, 880)) << SDL_GetError();
    launcher_model_init(model.get(), &settings, &info, nullptr);
    // Loaded after launcher_model_init, so that the stores work on a model that already has its
    // settings and game info.
    launcher_binds_load(model.get(), config.c_str(), keybinds.c_str());
    theme = launcher_theme_for_system(info.system_id);
    begun = launcher_loop::begin(&p, model.get(), theme);
    ASSERT_TRUE(begun);
    // The pointer is parked near the left edge, and whatever has been queued by then is thrown
    // away, so that no hover or start-up event reaches the first frames.
    SDL_WarpMouseInWindow(static_cast<SDL_Window *>(p.window), 4, 440);
    SDL_FlushEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST);
    launcher_model_open_config(model.get(), 0);
    // Tests look up ImGui windows and tables right after open(), and those exist only once they
    // have been drawn.
    frames(2);
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) launcher_loop::frame(&p, model.get(), theme);
  }
  void plug() {
    SDL_VirtualJoystickDesc desc;
    // Clears the structure and fills in its version, so it has to come before the fields are set.
    SDL_INIT_INTERFACE(&desc);
    desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
    // With the full gamepad counts, SDL's gamepad axis and button numbers serve directly as
    // joystick indexes, which is how axis() and button() use them.
    desc.naxes = SDL_GAMEPAD_AXIS_COUNT;
    desc.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
    desc.name = "ferrule pad";
    id = SDL_AttachVirtualJoystick(&desc);
    ASSERT_NE(id, 0u) << SDL_GetError();
    // The test needs a handle of its own, because the virtual state is set through an SDL_Joystick
    // and not through the id.
    joy = SDL_OpenJoystick(id);
    frames(3);  // the loop's poll opens it and the matching binds player 1 to it
  }
  void button(SDL_GamepadButton b, bool down) {
    SDL_SetJoystickVirtualButton(joy, b, down);
    // SDL holds back the new virtual state until the joysticks are updated; the frames after that
    // let the loop see it.
    SDL_UpdateJoysticks();
    frames(2);
  }
  void axis(SDL_GamepadAxis a, int16_t v) {
    SDL_SetJoystickVirtualAxis(joy, a, v);
    SDL_UpdateJoysticks();
    frames(2);
  }
  void event(SDL_Event e) {
    e.common.timestamp = SDL_GetTicksNS();
    SDL_PushEvent(&e);
  }
  void key(SDL_Scancode sc, SDL_Keycode k, SDL_Keymod mod) {
    // Press and release get a frame each, so the interface sees the key down in one frame and up
    // in a later one.
    for (const bool down : {true, false}) {
      SDL_Event e{};
      e.key.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
      e.key.windowID = SDL_GetWindowID(static_cast<SDL_Window *>(p.window));
      e.key.scancode = sc;
      e.key.key = k;
      e.key.mod = mod;
      e.key.down = down;
      event(e);
      frames(1);
    }
  }
  void click(float x, float y) {
    // The real pointer goes to the same spot as the synthetic events, so the two positions do not
    // contradict each other.
    SDL_WarpMouseInWindow(static_cast<SDL_Window *>(p.window), x, y);
    // Motion, press and release are sent one at a time with frames between them, because ImGui has
    // to find the item hovered before a press on it counts.
    for (int step = 0; step < 3; ++step) {
      SDL_Event e{};
      if (step == 0) {
        e.motion.type = SDL_EVENT_MOUSE_MOTION;
        e.motion.windowID = SDL_GetWindowID(static_cast<SDL_Window *>(p.window));
        e.motion.x = x;
        e.motion.y = y;
      } else {
        e.button.type = step == 1 ? SDL_EVENT_MOUSE_BUTTON_DOWN : SDL_EVENT_MOUSE_BUTTON_UP;
        e.button.windowID = SDL_GetWindowID(static_cast<SDL_Window *>(p.window));
        e.button.button = SDL_BUTTON_LEFT;
        e.button.down = step == 1;
        e.button.clicks = 1;
        e.button.x = x;
        e.button.y = y;
      }
      event(e);
      frames(2);
    }
  }
  // The child window of the view's section by its name, wherever the body nests it.
  static ImGuiWindow *section(const char *name) {
    // ImGui names a child window after its parent, a slash, its own name, an underscore and an id.
    // Matching with both separators finds the section under any parent and keeps a longer name
    // such as cfg_binds2 from matching cfg_binds.
    const std::string tail = std::string("/") + name + "_";
    // ImGui keeps window objects after they stop being drawn. The Active test makes a vanished
    // section come back as null, which the transfer pak test depends on.
    for (ImGuiWindow *w : GImGui->Windows)
      if (w->Active && std::strstr(w->Name, tail.c_str())) return w;
    return nullptr;
  }
  void press(ImGuiWindow *w, const char *label) {
    ASSERT_NE(w, nullptr) << label;
    // The id is the label hashed with the window's id as seed, so this reaches items placed
    // directly in that window, not ones under a pushed id. The request is taken up in a following
    // frame, hence the two frames.
    ImGui::ActivateItemByID(ImHashStr(label, 0, w->ID));
    frames(2);
  }
  // After `settle` frames (a modal's dimming takes a fifth of a second to fade in).
  void expect_picture(const std::string &name, int settle = 3) {
    launcher_test::expect_golden_picture(dir.path(), name, settle, [this] { frames(1); });
  }
};

TEST_F(View, TheTablesFirstAndLastRows) {
  open();
  plug();
  ASSERT_NE(model->settings.gamepad_guid[0][0], '\0');
  ImGuiWindow *binds = section("cfg_binds");
  ASSERT_NE(binds, nullptr);
  // A table's id is its name hashed with the id of the window it is in, the same value ImGui
  // computed when the table was drawn.
  ImGuiTable *table = ImGui::TableFindByID(ImHashStr("psx_pad_binds", 0, binds->ID));
  ASSERT_NE(table, nullptr);
  const float row_h = ImGui::GetFrameHeight();
  // The first row's centre lies half a row below the table's top edge and the last row's half a
  // row above the bottom, so a header row or extra padding would shift the clicks.
  const float first = table->OuterRect.Min.y + row_h / 2, last = table->OuterRect.Max.y - row_h / 2;
  const struct {
    float y;
    // Map All's order read down three columns of eight rows gives these corners: entries 0, 8 and
    // 16 are inputs 0, 6 and 8 at the top, and entries 7, 15 and 23 are inputs 19, 23 and 13 at
    // the bottom.
    int column, button;
  } cases[] = {{first, 0, 0}, {first, 1, 6}, {first, 2, 8}, {last, 0, 19}, {last, 1, 23}, {last, 2, 13}};
  for (const auto &c : cases) {
    // The cell's button sits 16 pixels in from its right end, 140 wide.
    click(table->Columns[c.column].WorkMaxX - 86, c.y);
    EXPECT_TRUE(model->capture_armed) << c.button;
    EXPECT_EQ(model->capture_button, c.button);
    // Disarmed each time, so that the next click has to arm a capture itself.
    launcher_model_cancel_capture(model.get());
  }
}

TEST_F(View, MapAllWritesTwentyFourSources) {
  open();
  plug();
  press(section("cfg_binds"), "Map All Bindings");
  ASSERT_TRUE(model->map_all_active);
  // Each input in Map All's order, chosen away from the defaults; the stick rows take any axis
  // with its sign.
  struct Step {
    bool is_axis;
    int code, value;
    const char *source;
  };
  auto b = [](SDL_GamepadButton c, const char *s) { return Step{false, c, 1, s}; };
  auto a = [](SDL_GamepadAxis c, int v, const char *s) { return Step{true, c, v, s}; };
  // Indexed by input number, not by the order in which Map All asks. Index 8 is l1, for example,
  // and it is given the right shoulder.
  Step by_input[24] = {
      b(SDL_GAMEPAD_BUTTON_DPAD_UP, "dpup"),        b(SDL_GAMEPAD_BUTTON_DPAD_DOWN, "dpdown"),
      b(SDL_GAMEPAD_BUTTON_DPAD_LEFT, "dpleft"),    b(SDL_GAMEPAD_BUTTON_DPAD_RIGHT, "dpright"),
      b(SDL_GAMEPAD_BUTTON_WEST, "x"),              b(SDL_GAMEPAD_BUTTON_SOUTH, "a"),
      b(SDL_GAMEPAD_BUTTON_NORTH, "y"),             b(SDL_GAMEPAD_BUTTON_EAST, "b"),
      b(SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER, "rightshoulder"), a(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 30000, "righttrigger+"),
      b(SDL_GAMEPAD_BUTTON_LEFT_SHOULDER, "leftshoulder"),   a(SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 30000, "lefttrigger+"),
      b(SDL_GAMEPAD_BUTTON_RIGHT_STICK, "rightstick"), b(SDL_GAMEPAD_BUTTON_LEFT_STICK, "leftstick"),
      b(SDL_GAMEPAD_BUTTON_BACK, "back"),           b(SDL_GAMEPAD_BUTTON_START, "start"),
      a(SDL_GAMEPAD_AXIS_RIGHTY, 30000, "righty+"), a(SDL_GAMEPAD_AXIS_RIGHTY, -30000, "righty-"),
      a(SDL_GAMEPAD_AXIS_RIGHTX, 30000, "rightx+"), a(SDL_GAMEPAD_AXIS_RIGHTX, -30000, "rightx-"),
      a(SDL_GAMEPAD_AXIS_LEFTY, 30000, "lefty+"),   a(SDL_GAMEPAD_AXIS_LEFTY, -30000, "lefty-"),
      a(SDL_GAMEPAD_AXIS_LEFTX, 30000, "leftx+"),   a(SDL_GAMEPAD_AXIS_LEFTX, -30000, "leftx-")};
  for (int n = 0; n < 24; ++n) {
    ASSERT_TRUE(model->capture_armed) << n;
    // The model says which input it is waiting for, and that number picks the step. The check
    // against the bind order proves the sequence as well.
    const int input = model->capture_button;
    ASSERT_EQ(input, kPsxGamepadBindOrder[n]);
    const Step &s = by_input[input];
    if (s.is_axis) {
      // A trigger rests at the low end of the virtual axis, a stick in its middle.
      const bool trigger = s.code == SDL_GAMEPAD_AXIS_LEFT_TRIGGER || s.code == SDL_GAMEPAD_AXIS_RIGHT_TRIGGER;
      axis((SDL_GamepadAxis)s.code, (int16_t)s.value);
      // The axis has to go back to rest, since Map All waits for that between inputs. For a
      // trigger 0 would still be half pulled, so it returns to -32768.
      axis((SDL_GamepadAxis)s.code, trigger ? -32768 : 0);
    } else {
      button((SDL_GamepadButton)s.code, true);
      button((SDL_GamepadButton)s.code, false);
    }
  }
  EXPECT_FALSE(model->map_all_active);
  const std::string text = read_text(input);
  // The lines are searched for from this device's header onwards, so text before it cannot satisfy
  // the checks.
  const size_t dev = text.find(std::string("[mapping.") + model->settings.gamepad_guid[0] + "]");
  ASSERT_NE(dev, std::string::npos) << text;
  const char *const names[24] = {"up", "down", "left", "right", "triangle", "circle", "cross", "square",
                                 "l1", "l2", "r1", "r2", "l3", "r3", "start", "select",
                                 "ls_up", "ls_down", "ls_left", "ls_right", "rs_up", "rs_down", "rs_left", "rs_right"};
  for (int i = 0; i < 24; ++i) {
    std::string line = names[i];
    // Names are padded to nine characters before the equals sign: "up" gets seven spaces, and the
    // longest, such as "ls_right", gets one.
    line.resize(9, ' ');
    line += std::string(" = ") + by_input[i].source + "\n";
    EXPECT_NE(text.find(line, dev), std::string::npos) << line;
    EXPECT_STREQ(model->pad_labels[0][i], by_input[i].source);
  }
}

TEST_F(View, HotkeyChordLandsInConfigIni) {
  open();
  launcher_model_begin_hk_capture(model.get(), 3);
  // Ctrl is pressed without a release, so it is still held when F5 arrives. The label Ctrl+F5
  // shows that the modifier alone did not finish the capture.
  SDL_Event e{};
  e.key.type = SDL_EVENT_KEY_DOWN;
  e.key.windowID = SDL_GetWindowID(static_cast<SDL_Window *>(p.window));
  e.key.scancode = SDL_SCANCODE_LCTRL;
  e.key.key = SDLK_LCTRL;
  e.key.mod = SDL_KMOD_LCTRL;
  e.key.down = true;
  event(e);
  frames(1);
  key(SDL_SCANCODE_F5, SDLK_F5, SDL_KMOD_LCTRL);
  EXPECT_FALSE(model->hotkey_capture_armed);
  EXPECT_STREQ(model->hotkey_labels[3], "Ctrl+F5");
  // The whole file is compared, so a stray section or a second hotkey line would fail too. Hotkey
  // index 3 is the one written as PauseDimmed.
  EXPECT_EQ(read_text(config), "[KeyMap]\nPauseDimmed = Ctrl+F5\n");
}

TEST_F(View, SaveProfileNoticeLastsTwoAndAHalfSeconds) {
  open();
  plug();
  ImGuiWindow *binds = section("cfg_binds");
  ASSERT_NE(binds, nullptr);
  // The height without the notice is the yardstick: the notice is detected by the section growing
  // and, later, by its return to exactly this value.
  const float plain = binds->SizeFull.y;
  press(binds, "Save Profile");
  frames(1);
  EXPECT_GT(binds->SizeFull.y, plain) << "the notice adds its line";
  char name[64];
  tre_psx_pad_binds_name(input.c_str(), model->settings.gamepad_guid[0], name, sizeof name);
  EXPECT_STREQ(name, "ferrule pad");
  // The interface clock, moved on instead of waited for (the frames add their own few ms).
  const double pressed = GImGui->Time;
  GImGui->Time = pressed + 2.0;
  frames(2);
  EXPECT_GT(binds->SizeFull.y, plain);
  GImGui->Time = pressed + 2.5;
  frames(2);
  EXPECT_EQ(binds->SizeFull.y, plain) << "gone after 2.5 s without any other action";
}

TEST_F(View, RenameNeedsAName) {
  open();
  plug();
  press(section("cfg_src"), "Rename Gamepad");
  // The dialog is a window of its own, known by its plain title, so section() with its parent and
  // id pattern would not find it.
  ImGuiWindow *dialog = ImGui::FindWindowByName("Rename Gamepad");
  ASSERT_TRUE(dialog && dialog->Active);
  // Empty the field: focus it, select all, delete.
  ImGui::ActivateItemByID(ImHashStr("##rename_pad", 0, dialog->ID));
  frames(2);
  key(SDL_SCANCODE_A, SDLK_A, SDL_KMOD_LCTRL);
  key(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, SDL_KMOD_NONE);
  key(SDL_SCANCODE_RETURN, SDLK_RETURN, SDL_KMOD_NONE);
  EXPECT_TRUE(dialog->Active) << "Enter with an empty name does nothing";
  // Activating a disabled button does nothing, so the dialog stays open and the name is unchanged.
  press(dialog, "OK");
  EXPECT_TRUE(dialog->Active) << "OK is disabled while the name is empty";
  EXPECT_STREQ(model->gamepad_name[0], "ferrule pad");
  // Enter and the attempt on OK took the focus from the field, so it has to be activated again
  // before typing.
  ImGui::ActivateItemByID(ImHashStr("##rename_pad", 0, dialog->ID));
  frames(2);
  SDL_Event t{};
  t.text.type = SDL_EVENT_TEXT_INPUT;
  t.text.windowID = SDL_GetWindowID(static_cast<SDL_Window *>(p.window));
  // The characters come from a text event, as key events add none to the field. The queue stores
  // just the pointer, and a string literal stays valid until the event is read.
  t.text.text = "Mine";
  event(t);
  frames(2);
  key(SDL_SCANCODE_RETURN, SDLK_RETURN, SDL_KMOD_NONE);
  EXPECT_FALSE(dialog->Active);
  EXPECT_STREQ(model->gamepad_name[0], "Mine");
  EXPECT_EQ(tre_psx_pad_binds_name_is_custom(input.c_str(), model->settings.gamepad_guid[0]), 1);
}

TEST_F(View, FiveShortcutsShowTwoRows) {
  // Static because info keeps a pointer to this array, which the window reads while it draws.
  static const char *const kFive[] = {"Rewind", "Save states", "Three", "Four", "Five"};
  info.host_shortcut_labels = kFive;
  info.host_shortcut_count = 5;
  open();
  ImGuiWindow *assist = section("cfg_assist_binds");
  ASSERT_NE(assist, nullptr);
  const ImGuiID table = ImHashStr("controller_assist_binds", 0, assist->ID);
  // The pad button of each shortcut row: only the first two exist.
  for (int row = 0; row < 5; ++row) {
    char label[48];
    settings_pad_label(model->settings.shortcut_pads[row], label);
    // Read from the inside out, this repeats the ids pushed while drawing: the table, then the row
    // number as raw bytes, then "pad", then the button's label. The label has to be made from the
    // row's current binding, or the id would not match.
    ImGui::ActivateItemByID(ImHashStr(label, 0, ImHashStr("pad", 0, ImHashData(&row, sizeof row, table))));
    frames(2);
    // Rows 2 to 4 have no such item, so the activation finds nothing and no capture is armed.
    EXPECT_EQ(model->capture_armed && model->capture_shortcut && model->capture_button == row, row < 2) << row;
    launcher_model_cancel_capture(model.get());
  }
}

TEST_F(View, TheTransferPakTileOnlyForPlayersWithASlot) {
  info.transfer_pak_slots = 2;
  open();
  for (int player : {0, 1, 2}) {
    model->selected_player = player;
    // The player is switched directly in the model, so the view has to be drawn again before the
    // set of active sections matches.
    frames(2);
    EXPECT_EQ(section("cfg_tpak") != nullptr, player < 2) << player;
  }
}

// A keyboard player rebinds its keys here: the key button of Cross's second slot listens, and
// the key pressed lands in keybinds.ini beside Cross's first key.
TEST_F(View, AKeyboardPlayerRebindsItsKeys) {
  // Set before open(), which hands the settings to the model.
  settings.input_source[0] = 1;
  open();
  ImGuiWindow *binds = section("cfg_binds");
  ASSERT_NE(binds, nullptr);
  ImGuiTable *table = ImGui::TableFindByID(ImHashStr("psx_key_binds", 0, binds->ID));
  ASSERT_NE(table, nullptr) << "no keyboard table";
  // Cross (input 6) heads the second column; its second key button ends 12 pixels before the
  // cell's end and is 92 wide.
  click(table->Columns[1].WorkMaxX - 12 - 46, table->OuterRect.Min.y + ImGui::GetFrameHeight() / 2);
  ASSERT_TRUE(model->capture_armed);
  EXPECT_FALSE(model->capture_pad);
  EXPECT_EQ(model->capture_button, 6);
  EXPECT_EQ(model->capture_slot, 1);
  key(SDL_SCANCODE_K, SDLK_K, SDL_KMOD_NONE);
  EXPECT_FALSE(model->capture_armed);
  EXPECT_STREQ(model->key_labels2[0][6], "K");
  // Both keys share one line, separated by a comma: X was there before, and K is added without
  // replacing it.
  EXPECT_NE(read_text(keybinds).find("= X, K\n"), std::string::npos) << read_text(keybinds);
}

TEST_F(View, Pictures) {
  settings.input_source[0] = 1;
  open();
  expect_picture("controller_view_keyboard");
  // A gamepad player (its pad not plugged in) with bindings of its own.
  launcher_model_set_source(model.get(), 0, 2, 0, "Test Pad", "03000000de280000ff11000001000000");
  // Input 6 gets a button and input 16 an axis with a negative sign, so the picture shows both
  // kinds of binding.
  launcher_binds_set_pad_button(model.get(), 1, 6, 1, SDL_GAMEPAD_BUTTON_EAST, 0);
  launcher_binds_set_pad_button(model.get(), 1, 16, 2, SDL_GAMEPAD_AXIS_RIGHTY, -1);
  frames(2);
  expect_picture("controller_view_gamepad");
  launcher_model_begin_pad_capture(model.get(), 9);
  frames(1);
  expect_picture("controller_view_capture");
  launcher_model_cancel_capture(model.get());
  press(section("cfg_src"), "Rename Gamepad");
  // The dimming behind the dialog fades in over time. It is set to its end value so that the
  // picture does not depend on how fast the frames run.
  GImGui->DimBgRatio = 1.0f;
  expect_picture("controller_view_rename", 20);
}

TEST_F(View, PadsPluggedAndUnpluggedBetweenFrames) {
  open();
  plug();
  // Both visible players have a gamepad source and no GUID: they share the only pad.
  const std::string guid = model->settings.gamepad_guid[0];
  ASSERT_FALSE(guid.empty());
  EXPECT_EQ(model->settings.gamepad_guid[1], guid);
  EXPECT_EQ(model->gamepad_id[0], (int32_t)id);
  EXPECT_STREQ(model->gamepad_name[0], "ferrule pad");
  // Unplugged: the GUID stays, the id goes, the name stays usable.
  SDL_CloseJoystick(joy);
  // Reset together with the id, or TearDown would close and detach the same pad a second time.
  joy = nullptr;
  SDL_DetachVirtualJoystick(id);
  id = 0;
  frames(3);
  EXPECT_EQ(model->settings.gamepad_guid[0], guid);
  EXPECT_EQ(model->gamepad_id[0], 0);
  EXPECT_STREQ(model->gamepad_name[0], "ferrule pad");
  // Plugged again under a new id: the next frames find it by its GUID.
  plug();
  EXPECT_EQ(model->settings.gamepad_guid[0], guid);
  EXPECT_EQ(model->gamepad_id[0], (int32_t)id);
}

// ---- PLAY saves the pad profiles, a bare close does not ----------------------------------------

struct Launch : ::testing::Test {
  LatticeLauncherCGameInfo info = launcher_test::product_info();
  LatticeLauncherCSettings settings = launcher_test::valid_settings();
  testsupport::TempDir dir;
  std::string keybinds = dir.file("keybinds.ini"), config = dir.file("config.ini"), input = dir.file("input.ini");
  void SetUp() override {
    if (!have_display()) GTEST_SKIP() << "no X display";
    lattice_launcher_set_preserve_sdl(0);
    // info receives bare pointers into the strings, so these have to stay alive and unchanged
    // during the run, which is why they are members.
    info.keybinds_ini_path = keybinds.c_str();
    info.hotkeys_ini_path = config.c_str();
    // This GUID together with the 35 percent dead zone is the profile that PLAY should write and a
    // bare close should not.
    std::snprintf(settings.gamepad_guid[0], sizeof settings.gamepad_guid[0], "%s", "03000000de280000ff11000001000000");
    settings.deadzone_pct[0] = 35;
  }
  void TearDown() override { set_env("LNG_SCRIPT", nullptr); }
  int run(const char *script) {
    const std::string disc = dir.file("a.bin");
    // Sixteen raw CD sectors of 2352 bytes, all zero. The stream is a temporary that closes at the
    // end of the statement, so the file is complete before the launcher opens it.
    std::ofstream(disc, std::ios::binary) << std::string(2352 * 16, '\0');
    set_env("LNG_SCRIPT", script);
    char out[512] = "";
    // gtest allows one stderr capture at a time, so it has to be ended below before run() returns.
    testing::internal::CaptureStderr();
    const int r = lattice_launcher_run_window("t", &settings, &info, nullptr, disc.c_str(), out, sizeof out);
    testing::internal::GetCapturedStderr();
    return r;
  }
};

TEST_F(Launch, PlaySavesThePadProfiles) {
  // The click has to land on PLAY, so its coordinates depend on the window's layout and have to
  // move with it. The result 0 means launched; the closing quit would end the run if the click
  // missed, with 1 as in the next test.
  ASSERT_EQ(run("wait:2;click:971,819;wait:10;quit"), 0);
  EXPECT_EQ(tre_psx_pad_binds_deadzone(input.c_str(), "03000000de280000ff11000001000000"), 35);
  EXPECT_NE(read_text(input).find("[mapping.03000000de280000ff11000001000000]\ndeadzone  = 35\n"), std::string::npos);
}

TEST_F(Launch, ABareCloseSavesNone) {
  ASSERT_EQ(run("wait:2;quit"), 1);
  // The newline ties the match to a header at the start of a line, so a mention of the section
  // inside a comment line does not count.
  EXPECT_EQ(read_text(input).find("\n[mapping."), std::string::npos);
}

}  // namespace
