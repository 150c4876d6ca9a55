// The save-state menu's pause loop with keys through SDL's event queue and a virtual gamepad:
// slot stepping with its wrap, direct choice, the 160 ms repeat of a held direction, save and
// load of the selected slot, an empty slot refused, the opening key ignored until released, the
// pad's buttons and toggle chord, and the pad guard after the loop and after a load.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "core/env_switches.h"
#include "core/snapshot/savestate.h"
#include "frontend/frame_pacing.h"
#include "frontend/psx_sdl_audio.h"
#include "frontend/host_input.h"
#include "frontend/host_keymap.h"
#include "frontend/host_osd.h"
#include "frontend/host_present.h"
#include "frontend/host_vblank.h"
#include "frontend/psx_savestate_menu.h"
#include "tests/app/golden_frame.h"
#include "tests/frontend/osd_text.h"
#include "tests/support/test_support.h"

namespace {

using testsupport::TempDir;

// The loop's clock: a sleep between passes moves it and runs the test's script for the next pass.
struct Script {
  uint32_t now = 100000;
  int passes = 0;
  int limit = 0; // the test closes the menu after this many passes (0: the loop closes it)
  // Receives the number of the pass just finished, starting at 1. A key pushed or button set in
  // on_pass(p) is therefore first seen by pass p + 1.
  std::function<void(int pass)> on_pass;
  static uint32_t now_ms(void *c) { return static_cast<Script *>(c)->now; }
  static void sleep_ms(void *c, unsigned ms) {
    // The context is the Script address that SetUp stores in the clock, so time and script belong
    // to one fixture.
    Script &s = *static_cast<Script *>(c);
    s.now += ms;
    // Counted before the callback and the limit check, so limit 3 lets three passes run, the third
    // callback included. A pass that closes the menu itself still sleeps once, which is why a key
    // handled at once leaves passes at 1.
    ++s.passes;
    if (s.on_pass)
      s.on_pass(s.passes);
    if ((s.limit && s.passes >= s.limit) || s.passes > 2000) // a runaway loop fails the test instead of hanging it
      savestate_menu_open = 0;
  }
};

// Queues one key event with no window ID. SDL copies the event into its queue, so the local may go
// out of scope. The ASSERT ends only this helper, not the test that called it.
void push_key(SDL_Keycode key, SDL_Keymod mod = SDL_KMOD_NONE, bool repeat = false, bool down = true) {
  SDL_Event ev{};
  ev.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
  ev.key.key = key;
  ev.key.mod = mod;
  ev.key.down = down;
  ev.key.repeat = repeat;
  ASSERT_TRUE(SDL_PushEvent(&ev));
}

// The JSON names slots by index from 0, while the on-screen messages count from 1: last_slot 3
// here is "slot 4" on screen.
std::string status() {
  char buf[256];
  savestate_status_json(buf, sizeof buf);
  return buf;
}

struct MenuLoop : testing::Test {
  TempDir dir;
  Script script;
  SDL_JoystickID pad_id = 0;
  SDL_Joystick *joy = nullptr;

