// The player's input device and pad sampling into pad 0 of the controller port: opening and
// closing the gamepad, the pad kind told to the port, buttons through the controller maps and
// the keyboard bindings, sticks with their dead zones, the mod policy, the post-load guard and
// the self-check's override.
#include "frontend/host_input.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/env_switches.h"
#include "core/sio/sio.h"
#include "debug/selfcheck.h"
#include "frontend/controller_map.h"
#include "frontend/host_files.h"
#include "frontend/host_mod_hooks.h"
#include "frontend/host_vblank.h"
#include "frontend/psx_keybinds.h"
#include "frontend/psx_netplay.h"
#include "frontend/psx_stick.h"

extern "C" {
// Turns the keyboard and gamepads into the state of pad 0 on the controller port.
// host_input_apply_settings picks the kind of device, refresh_player_devices opens or closes the
// gamepad and tells the port the pad kind, and sample_pad_into_sio reads buttons and sticks into
// the port. Button words are active low: 0xFFFF means nothing pressed, and sources are joined with
// AND. Sticks rest at 0x80. Mode 1 is analog and mode 2 digital; a mod's policy may choose between
// them and its callback may rewrite the buttons. Netplay samples fill a record and leave the port
// alone.
PlayerInput g_players = {0, "", 1, 3277, nullptr, -1, 0, 0, 0, 0};
int controller_deadzone = 3277; // 10% of full axis scale
int controller_anti_deadzone;
int g_builtin_gamepad_mapping_status;
}

