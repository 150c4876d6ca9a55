// The generic two-player keyboard store of the remaining console profiles: keybinds.ini beside
// the given path with sections "[player1]" and "[player2]" of 16 buttons named by SDL key names.
// Only init and save touch the file.
#include <SDL3/SDL_scancode.h>

#include <cstdio>
#include <string>
#include <vector>

#include "launcher/launcher_binds_other.h"
#include "launcher/launcher_binds_text.h"

namespace bt = launcher_binds_text;

namespace {

constexpr int kCount = 16;
const char *const s_buttons[kCount] = {"a",    "b",    "x",    "y",     "l",  "r",  "start", "select",
                                       "up",   "down", "left", "right", "l2", "r2", "l3",    "r3"};
// In the order of s_buttons, so the first key belongs to "a" and the seventh, Return, to "start".
// Scancode 0 means unbound, as l3 and r3 are here.
const TrellisPlayerBinds s_default_binds = {{SDL_SCANCODE_X, SDL_SCANCODE_Z, SDL_SCANCODE_S, SDL_SCANCODE_A,
                                             SDL_SCANCODE_C, SDL_SCANCODE_V, SDL_SCANCODE_RETURN, SDL_SCANCODE_RSHIFT,
                                             SDL_SCANCODE_UP, SDL_SCANCODE_DOWN, SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT,
                                             SDL_SCANCODE_Q, SDL_SCANCODE_E, 0, 0}};
// The button behind each bit of a player's mask: r, l, x, a, right, left, down, up, start,
// select, y, b (the SNES controller order shifted right by 4).
const int kMaskButton[12] = {5, 4, 2, 0, 11, 10, 9, 8, 6, 7, 3, 1};

// The live store that the getters, setters, load and save all share: index 0 is player 1, index 1
// player 2, who starts with every button unbound.
TrellisPlayerBinds s_binds[2] = {s_default_binds, {}};
std::string s_ini_path = "keybinds.ini";

// Player numbers count from 1; any number other than 2 means player 1, so the index stays within
// the array.
TrellisPlayerBinds &player_of(int player) { return s_binds[player == 2 ? 1 : 0]; }

// Overlays the file on the current binds: a button the file does not name keeps its key. Entries
// before the first known section, or under an unknown one, are dropped because player is then -1.
// Button names match in any case, section names only exactly; an empty value unbinds the button.
bool load(const char *path) {
  int player = -1;
  return bt::read_entries(
      path, "r", 512, [&](const std::string &name) { player = name == "player1" ? 0 : name == "player2" ? 1 : -1; },
      [&](const std::string &k, const std::string &value) {
        const std::string key = bt::lower(k);
        for (int b = 0; player >= 0 && b < kCount; ++b)
          if (key == s_buttons[b]) s_binds[player].scancode[b] = value.empty() ? 0 : bt::key_from_name(value);
      });
}

}  // namespace

extern "C" {

// Keeps the directory part of path with its separator, so "saves/game.cfg" gives
// "saves/keybinds.ini"; a null path or a bare file name gives the working directory. When the file
// cannot be loaded, the current binds are written out as a starting point for editing.
void trellis_keybinds_init(const char *path) {
  std::string dir;
  if (path) {
    const std::string p = path;
    const size_t sep = p.find_last_of("/\\");
    if (sep != std::string::npos) dir = p.substr(0, sep + 1);
  }
  s_ini_path = dir + "keybinds.ini";
  if (s_ini_path.size() > 511) s_ini_path = "keybinds.ini";
  if (!load(s_ini_path.c_str())) {
    trellis_keybinds_save();
    return;
  }
  std::printf("[Keybinds] Loaded %s\n", s_ini_path.c_str());
}

const TrellisPlayerBinds *trellis_keybinds_get(void) { return s_binds; }

int trellis_keybinds_button_count(void) { return kCount; }

const char *trellis_keybinds_button_name(int index) { return index >= 0 && index < kCount ? s_buttons[index] : "?"; }

int trellis_keybinds_get_button(int player, int button) {
  return button >= 0 && button < kCount ? player_of(player).scancode[button] : 0;
}

void trellis_keybinds_set_button(int player, int button, int scancode) {
  if (button >= 0 && button < kCount) player_of(player).scancode[button] = scancode;
}

void trellis_keybinds_reset_player(int player) { player_of(player) = player == 2 ? TrellisPlayerBinds{} : s_default_binds; }

// Rewrites the whole file from the store, so comments added by hand are lost. The section and
// button names must stay those that load compares against.
void trellis_keybinds_save(void) {
  std::vector<std::string> l = {
      "# Controller Keybinds",
      "# Edit values to customize. Restart the game to apply.",
      "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,",
      "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,",
      "# Backspace, Escape, Backslash. Use \"None\" to leave a button unbound.",
      "#",
      "# l2/r2/l3/r3 are only used by systems with a deeper button set than",
      "# SNES (e.g. PSX L2/R2 shoulders, L3/R3 stick clicks); harmless if unused.",
      "#",
      "# Player 2 is unbound by default \xE2\x80\x94 fill in keys to enable a second",
      "# keyboard player.",
      ""};
  char buf[96];
  for (int p = 0; p < 2; ++p) {
    l.push_back(p == 0 ? "[player1]" : "[player2]");
    for (int b = 0; b < kCount; ++b) {
      std::snprintf(buf, sizeof buf, "%-7s = %s", s_buttons[b], bt::key_name(s_binds[p].scancode[b]).c_str());
      l.push_back(buf);
    }
    l.push_back("");
  }
  if (bt::write_lines(s_ini_path.c_str(), l)) std::printf("[Keybinds] Wrote %s\n", s_ini_path.c_str());
}

// The state array is indexed by scancode. Bit i of the result is the button kMaskButton[i]: with
// the default binds, Return held alone sets bit 8 (start) and gives 0x100. The buttons l2, r2, l3
// and r3 have no bit.
int trellis_keybinds_read_player(const unsigned char *state, int player) {
  if (!state) return 0;
  const TrellisPlayerBinds &p = player_of(player);
  int mask = 0;
  for (int bit = 0; bit < 12; ++bit) {
    const int code = p.scancode[kMaskButton[bit]];
    // Skips unbound buttons (0) and keeps codes set from outside within the state array.
    if (code > 0 && code < SDL_SCANCODE_COUNT && state[code]) mask |= 1 << bit;
  }
  return mask;
}
}