  // Puts SDL, the slot directory and the menu's globals in a known state for each test. The
  // globals outlive a fixture, so an open key, a guard time or a toggle flag left by one test
  // would otherwise change how the next one's first pass reads its input.
  void SetUp() override {
    ASSERT_TRUE(SDL_Init(SDL_INIT_EVENTS | SDL_INIT_GAMEPAD)) << SDL_GetError();
    // Slots live in this test's temporary directory, so a slot is empty until slot_exists writes
    // its file.
    savestate_configure(dir.path().c_str(), 0x1234, 0x80010000, "", 0);
    host_keymap_load(nullptr);
    const SavestateMenuClock c{Script::now_ms, Script::sleep_ms, &script};
    savestate_menu_set_clock(&c);
    savestate_menu_host_reset();
    savestate_menu_slot = 0;
    savestate_menu_open_key = 0;
    savestate_menu_ignore_toggle_release = 0;
    g_savestate_input_guard_min_until = g_savestate_input_guard_max_until = 0;
    // Replaces the message on screen, so a text left by an earlier test cannot satisfy a check on
    // osd_shown_text().
    host_osd_push("-", 0);
  }
  // Undoes SetUp in dependency order. The clock is dropped while `script`, which it points to,
  // still exists. The player lets go of the pad before the joystick is closed and detached, and
  // SDL_Quit comes last because those calls need SDL running.
  void TearDown() override {
    savestate_menu_open = 0;
    psx_savestate_menu_set_state(0, 0);
    savestate_menu_set_clock(nullptr);
    // Stays 0, SDL's invalid joystick ID, in tests that never call attach_pad().
    if (pad_id) {
      close_player();
      host_input_apply_settings(1, "none", -1, -1, 1, 0);
      SDL_CloseJoystick(joy);
      SDL_DetachVirtualJoystick(pad_id);
    }
    SDL_Quit();
  }
  void attach_pad() {
    SDL_VirtualJoystickDesc desc;
    SDL_INIT_INTERFACE(&desc);
    desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
    // One axis and one button for each SDL gamepad value, so button() and stick_x() can pass the
    // gamepad enum values as the virtual joystick's own indexes.
    desc.naxes = SDL_GAMEPAD_AXIS_COUNT;
    desc.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
    desc.name = "ferrule menu pad";
    pad_id = SDL_AttachVirtualJoystick(&desc);
    ASSERT_NE(pad_id, 0u) << SDL_GetError();
    // This handle is the test's own, for setting virtual buttons and axes. The frontend opens the
    // pad for itself in refresh_player_devices(), and the check on g_players.gamepad proves it
    // did.
    joy = SDL_OpenJoystick(pad_id);
    host_input_apply_settings(1, "gamepad", -1, -1, 1, 0);
    refresh_player_devices();
    ASSERT_NE(g_players.gamepad, nullptr);
  }
  // Setting a virtual button only records the new state. SDL_UpdateJoysticks applies it, so the
  // next pass sees the change. The button stays down until a call with false.
  void button(SDL_GamepadButton b, bool down) {
    SDL_SetJoystickVirtualButton(joy, b, down);
    SDL_UpdateJoysticks();
  }
  void stick_x(int16_t v) {
    SDL_SetJoystickVirtualAxis(joy, SDL_GAMEPAD_AXIS_LEFTX, v);
    SDL_UpdateJoysticks();
  }
  // Opens the menu on slot index `slot` and runs the loop until it closes (or `passes` passes
  // have run, when the script closes it).
  void run(int slot, int passes = 0) {
    // Sets by hand the state that opening the menu leaves, without an opening key or chord. Only
    // the pass count and limit start afresh: the clock, on_pass, queued events and held buttons
    // carry over from an earlier run.
    savestate_menu_slot = slot;
    savestate_menu_open = 1;
    psx_savestate_menu_set_state(1, slot);
    script.passes = 0;
    script.limit = passes;
    savestate_menu_host_pause_loop();
  }
  // Writes the file that makes a slot count as occupied. The tests read only whether the request
  // was taken, so its contents need not be a real state.
  void slot_exists(int slot) {
    char path[600];
    ASSERT_EQ(savestate_slot_path(slot, path, sizeof path), 1);
    testsupport::write_text(path, "snapshot");
  }
};

// Each key is queued before the run, and the single pass reads it. The slots are indexes 0 to 11,
// so Left from 0 wraps to 11 and Right from 11 to 0. The number row follows the keyboard: 1 to 9
// give 0 to 8, then 0, minus and equals give 9, 10 and 11. A key with no meaning leaves the slot
// at 5.
TEST_F(MenuLoop, ArrowsStepAndWrapAndDigitsChoose) {
  struct Row {
    int from;
    SDL_Keycode key;
    int to;
  } rows[] = {{0, SDLK_LEFT, 11}, {0, SDLK_UP, 11}, {11, SDLK_RIGHT, 0}, {11, SDLK_DOWN, 0}, {4, SDLK_RIGHT, 5},
              {0, SDLK_1, 0},     {3, SDLK_9, 8},   {0, SDLK_0, 9},      {0, SDLK_MINUS, 10}, {0, SDLK_EQUALS, 11},
              {5, SDLK_A, 5}};
  for (const Row &r : rows) {
    SCOPED_TRACE(SDL_GetKeyName(r.key));
    push_key(r.key);
    run(r.from, 1);
    EXPECT_EQ(savestate_menu_slot, r.to);
  }
}

TEST_F(MenuLoop, EscapeBackspaceAndTheMenuKeyClose) {
  for (SDL_Keycode k : {SDLK_ESCAPE, SDLK_BACKSPACE, SDLK_F7}) {
    // Reset for each key, or the closing message of the key before would pass the check for this
    // one.
    host_osd_push("-", 0);
    push_key(k);
    // Runs without a limit, so a pass count of 1 means the key itself closed the menu. An ignored
    // key would let the loop run to the 2000-pass stop.
    run(2);
    EXPECT_EQ(script.passes, 1) << SDL_GetKeyName(k);
    EXPECT_EQ(osd_shown_text(), "Save states closed");
    EXPECT_EQ(psx_savestate_menu_needs_present(), 0);
  }
}

TEST_F(MenuLoop, ShiftEnterSavesEnterLoadsAndSAndLDoTheSame) {
  // The load rows need an occupied slot, since a load of an empty one is refused and leaves the
  // menu open.
  slot_exists(3);
  struct Row {
    SDL_Keycode key;
    SDL_Keymod mod;
    const char *op;
  } rows[] = {{SDLK_RETURN, SDL_KMOD_LSHIFT, "save"}, {SDLK_RETURN, SDL_KMOD_RSHIFT, "save"},
              {SDLK_RETURN, SDL_KMOD_NONE, "load"},   {SDLK_SPACE, SDL_KMOD_NONE, "load"},
              {SDLK_S, SDL_KMOD_NONE, "save"},        {SDLK_L, SDL_KMOD_NONE, "load"}};
  for (const Row &r : rows) {
    SCOPED_TRACE(std::string(SDL_GetKeyName(r.key)) + " " + r.op);
    push_key(r.key, r.mod);
    run(3);
    // Neighbouring rows can share an operation, so the status alone might be left from the row
    // before. The count of 1 shows that this row's key was accepted.
    EXPECT_EQ(script.passes, 1) << "an accepted request closes the menu";
    EXPECT_NE(status().find(std::string("\"last_op\":\"") + r.op + "\",\"last_slot\":3"), std::string::npos)
        << status();
    EXPECT_EQ(psx_savestate_menu_needs_present(), 0);
  }
}

TEST_F(MenuLoop, LoadingAnEmptySlotIsRefusedAndTheMenuStaysOpen) {
  push_key(SDLK_RETURN);
  // The limit closes the menu here. Had the request been accepted, the loop would have ended at
  // pass 1 instead of 3.
  run(6, 3);
  EXPECT_EQ(script.passes, 3);
  EXPECT_EQ(osd_shown_text(), "Slot 7 is empty");
}

// A run without save states: the panel says why in place of the slot range, and a refused
// request says it on screen. In a fresh process, where nothing has configured the slots.
TEST(MenuUnconfigured, ARefusedRequestSaysWhySaveStatesAreOff) {
  // The body runs in a new process because the fixture's SetUp configures the slots, and that
  // would hide the unconfigured state in this one.
  testsupport::FreshProcessDeathTests fresh;
  const auto body = [] {
    savestate_set_unavailable("no game disc in this run");
    psx_savestate_menu_set_state(1, 0);
    const uint32_t *pixels = nullptr;
    int w = 0, h = 0;
    psx_savestate_menu_overlay_image(&pixels, &w, &h);
    // Counts pixels of exactly one colour in the 8 rows by 376 columns where the slot range
    // normally stands. More than 100 is taken as text being drawn; the wording itself is checked
    // only through the message on screen.
    int gold = 0;
    for (int y = 42; y < 50; ++y)
      for (int x = 24; x < 400; ++x)
        gold += pixels[y * w + x] == 0xFFFFD24Du;
    savestate_menu_slot = 0;
    savestate_menu_submit(1);
    const bool said = osd_shown_text() == "Save states are off: no game disc in this run";
    // The exit code tells which check failed: 1 for both, 2 when only the message was wrong, 3
    // when only the panel text was missing. _Exit leaves without running static destructors or
    // exit handlers.
    std::_Exit(gold > 100 && said ? 0 : 1 + (gold > 100) + 2 * said);
  };
  EXPECT_EXIT(body(), testing::ExitedWithCode(0), "");
}

// Pass 1 drops the opening press, pass 2 the repeat, pass 3 sees the release and clears the open
// key, and pass 4 takes the new press and steps from 0 to 1.
TEST_F(MenuLoop, TheOpeningKeyAndRepeatsAreIgnored) {
  savestate_menu_open_key = SDLK_RIGHT;
  script.on_pass = [](int p) {
    if (p == 1)
      push_key(SDLK_RIGHT, SDL_KMOD_NONE, true); // a repeat: ignored anyway
    if (p == 2)
      push_key(SDLK_RIGHT, SDL_KMOD_NONE, false, false);
    if (p == 3)
      push_key(SDLK_RIGHT);
  };
  push_key(SDLK_RIGHT); // still the opening press
  run(0, 5);
  EXPECT_EQ(savestate_menu_open_key, 0);
  EXPECT_EQ(savestate_menu_slot, 1) << "only the press after the release steps";
}

TEST_F(MenuLoop, AHeldDirectionStepsAtOnceThenEvery160Ms) {
  attach_pad();
  button(SDL_GAMEPAD_BUTTON_DPAD_RIGHT, true);
  // Passes are 8 ms apart: steps at passes 1, 21 and 41 (0, 160 and 320 ms).
  std::vector<int> slots;
  // Recorded after each pass, so slots[n] is the slot after pass n + 1. slots[19] is read at 152
  // ms, before the repeat is due, and slots[20] at 160 ms, just after it.
  script.on_pass = [&](int) { slots.push_back(savestate_menu_slot); };
  run(0, 41);
  ASSERT_EQ(slots.size(), 41u);
  EXPECT_EQ(slots[0], 1);
  EXPECT_EQ(slots[19], 1);
  EXPECT_EQ(slots[20], 2);
  EXPECT_EQ(slots[39], 2);
  EXPECT_EQ(slots[40], 3);
}

TEST_F(MenuLoop, TheOtherDirectionStepsAtOnceAndBothHeldStepForward) {
  attach_pad();
  std::vector<int> slots;
  // The change made after pass 3 is seen by pass 4, only 24 ms after the first step. Going from 6
  // back to 5 that early proves a new direction does not wait for the 160 ms repeat.
  script.on_pass = [&](int p) {
    slots.push_back(savestate_menu_slot);
    if (p == 3) {
      button(SDL_GAMEPAD_BUTTON_DPAD_RIGHT, false);
      stick_x(-20000); // the stick counts as the d-pad
    }
  };
  button(SDL_GAMEPAD_BUTTON_DPAD_RIGHT, true);
  run(5, 4);
  EXPECT_EQ(slots, (std::vector<int>{6, 6, 6, 5}));

  slots.clear();
  script.on_pass = [&](int) { slots.push_back(savestate_menu_slot); };
  button(SDL_GAMEPAD_BUTTON_DPAD_RIGHT, true); // right and the stick's left both held
  savestate_menu_host_reset();
  run(5, 1);
  EXPECT_EQ(slots, (std::vector<int>{6}));
  stick_x(0);
}

TEST_F(MenuLoop, PadButtonsLoadSaveAndGoBack) {
  attach_pad();
  slot_exists(2);
  button(SDL_GAMEPAD_BUTTON_WEST, true);
  run(2, 3);
  EXPECT_NE(status().find("\"last_op\":\"save\",\"last_slot\":2"), std::string::npos) << status();
  // Released before the next button goes down, so the next run sees a single button held.
  button(SDL_GAMEPAD_BUTTON_WEST, false);
  button(SDL_GAMEPAD_BUTTON_SOUTH, true);
  run(2, 3);
  EXPECT_NE(status().find("\"last_op\":\"load\",\"last_slot\":2"), std::string::npos) << status();
  button(SDL_GAMEPAD_BUTTON_SOUTH, false);
  host_osd_push("-", 0);
  button(SDL_GAMEPAD_BUTTON_EAST, true);
  run(2, 3);
  EXPECT_EQ(script.passes, 1);
  EXPECT_EQ(osd_shown_text(), "Save states closed");
  button(SDL_GAMEPAD_BUTTON_EAST, false);
}

TEST_F(MenuLoop, TheOpeningChordClosesTheMenuOnlyOnceReleasedAndPressedAgain) {
  attach_pad();
  // The chord is a global that outlives the fixture, so its value is kept and put back at the end.
  const int chord = g_hotkey_pad_save_state_menu;
  // The setting holds the button number plus one, and Back is the implied other half of the chord.
  g_hotkey_pad_save_state_menu = 1 + SDL_GAMEPAD_BUTTON_START; // Back + Start
  button(SDL_GAMEPAD_BUTTON_BACK, true);
  button(SDL_GAMEPAD_BUTTON_START, true);
  savestate_menu_ignore_toggle_release = 1; // as the VBlank work opens the menu
  script.on_pass = [&](int p) {
    if (p == 3)
      button(SDL_GAMEPAD_BUTTON_START, false);
    if (p == 5)
      button(SDL_GAMEPAD_BUTTON_START, true);
  };
  // No limit, so the menu must close itself. Pass 4 sees Start up and ends the ignoring; Start
  // goes down after pass 5, and pass 6 takes the full chord as a new press.
  run(0);
  EXPECT_EQ(script.passes, 6) << "held through passes 1 to 3, released, pressed again on pass 6";
  EXPECT_EQ(savestate_menu_ignore_toggle_release, 0);
  EXPECT_EQ(osd_shown_text(), "Save states closed");
  g_hotkey_pad_save_state_menu = chord;
  button(SDL_GAMEPAD_BUTTON_START, false);
  button(SDL_GAMEPAD_BUTTON_BACK, false);
}

TEST_F(MenuLoop, TheGuardHoldsPadsAfterTheLoopAndAfterALoad) {
  push_key(SDLK_ESCAPE);
  script.now = 5000;
  run(0);
  // The one pass sleeps 8 ms and the guard is set after it, at 5008: pads are held until at least
  // 5098 and at most 5708.
  EXPECT_EQ(g_savestate_input_guard_min_until, 5000u + 8 + 90);
  EXPECT_EQ(g_savestate_input_guard_max_until, 5000u + 8 + 700);
  // Cleared so the values below can only come from the notify call. The clock has not moved since
  // the loop ended, so the same 5008 is the base again.
  g_savestate_input_guard_min_until = g_savestate_input_guard_max_until = 0;
  psx_frontend_on_savestate_notify(1, 4, 1);
  EXPECT_EQ(g_savestate_input_guard_min_until, 5008u + 90);
  EXPECT_EQ(osd_shown_text(), "Loaded slot 5");
}

TEST_F(MenuLoop, TheNotifyMessages) {
  struct Row {
    int is_load, slot, ok;
    const char *text;
  } rows[] = {{0, 0, 1, "Saved slot 1"}, {0, 11, 0, "Save failed slot 12"}, {1, 2, 1, "Loaded slot 3"},
              {1, 2, 0, "Load failed slot 3"}};
  for (const Row &r : rows) {
    // Zero means no guard, so a nonzero value afterwards shows that this row set one. Only the row
    // with a successful load does; saves and failed loads leave it at 0.
    g_savestate_input_guard_max_until = 0;
    psx_frontend_on_savestate_notify(r.is_load, r.slot, r.ok);
    EXPECT_EQ(osd_shown_text(), r.text);
    EXPECT_EQ(g_savestate_input_guard_max_until != 0, r.is_load && r.ok) << r.text;
  }
}

} // namespace

