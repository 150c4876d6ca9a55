// Input sources, pad modes, options, the skip-launcher switch and binding capture.
#include <gtest/gtest.h>

#include "launcher_fixture.h"

using namespace launcher_test;

namespace {

// The selected player as a gamepad player with a known device.
void make_gamepad_player(LauncherModel &m, int player) {
  // launcher_model_begin_map_all takes no player argument, so the selection decides whose bindings
  // it writes. The source call below then gives that same player a gamepad source, id 7 and a
  // GUID, which Map All asks for.
  m.selected_player = player;
  launcher_model_set_source(&m, player, 2, 7, "Pad", "03000000deadbeef");
}

}  // namespace

TEST(LauncherSources, CycleAndPadModeRule) {
  Model t;
  // The cycle runs 2, 0, 1, 2, and the return value is the new source.
  t.s().input_source[2] = 2;
  EXPECT_EQ(launcher_model_cycle_player_src(&t.m, 2), 0);
  // Mode 1 is planted while the player has source 0, so the 2 found after the next cycle can come
  // from nothing but the switch to the keyboard.
  t.s().pad_mode[2] = 1;
  EXPECT_EQ(launcher_model_cycle_player_src(&t.m, 2), 1);
  EXPECT_EQ(t.s().pad_mode[2], 2);  // keyboard goes digital
  EXPECT_EQ(launcher_model_cycle_player_src(&t.m, 2), 2);
  EXPECT_EQ(t.s().pad_mode[2], 1);  // gamepad goes analog

  // An out-of-range source is clamped: 5 becomes 2 and -1 becomes 0. A null name turns into
  // "Gamepad" and a null GUID into an empty string, while source 0 drops the id and name even
  // though 9 and "X" are passed.
  launcher_model_set_source(&t.m, 3, 5, 42, nullptr, nullptr);
  EXPECT_EQ(t.s().input_source[3], 2);
  EXPECT_EQ(t.m.gamepad_id[3], 42);
  EXPECT_STREQ(t.m.gamepad_name[3], "Gamepad");
  EXPECT_STREQ(t.s().gamepad_guid[3], "");
  launcher_model_set_source(&t.m, 3, -1, 9, "X", "Y");
  EXPECT_EQ(t.s().input_source[3], 0);
  EXPECT_EQ(t.m.gamepad_id[3], 0);
  EXPECT_STREQ(t.m.gamepad_name[3], "");

  // The Genesis list keeps its own modes: sources leave them.
  LatticeLauncherCGameInfo g = product_info();
  g.system_name = "SEGA GENESIS";
  Model gen(valid_settings(), g);
  // Mode 1 is what the keyboard rule would turn into 2, so finding it unchanged shows that the
  // system name switched the rule off.
  gen.s().pad_mode[0] = 1;
  launcher_model_set_source(&gen.m, 0, 1, 0, nullptr, nullptr);
  EXPECT_EQ(gen.s().pad_mode[0], 1);
}

