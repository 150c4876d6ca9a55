// A mods root of feature packages that name plugins, with the runtime started over it and the
// selections committed, for the tests of the plugin hooks and the plugins compiled in.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "mods/mod_runtime_internal.h"
#include "tests/mods/selection_fixture.h"

namespace modtest {

// A package whose feature (on by default) names the plugin; more blocks follow.
inline ManifestBuilder plugin_package(const std::string &id, const std::string &feature, const std::string &plugin) {
  return feature_package(id)
      .add("feature", feature_block(feature, "Feature", true))
      .add("plugin", "feature = \"" + feature + "\"\nid = \"" + plugin + "\"");
}

// A choice option whose one value, its default, is the text given: any text can stand there.
inline std::string text_option(const std::string &feature, const std::string &id, const std::string &value) {
  return "feature = \"" + feature + "\"\nid = \"" + id + "\"\nlabel = \"Text\"\ntype = \"choice\"\ndefault = \"" +
         value + "\"\nchoice = [{value = \"" + value + "\", label = \"Value\"}]";
}

inline std::string file_resource(const std::string &feature, const std::string &id) {
  return "feature = \"" + feature + "\"\nid = \"" + id + "\"\nlabel = \"File\"\nformat = \"file\"";
}

class PluginRoot {
 public:
  std::filesystem::path root() const { return dir_.path(); }
  std::string file(const std::string &name) const { return dir_.file(name); }

  // Writes packages/<id>/1.0.0/manifest.toml.
  void add(const std::string &id, ManifestBuilder b) {
    b.set("id", "\"" + id + "\"");
    const std::filesystem::path dir = root() / "packages" / id / "1.0.0";
    std::filesystem::create_directories(dir);
    testsupport::write_text((dir / "manifest.toml").string(), b.text());
  }
  // The runtime over this root (no disc, no executable).
  void start() {
    std::string error;
    ASSERT_TRUE(FerruleV4::mod_runtime_initialize(root(), "SLUS-00001", 0x80010000, "", &error)) << error;
  }
  void commit() {
    std::string error;
    ASSERT_TRUE(FerruleV4::mod_runtime_commit("", &error)) << error;
  }
  // Started, committed and activated; what activation printed on stdout.
  std::string activate() {
    start();
    commit();
    ::testing::internal::CaptureStdout();
    mod_runtime_activate_plugins();
    return ::testing::internal::GetCapturedStdout();
  }

 private:
  testsupport::TempDir dir_;
};

}  // namespace modtest
