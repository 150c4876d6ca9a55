// The NES binding store: keybinds.ini with two players' keys, the light gun's two options and
// 12 camera keys, held as SDL key names. Single keys are written with launcher_ini_kv_write,
// which keeps the rest of the user's file; a file without some camera keys gains them on load.
#include <SDL3/SDL_scancode.h>

#include <cstdio>
#include <string>
#include <vector>

#include "launcher/launcher_binds.h"
#include "launcher/launcher_binds_other.h"
#include "launcher/launcher_binds_text.h"

namespace bt = launcher_binds_text;

namespace {

// Holds two players' keys, two light gun flags and 12 camera keys as numbers, and stores the keys
// in the file by name. The first valid access runs tre_nes_binds_init, which sets the defaults,
// reads the file over them, and then either creates the file or adds the camera keys it lacks.
// After that, a set or reset changes memory and writes just the lines concerned, one
// launcher_ini_kv_write per key. The state is shared by all calls, and a new path alone does not
// reload it.
const char *const kNesKbKeyName[8] = {"up", "down", "left", "right", "a", "b", "start", "select"};
const int kNesDefaultsP1[8] = {SDL_SCANCODE_UP, SDL_SCANCODE_DOWN, SDL_SCANCODE_LEFT,   SDL_SCANCODE_RIGHT,
                               SDL_SCANCODE_Z,  SDL_SCANCODE_X,    SDL_SCANCODE_RETURN, SDL_SCANCODE_BACKSLASH};
const int kNesDefaultsP2[8] = {SDL_SCANCODE_W, SDL_SCANCODE_S, SDL_SCANCODE_A,         SDL_SCANCODE_D,
                               SDL_SCANCODE_K, SDL_SCANCODE_L, SDL_SCANCODE_BACKSLASH, SDL_SCANCODE_RSHIFT};
// The order the created file lists a player's keys in: a, b, select, start, up, down, left, right.
const int kRunnerOrder[8] = {4, 5, 7, 6, 0, 1, 2, 3};
// These are both the key names in the [camera] section and the order of the action numbers 0..11.
const char *const kNesCameraKeyName[12] = {"look_up",   "look_down", "look_left",      "look_right",
                                           "roll_left", "roll_right", "zoom_in",       "zoom_out",
                                           "sprite_smaller", "sprite_larger", "reset", "toggle"};
const int kNesCameraDefaults[12] = {SDL_SCANCODE_KP_8,    SDL_SCANCODE_KP_2, SDL_SCANCODE_KP_4,    SDL_SCANCODE_KP_6,
                                    SDL_SCANCODE_KP_7,    SDL_SCANCODE_KP_9, SDL_SCANCODE_KP_PLUS, SDL_SCANCODE_KP_MINUS,
                                    SDL_SCANCODE_KP_1,    SDL_SCANCODE_KP_3, SDL_SCANCODE_KP_5,    SDL_SCANCODE_KP_0};

// The first index is the player from 0, the second the position in kNesKbKeyName.
int s_nes_binds[2][8];
int s_nes_camera_binds[12];
// Marks the camera keys the last load found in the file; tre_nes_binds_init writes the rest.
bool s_nes_camera_seen[12];
int s_nes_zapper_mouse = 1, s_nes_zapper_crosshair = 1;
bool s_nes_binds_init;

// Must run before the file is read: the reader changes just the entries it finds, and the seen
// marks have to start out false.
void defaults() {
  for (int k = 0; k < 8; ++k) {
    s_nes_binds[0][k] = kNesDefaultsP1[k];
    s_nes_binds[1][k] = kNesDefaultsP2[k];
  }
  for (int i = 0; i < 12; ++i) {
    s_nes_camera_binds[i] = kNesCameraDefaults[i];
    s_nes_camera_seen[i] = false;
  }
  s_nes_zapper_mouse = s_nes_zapper_crosshair = 1;
}

const char *flag(int on) { return on ? "true" : "false"; }

// Writes the store's current values, which are the defaults when tre_nes_binds_init calls this.
// The gamepad sections are fixed text, and nes_kb_load_ini passes over them.
void create_file(const char *path) {
  std::vector<std::string> l = {"# NES Controller Keybinds", "# Edit key names to customize. Use SDL key names.",
                                "# Common keys: Z, X, Tab, Return, Up, Down, Left, Right",
                                "# A, B, C, ..., W, S, D, K, L, Space, Left Shift, Right Shift", ""};
  for (int p = 0; p < 2; ++p) {
    l.push_back("[player" + std::to_string(p + 1) + "]");
    // Takes the keys in kRunnerOrder, so the first line is index 4, "a", though the store itself
    // starts with "up".
    for (int k : kRunnerOrder) l.push_back(std::string(kNesKbKeyName[k]) + " = " + bt::key_name(s_nes_binds[p][k]));
    l.push_back("");
  }
  l.insert(l.end(), {"[zapper]", "# Mouse as the Zapper light gun (default on for Zapper games):",
                     "# left click = trigger, mouse position = aim.  Set false to disable.",
                     std::string("mouse = ") + flag(s_nes_zapper_mouse),
                     "# Show a crosshair at the aim point (and hide the OS cursor).",
                     std::string("crosshair = ") + flag(s_nes_zapper_crosshair), "", "[camera]",
                     "# Optional Voxel/3D camera keys. Gamepad look defaults to the right stick."});
  for (int i = 0; i < 12; ++i) l.push_back(std::string(kNesCameraKeyName[i]) + " = " + bt::key_name(s_nes_camera_binds[i]));
  l.insert(l.end(), {"", "# Gamepad bindings (SDL game-controller button names).",
                     "# Values may list multiple buttons separated by commas, e.g. \"a, b\".",
                     "# Valid names: a b x y back start guide leftshoulder rightshoulder",
                     "#   leftstick rightstick dpup dpdown dpleft dpright (use \"none\" to unbind).",
                     "# deadzone: left-stick threshold 0-32767.  analog: stick also moves the d-pad.",
                     "# Names are positional (a=bottom, b=right, x=left, y=top on an Xbox pad).", ""});
  for (int g = 1; g <= 2; ++g)
    l.insert(l.end(), {"[gamepad" + std::to_string(g) + "]", "a = a,b", "b = x,y", "select = back", "start = start",
                       "up = dpup", "down = dpdown", "left = dpleft", "right = dpright", "deadzone = 16000",
                       "analog = true", ""});
  bt::write_lines(path, l);
}

// Reads the file into the store; false when there is none.
bool nes_kb_load_ini(const char *path) {
  // Both callbacks share this variable by reference: a header sets it, and the entries that follow
  // are sorted by it until the next header.
  enum { kNone, kPlayer1, kPlayer2, kZapper, kCamera } section = kNone;
  auto on_header = [&](const std::string &name) {
    // A header with another name sets kNone, so its entries are not taken for those of the section
    // before it.
    section = name == "player1" ? kPlayer1 : name == "player2" ? kPlayer2 : name == "zapper" ? kZapper
              : name == "camera" ? kCamera : kNone;
  };
  auto on_entry = [&](const std::string &k, const std::string &value) {
    const std::string key = bt::lower(k);
    if (section == kNone) return;
    if (section == kZapper) {
      // Just the first 15 characters count. "true", "1" and "yes" in any case switch the option
      // on; any other value, an empty one included, switches it off.
      const std::string v = bt::lower(value.substr(0, 15));
      const int on = v == "true" || v == "1" || v == "yes";
      if (key == "mouse") s_nes_zapper_mouse = on;
      else if (key == "crosshair") s_nes_zapper_crosshair = on;
    } else if (section == kCamera) {
      for (int i = 0; i < 12; ++i)
        if (key == kNesCameraKeyName[i]) {
          s_nes_camera_binds[i] = bt::key_from_name(value);
          // Set whatever the value is, so a camera key the user has written down is not
          // overwritten after the load.
          s_nes_camera_seen[i] = true;
        }
    } else {
      // Just the two player sections reach this branch, so the comparison with kPlayer2 serves as
      // the player index: 0 for player1, 1 for player2.
      for (int k = 0; k < 8; ++k)
        if (key == kNesKbKeyName[k]) s_nes_binds[section == kPlayer2][k] = bt::key_from_name(value);
    }
  };
  // The callbacks fill the store during this call; its result tells tre_nes_binds_init whether to
  // create the file.
  return bt::read_entries(path, "r", 256, on_header, on_entry);
}

void ensure(const char *path) {
  if (!s_nes_binds_init) tre_nes_binds_init(path);
}

void write_key(const char *path, int player, int key) {
  // Players count from 0 here and from 1 in the file, so player 0 is written to [player1].
  const std::string section = "player" + std::to_string(player + 1);
  // Writes the value held in memory, so callers must update s_nes_binds before they call this.
  launcher_ini_kv_write(path, section.c_str(), kNesKbKeyName[key], bt::key_name(s_nes_binds[player][key]).c_str());
}

void write_camera(const char *path, int i) {
  launcher_ini_kv_write(path, "camera", kNesCameraKeyName[i], bt::key_name(s_nes_camera_binds[i]).c_str());
}

bool key_ok(int player, int key) { return player >= 0 && player < 2 && key >= 0 && key < 8; }

}  // namespace

