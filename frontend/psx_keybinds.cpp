// Keyboard bindings: the five players' codes, keybinds.ini, and the pad word, stick and d-pad
// answers from SDL's keyboard and mouse state.
#include "frontend/psx_keybinds.h"

#include <SDL3/SDL.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <system_error>
#include <filesystem>

#include "frontend/host_files.h"
#include "platform/platform.h"

namespace {

// Maps SDL key and mouse state to pad input through two tables of codes per player, a primary and
// an alternative, either of which asserts the input. psx_keybinds_init fills them from the ini
// file, or writes that file from the built-in map when it is missing, and psx_keybinds_save writes
// them back. Text and codes are converted by one pair of functions, so whatever one writes the
// other has to read. Players count from 1 in the calls and from 0 in the tables, and code 0 means
// unbound.
constexpr int kMouseFirst = 513, kMouseLast = 517;

// name is the key in the ini file, matched in lower case; label is the text for display.
struct ButtonInfo {
  const char *name;
  const char *label;
  uint16_t pad_bit; // active low; 0 for stick directions
};

// The row number is the button index used by the binding tables, the default map and the LS_/RS_
// constants, so a row can't move alone. The four d-pad directions must stay first, as
// psx_keybinds_dpad_active tests rows 0 to 3.
const ButtonInfo s_buttons[PSX_KEYBINDS_BUTTONS] = {
    {"up", "Up", 0x10},
    {"down", "Down", 0x40},
    {"left", "Left", 0x80},
    {"right", "Right", 0x20},
    {"cross", "Cross (X)", 0x4000},
    {"circle", "Circle (O)", 0x2000},
    {"square", "Square", 0x8000},
    {"triangle", "Triangle", 0x1000},
    {"l1", "L1", 0x400},
    {"r1", "R1", 0x800},
    {"l2", "L2", 0x100},
    {"r2", "R2", 0x200},
    {"l3", "L3 (stick)", 0x2},
    {"r3", "R3 (stick)", 0x4},
    {"start", "Start", 0x8},
    {"select", "Select", 0x1},
    {"ls_up", "L-Stick Up", 0},
    {"ls_down", "L-Stick Down", 0},
    {"ls_left", "L-Stick Left", 0},
    {"ls_right", "L-Stick Right", 0},
    {"rs_up", "R-Stick Up", 0},
    {"rs_down", "R-Stick Down", 0},
    {"rs_left", "R-Stick Left", 0},
    {"rs_right", "R-Stick Right", 0},
};

// Row numbers in s_buttons, whose first sixteen rows, 0 to 15, are the real buttons.
enum { LS_UP = 16, LS_DOWN, LS_LEFT, LS_RIGHT, RS_UP, RS_DOWN, RS_LEFT, RS_RIGHT };

// SDL scan codes of the default keyboard map.
const int s_default_binds[PSX_KEYBINDS_BUTTONS] = {82, 81, 80, 79, 27, 22, 29, 4, 20, 26, 8, 21,
                                                   23, 28, 40, 229, 82, 81, 80, 79, 0, 0, 0, 0};

// Starts as the default map, so the keyboard works before any file is read. Codes 82, 81, 80 and
// 79 appear twice: the arrow keys drive both the d-pad and the left stick. The right stick starts
// unbound.
int s_binds[PSX_KEYBINDS_PLAYERS][PSX_KEYBINDS_BUTTONS] = {
    {82, 81, 80, 79, 27, 22, 29, 4, 20, 26, 8, 21, 23, 28, 40, 229, 82, 81, 80, 79, 0, 0, 0, 0},
    {82, 81, 80, 79, 27, 22, 29, 4, 20, 26, 8, 21, 23, 28, 40, 229, 82, 81, 80, 79, 0, 0, 0, 0},
    {82, 81, 80, 79, 27, 22, 29, 4, 20, 26, 8, 21, 23, 28, 40, 229, 82, 81, 80, 79, 0, 0, 0, 0},
    {82, 81, 80, 79, 27, 22, 29, 4, 20, 26, 8, 21, 23, 28, 40, 229, 82, 81, 80, 79, 0, 0, 0, 0},
    {82, 81, 80, 79, 27, 22, 29, 4, 20, 26, 8, 21, 23, 28, 40, 229, 82, 81, 80, 79, 0, 0, 0, 0},
};
int s_alt_binds[PSX_KEYBINDS_PLAYERS][PSX_KEYBINDS_BUTTONS];
// Relative to the working directory until psx_keybinds_init places it beside the executable.
std::string s_ini_path = "keybinds.ini";

const char *const mouse_names[5] = {"Mouse1", "Mouse2", "Mouse3", "Mouse4", "Mouse5"};

const char *const kHeader =
    "# Ferrule Keyboard Keybinds (keyboard -> DualShock).\n"
    "# Edit values and restart, or rebind live in the launcher's Controls page.\n"
    "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
    "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
    "# Backspace, Escape, Backslash. Use \"None\" to leave an input unbound.\n"
    "# Mouse buttons also bind: Mouse1 (left), Mouse2 (middle), Mouse3 (right),\n"
    "# Mouse4/Mouse5 (side); aliases LMB, MMB, RMB.\n"
    "# Each input accepts an optional SECOND binding after a comma - both\n"
    "# assert the input:  cross = X, Mouse1\n"
    "#\n"
    "# Buttons: up/down/left/right, cross/circle/square/triangle, l1/r1/l2/r2,\n"
    "# l3/r3 (stick clicks), start/select. ls_* / rs_* are the left/right\n"
    "# analog-stick DIRECTIONS driven from the keyboard (analog pad modes).\n"
    "#\n"
    "# Every player slot defaults to the same keyboard map. Rebind per slot\n"
    "# for simultaneous multi-keyboard play (route a port to \"Keyboard\").\n"
    "\n";

struct BuiltinName {
  const char *name;
  int code;
};
// Names tried after SDL's own. They must be lower case, since the text is lowered before the
// comparison.
const BuiltinName kBuiltinNames[] = {
    {"enter", 40},      {"return", 40},       {"tab", 43},         {"space", 44},       {"lshift", 225},
    {"rshift", 229},    {"lctrl", 224},       {"rctrl", 228},      {"lalt", 226},       {"ralt", 230},
    {"backslash", 49},  {"escape", 41},       {"esc", 41},         {"backspace", 42},   {"none", 0},
    {"lmb", 513},       {"mouse left", 513},  {"mmb", 514},        {"mouse middle", 514},
    {"rmb", 515},       {"mouse right", 515}, {"mouse x1", 516},   {"mouse x2", 517},
    {"comma", 54},      {"keypad comma", 133},
};

// Callers with an int cast it, so a negative player becomes a huge number and is refused.
bool valid_player(unsigned player) { return player >= 1 && player <= PSX_KEYBINDS_PLAYERS; }

// keys must have SDL's full 512 entries. Mouse codes start above them, so the two kinds can't
// collide, and 0 is never held.
bool code_held(const bool *keys, int code) {
  if (code >= 1 && code <= 511)
    return keys[code];
  // SDL's mask has the left button in bit 0, so code 515 shifts by 2 and tests the right button.
  if (code >= kMouseFirst && code <= kMouseLast)
    return (SDL_GetMouseState(nullptr, nullptr) >> (code - kMouseFirst)) & 1u;
  return false;
}

// Does not check player, and 0 would index before the table; callers test valid_player first.
bool input_held(const bool *keys, unsigned player, int i) {
  return code_held(keys, s_binds[player - 1][i]) || code_held(keys, s_alt_binds[player - 1][i]);
}

// The file's text from the current tables.
std::string file_text() {
  std::string out = kHeader;
  char line[128];
  for (int p = 0; p < PSX_KEYBINDS_PLAYERS; ++p) {
    std::snprintf(line, sizeof line, "[player%d]\n", p + 1);
    out += line;
    for (int i = 0; i < PSX_KEYBINDS_BUTTONS; ++i) {
      const char *primary = psx_keybinds_name_from_code(s_binds[p][i]);
      // An unset alternative is left out altogether, and load turns the missing part back into 0.
      if (s_alt_binds[p][i])
        std::snprintf(line, sizeof line, "%-9s = %s, %s\n", s_buttons[i].name, primary,
                      psx_keybinds_name_from_code(s_alt_binds[p][i]));
      else
        std::snprintf(line, sizeof line, "%-9s = %s\n", s_buttons[i].name, primary);
      out += line;
    }
    out += "\n";
  }
  return out;
}

// Changes only the inputs the file mentions; the others keep their codes. Unknown keys are
// ignored, and for a repeated key the last line wins.
void load(std::istream &in) {
  int slot = -1;
  std::string raw;
  while (std::getline(in, raw)) {
    const std::string line = host_trim(raw);
    if (line.empty() || line[0] == '#' || line[0] == ';')
      continue;
    if (line[0] == '[') {
      const std::string head = line.substr(0, line.find(']'));
      // Forgets the previous section first, so that entries under an unknown heading such as
      // [player9] are skipped and not given to the player above.
      slot = -1;
      if (head.rfind("[player", 0) == 0 && head.size() > 7) {
        const std::string digits = head.substr(7);
        char *end = nullptr;
        const long n = std::strtol(digits.c_str(), &end, 10);
        // "[player2]" leaves the digits "2" and gives slot 1; "[player2x]" fails the end test.
        if (*end == '\0' && n >= 1 && n <= PSX_KEYBINDS_PLAYERS)
          slot = (int)n - 1;
      }
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string::npos || slot < 0)
      continue;
    // Split at the first equals sign only, so "l1 = =" still binds the equals key.
    const std::string key = host_lower(host_trim(line.substr(0, eq))), value = host_trim(line.substr(eq + 1));
    for (int i = 0; i < PSX_KEYBINDS_BUTTONS; ++i) {
      if (key != s_buttons[i].name)
        continue;
      // "cross = X, Mouse1" gives 27 and 513. A name that isn't recognised gives 0 and so unbinds
      // that half.
      const size_t comma = value.find(',');
      const std::string first = host_trim(value.substr(0, comma));
      const std::string second = comma == std::string::npos ? std::string() : host_trim(value.substr(comma + 1));
      s_binds[slot][i] = first.empty() ? 0 : psx_keybinds_code_from_name(first.c_str());
      s_alt_binds[slot][i] = second.empty() ? 0 : psx_keybinds_code_from_name(second.c_str());
    }
  }
  // A player whose primary codes are all 0 gets the default map back, so a file can't leave a
  // player with no primary binding at all. Alternatives are neither counted nor changed.
  for (auto &record : s_binds) {
    bool empty = true;
    for (int code : record)
      empty &= code == 0;
    if (empty)
      std::memcpy(record, s_default_binds, sizeof record);
  }
}

} // namespace

