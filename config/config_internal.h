// Helpers shared by the configuration readers; not part of the module's interface.
#pragma once

#include "config/config_loader.h"

#include <fmt/format.h>
#include <toml.hpp>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace FerruleV4 {

// Raises the readers' error with a formatted message.
template <typename... Args>
[[noreturn]] void config_fail(fmt::format_string<Args...> format, Args &&...args) {
  throw std::runtime_error(fmt::format(format, std::forward<Args>(args)...));
}

// ASCII letters only, as every lower-casing of the readers.
std::string lower_ascii(std::string text);

// A path value of game.toml: joined to the project root (an absolute value replaces it), absolute.
std::filesystem::path resolve_path(const std::filesystem::path &root, const std::string &value);

// The largest TOML file read, and the deepest nesting of arrays and inline tables in it.
inline constexpr uintmax_t kTomlMaxBytes = 16u << 20;
inline constexpr size_t kTomlMaxDepth = 64;

// Reads a TOML file: a regular file of at most kTomlMaxBytes, valid UTF-8 without control bytes,
// nested at most kTomlMaxDepth deep. Raises std::runtime_error naming the file (and the line and
// column of a bad byte), or the library's toml::syntax_error.
toml::value parse_toml_file(const std::filesystem::path &path);
// Every byte belongs to a well-formed UTF-8 sequence (no overlong forms, surrogates or values
// past U+10FFFF).
bool valid_utf8(std::string_view text);
// The same checks and parse over text already read; file names it in messages.
toml::value parse_toml_text(const std::string &text, const std::string &file);

// "an integer", "a string": a TOML type as messages name it (a wanted boolean is "true or
// false"), and the type of v so named.
std::string toml_type_words(std::string_view type, bool wanted = false);
std::string value_type_words(const toml::value &v);

// The library's type error e, met reading document root, reworded to name the file, the line
// and column, the dotted key and the types wanted and found; e itself when the value is not found.
toml::type_error described_type_error(const toml::value &root, const toml::type_error &e);

// A hex string key, read with parse_hex under field; a value that is not a string raises a
// toml::type_error that says how to write it.
uint32_t hex_key(const toml::value &table, const std::string &key, const std::string &field);

// A bool key; out keeps its value when the key is absent.
void read_bool(const toml::value &table, const char *key, bool &out);

// An array of hex strings, each read with parse_hex under field.
std::vector<uint32_t> hex_list(const toml::value &table, const std::string &key, const std::string &field);

// Writes text to path through a temporary file in the same folder renamed over it, so a failed
// write leaves the old file as it was. A failure is reported as "ferrule: cannot save ..." on
// stderr and gives false.
bool write_config_file(const std::filesystem::path &path, const std::string &text);

// The run-time tables of the document: [localization], [runtime], [quillet_timing], [video],
// [audio], [controller].
RuntimeConfig parse_runtime_block(const toml::value &document, const std::filesystem::path &project_root);

// The [widescreen] table and its sub-tables into cfg; file is the path shown in messages.
void read_widescreen(const toml::value &root, const std::string &file, GameConfig &cfg);

}  // namespace FerruleV4
