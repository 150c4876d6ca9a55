// The binding dispatch: the active profile's store gets the captured keys, mouse buttons and
// gamepad inputs, and the model's labels follow every change; the SNES gamepad order of
// config.ini; the NES camera keys.
#include <SDL3/SDL.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/launcher_bind_files.h"
#include "launcher/launcher_binds.h"
#include "launcher/launcher_binds_internal.h"
#include "launcher/launcher_binds_other.h"
#include "launcher/launcher_ng_capi.h"
#include "launcher/psx_binds.h"

namespace {

// The host's two paths, kept as copies (null stays null) so that a caller's text may go.
const char *g_launcher_keybinds_path;
// Both path pointers refer into the strings below and change together with them in
// launcher_binds_load. Null or empty makes the readers fall back to a default file name.
const char *g_launcher_config_path;
std::string g_keybinds_copy, g_config_copy;

// The returned pointer belongs to copy and holds until copy is assigned again, so the caller must
// store it over the previous one.
const char *kept(std::string &copy, const char *path) {
  if (!path)
    return nullptr;
  copy = path;
  return copy.c_str();
}

constexpr int kPlayers = 8;
// Maps the launcher's button index to the index the keybinds store uses: button 0 reads store
// entry 8, button 4 entry 0. Reading and writing must go through the same table.
const int kKbIndexSnes[12] = {8, 9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7};
// The ten GBA buttons use the same store numbering, with entries 2 and 3 left out.
const int kGbaKbIndex[10] = {8, 9, 10, 11, 0, 1, 4, 5, 6, 7};
// Listed in the order of the config line, not in that of the launcher's buttons;
// kSnesUiToGamepadConfig translates between them.
const char *const kSnesGamepadDefaultControls[12] = {"DpadUp", "DpadDown", "DpadLeft", "DpadRight", "Back", "Start",
                                                     "B",      "A",        "Y",        "X",         "Lb",   "Rb"};
// Launcher button 4 is slot 6 of the config line ("B" by default), and button 10 is slot 5
// ("Start").
const int kSnesUiToGamepadConfig[12] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};

// Players count from 1 at the interface, while the model's arrays and the helpers that take p
// count from 0.
bool valid_player(int player) { return player >= 1 && player <= kPlayers; }

// The bind file of the active profile: the host's path, else the profile's own file name.
const char *bind_file(const LauncherModel *m) {
  if (g_launcher_keybinds_path && g_launcher_keybinds_path[0])
    return g_launcher_keybinds_path;
  if (binds_profile_is(m, "n64"))
    return "input.cfg";
  if (binds_profile_is(m, "genesis"))
    return "settings.ini";
  if (binds_profile_is(m, "gb") || binds_profile_is(m, "gbc"))
    return "runtime_prefs.ini";
  return "keybinds.ini";
}

bool is_gb(const LauncherModel *m) { return binds_profile_is(m, "gb") || binds_profile_is(m, "gbc"); }
// p counts from 0 and is not checked here, so callers validate the player first. For n64 the
// answer picks device 1 of the store instead of device 0.
bool pad_source(const LauncherModel *m, int p) { return m->settings.input_source[p] == 2; }

// Codes 513 to 517 are mouse buttons, so 514 reads "Mouse2"; other nonzero codes are SDL
// scancodes. A scancode without a name shows as unbound. The out buffer must hold 32 bytes.
void key_label(char *out, int code) {
  if (code == 0) {
    binds_label(out, 32, "(unbound)");
  } else if (code >= 513 && code <= 517) {
    char b[8];
    std::snprintf(b, sizeof b, "Mouse%d", code - 512);
    binds_label(out, 32, b);
  } else {
    const char *n = SDL_GetScancodeName((SDL_Scancode)code);
    binds_label(out, 32, n && n[0] ? n : "(unbound)");
  }
}

