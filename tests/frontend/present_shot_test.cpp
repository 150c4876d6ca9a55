// Screenshots: the request, take and done calls, the PNG writer read back by an independent
// decoder (tests/frontend/png_check.py), and the capture from a real SDL software renderer.
#include "frontend/host_present.h"
#include "frontend/present_shot.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/snapshot/savestate.h"
#include "debug/png_writer.h"
#include "frontend/host_settings.h"
#include "platform/platform.h"
#include "tests/support/test_support.h"

namespace {

// The header of one stored deflate block: the last-block flag, the byte count, and the count's
// 16-bit complement.
struct Block {
  int final, len, nlen;
  bool operator==(const Block &o) const { return final == o.final && len == o.len && nlen == o.nlen; }
};

struct Decoded {
  std::string error;
  int w = 0, h = 0;
  std::vector<Block> blocks;
  std::vector<uint8_t> rgb;
};

// Runs the Python decoder and parses its words: "size" with two numbers, "block" with three, and
// "rgb" with a hex string. A non-zero exit status fills error, so callers check that before they
// trust the other fields.
Decoded decode(const std::string &png) {
  auto r = testsupport::run({FERRULE_PYTHON, testsupport::source_dir() + "/tests/frontend/png_check.py", png});
  Decoded d;
  if (r.status != 0) d.error = r.output.empty() ? "decoder failed" : r.output;
  std::istringstream in(r.output);
  std::string word;
  while (in >> word) {
    if (word == "size") {
      in >> d.w >> d.h;
    } else if (word == "block") {
      Block b{};
      in >> b.final >> b.len >> b.nlen;
      d.blocks.push_back(b);
    } else if (word == "rgb") {
      std::string hex;
      in >> hex;
      // Two hex digits make one byte; the bound leaves out an odd digit at the end.
      for (size_t i = 0; i + 1 < hex.size(); i += 2)
        d.rgb.push_back((uint8_t)std::stoi(hex.substr(i, 2), nullptr, 16));
    }
  }
  return d;
}

std::vector<uint8_t> pattern(int w, int h) {
  std::vector<uint8_t> v(size_t(w) * size_t(h) * 3);
  // i * 7 alone would repeat every 256 bytes. The i / 251 term shifts the sequence, so byte 0 is 0
  // but byte 256 is 1, and data moved by a whole period is noticed.
  for (size_t i = 0; i < v.size(); ++i) v[i] = uint8_t(i * 7 + i / 251);
  return v;
}

// Leaves no request, no headless run and the software renderer behind it.
struct ShotState : testing::Test {
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() {
    g_headless = 0;
    g_video_renderer = 0;
    char buf[8];
    // A take uses up the waiting request even when the path is cut to fit, so a small buffer is
    // enough to empty the slot.
    present_shot_take(buf, sizeof buf);
  }
};

using PresentShot = ShotState;

TEST_F(PresentShot, RequestTakeAndDone) {
  char buf[600];
  EXPECT_EQ(present_shot_request(nullptr), 0);
  EXPECT_EQ(present_shot_request(""), 0);
  EXPECT_EQ(present_shot_take(buf, sizeof buf), 0) << "nothing waits";
  g_headless = 1;
  EXPECT_EQ(present_shot_request("a.png"), 0) << "headless";
  g_headless = 0;
  g_vk_active = 1;
  EXPECT_EQ(present_shot_request("a.png"), 0) << "Vulkan presents";
  g_vk_active = 0;
  // The refusal depends on whether Vulkan is active, not on which renderer the setting names.
  g_video_renderer = 2;
  EXPECT_EQ(present_shot_request("a.png"), 1) << "Vulkan asked for, software presents";
  EXPECT_EQ(present_shot_take(buf, sizeof buf), 1);
  g_video_renderer = 1;
  EXPECT_EQ(present_shot_take(buf, sizeof buf), 0) << "refused requests leave nothing";

  EXPECT_EQ(present_shot_request("first.png"), 1);
  EXPECT_EQ(present_shot_request("second.png"), 1);
  // A null buffer or a size of 0 fails without using up the request, so the take with size 5 below
  // still finds it.
  EXPECT_EQ(present_shot_take(nullptr, 10), 0);
  EXPECT_EQ(present_shot_take(buf, 0), 0);
  EXPECT_EQ(present_shot_take(buf, 5), 1);
  EXPECT_STREQ(buf, "seco") << "the later request, cut to size - 1";
  EXPECT_EQ(present_shot_take(buf, sizeof buf), 0) << "taken once";

  const std::string long_path(600, 'p');
  EXPECT_EQ(present_shot_request(long_path.c_str()), 1);
  EXPECT_EQ(present_shot_take(buf, sizeof buf), 1);
  // The buffer has room for 599 characters, so this cut comes from the request, which keeps at
  // most 511 characters of a path.
  EXPECT_EQ(std::string(buf), long_path.substr(0, 511));

  const uint32_t seq = present_shot_seq();
  // The counter moves on success and on failure alike, so a client can wait for it to change and
  // then read the result. Any non-zero result is reported as 1.
  present_shot_done(7);
  EXPECT_EQ(present_shot_seq(), seq + 1);
  EXPECT_EQ(present_shot_ok(), 1);
  present_shot_done(0);
  EXPECT_EQ(present_shot_seq(), seq + 2);
  EXPECT_EQ(present_shot_ok(), 0);
}

// A client names only the file; it lands in the state folder's screenshots folder.
TEST_F(PresentShot, ClientNamesABareFileInTheScreenshotsFolder) {
  testsupport::TempDir dir;
  savestate_configure(dir.path().c_str(), 0, 0, "", 0);
  // Refused are an empty name, both kinds of path separator, a drive colon, the parent folder and
  // a control character. A space is allowed, as the accepted name below shows.
  for (const char *bad : {"", "../up.png", "a/b.png", "a\\b.png", "C:x.png", "..", "tab\tname.png"})
    EXPECT_EQ(present_shot_request_name(bad), 0) << bad;
  EXPECT_EQ(present_shot_request_name(std::string(256, 'n').c_str()), 0) << "too long";
  EXPECT_EQ(present_shot_request_name(nullptr), 0);
  char buf[512];
  EXPECT_EQ(present_shot_take(buf, sizeof buf), 0);
  EXPECT_EQ(present_shot_request_name("shot 1.png"), 1);
  EXPECT_EQ(present_shot_take(buf, sizeof buf), 1);
  EXPECT_EQ(std::string(buf), dir.file("screenshots/shot 1.png"));
  // No capture runs in this test, so the folder is made before any picture is written.
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("screenshots")));
}

