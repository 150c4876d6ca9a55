// The N64 binding store: input.cfg, lines "<dev>.<input>.<slot>=<field>" for the keyboard ("kb")
// and the gamepad ("pad"), 18 inputs with two slots each. Every slot is written, an unbound one
// as "none", so that an unbinding outlives the defaults the reader starts from.
#include <SDL3/SDL_keyboard.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/launcher_binds_other.h"
#include "launcher/launcher_binds_text.h"
#include "platform/platform.h"

namespace {

// Keeps two slots for each of 18 inputs on two devices and mirrors them to a config file. Loading
// puts the defaults in place and lays the file's valid lines over them. A set or reset changes
// memory and then writes the whole file anew from it, so text other than the header and the 72
// slot lines does not outlast a save. tre_n64_binds_label stands apart from the store and just
// turns a kind and value into display text.
constexpr int kInputs = 18;
const char *const kN64InputKey[kInputs] = {"A",         "B",         "Z",          "START",       "DPAD_UP",
                                           "DPAD_DOWN", "DPAD_LEFT", "DPAD_RIGHT", "L",           "R",
                                           "C_UP",      "C_DOWN",    "C_LEFT",     "C_RIGHT",     "STICK_UP",
                                           "STICK_DOWN", "STICK_LEFT", "STICK_RIGHT"};
// The position is the device number the functions below take: 0 for the keyboard, 1 for the
// gamepad.
const char *const kDevice[2] = {"kb", "pad"};
// Field names by kind 1..7.
const char *const kKindName[8] = {"none", "key", "button", "axis+", "axis-", "joybtn", "joyaxis+", "joyaxis-"};

// The kind is an index into kKindName, and the value is the number after the colon.
struct Bind {
  int kind, value;
};
constexpr Bind kNone = {0, -1};

// Keyboard slots 0 and 1, then the gamepad's.
const Bind kN64DefaultsKb[kInputs][2] = {
    {{1, 27}, kNone},  {{1, 29}, kNone}, {{1, 225}, {1, 44}}, {{1, 40}, {1, 88}}, {{1, 82}, kNone}, {{1, 81}, kNone},
    {{1, 80}, kNone},  {{1, 79}, kNone}, {{1, 20}, kNone},    {{1, 8}, kNone},    {{1, 12}, kNone}, {{1, 14}, kNone},
    {{1, 13}, kNone},  {{1, 15}, kNone}, {{1, 26}, kNone},    {{1, 22}, kNone},   {{1, 4}, kNone},  {{1, 7}, kNone}};
// Rows follow kN64InputKey. The third, Z, takes axis 4 or axis 5 in the plus direction, which the
// label function shows as "LT" and "RT"; C_UP is axis 3 in the minus direction, "R-Stick Up".
const Bind kN64DefaultsPad[kInputs][2] = {
    {{2, 0}, kNone},  {{2, 1}, kNone},  {{3, 4}, {3, 5}}, {{2, 6}, kNone}, {{2, 11}, kNone}, {{2, 12}, kNone},
    {{2, 13}, kNone}, {{2, 14}, kNone}, {{2, 9}, kNone},  {{2, 10}, kNone}, {{4, 3}, kNone}, {{3, 3}, kNone},
    {{4, 2}, kNone},  {{3, 2}, kNone},  {{4, 1}, kNone},  {{3, 1}, kNone},  {{4, 0}, kNone}, {{3, 0}, kNone}};

Bind s_binds[2][kInputs][2];
bool s_init;

const char kHeader[] =
    "# ferrule N64 controls. This file is maintained by the launcher's\n"
    "# per-controller rebinding menu. Format: <dev>.<input>.<idx>=<field>\n"
    "#   dev:   kb (keyboard) | pad (controller, shared by all gamepads)\n"
    "#   field: key:<scancode> | button:<n> | axis+:<n> | axis-:<n> | none\n";
// The count includes the final newline but not the terminating null.
static_assert(sizeof kHeader - 1 == 273, "the header's length");

// The byte count is that of one device's table, so the default tables must keep the same element
// type and dimensions as s_binds[device].
void defaults(int device) {
  std::memcpy(s_binds[device], device == 0 ? kN64DefaultsKb : kN64DefaultsPad, sizeof s_binds[device]);
}

int index_of(const char *const *names, int n, const std::string &s) {
  for (int i = 0; i < n; ++i)
    if (s == names[i]) return i;
  return -1;
}

// One "field": "none" or "<kind>:<number>".
bool parse_field(const std::string &f, Bind &out) {
  if (f == "none") {
    out = kNone;
    return true;
  }
  // "axis+:4" splits at index 5 into the name "axis+", kind 3, and the value 4.
  const size_t colon = f.find(':');
  if (colon == std::string::npos) return false;
  const int kind = index_of(kKindName, 8, f.substr(0, colon));
  int value;
  // Kind 0 is refused along with unknown names, so "none" counts just as a whole field and
  // "none:5" fails. The output is left untouched on failure.
  if (kind < 1 || std::sscanf(f.c_str() + colon + 1, "%d", &value) != 1) return false;
  out = {kind, value};
  return true;
}

void load_file(const char *path) {
  defaults(0);
  defaults(1);
  // Without a path or a file the defaults set above stand.
  FILE *f = path && path[0] ? plat_fopen_regular(path) : nullptr;
  if (!f) return;
  char buf[256];
  while (std::fgets(buf, sizeof buf, f)) {
    std::string line = buf;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    // Blanks are not trimmed: a "#" marks a comment in the first column alone, and a blank right
    // after "=" makes parse_field refuse the line.
    if (line.empty() || line[0] == '#') continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string left = line.substr(0, eq);
    // The first and the last dot bound the input name: "kb.C_UP.1" has them at 2 and 7, giving
    // "kb", "C_UP" and slot 1. A line with a single dot is skipped.
    const size_t d1 = left.find('.'), d2 = left.rfind('.');
    if (d1 == std::string::npos || d2 == d1) continue;
    const int device = index_of(kDevice, 2, left.substr(0, d1));
    const int input = index_of(kN64InputKey, kInputs, left.substr(d1 + 1, d2 - d1 - 1));
    int slot;
    Bind b;
    if (device < 0 || input < 0 || std::sscanf(left.c_str() + d2 + 1, "%d", &slot) != 1 || slot < 0 || slot > 1 ||
        !parse_field(line.substr(eq + 1), b))
      continue;
    s_binds[device][input][slot] = b;
    // A slot 0 line thus replaces the default pair. With "kb.Z.0=key:225" alone in the file, the
    // default 44 in slot 1 is cleared and does not come back.
    if (slot == 0) s_binds[device][input][1] = kNone;  // a slot 1 line must follow its slot 0 line
  }
  std::fclose(f);
}

void save_file(const char *path) {
  if (!path || !path[0]) return;
  // The header goes in as one entry of 272 characters, without its terminating null and its last
  // newline.
  std::vector<std::string> lines = {std::string(kHeader, sizeof kHeader - 2)};
  char buf[96];
  for (int d = 0; d < 2; ++d)
    for (int i = 0; i < kInputs; ++i)
      for (int s = 0; s < 2; ++s) {
        const Bind &b = s_binds[d][i][s];
        // The range test also guards the index into kKindName; a kind outside 1..7 is written as
        // "none".
        if (b.kind >= 1 && b.kind <= 7)
          std::snprintf(buf, sizeof buf, "%s.%s.%d=%s:%d", kDevice[d], kN64InputKey[i], s, kKindName[b.kind], b.value);
        else
          std::snprintf(buf, sizeof buf, "%s.%s.%d=none", kDevice[d], kN64InputKey[i], s);
        lines.push_back(buf);
      }
  launcher_binds_text::write_lines(path, lines);
}

void ensure(const char *path) {
  if (!s_init) tre_n64_binds_init(path);
}

bool in_range(int device, int input, int slot) {
  return device >= 0 && device < 2 && input >= 0 && input < kInputs && slot >= 0 && slot < 2;
}

}  // namespace