extern "C" {

void psx_keybinds_init(const char *argv0) {
  // Also fixes the path for later saves, so call this before psx_keybinds_save.
  s_ini_path = (std::filesystem::path(host_exe_dir(argv0)) / "keybinds.ini").string();
  std::error_code ec;
  // When the check itself fails, ec is set and the file is not taken for missing.
  if (!std::filesystem::exists(s_ini_path, ec) && !ec) {
    // Only a missing file is written; one that exists but cannot be read is left alone.
    if (host_write_new_file(s_ini_path, file_text()))
      std::printf("[Keybinds] Wrote %s\n", s_ini_path.c_str());
    return;
  }
  if (!host_regular_file(s_ini_path, "the keyboard keeps its current bindings"))
    return;
  std::ifstream in(s_ini_path);
  if (!in) {
    std::fprintf(stderr, "ferrule: cannot read %s; the keyboard keeps its current bindings\n", s_ini_path.c_str());
    return;
  }
  load(in);
  std::printf("[Keybinds] Loaded %s\n", s_ini_path.c_str());
}

// Rebuilds the whole file from the tables, so comments or unknown lines a user added are not kept.
void psx_keybinds_save(void) {
  const std::string text = file_text();
  const int e = plat_write_file_atomic(s_ini_path.c_str(), text.data(), text.size());
  if (e == 0)
    std::printf("[Keybinds] Wrote %s\n", s_ini_path.c_str());
  else
    std::fprintf(stderr, "ferrule: cannot save %s: %s\n", s_ini_path.c_str(), std::strerror(e));
}

const char *psx_keybinds_path(void) { return s_ini_path.c_str(); }

// The live primary table, indexed by player - 1: writes through it count from the next query.
// Alternatives are not in it.
int (*psx_keybinds_get(void))[PSX_KEYBINDS_BUTTONS] { return s_binds; }

// Starts with all bits set, nothing pressed, and clears one per held button: cross alone gives
// 0xBFFF, cross with up 0xBFEF. -1 reports bad arguments and can't be mistaken for a pad word.
int psx_keybinds_pad_word(const bool *keys, unsigned player) {
  if (!keys || !valid_player(player))
    return -1;
  int word = 0xFFFF;
  for (int i = 0; i < PSX_KEYBINDS_BUTTONS; ++i)
    if (s_buttons[i].pad_bit && input_held(keys, player, i))
      word &= ~s_buttons[i].pad_bit;
  return word;
}

// Order is left x, left y, right x, right y. Only axes with a held direction are written, so the
// caller fills in the resting values first. With opposite directions held the later row wins: left
// and right together give 255.
void psx_keybinds_sticks(const bool *keys, unsigned player, uint8_t sticks[4]) {
  if (!keys || !sticks || !valid_player(player))
    return;
  const struct {
    int input, stick;
    uint8_t value;
  } dirs[] = {{LS_LEFT, 0, 0},   {LS_RIGHT, 0, 255}, {LS_UP, 1, 0},   {LS_DOWN, 1, 255},
              {RS_LEFT, 2, 0},   {RS_RIGHT, 2, 255}, {RS_UP, 3, 0},   {RS_DOWN, 3, 255}};
  for (const auto &d : dirs)
    if (input_held(keys, player, d.input))
      sticks[d.stick] = d.value;
}

int psx_keybinds_dpad_active(const bool *keys, unsigned player) {
  if (!keys || !valid_player(player))
    return 0;
  for (int i = 0; i < 4; ++i)
    if (input_held(keys, player, i))
      return 1;
  return 0;
}

// Stick directions don't count, as they have no pad bit.
int psx_keybinds_any_held(const bool *keys, unsigned player) {
  if (!keys || !valid_player(player))
    return 0;
  for (int i = 0; i < PSX_KEYBINDS_BUTTONS; ++i)
    if (s_buttons[i].pad_bit && input_held(keys, player, i))
      return 1;
  return 0;
}

int psx_keybinds_button_count(void) { return PSX_KEYBINDS_BUTTONS; }
const char *psx_keybinds_button_name(int i) { return i >= 0 && i < PSX_KEYBINDS_BUTTONS ? s_buttons[i].name : "?"; }
const char *psx_keybinds_button_label(int i) { return i >= 0 && i < PSX_KEYBINDS_BUTTONS ? s_buttons[i].label : "?"; }

// Primary code only; 0 stands both for unbound and for a bad player or index.
int psx_keybinds_get_button(int player, int i) {
  return valid_player((unsigned)player) && i >= 0 && i < PSX_KEYBINDS_BUTTONS ? s_binds[player - 1][i] : 0;
}
// The code is stored unchecked; one outside 1 to 511 and 513 to 517 never reads as held.
void psx_keybinds_set_button(int player, int i, int code) {
  if (valid_player((unsigned)player) && i >= 0 && i < PSX_KEYBINDS_BUTTONS)
    s_binds[player - 1][i] = code;
}
// A player outside the range means player 1 here and in the setter, unlike the primary pair.
int psx_keybinds_get_button_alt(int player, int i) {
  if (i < 0 || i >= PSX_KEYBINDS_BUTTONS)
    return 0;
  return s_alt_binds[valid_player((unsigned)player) ? player - 1 : 0][i];
}
void psx_keybinds_set_button_alt(int player, int i, int code) {
  if (i >= 0 && i < PSX_KEYBINDS_BUTTONS)
    s_alt_binds[valid_player((unsigned)player) ? player - 1 : 0][i] = code;
}
// Changes the tables only; the file keeps the old bindings until psx_keybinds_save.
void psx_keybinds_reset_player(int player) {
  if (!valid_player((unsigned)player))
    return;
  std::memcpy(s_binds[player - 1], s_default_binds, sizeof s_default_binds);
  std::memset(s_alt_binds[player - 1], 0, sizeof s_alt_binds[0]);
}

// Tries SDL's names, then "mouse1" to "mouse5", then the aliases; 0 when none fits. "Mouse3"
// becomes 513 + 2 = 515.
int psx_keybinds_code_from_name(const char *name) {
  if (!name)
    return 0;
  const SDL_Scancode sc = SDL_GetScancodeFromName(name);
  if (sc != SDL_SCANCODE_UNKNOWN)
    return (int)sc;
  const std::string n = host_lower(std::string(name).substr(0, 31));
  if (n.empty())
    return 0;
  if (n.size() == 6 && n.rfind("mouse", 0) == 0 && n[5] >= '1' && n[5] <= '5')
    return kMouseFirst + (n[5] - '1');
  for (const BuiltinName &b : kBuiltinNames)
    if (n == b.name)
      return b.code;
  return 0;
}

// Inverse of psx_keybinds_code_from_name, used when saving.
const char *psx_keybinds_name_from_code(int code) {
  if (code == 0)
    return "None";
  if (code >= kMouseFirst && code <= kMouseLast)
    return mouse_names[code - kMouseFirst];
  // SDL spells these with the comma that separates a line's two bindings.
  if (code == SDL_SCANCODE_COMMA)
    return "Comma";
  if (code == SDL_SCANCODE_KP_COMMA)
    return "Keypad Comma";
  const char *n = SDL_GetScancodeName((SDL_Scancode)code);
  // A code SDL has no name for is written as None and reads back as unbound.
  return n && *n ? n : "None";
}

} // extern "C"