TEST(PngWriter, StoredBlocksAndPixelsReadBack) {
  // Raw PNG data is h * (1 + 3 * w) bytes, one filter byte per row. A stored block holds at most
  // 65535: 1456 x 15 gives 15 * 4369 = 65535 and fits in one, while 85 x 256 gives 256 * 256 =
  // 65536 and needs a second block for the last byte. For 7 x 3 the size is 66, or 0x42, with
  // complement 0xFFBD.
  struct Case {
    int w, h;
    std::vector<Block> blocks;
  } cases[] = {
      {1, 1, {{1, 4, 0xFFFB}}},
      {1456, 15, {{1, 65535, 0}}},                 // raw data of exactly 65535 bytes
      {85, 256, {{0, 65535, 0}, {1, 1, 0xFFFE}}},  // 65536 bytes
      {7, 3, {{1, 66, 0xFFBD}}},
  };
  testsupport::TempDir dir;
  for (const Case &c : cases) {
    const std::string path = dir.file(std::to_string(c.w) + "x" + std::to_string(c.h) + ".png");
    const std::vector<uint8_t> rgb = pattern(c.w, c.h);
    ASSERT_EQ(png_save_rgb(path.c_str(), rgb.data(), c.w, c.h), 0) << path;
    const Decoded d = decode(path);
    ASSERT_EQ(d.error, "") << path;
    EXPECT_EQ(d.w, c.w);
    EXPECT_EQ(d.h, c.h);
    EXPECT_EQ(d.blocks, c.blocks) << path;
    EXPECT_EQ(d.rgb, rgb) << path;
  }
}

