// The manifest reader's shared pieces: key readers over the TOML library, the rule failure, and
// the patch, overlay and condition readers. Only mods/mod_manifest*.cpp and the tests use these.
#pragma once

#include <toml.hpp>

#include <cstdint>
#include <initializer_list>
#include <map>
#include <unordered_map>
#include <stdexcept>
#include <string>
#include <string_view>

#include "mods/mod_packages_internal.h"

namespace FerruleV4 {

// A manifest rule that failed; what() is the rule's message.
struct ManifestError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
[[noreturn]] inline void manifest_fail(const std::string &message) { throw ManifestError(message); }

// Key readers. Required: a missing key or another type raises the library's error. Optional: the
// fallback only when the key is missing. Defaulted: the fallback also when the type differs.
std::string required_text(const toml::value &table, const char *key);
std::string optional_text(const toml::value &table, const char *key, std::string fallback = {});
std::string defaulted_text(const toml::value &table, const char *key, std::string fallback = {});
int64_t required_integer(const toml::value &table, const char *key);
int64_t defaulted_integer(const toml::value &table, const char *key, int64_t fallback);
bool required_boolean(const toml::value &table, const char *key);
bool defaulted_boolean(const toml::value &table, const char *key, bool fallback);
// The array of tables under key; empty when the key is missing.
const toml::array &entries(const toml::value &table, const char *key);
// A table that names only the given keys; else fails with prefix and the first other key in byte
// order. A value that is not a table raises the library's type error.
void check_known_keys(const toml::value &table, std::initializer_list<std::string_view> known,
                      const std::string &prefix);
// 64 bytes, each '0'-'9' or 'a'-'f'.
bool valid_sha256_text(std::string_view text);

// What the entry readers of one manifest share: the package read so far and whether it declares
// features.
struct ManifestContext {
  ModPackage &package;
  bool feature_style = false;
  // Where each feature and option read so far sits in the package, so that checks for
  // duplicates and references take constant time whatever the manifest's size.
  std::unordered_map<std::string, size_t> feature_at;
  std::unordered_map<std::string, size_t> option_at;  // feature id, '\n', option id

  const ModFeature *feature(const std::string &id) const {
    const auto it = feature_at.find(id);
    return it == feature_at.end() ? nullptr : &package.features[it->second];
  }
  const ModOption *option(const std::string &feature_id, const std::string &option_id) const {
    const auto it = option_at.find(feature_id + '\n' + option_id);
    return it == option_at.end() ? nullptr : &package.options[it->second];
  }
};

// The condition keys when_option, when_value and when of one entry, checked against the options
// of feature; kind ("patch", "overlay", "plugin", "derived_disc") starts every message.
void read_conditions(const toml::value &entry, const ModPackage &package, const std::string &feature,
                     std::map<std::string, std::string> &conditions, const std::string &kind);
// The patch entries, then the overlay entries with the targets' disc_sha256 rule.
void read_patches(const toml::value &root, ManifestContext &context);
void read_overlays(const toml::value &root, ManifestContext &context);

}  // namespace FerruleV4
