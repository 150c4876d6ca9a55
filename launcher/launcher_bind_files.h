// Whole-file reads and replacing writes of the binding files (keybinds.ini, input.ini,
// config.ini). Launcher thread only.
#pragma once

#include <string>
#include <vector>

namespace launcher_bind_files {

enum class Read { ok, missing, unreadable };

// The file's bytes; a folder or any file that cannot be opened or read is unreadable, which
// callers must not replace.
Read read_whole(const char *path, std::string &out);
// Replaces the file through a temporary file and a rename; false (the old file kept) on failure.
bool write_whole(const char *path, const std::string &text);
// The text split at "\n" with one carriage return before each "\n" and at the end removed; a
// text that ends with "\n" gives no empty line after it.
std::vector<std::string> split_lines(const std::string &text);

}  // namespace launcher_bind_files
