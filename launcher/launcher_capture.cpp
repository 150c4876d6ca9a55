// Input sources, pad modes, mouse and gyro options, the skip-launcher switch and binding capture.
#include "launcher/launcher_model.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Changes the input part of the launcher settings and runs the capture of new bindings. A begin
// call arms a capture by recording which button or shortcut row waits and for which kind of
// device; the captured code then arrives through a set_captured call, which writes it to the place
// recorded. Storing does not disarm: a cancel call or the end of the map-all run does. Hotkey and
// camera captures keep their own armed flag and index. Player numbers are clamped to 0..7, so 9
// acts on player 7.
int player_index(int p) { return std::clamp(p, 0, 7); }

bool profile_has_modes(const LauncherModel *m) {
  return m->profile && m->profile->pad_modes && m->profile->pad_mode_count > 0;
}

// After a source change: keyboard players go digital, gamepad players analog.
void apply_pad_mode_rule(LauncherModel *m, int p) {
  if (!m->pad_mode_offered || !m->analog_allowed || profile_has_modes(m))
    return;
  // Source 0 matches neither case and leaves the mode as it was.
  const int src = m->settings.input_source[p];
  if (src == 1)
    m->settings.pad_mode[p] = 2;
  else if (src == 2)
    m->settings.pad_mode[p] = 1;
}

void clear_device(LauncherModel *m, int p) {
  m->gamepad_id[p] = 0;
  m->gamepad_name[p][0] = 0;
  m->settings.gamepad_guid[p][0] = 0;
}

// Without a profile 12 buttons can be captured; with one, its own count up to 24.
int capture_limit(const LauncherModel *m) { return m->profile ? std::min(m->profile->button_count, 24) : 12; }

// Clearing capture_shortcut matters: left over from a shortcut capture, it would send the code to
// a shortcut row instead of the player's button.
void arm(LauncherModel *m, int button, int slot, bool pad) {
  m->capture_armed = true;
  m->capture_button = button;
  m->capture_slot = slot;
  m->capture_mouse_ok = true;
  m->camera_capture_armed = false;
  m->capture_pad = pad;
  m->capture_shortcut = false;
  m->hotkey_capture_armed = false;
}

// Store a captured code into the host-shortcut row or the selected player's button.
void store_capture(LauncherModel *m, int code, bool pad) {
  // The kind must match what was armed, so a key pressed during a gamepad capture is dropped and
  // the capture goes on waiting.
  if (!m || !m->capture_armed || m->capture_pad != pad)
    return;
  LatticeLauncherCSettings &s = m->settings;
  const int b = m->capture_button;
  if (m->capture_shortcut) {
    if (b >= 0 && b < m->host_shortcut_count && b < 8)
      (pad ? s.shortcut_pads : s.shortcut_keys)[b] = code;
    return;
  }
  const int p = player_index(m->selected_player);
  // The count is asked only for players 0 and 1: player 5 is checked against player 1's count, but
  // the code goes into player 5's own row.
  if (b >= 0 && b < launcher_model_active_button_count(m, std::clamp(p, 0, 1)))
    (pad ? s.pad_codes : s.key_scancodes)[p][b] = code;
}

bool may_reset_bindings(const LauncherModel *m) { return m && m->host_shortcuts_offered && m->defaults_available; }

}  // namespace

