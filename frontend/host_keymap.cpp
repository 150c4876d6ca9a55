// Host hotkeys: the chord table read from config.ini's KeyMap section with its defaults, the
// matchers for key events and the held keyboard, labels, and the gamepad chord encoding.
#include "frontend/host_keymap.h"

#include <SDL3/SDL.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "frontend/host_files.h"
#include "frontend/host_input.h"
#include "platform/platform.h"

namespace {

// Turns text such as "Ctrl+R" into chords held in one static table, and answers whether an
// action's chord is pressed. Loading empties the rows, parses the file's values into them, then
// fills rows still empty from their defaults; lookups go through action_at, which loads the
// defaults first if nothing has been loaded. Key events are tested by key code or scan code and
// the held keyboard by scan code, both with an exact match of modifier kinds. Gamepad bindings
// stand apart from the table: one integer encodes the chord, read from the player's open gamepad.
constexpr int kMaxChords = 4;
constexpr int16_t kPadAxisPress = 16000; // stick travel that counts as pressed for a pad binding
// Also the width of the button mask in a chord binding, so it must stay below 31 for 1 <<
// kPadButtons to fit an int.
constexpr int kPadButtons = 26;

// A count of 0 marks a row as not set, which is what makes fill_defaults copy the defaults in;
// entries of chords at or past count may be stale.
struct Action {
  const char *key;
  HostChord defaults[2];
  int default_count;
  HostChord chords[kMaxChords];
  int count;
};

// Rows are indexed by HostAction, so their order must follow the enum. A row left out would have a
// null key, which the loader's name comparison would pass to strlen. Each chord is key code, scan
// code, modifiers.
Action s_actions[HOST_ACTION_COUNT] = {
    {"Fullscreen", {{0x0D, 40, HOST_MOD_ALT}, {0x66, 9, HOST_MOD_CTRL}}, 2, {}, 0},
    {"Turbo", {{0x09, 43, 0}}, 1, {}, 0},
    {"VolumeUp", {{0x40000057, 87, 0}}, 1, {}, 0},
    {"VolumeDown", {{0x40000056, 86, 0}}, 1, {}, 0},
    {"DisplayPerf", {{0x66, 9, 0}}, 1, {}, 0},
    {"Rewind", {}, 0, {}, 0},
    {"SaveStateMenu", {{0x40000040, 64, 0}}, 1, {}, 0},
    // The launcher's KeyMap names and defaults where it has them (Pause Shift+P, PauseDimmed P,
    // Reset Ctrl+R); Escape for the overlay, F12 and Ctrl+Q as players of other emulators expect.
    {"Menu", {{0x1B, 41, 0}}, 1, {}, 0},
    {"Pause", {{0x70, 19, HOST_MOD_SHIFT}}, 1, {}, 0},
    {"PauseDimmed", {{0x70, 19, 0}}, 1, {}, 0},
    {"Reset", {{0x72, 21, HOST_MOD_CTRL}}, 1, {}, 0},
    {"Screenshot", {{0x40000045, 69, 0}}, 1, {}, 0},
    {"Quit", {{0x71, 20, HOST_MOD_CTRL}}, 1, {}, 0},
};
bool s_loaded;

// The casts to unsigned char matter: tolower is undefined for negative values, which a plain char
// can hold for non-ASCII bytes.
bool iequals(const std::string &a, const char *b) {
  const size_t n = std::strlen(b);
  if (a.size() != n)
    return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower((unsigned char)a[i]) != std::tolower((unsigned char)b[i]))
      return false;
  return true;
}

bool istarts(const std::string &a, const char *prefix) {
  const size_t n = std::strlen(prefix);
  return a.size() >= n && iequals(a.substr(0, n), prefix);
}

// Tests count rather than a separate flag, so a value of "None", or one naming no known key, ends
// with the defaults just like a missing line.
void fill_defaults() {
  for (Action &a : s_actions) {
    if (a.count == 0) {
      for (int i = 0; i < a.default_count; ++i)
        a.chords[i] = a.defaults[i];
      a.count = a.default_count;
    }
  }
}

void ensure_loaded() {
  if (!s_loaded)
    host_keymap_load(nullptr);
}

// Returns null for an index outside the enum; the public functions turn that into 0, a null chord
// list or an empty label.
const Action *action_at(int action) {
  ensure_loaded();
  return action >= 0 && action < HOST_ACTION_COUNT ? &s_actions[action] : nullptr;
}

// The modifier kinds held: Shift, Ctrl and Alt, each from either side; the rest is ignored.
int mod_kinds(int mods) {
  // Widens a one-sided modifier to its both-sides mask, so left Shift (0x1) becomes 0x3 and equals
  // a stored chord's mods. Lock keys drop out and can't spoil the match.
  int k = 0;
  if (mods & HOST_MOD_SHIFT)
    k |= HOST_MOD_SHIFT;
  if (mods & HOST_MOD_CTRL)
    k |= HOST_MOD_CTRL;
  if (mods & HOST_MOD_ALT)
    k |= HOST_MOD_ALT;
  return k;
}

