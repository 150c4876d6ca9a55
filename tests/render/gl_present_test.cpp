// The OpenGL renderer's presentation in real windows on the test display: the letterboxed picture,
// CPU frames, overlays and the bezel read back from screenshots of the back buffer, the skips of
// unchanged frames, frame blending on a clock of the test's own, the PNG files, and the present
// and coherence rings.
#include <gtest/gtest.h>
#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "frontend/frame_pacing.h"
#include "frontend/host_osd.h"
#include "frontend/present_shot.h"
#include "frontend/psx_window_icon.h"
#include "gpu/gpu.h"
#include "platform/platform.h"
#include "render/gl_host.h"
#include "render/gl_renderer.h"
#include "render/gpu_render_backend.h"
#include "render/render_backends.h"
#include "tests/support/test_support.h"

namespace {

using testsupport::TempDir;

struct Shot {
  int w = 0, h = 0;
  std::vector<uint8_t> rgba;
  uint32_t at(int x, int y) const {  // 0xRRGGBB
    const uint8_t *p = &rgba[((size_t)y * w + x) * 4];
    return (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
  }
};

class GlPresent : public ::testing::Test {
 protected:
  TempDir dir;
  SDL_Window *win = nullptr;
  int shots = 0;

  void TearDown() override {
    gl_renderer_set_interpolation(0, 60.0, 0, 59.94, 0);
    gl_renderer_set_interpolation_suspended(0);
    gl_renderer_set_display_aspect(4, 3);
    gl_renderer_shutdown();
    gr_set_backend(GPU_RENDER_SOFTWARE);
    gr_set_scale(1);
    if (win)
      SDL_DestroyWindow(win);
    win = nullptr;
    plat_test_fail_file_writes(0, 0);
  }

  // A window of w x h pixels with the OpenGL renderer's context on it.
  bool open(int w, int h, int scale = 1) {
    if (win) {
      gl_renderer_shutdown();
      SDL_DestroyWindow(win);
    }
    SDL_Init(SDL_INIT_VIDEO);  // counted: the other tests' environment keeps its own
    win = SDL_CreateWindow("gl_present_test", w, h, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!win)
      return false;
    g_b = &GL_BACKEND;
    g_effective = GPU_RENDER_OPENGL;
    gl_renderer_set_cpu_auth_dual(0);
    gl_renderer_set_swap_interval(0);
    gl_host_connect();
    gpu_init();
    gr_set_scale(scale);
    int pw = 0, ph = 0;
    SDL_GetWindowSizeInPixels(win, &pw, &ph);
    return gl_renderer_init_context(win) == 1 && pw == w && ph == h;
  }

  static void fill(int x, int y, int w, int h, uint32_t c15) { GL_BACKEND.fill_rect(x, y, w, h, c15); }