TEST(LauncherSources, SetPadMode) {
  Model t;
  t.s().input_source[1] = 1;  // keyboard
  t.s().pad_mode[1] = 2;
  struct Case {
    int port, mode, want_port1;
  };
  // The cases run in order on one model. A keyboard player stays at mode 2: a request for 1 is
  // refused, 2 changes nothing, and port 5 leads back to port 1, where 1 is refused again.
  const Case cases[] = {{1, 1, 2}, {1, 2, 2}, {5, 1, 2}};
  for (const Case &c : cases) {
    launcher_model_set_pad_mode(&t.m, c.port, c.mode);
    EXPECT_EQ(t.s().pad_mode[1], c.want_port1);
  }
  // With a gamepad source both modes are open, and the request is clamped to 1 or 2: -4 gives 1
  // and 9 gives 2.
  t.s().input_source[1] = 2;
  launcher_model_set_pad_mode(&t.m, 5, -4);  // port 5 acts on port 1
  EXPECT_EQ(t.s().pad_mode[1], 1);
  launcher_model_set_pad_mode(&t.m, 1, 9);
  EXPECT_EQ(t.s().pad_mode[1], 2);

  LatticeLauncherCGameInfo g = product_info();
  g.system_name = "SEGA GENESIS";
  Model gen(valid_settings(), g);
  gen.s().pad_mode[0] = 1;
  launcher_model_set_pad_mode(&gen.m, 0, 2);  // not a Genesis mode
  EXPECT_EQ(gen.s().pad_mode[0], 1);
  // Here 0 is a mode of its own instead of being raised to 1, and the active button count follows
  // it.
  launcher_model_set_pad_mode(&gen.m, 0, 0);
  EXPECT_EQ(gen.s().pad_mode[0], 0);
  EXPECT_EQ(launcher_model_active_button_count(&gen.m, 0), 8);

  g.pad_mode_choice = 0;  // analog not allowed: nothing changes
  Model locked(valid_settings(), g);
  // The starting mode is read instead of assumed, and the request then picks a different one, so a
  // change that got through would show.
  const int before = locked.s().pad_mode[0];
  launcher_model_set_pad_mode(&locked.m, 0, before == 0 ? 1 : 0);
  EXPECT_EQ(locked.s().pad_mode[0], before);
}

TEST(LauncherSources, MouseGyroAndSkip) {
  LatticeLauncherCGameInfo g = product_info();
  // Both choices have to be set before the model is built, because the defaults checked below are
  // installed during its initialisation.
  g.mouse_choice = 1;
  g.gyro_choice = 1;
  Model t(valid_settings(), g);
  // Sensitivity 0 installs the mouse defaults at initialisation.
  EXPECT_EQ(t.s().input_source[0], 1);
  EXPECT_FLOAT_EQ(t.s().mouse_sensitivity, 0.06f);
  EXPECT_EQ(t.s().mouse_bind[2], -1);
  EXPECT_FLOAT_EQ(t.s().gyro_sensitivity, 1.0f);

  // Both sensitivities are clamped: 2.0 comes down to the mouse's upper limit of 0.5, and 0.1 goes
  // up to the gyro's lower limit of 0.25.
  launcher_model_set_mouse_sensitivity(&t.m, 2.0f);
  EXPECT_FLOAT_EQ(t.s().mouse_sensitivity, 0.5f);
  launcher_model_set_gyro_sensitivity(&t.m, 0.1f);
  EXPECT_FLOAT_EQ(t.s().gyro_sensitivity, 0.25f);
  // A negative binding is stored as -1, the same value that initialisation leaves in row 2.
  launcher_model_set_mouse_bind(&t.m, 1, -7);
  EXPECT_EQ(t.s().mouse_bind[1], -1);
  launcher_model_set_mouse_bind(&t.m, 3, 4);  // no such row
  EXPECT_EQ(t.s().mouse_bind[2], -1);

  // The player starts as a gamepad with a GUID, so the switch to the mouse has something to clear.
  // It also forces source 1 and pad mode 2.
  make_gamepad_player(t.m, 0);
  launcher_model_set_mouse_source(&t.m, 1);
  EXPECT_EQ(t.s().input_source[0], 1);
  EXPECT_EQ(t.s().mouse_source, 1);
  EXPECT_STREQ(t.s().gamepad_guid[0], "");
  EXPECT_EQ(t.s().pad_mode[0], 2);
  EXPECT_STREQ(launcher_model_player_src_label(&t.m, 0), "Keyboard + Mouse");

  t.s().skip_launcher = 1;
  launcher_model_request_skip_toggle(&t.m);  // on: off at once, no prompt
  EXPECT_EQ(t.s().skip_launcher, 0);
  EXPECT_FALSE(t.m.skip_confirm_open);
  // Turning the switch on takes two steps: the request opens the prompt and leaves the setting at
  // 0, and the confirm writes 1. A cancel closes the prompt with the setting untouched.
  launcher_model_request_skip_toggle(&t.m);
  EXPECT_TRUE(t.m.skip_confirm_open);
  launcher_model_skip_cancel(&t.m);
  EXPECT_FALSE(t.m.skip_confirm_open);
  EXPECT_EQ(t.s().skip_launcher, 0);
  launcher_model_request_skip_toggle(&t.m);
  launcher_model_skip_confirm(&t.m);
  EXPECT_EQ(t.s().skip_launcher, 1);
  EXPECT_FALSE(t.m.skip_confirm_open);

  launcher_model_deadzone_delta(&t.m, 4, 250);
  EXPECT_EQ(t.s().deadzone_pct[4], 100);
}