// The direction matters for axes alone and becomes a sign after the name: "leftx" with -1 reads
// "leftx-", while zero or more gives "+".
void genesis_pad_label(char *out, int kind, int code, int direction) {
  if (kind == 1) {
    const char *n = SDL_GetGamepadStringForButton((SDL_GamepadButton)code);
    binds_label(out, 32, n ? n : "(unbound)");
  } else if (kind == 2) {
    const char *n = SDL_GetGamepadStringForAxis((SDL_GamepadAxis)code);
    binds_label(out, 32, (std::string(n ? n : "axis") + (direction < 0 ? "-" : "+")).c_str());
  } else {
    binds_label(out, 32, "(unbound)");
  }
}

// The lengths must agree first, since strncasecmp over a.size() characters would otherwise accept
// a as a mere prefix of b.
bool iequal(const std::string &a, const char *b) { return a.size() == std::strlen(b) && !strncasecmp(a.c_str(), b, a.size()); }

// Two spellings can share one label ("Lb" and "L1" both read "L1"). A token outside the table,
// such as "A", is shown as it is written.
void snes_pad_label(char *out, const std::string &token) {
  static const char *const kNames[][2] = {{"DpadUp", "D-Pad Up"},   {"DpadDown", "D-Pad Down"}, {"DpadLeft", "D-Pad Left"},
                                          {"DpadRight", "D-Pad Right"}, {"Back", "Back"},     {"Guide", "Guide"},
                                          {"Start", "Start"},         {"L1", "L1"},             {"Lb", "L1"},
                                          {"R1", "R1"},               {"Rb", "R1"},             {"L2", "L2"},
                                          {"R2", "R2"},               {"L3", "L3"},             {"R3", "R3"}};
  if (token.empty()) {
    binds_label(out, 32, "(unbound)");
    return;
  }
  for (const auto &n : kNames)
    if (iequal(token, n[0])) {
      binds_label(out, 32, n[1]);
      return;
    }
  binds_label(out, 32, token.c_str());
}

// The two ends have separate character sets. An empty lead set trims nothing at the front, which
// the key lookup below uses on lines already trimmed there. Text made up of lead characters gives
// an empty string.
std::string strip(const std::string &s, const char *lead, const char *trail) {
  const size_t b = s.find_first_not_of(lead);
  if (b == std::string::npos)
    return std::string();
  const size_t e = s.find_last_not_of(trail);
  return e == std::string::npos || e < b ? std::string() : s.substr(b, e - b + 1);
}

std::vector<std::string> snes_gamepad_read_config_order(int p) {
  // Starting from the defaults means that a file that cannot be read, a missing key or a list
  // shorter than twelve leaves the remaining slots at their default tokens.
  std::vector<std::string> order(kSnesGamepadDefaultControls, kSnesGamepadDefaultControls + 12);
  std::string text;
  if (launcher_bind_files::read_whole(binds_hotkey_file(), text) != launcher_bind_files::Read::ok)
    return order;
  const char *want = p == 1 ? "ControlsP2" : "Controls";
  bool in = false;
  size_t at = 0;
  // The comparison includes the end of the text so that a last line without a newline is still
  // handled; at then becomes size + 1 and the loop stops.
  while (at <= text.size()) {
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos)
      nl = text.size();
    const std::string line = strip(text.substr(at, nl - at), " \t", "\t\r ");
    at = nl + 1;
    if (line.empty() || line[0] == '#')
      continue;
    if (line[0] == '[') {
      in = line.size() >= 11 && !strncasecmp(line.c_str() + 1, "GamepadMap", 10) && (line.size() == 11 || line[11] == ']');
      continue;
    }
    const size_t eq = line.find('=');
    // The name must match in full, so "Controls" does not pick up the "ControlsP2" line.
    if (!in || eq == std::string::npos || !iequal(strip(line.substr(0, eq), "", " \t"), want))
      continue;
    std::string value = line.substr(eq + 1);
    // Cuts a trailing comment; without a '#' the search gives npos and the whole value stays.
    value = value.substr(0, value.find('#'));
    int n = 0;
    size_t v = 0;
    while (v <= value.size() && n < 12) {
      size_t comma = value.find(',', v);
      if (comma == std::string::npos)
        comma = value.size();
      const std::string token = strip(value.substr(v, comma - v), " \t", "\t\r ").substr(0, 47);
      // Stepping past the comma also ends the loop after the last token, when comma equals the
      // size.
      v = comma + 1;
      // An empty entry takes no slot: "A,,B" fills slots 0 and 1, and slot 2 keeps its default.
      if (!token.empty())
        order[n++] = token;
    }
    // The first matching line decides; later ones are not looked at.
    break;
  }
  return order;
}

