// The present step on a real SDL renderer in a 640 x 480 window on the test's X server: what a
// screenshot taken through the request API shows for a short 4:3 picture, a 24-bit picture and
// the start of a movie; the display-off stretch; and the software presenter's fallback when the
// OpenGL renderer of SDL cannot be made.
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/psx_cycles.h"
#include "frontend/frame_pacing.h"
#include "frontend/host_osd.h"
#include "frontend/host_present.h"
#include "frontend/host_settings.h"
#include "frontend/host_vblank.h"
#include "frontend/present_shot.h"
#include "gpu/gpu.h"
#include "gpu/gpu_readout.h"
#include "gpu/mdec_state.h"
#include "gpu/gpu_widescreen.h"
#include "render/gpu_render_backend.h"
#include "tests/frontend/latency_records.h"
#include "tests/support/test_support.h"

namespace {

constexpr uint64_t kVblank = 564480;

struct Shot {
  int w = 0, h = 0;
  std::vector<uint32_t> px;  // 0xRRGGBB
  uint32_t at(int x, int y) const { return px[(size_t)y * w + x]; }
};

// The display: 320 wide at VRAM (0, 0), `rows` rows centred in the NTSC window (lines 16 to
// 256), 15-bit or 24-bit.
void set_display(uint32_t rows, bool depth24) {
  const uint32_t y1 = 16u + (240u - rows) / 2u;
  gpu_write_gp1(0x06000000u | 608u | (608u + 2560u) << 12);
  gpu_write_gp1(0x07000000u | y1 | (y1 + rows) << 10);
  gpu_write_gp1(0x08000001u | (depth24 ? 0x10u : 0u));
  gpu_write_gp1(0x05000000u);
  gpu_write_gp1(0x03000000u);
}

// Every VRAM halfword non-zero and different from its neighbours.
void fill_vram() {
  uint16_t *v = gpu_get_vram();
  for (uint32_t y = 0; y < 512; ++y)
    for (uint32_t x = 0; x < 1024; ++x)
      v[y * 1024 + x] = (uint16_t)(0x4210u | ((x * 5 + y * 11) & 0x7FFFu));
}

class PresentStep : public testing::Test {
 protected:
  SDL_Window *window = nullptr;
  testsupport::TempDir dir;
  int shots = 0;

  void SetUp() override {
    if (!std::getenv("DISPLAY"))
      GTEST_SKIP() << "no X display";
    ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
    window = SDL_CreateWindow("ferrule present test", 640, 480, 0);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    SDL_SyncWindow(window);
    sdl_window = window;
    g_video_aa = 0;
    g_video_scale = 1;
    g_video_vsync = 0;
    gr_set_backend(0);
    gpu_init();
    fill_vram();
    host_present_reset_for_tests();
    g_ws_engaged = 0;
    psx_cycle_count = 100 * kVblank;
    mdec_last_color_decode_cycle = (uint64_t)-1000;
    clear_osd();
    latency_ring_set_clock(nullptr, nullptr);
    s_presents_seen = latencytest::begun();
  }
  void TearDown() override {
    host_present_release();
    sdl_window = nullptr;
    if (window)
      SDL_DestroyWindow(window);
    SDL_Quit();
    g_video_aa = 1;
    g_video_vsync = 1;
    g_logical_w = 640;
  }

  // The on-screen display lives on across windows: a message or the volume bar an earlier test
  // showed stays for its time (two seconds) and would be drawn over these pictures. Its time is
  // made to pass, and a status line is hidden.
  static void clear_osd() {
    host_osd_set_clock([] { return (uint32_t)SDL_GetTicks() + 60000u; });
    host_osd_image(nullptr, nullptr, nullptr);
    host_osd_volume_image(nullptr, nullptr, nullptr);
    host_osd_set_clock(nullptr);
    host_osd_set_status(nullptr);
    host_osd_present_done();
    ASSERT_EQ(host_osd_needs_present(), 0);
  }

