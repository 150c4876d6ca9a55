// The product's window at the end of a run: a fresh copy of this test binary runs the product's
// main (ferrule_product_main) in a window on the test's X server, on the CD shell image and a disc
// with the drawing program, and asks for a screenshot of every present through the request API
// (from a mod frame hook: a new request each time the last one was written, which then becomes
// last.png). The OpenGL renderer presents, and skips the presents of an unchanged picture, so the
// last file written is of the picture the window shows at the end. It must be the displayed
// frame's golden (tests/app/golden/draw_frame.png, 320 x 240) drawn 4:3 into the 640 x 480 window
// that settings.toml beside this binary asks for, each window pixel showing the VRAM pixel its
// centre samples: the presenter's texture rectangle runs from the first pixel's centre to the
// last one's, so window pixel p of 640 shows pixel floor(0.5 + (p + 0.5) x 319 / 640). (The
// golden widens each 5-bit channel c to c << 3 | c >> 2; the upscaled VRAM holds c << 3.) The
// window also carries the product's icon.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <stb/stb_image.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "frontend/frame_pacing.h"
#include "frontend/host_settings.h"
#include "frontend/host_vblank.h"
#include "frontend/present_shot.h"
#include "tests/app/draw_disc.h"
#include "tests/frontend/x11_window_icon.h"
#include "tests/support/test_support.h"

int ferrule_product_main(int argc, char **argv);

namespace {

using testsupport::TempDir;

std::string s_self;
std::string s_shot;
std::string s_pending;
std::string s_icon;

// The screenshot written last becomes last.png.
void keep_written_shot() {
  if (present_shot_ok())
    std::rename(s_pending.c_str(), s_shot.c_str());
}

int windowed_child(const std::string &dir, const std::string &disc) {
  if (chdir(dir.c_str()) != 0)
    return 126;
  setenv("SDL_VIDEO_DRIVER", "x11", 1);
  setenv("SDL_AUDIO_DRIVER", "dummy", 1);
  g_frame_period_ms = 0;  // unpaced: the run takes no longer than a headless one
  // Bezel artwork as a mod would choose it (the window is 4:3, so it stays behind the picture).
  std::snprintf(g_bezel_path, sizeof g_bezel_path, "%s", testsupport::test_data("app/golden/draw_frame.png").c_str());
  s_shot = dir + "/last.png";
  s_pending = dir + "/pending.png";
  s_icon = dir + "/icon.txt";
  mod_frame_hooks().push_back([] {
    static uint32_t asked = UINT32_MAX;
    if (asked != UINT32_MAX && present_shot_seq() == asked)
      return;  // the request waits for a drawn present
    if (asked != UINT32_MAX)
      keep_written_shot();
    std::remove(s_pending.c_str());
    asked = present_shot_seq();
    present_shot_request(s_pending.c_str());
  });
  // The icon the window carries by the first VBlank, as the X server has it: "width height".
  mod_frame_hooks().push_back([] {
    static bool seen;
    if (seen || !sdl_window)
      return;
    seen = true;
    const SDL_PropertiesID props = SDL_GetWindowProperties(sdl_window);
    const std::vector<unsigned long> icon =
        x11_window_icon(SDL_GetPointerProperty(props, SDL_PROP_WINDOW_X11_DISPLAY_POINTER, nullptr),
                        (unsigned long)SDL_GetNumberProperty(props, SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0));
    std::ofstream(s_icon) << (icon.size() >= 2 ? std::to_string(icon[0]) + " " + std::to_string(icon[1]) : "none");
  });
  std::vector<std::string> args{s_self,  "--no-launcher", "--renderer",   "opengl",           "--bios",
                                APP_CDBOOT_ROM, "--disc",  disc, "--memcard-dir", dir + "/cards"};
  std::vector<char *> argv;
  for (auto &a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  const int status = ferrule_product_main((int)args.size(), argv.data());
  if (std::filesystem::exists(s_pending))
    keep_written_shot();
  return status;
}

struct Image {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
};

Image load(const std::string &path) {
  Image im;
  int n = 0;
  stbi_uc *p = stbi_load(path.c_str(), &im.w, &im.h, &n, 3);
  if (p)
    im.rgb.assign(p, p + (size_t)im.w * im.h * 3);
  stbi_image_free(p);
  return im;
}

TEST(WindowedFrame, TheLastPresentIsTheGoldenFrameDrawnFourThree) {
  if (!std::getenv("DISPLAY"))
    GTEST_SKIP() << "no X display";
  // The window the run makes: 640 wide (not maximised), drawn without filtering.
  const std::string settings = std::filesystem::path(s_self).parent_path().string() + "/settings.toml";
  testsupport::write_text(settings, "[video]\nwindow_width = 640\nantialiasing = false\nvsync = \"off\"\n");
  TempDir dir;
  const apptest::DrawDisc disc = apptest::make_draw_disc(dir, "BOOT = cdrom:\\PSX.EXE;1\r\nTCB = 4\r\n");
  const auto r = testsupport::run({s_self, "--windowed-child", dir.path(), disc.cue});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("ferrule: renderer = opengl (opengl)\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("ferrule: OpenGL context created ("), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("ferrule: GL GPU pipeline ready (internal scale 1x"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("ferrule: bezel artwork 320x240 from " + testsupport::test_data("app/golden/draw_frame.png") +
                          "\n"),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("ferrule: present cadence: uncapped (no pacer, no vsync)\n"), std::string::npos) << r.output;

  EXPECT_EQ(testsupport::read_text(dir.file("icon.txt")), "128 128")
      << "the window carries the icon from assets/ beside the program";

  const Image shot = load(dir.file("last.png"));
  ASSERT_EQ(shot.w, 640) << "no screenshot of the last present\n" << r.output;
  ASSERT_EQ(shot.h, 480);
  const Image golden = load(testsupport::test_data("app/golden/draw_frame.png"));
  ASSERT_EQ(golden.w, 320);
  ASSERT_EQ(golden.h, 240);
  // Window pixel p of n shows source pixel floor(0.5 + (p + 0.5) x (m - 1) / n) of m.
  const auto source = [](int p, int n, int m) { return (int)(0.5 + (p + 0.5) * (m - 1) / n); };
  // The golden is the software renderer's; the OpenGL renderer's shading may round a channel one
  // 5-bit step the other way, and its edge coverage differs in a few pixels.
  size_t step = 0, far = 0;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x)
      for (int c = 0; c < 3; ++c) {
        const int got = shot.rgb[((size_t)y * 640 + x) * 3 + c];
        const int want = golden.rgb[((size_t)source(y, 480, 240) * 320 + source(x, 640, 320)) * 3 + c] & 0xF8;
        step += got != want && std::abs(got - want) <= 8;
        far += std::abs(got - want) > 8;
      }
  if (step || far)
    std::filesystem::copy_file(dir.file("last.png"), "windowed_last.png",
                               std::filesystem::copy_options::overwrite_existing);
  EXPECT_LE(far, 640u * 480u * 3u / 2000u) << "this run's window is windowed_last.png in the test's folder";
  EXPECT_LE(step, 640u * 480u * 3u / 4u) << "a quarter of the values at most";
}

}  // namespace

int main(int argc, char **argv) {
  s_self = std::filesystem::absolute(argv[0]).string();
  if (argc == 4 && std::string(argv[1]) == "--windowed-child")
    return windowed_child(argv[2], argv[3]);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