extern "C" {

void tre_nes_binds_init(const char *path) {
  defaults();
  // Set even if the load below fails, so the defaults then serve as the store and later calls do
  // not try the file again.
  s_nes_binds_init = true;
  if (!nes_kb_load_ini(path)) {
    if (path && path[0]) create_file(path);
    // A new file already lists the 12 camera keys, so the loop below is not needed for it.
    return;
  }
  // Older files gain the camera keys they do not name.
  for (int i = 0; i < 12; ++i)
    if (!s_nes_camera_seen[i]) write_camera(path, i);
}

int tre_nes_binds_get(const char *path, int player, int key) {
  // An index out of range gives 0 and does not trigger the load.
  if (!key_ok(player, key)) return 0;
  ensure(path);
  return s_nes_binds[player][key];
}

void tre_nes_binds_set(const char *path, int player, int key, int scancode) {
  if (!key_ok(player, key)) return;
  // The load comes before the assignment, because a first load after it would start from the
  // defaults and lose the new key.
  ensure(path);
  s_nes_binds[player][key] = scancode;
  write_key(path, player, key);
}

void tre_nes_binds_reset(const char *path, int player) {
  if (player < 0 || player > 1) return;
  ensure(path);
  // Writes the eight keys one by one, so the other player's section and the user's own lines stay
  // as they are.
  for (int k = 0; k < 8; ++k) {
    s_nes_binds[player][k] = (player == 0 ? kNesDefaultsP1 : kNesDefaultsP2)[k];
    write_key(path, player, k);
  }
}

void tre_nes_zapper_get(const char *path, int *mouse, int *crosshair) {
  ensure(path);
  // Either pointer may be null when the caller wants just one of the settings.
  if (mouse) *mouse = s_nes_zapper_mouse;
  if (crosshair) *crosshair = s_nes_zapper_crosshair;
}

void tre_nes_zapper_set(const char *path, int mouse, int crosshair) {
  ensure(path);
  // Any nonzero argument is stored as 1, the same form the reader produces.
  s_nes_zapper_mouse = mouse != 0;
  s_nes_zapper_crosshair = crosshair != 0;
  // Both lines are written on each call, even if one setting has not changed.
  launcher_ini_kv_write(path, "zapper", "mouse", flag(s_nes_zapper_mouse));
  launcher_ini_kv_write(path, "zapper", "crosshair", flag(s_nes_zapper_crosshair));
}

int tre_nes_camera_bind_get(const char *path, int action) {
  // The action is checked before it is used as an index; out of range, the answer is 0 and nothing
  // is loaded.
  if (action < 0 || action >= 12) return 0;
  ensure(path);
  return s_nes_camera_binds[action];
}

void tre_nes_camera_bind_set(const char *path, int action, int scancode) {
  if (action < 0 || action >= 12) return;
  ensure(path);
  s_nes_camera_binds[action] = scancode;
  // Follows the assignment because write_camera takes the key from the store.
  write_camera(path, action);
}

void tre_nes_camera_bind_reset(const char *path) {
  // Loads first so that the players' keys and the light gun flags hold the file's values; just the
  // camera keys then return to their defaults, in memory and in the file.
  ensure(path);
  for (int i = 0; i < 12; ++i) {
    s_nes_camera_binds[i] = kNesCameraDefaults[i];
    write_camera(path, i);
  }
}
}