extern "C" {

int launcher_model_cycle_player_src(LauncherModel *m, int player) {
  if (!m)
    return 0;
  const int p = player_index(player);
  int32_t &src = m->settings.input_source[p];
  // The remainder of a negative number is negative in C++, so 3 is added to keep the result within
  // 0..2: 2 becomes 0, and a stray -1 gives (-1 + 3 + 1) % 3 = 0.
  src = ((src % 3) + 3 + 1) % 3;
  apply_pad_mode_rule(m, p);
  return src;
}

void launcher_model_set_source(LauncherModel *m, int player, int source, int device_id, const char *name,
                               const char *guid) {
  if (!m)
    return;
  const int p = player_index(player);
  // A negative source means none and forgets the device. Sources 0 and 1 forget it too; 2 and
  // above are stored as 2 with the device's id, name and GUID.
  if (source < 0) {
    m->settings.input_source[p] = 0;
    clear_device(m, p);
  } else {
    m->settings.input_source[p] = std::min(source, 2);
    if (source >= 2) {
      m->gamepad_id[p] = device_id;
      std::snprintf(m->gamepad_name[p], sizeof m->gamepad_name[p], "%s", name ? name : "Gamepad");
      std::snprintf(m->settings.gamepad_guid[p], sizeof m->settings.gamepad_guid[p], "%s", guid ? guid : "");
    } else {
      clear_device(m, p);
    }
  }
  // Has to follow the source change, because the rule reads the stored source.
  apply_pad_mode_rule(m, p);
}

void launcher_model_set_pad_mode(LauncherModel *m, int port, int mode) {
  if (!m || !m->pad_mode_offered || !m->analog_allowed)
    return;
  const int p = std::clamp(port, 0, 1);
  int32_t &stored = m->settings.pad_mode[p];
  // A profile with its own mode list accepts only a mode from that list; any other request leaves
  // the stored mode alone.
  if (profile_has_modes(m)) {
    for (int i = 0; i < m->profile->pad_mode_count; ++i)
      if (m->profile->pad_modes[i].mode == mode) {
        stored = mode;
        return;
      }
    return;
  }
  // A keyboard player can only be set to digital, in line with apply_pad_mode_rule.
  if (m->settings.input_source[p] == 1) {
    if (mode == 2)
      stored = 2;
    return;
  }
  // Negative and 0 both end as 1, and anything above 2 ends as 2.
  stored = mode < 0 ? 1 : std::clamp(mode, 1, 2);
}

void launcher_model_deadzone_delta(LauncherModel *m, int player, int delta) {
  if (!m)
    return;
  int32_t &v = m->settings.deadzone_pct[player_index(player)];
  v = std::clamp(v + delta, 0, 100);
}

void launcher_model_set_mouse_source(LauncherModel *m, int on) {
  if (!m || !m->mouse_offered)
    return;
  // Player 0 moves to the keyboard source whether the mouse is being turned on or off; only
  // mouse_source differs.
  m->settings.input_source[0] = 1;
  clear_device(m, 0);
  apply_pad_mode_rule(m, 0);
  m->settings.mouse_source = on ? 1 : 0;
}

void launcher_model_set_mouse_sensitivity(LauncherModel *m, float v) {
  if (m)
    m->settings.mouse_sensitivity = std::clamp(v, 0.01f, 0.5f);
}

void launcher_model_toggle_mouse_invert_x(LauncherModel *m) {
  if (m)
    m->settings.mouse_invert_x = !m->settings.mouse_invert_x;
}

void launcher_model_toggle_mouse_invert_y(LauncherModel *m) {
  if (m)
    m->settings.mouse_invert_y = !m->settings.mouse_invert_y;
}

void launcher_model_set_mouse_bind(LauncherModel *m, unsigned row, int action) {
  // Every negative action is stored as -1, so there is a single value for it.
  if (m && row < 3)
    m->settings.mouse_bind[row] = action < 0 ? -1 : action;
}

void launcher_model_set_gyro_sensitivity(LauncherModel *m, float v) {
  if (m && m->gyro_offered)
    m->settings.gyro_sensitivity = std::clamp(v, 0.25f, 4.0f);
}

void launcher_model_request_skip_toggle(LauncherModel *m) {
  if (!m)
    return;
  // Turning the skip off takes effect at once, while turning it on waits for
  // launcher_model_skip_confirm.
  if (m->settings.skip_launcher)
    m->settings.skip_launcher = 0;
  else
    m->skip_confirm_open = true;
}

void launcher_model_skip_confirm(LauncherModel *m) {
  if (!m)
    return;
  m->settings.skip_launcher = 1;
  m->skip_confirm_open = false;
}

void launcher_model_skip_cancel(LauncherModel *m) {
  if (m)
    m->skip_confirm_open = false;
}

void launcher_model_begin_capture(LauncherModel *m, int button) { launcher_model_begin_capture_slot(m, button, 0); }

void launcher_model_begin_capture_slot(LauncherModel *m, int button, int slot) {
  if (m && button >= 0 && button < capture_limit(m))
    arm(m, button, slot == 1 ? 1 : 0, false);
}

void launcher_model_begin_pad_capture(LauncherModel *m, int button) {
  if (!m)
    return;
  if (button >= 0 && button < capture_limit(m))
    arm(m, button, 0, true);
  else if (m->capture_armed)
    m->capture_pad = true;
}

// Walks a gamepad through all its buttons one capture at a time. It needs the "psx" profile and a
// selected player whose source is a gamepad with a known GUID; otherwise nothing starts.
void launcher_model_begin_map_all(LauncherModel *m) {
  if (!m || !m->profile || std::strcmp(m->profile->id, "psx") != 0)
    return;
  const int p = player_index(m->selected_player);
  if (m->settings.input_source[p] != 2 || !m->settings.gamepad_guid[p][0])
    return;
  m->map_all_step = 0;
  m->map_all_active = true;
  m->capture_wait_rest = false;
  if (m->profile->button_count > 0)
    launcher_model_begin_pad_capture(m, 0);
}

void launcher_model_map_all_advance(LauncherModel *m) {
  if (!m || !m->map_all_active)
    return;
  // Steps run from 0 to 23: the call that moves 22 to 23 still arms a capture, and the next one
  // ends the run and disarms.
  if (++m->map_all_step > 23) {
    m->capture_wait_rest = false;
    m->map_all_step = 0;
    m->capture_armed = false;
    m->capture_pad = false;
    m->map_all_active = false;
    return;
  }
  // Set for every step after the first, before the next button is armed.
  m->capture_wait_rest = true;
  launcher_model_begin_pad_capture(m, kPsxGamepadBindOrder[m->map_all_step]);
}

void launcher_model_begin_assist_capture(LauncherModel *m, int row, bool pad) {
  if (!m || !m->host_shortcuts_offered || row < 0 || row >= m->host_shortcut_count)
    return;
  m->capture_armed = true;
  // Makes store_capture read capture_button as a shortcut row, not as a player's button.
  m->capture_shortcut = true;
  m->hotkey_capture_armed = false;
  m->capture_pad = pad;
  m->capture_button = row;
  m->capture_slot = 0;
}

void launcher_model_set_captured_key(LauncherModel *m, int code) { store_capture(m, code, false); }
void launcher_model_set_captured_pad(LauncherModel *m, int code) { store_capture(m, code, true); }

void launcher_model_reset_player_bindings(LauncherModel *m, int player) {
  if (!may_reset_bindings(m))
    return;
  const int p = player_index(player);
  // The size is that of one player's row, so the other players keep their bindings.
  std::memcpy(m->settings.key_scancodes[p], m->defaults.key_scancodes[p], sizeof m->settings.key_scancodes[p]);
  std::memcpy(m->settings.pad_codes[p], m->defaults.pad_codes[p], sizeof m->settings.pad_codes[p]);
}

void launcher_model_reset_assist_bindings(LauncherModel *m) {
  if (!may_reset_bindings(m))
    return;
  std::memcpy(m->settings.shortcut_keys, m->defaults.shortcut_keys, sizeof m->settings.shortcut_keys);
  std::memcpy(m->settings.shortcut_pads, m->defaults.shortcut_pads, sizeof m->settings.shortcut_pads);
}

// Ends a button or shortcut capture and a map-all run together. Hotkey and camera captures have
// their own cancel calls and are left as they are.
void launcher_model_cancel_capture(LauncherModel *m) {
  if (!m)
    return;
  m->capture_armed = m->capture_shortcut = m->capture_pad = false;
  m->map_all_active = m->capture_wait_rest = false;
  m->map_all_step = 0;
}

void launcher_model_begin_hk_capture(LauncherModel *m, unsigned hotkey) {
  if (!m || hotkey > 15)
    return;
  // Disarming the button capture makes store_capture ignore codes while the hotkey waits.
  m->capture_armed = false;
  m->camera_capture_armed = false;
  m->hotkey_capture_armed = true;
  m->hotkey_capture_index = (int32_t)hotkey;
}

void launcher_model_cancel_hk_capture(LauncherModel *m) {
  if (m)
    m->hotkey_capture_armed = false;
}

void launcher_model_begin_camera_capture(LauncherModel *m, unsigned action) {
  // Camera actions run from 0 to 11; a higher one leaves a capture in progress untouched.
  if (!m || action > 11)
    return;
  m->capture_armed = false;
  m->capture_pad = false;
  m->hotkey_capture_armed = false;
  m->camera_capture_armed = true;
  m->camera_capture_index = (int32_t)action;
}

void launcher_model_cancel_camera_capture(LauncherModel *m) {
  if (m)
    m->camera_capture_armed = false;
}

}  // extern "C"
