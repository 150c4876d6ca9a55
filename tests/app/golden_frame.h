// A displayed frame against its golden PNG under tests/app/golden (or another folder), pixel for pixel.
// FERRULE_WRITE_GOLDEN=1 (re)writes the golden instead; a differing frame is written beside the
// test as NAME.png.
#pragma once

#include <gtest/gtest.h>
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace apptest {

// Pixels 0xFFRRGGBB as RGB bytes.
inline std::vector<uint8_t> rgb_of(const std::vector<uint32_t> &pixels) {
  std::vector<uint8_t> rgb;
  rgb.reserve(pixels.size() * 3);
  for (const uint32_t p : pixels) {
    rgb.push_back((uint8_t)(p >> 16));
    rgb.push_back((uint8_t)(p >> 8));
    rgb.push_back((uint8_t)p);
  }
  return rgb;
}

inline void expect_golden(uint32_t width, uint32_t height, const std::vector<uint32_t> &pixels,
                          const std::string &name, const std::string &folder = "app/golden/") {
  const std::string path = testsupport::test_data(folder + name + ".png");
  const std::vector<uint8_t> rgb = rgb_of(pixels);
  const char *write = std::getenv("FERRULE_WRITE_GOLDEN");
  if (write && write[0] == '1') {
    ASSERT_NE(stbi_write_png(path.c_str(), (int)width, (int)height, 3, rgb.data(), (int)width * 3), 0) << path;
    std::printf("wrote %s\n", path.c_str());
    return;
  }
  int w = 0, h = 0, n = 0;
  stbi_uc *golden = stbi_load(path.c_str(), &w, &h, &n, 3);
  ASSERT_NE(golden, nullptr) << path << " is missing; run with FERRULE_WRITE_GOLDEN=1 to write it";
  const std::vector<uint8_t> want(golden, golden + (size_t)w * h * 3);
  stbi_image_free(golden);
  ASSERT_EQ((uint32_t)w, width);
  ASSERT_EQ((uint32_t)h, height);
  size_t differ = 0;
  for (size_t i = 0; i + 2 < rgb.size(); i += 3)
    differ += rgb[i] != want[i] || rgb[i + 1] != want[i + 1] || rgb[i + 2] != want[i + 2];
  if (differ) {
    stbi_write_png((name + ".png").c_str(), (int)width, (int)height, 3, rgb.data(), (int)width * 3);
    ADD_FAILURE() << differ << " pixels differ from " << path << "; this run's frame is " << name
                  << ".png in the test's folder";
  }
}

}  // namespace apptest