// The config holds a player's mapping as one line, so the full list has to be passed, not just the
// changed token. p counts from 0, and 1 selects the second player's key.
void snes_gamepad_write_config_order(int p, const std::vector<std::string> &tokens) {
  std::string text;
  for (const std::string &t : tokens)
    text += (text.empty() ? "" : ", ") + t;
  launcher_ini_kv_write(binds_hotkey_file(), "GamepadMap", p == 1 ? "ControlsP2" : "Controls", text.substr(0, 767).c_str());
}

// Writes the default list out in full rather than removing the key.
void snes_gamepad_reset_player(int p) {
  snes_gamepad_write_config_order(p, std::vector<std::string>(kSnesGamepadDefaultControls, kSnesGamepadDefaultControls + 12));
}

void refresh_camera_labels(LauncherModel *m) {
  for (int i = 0; i < 12; ++i)
    key_label(m->camera_labels[i], tre_nes_camera_bind_get(bind_file(m), i));
}

// Needed where a change can show at several players, as with the n64 device maps that players
// share.
void reload_all(LauncherModel *m) {
  for (int player = 1; player <= kPlayers; ++player)
    reload_player_display(m, player);
}

}  // namespace

// A missing model, profile or id gives an empty string, so the comparison below does not hand null
// to strcmp.
const char *binds_profile_id(const LauncherModel *m) { return m && m->profile && m->profile->id ? m->profile->id : ""; }
bool binds_profile_is(const LauncherModel *m, const char *id) { return !std::strcmp(binds_profile_id(m), id); }
const char *binds_hotkey_file(void) {
  return g_launcher_config_path && g_launcher_config_path[0] ? g_launcher_config_path : "config.ini";
}
// Cuts long text to the buffer and ends it with a zero; null becomes an empty label.
void binds_label(char *out, size_t size, const char *text) { std::snprintf(out, size, "%s", text ? text : ""); }

extern "C" const char *psx_input_ini_path(void) {
  // The result may live in this shared buffer, which the next call rewrites, so callers pass it on
  // at once instead of keeping it.
  static char buf[1024];
  const char *k = g_launcher_keybinds_path;
  const char *slash = k ? std::strrchr(k, '/') : nullptr, *back = k ? std::strrchr(k, '\\') : nullptr;
  // Takes the later of the two separator kinds, as a path may use either. "saves/keybinds.ini"
  // gives "saves/input.ini"; a path without a folder gives plain "input.ini".
  const char *sep = slash > back ? slash : back;
  if (!sep)
    return "input.ini";
  std::snprintf(buf, sizeof buf, "%.*sinput.ini", (int)(sep - k + 1), k);
  return buf;
}

