// Records of the configuration readers in the form of the shared fixtures' expectations
// (expected.toml of a folder under tests/fixtures), for the readers' tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <toml.hpp>

namespace fixturerecords {

// A path of a record as the expectations write it: relative to the fixture folder.
inline toml::value rel(const std::filesystem::path &p, const std::filesystem::path &base) {
  const std::string text = p.lexically_normal().lexically_relative(base).generic_string();
  return text.empty() ? "." : text;
}
inline toml::value num(uint32_t v) { return toml::value(static_cast<int64_t>(v)); }

// Values compared by type and content only (not by how the file wrote them).
inline bool same(const toml::value &a, const toml::value &b) {
  if (a.type() != b.type()) return false;
  if (a.is_integer()) return a.as_integer() == b.as_integer();
  if (a.is_boolean()) return a.as_boolean() == b.as_boolean();
  if (a.is_string()) return a.as_string() == b.as_string();
  if (a.is_array()) {
    if (a.as_array().size() != b.as_array().size()) return false;
    for (size_t i = 0; i < a.as_array().size(); ++i)
      if (!same(a.as_array()[i], b.as_array()[i])) return false;
    return true;
  }
  if (a.is_table()) {
    if (a.as_table().size() != b.as_table().size()) return false;
    for (const auto &[k, v] : a.as_table())
      if (!b.contains(k) || !same(v, b.at(k))) return false;
    return true;
  }
  return false;
}

// An expected message with "{file}" replaced by the file's path.
inline std::string with_file(std::string text, const std::filesystem::path &file) {
  const size_t at = text.find("{file}");
  if (at != std::string::npos) text.replace(at, 6, file.string());
  return text;
}

// Runs every [[case]] of dir/expected.toml: the file named by file_key read with load, then its
// error or its record (as_toml of the result) against the expectation.
template <class Load, class AsToml>
void check_cases(const std::filesystem::path &dir, const char *file_key, size_t min_cases, Load load, AsToml as_toml) {
  const toml::value expected = toml::parse(dir / "expected.toml");
  const auto &cases = toml::find<toml::array>(expected, "case");
  ASSERT_GE(cases.size(), min_cases);
  for (const toml::value &c : cases) {
    const std::filesystem::path file = dir / toml::find<std::string>(c, file_key);
    SCOPED_TRACE(file.filename().string());
    std::string error;
    decltype(load(file)) cfg;
    try {
      cfg = load(file);
    } catch (const std::runtime_error &e) {
      error = e.what();
    }
    if (c.contains("error")) {
      EXPECT_EQ(error, with_file(toml::find<std::string>(c, "error"), file));
    } else if (c.contains("error_prefix")) {
      const std::string prefix = with_file(toml::find<std::string>(c, "error_prefix"), file);
      EXPECT_EQ(error.substr(0, prefix.size()), prefix);
      EXPECT_GT(error.size(), prefix.size());
    } else {
      ASSERT_EQ(error, "");
      const toml::value got = as_toml(cfg);
      for (const auto &[key, want] : toml::find<toml::table>(c, "record")) {
        ASSERT_TRUE(got.contains(key)) << key;
        EXPECT_TRUE(same(got.at(key), want))
            << key << ": got " << toml::format(toml::value(toml::table{{key, got.at(key)}}));
      }
    }
  }
}

// Every .toml file of dir but expected.toml is named by a case.
inline void check_every_file_listed(const std::filesystem::path &dir, const char *file_key) {
  const toml::value expected = toml::parse(dir / "expected.toml");
  std::set<std::string> listed;
  for (const toml::value &c : toml::find<toml::array>(expected, "case")) listed.insert(toml::find<std::string>(c, file_key));
  for (const auto &entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() == ".toml" && name != "expected.toml") {
      EXPECT_TRUE(listed.count(name)) << name;
    }
  }
}

}  // namespace fixturerecords
