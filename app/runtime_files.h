// Start-up's files beside the executable: where the running program lives, the upward search
// for files near it, the one-line sidecars that remember the chosen BIOS and disc (bios.cfg,
// disc.cfg), the open-file picker, the warnings and notices shown to the user, and two text
// helpers. Nothing here raises an error: a file that cannot be read or written counts as absent.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Whether the path names something; false on any file-system error.
bool path_exists(const std::filesystem::path &path);

// The folder of the running executable: the process's own image, else the folder of $APPIMAGE,
// else the folder of argv0 (may be null), else ".".
std::filesystem::path exe_dir_from_argv(const char *argv0);

// The nearest folder, from start (its folder when start is a file) up to the root, under which
// rel exists; empty when none. Returns the folder, not the joined path.
std::filesystem::path find_upward(const std::filesystem::path &start, const std::filesystem::path &rel);

// An absolute path to an existing file or folder: text itself (relative to the current folder),
// else beside the executable, else found upward from it; empty when none. An absolute text that
// does not exist gives empty.
std::filesystem::path resolve_existing_runtime_path(const std::string &text, const char *argv0);

// The sidecar file name in the executable's folder.
std::filesystem::path sidecar_cfg_path(const char *argv0, const char *name);
// Line 1 of a file without its trailing CR and LF characters; empty when it cannot be read.
std::filesystem::path read_path_line(const std::filesystem::path &file);
// Line 1 of the sidecar without its trailing CR and LF; empty when the file cannot be read or
// the line is empty. The path is not checked.
std::filesystem::path read_cached_path(const char *argv0, const char *name);
// Replaces the sidecar with the path and one line end, atomically; a failure is named on stderr.
void write_cached_path(const char *argv0, const char *name, const std::filesystem::path &value);

// (label, patterns) pairs of the open dialog, e.g. {"PlayStation BIOS (*.bin)", "*.bin"}.
using FileFilter = std::vector<std::pair<std::string, std::string>>;
// Asks the user for one existing file: true with the path in out. Headless it prints how to give
// the file on the command line (hint is the option, e.g. "--bios") and returns false, and so it
// does when no dialog could be shown; a cancel returns false with out unchanged.
bool pick_runtime_file(const std::string &title, const FileFilter &filter, std::filesystem::path &out,
                       const char *hint);

// text without leading and trailing blanks, tabs, line feeds, vertical tabs, form feeds and CRs.
std::string trim_copy(std::string_view text);
// text with a-z replaced by A-Z; every other byte kept.
std::string uppercase_ascii(std::string_view text);

// "title: text" on stderr, then a warning (or information) box unless headless.
void launcher_warning(const std::string &title, const std::string &text);
void launcher_info(const std::string &title, const std::string &text);