  // One VBlank's present, with the screenshot it was asked for.
  Shot present() {
    psx_cycle_count += kVblank;
    const std::string path = dir.file("shot" + std::to_string(shots++) + ".png");
    const uint32_t seq = present_shot_seq();
    EXPECT_EQ(present_shot_request(path.c_str()), 1);
    EXPECT_EQ(host_present_step(), 1);
    EXPECT_EQ(present_shot_seq(), seq + 1) << "the present took the screenshot";
    EXPECT_EQ(present_shot_ok(), 1);
    Shot s;
    int n = 0;
    stbi_uc *rgb = stbi_load(path.c_str(), &s.w, &s.h, &n, 3);
    if (!rgb) {
      ADD_FAILURE() << "no PNG at " << path;
      return s;
    }
    s.px.resize((size_t)s.w * s.h);
    for (size_t i = 0; i < s.px.size(); ++i)
      s.px[i] = (uint32_t)rgb[3 * i] << 16 | (uint32_t)rgb[3 * i + 1] << 8 | rgb[3 * i + 2];
    stbi_image_free(rgb);
    return s;
  }
  // One VBlank's present step in a latency record of its own, as the VBlank body gives it.
  static int step() {
    latency_ring_frame_begin();
    return host_present_step();
  }
  // Presents that reached SDL_RenderPresent since the last call: records with both swap marks.
  size_t presents() {
    const unsigned long long now = latencytest::begun();
    size_t n = 0;
    for (const latencytest::Frame &f : latencytest::frames((int)(now - s_presents_seen)))
      n += f.swap_begin != -1.0 && f.swap_end != -1.0;
    s_presents_seen = now;
    return n;
  }
  unsigned long long s_presents_seen = 0;
  static bool row_black(const Shot &s, int y, int x0, int x1) {
    for (int x = x0; x < x1; ++x)
      if (s.at(x, y) != 0)
        return false;
    return true;
  }
};

// A 4:3 picture of 224 rows is drawn 448 rows high, centred; 240 rows fill all 480. Each window
// pixel is its display pixel, doubled both ways (nearest scaling).
// A picture of fewer than 240 rows is drawn twice its rows, centred, in 15-bit and in 24-bit mode
// alike: a 24-bit picture is its display range, every column shown (none blanked at the right).
TEST_F(PresentStep, AShortFourThreePictureIsDrawnTwiceItsRowsAndCentred) {
  struct Case {
    uint32_t rows;
    int top;
    bool depth24;
  } cases[] = {{224, 16, false}, {240, 0, false}, {232, 8, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.rows << (c.depth24 ? " 24-bit" : " 15-bit"));
    set_display(c.rows, c.depth24);
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    ASSERT_EQ(info.width, 320u);
    ASSERT_EQ(info.height, c.rows);
    ASSERT_EQ(info.canvas_height, c.rows);
    ASSERT_EQ(info.canvas_top, 0u);
    const Shot s = present();
    ASSERT_EQ(s.w, 640);
    ASSERT_EQ(s.h, 480);
    size_t differ = 0;
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) {
        const bool inside = y >= c.top && y < c.top + 2 * (int)c.rows;
        const uint32_t want =
            inside ? gpu_display_pixel_argb(&info, (uint32_t)x / 2, (uint32_t)(y - c.top) / 2) & 0xFFFFFFu : 0u;
        differ += s.at(x, y) != want;
      }
    EXPECT_EQ(differ, 0u);
    EXPECT_NE(s.at(639, c.top), 0u) << "the last column";
  }
}

