// Text rules the other consoles' binding stores share.
#include "launcher/launcher_binds_text.h"

#include <SDL3/SDL_keyboard.h>

#include <cctype>
#include <cstring>

#include "launcher/launcher_bind_files.h"
#include "platform/platform.h"

namespace launcher_binds_text {

namespace {

// Turns binding files into trimmed headers and key/value pairs, and translates between scancodes
// and key names. read_entries takes the file a buffer at a time, trims it, drops comments, then
// hands a header name or a split entry to the caller's callbacks in file order. read_lines and
// write_lines instead move the whole file through launcher_bind_files as a list of lines.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::string trim(const std::string &s) {
  size_t b = 0, e = s.size();
  while (b < e && blank(s[b])) ++b;
  while (e > b && blank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

std::string lower(std::string s) {
  // tolower is undefined for a negative char, so each byte goes through unsigned char first.
  for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool is_comment(const std::string &line) {
  const std::string t = trim(line);
  return !t.empty() && (t[0] == '#' || t[0] == ';');
}

bool header(const std::string &line, std::string &name) {
  const std::string t = trim(line);
  const size_t close = t.find(']');
  if (t.empty() || t[0] != '[' || close == std::string::npos) return false;
  name = t.substr(1, close - 1);
  return true;
}

std::string key_name(int scancode) {
  // The range check keeps the cast within SDL's table; SDL answers an unnamed code with an empty
  // string, which becomes "None" too.
  const char *n = scancode > 0 && scancode < SDL_SCANCODE_COUNT ? SDL_GetScancodeName(static_cast<SDL_Scancode>(scancode)) : nullptr;
  return n && n[0] ? n : "None";
}

int key_from_name(const std::string &name) {
  const SDL_Scancode sc = SDL_GetScancodeFromName(name.c_str());
  if (sc != SDL_SCANCODE_UNKNOWN) return sc;
  // The aliases see only names SDL did not know. "None" is not among them and gives 0, so an
  // unbound key survives a round trip through key_name.
  const std::string n = lower(name.substr(0, 31));
  static const struct {
    const char *name;
    int code;
  } kAliases[] = {{"enter", 40},     {"return", 40},    {"tab", 43},        {"space", 44},
                  {"lshift", 225},   {"rshift", 229},   {"lctrl", 224},     {"rctrl", 228},
                  {"backslash", 49}, {"escape", 41},    {"esc", 41},        {"backspace", 42}};
  for (const auto &a : kAliases)
    if (n == a.name) return a.code;
  return 0;
}

bool read_entries(const char *path, const char *mode, size_t line_max,
                  const std::function<void(const std::string &name)> &on_header,
                  const std::function<void(const std::string &key, const std::string &value)> &on_entry) {
  // Only a regular file: a FIFO would hold the read until a writer came.
  FILE *f = path && path[0] && plat_is_regular_file(path) ? std::fopen(path, mode) : nullptr;
  if (!f) return false;
  std::vector<char> buf(line_max);
  while (std::fgets(buf.data(), static_cast<int>(buf.size()), f)) {
    const std::string line = trim(buf.data());
    std::string name;
    if (line.empty() || is_comment(line)) continue;
    if (header(line, name)) {
      on_header(name);
      continue;
    }
    // The first '=' splits the line, so "a = b = c" gives key "a" and value "b = c".
    const size_t eq = line.find('=');
    if (eq != std::string::npos) on_entry(trim(line.substr(0, eq)), trim(line.substr(eq + 1)));
  }
  std::fclose(f);
  return true;
}

bool read_lines(const char *path, std::vector<std::string> &lines) {
  lines.clear();
  std::string text;
  switch (launcher_bind_files::read_whole(path, text)) {
    // A missing file counts as an empty one, while an unreadable file fails, so the caller can
    // avoid treating its contents as empty.
    case launcher_bind_files::Read::missing: return true;
    case launcher_bind_files::Read::unreadable: return false;
    default: break;
  }
  lines = launcher_bind_files::split_lines(text);
  return true;
}

bool write_lines(const char *path, const std::vector<std::string> &lines) {
  std::string text;
  for (const std::string &l : lines) text += l + "\n";
  return launcher_bind_files::write_whole(path, text);
}

}  // namespace launcher_binds_text
