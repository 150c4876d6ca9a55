// Disc images for the reader tests: made by tools/discmaker.py or written sector by sector here.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace discfixtures {

constexpr uint32_t kRaw = 2352;
constexpr uint32_t kUser = 2048;

// A raw Mode 2 sector: sync, header with the absolute time, and the user data tagged with its
// file number and sector index at offset 24.
inline std::vector<uint8_t> raw_sector(uint32_t file, uint32_t index) {
  std::vector<uint8_t> s(kRaw, 0);
  s[0] = 0;
  for (int i = 1; i <= 10; ++i) s[i] = 0xFF;
  s[15] = 2;
  std::memcpy(&s[24], &file, 4);
  std::memcpy(&s[28], &index, 4);
  for (uint32_t i = 32; i < 24 + kUser; ++i) s[i] = static_cast<uint8_t>(i * 13 + index);
  s[kRaw - 1] = 0xEE;  // past the user data
  return s;
}

// A file of raw sectors of one file number.
inline void write_raw_bin(const std::string &path, uint32_t file, uint32_t sectors) {
  std::vector<uint8_t> data;
  data.reserve(size_t(sectors) * kRaw);
  for (uint32_t i = 0; i < sectors; ++i) {
    auto s = raw_sector(file, i);
    data.insert(data.end(), s.begin(), s.end());
  }
  testsupport::write_file(path, data);
}

// A cooked image of n sectors; each begins with its index and cannot be mistaken for a sync.
inline void write_cooked(const std::string &path, uint32_t sectors, size_t extra = 0) {
  std::vector<uint8_t> data(size_t(sectors) * kUser + extra, 0x5A);
  for (uint32_t i = 0; i < sectors; ++i) std::memcpy(&data[size_t(i) * kUser], &i, 4);
  testsupport::write_file(path, data);
}

struct Made {
  std::string iso, cue, bin;
};

// discmaker's disc: an ISO 9660 image of src, its raw Mode 2 BIN and the cue.
inline Made make_disc(const testsupport::TempDir &dir, const std::string &src, const std::string &volume_id) {
  auto r = testsupport::run_tool("discmaker.py",
                                 {"disc", "--dir", src, "--out", dir.file("out"), "--volume-id", volume_id});
  if (r.status != 0) return {};
  return {dir.file("out/disc.iso"), dir.file("out/disc.cue"), dir.file("out/disc_01.bin")};
}

}  // namespace discfixtures
