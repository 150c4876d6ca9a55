// The software renderer over a VRAM array of its own, initialised afresh for each test at factor 1.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "render/sw_renderer.h"

namespace swtest {

class SwTest : public ::testing::Test {
 protected:
  std::vector<uint16_t> vram = std::vector<uint16_t>(1024 * 512);

  void SetUp() override {
    sw_renderer_set_scale(1);
    sw_set_texture_filter(0);
    sw_renderer_init(vram.data());
    g_uv_lim[0] = g_uv_lim[1] = 0;
    g_uv_lim[2] = g_uv_lim[3] = 255;
  }
  void TearDown() override { sw_renderer_set_scale(1); }

  uint16_t &px(int32_t x, int32_t y) { return vram[(size_t)(y & 511) * 1024 + (size_t)(x & 1023)]; }
  static uint16_t hr(int32_t x, int32_t y) { return g_hr[(size_t)y * (size_t)g_hr_w + (size_t)x]; }
  static uint16_t rgb(uint32_t r, uint32_t g, uint32_t b) { return (uint16_t)(r | g << 5 | b << 10); }
  // The covered columns 0..n - 1 of row y, as a string of '#' and '.'.
  std::string row(int32_t y, int32_t n = 8) {
    std::string s;
    for (int32_t x = 0; x < n; ++x)
      s += px(x, y) ? '#' : '.';
    return s;
  }
  // A 15-bit page at x 640 (page 10, kPage15) whose texel (u, v) is red u & 31, green v & 31,
  // blue 16.
  void uv_page() {
    for (int32_t v = 0; v < 64; ++v)
      for (int32_t u = 0; u < 64; ++u)
        px(640 + u, v) = rgb((uint32_t)u & 31, (uint32_t)v & 31, 16);
  }
  static constexpr uint32_t kPage15 = 10u | 2u << 7;
};

}  // namespace swtest