TEST(LauncherCapture, MapAllOverTheBindOrder) {
  Model t;
  make_gamepad_player(t.m, 1);
  launcher_model_begin_map_all(&t.m);
  ASSERT_TRUE(t.m.map_all_active);
  EXPECT_TRUE(t.m.capture_armed);
  EXPECT_TRUE(t.m.capture_pad);
  EXPECT_EQ(t.m.capture_button, 0);
  // The first input does not wait for rest, but each later one does, as the loop checks after
  // every advance.
  EXPECT_FALSE(t.m.capture_wait_rest);
  // Indexed by step, not by button: order[4] is 16, so the fifth input asked for is button 16.
  // Beginning Map All has already armed order[0], which is why the loop starts at 1.
  const int order[24] = {0, 1, 2, 3, 16, 17, 18, 19, 6, 5, 7, 4, 20, 21, 22, 23, 8, 9, 10, 11, 14, 15, 12, 13};
  for (int step = 1; step < 24; ++step) {
    // Storing has to come before advancing, because the code goes to the button armed at that
    // moment, order[step - 1]. Step 10 therefore writes 110 to button 5.
    launcher_model_set_captured_pad(&t.m, 100 + step);
    launcher_model_map_all_advance(&t.m);
    ASSERT_TRUE(t.m.capture_armed) << step;
    EXPECT_EQ(t.m.capture_button, order[step]) << step;
    EXPECT_TRUE(t.m.capture_wait_rest);
  }
  launcher_model_set_captured_pad(&t.m, 999);
  launcher_model_map_all_advance(&t.m);  // the 24th advance ends it
  EXPECT_FALSE(t.m.map_all_active);
  EXPECT_FALSE(t.m.capture_armed);
  EXPECT_FALSE(t.m.capture_pad);
  EXPECT_FALSE(t.m.capture_wait_rest);
  EXPECT_EQ(t.m.map_all_step, 0);
  EXPECT_EQ(t.s().pad_codes[1][0], 101);   // stored before the first advance
  EXPECT_EQ(t.s().pad_codes[1][16], 105);  // L-Stick Up, fifth in the order, stored at the fifth step
  EXPECT_EQ(t.s().pad_codes[1][13], 999);  // R3 last

  // A keyboard player, or a gamepad player without a GUID, gets no Map All.
  Model k;
  k.s().input_source[0] = 1;
  launcher_model_begin_map_all(&k.m);
  EXPECT_FALSE(k.m.map_all_active);
  k.s().input_source[0] = 2;
  // Zeroing the first character makes the GUID an empty string. Source 2 alone is then not enough
  // to start Map All.
  k.s().gamepad_guid[0][0] = 0;
  launcher_model_begin_map_all(&k.m);
  EXPECT_FALSE(k.m.map_all_active);
  // Not on another console.
  LatticeLauncherCGameInfo g = product_info();
  g.system_name = "SUPER NINTENDO";
  Model snes(valid_settings(), g);
  // This player meets both conditions, gamepad source and GUID, so the refusal can come from the
  // system name alone.
  make_gamepad_player(snes.m, 0);
  launcher_model_begin_map_all(&snes.m);
  EXPECT_FALSE(snes.m.map_all_active);
}