namespace {

// The menu in a window on the X server with the software presenter: the menu key opens it
// through the VBlank work's event step, the pause loop presents every pass, slot 4 (index 3) is
// chosen, its image matches the golden, Shift+Enter saves, and once the slot exists Enter loads.
struct MenuWindow : MenuLoop {
  SDL_Window *window = nullptr;
  void SetUp() override {
    // GoogleTest still calls TearDown after a skip in SetUp, so TearDown must cope with a null
    // window and with SDL never started.
    if (!std::getenv("DISPLAY"))
      GTEST_SKIP() << "no X display";
    MenuLoop::SetUp();
    ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_VIDEO)) << SDL_GetError();
    window = SDL_CreateWindow("ferrule menu test", 640, 480, 0);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    // Waits for the window to settle, so that the polling below can drain its start-up events
    // before the test queues its own keys.
    SDL_SyncWindow(window);
    sdl_window = window;
    ASSERT_EQ(ensure_sw_sdl_present(), 0);
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
    }
  }
  // The presenter goes first because it draws into the window, and the global is cleared before
  // the window it points to is destroyed. The base TearDown, which quits SDL, has to come last.
  void TearDown() override {
    host_present_release();
    sdl_window = nullptr;
    if (window)
      SDL_DestroyWindow(window);
    MenuLoop::TearDown();
  }
  // Like push_key, but addressed to the test's window.
  void key(SDL_Keycode k, SDL_Keymod mod = SDL_KMOD_NONE) {
    SDL_Event ev{};
    ev.type = SDL_EVENT_KEY_DOWN;
    ev.key.windowID = SDL_GetWindowID(window);
    ev.key.key = k;
    ev.key.mod = mod;
    ev.key.down = true;
    ASSERT_TRUE(SDL_PushEvent(&ev));
  }
};

