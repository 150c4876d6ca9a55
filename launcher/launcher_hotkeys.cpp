// The 16 host hotkeys: their labels from config.ini's [KeyMap] and a captured chord written back.
#include <SDL3/SDL.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/launcher_bind_files.h"
#include "launcher/launcher_binds.h"
#include "launcher/launcher_binds_internal.h"

namespace {

// Keeps the hotkey labels in the model and the [KeyMap] section of the hotkey file in step.
// Loading puts the default labels in first and then overlays the values found in the file; setting
// one turns a captured key and its modifiers into text, writes it to the file and refreshes that
// label. One index ties together the key names, the defaults and the model's labels, so their
// order must match.
constexpr int kHotkeys = 16;
const char *const kHotkeyKey[kHotkeys] = {"Fullscreen",    "Reset",         "Pause",         "PauseDimmed",
                                          "Turbo",         "WindowBigger",  "WindowSmaller", "VolumeUp",
                                          "VolumeDown",    "DisplayPerf",   "ToggleRenderer", "SolarBrighter",
                                          "SolarDimmer",   "SolarLive",     "Rewind",        "SaveStateMenu"};
const char *const kHotkeyDef[kHotkeys] = {"Alt+Return", "Ctrl+R",   "Shift+P", "P", "Tab", "",   "", "Keypad +",
                                          "Keypad -",   "F",        "R",       "",  "",    "",   "F8", "F7"};

// With an empty lead set, a text made up only of trail characters gives npos - 0 + 1, which wraps
// to 0, so the result is empty.
std::string strip(const std::string &s, const char *lead, const char *trail) {
  const size_t b = s.find_first_not_of(lead);
  if (b == std::string::npos)
    return std::string();
  return s.substr(b, s.find_last_not_of(trail) - b + 1);
}

}  // namespace

void binds_load_hotkey_labels(LauncherModel *m) {
  for (int i = 0; i < kHotkeys; ++i)
    binds_label(m->hotkey_labels[i], 32, kHotkeyDef[i]);
  std::string text;
  if (launcher_bind_files::read_whole(binds_hotkey_file(), text) != launcher_bind_files::Read::ok)
    return;
  bool in = false;
  for (const std::string &raw : launcher_bind_files::split_lines(text)) {
    const std::string line = strip(raw, " \t", "\t\r ");
    if (line.empty() || line[0] == '#')
      continue;
    if (line[0] == '[') {
      // For "[KeyMap]" the bracket is at 7, so 6 characters are taken. The section name matches in
      // any letter case.
      const std::string name = line.substr(1, line.find(']') - 1);
      in = name.size() == 6 && !strncasecmp(name.c_str(), "KeyMap", 6);
      continue;
    }
    const size_t eq = line.find('=');
    if (!in || eq == std::string::npos)
      continue;
    const std::string key = strip(line.substr(0, eq), "", " \t");
    std::string value = strip(line.substr(eq + 1), " \t", "");
    // A # starts a comment inside a value too: "F5 # quick" becomes "F5".
    value = strip(value.substr(0, value.find('#')), "", " \t");
    // Lengths are compared first, so "Pause" does not match "PauseDimmed". When a key is repeated,
    // the later line wins.
    for (int i = 0; i < kHotkeys; ++i)
      if (key.size() == std::strlen(kHotkeyKey[i]) && !strncasecmp(key.c_str(), kHotkeyKey[i], key.size()))
        binds_label(m->hotkey_labels[i], 32, value.c_str());
  }
}

extern "C" void launcher_binds_set_hotkey(LauncherModel *m, int index, int keycode, int modifiers) {
  if (!m || index < 0 || index >= kHotkeys)
    return;
  std::string text;
  // Keycode 0, or a key SDL has no name for, leaves the text empty; the file then gets an empty
  // value and the label reads "(unbound)".
  if (keycode != 0) {
    const char *name = SDL_GetKeyName((SDL_Keycode)keycode);
    // SDL names these with the comma that separates a value's chords.
    if (keycode == SDLK_COMMA)
      name = "Comma";
    else if (keycode == SDLK_KP_COMMA)
      name = "Keypad Comma";
    if (name && name[0]) {
      // Modifiers are written in a fixed order whatever order they were pressed in, as in
      // "Ctrl+Shift+R".
      if (modifiers & SDL_KMOD_CTRL)
        text += "Ctrl+";
      if (modifiers & SDL_KMOD_ALT)
        text += "Alt+";
      if (modifiers & SDL_KMOD_SHIFT)
        text += "Shift+";
      text = (text + name).substr(0, 63);
    }
  }
  launcher_ini_kv_write(binds_hotkey_file(), "KeyMap", kHotkeyKey[index], text.c_str());
  binds_label(m->hotkey_labels[index], 32, text.empty() ? "(unbound)" : text.c_str());
}
