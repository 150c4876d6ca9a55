// What the other consoles' binding stores share: trimming, lower case, the name of a key and a
// key from its name with the stores' aliases. Launcher thread only.
#pragma once

#include <SDL3/SDL_scancode.h>

#include <cstdio>
#include <functional>

#include <string>
#include <vector>

namespace launcher_binds_text {

// Spaces, tabs, carriage returns and newlines removed at both ends.
std::string trim(const std::string &s);
std::string lower(std::string s);
// A comment line: "#" or ";" after leading blanks.
bool is_comment(const std::string &line);
// The text of a "[name]" line (after trimming), or "" with false.
bool header(const std::string &line, std::string &name);
// SDL's scancode name, "None" for 0 or a code SDL cannot name.
std::string key_name(int scancode);
// SDL's scancode for a key name, else the aliases ("enter", "lshift", "esc", ...), else 0.
int key_from_name(const std::string &name);
// Reads the file's lines of fewer than line_max characters, trimmed, skipping blank and comment
// lines: a "[name]" line goes to on_header, a "key = value" line to on_entry with both trimmed,
// any other line nowhere. False when the file does not open.
bool read_entries(const char *path, const char *mode, size_t line_max,
                  const std::function<void(const std::string &name)> &on_header,
                  const std::function<void(const std::string &key, const std::string &value)> &on_entry);
// The file's lines (none when it is missing): false when it is there but cannot be read.
bool read_lines(const char *path, std::vector<std::string> &lines);
// Every line followed by "\n", through a temporary file: false when it could not be written.
bool write_lines(const char *path, const std::vector<std::string> &lines);

}  // namespace launcher_binds_text