extern "C" {

void tre_n64_binds_init(const char *path) {
  load_file(path);
  s_init = true;
}

void tre_n64_binds_get(const char *path, int device, int input, int slot, int *kind, int *value) {
  // The outputs are set to unbound first, so an index out of range still gives the caller kind 0
  // and value -1.
  if (kind) *kind = 0;
  if (value) *value = -1;
  if (!in_range(device, input, slot)) return;
  ensure(path);
  if (kind) *kind = s_binds[device][input][slot].kind;
  if (value) *value = s_binds[device][input][slot].value;
}

void tre_n64_binds_set(const char *path, int device, int input, int slot, int kind, int value) {
  if (!in_range(device, input, slot)) return;
  // The save writes both devices, so the store must be loaded before the change; otherwise the
  // zeroed slots would go out as "none".
  ensure(path);
  s_binds[device][input][slot] = {kind, value};
  save_file(path);
}

// Restores both slots of all 18 inputs on this device and leaves the other device's bindings as
// they are.
void tre_n64_binds_reset_device(const char *path, int device) {
  if (device < 0 || device > 1) return;
  ensure(path);
  defaults(device);
  save_file(path);
}

// The text is cut to fit the buffer and is null-terminated; a null buffer or a size of 0 does
// nothing.
void tre_n64_binds_label(int kind, int value, char *buffer, size_t size) {
  if (!buffer || size == 0) return;
  static const char *const kButtons[15] = {"A",  "B",  "X",        "Y",          "Back",       "Guide",      "Start",
                                           "L3", "R3", "LB",       "RB",         "D-Pad Up",   "D-Pad Down",
                                           "D-Pad Left", "D-Pad Right"};
  static const char *const kAxisPlus[6] = {"L-Stick Right", "L-Stick Down", "R-Stick Right", "R-Stick Down", "LT", "RT"};
  static const char *const kAxisMinus[6] = {"L-Stick Left", "L-Stick Up", "R-Stick Left", "R-Stick Up", "LT", "RT"};
  // Axis names exist for 0..5; other numbers get the general "Axis+" or "Axis-". Axes 4 and 5 read
  // the same in both directions.
  const bool axis = value >= 0 && value < 6;
  switch (kind) {
    case 1: {
      // The range is checked before the cast, so 0 and numbers past SDL's table never reach SDL.
      // They, and scancodes SDL has no name for, show as "Key" with the number.
      const char *n = value > 0 && value < SDL_SCANCODE_COUNT ? SDL_GetScancodeName(static_cast<SDL_Scancode>(value)) : "";
      if (n && n[0]) std::snprintf(buffer, size, "%s", n);
      else std::snprintf(buffer, size, "Key %d", value);
      break;
    }
    case 2: std::snprintf(buffer, size, "%s", value >= 0 && value < 15 ? kButtons[value] : "Button"); break;
    case 3: std::snprintf(buffer, size, "%s", axis ? kAxisPlus[value] : "Axis+"); break;
    case 4: std::snprintf(buffer, size, "%s", axis ? kAxisMinus[value] : "Axis-"); break;
    case 5: std::snprintf(buffer, size, "Btn %d", value); break;
    case 6: std::snprintf(buffer, size, "Axis %d+", value); break;
    case 7: std::snprintf(buffer, size, "Axis %d-", value); break;
    default: std::snprintf(buffer, size, "\xE2\x80\x94"); break;
  }
}
}