  // Asks for a screenshot of the next present; returns its path.
  std::string request() {
    const std::string path = dir.file("shot" + std::to_string(shots++) + ".png");
    EXPECT_EQ(present_shot_request(path.c_str()), 1);
    return path;
  }
  static Shot load(const std::string &path) {
    Shot s;
    uint8_t *px = nullptr;
    if (psx_decode_image_file(path.c_str(), &px, &s.w, &s.h)) {
      s.rgba.assign(px, px + (size_t)s.w * s.h * 4);
      psx_free_image(px);
    }
    return s;
  }
  // The next VRAM present of the display area as a screenshot.
  Shot present_vram(int x, int y, int w, int h, int force43 = 0) {
    const std::string path = request();
    gl_renderer_present_vram(x, y, w, h, 0, force43);
    return load(path);
  }
  // The message expires and the present that removes it is made.
  static void clear_osd() {
    host_osd_push("-", 1);
    SDL_Delay(20);
    while (host_osd_needs_present())
      gl_renderer_present_blank();
  }
  static uint64_t swaps() {
    uint64_t skips = 0, n = 0;
    gl_renderer_present_probe_take(&skips, &n, nullptr, nullptr);
    return n;
  }
};

constexpr uint32_t kRed15 = 31, kGreen15 = 31 << 5, kBlue15 = 31 << 10;
constexpr uint32_t kRed = 0xF80000, kGreen = 0x00F800, kBlue = 0x0000F8;

// ---- letterbox, CPU frames, overlays, bezel ----------------------------------------------------

TEST_F(GlPresent, TheDisplayAreaIsLetterboxedIntoTheWindow) {
  struct Case {
    int ww, wh;
    int x, y, w, h;  // the picture's viewport, y from the top
  };
  // 1920 x 1080 at 4:3: fit = 1920 x 3 / 4 = 1440 rows > 1080, so 1440 wide at x 240.
  // 1280 x 1024: fit = 960 rows, y = (1024 - 960) / 2 = 32.
  for (const Case c : {Case{1920, 1080, 240, 0, 1440, 1080}, Case{1280, 1024, 0, 32, 1280, 960}}) {
    SCOPED_TRACE(std::to_string(c.ww) + "x" + std::to_string(c.wh));
    ASSERT_TRUE(open(c.ww, c.wh));
    fill(0, 0, 320, 240, kRed15);
    fill(0, 0, 320, 1, kGreen15);  // the top row
    const Shot s = present_vram(0, 0, 320, 240);
    ASSERT_EQ(s.w, c.ww);
    ASSERT_EQ(s.h, c.wh);
    const int mx = c.x + c.w / 2, my = c.y + c.h / 2;
    EXPECT_EQ(s.at(mx, my), kRed);
    EXPECT_EQ(s.at(c.x, my), kRed);
    EXPECT_EQ(s.at(c.x + c.w - 1, my), kRed);
    EXPECT_EQ(s.at(mx, c.y), kGreen) << "VRAM's top row is the picture's top row";
    EXPECT_EQ(s.at(mx, c.y + c.h - 1), kRed);
    if (c.x > 0) {
      EXPECT_EQ(s.at(c.x - 1, my), 0u);
      EXPECT_EQ(s.at(c.x + c.w, my), 0u);
    }
    if (c.y > 0) {
      EXPECT_EQ(s.at(mx, c.y - 1), 0u);
      EXPECT_EQ(s.at(mx, c.y + c.h), 0u);
    }
    GlPresentRecord r{};
    ASSERT_EQ(gl_renderer_pres_get(gl_renderer_pres_total() - 1, &r), 1);
    EXPECT_EQ(r.path, 0);
    EXPECT_EQ(r.viewport[0], c.x);
    EXPECT_EQ(r.viewport[2], c.w);
    EXPECT_EQ(r.viewport[3], c.h);
    EXPECT_EQ(r.source[2], 320);
  }
}

TEST_F(GlPresent, AspectAndFilterSettersRefuseBadValues) {
  ASSERT_TRUE(open(1920, 1080));
  fill(0, 0, 320, 240, kRed15);
  gl_renderer_set_display_aspect(16, 9);
  Shot s = present_vram(0, 0, 320, 240);
  EXPECT_EQ(s.at(10, 540), kRed) << "16:9 fills a 1920 x 1080 window";
  gl_renderer_set_display_aspect(16, 0);
  gl_renderer_invalidate_present();
  s = present_vram(0, 0, 320, 240);
  EXPECT_EQ(s.at(10, 540), 0u) << "(16, 0) is 4:3 again";
  EXPECT_EQ(s.at(240, 540), kRed);
  // Force 4:3 overrides the ratio.
  gl_renderer_set_display_aspect(16, 9);
  gl_renderer_invalidate_present();
  s = present_vram(0, 0, 320, 240, 1);
  EXPECT_EQ(s.at(10, 540), 0u);
}

TEST_F(GlPresent, AShortCpuFrameIsScaledFromTwoHundredFortyRowsAndCentred) {
  ASSERT_TRUE(open(1280, 1024));
  // 100 rows in the 960-row viewport: 100 x 960 / 240 = 400 rows, from 32 + 280 = 312 to 711.
  std::vector<uint32_t> px(64 * 100, 0xFF0000FFu);
  for (int x = 0; x < 64; ++x)
    px[x] = 0xFF00FF00u;  // the top row green
  const std::string path = request();
  gl_renderer_present(px.data(), 64, 100, 0, 1, 0);
  const Shot s = load(path);
  ASSERT_EQ(s.h, 1024);
  EXPECT_EQ(s.at(640, 311), 0u);
  EXPECT_EQ(s.at(640, 312), 0x00FF00u);
  EXPECT_EQ(s.at(640, 500), 0x0000FFu);
  EXPECT_EQ(s.at(640, 711), 0x0000FFu);
  EXPECT_EQ(s.at(640, 712), 0u);
  EXPECT_EQ(s.at(0, 500), 0x0000FFu);
  EXPECT_EQ(s.at(1279, 500), 0x0000FFu);
  // A crop of half the width keeps the left half of the viewport.
  const std::string cropped = request();
  gl_renderer_present(px.data(), 64, 100, 0, 1, 32);
  const Shot c = load(cropped);
  EXPECT_EQ(c.at(639, 500), 0x0000FFu);
  EXPECT_EQ(c.at(641, 500), 0u);
}

TEST_F(GlPresent, VideoFramesTakeTheMovieFilterAndBadFiltersAreIgnored) {
  ASSERT_TRUE(open(1280, 1024));
  // Two pixels, red and blue, shown 1280 wide: the window's middle column samples between them.
  // One row gives 960 / 240 = 4 rows from 32 + (960 - 4) / 2 = 510.
  const uint32_t px[2] = {0xFFFF0000u, 0xFF0000FFu};
  const auto middle = [&](int video) {
    const std::string path = request();
    gl_renderer_present(px, 2, 1, video, 1, 0);
    return load(path).at(640, 511);
  };
  const auto mixed = [](uint32_t c) { return (c >> 16) > 0x40 && (c & 0xFF) > 0x40; };
  gl_renderer_set_fmv_filter(1);
  EXPECT_TRUE(mixed(middle(1))) << "linear";
  EXPECT_FALSE(mixed(middle(0))) << "a frame that is no video stays nearest";
  gl_renderer_set_fmv_filter(7);
  gl_renderer_set_fmv_filter(-1);
  EXPECT_TRUE(mixed(middle(1))) << "7 and -1 leave the filter at 1";
  gl_renderer_set_fmv_filter(0);
  EXPECT_FALSE(mixed(middle(1)));
}

TEST_F(GlPresent, TheHeldFrameIsTheLastPresentedPicture) {
  ASSERT_TRUE(open(320, 240));
  EXPECT_EQ(gl_renderer_present_hold_last(), 0) << "nothing held yet";
  fill(0, 0, 320, 240, kRed15);
  gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
  fill(0, 0, 320, 240, kBlue15);  // drawn, not presented
  std::string path = request();
  EXPECT_EQ(gl_renderer_present_hold_last(), 1);
  EXPECT_EQ(load(path).at(160, 120), kRed);
  gl_renderer_invalidate_present();
  EXPECT_EQ(gl_renderer_present_hold_last(), 0) << "invalidation forgets the held frame";
}

TEST_F(GlPresent, OverlaysAtScaleTwoWithASixteenPixelMarginInA1080RowWindow) {
  ASSERT_TRUE(open(1920, 1080));
  host_osd_push("A", 60000);
  const uint32_t *img = nullptr;
  int iw = 0, ih = 0;
  ASSERT_EQ(host_osd_image(&img, &iw, &ih), 1);
  const Shot s = present_vram(0, 0, 320, 240);
  // 1080 / 480 = 2: the image (iw x ih) is drawn 2iw x 2ih at (16, 16).
  int first_x = -1, first_y = -1, last_x = -1, last_y = -1;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 400; ++x)
      if (s.at(x, y) != 0) {
        if (first_y < 0)
          first_y = y;
        if (first_x < 0 || x < first_x)
          first_x = x;
        last_x = std::max(last_x, x);
        last_y = y;
      }
  int img_x0 = iw, img_y0 = ih, img_x1 = -1, img_y1 = -1;
  for (int y = 0; y < ih; ++y)
    for (int x = 0; x < iw; ++x)
      if ((img[y * iw + x] & 0xFFFFFF) != 0) {
        img_x0 = std::min(img_x0, x);
        img_y0 = std::min(img_y0, y);
        img_x1 = std::max(img_x1, x);
        img_y1 = std::max(img_y1, y);
      }
  ASSERT_GE(img_x1, 0) << "the text image has lit pixels";
  EXPECT_EQ(first_x, 16 + 2 * img_x0);
  EXPECT_EQ(first_y, 16 + 2 * img_y0);
  EXPECT_EQ(last_x, 16 + 2 * img_x1 + 1);
  EXPECT_EQ(last_y, 16 + 2 * img_y1 + 1);
  clear_osd();
}

TEST_F(GlPresent, TheBezelFillsTheBarsOfAVramPresent) {
  ASSERT_TRUE(open(1920, 1080));
  std::vector<uint8_t> bezel(4 * 4 * 4, 0);
  for (size_t i = 0; i < bezel.size(); i += 4) {
    bezel[i + 2] = 255;  // blue
    bezel[i + 3] = 255;
  }
  EXPECT_EQ(gl_renderer_set_bezel(bezel.data(), 4, 4), 1);
  EXPECT_EQ(gl_renderer_has_bezel(), 1);
  fill(0, 0, 320, 240, kRed15);
  Shot s = present_vram(0, 0, 320, 240);
  EXPECT_EQ(s.at(100, 540), 0x0000FFu);
  EXPECT_EQ(s.at(960, 540), kRed);
  // A CPU frame draws no bezel.
  std::vector<uint32_t> px(16 * 16, 0xFFFF0000u);
  const std::string path = request();
  gl_renderer_present(px.data(), 16, 16, 0, 1, 0);
  EXPECT_EQ(load(path).at(100, 540), 0u);
  // No pixels turn it off.
  EXPECT_EQ(gl_renderer_set_bezel(nullptr, 0, 0), 1);
  EXPECT_EQ(gl_renderer_has_bezel(), 0);
  gl_renderer_shutdown();
  EXPECT_EQ(gl_renderer_set_bezel(bezel.data(), 4, 4), 0) << "no context";
}

// ---- skips -------------------------------------------------------------------------------------

TEST_F(GlPresent, AnUnchangedDisplayAreaSwapsOnceAndInvalidationForcesEight) {
  ASSERT_TRUE(open(320, 240));
  while (gl_renderer_forced_presents() > 0)  // an earlier invalidation's count outlives its context
    gl_renderer_present_blank();
  gl_renderer_present_probe_reset();
  // Context creation marks every tile dirty.
  gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
  gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
  EXPECT_EQ(swaps(), 1u);
  EXPECT_EQ(gl_renderer_present_rect_dirty(0, 0, 320, 240), 0);
  // Drawing inside the area, even one tile, makes it present again.
  fill(300, 230, 4, 4, kBlue15);
  EXPECT_EQ(gl_renderer_present_rect_dirty(0, 0, 320, 240), 1);
  EXPECT_EQ(gl_renderer_present_rect_dirty(288, 224, 16, 16), 1);
  EXPECT_EQ(gl_renderer_present_rect_dirty(0, 0, 288, 224), 0) << "outside the drawn tile";
  EXPECT_EQ(gl_renderer_present_rect_dirty(0, 0, 0, 240), 0) << "no width";
  gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
  gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
  EXPECT_EQ(swaps(), 1u);
  // Drawing outside it does not.
  fill(400, 300, 16, 16, kBlue15);
  gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
  EXPECT_EQ(swaps(), 0u);
  // Another source rectangle presents.
  gl_renderer_present_vram(0, 0, 320, 239, 0, 0);
  EXPECT_EQ(swaps(), 1u);
  // An overlay on screen forces a present.
  host_osd_push("x", 60000);
  gl_renderer_present_vram(0, 0, 320, 239, 0, 0);
  gl_renderer_present_vram(0, 0, 320, 239, 0, 0);
  EXPECT_EQ(swaps(), 2u);
  clear_osd();
  gl_renderer_present_vram(0, 0, 320, 239, 0, 0);
  swaps();
  // After invalidation the next eight presents swap, the ninth skips.
  gl_renderer_invalidate_present();
  int32_t forced = 0;
  gl_renderer_present_probe_take(nullptr, nullptr, nullptr, &forced);
  EXPECT_EQ(forced, 8);
  for (int i = 0; i < 9; ++i)
    gl_renderer_present_vram(0, 0, 320, 239, 0, 0);
  uint64_t skips = 0, n = 0;
  gl_renderer_present_probe_take(&skips, &n, nullptr, nullptr);
  EXPECT_EQ(n, 8u);
  EXPECT_EQ(skips, 1u);
}

// ---- frame blending ----------------------------------------------------------------------------

// Microseconds; every read moves time on by 50 so that waits end.
struct FakeClock {
  static inline uint64_t now = 1000000;
  static uint64_t counter() { return now += 50; }
  static uint64_t frequency() { return 1000000; }
  static void sleep(unsigned ms) { now += ms * 1000ull; }
};

TEST_F(GlPresent, BlendingRatesFollowTheGuestAndTheHost) {
  struct Case {
    double host;
    int fps;
    double guest;
    const char *line;
  };
  const Case cases[] = {
      {144.0, 0, 59.94,
       "ferrule: GL temporal frame blending enabled: 144.0 presents/s from 59.940 guest frames/s on the render thread "
       "(linear blend; no motion vectors)\n"},
      {144.0, 30, 59.94,
       "ferrule: GL temporal frame blending enabled: 59.9 presents/s from 59.940 guest frames/s on the render thread "
       "(linear blend; no motion vectors)\n"},
      {1200.0, 0, 59.94, "ferrule: GL temporal frame blending disabled (host 1200.0 Hz)\n"},
  };
  ASSERT_TRUE(open(64, 48));
  for (const Case &c : cases) {
    testing::internal::CaptureStdout();
    gl_renderer_set_interpolation(1, c.host, c.fps, c.guest, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
  }
  gl_renderer_set_interpolation(1, 144.0, 30, 59.94, 0);
  uint64_t bits = 0;
  uint32_t on = 0;
  gl_renderer_interpolation_diag(&on, nullptr, nullptr, nullptr, &bits, nullptr);
  double rate;
  std::memcpy(&rate, &bits, sizeof rate);
  EXPECT_EQ(on, 1u);
  EXPECT_EQ(rate, 59.94) << "never below the guest rate";
  EXPECT_EQ(gl_renderer_interpolation_owns_cadence(), 1);
  gl_renderer_set_interpolation_suspended(1);
  EXPECT_EQ(gl_renderer_interpolation_owns_cadence(), 0);
}

TEST_F(GlPresent, BlendedPresentsCrossFadeTheLastTwoCaptures) {
  ASSERT_TRUE(open(64, 48));
  FakeClock clock;
  gl_host.perf_counter = FakeClock::counter;
  gl_host.perf_frequency = FakeClock::frequency;
  gl_host.sleep_ms = FakeClock::sleep;
  testing::internal::CaptureStdout();
  gl_renderer_set_interpolation(1, 144.0, 0, 59.94, 0);
  testing::internal::GetCapturedStdout();
  // The first capture: every blended present shows that one frame, whatever the weight.
  fill(0, 0, 64, 48, kRed15);
  uint64_t before = 0;
  gl_renderer_interpolation_diag(nullptr, nullptr, nullptr, nullptr, nullptr, &before);
  const uint64_t t0 = clock.now;
  std::string path = request();
  gl_renderer_present_vram(0, 0, 64, 48, 0, 0);
  int32_t valid = 0;
  uint64_t after = 0;
  gl_renderer_interpolation_diag(nullptr, nullptr, &valid, nullptr, nullptr, &after);
  EXPECT_EQ(valid, 1);
  EXPECT_GE(after - before, 1u);
  EXPECT_GE(clock.now - t0, 1000000 / 144) << "the presents waited on the clock";
  Shot s = load(path);
  ASSERT_EQ(s.w, 64);
  EXPECT_EQ(s.at(32, 24), kRed);
  GlPresentRecord r{};
  ASSERT_EQ(gl_renderer_pres_get(gl_renderer_pres_total() - 1, &r), 1);
  EXPECT_EQ(r.path, 4);
  // The second capture: a blue frame after the red one; the fade lies between the two.
  fill(0, 0, 64, 48, kBlue15);
  // Its first present lies about 59.94 / 144 into the guest interval: a mix of the two.
  path = request();
  gl_renderer_present_vram(0, 0, 64, 48, 0, 0);
  gl_renderer_interpolation_diag(nullptr, nullptr, &valid, nullptr, nullptr, nullptr);
  EXPECT_EQ(valid, 2);
  s = load(path);
  ASSERT_EQ(s.w, 64);
  const uint32_t c = s.at(32, 24), red = c >> 16, blue = c & 0xFF;
  EXPECT_EQ((c >> 8) & 0xFF, 0u);
  EXPECT_NEAR((double)(red + blue), 248.0, 2.0);
  EXPECT_GT(red, 40u) << std::hex << c;
  EXPECT_GT(blue, 40u) << std::hex << c;
  // A new display size starts again with one capture.
  gl_renderer_present_vram(0, 0, 32, 48, 0, 0);
  gl_renderer_interpolation_diag(nullptr, nullptr, &valid, nullptr, nullptr, nullptr);
  EXPECT_EQ(valid, 1);
  gl_host_connect();
}

// ---- screenshots -------------------------------------------------------------------------------

std::vector<uint8_t> bytes_of(const std::string &path) {
  std::vector<uint8_t> v;
  if (FILE *f = std::fopen(path.c_str(), "rb")) {
    int c;
    while ((c = std::fgetc(f)) != EOF)
      v.push_back((uint8_t)c);
    std::fclose(f);
  }
  return v;
}

TEST_F(GlPresent, ScreenshotsOfTheBackBufferAsStoredBlocks) {
  struct Case {
    int w, h;
    size_t size;
    std::vector<std::pair<int, int>> blocks;  // final flag, length
  };
  // Data = h x (3w + 1): 1 x 1 gives 4 bytes, a file of 8 + 25 + 12 + (2 + 5 + 4 + 4) + 12 = 72;
  // 28 x 771 gives 65,535 bytes (one block); 85 x 256 gives 65,536 (a second block of 1 byte).
  const Case cases[] = {{1, 1, 72, {{1, 4}}},
                        {28, 771, 57 + 2 + 5 + 65535 + 4, {{1, 65535}}},
                        {85, 256, 57 + 2 + 10 + 65536 + 4, {{0, 65535}, {1, 1}}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    ASSERT_TRUE(open(c.w, c.h));
    fill(0, 0, 1024, 512, kGreen15);
    const std::string path = request();
    const uint32_t seq = present_shot_seq();
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    EXPECT_EQ(present_shot_seq(), seq + 1);
    EXPECT_EQ(present_shot_ok(), 1);
    const std::vector<uint8_t> f = bytes_of(path);
    ASSERT_EQ(f.size(), c.size);
    static const uint8_t kSig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    EXPECT_EQ(std::memcmp(f.data(), kSig, 8), 0);
    static const uint8_t kEnd[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    EXPECT_EQ(std::memcmp(f.data() + f.size() - 12, kEnd, 12), 0);
    size_t at = 8 + 25 + 8 + 2;  // the first block's header
    for (const auto &[final, len] : c.blocks) {
      EXPECT_EQ(f[at], final);
      EXPECT_EQ(f[at + 1] | f[at + 2] << 8, len);
      EXPECT_EQ((f[at + 3] | f[at + 4] << 8) ^ 0xFFFF, len);
      at += 5 + (size_t)len;
    }
    const Shot s = load(path);
    ASSERT_EQ(s.w, c.w);
    if (c.w > 1) {  // a 1 x 1 window has no row of 4:3 picture
      EXPECT_EQ(s.at(c.w / 2, c.h / 2), kGreen);
    }
  }
}

TEST_F(GlPresent, AFailedWriteLeavesNoFileAndSaysSo) {
  ASSERT_TRUE(open(64, 48));
  for (int step : {PLAT_WRITE_FAIL_HALFWAY, PLAT_WRITE_FAIL_FLUSH, PLAT_WRITE_FAIL_RENAME}) {
    SCOPED_TRACE(step);
    const std::string path = request();
    plat_test_fail_file_writes(step, 1);
    const uint32_t seq = present_shot_seq();
    gl_renderer_invalidate_present();
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    plat_test_fail_file_writes(0, 0);
    EXPECT_EQ(present_shot_seq(), seq + 1);
    EXPECT_EQ(present_shot_ok(), 0);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "no temporary file is left";
  }
}

// ---- diagnostics -------------------------------------------------------------------------------

TEST_F(GlPresent, RingsKeepTheirLastRecords) {
  ASSERT_TRUE(open(16, 16));
  const uint64_t base = gl_renderer_pres_total();
  for (int i = 0; i < 5000; ++i)
    gl_renderer_present_blank();
  ASSERT_EQ(gl_renderer_pres_total(), base + 5000);
  GlPresentRecord r{};
  // Of 5,000 (from base) the last 4,096 are kept: from index base + 904.
  if (base == 0) {
    EXPECT_EQ(gl_renderer_pres_get(903, &r), 0);
    EXPECT_EQ(gl_renderer_pres_get(904, &r), 1);
  }
  const uint64_t total = gl_renderer_pres_total();
  EXPECT_EQ(gl_renderer_pres_get(total - 4097, &r), 0);
  EXPECT_EQ(gl_renderer_pres_get(total - 4096, &r), 1);
  EXPECT_EQ(r.path, 3);
  EXPECT_EQ(r.viewport[2], 16);
  EXPECT_EQ(gl_renderer_pres_get(total, &r), 0);

  // Coherence events: a fill is recorded with its rectangle and marks the dirty map.
  gl_renderer_flush_cpu_uploads();
  gl_renderer_present_probe_reset();
  const uint64_t c0 = gl_renderer_coh_total();
  fill(32, 16, 16, 8, kRed15);
  GlCoherenceRecord e{};
  ASSERT_EQ(gl_renderer_coh_total(), c0 + 1);
  ASSERT_EQ(gl_renderer_coh_get(c0, &e), 1);
  EXPECT_EQ(e.kind, 2);
  EXPECT_EQ(e.rect[0], 32);
  EXPECT_EQ(e.rect[1], 16);
  EXPECT_EQ(e.rect[2], 47);
  EXPECT_EQ(e.rect[3], 23);
  uint64_t marks = 0;
  gl_renderer_present_probe_take(nullptr, nullptr, &marks, nullptr);
  EXPECT_EQ(marks, 1u);
}

TEST_F(GlPresent, PeekAndDifferenceScan) {
  ASSERT_TRUE(open(16, 16));
  fill(0, 0, 8, 8, kRed15);
  const uint64_t c0 = gl_renderer_coh_total();
  std::vector<uint16_t> px(8 * 8);
  EXPECT_EQ(gl_renderer_fbo_peek(1020, 0, 5, 1, px.data()), 0) << "x + w = 1025";
  EXPECT_EQ(gl_renderer_fbo_peek(0, 508, 1, 5, px.data()), 0);
  EXPECT_EQ(gl_renderer_fbo_peek(-1, 0, 1, 1, px.data()), 0);
  EXPECT_EQ(gl_renderer_coh_total(), c0) << "a refused peek records nothing";
  ASSERT_EQ(gl_renderer_fbo_peek(0, 0, 8, 8, px.data()), 1);
  EXPECT_EQ(px[0], kRed15);
  // Right after a read-back both copies agree.
  gl_renderer_sync_cpu();
  uint32_t n = 99;
  int32_t box[4];
  EXPECT_EQ(gl_renderer_vram_diff(&n, box, nullptr, nullptr), 1);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(box[0], 1024);
  EXPECT_EQ(box[1], 512);
  EXPECT_EQ(box[2], -1);
  EXPECT_EQ(box[3], -1);
  // A CPU pixel changed behind the renderer's back is found.
  gpu_get_vram()[5 * 1024 + 7] ^= 1;
  int32_t pos[8][2];
  uint32_t values[8];
  EXPECT_EQ(gl_renderer_vram_diff(&n, box, pos, values), 2);
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(pos[0][0], 7);
  EXPECT_EQ(pos[0][1], 5);
  EXPECT_EQ(values[0], (uint32_t)(kRed15 ^ 1) << 16 | kRed15);

  gl_renderer_set_ws_ablate(7);
  EXPECT_EQ(gl_renderer_get_ws_ablate(), 0);
  gl_renderer_set_ws_ablate(3);
  EXPECT_EQ(gl_renderer_get_ws_ablate(), 3);
  gl_renderer_set_ws_ablate(0);
}

}  // namespace