TEST(LauncherCapture, StoresOnlyWhatTheArmedCaptureWants) {
  Model t;
  // The planted 11 would be overwritten with 44 if a key got through to an armed pad capture.
  t.s().key_scancodes[0][3] = 11;
  launcher_model_begin_pad_capture(&t.m, 3);
  launcher_model_set_captured_key(&t.m, 44);  // a key while a pad capture is armed
  EXPECT_EQ(t.s().key_scancodes[0][3], 11);
  launcher_model_set_captured_pad(&t.m, 1005);
  EXPECT_EQ(t.s().pad_codes[0][3], 1005);

  // The slot is kept in capture_slot, yet the key still lands in key_scancodes at button 5.
  launcher_model_begin_capture_slot(&t.m, 5, 1);
  EXPECT_EQ(t.m.capture_slot, 1);
  EXPECT_TRUE(t.m.capture_mouse_ok);
  launcher_model_set_captured_key(&t.m, 513);
  EXPECT_EQ(t.s().key_scancodes[0][5], 513);
  EXPECT_TRUE(t.m.capture_armed);  // the caller ends it
  launcher_model_cancel_capture(&t.m);
  launcher_model_set_captured_key(&t.m, 7);  // nothing armed
  EXPECT_EQ(t.s().key_scancodes[0][5], 513);

  // Button limit: 24 for the PlayStation; an out-of-range pad capture only switches an armed one.
  launcher_model_begin_capture(&t.m, 24);
  EXPECT_FALSE(t.m.capture_armed);
  launcher_model_begin_pad_capture(&t.m, 30);
  EXPECT_FALSE(t.m.capture_armed);
  // Button 23 is the last valid index. Arming it gives the out-of-range call something to switch:
  // capture_pad turns on while the button stays 23.
  launcher_model_begin_capture(&t.m, 23);
  launcher_model_begin_pad_capture(&t.m, 30);
  EXPECT_TRUE(t.m.capture_pad);
  EXPECT_EQ(t.m.capture_button, 23);

  // A captured code for a button past the port's mode (Genesis 3-button: 8) is dropped.
  LatticeLauncherCGameInfo g = product_info();
  g.system_name = "SEGA GENESIS";
  Model gen(valid_settings(), g);
  gen.s().pad_mode[0] = 0;
  // Arming accepts button 10 although mode 0 has 8 buttons, because the limit is applied when the
  // key is stored. Changing the mode to 1 lets the same armed capture take the key.
  launcher_model_begin_capture(&gen.m, 10);
  launcher_model_set_captured_key(&gen.m, 20);
  EXPECT_EQ(gen.s().key_scancodes[0][10], 0);
  gen.s().pad_mode[0] = 1;
  launcher_model_set_captured_key(&gen.m, 20);
  EXPECT_EQ(gen.s().key_scancodes[0][10], 20);
}

TEST(LauncherCapture, BeginOperationsClearEachOther) {
  Model t;
  launcher_model_begin_hk_capture(&t.m, 4);
  EXPECT_TRUE(t.m.hotkey_capture_armed);
  EXPECT_EQ(t.m.hotkey_capture_index, 4);
  launcher_model_begin_capture(&t.m, 2);
  EXPECT_TRUE(t.m.capture_armed);
  EXPECT_FALSE(t.m.hotkey_capture_armed);
  launcher_model_begin_camera_capture(&t.m, 11);
  EXPECT_TRUE(t.m.camera_capture_armed);
  EXPECT_FALSE(t.m.capture_armed);
  launcher_model_begin_pad_capture(&t.m, 1);
  EXPECT_FALSE(t.m.camera_capture_armed);
  launcher_model_begin_hk_capture(&t.m, 0);
  EXPECT_FALSE(t.m.capture_armed);
  EXPECT_FALSE(t.m.camera_capture_armed);
  launcher_model_begin_camera_capture(&t.m, 3);
  EXPECT_FALSE(t.m.hotkey_capture_armed);
  // A host-shortcut capture clears only the hotkey flag.
  launcher_model_begin_hk_capture(&t.m, 1);
  // The hotkey begin clears this flag, so it is set by hand to have both armed at once.
  t.m.camera_capture_armed = true;
  launcher_model_begin_assist_capture(&t.m, 0, false);
  EXPECT_TRUE(t.m.capture_shortcut);
  EXPECT_FALSE(t.m.hotkey_capture_armed);
  EXPECT_TRUE(t.m.camera_capture_armed);
  // The cancel of one leaves the others.
  launcher_model_begin_hk_capture(&t.m, 2);
  launcher_model_begin_capture(&t.m, 0);
  // Beginning the button capture cleared this flag too. It is put back so that the cancel has a
  // second armed capture to leave alone.
  t.m.hotkey_capture_armed = true;
  launcher_model_cancel_capture(&t.m);
  EXPECT_TRUE(t.m.hotkey_capture_armed);
  launcher_model_cancel_hk_capture(&t.m);
  EXPECT_FALSE(t.m.hotkey_capture_armed);
  // Out of range: hotkey 16, camera action 12.
  launcher_model_begin_hk_capture(&t.m, 16);
  EXPECT_FALSE(t.m.hotkey_capture_armed);
  launcher_model_begin_camera_capture(&t.m, 12);
  launcher_model_cancel_camera_capture(&t.m);
  // A null model has to be accepted, since a dereference here would end the whole test run.
  launcher_model_cancel_camera_capture(nullptr);
  EXPECT_FALSE(t.m.camera_capture_armed);
}

