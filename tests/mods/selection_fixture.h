// A mods root in a temporary folder with a manager over it: packages written from manifest
// builders and scanned, and the selections shown as text for comparisons.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "mods/mod_packages.h"
#include "tests/mods/manifest_builder.h"
#include "tests/support/test_support.h"

namespace modtest {

// A feature-style package: format 5, the base target, and only the given blocks after it.
inline ManifestBuilder feature_package(const std::string &id) {
  ManifestBuilder b = ManifestBuilder::base();
  b.drop("feature").drop("option").set("id", "\"" + id + "\"");
  return b;
}

inline std::string feature_block(const std::string &id, const std::string &name, bool default_enabled = false) {
  return "id = \"" + id + "\"\nname = \"" + name + "\"" + (default_enabled ? "\ndefault_enabled = true" : "");
}

// A choice option with the values fast and slow.
inline std::string mode_option(const std::string &feature, const std::string &def = "slow") {
  return "feature = \"" + feature + "\"\nid = \"mode\"\nlabel = \"Mode\"\ntype = \"choice\"\ndefault = \"" + def +
         "\"\nchoice = [{value = \"fast\", label = \"Fast\"}, {value = \"slow\", label = \"Slow\"}]";
}

inline std::string requires_block(const std::string &feature, const std::string &required,
                                  const std::string &option = "", const std::string &value = "") {
  std::string t = "feature = \"" + feature + "\"\nkind = \"requires_feature\"\nrequires_feature = \"" + required + "\"";
  if (!option.empty()) t += "\nrequires_option = \"" + option + "\"\nrequires_value = \"" + value + "\"";
  return t;
}

struct ModsRoot {
  testsupport::TempDir dir;
  FerruleV4::ModPackageManager manager{dir.path()};

  std::filesystem::path root() const { return dir.path(); }
  std::filesystem::path version_dir(const std::string &id, const std::string &version) const {
    return root() / "packages" / id / version;
  }
  // Writes packages/<id>/<version>/manifest.toml (the builder's id and version replaced) and scans.
  void add(ManifestBuilder b, const std::string &id, const std::string &version) {
    b.set("id", "\"" + id + "\"").set("version", "\"" + version + "\"");
    std::filesystem::create_directories(version_dir(id, version));
    testsupport::write_text((version_dir(id, version) / "manifest.toml").string(), b.text());
    rescan();
  }
  void rescan() {
    std::string error;
    ASSERT_TRUE(manager.scan(&error)) << error;
  }
  const FerruleV4::ModPackage &package(const std::string &id, const std::string &version) const {
    return manager.installed.at(id).at(version);
  }
};

// Every stored choice, one line each, for comparing selections before and after a change.
inline std::string dump(const std::map<std::string, FerruleV4::ModSelection> &selections) {
  std::string t;
  const auto map_text = [](const std::map<std::string, std::string> &m) {
    std::string s;
    for (const auto &[k, v] : m) s += " " + k + "=" + v;
    return s;
  };
  for (const auto &[id, s] : selections) {
    t += id + (s.enabled ? " on" : " off") + " version=" + s.version + map_text(s.values) + "\n";
    for (const auto &[fid, f] : s.features)
      t += "  " + fid + (f.enabled ? " on" : " off") + (f.is_explicit ? " explicit" : "") + map_text(f.values) +
           " |" + map_text(f.resources) + "\n";
  }
  return t;
}

}  // namespace modtest
