// game_options.toml: the guest RAM values that a game keeps across runs, and the file name that
// the game id gives its values file.
#include "config/config_internal.h"

#include <cstdio>

namespace FerruleV4 {

namespace {

namespace fs = std::filesystem;
using toml::value;

GameOption read_option(const value &entry) {
  GameOption o;
  o.name = toml::find<std::string>(entry, "name");
  o.addr = hex_key(entry, "addr", fmt::format("game_options [[option]] '{}' addr", o.name));
  const auto size = static_cast<int32_t>(toml::find<int64_t>(entry, "size"));
  if (size != 1 && size != 2) config_fail("game_options [[option]] '{}' size must be 1 or 2: {}", o.name, size);
  o.size = static_cast<uint32_t>(size);
  if (entry.contains("init_store_pc"))
    o.init_store_pc = hex_key(entry, "init_store_pc", fmt::format("game_options '{}' init_store_pc", o.name));
  if (entry.contains("max")) {
    o.max = toml::find<int64_t>(entry, "max");
    if (entry.contains("min")) o.min = toml::find<int64_t>(entry, "min");
    if (o.max < o.min) config_fail("game_options '{}' max ({}) < min ({})", o.name, o.max, o.min);
    o.has_range = true;
  }
  return o;
}

}  // namespace

std::vector<GameOption> load_game_options(const std::filesystem::path &path) {
  std::vector<GameOption> options;
  if (path.empty()) return options;
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (ec || status.type() == fs::file_type::not_found) return options;
  if (fs::is_directory(status)) config_fail("cannot read {}: it is a folder", path.string());
  // The TOML library's own errors (syntax, missing key, wrong type) reach the caller as
  // runtime errors with the library's message, which names the file and the line; a wrong
  // type's message names the key as well.
  try {
    const value root = parse_toml_file(path);
    if (!root.contains("option")) return options;
    try {
      for (const value &entry : toml::find<toml::array>(root, "option")) options.push_back(read_option(entry));
    } catch (const toml::type_error &e) {
      throw described_type_error(root, e);
    }
  } catch (const toml::exception &e) {
    throw std::runtime_error(e.what());
  } catch (const std::out_of_range &e) {
    throw std::runtime_error(e.what());
  }
  return options;
}

std::string game_id_file_name(const std::string &id) {
  if (id.empty()) return "game";
  bool plain = id.size() <= 63 && id != "." && id != "..";
  for (const char c : id) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                         c == '_' || c == '-';
    plain = plain && allowed;
  }
  if (plain) return id;
  std::fprintf(stderr,
               "ferrule: the game id in game.toml is not a plain file name (letters, digits, '.', '_' and '-', at most "
               "63 characters); its files are named \"game\" instead\n");
  return "game";
}

}  // namespace FerruleV4