// Reads the stores and rewrites the labels of one player without changing a binding. A null model
// or a player outside 1 to 8 is ignored.
void reload_player_display(LauncherModel *m, int player) {
  if (!m || !valid_player(player))
    return;
  const int p = player - 1;
  const char *file = bind_file(m);
  if (binds_profile_is(m, "psx")) {
    for (int b = 0; b < 24; ++b) {
      key_label(m->key_labels[p][b], tre_psx_binds_get_slot(file, p, b, 0));
      key_label(m->key_labels2[p][b], tre_psx_binds_get_slot(file, p, b, 1));
      // The pad label is looked up by the gamepad's GUID, not by the player, while the two key
      // slots above belong to the player.
      tre_psx_pad_binds_label(psx_input_ini_path(), m->settings.gamepad_guid[p], b, m->pad_labels[p][b], 32);
    }
  } else if (binds_profile_is(m, "nes")) {
    for (int b = 0; b < 8; ++b)
      key_label(m->key_labels[p][b], tre_nes_binds_get(file, p, b));
  } else if (binds_profile_is(m, "genesis")) {
    for (int b = 0; b < 12; ++b) {
      key_label(m->key_labels[p][b], tre_genesis_binds_get_key(file, p, b));
      int kind = 0, code = 0, dir = 0;
      tre_genesis_binds_get_pad(file, p, b, &kind, &code, &dir);
      genesis_pad_label(m->pad_labels[p][b], kind, code, dir);
    }
  } else if (is_gb(m)) {
    // The gb store has no player index, so its labels go to the first player alone.
    if (p == 0)
      for (int b = 0; b < 8; ++b)
        key_label(m->key_labels[0][b], tre_gb_binds_get(file, b));
  } else if (binds_profile_is(m, "n64")) {
    // The n64 bindings are kept per device: players with the same input source show the same map.
    const int d = pad_source(m, p) ? 1 : 0;
    for (int f = 0; f < 18; ++f) {
      int kind = 0, code = -1;
      tre_n64_binds_get(file, d, f, 0, &kind, &code);
      tre_n64_binds_label(kind, code, m->key_labels[p][f], 32);
      tre_n64_binds_get(file, d, f, 1, &kind, &code);
      tre_n64_binds_label(kind, code, m->key_labels2[p][f], 32);
    }
  } else if (player <= 2) {
    const bool gba = binds_profile_is(m, "gba");
    const int *table = gba ? kGbaKbIndex : kKbIndexSnes;
    const int n = gba ? 10 : 12;
    for (int i = 0; i < n; ++i)
      key_label(m->key_labels[p][i], trellis_keybinds_get_button(player, table[i]));
    if (binds_profile_is(m, "snes")) {
      // Read once per player, outside the loop, because the call parses the config file again.
      const std::vector<std::string> order = snes_gamepad_read_config_order(p);
      for (int i = 0; i < 12; ++i)
        snes_pad_label(m->pad_labels[p][i], order[kSnesUiToGamepadConfig[i]]);
    }
  }
}

