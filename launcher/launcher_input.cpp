// The launcher's gamepads: up to 8 kept open in slots while SDL lists them, their gyroscopes, and
// the button mask and rest test that binding capture asks for.
#include <SDL3/SDL.h>

#include <cstring>

#include "launcher/launcher_platform.h"

namespace {

// Keeps gamepads open from one poll to the next so that their state can be read at any time.
// launcher_input_poll fills the caller's array from SDL's list, opens a slot for a new pad,
// switches gyroscopes to match the request and closes the slots whose pad is not in the array. The
// button mask and the rest test look pads up in s_open, so they know only those a poll has opened.
// A null pad marks a free slot.
struct Slot {
  SDL_JoystickID id;
  SDL_Gamepad *pad;
  int gyro;
};
Slot s_open[8];

Slot *find(SDL_JoystickID id) {
  for (Slot &s : s_open)
    if (s.pad && s.id == id) return &s;
  return nullptr;
}

void close_slot(Slot &s) {
  if (s.gyro) SDL_SetGamepadSensorEnabled(s.pad, SDL_SENSOR_GYRO, false);
  SDL_CloseGamepad(s.pad);
  s = Slot{};
}

bool enable_gyro(Slot &s) {
  if (!SDL_GamepadHasSensor(s.pad, SDL_SENSOR_GYRO) || !SDL_SetGamepadSensorEnabled(s.pad, SDL_SENSOR_GYRO, true))
    return false;
  s.gyro = 1;
  return true;
}

}  // namespace

extern "C" int launcher_input_poll(LauncherGamepadInfo *out, int n, int gyro) {
  if (!out || n < 1) return 0;
  if (n > 8) n = 8;
  std::memset(out, 0, sizeof *out * static_cast<size_t>(n));
  int count = 0;
  int listed = 0;
  SDL_JoystickID *ids = SDL_GetGamepads(&listed);
  for (int i = 0; ids && i < listed && count < n; ++i) {
    // The record is counted before the pad is opened, so one that fails to open is still listed,
    // without a gyro reading.
    LauncherGamepadInfo &rec = out[count++];
    const SDL_JoystickID id = ids[i];
    rec.id = id;
    const char *name = SDL_GetGamepadNameForID(id);
    SDL_strlcpy(rec.name, name && name[0] ? name : "Gamepad", sizeof rec.name);
    SDL_GUIDToString(SDL_GetGamepadGUIDForID(id), rec.guid, sizeof rec.guid);
    Slot *slot = find(id);
    if (!slot) {
      for (Slot &s : s_open)
        if (!s.pad) {
          if (SDL_Gamepad *pad = SDL_OpenGamepad(id)) {
            s = Slot{id, pad, 0};
            slot = &s;
            if (gyro) enable_gyro(s);
          }
          // One free slot is enough to try; after a failed open the next poll tries again.
          break;
        }
    }
    if (!slot) continue;
    if (gyro) {
      float v[3] = {0, 0, 0};
      if ((slot->gyro || enable_gyro(*slot)) && SDL_GetGamepadSensorData(slot->pad, SDL_SENSOR_GYRO, v, 3)) {
        rec.gyro_valid = 1;
        rec.gyro_z = v[2];
      }
    } else if (slot->gyro) {
      SDL_SetGamepadSensorEnabled(slot->pad, SDL_SENSOR_GYRO, false);
      slot->gyro = 0;
    }
  }
  SDL_free(ids);
  // This runs after the loop above, so a slot freed here can serve a new pad only from the next
  // poll on.
  for (Slot &s : s_open) {
    if (!s.pad) continue;
    bool kept = false;
    for (int i = 0; i < count && !kept; ++i) kept = out[i].id == s.id;
    if (!kept) close_slot(s);
  }
  return count;
}

extern "C" uint32_t launcher_input_gamepad_button_mask(uint32_t id) {
  const Slot *s = find(id);
  if (!s) return 0;
  uint32_t mask = 0;
  for (int b = 0; b < 26; ++b)
    if (SDL_GetGamepadButton(s->pad, static_cast<SDL_GamepadButton>(b))) mask |= 1u << b;
  return mask;
}

extern "C" bool launcher_input_gamepad_at_rest(uint32_t id) {
  const Slot *s = find(id);
  if (!s) return true;
  if (launcher_input_gamepad_button_mask(id)) return false;
  for (int a = 0; a < 6; ++a) {
    const int v = SDL_GetGamepadAxis(s->pad, static_cast<SDL_GamepadAxis>(a));
    // Axes run from -32768 to 32767, so about a quarter of the travel still counts as rest: 7999
    // passes, 8000 does not.
    if (v < -7999 || v > 7999) return false;
  }
  return true;
}

extern "C" void launcher_input_shutdown(void) {
  for (Slot &s : s_open)
    if (s.pad) close_slot(s);
}
