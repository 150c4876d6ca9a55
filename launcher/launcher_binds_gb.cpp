// The Game Boy binding store: lines "keyboard.<action>.0=key:<scancode>" (or "=none") in
// runtime_prefs.ini among the runtime's other lines, which stay as they are.
#include <SDL3/SDL_scancode.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "launcher/launcher_binds_other.h"
#include "launcher/launcher_binds_text.h"

namespace bt = launcher_binds_text;

namespace {

// Holds eight scancodes in s_gb_binds and mirrors them to a preferences file. The first get or set
// loads them through ensure: the defaults first, then the file's entries on top. A set changes one
// slot in memory and then rewrites the eight lines; a reset does the same with the defaults. The
// path matters for loading at that first call, and later sets and resets use it for writing.
const char *const kGbActionName[8] = {"up", "down", "left", "right", "a", "b", "start", "select"};
const int kGbDefaults[8] = {SDL_SCANCODE_UP, SDL_SCANCODE_DOWN, SDL_SCANCODE_LEFT,   SDL_SCANCODE_RIGHT,
                            SDL_SCANCODE_Z,  SDL_SCANCODE_X,    SDL_SCANCODE_RETURN, SDL_SCANCODE_BACKSPACE};

// Indexed like kGbActionName; 0 means unbound and is written as "none".
int s_gb_binds[8];
bool s_gb_binds_init;

std::string key_of(int k) { return std::string("keyboard.") + kGbActionName[k] + ".0"; }

// Works over the current store, so a key the file lacks, or one whose value is neither "key:..."
// nor "none", keeps what it held. "key:29" is read from offset 4 and gives 29.
void gb_load_prefs(const char *path) {
  bt::read_entries(path, "r", 256, [](const std::string &) {}, [](const std::string &key, const std::string &value) {
    for (int k = 0; k < 8; ++k) {
      if (key != key_of(k)) continue;
      if (value.rfind("key:", 0) == 0) s_gb_binds[k] = std::atoi(value.c_str() + 4);
      else if (value == "none") s_gb_binds[k] = 0;
    }
  });
}

// The line sets key: after leading blanks the key, optional blanks, "=".
bool sets(const std::string &line, const std::string &key) {
  size_t i = line.find_first_not_of(" \t");
  if (i == std::string::npos || line.compare(i, key.size(), key) != 0) return false;
  // The first character after the key and blanks must be "=", so "keyboard.a.0" does not match a
  // line for "keyboard.a.01".
  i = line.find_first_not_of(" \t", i + key.size());
  return i != std::string::npos && line[i] == '=';
}

void gb_write_prefs(const char *path) {
  std::vector<std::string> lines;
  if (!path || !path[0] || !bt::read_lines(path, lines)) return;  // a file it cannot read stays as it is
  for (int k = 0; k < 8; ++k) {
    const std::string line = key_of(k) + (s_gb_binds[k] ? "=key:" + std::to_string(s_gb_binds[k]) : "=none");
    bool found = false;
    for (std::string &l : lines)
      if (sets(l, key_of(k))) {
        l = line;
        found = true;
        break;
      }
    if (!found) lines.push_back(line);
  }
  bt::write_lines(path, lines);
}

void ensure(const char *path) {
  if (!s_gb_binds_init) tre_gb_binds_init(path);
}

}  // namespace

extern "C" {

void tre_gb_binds_init(const char *path) {
  for (int k = 0; k < 8; ++k) s_gb_binds[k] = kGbDefaults[k];
  s_gb_binds_init = true;
  if (path && path[0]) gb_load_prefs(path);
}

int tre_gb_binds_get(const char *path, int key) {
  ensure(path);
  return key >= 0 && key < 8 ? s_gb_binds[key] : 0;
}

void tre_gb_binds_set(const char *path, int key, int scancode) {
  // The load must come first because the write covers all eight keys: without it the other seven
  // would still be 0 and go out as "none".
  ensure(path);
  if (key < 0 || key >= 8) return;
  s_gb_binds[key] = scancode;
  if (path && path[0]) gb_write_prefs(path);
}

void tre_gb_binds_reset(const char *path) {
  for (int k = 0; k < 8; ++k) s_gb_binds[k] = kGbDefaults[k];
  // No load is needed here, since the defaults replace the whole store; setting the flag keeps a
  // later ensure from loading again.
  s_gb_binds_init = true;
  if (path && path[0]) gb_write_prefs(path);
}
}