TEST(LauncherCapture, HostShortcutRows) {
  Model t;  // two host shortcuts
  launcher_model_begin_assist_capture(&t.m, 2, false);  // past the count
  EXPECT_FALSE(t.m.capture_armed);
  launcher_model_begin_assist_capture(&t.m, -1, true);
  EXPECT_FALSE(t.m.capture_armed);
  launcher_model_begin_assist_capture(&t.m, 1, true);
  ASSERT_TRUE(t.m.capture_armed);
  // The shortcut capture sends the code to shortcut_pads at row 1 instead of to button 1 of the
  // pad.
  launcher_model_set_captured_pad(&t.m, 1003);
  EXPECT_EQ(t.s().shortcut_pads[1], 1003);
  EXPECT_EQ(t.s().pad_codes[0][1], 0);  // not a pad button
  // The row count shrinking under an armed capture drops the code.
  t.m.host_shortcut_count = 1;
  launcher_model_set_captured_pad(&t.m, 7);
  EXPECT_EQ(t.s().shortcut_pads[1], 1003);

  LatticeLauncherCGameInfo g = product_info();
  g.host_shortcut_choice = 0;
  Model off(valid_settings(), g);
  // Row 0 lies within the count, so the refusal comes from host_shortcut_choice being 0.
  launcher_model_begin_assist_capture(&off.m, 0, false);
  EXPECT_FALSE(off.m.capture_armed);
}

TEST(LauncherCapture, ResetBindingsFromDefaults) {
  LatticeLauncherCSettings d = valid_settings();
  d.key_scancodes[3][0] = 4;
  d.pad_codes[3][23] = 12;
  d.shortcut_keys[0] = 21;
  d.shortcut_pads[1] = 1001;
  LatticeLauncherCGameInfo g = product_info();
  // g holds a pointer to d, not a copy. d is declared before the model and so outlives it.
  g.default_settings = &d;
  Model t(valid_settings(), g);
  t.s().key_scancodes[3][0] = 99;
  // Player 2's planted 98 shows that resetting player 3 stays within that player's row.
  t.s().key_scancodes[2][0] = 98;
  launcher_model_reset_player_bindings(&t.m, 3);
  EXPECT_EQ(t.s().key_scancodes[3][0], 4);
  EXPECT_EQ(t.s().pad_codes[3][23], 12);
  EXPECT_EQ(t.s().key_scancodes[2][0], 98);
  launcher_model_reset_assist_bindings(&t.m);
  EXPECT_EQ(t.s().shortcut_keys[0], 21);
  EXPECT_EQ(t.s().shortcut_pads[1], 1001);

  Model none;  // no defaults: nothing
  // Without defaults a reset keeps the bindings instead of zeroing them.
  none.s().key_scancodes[0][0] = 5;
  launcher_model_reset_player_bindings(&none.m, 0);
  EXPECT_EQ(none.s().key_scancodes[0][0], 5);
}
