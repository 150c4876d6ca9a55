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

#include "launcher/launcher_platform.h"
#include "tests/launcher/window_env.h"
#include "tests/support/test_support.h"

namespace launcher_test {

// The shot that the automation script takes after `settle` frames, drawn by frame() (called up to
// settle + 3 times), compared with golden/<name>.png pixel for pixel.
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
  const std::string golden = testsupport::test_data("launcher/golden/" + name + ".png");
  const char *write = std::getenv("FERRULE_WRITE_GOLDEN");
  if (write && write[0] == '1') {
    std::filesystem::copy_file(shot, golden, std::filesystem::copy_options::overwrite_existing);
    std::printf("wrote %s\n", golden.c_str());
    return;
  }
  int w = 0, h = 0, n = 0, gw = 0, gh = 0;
  unsigned char *got = stbi_load(shot.c_str(), &w, &h, &n, 3);
  unsigned char *want = stbi_load(golden.c_str(), &gw, &gh, &n, 3);
  ASSERT_NE(want, nullptr) << golden << " is missing; run with FERRULE_WRITE_GOLDEN=1 to write it";
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(w, gw);
  EXPECT_EQ(h, gh);
  size_t differ = 0;
  if (w == gw && h == gh)
    for (size_t i = 0; i < size_t(w) * size_t(h) * 3; i += 3)
      differ += std::memcmp(got + i, want + i, 3) != 0;
  if (differ) {
    std::filesystem::copy_file(shot, name + ".png", std::filesystem::copy_options::overwrite_existing);
    ADD_FAILURE() << differ << " pixels differ from " << golden << "; this run's frame is " << name
                  << ".png in the test's folder";
  }
  stbi_image_free(got);
  stbi_image_free(want);
}

}  // namespace launcher_test