void add_chord(Action &a, std::string element) {
  int mods = 0;
  // Prefixes are peeled off in whatever order they come: "Ctrl+Shift+P" leaves "P" with mods 0xC0
  // | 0x3 = 0xC3.
  for (;;) {
    if (istarts(element, "Shift+"))
      mods |= HOST_MOD_SHIFT, element.erase(0, 6);
    else if (istarts(element, "Ctrl+"))
      mods |= HOST_MOD_CTRL, element.erase(0, 5);
    else if (istarts(element, "Alt+"))
      mods |= HOST_MOD_ALT, element.erase(0, 4);
    else
      break;
  }
  element = host_trim(element);
  if (element.empty())
    return;
  // The comma keys are written as words, since a comma separates a value's chords.
  if (iequals(element, "Comma") || iequals(element, "Keypad Comma")) {
    // "Comma" has 5 characters, so a longer name here can only be "Keypad Comma".
    const bool keypad = element.size() > 5;
    if (a.count < kMaxChords)
      a.chords[a.count++] = keypad ? HostChord{(int)SDLK_KP_COMMA, (int)SDL_SCANCODE_KP_COMMA, mods}
                                   : HostChord{(int)SDLK_COMMA, (int)SDL_SCANCODE_COMMA, mods};
    return;
  }
  const SDL_Keycode key = SDL_GetKeyFromName(element.c_str());
  if (key == 0) {
    std::fprintf(stderr, "host_keymap: unknown key '%s'\n", element.c_str());
    return;
  }
  // Chords past the fourth are dropped silently. A name without a scan code stores 0, which the
  // matchers never accept as a scan code, leaving the key code to match events.
  if (a.count < kMaxChords)
    a.chords[a.count++] = HostChord{(int)key, (int)SDL_GetScancodeFromName(element.c_str()), mods};
}

void read_value(Action &a, const std::string &value) {
  // Starting over makes a repeated key line replace the earlier one instead of adding to it.
  a.count = 0;
  const std::string v = value.substr(0, 255);
  size_t start = 0;
  // The bound is inclusive so that the step past a trailing comma still ends cleanly: for "F1,"
  // the second pass sees an empty element, then start becomes 4 and the loop stops.
  while (start <= v.size()) {
    size_t comma = v.find(',', start);
    if (comma == std::string::npos)
      comma = v.size();
    const std::string element = host_trim(v.substr(start, comma - start));
    if (!element.empty() && !iequals(element, "(unbound)") && !iequals(element, "None"))
      add_chord(a, element);
    start = comma + 1;
  }
}

// A one-character key name of punctuation becomes a word the menu font can show.
const char *punctuation_word(char c) {
  switch (c) {
  case '\'': case '"': return "APOS";
  case '+': return "PLUS";
  case ',': case '<': return "COMMA";
  case '-': case '_': return "MINUS";
  case '.': case '>': return "DOT";
  case '/': case '?': return "SLASH";
  case ':': case ';': return "SEMI";
  case '=': return "EQUAL";
  case '[': case '{': return "LBRK";
  case '\\': case '|': return "BSLH";
  case ']': case '}': return "RBRK";
  case '`': case '~': return "GRAVE";
  default: return nullptr;
  }
}

} // namespace

