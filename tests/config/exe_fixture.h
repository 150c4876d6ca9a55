// Synthetic PS-X EXE files for the reader's tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace exefixture {

inline void put32(std::vector<uint8_t> &b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

struct ExeFields {
  uint32_t pc = 0x80010000;
  uint32_t gp = 0;
  uint32_t load = 0x80010000;
  uint32_t text_size = 0x800;
  uint32_t bss = 0;
  uint32_t bss_size = 0;
  uint32_t stack = 0x801FFF00;  // word 0x30
  uint32_t word38 = 0;          // word 0x38
};

// A header with the given words followed by image_bytes bytes of image (by default text_size),
// every image byte 0x11.
inline std::vector<uint8_t> make_exe(const ExeFields &f, long image_bytes = -1) {
  const size_t image = image_bytes < 0 ? f.text_size : static_cast<size_t>(image_bytes);
  std::vector<uint8_t> b(2048 + image, 0x11);
  std::fill(b.begin(), b.begin() + 2048, 0);
  std::memcpy(b.data(), "PS-X EXE", 8);
  put32(b, 0x10, f.pc);
  put32(b, 0x14, f.gp);
  put32(b, 0x18, f.load);
  put32(b, 0x1C, f.text_size);
  put32(b, 0x28, f.bss);
  put32(b, 0x2C, f.bss_size);
  put32(b, 0x30, f.stack);
  put32(b, 0x38, f.word38);
  return b;
}

}  // namespace exefixture