namespace {

constexpr int kDefaultDeadzone = 3277;
constexpr int kAxisMax = 32767;
// Clear in a button word while Start is pressed.
constexpr uint16_t kStartBit = 0x8;
constexpr int kGamepadButtons = 26;

int s_dev_input = -1; // PSX_DEV_INPUT, -1 until read

// Null is taken as empty text.
std::string trim_lower(const char *text) { return host_lower(host_trim(text ? text : "")); }

std::string guid_text(SDL_GUID guid) {
  // 32 hex digits and the closing zero.
  char buf[33];
  SDL_GUIDToString(guid, buf, sizeof buf);
  return buf;
}

// A dead zone of 0 in the record means that the shared one applies.
int threshold(const PlayerInput &p) { return p.deadzone > 0 ? p.deadzone : controller_deadzone; }

// Gamepads opened while scanning every connected pad stay open for later samples.
std::unordered_map<SDL_JoystickID, SDL_Gamepad *> s_scan_pads;

// Every connected gamepad, opened when it is not open yet.
std::vector<SDL_Gamepad *> connected_gamepads() {
  std::vector<SDL_Gamepad *> out;
  int n = 0;
  SDL_JoystickID *ids = SDL_GetGamepads(&n);
  for (int i = 0; ids && i < n; ++i) {
    // A reference into the map, so opening the pad below stores it for the next call. A pad that
    // fails to open leaves null here and is tried again next time. Pads that are gone are not in
    // SDL's list and so are not returned, though their entries stay.
    SDL_Gamepad *&pad = s_scan_pads[ids[i]];
    if (!pad)
      pad = SDL_OpenGamepad(ids[i]);
    if (pad)
      out.push_back(pad);
  }
  // SDL hands the list over to the caller; freeing null does nothing.
  SDL_free(ids);
  return out;
}

// The record a scanned gamepad is read through: its own GUID selects its map.
PlayerInput scan_record(SDL_Gamepad *pad) {
  // The record's gamepad stays null, as callers pass the pad itself beside the record.
  PlayerInput p{2, "", 1, kDefaultDeadzone, nullptr, -1, 0, 0, 0, 0};
  const std::string g = guid_text(SDL_GetJoystickGUID(SDL_GetGamepadJoystick(pad)));
  std::snprintf(p.gamepad_guid, sizeof p.gamepad_guid, "%s", g.c_str());
  return p;
}

bool source_active(const InputSource &s, SDL_Gamepad *pad, int t) {
  // Kind 1 is a button, 2 the positive half of an axis and 3 the negative half. With t = 3277 an
  // axis at -5000 sets off kind 3 but not kind 2, and a value of exactly 3277 sets off neither.
  if (s.kind == 1)
    return SDL_GetGamepadButton(pad, (SDL_GamepadButton)s.code);
  const int v = SDL_GetGamepadAxis(pad, (SDL_GamepadAxis)s.code);
  return s.kind == 2 ? v > t : s.kind == 3 ? v < -t : false;
}

bool any_active(const PsxButtonMap &e, SDL_Gamepad *pad, int t, bool skip_sticks) {
  for (const InputSource &s : e.sources) {
    // Codes 0 to 3 are the axes of the two sticks. They are left out in analog mode, where the
    // sticks travel as their own values and must not press buttons as well; the trigger axes still
    // count.
    if (skip_sticks && s.kind != 1 && s.code >= 0 && s.code <= 3)
      continue;
    if (source_active(s, pad, t))
      return true;
  }
  return false;
}

double left_magnitude(SDL_Gamepad *pad) {
  // Doubles, because two squares of 32768 add up to 2^31, which does not fit an int.
  const double x = SDL_GetGamepadAxis(pad, SDL_GAMEPAD_AXIS_LEFTX), y = SDL_GetGamepadAxis(pad, SDL_GAMEPAD_AXIS_LEFTY);
  return std::sqrt(x * x + y * y);
}

bool is_one_axis(const PsxButtonMap &e, int kind, int axis) {
  return e.sources.size() == 1 && e.sources[0].kind == kind && e.sources[0].code == axis;
}

// One stick: analog when its four directions are exactly the plain axes, else emulated from
// whichever direction sources are active.
void stick_from_map(const ControllerMap &m, SDL_Gamepad *pad, int t, int up, int ax, uint8_t *ox, uint8_t *oy) {
  // SDL numbers the axes as left X 0, left Y 1, right X 2, right Y 3, so Y follows X.
  const int ay = ax + 1;
  // The map holds a stick's directions in the order up, down, left, right, starting at up. Up and
  // left are the negative halves of their axes. One extra source on any direction is enough to
  // leave the analog path.
  if (is_one_axis(m[up], 3, ay) && is_one_axis(m[up + 1], 2, ay) && is_one_axis(m[up + 2], 3, ax) &&
      is_one_axis(m[up + 3], 2, ax)) {
    psx_stick_to_dualshock(SDL_GetGamepadAxis(pad, (SDL_GamepadAxis)ax), SDL_GetGamepadAxis(pad, (SDL_GamepadAxis)ay), t,
                           controller_anti_deadzone, ox, oy);
    return;
  }
  *ox = *oy = 0x80;
  // Later tests overwrite earlier ones: with left and right both active the result is 255, right,
  // and with up and down both active it is down.
  if (any_active(m[up + 2], pad, t, false))
    *ox = 0;
  if (any_active(m[up + 3], pad, t, false))
    *ox = 255;
  if (any_active(m[up], pad, t, false))
    *oy = 0;
  if (any_active(m[up + 1], pad, t, false))
    *oy = 255;
}

bool multitap_digital() { return sio_pad_on_multitap(0) && !sio_get_multitap_analog(); }

ControllerPolicyQuery make_query(int mode, uint32_t stick, uint32_t dpad, uint16_t buttons, const uint8_t sticks[4]) {
  // A mode other than 2 is told to the mod as 1.
  const uint32_t m = mode == 2 ? 2 : 1;
  return ControllerPolicyQuery{48, 1, 0, m, m, stick, dpad, buttons, sticks[0], sticks[1], sticks[2], sticks[3]};
}

// The policy's answer, or fallback when it says something other than 1 or 2.
int ask_policy(const ControllerPolicyQuery &q, int fallback) {
  const uint32_t r = g_mod_controller_policy.policy(&q);
  if (r == 1 || r == 2)
    return (int)r;
  std::fprintf(stderr, "ferrule: mod controller policy returned invalid mode %u (player %u)\n", r, 1u);
  return fallback;
}

bool start_held_on_device() {
  // Reads the device itself, before the guard and the mod hooks, so the bisect log can set the
  // physical button against what reached the port.
  if (g_players.device_mode == 2 && g_players.gamepad)
    return SDL_GetGamepadButton(g_players.gamepad, SDL_GAMEPAD_BUTTON_START);
  if (g_players.device_mode == 1) {
    const int w = psx_keybinds_pad_word(SDL_GetKeyboardState(nullptr), 1);
    // A negative word carries no buttons and must not be read as bits.
    return w >= 0 && !(w & kStartBit);
  }
  return false;
}

// Something that would press the pad is still held (the post-load guard waits for its release).
bool input_still_held(const bool *keys) {
  // Return, Enter, Space and L count even when they are not bound to the pad.
  if (keys && (keys[SDL_SCANCODE_RETURN] || keys[SDL_SCANCODE_KP_ENTER] || keys[SDL_SCANCODE_SPACE] ||
               keys[SDL_SCANCODE_L] || psx_keybinds_any_held(keys, 1)))
    return true;
  // Looks at each connected gamepad, not just the player's, since another one may have worked the
  // menu.
  for (SDL_Gamepad *pad : connected_gamepads())
    for (int b = 0; b < kGamepadButtons; ++b)
      if (SDL_GetGamepadButton(pad, (SDL_GamepadButton)b))
        return true;
  return false;
}

// 1 while the post-load guard holds the pad released; clears the guard once it is over.
bool input_guard_holds(const bool *keys) {
  // 0 means that no guard is set.
  if (g_savestate_input_guard_max_until == 0)
    return false;
  const uint64_t now = SDL_GetTicks();
  // The signed difference keeps the order right even if the counter wraps.
  if ((int64_t)(now - g_savestate_input_guard_max_until) >= 0) {
    g_savestate_input_guard_min_until = g_savestate_input_guard_max_until = 0;
    return false;
  }
  // Until the minimum the pad is held without looking at the keys; from there to the maximum it is
  // held while something is still pressed. With bounds 1000 and 3000 and a key let go at 1400, the
  // pad comes back at the first sample from 1400 on; a key held throughout is let in at 3000.
  if ((int64_t)(now - g_savestate_input_guard_min_until) < 0 || input_still_held(keys))
    return true;
  g_savestate_input_guard_min_until = g_savestate_input_guard_max_until = 0;
  return false;
}

} // namespace