extern "C" {

void host_keymap_load(const char *path) {
  for (Action &a : s_actions)
    a.count = 0;
  // Set even when no file opens; otherwise the next lookup would run ensure_loaded and reload over
  // this result.
  s_loaded = true;
  FILE *f = path && *path ? plat_fopen_regular(path) : nullptr;
  if (f) {
    char line[512];
    bool active = false;
    while (std::fgets(line, sizeof line, f)) {
      std::string s = line;
      const size_t lead = s.find_first_not_of(" \t");
      if (lead == std::string::npos)
        continue;
      s.erase(0, lead);
      if (s[0] == '\r' || s[0] == '\n' || s[0] == '#' || s[0] == ';')
        continue;
      if (s[0] == '[') {
        const size_t close = s.find(']');
        // Any other section header turns reading off again, so keys count only between [KeyMap]
        // and the next header.
        active = iequals(s.substr(1, close == std::string::npos ? std::string::npos : close - 1), "KeyMap");
        continue;
      }
      const size_t eq = s.find('=');
      if (!active || eq == std::string::npos)
        continue;
      const std::string key = host_trim(s.substr(0, eq)), value = host_trim(s.substr(eq + 1));
      for (Action &a : s_actions)
        if (iequals(key, a.key))
          read_value(a, value);
    }
    std::fclose(f);
  }
  fill_defaults();
}

int host_keymap_chords(int action, const HostChord **chords) {
  const Action *a = action_at(action);
  if (chords)
    *chords = a ? a->chords : nullptr;
  return a ? a->count : 0;
}

int host_keymap_match_event(int action, int keycode, int scancode, int mods) {
  const Action *a = action_at(action);
  if (!a)
    return 0;
  for (int i = 0; i < a->count; ++i) {
    const HostChord &c = a->chords[i];
    // Scan code 0 means unknown and is excluded, or it would match each chord that has no scan
    // code. host_keymap_match relies on this by passing 0.
    const bool key = keycode == c.keycode || (scancode > 0 && scancode == c.scancode);
    // Equality, not a subset test: key 0x66 with Ctrl is Fullscreen while the same key alone is
    // DisplayPerf, and Ctrl+Shift matches neither.
    if (key && mod_kinds(mods) == c.mods)
      return 1;
  }
  return 0;
}

int host_keymap_down(int action, const bool *keys, int mods) {
  const Action *a = action_at(action);
  if (!a || !keys)
    return 0;
  for (int i = 0; i < a->count; ++i) {
    const HostChord &c = a->chords[i];
    // The range keeps the index inside SDL's 512-entry keyboard state and skips the unknown scan
    // code 0.
    if (c.scancode >= 1 && c.scancode <= 511 && keys[c.scancode] && mod_kinds(mods) == c.mods)
      return 1;
  }
  return 0;
}

int host_keymap_match(int action, int keycode, int mods) { return host_keymap_match_event(action, keycode, 0, mods); }

const char *host_keymap_label(int action, char *buf, size_t size) {
  if (!buf || size == 0)
    return "";
  buf[0] = '\0';
  const Action *a = action_at(action);
  if (!a)
    return buf;
  if (a->count == 0) {
    if (action == HOST_ACTION_SAVE_STATE_MENU)
      std::snprintf(buf, size, "F7");
    return buf;
  }
  const HostChord &c = a->chords[0];
  std::string label;
  if (c.mods & HOST_MOD_CTRL)
    label += "Ctrl+";
  if (c.mods & HOST_MOD_ALT)
    label += "Alt+";
  if (c.mods & HOST_MOD_SHIFT)
    label += "Shift+";
  const char *name = SDL_GetKeyName((SDL_Keycode)c.keycode);
  std::string key = name && *name ? name : "?";
  if (key.size() == 1)
    if (const char *word = punctuation_word(key[0]))
      key = word;
  // Runs after the punctuation words are in place and limits the key name to ' ' through 'Z'. A
  // non-ASCII letter gives one '?' per UTF-8 byte, whether char is signed or not.
  for (char &ch : key) {
    if (ch >= 'a' && ch <= 'z')
      ch = (char)(ch - 'a' + 'A');
    else if (ch < ' ' || ch > 'Z')
      ch = '?';
  }
  label += key;
  std::snprintf(buf, size, "%s", label.c_str());
  return buf;
}

int hotkey_pad_binding_down(int binding) {
  SDL_Gamepad *pad = g_players.gamepad;
  if (!pad || binding == 0)
    return 0;
  const bool back = SDL_GetGamepadButton(pad, SDL_GAMEPAD_BUTTON_BACK);
  // Single buttons are stored as index + 1 and need Back held too. Binding 5 is Back itself, so
  // Back alone satisfies it.
  if (binding >= 1 && binding <= kPadButtons)
    return back && SDL_GetGamepadButton(pad, (SDL_GamepadButton)(binding - 1));
  if (binding >= 100 && binding <= 111) {
    // Two bindings share an axis, even for negative travel and odd for positive: 102 and 103 both
    // give axis 1, and 111 gives 111 / 2 - 50 = 5.
    const int16_t v = SDL_GetGamepadAxis(pad, (SDL_GamepadAxis)(binding / 2 - 50));
    const bool pushed = (binding & 1) ? v > kPadAxisPress : v < -kPadAxisPress;
    return back && pushed;
  }
  // The value is 1000 plus a button mask, and Back is not implied here: 1080 leaves 80, bits 4 and
  // 6, so buttons 4 and 6 must both be down. Other buttons held at the same time don't matter.
  if (binding > 1000) {
    // A chord names at least one button; bits past the last button alone name none.
    const int mask = (binding - 1000) & ((1 << kPadButtons) - 1);
    if (mask == 0)
      return 0;
    for (int i = 0; i < kPadButtons; ++i)
      if ((mask >> i & 1) && !SDL_GetGamepadButton(pad, (SDL_GamepadButton)i))
        return 0;
    return 1;
  }
  return 0;
}

} // extern "C"
