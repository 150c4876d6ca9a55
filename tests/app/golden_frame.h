// A displayed frame against its golden PNG under tests/app/golden (or another folder), pixel for pixel
// or within a written tolerance. FERRULE_WRITE_GOLDEN=1 (re)writes the golden instead; a differing frame is written beside the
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

// How far a picture may stray from its golden. Exact by default: our own renderers and presenters
// draw the same integers on any machine.
struct PictureTolerance {
  int step = 0;      // a pixel whose channels are all within `step` of the golden's is near
  size_t near = 0;   // at most this many near pixels
  size_t far = 0;    // at most this many pixels further off
};

// Windows drawn through OpenGL (the launcher, its overlay) go through Mesa's llvmpipe on machines
// without a GPU, and llvmpipe's rounding of blends and text coverage follows the CPU's vector
// code: one machine's picture differs from another's by one step in a channel at a few dozen
// pixels. Allowed: two steps at up to 1 pixel in 2,000 (at least 64); nothing further off, so a
// moved widget, a missing label or a changed colour still fails.
inline PictureTolerance opengl_window_tolerance(uint32_t width, uint32_t height) {
  const size_t pixels = size_t(width) * height;
  return {2, pixels / 2000 > 64 ? pixels / 2000 : 64, 0};
}

struct PictureDiff {
  size_t near = 0, far = 0;
  int worst = 0;                       // the largest channel difference
  uint32_t far_x = 0, far_y = 0;       // the first pixel further off than the step
};

inline PictureDiff compare_pictures(uint32_t width, const uint8_t *got, const uint8_t *want, size_t pixels, int step) {
  PictureDiff d;
  for (size_t i = 0; i < pixels; ++i) {
    int m = 0;
    for (int c = 0; c < 3; ++c) {
      const int e = std::abs(int(got[3 * i + c]) - int(want[3 * i + c]));
      m = e > m ? e : m;
    }
    if (m == 0) continue;
    d.worst = m > d.worst ? m : d.worst;
    if (m <= step) {
      ++d.near;
    } else if (d.far++ == 0) {
      d.far_x = uint32_t(i % width);
      d.far_y = uint32_t(i / width);
    }
  }
  return d;
}

inline void expect_golden(uint32_t width, uint32_t height, const std::vector<uint32_t> &pixels,
                          const std::string &name, const std::string &folder = "app/golden/",
                          const PictureTolerance &tolerance = {}) {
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
  const PictureDiff d = compare_pictures(width, rgb.data(), want.data(), size_t(width) * height, tolerance.step);
  if (d.near > tolerance.near || d.far > tolerance.far) {
    stbi_write_png((name + ".png").c_str(), (int)width, (int)height, 3, rgb.data(), (int)width * 3);
    std::string where;
    if (d.far) {
      const size_t i = 3 * (size_t(d.far_y) * width + d.far_x);
      where = "; first beyond " + std::to_string(tolerance.step) + " at x " + std::to_string(d.far_x) + ", y " +
              std::to_string(d.far_y) + ": (" + std::to_string(rgb[i]) + "," + std::to_string(rgb[i + 1]) + "," +
              std::to_string(rgb[i + 2]) + ") against (" + std::to_string(want[i]) + "," +
              std::to_string(want[i + 1]) + "," + std::to_string(want[i + 2]) + ")";
    }
    ADD_FAILURE() << d.near + d.far << " pixels differ from " << path << " (" << d.near << " within "
                  << tolerance.step << " steps, allowed " << tolerance.near << "; " << d.far << " further, allowed "
                  << tolerance.far << "; worst " << d.worst << where << "); this run's frame is " << name
                  << ".png in the test's folder";
  }
}

}  // namespace apptest