// ---- controller maps through a gamepad ---------------------------------------------------------

int controller_pad_buttons(const ControllerMap &map, SDL_Gamepad *pad, bool analog, int deadzone) {
  // -1 has all its bits set, so a caller that ANDs it in or cuts it to 16 bits gets "nothing
  // pressed".
  if (!pad)
    return -1;
  const int t = deadzone > 0 ? deadzone : controller_deadzone;
  int word = 0xFFFF;
  for (const PsxButtonMap &e : map) {
    if (!any_active(e, pad, t, analog))
      continue;
    // Clearing bits lets several entries add their presses to one word.
    word &= ~e.psx_bit;
    // In digital mode an entry's d-pad bit is pressed too, and this is how a stick steers a game
    // that reads just the d-pad.
    if (!analog)
      word &= ~e.dpad_bit;
  }
  return word;
}

bool controller_mapped_dpad_active(const PlayerInput &player, SDL_Gamepad *pad, int deadzone) {
  if (!pad)
    return false;
  // 0xF0 covers the four d-pad bits. The map is read in analog mode so that a pushed stick does
  // not pass for the d-pad.
  return (~controller_pad_buttons(controller_map_for(player), pad, true, deadzone) & 0xF0) != 0;
}

void pad_sticks_for(const PlayerInput &player, uint8_t out[4]) {
  // The output is left as it was, so callers set it to 0x80 beforehand.
  if (!player.gamepad)
    return;
  const ControllerMap &m = controller_map_for(player);
  const int t = threshold(player);
  stick_from_map(m, player.gamepad, t, MAP_LS_UP, 0, &out[0], &out[1]);
  stick_from_map(m, player.gamepad, t, MAP_RS_UP, 2, &out[2], &out[3]);
}