TEST_F(MenuWindow, SavesAndLoadsSlot4WithItsImage) {
  std::vector<uint32_t> shown;
  script.on_pass = [&](int p) {
    if (p == 1)
      key(SDLK_4);
    if (p == 2) {
      const uint32_t *px = nullptr;
      int w = 0, h = 0;
      ASSERT_EQ(psx_savestate_menu_overlay_image(&px, &w, &h), 1);
      // Copied here because the pixels belong to the menu, and the comparison happens only after
      // the loop has ended.
      shown.assign(px, px + w * h);
      key(SDLK_RETURN, SDL_KMOD_LSHIFT);
    }
  };
  // The menu is opened by the real event step, not by run(), so the pass count is reset by hand
  // and limit stays 0. Pass 2 handles the 4 and pass 3 handles Shift+Enter.
  key(SDLK_F7);
  ASSERT_EQ(host_handle_events(), 0);
  ASSERT_EQ(savestate_menu_open, 1) << "the menu key opened the menu";
  EXPECT_EQ(savestate_menu_open_key, (int32_t)SDLK_F7);
  script.passes = 0;
  savestate_menu_host_pause_loop();
  EXPECT_EQ(script.passes, 3) << "saved and closed on the third pass";
  EXPECT_EQ(savestate_menu_slot, 3);
  EXPECT_NE(status().find("\"last_op\":\"save\",\"last_slot\":3"), std::string::npos) << status();
  apptest::expect_golden(640, 480, shown, "menu_window_slot4", "frontend/golden/");

  // The machine wrote the slot; the next opening shows it and Enter loads it.
  slot_exists(3);
  psx_frontend_on_savestate_notify(0, 3, 1);
  EXPECT_EQ(osd_shown_text(), "Saved slot 4");
  script.on_pass = [&](int p) {
    if (p == 1)
      key(SDLK_RETURN);
  };
  key(SDLK_F7);
  ASSERT_EQ(host_handle_events(), 0);
  script.passes = 0;
  // No slot is chosen this time. The selection stays at index 3 from the first opening, and the
  // Enter pushed after pass 1 loads it on pass 2.
  savestate_menu_host_pause_loop();
  EXPECT_EQ(script.passes, 2);
  EXPECT_NE(status().find("\"last_op\":\"load\",\"last_slot\":3"), std::string::npos) << status();
  EXPECT_EQ(psx_savestate_menu_needs_present(), 0);
}

} // namespace