extern "C" {

void launcher_binds_load(LauncherModel *m, const char *config_path, const char *keybinds_path) {
  // The paths must be set before anything else: bind_file and psx_input_ini_path read them, and so
  // do the store calls and labels further down. They are kept even when the model is null.
  g_launcher_config_path = kept(g_config_copy, config_path);
  g_launcher_keybinds_path = kept(g_keybinds_copy, keybinds_path);
  if (!m)
    return;
  const char *file = bind_file(m);
  if (binds_profile_is(m, "psx")) {
    tre_psx_binds_init(file);
    tre_psx_pad_binds_init(psx_input_ini_path());
    launcher_binds_hydrate_psx_pad_names(m);
  } else if (binds_profile_is(m, "n64")) {
    tre_n64_binds_init(file);
  } else if (binds_profile_is(m, "nes")) {
    tre_nes_binds_init(file);
    // Both flags start as on, in case the store leaves them unset.
    int mouse = 1, crosshair = 1;
    tre_nes_zapper_get(file, &mouse, &crosshair);
    m->zapper_mouse = mouse != 0;
    m->zapper_crosshair = crosshair != 0;
  } else if (binds_profile_is(m, "genesis")) {
    tre_genesis_binds_init(file);
  } else if (is_gb(m)) {
    tre_gb_binds_init(file);
  } else {
    trellis_keybinds_init(nullptr);
  }
  // The labels are read after the store of the profile has been initialised above.
  reload_all(m);
  // reload_player_display does not touch the camera labels, so they need their own pass.
  if (binds_profile_is(m, "nes"))
    refresh_camera_labels(m);
  binds_load_hotkey_labels(m);
}

void launcher_binds_refresh(LauncherModel *m) {
  if (m)
    reload_all(m);
}

void launcher_binds_set_button(LauncherModel *m, int player, int button, int code) {
  if (!m)
    return;
  // The n64 and psx calls check their own arguments and accept players up to 8, so they branch off
  // before the two-player limit below.
  if (binds_profile_is(m, "n64")) {
    launcher_binds_set_field(m, player, button, 0, 1, code);
    return;
  }
  if (binds_profile_is(m, "psx")) {
    launcher_binds_set_button_slot(m, player, button, 0, code);
    return;
  }
  if (player < 1 || player > 2 || button < 0)
    return;
  const int p = player - 1;
  const char *file = bind_file(m);
  if (binds_profile_is(m, "nes")) {
    if (button >= 8)
      return;
    tre_nes_binds_set(file, p, button, code);
  } else if (binds_profile_is(m, "genesis")) {
    if (button >= 12)
      return;
    tre_genesis_binds_set_key(file, p, button, code);
  } else if (is_gb(m)) {
    if (player != 1 || button >= 8)
      return;
    tre_gb_binds_set(file, button, code);
  } else {
    const bool gba = binds_profile_is(m, "gba");
    if (button >= (gba ? 10 : 12))
      return;
    // This store keeps changes in memory until it is saved, whereas the calls above take the file
    // directly. The index goes through the same table that reload_player_display reads with.
    trellis_keybinds_set_button(player, (gba ? kGbaKbIndex : kKbIndexSnes)[button], code);
    trellis_keybinds_save();
  }
  key_label(m->key_labels[p][button], code);
}

// Slot 1 updates the second label; other slots update the first. Calls for other profiles, players
// or buttons out of range change nothing.
void launcher_binds_set_button_slot(LauncherModel *m, int player, int button, int slot, int code) {
  if (!m || !binds_profile_is(m, "psx") || !valid_player(player) || button < 0 || button >= 24)
    return;
  const int p = player - 1;
  tre_psx_binds_set_slot(bind_file(m), p, button, slot, code);
  // The store keeps five players; the label shows what it kept.
  key_label((slot == 1 ? m->key_labels2 : m->key_labels)[p][button], tre_psx_binds_get_slot(bind_file(m), p, button, slot));
}

void launcher_binds_set_field(LauncherModel *m, int player, int field, int slot, int kind, int code) {
  if (!m || !binds_profile_is(m, "n64") || !valid_player(player) || field < 0 || field >= 18)
    return;
  // Writes to the map of the device the player currently uses, not to the player. That is why the
  // labels of all players are reloaded next.
  tre_n64_binds_set(bind_file(m), pad_source(m, player - 1) ? 1 : 0, field, slot, kind, code);
  reload_all(m);
}

void launcher_binds_set_pad_button(LauncherModel *m, int player, int button, int kind, int code, int direction) {
  if (!m || !valid_player(player))
    return;
  const int p = player - 1;
  if (binds_profile_is(m, "psx")) {
    const char *guid = m->settings.gamepad_guid[p];
    // The bindings are filed under the GUID, so without an assigned gamepad there is nothing to
    // store them under.
    if (button < 0 || button >= 24 || !guid[0])
      return;
    tre_psx_pad_binds_set(psx_input_ini_path(), guid, button, kind, code, direction);
    tre_psx_pad_binds_remember(psx_input_ini_path(), guid, m->gamepad_name[p], -1);
    tre_psx_pad_binds_label(psx_input_ini_path(), guid, button, m->pad_labels[p][button], 32);
  } else if (binds_profile_is(m, "snes")) {
    if (player > 2 || button < 0 || button >= 12)
      return;
    // Indexed by the SDL gamepad button code, so the order must follow SDL's: 0 is the south
    // button ("A"), 9 the left shoulder, 11 the D-pad's up.
    static const char *const kButtons[15] = {"A",  "B",  "X",  "Y",      "Back",     "Guide",    "Start",    "L3",
                                             "R3", "Lb", "Rb", "DpadUp", "DpadDown", "DpadLeft", "DpadRight"};
    const char *token = nullptr;
    if (kind == 1 && code >= 0 && code < 15)
      token = kButtons[code];
    else if (kind == 2 && direction >= 0 && (code == 4 || code == 5))
      token = code == 4 ? "L2" : "R2";
    if (!token)
      return;
    // The file is read again so that the other eleven slots survive the rewrite. A token already
    // used in another slot stays there as well.
    std::vector<std::string> order = snes_gamepad_read_config_order(p);
    order[kSnesUiToGamepadConfig[button]] = token;
    snes_gamepad_write_config_order(p, order);
    snes_pad_label(m->pad_labels[p][button], token);
  } else if (binds_profile_is(m, "genesis")) {
    if (player > 2 || button < 0 || button >= 12)
      return;
    tre_genesis_binds_set_pad(bind_file(m), p, button, kind, code, direction);
    genesis_pad_label(m->pad_labels[p][button], kind, code, direction);
  }
}

// Returns 1 just for an n64 player whose input source is the gamepad; a null model or an invalid
// player gives 0.
int launcher_binds_wants_pad_capture(const LauncherModel *m, int player) {
  return m && binds_profile_is(m, "n64") && valid_player(player) && pad_source(m, player - 1) ? 1 : 0;
}

void launcher_binds_reset_player(LauncherModel *m, int player) {
  if (!m)
    return;
  const char *file = bind_file(m);
  if (binds_profile_is(m, "n64")) {
    if (!valid_player(player))
      return;
    // Resets the whole device map, which also changes what other players on that device see, hence
    // the full reload.
    tre_n64_binds_reset_device(file, pad_source(m, player - 1) ? 1 : 0);
    reload_all(m);
    return;
  }
  if (binds_profile_is(m, "psx")) {
    if (!valid_player(player))
      return;
    // With a gamepad assigned, the reset covers that gamepad's bindings and leaves the keys alone;
    // without one, it covers the player's keys.
    const char *guid = m->settings.gamepad_guid[player - 1];
    if (guid[0])
      tre_psx_pad_binds_reset(psx_input_ini_path(), guid);
    else
      tre_psx_binds_reset(file, player - 1);
  } else {
    if (player < 1 || player > 2)
      return;
    const int p = player - 1;
    if (binds_profile_is(m, "nes")) {
      tre_nes_binds_reset(file, p);
    } else if (binds_profile_is(m, "genesis")) {
      tre_genesis_binds_reset(file, p);
    } else if (is_gb(m)) {
      if (player != 1)
        return;
      tre_gb_binds_reset(file);
    } else {
      trellis_keybinds_reset_player(player);
      trellis_keybinds_save();
      // The snes keys and pad inputs live in different files, so a reset has to write both.
      if (binds_profile_is(m, "snes"))
        snes_gamepad_reset_player(p);
    }
  }
  reload_player_display(m, player);
}

// Takes no model and so cannot ask bind_file; the fallback name repeats the one bind_file gives
// for the nes profile. Both flags are written together.
void launcher_binds_set_zapper(int mouse, int crosshair) {
  tre_nes_zapper_set(g_launcher_keybinds_path && g_launcher_keybinds_path[0] ? g_launcher_keybinds_path : "keybinds.ini",
                     mouse, crosshair);
}

void launcher_binds_set_camera(LauncherModel *m, int index, int code) {
  if (!m || !binds_profile_is(m, "nes") || index < 0 || index >= 12)
    return;
  tre_nes_camera_bind_set(bind_file(m), index, code);
  // The label comes from the code just passed in, without reading the store again.
  key_label(m->camera_labels[index], code);
}

void launcher_binds_reset_camera(LauncherModel *m) {
  if (!m || !binds_profile_is(m, "nes"))
    return;
  tre_nes_camera_bind_reset(bind_file(m));
  // A reset can change any of the twelve keys, so the labels are read back from the store.
  refresh_camera_labels(m);
}

void launcher_binds_refresh_camera(LauncherModel *m) {
  if (m && binds_profile_is(m, "nes"))
    refresh_camera_labels(m);
}

}  // extern "C"
