// The Genesis binding store: sections "[input.p1]" and "[input.p2]" of settings.ini with a key
// line and a pad line per button. A change rewrites the player's lines in place and keeps every
// other line of the file.
#include <SDL3/SDL_scancode.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/launcher_binds_other.h"
#include "launcher/launcher_binds_text.h"

namespace bt = launcher_binds_text;

namespace {

// Holds a scancode and a pad binding per button for two players and mirrors them to a settings
// file. The first access loads both players, defaults first and the file's entries over them. A
// set or reset changes memory and then has gen_write_player bring that player's 24 lines in the
// file up to date. The store is shared by all calls, so a different path on a later call does not
// reload it; that takes tre_genesis_binds_init.
constexpr int kButtons = 12;
const char *const kGenKeyName[kButtons] = {"Up", "Down", "Left", "Right", "A", "B", "C", "Start", "X", "Y", "Z", "Mode"};
const int kGenDefaultKeyP1[kButtons] = {SDL_SCANCODE_UP, SDL_SCANCODE_DOWN, SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT,
                                        SDL_SCANCODE_Z,  SDL_SCANCODE_X,    SDL_SCANCODE_C,    SDL_SCANCODE_RETURN,
                                        SDL_SCANCODE_A,  SDL_SCANCODE_S,    SDL_SCANCODE_D,    SDL_SCANCODE_BACKSPACE};
const int kGenDefaultKeyP2[kButtons] = {SDL_SCANCODE_I, SDL_SCANCODE_K, SDL_SCANCODE_J,     SDL_SCANCODE_L,
                                        SDL_SCANCODE_N, SDL_SCANCODE_M, SDL_SCANCODE_COMMA, SDL_SCANCODE_RSHIFT,
                                        SDL_SCANCODE_U, SDL_SCANCODE_O, SDL_SCANCODE_P,     SDL_SCANCODE_SLASH};

// The direction is 0 unless the kind is an axis.
struct Pad {
  int kind, value, direction;  // kind 0 none, 1 button, 2 axis (direction -1 or +1)
};
const Pad kGenDefaultPad[kButtons] = {{1, 11, 0}, {1, 12, 0}, {1, 13, 0}, {1, 14, 0}, {1, 1, 0},  {1, 0, 0},
                                      {1, 2, 0},  {1, 6, 0},  {1, 3, 0},  {1, 9, 0},  {1, 10, 0}, {1, 4, 0}};

int s_key[2][kButtons];
Pad s_pad[2][kButtons];
bool s_init;

void defaults(int p) {
  for (int b = 0; b < kButtons; ++b) {
    s_key[p][b] = (p == 0 ? kGenDefaultKeyP1 : kGenDefaultKeyP2)[b];
    s_pad[p][b] = kGenDefaultPad[b];
  }
}

// The match is exact, including case; -1 stands for an unknown name.
int button_index(const std::string &name) {
  for (int b = 0; b < kButtons; ++b)
    if (name == kGenKeyName[b]) return b;
  return -1;
}

// Reads what pad_field writes. "axis:3:-" has its last colon at index 6 and "-" at 7, which gives
// {2, 3, -1}. "axis:3" has just the colon at index 4, followed by "3", so the direction falls back
// to +1. Text with neither prefix, "none" included, is unbound.
Pad parse_pad(const std::string &v) {
  if (v.rfind("button:", 0) == 0) return {1, std::atoi(v.c_str() + 7), 0};
  if (v.rfind("axis:", 0) == 0) {
    const size_t last = v.rfind(':');
    return {2, std::atoi(v.c_str() + 5), last + 1 < v.size() && v[last + 1] == '-' ? -1 : 1};
  }
  return {0, 0, 0};
}

void gen_load_ini(const char *path) {
  defaults(0);
  defaults(1);
  // Entries before the first header, or under a section other than the two players', are skipped
  // while this is -1.
  int player = -1;
  bt::read_entries(
      path, "rb", 512, [&](const std::string &name) { player = name == "input.p1" ? 0 : name == "input.p2" ? 1 : -1; },
      [&](const std::string &key, const std::string &value) {
        // "key." and "pad." are both four characters long, so one cut serves both: "key.Start"
        // leaves "Start", index 7. The size test keeps substr within the string.
        const int b = player >= 0 && key.size() > 4 ? button_index(key.substr(4)) : -1;
        if (b < 0) return;
        if (key.rfind("key.", 0) == 0) s_key[player][b] = std::atoi(value.c_str());
        else if (key.rfind("pad.", 0) == 0) s_pad[player][b] = parse_pad(value);
      });
}

std::string pad_field(const Pad &p) {
  char buf[48];
  if (p.kind == 1) std::snprintf(buf, sizeof buf, "button:%d", p.value);
  else if (p.kind == 2) std::snprintf(buf, sizeof buf, "axis:%d:%c", p.value, p.direction < 0 ? '-' : '+');
  else std::snprintf(buf, sizeof buf, "none");
  return buf;
}

// For a blank line this returns the line's length, which is still a valid start for compare: it
// compares an empty piece and finds no match instead of throwing.
size_t lead(const std::string &s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  return i;
}

// The line sets key: after leading blanks the key, optional blanks, "=".
bool sets(const std::string &line, const std::string &key) {
  size_t i = lead(line);
  if (line.compare(i, key.size(), key) != 0) return false;
  i += key.size();
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  return i < line.size() && line[i] == '=';
}

void gen_write_player(const char *path, int p) {
  std::vector<std::string> lines;
  if (!path || !path[0] || !bt::read_lines(path, lines)) return;  // a file it cannot read stays as it is
  // The lines the player's section must hold, 12 keys and then 12 pads, in the order they are
  // added to a new section.
  std::vector<std::pair<std::string, std::string>> want;
  for (int b = 0; b < kButtons; ++b) want.push_back({std::string("key.") + kGenKeyName[b], std::to_string(s_key[p][b])});
  for (int b = 0; b < kButtons; ++b) want.push_back({std::string("pad.") + kGenKeyName[b], pad_field(s_pad[p][b])});
  const std::string head = "[input.p" + std::to_string(p + 1) + "]";
  // Finds the section header by prefix after leading blanks, so text behind the "]" does not hide
  // it. Reaching lines.size() means there is no such section.
  size_t h = 0;
  while (h < lines.size() && lines[h].compare(lead(lines[h]), head.size(), head) != 0) ++h;
  if (h == lines.size()) {
    // Separates the new section from the text before it, unless the file is empty or already ends
    // in a blank line.
    if (!lines.empty() && !lines.back().empty()) lines.push_back("");
    lines.push_back(head);
    for (const auto &[k, v] : want) lines.push_back(k + " = " + v);
  } else {
    for (const auto &[k, v] : want) {
      // The scan starts again at the header for each entry because an insert shifts the lines
      // after it. It stops at the next line that begins with "[".
      size_t end = h + 1, last = h;
      bool done = false;
      for (; end < lines.size() && lines[end].compare(lead(lines[end]), 1, "[") != 0; ++end) {
        // Remembers the last line with text, so that a missing entry goes before the blank lines
        // that close the section. With the header at 10, entries at 11 and 12, a blank at 13 and
        // the next header at 14, the new line is inserted at 13.
        if (lead(lines[end]) < lines[end].size()) last = end;
        if (!done && sets(lines[end], k)) {
          lines[end] = k + " = " + v;
          done = true;
        }
      }
      if (!done) lines.insert(lines.begin() + static_cast<long>(last + 1), k + " = " + v);
    }
  }
  bt::write_lines(path, lines);
}

void ensure(const char *path) {
  if (!s_init) tre_genesis_binds_init(path);
}

bool ok(int player, int button) { return player >= 0 && player < 2 && button >= 0 && button < kButtons; }

}  // namespace