namespace {

TEST(MenuHooks, AfterALoadPresentationPacingAndAudioStartAgain) {
  // "0" is tried as well as unset, so a variable that is merely present does not arm the probe.
  for (const char *probe : std::vector<const char *>{"1", "0", nullptr}) {
    SCOPED_TRACE(probe ? probe : "unset");
    if (probe)
      setenv("PSX_POST_LOAD_PROBE", probe, 1);
    else
      unsetenv("PSX_POST_LOAD_PROBE");
    // Must follow the change to the variable, so the hook works from this round's value and not
    // from one read earlier.
    psx_env_reset();
    s_force_present_after_load = 0;
    // Any nonzero deadline will do: it makes the reset to 0 visible.
    s_frame_pacer.deadline = 12345;
    g_audio_cycle_resync = 0;
    testing::internal::CaptureStderr();
    psx_frontend_on_savestate_loaded();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(s_force_present_after_load, 1);
    EXPECT_EQ(s_frame_pacer.deadline, 0u);
    EXPECT_EQ(g_audio_cycle_resync, 1);
    const bool on = probe && probe[0] == '1';
    EXPECT_EQ(err, on ? "savestate: post_load_probe armed (300 vblanks; PSX_POST_LOAD_PROBE=1; live_pc/ci/adv diag on)\n"
                      : "");
    EXPECT_EQ(savestate_menu_post_load_probe_left(), on ? 300 : 0);
    EXPECT_EQ(g_plp_cycle_diag, on ? 1 : 0);
  }
  // Leaves the switch and the forced present off for tests that run later in this process.
  unsetenv("PSX_POST_LOAD_PROBE");
  psx_env_reset();
  s_force_present_after_load = 0;
}

TEST(MenuHooks, AfterTheSelfChecksReloadAudioRealignsAndAStillPictureIsNotForced) {
  // Both flags start at 0, so the two checks show which one this hook raises: the audio resync and
  // not the present.
  s_force_present_after_load = 0;
  g_audio_cycle_resync = 0;
  psx_frontend_on_rb_snap_loaded();
  EXPECT_EQ(g_audio_cycle_resync, 1);
  EXPECT_EQ(s_force_present_after_load, 0) << "no movie: no forced present";
}

} // namespace