int controller_policy_resolve_mode(int default_mode, const PadSources &sources, const PlayerInput &player,
                                   uint16_t buttons, const uint8_t sticks[4]) {
  // Without a policy the devices are not read at all.
  if (!g_mod_controller_policy.policy)
    return default_mode;
  const bool own_pad = sources.player_device && player.device_mode == 2 && player.gamepad;
  bool stick = own_pad && left_magnitude(player.gamepad) > threshold(player);
  // The other gamepads are searched only when the player's own stick is at rest, and they are
  // measured against the shared dead zone.
  if (!stick && sources.any_gamepad)
    for (SDL_Gamepad *pad : connected_gamepads())
      stick = stick || left_magnitude(pad) > controller_deadzone;
  bool dpad = own_pad && controller_mapped_dpad_active(player, player.gamepad, player.deadzone);
  if (!dpad && sources.any_gamepad)
    for (SDL_Gamepad *pad : connected_gamepads())
      dpad = dpad || controller_mapped_dpad_active(scan_record(pad), pad, controller_deadzone);
  // The keyboard is the last source to be tried for the d-pad; it plays no part in the stick flag.
  if (!dpad && sources.keyboard)
    dpad = psx_keybinds_dpad_active(SDL_GetKeyboardState(nullptr), 1);
  return ask_policy(make_query(default_mode, stick, dpad, buttons, sticks), default_mode);
}