// The on-screen display over the picture, in the screenshot: the message's image at (8, 8) and
// the volume bar at the right edge, centred, each pixel for pixel the OSD's own image; the picture
// around them.
TEST_F(PresentStep, TheScreenshotHoldsTheMessageAndTheVolumeBarOverThePicture) {
  set_display(240, false);
  host_osd_push("Save states closed", 5000);
  host_osd_show_volume(50, 5000);
  const Shot s = present();
  ASSERT_EQ(s.w, 640);
  const uint32_t *text = nullptr, *bar = nullptr;
  int tw = 0, th = 0, bw = 0, bh = 0;
  ASSERT_EQ(host_osd_image(&text, &tw, &th), 1);
  ASSERT_EQ(host_osd_volume_image(&bar, &bw, &bh), 1);
  ASSERT_EQ(tw, 16 * 18 + 8);
  ASSERT_EQ(bw, 32);
  ASSERT_EQ(bh, 240);
  size_t differ = 0;
  for (int y = 0; y < th; ++y)
    for (int x = 0; x < tw; ++x)
      differ += s.at(8 + x, 8 + y) != (text[y * tw + x] & 0xFFFFFFu);
  for (int y = 0; y < bh; ++y)
    for (int x = 0; x < bw; ++x)
      differ += s.at(640 - 32 - 8 + x, 120 + y) != (bar[y * bw + x] & 0xFFFFFFu);
  EXPECT_EQ(differ, 0u);
  GpuDisplayInfo info{};
  gpu_get_display_info(&info);
  EXPECT_EQ(s.at(320, 400), gpu_display_pixel_argb(&info, 160, 200) & 0xFFFFFFu) << "the picture elsewhere";
  // Both expire: a minute later by the OSD's clock.
  host_osd_set_clock([] { return (uint32_t)SDL_GetTicks() + 60000u; });
  host_osd_needs_present();
  EXPECT_EQ(host_osd_image(nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(host_osd_volume_image(nullptr, nullptr, nullptr), 0);
  host_osd_set_clock(nullptr);
}

// A native-wide picture the staging buffer cannot hold (a 640-wide display widened to 16:9 is
// 853 pixels a row) or the renderer cannot give (no wide surface here) is staged as the canonical
// picture at the display width, never past the buffer's end.
TEST_F(PresentStep, AWidePictureThatDoesNotFitIsStagedAsTheCanonicalOne) {
  gpu_write_gp1(0x06000000u | 608u | (608u + 2552u) << 12);
  gpu_write_gp1(0x07000000u | 16u | 256u << 10);
  gpu_write_gp1(0x08000027u);  // 640 wide, 480 interlaced
  gpu_write_gp1(0x03000000u);
  GpuDisplayInfo info{};
  gpu_get_display_info(&info);
  ASSERT_EQ(info.width, 640u);
  ASSERT_EQ(info.height, 480u);
  ASSERT_EQ(ensure_sw_sdl_present(), 0);
  for (const uint32_t wide : {853u, 1280u, 660u, 640u}) {  // 640: fits, but no wide surface
    SCOPED_TRACE(wide);
    uint32_t pitch = 0, rows = 0;
    EXPECT_EQ(present_stage_cpu(&info, 2, wide, &pitch, &rows), 3);
    EXPECT_EQ(pitch, 640u);
    EXPECT_EQ(rows, 480u);
    EXPECT_EQ(sdl_pixel_buf[479 * 640 + 639], gpu_display_pixel_argb(&info, 639, 479));
  }
}

// A movie that starts after 30 quiet VBlanks shows two black frames first; one that starts again
// within 30 VBlanks of the last does not.
TEST_F(PresentStep, AMovieAfterAQuietStretchStartsWithTwoBlackFrames) {
  set_display(240, true);
  for (int i = 0; i < 31; ++i)
    EXPECT_NE(present().at(320, 240), 0u) << "no movie yet: the picture " << i;
  const auto decode = [&] { mdec_last_color_decode_cycle = psx_cycle_count + kVblank; };
  std::vector<bool> black;
  for (int i = 0; i < 4; ++i) {
    decode();
    const Shot s = present();
    black.push_back(row_black(s, 240, 0, 640) && row_black(s, 10, 0, 640));
  }
  EXPECT_EQ(black, (std::vector<bool>{true, true, false, false}));

  for (int i = 0; i < 10; ++i)
    present();  // a pause of 10 VBlanks
  decode();
  EXPECT_FALSE(row_black(present(), 240, 0, 640)) << "a movie again within 30 VBlanks is shown at once";
}

// A display-off stretch shows one blank and then nothing new; a snapshot load during it shows one
// more. The display back on presents every VBlank.
TEST_F(PresentStep, ADisplayOffStretchShowsOneBlank) {
  set_display(240, false);
  gpu_write_gp1(0x03000001u);
  presents();
  EXPECT_EQ(step(), 1);
  EXPECT_EQ(presents(), 1u);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(step(), 1);
  EXPECT_EQ(presents(), 0u);
  s_force_present_after_load = 1;
  EXPECT_EQ(step(), 1);
  EXPECT_EQ(step(), 1);
  EXPECT_EQ(presents(), 1u);
  gpu_write_gp1(0x03000000u);
  EXPECT_EQ(step(), 1);
  EXPECT_EQ(step(), 1);
  EXPECT_EQ(presents(), 2u);
}

// The software presenter's pieces at scale 2: the logical size, the texture and the buffer.
TEST_F(PresentStep, TheSoftwarePresenterIsSizedForTheScale) {
  g_video_scale = 2;
  ASSERT_EQ(ensure_sw_sdl_present(), 0);
  EXPECT_EQ(g_logical_w, 1280);
  int lw = 0, lh = 0;
  SDL_RendererLogicalPresentation mode{};
  ASSERT_TRUE(SDL_GetRenderLogicalPresentation(sdl_renderer, &lw, &lh, &mode));
  EXPECT_EQ(lw, 1280);
  EXPECT_EQ(lh, 960);
  EXPECT_EQ(mode, SDL_LOGICAL_PRESENTATION_LETTERBOX);
  float tw = 0, th = 0;
  ASSERT_TRUE(SDL_GetTextureSize(sdl_texture, &tw, &th));
  EXPECT_EQ(tw, 1280.0f);
  EXPECT_EQ(th, 1152.0f);
  EXPECT_EQ(sdl_pixel_buf_bytes, 4u * 1474560u);
  g_video_scale = 1;
}

// The texture update on either 2D renderer: the OpenGL one keeps an ABGR8888 texture (red and
// blue swapped on the way in), the software one ARGB8888. Rows of an odd width (not whole groups
// of four pixels) arrive as staged, the row under a shorter picture is black, the rows below it
// keep what an earlier, taller picture left there.
TEST_F(PresentStep, TheTextureHoldsTheStagedRowsOnEitherRenderer) {
  struct Case {
    const char *driver;
    SDL_PixelFormat format;
  } cases[] = {{"opengl", SDL_PIXELFORMAT_ABGR8888}, {"software", SDL_PIXELFORMAT_ARGB8888}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.driver);
    sdl_renderer = SDL_CreateRenderer(window, c.driver);
    ASSERT_NE(sdl_renderer, nullptr) << SDL_GetError();
    ASSERT_EQ(present_create_texture(), 1);
    ASSERT_EQ(present_alloc_staging(), 1);
    EXPECT_EQ(sdl_texture->format, c.format);
    constexpr int kW = 637, kTall = 9, kShort = 4;
    const auto pixel = [](int x, int y, int frame) {
      return 0xFF000000u | ((uint32_t)(x * 2654435761u + y * 40503u + frame * 977u) >> 8);
    };
    for (int frame : {0, 1}) {
      const int rows = frame == 0 ? kTall : kShort;
      for (int y = 0; y < rows; ++y)
        for (int x = 0; x < kW; ++x)
          sdl_pixel_buf[y * kW + x] = pixel(x, y, frame);
      present_upload_texture(kW, rows);
    }
    SDL_SetRenderDrawColor(sdl_renderer, 0, 0, 0, 255);
    SDL_RenderClear(sdl_renderer);
    const SDL_FRect area{0, 0, (float)kW, (float)kTall};
    ASSERT_TRUE(SDL_RenderTexture(sdl_renderer, sdl_texture, &area, &area));
    SDL_Surface *got = SDL_RenderReadPixels(sdl_renderer, nullptr);
    ASSERT_NE(got, nullptr) << SDL_GetError();
    SDL_Surface *argb = SDL_ConvertSurface(got, SDL_PIXELFORMAT_ARGB8888);
    SDL_DestroySurface(got);
    ASSERT_NE(argb, nullptr) << SDL_GetError();
    size_t differ = 0;
    for (int y = 0; y < kTall; ++y)
      for (int x = 0; x < kW; ++x) {
        const uint32_t want = y < kShort ? pixel(x, y, 1) : y == kShort ? 0xFF000000u : pixel(x, y, 0);
        differ += static_cast<const uint32_t *>(argb->pixels)[y * argb->pitch / 4 + x] != want;
      }
    EXPECT_EQ(differ, 0u);
    SDL_DestroySurface(argb);
    host_present_release();
  }
}

TEST(PresentStepWithoutWindow, NothingIsCreatedAndTheStepStillEnds) {
  ASSERT_EQ(sdl_window, nullptr);
  EXPECT_EQ(ensure_sw_sdl_present(), -1);
  EXPECT_EQ(host_present_step(), 1);
  EXPECT_EQ(sdl_renderer, nullptr);
}

// Where SDL's OpenGL renderer cannot be made (the dummy video driver has no OpenGL), the second
// attempt asks for the software renderer, and the picture is still presented.
TEST(PresentStepFallback, WithoutOpenGLTheSoftwareRendererPresents) {
  SDL_SetHintWithPriority(SDL_HINT_VIDEO_DRIVER, "dummy", SDL_HINT_OVERRIDE);  // over the test environment's
  ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
  SDL_Window *w = SDL_CreateWindow("ferrule fallback", 640, 480, 0);
  ASSERT_NE(w, nullptr) << SDL_GetError();
  sdl_window = w;
  EXPECT_EQ(present_create_renderer(), 2);
  ASSERT_NE(sdl_renderer, nullptr);
  EXPECT_STREQ(SDL_GetRendererName(sdl_renderer), "software");
  gr_set_backend(0);
  gpu_init();
  host_present_reset_for_tests();
  set_display(240, false);
  latency_ring_frame_begin();
  EXPECT_EQ(host_present_step(), 1);
  const std::vector<latencytest::Frame> f = latencytest::frames(1);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_GE(f[0].swap_begin, 0.0) << "both marks around SDL_RenderPresent";
  EXPECT_GE(f[0].swap_end, f[0].swap_begin);
  host_present_release();
  sdl_window = nullptr;
  SDL_DestroyWindow(w);
  SDL_Quit();
  SDL_ResetHint(SDL_HINT_VIDEO_DRIVER);
  SDL_ResetHint(SDL_HINT_RENDER_DRIVER);
}

}  // namespace