TEST(PngWriter, RefusedSizesAndFailedWrites) {
  const std::vector<uint8_t> rgb = pattern(4, 4);
  std::vector<uint8_t> out;
  EXPECT_EQ(png_encode_rgb(rgb.data(), 0, 4, out), EINVAL);
  EXPECT_EQ(png_encode_rgb(rgb.data(), 4, -1, out), EINVAL);
  EXPECT_EQ(png_encode_rgb(nullptr, 4, 4, out), EINVAL);
  // The pixel buffer holds only 48 bytes, so the size has to be refused before any pixel is read.
  EXPECT_EQ(png_encode_rgb(rgb.data(), 0x7FFFFFFF, 0x7FFFFFFF, out), EINVAL) << "larger than one chunk";

  // A device that is always full: the write or its flush fails, and the writer says so.
  std::FILE *full = std::fopen("/dev/full", "wb");
  ASSERT_NE(full, nullptr);
  // png_write_rgb returns 1 for success and 0 for failure, the reverse of png_save_rgb, where 0 is
  // success and other values are error codes.
  EXPECT_EQ(png_write_rgb(full, rgb.data(), 4, 4), 0);
  std::fclose(full);
  std::FILE *null = std::fopen("/dev/null", "wb");
  ASSERT_NE(null, nullptr);
  EXPECT_EQ(png_write_rgb(null, rgb.data(), 4, 4), 1);
  std::fclose(null);

  testsupport::TempDir dir;
  const std::string path = dir.file("shot.png");
  for (int step : {PLAT_WRITE_FAIL_OPEN, PLAT_WRITE_FAIL_HALFWAY, PLAT_WRITE_FAIL_FLUSH, PLAT_WRITE_FAIL_RENAME}) {
    plat_test_fail_file_writes(step, 1);
    EXPECT_NE(png_save_rgb(path.c_str(), rgb.data(), 4, 4), 0) << "step " << step;
    // The whole folder is checked, not just the target path, so a partly written temporary file
    // would be found too.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "nothing is left behind, step " << step;
  }
  // The forced failure is switched off first, so that the EEXIST below comes from the existing
  // file alone.
  plat_test_fail_file_writes(0, 0);
  testsupport::write_text(path, "mine");
  EXPECT_EQ(png_save_rgb(path.c_str(), rgb.data(), 4, 4), EEXIST);
  EXPECT_EQ(testsupport::read_text(path), "mine") << "an existing file is never replaced";
}

using ShotCapture = ShotState;

// The capture reads the whole render target of a real SDL software renderer.
TEST_F(ShotCapture, RenderedPictureBecomesThePng) {
  const int w = 8, h = 6;
  SDL_Surface *target = SDL_CreateSurface(w, h, SDL_PIXELFORMAT_XRGB8888);
  ASSERT_NE(target, nullptr) << SDL_GetError();
  SDL_Renderer *renderer = SDL_CreateSoftwareRenderer(target);
  ASSERT_NE(renderer, nullptr) << SDL_GetError();
  SDL_SetRenderDrawColor(renderer, 0, 0, 255, 255);
  SDL_RenderClear(renderer);
  SDL_SetRenderDrawColor(renderer, 250, 10, 20, 255);
  // Columns 0 to 2 are red and the rest blue, so swapped colour channels or a mirrored row would
  // show up in the comparison.
  const SDL_FRect left{0, 0, 3, (float)h};
  SDL_RenderFillRect(renderer, &left);

  testsupport::TempDir dir;
  uint32_t seq = present_shot_seq();
  present_shot_capture(renderer);
  EXPECT_EQ(present_shot_seq(), seq) << "no request, no screenshot";

  const std::string path = dir.file("frame.png");
  ASSERT_EQ(present_shot_request(path.c_str()), 1);
  // The same call did nothing a moment ago; the waiting request is what makes it read the target,
  // write the file and advance the counter.
  present_shot_capture(renderer);
  EXPECT_EQ(present_shot_seq(), seq + 1);
  EXPECT_EQ(present_shot_ok(), 1);
  const Decoded d = decode(path);
  ASSERT_EQ(d.error, "");
  ASSERT_EQ(d.w, w);
  ASSERT_EQ(d.h, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t *p = &d.rgb[size_t(y * w + x) * 3];
      const std::vector<uint8_t> want = x < 3 ? std::vector<uint8_t>{250, 10, 20} : std::vector<uint8_t>{0, 0, 255};
      EXPECT_EQ(std::vector<uint8_t>(p, p + 3), want) << x << "," << y;
    }

  // A file that cannot be written still completes the request, with result 0.
  for (const std::string &bad : {path, dir.file("no/such/folder/frame.png")}) {
    ASSERT_EQ(present_shot_request(bad.c_str()), 1);
    testing::internal::CaptureStderr();
    present_shot_capture(renderer);
    const std::string err = testing::internal::GetCapturedStderr();
    // seq still holds the value from before the first capture, so the counter is one ahead of it.
    // Each round raises both by one, which keeps that distance.
    EXPECT_EQ(present_shot_seq(), ++seq + 1) << bad;
    EXPECT_EQ(present_shot_ok(), 0) << bad;
    EXPECT_NE(err.find(bad), std::string::npos) << err;
  }
  // The renderer draws into the surface, so it is destroyed first.
  SDL_DestroyRenderer(renderer);
  SDL_DestroySurface(target);
}

}  // namespace