extern "C" {

// ---- player devices ----------------------------------------------------------------------------

void host_input_apply_settings(int pad_mode, const char *device, int global_deadzone, int player_deadzone,
                               int anti_deadzone_present, int anti_deadzone) {
  PlayerInput &p = g_players;
  p.pad_mode = pad_mode;
  p.gamepad_guid[0] = '\0';
  const std::string d = trim_lower(device);
  if (d.empty() || d == "none") {
    p.device_mode = 0;
  } else if (d == "keyboard") {
    p.device_mode = 1;
  } else if (d == "auto" || d == "gamepad" || d == "controller") {
    p.device_mode = 2;
  } else {
    // Other text is taken as the GUID of the gamepad to prefer. It is copied from the untouched
    // setting, because d has been lower-cased.
    p.device_mode = 2;
    // The GUID as written, trimmed only.
    std::snprintf(p.gamepad_guid, sizeof p.gamepad_guid, "%s", host_trim(device).c_str());
  }
  // A negative value asks for the default, and larger ones stop at the end of the axis.
  controller_deadzone = global_deadzone < 0 ? kDefaultDeadzone : std::min(global_deadzone, kAxisMax);
  p.deadzone = player_deadzone < 0 ? controller_deadzone : std::min(player_deadzone, kAxisMax);
  // The player's value becomes the shared one too, so scanned pads use the same threshold. Global
  // 5000 with player -1 gives 5000 for both; with player 8000 both are 8000.
  controller_deadzone = p.deadzone;
  if (anti_deadzone_present)
    controller_anti_deadzone = anti_deadzone;
}

void close_player(void) {
  PlayerInput &p = g_players;
  if (p.gamepad) {
    // A running motor is stopped while the handle is still open.
    if (p.rumble_small || p.rumble_large)
      SDL_RumbleGamepad(p.gamepad, 0, 0, 0);
    SDL_CloseGamepad(p.gamepad);
    p.gamepad = nullptr;
    p.joystick_id = -1;
  }
  // Cleared even without an open gamepad, so the next one starts with no rumble state carried
  // over.
  p.rumble_small = p.rumble_large = p.rumble_known = p.rumble_rejected = 0;
}

void refresh_player_devices(void) {
  PlayerInput &p = g_players;
  const bool netplay = psx_netplay_active() != 0;
  // The setting has moved away from gamepads, so an open one is given up; without one just the
  // rumble state is cleared.
  if (p.device_mode != 2 && p.gamepad)
    close_player();
  else if (p.device_mode != 2)
    p.rumble_small = p.rumble_large = p.rumble_known = p.rumble_rejected = 0;
  if (p.device_mode == 2 && !p.gamepad) {
    int n = 0;
    SDL_JoystickID *ids = SDL_GetJoysticks(&n);
    SDL_JoystickID chosen = 0;
    for (int i = 0; ids && i < n; ++i) {
      if (!SDL_IsGamepad(ids[i]))
        continue;
      // The first gamepad is the fallback when the preferred GUID is empty or not connected.
      if (!chosen)
        chosen = ids[i];
      // A match on the GUID wins over the fallback and ends the search.
      if (p.gamepad_guid[0] && guid_text(SDL_GetJoystickGUIDForID(ids[i])) == p.gamepad_guid) {
        chosen = ids[i];
        break;
      }
    }
    SDL_free(ids);
    if (chosen) {
      if (SDL_Gamepad *pad = SDL_OpenGamepad(chosen)) {
        p.gamepad = pad;
        SDL_Joystick *joy = SDL_GetGamepadJoystick(pad);
        p.joystick_id = joy ? (int32_t)SDL_GetJoystickID(joy) : -1;
        // The GUID of the pad that was opened replaces the preferred one. It selects the
        // controller map, and after an unplugging the same kind of pad is preferred again.
        std::snprintf(p.gamepad_guid, sizeof p.gamepad_guid, "%s", guid_text(SDL_GetJoystickGUID(joy)).c_str());
        const char *name = SDL_GetGamepadName(pad);
        std::printf("ferrule runtime: opened controller for slot: %s\n", name ? name : "(unnamed)");
        std::fflush(stdout);
        p.rumble_known = p.rumble_rejected = 0;
      }
    }
  }
  // The gamepad is opened in netplay as well, but the port's pad 0 is left untouched there.
  if (netplay)
    return;
  const int e = effective_player_mode_for_sio(&p, 0);
  const bool policy = g_mod_controller_policy.policy != nullptr;
  sio_set_pad_connected(0, p.device_mode != 0);
  // With a policy in place its initial mode decides whether the port starts analog, in place of
  // the player's setting. The sticks start centred.
  sio_set_pad_analog(0, (policy ? (int)g_mod_controller_policy.initial_mode : e) == 1, 0x80, 0x80, 0x80, 0x80);
  // Without a policy a digital pad does not answer configuration commands, while the other modes
  // do.
  sio_set_pad_config_capable(0, policy ? g_mod_controller_policy.config_capable != 0 : e != 2);
}

bool dev_any_input_enabled(void) {
  if (s_dev_input < 0) {
    // Registered before the value is cached, so a reset of the environment switches makes the next
    // call read it again.
    psx_env_on_reset([] { s_dev_input = -1; });
    const std::string v = trim_lower(psx_env(PSX_ENV_DEV_INPUT));
    s_dev_input = v == "1" || v == "true" || v == "yes" || v == "on";
  }
  return s_dev_input != 0;
}

int effective_player_mode_for_sio(const PlayerInput *player, int port) {
  // Digital is forced for a keyboard, and for a port on a multitap that does not pass analog pads,
  // whatever the setting says.
  if ((sio_pad_on_multitap((uint32_t)port) && !sio_get_multitap_analog()) || player->device_mode == 1)
    return 2;
  return player->pad_mode;
}

int psx_sdl_register_builtin_gamepad_mappings(void) {
  int result = 0, n = 0;
  SDL_JoystickID *ids = SDL_GetJoysticks(&n);
  for (int i = 0; ids && i < n; ++i) {
    // The controller is recognised by its USB vendor and product numbers.
    if (SDL_GetJoystickVendorForID(ids[i]) != 0x20D6 || SDL_GetJoystickProductForID(ids[i]) != 0xA720)
      continue;
    // 2 means present with a mapping SDL already has; below it becomes 1 when ours was added and
    // -1 when that failed. 0 means no such controller. With several connected, the last one
    // decides.
    result = 2;
    if (SDL_IsGamepad(ids[i]))
      continue;
    const std::string mapping =
        guid_text(SDL_GetJoystickGUIDForID(ids[i])) +
        ",PowerA Advantage Wired Controller for Nintendo Switch 2,a:b1,b:b2,back:b8,dpdown:h0.4,dpleft:h0.8,"
        "dpright:h0.2,dpup:h0.1,guide:b12,leftshoulder:b4,leftstick:b10,lefttrigger:b6,leftx:a0,lefty:a1,"
        "rightshoulder:b5,rightstick:b11,righttrigger:b7,rightx:a2,righty:a3,start:b9,x:b0,y:b3,"
        "hint:!SDL_GAMECONTROLLER_USE_BUTTON_LABELS:=1,";
    result = SDL_AddGamepadMapping(mapping.c_str()) >= 0 ? 1 : -1;
  }
  SDL_free(ids);
  return result;
}

int psx_host_gamepad_open(int player) { return player == 0 && g_players.gamepad ? 1 : 0; }

int psx_host_joystick_count(void) {
  int n = 0;
  SDL_free(SDL_GetJoysticks(&n));
  return n;
}

int psx_builtin_gamepad_mapping_status(void) { return g_builtin_gamepad_mapping_status; }

// ---- pad sampling ------------------------------------------------------------------------------

void sample_pad_into_sio(void) {
  const uint32_t frame = (uint32_t)psx_start_consumer_offline_frame();
  const bool any = dev_any_input_enabled();
  const PlayerInput &p = g_players;
  const int d = p.device_mode;
  // With no device and no development input the port keeps what it has.
  if (!any && d == 0)
    return;
  const PadSources sources{d != 0, true, any};
  const bool *keys = SDL_GetKeyboardState(nullptr);
  // Mods see the sticks in their queries, so with a hook in place the sticks are gathered even
  // where a digital pad would not need them.
  const bool hooks = g_mod_controller_policy.policy || g_mod_controller_buttons_callback;
  uint8_t sticks[4] = {0x80, 0x80, 0x80, 0x80};
  const bool tap_digital = multitap_digital();

  int default_mode;
  if (tap_digital || d == 1) {
    default_mode = 2;
    if (hooks && d == 1)
      psx_keybinds_sticks(keys, 1, sticks);
    else if (hooks && tap_digital && d == 2 && p.gamepad)
      pad_sticks_for(p, sticks);
  } else {
    default_mode = p.pad_mode;
    if (d == 2 && p.gamepad && (p.pad_mode == 1 || hooks))
      pad_sticks_for(p, sticks);
  }
  // A first reading of the buttons for the policy, made before the mode is known. It leaves the
  // stick axes out, so the policy can tell a d-pad from a stick; the real reading follows once the
  // mode is settled.
  int hint = 0xFFFF;
  if (d == 1)
    hint = psx_keybinds_pad_word(keys, 1);
  else if (d == 2)
    hint = controller_pad_buttons(controller_map_for(p), p.gamepad, true, p.deadzone);

  const int mode = controller_policy_resolve_mode(default_mode, sources, p, (uint16_t)hint, sticks);
  const bool analog = mode == 1;

  int b = 0xFFFF;
  // While the guard holds, the word stays 0xFFFF and the sticks are centred, so the game sees an
  // untouched pad and the callback is not run.
  if (input_guard_holds(keys)) {
    std::fill(sticks, sticks + 4, 0x80);
  } else {
    if (d == 1)
      b = psx_keybinds_pad_word(keys, 1);
    else if (d == 2)
      b = controller_pad_buttons(controller_map_for(p), p.gamepad, analog, p.deadzone);
    // The keyboard bindings work beside a gamepad too; AND keeps a press from either side.
    b &= psx_keybinds_pad_word(keys, 1);
    std::vector<SDL_Gamepad *> scanned;
    if (any) {
      scanned = connected_gamepads();
      for (SDL_Gamepad *pad : scanned)
        b &= controller_pad_buttons(controller_map_for(scan_record(pad)), pad, analog, controller_deadzone);
    }
    // Runs after the sources are joined and before keyboard sticks and scanned pads are merged, so
    // the query carries the sticks gathered above.
    if (g_mod_controller_buttons_callback) {
      const bool stick = sticks[0] != 0x80 || sticks[1] != 0x80 || sticks[2] != 0x80 || sticks[3] != 0x80;
      const ControllerPolicyQuery q = make_query(mode, stick, (~b & 0xF0) != 0, (uint16_t)b, sticks);
      b = (int)(g_mod_controller_buttons_callback(&q, (uint32_t)(b & 0xFFFF)) & 0xFFFF);
    }
    if (analog) {
      psx_keybinds_sticks(keys, 1, sticks);
      for (SDL_Gamepad *pad : scanned) {
        uint8_t lx, ly, rx, ry;
        psx_stick_to_dualshock(SDL_GetGamepadAxis(pad, SDL_GAMEPAD_AXIS_LEFTX), SDL_GetGamepadAxis(pad, SDL_GAMEPAD_AXIS_LEFTY),
                               controller_deadzone, controller_anti_deadzone, &lx, &ly);
        psx_stick_to_dualshock(SDL_GetGamepadAxis(pad, SDL_GAMEPAD_AXIS_RIGHTX),
                               SDL_GetGamepadAxis(pad, SDL_GAMEPAD_AXIS_RIGHTY), controller_deadzone,
                               controller_anti_deadzone, &rx, &ry);
        // A centred stick leaves the earlier value alone; among several pads that are off centre
        // the last one wins, for each stick on its own.
        if (lx != 0x80 || ly != 0x80)
          sticks[0] = lx, sticks[1] = ly;
        if (rx != 0x80 || ry != 0x80)
          sticks[2] = rx, sticks[3] = ry;
      }
    } else {
      // Drops the values gathered for the mods, since a digital pad reports no sticks.
      std::fill(sticks, sticks + 4, 0x80);
    }
  }

  if (tap_digital)
    sio_set_pad_config_capable(0, 0);
  const uint16_t word = (uint16_t)(b & 0xFFFF);
  sio_set_pad_state_slot(0, word);
  sio_set_pad_sticks(0, sticks[0], sticks[1], sticks[2], sticks[3]);
  sio_request_pad_type(0, analog);

  psx_selfcheck_note_pad(0, word, sticks[0], sticks[1], sticks[2], sticks[3], analog);
  psx_start_consumer_note(0, frame, word);
  if (psx_start_bisect_enabled()) {
    // Start is active low, so a clear bit means pressed.
    const int in_b = !(word & kStartBit);
    psx_start_bisect_log("offline", frame, start_held_on_device(), in_b, in_b, !(sio_get_pad_buttons_slot(0) & kStartBit),
                         1, 0, 0);
  }
}

void apply_input_override_to_sio(int buttons) {
  const PlayerInput &p = g_players;
  // Keyboard gives digital, no device with development input gives analog, and otherwise the
  // setting counts.
  int m = p.device_mode == 1 ? 2 : (p.device_mode == 0 && dev_any_input_enabled()) ? 1 : p.pad_mode;
  const uint8_t centred[4] = {0x80, 0x80, 0x80, 0x80};
  const uint16_t in = (uint16_t)buttons;
  const uint32_t dpad = (~in & 0xF0) != 0;
  if (g_mod_controller_policy.policy)
    m = ask_policy(make_query(m, 0, dpad, in, centred), m);
  uint16_t word = in;
  if (g_mod_controller_buttons_callback) {
    const ControllerPolicyQuery q = make_query(m, 0, dpad, in, centred);
    word = (uint16_t)g_mod_controller_buttons_callback(&q, in);
  }
  sio_set_pad_state_slot(0, word);
  uint8_t s[4] = {0x80, 0x80, 0x80, 0x80};
  const int analog = m == 1;
  if (analog) {
    // The left stick follows the incoming word's d-pad.
    s[0] = !(in & 0x20) ? 255 : !(in & 0x80) ? 0 : 0x80;
    // Down is tested before up and so wins when both are clear. For the word 0xFFDF, with only bit
    // 0x20 clear, the stick goes to 255 and 0x80, fully right. The callback's word does not move
    // the stick.
    s[1] = !(in & 0x40) ? 255 : !(in & 0x10) ? 0 : 0x80;
  }
  sio_set_pad_sticks(0, s[0], s[1], s[2], s[3]);
  sio_request_pad_type(0, analog);
  psx_selfcheck_note_pad(0, word, s[0], s[1], s[2], s[3], analog);
}

void netplay_sample_local_pad(NetplayLocalPad *pad, int word) {
  const PlayerInput &p = g_players;
  const uint8_t centred[4] = {0x80, 0x80, 0x80, 0x80};
  *pad = NetplayLocalPad{0xFFFF, 0x80, 0x80, 0x80, 0x80, 0, 1};
  // A word of 0 or more is a scripted input and takes the place of the devices; a negative one
  // asks for a real sample. The scripted word goes through the policy but not through the button
  // callback.
  if (word >= 0) {
    const uint16_t in = (uint16_t)word;
    int m = p.device_mode == 1 ? 2 : (p.device_mode == 0 && dev_any_input_enabled()) ? 1 : p.pad_mode;
    if (g_mod_controller_policy.policy)
      m = ask_policy(make_query(m, 0, (~in & 0xF0) != 0, in, centred), m);
    pad->buttons = in;
    if (m == 1) {
      pad->lx = !(in & 0x20) ? 0xFF : !(in & 0x80) ? 0x00 : 0x80;
      pad->ly = !(in & 0x40) ? 0xFF : !(in & 0x10) ? 0x00 : 0x80;
      pad->analog = 1;
    }
    return;
  }
  const bool *keys = SDL_GetKeyboardState(nullptr);
  uint8_t sticks[4] = {0x80, 0x80, 0x80, 0x80};
  int b = 0xFFFF, def = p.pad_mode;
  if (p.device_mode == 1) {
    b = psx_keybinds_pad_word(keys, 1);
    psx_keybinds_sticks(keys, 1, sticks);
    def = 2;
  } else if (p.device_mode == 2) {
    // Read as analog first, so that the policy is not told of a d-pad press when the player pushes
    // a stick.
    b = controller_pad_buttons(controller_map_for(p), p.gamepad, true, p.deadzone);
    pad_sticks_for(p, sticks);
  }
  if (multitap_digital())
    def = 2;
  const PadSources sources{p.device_mode != 0, true, dev_any_input_enabled()};
  const int mode = controller_policy_resolve_mode(def, sources, p, (uint16_t)b, sticks);
  // The mode turned out digital, so the map is read again with the stick axes now pressing the
  // d-pad.
  if (p.device_mode == 2 && mode != 1)
    b = controller_pad_buttons(controller_map_for(p), p.gamepad, false, p.deadzone);
  if (g_mod_controller_buttons_callback) {
    const ControllerPolicyQuery q = make_query(mode, 0, (~b & 0xF0) != 0, (uint16_t)b, sticks);
    b = (int)g_mod_controller_buttons_callback(&q, (uint32_t)(b & 0xFFFF));
  }
  pad->buttons = (uint16_t)b;
  // In digital mode the record keeps the centred sticks and the analog flag of 0 set at the top.
  if (mode == 1) {
    pad->lx = sticks[0], pad->ly = sticks[1], pad->rx = sticks[2], pad->ry = sticks[3];
    pad->analog = 1;
  }
}

int host_player_start_held(void) { return start_held_on_device(); }

} // extern "C"
