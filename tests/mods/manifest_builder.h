// A manifest.toml written from a valid base: top-level keys in order, then [[name]] blocks in
// order; a test row changes one thing and reads the result back.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "mods/mod_packages.h"
#include "tests/support/test_support.h"

namespace modtest {

struct ManifestBuilder {
  std::vector<std::pair<std::string, std::string>> keys;    // key, TOML value as written
  std::vector<std::pair<std::string, std::string>> blocks;  // array-of-tables name, body lines

  // format_version 5, one target, one feature "main" with a boolean and an integer option.
  static ManifestBuilder base() {
    ManifestBuilder b;
    b.keys = {{"format_version", "5"}, {"id", "\"demo\""}, {"version", "\"1.0.0\""}, {"name", "\"Demo\""}};
    b.add("target", "game_id = \"SLUS-00001\"");
    b.add("feature", "id = \"main\"\nname = \"Main\"");
    b.add("option", "feature = \"main\"\nid = \"fast\"\nlabel = \"Fast\"\ntype = \"boolean\"");
    b.add("option", "feature = \"main\"\nid = \"level\"\nlabel = \"Level\"\ntype = \"integer\"\nmin = 0\nmax = 255\ndefault = 0");
    return b;
  }

  ManifestBuilder &set(const std::string &key, const std::string &value) {
    for (auto &k : keys)
      if (k.first == key) {
        k.second = value;
        return *this;
      }
    keys.emplace_back(key, value);
    return *this;
  }
  ManifestBuilder &add(const std::string &name, const std::string &body) {
    blocks.emplace_back(name, body);
    return *this;
  }
  // Removes the key and every block of that name.
  ManifestBuilder &drop(const std::string &name) {
    std::erase_if(keys, [&](const auto &k) { return k.first == name; });
    std::erase_if(blocks, [&](const auto &b) { return b.first == name; });
    return *this;
  }
  // A legacy package: no feature key (the options' feature lines are then ignored).
  ManifestBuilder &legacy() { return drop("feature"); }

  std::string text() const {
    std::string t;
    for (const auto &[k, v] : keys) t += k + " = " + v + "\n";
    for (const auto &[n, body] : blocks) t += "\n[[" + n + "]]\n" + body + "\n";
    return t;
  }
};

// Writes the manifest into dir/manifest.toml and reads it; the error on failure, "" on success.
inline std::string read_back(const testsupport::TempDir &dir, const ManifestBuilder &b, FerruleV4::ModPackage &out) {
  const std::string path = dir.file("manifest.toml");
  testsupport::write_text(path, b.text());
  std::string error;
  return FerruleV4::ModPackageManager::read_manifest(path, out, &error) ? std::string() : error;
}

// One change to the base manifest and what reading it gives.
struct Row {
  const char *what;
  std::function<void(ManifestBuilder &)> edit;
  std::string message;                                            // "" when the manifest is valid
  std::function<void(const FerruleV4::ModPackage &)> check = {};  // on the record of a valid manifest
};

// Each row in a folder of its own: prepare (files, base changes) first, then the row's change; the
// error must be the manifest path, ": " and the row's message.
inline void run_rows(const Row *rows, size_t count,
                     const std::function<void(const testsupport::TempDir &, ManifestBuilder &)> &prepare = {}) {
  for (size_t i = 0; i < count; ++i) {
    const Row &row = rows[i];
    SCOPED_TRACE(row.what);
    testsupport::TempDir dir;
    ManifestBuilder b = ManifestBuilder::base();
    if (prepare) prepare(dir, b);
    row.edit(b);
    FerruleV4::ModPackage p;
    const std::string error = read_back(dir, b, p);
    if (row.message.empty()) {
      EXPECT_EQ(error, "");
      if (error.empty() && row.check) row.check(p);
    } else {
      EXPECT_EQ(error, dir.file("manifest.toml") + ": " + row.message);
    }
  }
}

}  // namespace modtest