extern "C" {

// Reads the file again on each call and drops what was in memory, whether or not it was loaded
// before.
void tre_genesis_binds_init(const char *path) {
  gen_load_ini(path);
  s_init = true;
}

int tre_genesis_binds_get_key(const char *path, int player, int button) {
  ensure(path);
  return ok(player, button) ? s_key[player][button] : 0;
}

void tre_genesis_binds_get_pad(const char *path, int player, int button, int *kind, int *value, int *direction) {
  ensure(path);
  // A player or button out of range reads as kind 0, the same as an unbound one.
  const Pad p = ok(player, button) ? s_pad[player][button] : Pad{0, 0, 0};
  if (kind) *kind = p.kind;
  if (value) *value = p.value;
  if (direction) *direction = p.direction;
}

void tre_genesis_binds_set_key(const char *path, int player, int button, int scancode) {
  // Loaded before the change because the write covers all of the player's bindings, not just this
  // one.
  ensure(path);
  if (!ok(player, button)) return;
  s_key[player][button] = scancode;
  gen_write_player(path, player);
}

void tre_genesis_binds_set_pad(const char *path, int player, int button, int kind, int value, int direction) {
  ensure(path);
  if (!ok(player, button)) return;
  // Normalised to the form parse_pad returns: an axis gets -1 or +1, with 0 counted as +1, and
  // other kinds get 0.
  s_pad[player][button] = {kind, value, kind == 2 ? (direction < 0 ? -1 : 1) : 0};
  gen_write_player(path, player);
}

void tre_genesis_binds_reset(const char *path, int player) {
  // Gives the other player the file's bindings before this player's row goes back to the defaults.
  ensure(path);
  if (player < 0 || player > 1) return;
  defaults(player);
  gen_write_player(path, player);
}
}
