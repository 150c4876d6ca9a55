// A launcher window capture against its reviewed picture under tests/launcher/golden;
// FERRULE_WRITE_GOLDEN=1 rewrites the picture instead.
#pragma once

#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/launcher_platform.h"
#include "tests/app/golden_frame.h"
#include "tests/launcher/window_env.h"
#include "tests/support/test_support.h"

namespace launcher_test {

// A window's shot (a PNG) against golden/<name>.png, within the tolerance of a picture drawn
// through OpenGL.
inline void expect_shot_matches(const std::string &shot, const std::string &name) {
  int w = 0, h = 0, n = 0;
  unsigned char *rgb = stbi_load(shot.c_str(), &w, &h, &n, 3);
  ASSERT_NE(rgb, nullptr) << shot;
  std::vector<uint32_t> pixels(size_t(w) * size_t(h));
  for (size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = 0xFF000000u | uint32_t(rgb[3 * i]) << 16 | uint32_t(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
  stbi_image_free(rgb);
  apptest::expect_golden(uint32_t(w), uint32_t(h), pixels, name, "launcher/golden/",
                         apptest::opengl_window_tolerance(uint32_t(w), uint32_t(h)));
}

// The shot that the automation script takes after `settle` frames, drawn by frame() (called up to
// settle + 3 times), compared as above.
template <typename Frame>
void expect_golden_picture(const std::string &dir, const std::string &name, int settle, Frame frame) {
  const std::string shot = dir + "/" + name + ".png";
  set_env("LNG_SCRIPT", ("wait:" + std::to_string(settle) + ";shot:" + shot).c_str());
  launcher_debug_init();
  testing::internal::CaptureStderr();
  for (int i = 0; i < settle + 3 && !std::filesystem::exists(shot); ++i) frame();
  testing::internal::GetCapturedStderr();
  set_env("LNG_SCRIPT", nullptr);
  launcher_debug_init();
  ASSERT_TRUE(std::filesystem::exists(shot));
  expect_shot_matches(shot, name);
}

}  // namespace launcher_test
