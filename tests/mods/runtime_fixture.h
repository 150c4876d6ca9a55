// Discs made by discmaker.py (an ISO, its raw BIN under a cue sheet, a CHD of that cue) and mods
// roots with packages written as manifests, for the mod runtime's tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cdrom/psx_sha256.h"
#include "tests/mods/selection_fixture.h"
#include "tests/support/test_support.h"

namespace modtest {

struct Disc {
  std::string iso, bin, cue, chd;
};

// A disc holding the files (name to bytes) in folder dir/name; the CHD only when asked for.
inline Disc make_disc(const testsupport::TempDir &dir, const std::string &name,
                      const std::map<std::string, std::vector<uint8_t>> &files, bool chd = false) {
  const std::string src = dir.file(name + ".src"), out = dir.file(name);
  std::filesystem::create_directories(src);
  for (const auto &[file, bytes] : files) testsupport::write_file(src + "/" + file, bytes);
  std::vector<std::string> args{"disc", "--dir", src, "--out", out};
  if (chd) args.push_back("--chd");
  const auto r = testsupport::run_tool("discmaker.py", args);
  EXPECT_EQ(r.status, 0) << r.output;
  return {out + "/disc.iso", out + "/disc_01.bin", out + "/disc.cue", chd ? out + "/disc.chd" : ""};
}

inline std::string hex(const std::vector<uint8_t> &bytes) {
  std::string out;
  char two[3];
  for (const uint8_t b : bytes) {
    std::snprintf(two, sizeof two, "%02x", b);
    out += two;
  }
  return out;
}

// Lowercase hex SHA-256 of bytes.
inline std::string sha256_hex(const std::vector<uint8_t> &bytes) {
  std::vector<uint8_t> d(32);
  psx_sha256_compute(bytes.data(), bytes.size(), d.data());
  return hex(d);
}

inline std::vector<uint8_t> slice(const std::vector<uint8_t> &bytes, size_t at, size_t n) {
  return {bytes.begin() + long(at), bytes.begin() + long(at + n)};
}

}  // namespace modtest
