// The on-screen display: text and volume images pixel for pixel, expiry on a clock that wraps,
// the clearing present, the host volume, and drawing onto real SDL software renderers.
#include "frontend/host_osd.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/frontend/osd_text.h"

namespace {

uint32_t g_now;
uint32_t fake_clock() { return g_now; }

constexpr uint32_t kBg = 0xFF202020u, kInk = 0xFFFFFFFFu, kFrame = 0xFFE0E0E0u;
constexpr uint32_t kVolTrack = 0xFF3A3A3Au, kVolFill = 0xFF3FA7FFu;

// The volume bar at percent (clamped) with its number: the 4-pixel frame, the number in the 8x8
// font centred in the inner columns from row 6, and the track (columns 6 to 25, rows 18 to 235)
// filled from the bottom.
std::vector<uint32_t> volume_image(int percent, const std::string &number) {
  percent = percent < 0 ? 0 : percent > 100 ? 100 : percent;
  std::vector<uint32_t> img(32 * 240, kBg);
  const int rows = (percent * 218 + 50) / 100;
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 32; ++x) {
      uint32_t &p = img[y * 32 + x];
      if (x < 4 || x >= 28 || y < 4 || y >= 236)
        p = kFrame;
      else if (y >= 18 && x >= 6 && x < 26)
        p = y >= 236 - rows ? kVolFill : kVolTrack;
    }
  const int n = int(number.size());
  for (int i = 0; i < n; ++i)
    for (int r = 0; r < 8; ++r)
      for (int k = 0; k < 8; ++k)
        if (FONT8X8.glyph[number[i] - 0x20][r] >> k & 1) img[(6 + r) * 32 + 4 + (24 - 8 * n) / 2 + 8 * i + k] = kInk;
  return img;
}

// Each test starts on a clock of its own with nothing shown, and leaves nothing shown.
struct Osd : testing::Test {
  void SetUp() override {
    host_osd_set_clock(fake_clock);
    g_now = 1000;
    clear();
  }
  void TearDown() override {
    clear();
    host_osd_set_clock(nullptr);
    host_volume_set(100);
  }
  static void clear() {
    host_osd_set_status(nullptr);
    g_now += 100000;  // past every expiry the tests set
    host_osd_needs_present();
    host_osd_present_done();
  }
  static std::vector<uint32_t> image(int *w, int *h) {
    const uint32_t *px = nullptr;
    if (!host_osd_image(&px, w, h))
      return {};
    return std::vector<uint32_t>(px, px + size_t(*w) * size_t(*h));
  }
};

// The image a text should give, built from the rule rather than the module's code.
std::vector<uint32_t> expected_text_image(const std::string &text) {
  const int w = 16 * int(text.size()) + 8;
  std::vector<uint32_t> img(size_t(w) * 24, kBg);
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = (unsigned char)text[i];
    if (c < 0x20 || c > 0x7E)
      c = '?';
    for (int r = 0; r < 8; ++r)
      for (int k = 0; k < 8; ++k)
        if (FONT8X8.glyph[c - 0x20][r] >> k & 1)
          for (int dy = 0; dy < 2; ++dy)
            for (int dx = 0; dx < 2; ++dx)
              img[size_t(4 + 2 * r + dy) * w + 16 * i + 4 + 2 * k + dx] = kInk;
  }
  return img;
}

TEST(OsdFont, GlyphsAreDistinctAndTheLetterAIsAsAgreed) {
  const uint8_t a[8] = {0x0C, 0x1E, 0x33, 0x33, 0x3F, 0x33, 0x33, 0x00};
  EXPECT_EQ(std::memcmp(FONT8X8.glyph['A' - 0x20], a, 8), 0);
  for (int i = 0; i < 95; ++i) {
    bool blank = true;
    for (int r = 0; r < 8; ++r)
      blank = blank && !FONT8X8.glyph[i][r];
    EXPECT_EQ(blank, i == 0) << "only the space is empty: " << char(0x20 + i);
    for (int j = 0; j < i; ++j)
      EXPECT_NE(std::memcmp(FONT8X8.glyph[i], FONT8X8.glyph[j], 8), 0) << char(0x20 + i) << " and " << char(0x20 + j);
  }
}

TEST_F(Osd, TextImagesAreSixteenPixelsAGlyphPlusEight) {
  struct Case {
    std::string pushed, drawn;
  } cases[] = {
      {"A", "A"},
      {"Fast forward: 4x", "Fast forward: 4x"},
      {"tab\there \x80\xff", "tab?here ??"},
      {std::string(70, 'W'), std::string(63, 'W')},
      {" ~{|}", " ~{|}"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.pushed);
    host_osd_push(c.pushed.c_str(), 500);
    int w = 0, h = 0;
    const std::vector<uint32_t> img = image(&w, &h);
    EXPECT_EQ(w, 16 * int(c.drawn.size()) + 8);
    EXPECT_EQ(h, 24);
    EXPECT_TRUE(img == expected_text_image(c.drawn));
    EXPECT_EQ(osd_shown_text(), c.drawn);
  }
  host_osd_push(std::string(70, 'x').c_str(), 0);
  int w = 0, h = 0;
  image(&w, &h);
  EXPECT_EQ(w, 1016) << "70 characters are kept as 63";

  // 'A' drawn twice the size at (4, 4): row 0 is 0x0C, columns 2 and 3.
  host_osd_push("A", 500);
  const std::vector<uint32_t> a = image(&w, &h);
  for (int x = 0; x < w; ++x)
    EXPECT_EQ(a[size_t(4) * w + x], x >= 8 && x < 12 ? kInk : kBg) << x;
  EXPECT_EQ(a[0], kBg);
  EXPECT_EQ(a[size_t(23) * w + 23], kBg);

  // A direct rasterisation replaces the clean image (at most 64 characters, 1032 pixels) until
  // the next push.
  rasterize_text(std::string(80, '#').c_str());
  image(&w, &h);
  EXPECT_EQ(w, 1032);
  EXPECT_EQ(osd_shown_text(), std::string(64, '#'));
  host_osd_push("B", 500);
  EXPECT_EQ(osd_shown_text(), "B");
}

TEST_F(Osd, EmptyTextIsIgnoredAndNothingShownGivesNoImage) {
  const uint32_t *px = reinterpret_cast<const uint32_t *>(this);
  int w = -1, h = -1;
  EXPECT_EQ(host_osd_image(&px, &w, &h), 0);
  EXPECT_EQ(px, nullptr);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(host_osd_image(nullptr, nullptr, nullptr), 0);
  host_osd_push("kept", 1000);
  host_osd_push("", 1000);
  host_osd_push(nullptr, 1000);
  EXPECT_EQ(osd_shown_text(), "kept");
  EXPECT_EQ(host_osd_image(nullptr, nullptr, nullptr), 1);
}

TEST_F(Osd, ExpiryComparesSignedDifferencesAcrossTheWrap) {
  struct Case {
    uint32_t pushed_at;
    int ms;
    uint32_t last_shown, first_gone;
  } cases[] = {
      {1000, 1500, 2499, 2500},
      {0xFFFFF000u, 5000, 0x00000387u, 0x00000388u},  // the deadline lies past the wrap
      {0xFFFFFFFFu, 1, 0xFFFFFFFFu, 0x00000000u},
      {500, 0, 2499, 2500},                             // 0 means 2000 ms
      {500, -7, 2499, 2500},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.pushed_at);
    g_now = c.pushed_at;
    host_osd_push("msg", c.ms);
    g_now = c.last_shown;
    EXPECT_EQ(osd_shown_text(), "msg");
    EXPECT_EQ(host_osd_needs_present(), 1);
    g_now = c.first_gone;
    EXPECT_EQ(osd_shown_text(), "");
    EXPECT_EQ(host_osd_needs_present(), 1) << "one more present takes it off the picture";
    EXPECT_EQ(host_osd_present_done(), 0);
    EXPECT_EQ(host_osd_needs_present(), 0);
  }

  // The volume bar expires the same way.
  g_now = 0xFFFFFF00u;
  host_osd_show_volume(30, 0x200);
  g_now = 0xFF;
  EXPECT_EQ(host_osd_volume_image(nullptr, nullptr, nullptr), 1);
  g_now = 0x100;
  EXPECT_EQ(host_osd_volume_image(nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(host_osd_needs_present(), 1);
  EXPECT_EQ(host_osd_present_done(), 0);
  EXPECT_EQ(host_osd_needs_present(), 0);
}

TEST_F(Osd, TheClearingPresentSurvivesAPresentDoneAtTheMomentOfExpiry) {
  host_osd_push("last", 100);
  EXPECT_EQ(host_osd_needs_present(), 1);
  g_now += 100;
  // The present that just happened still showed the message; present_done must not take the
  // clearing present away.
  EXPECT_EQ(host_osd_present_done(), 1);
  EXPECT_EQ(host_osd_needs_present(), 1);
  EXPECT_EQ(host_osd_present_done(), 0);
  EXPECT_EQ(host_osd_needs_present(), 0);
  host_osd_push("again", 100);
  EXPECT_EQ(host_osd_needs_present(), 1);
}

TEST_F(Osd, TheStatusLineWaitsBehindTheMessage) {
  EXPECT_EQ(host_osd_set_status(nullptr), 0) << "not shown";
  EXPECT_EQ(host_osd_set_status(""), 0);
  EXPECT_EQ(host_osd_needs_present(), 0);
  host_osd_push("message", 1000);
  EXPECT_EQ(host_osd_set_status("60.0 fps"), 8);
  EXPECT_EQ(osd_shown_text(), "message") << "the status line does not cover a message";
  g_now += 1000;
  EXPECT_EQ(osd_shown_text(), "60.0 fps") << "and is drawn again once it expires";
  EXPECT_EQ(host_osd_set_status("59.9 fps"), 8);
  EXPECT_EQ(osd_shown_text(), "59.9 fps");
  EXPECT_EQ(host_osd_set_status(std::string(90, 's').c_str()), 63);
  EXPECT_EQ(host_osd_needs_present(), 1);
  EXPECT_EQ(host_osd_present_done(), 1);
  EXPECT_EQ(host_osd_set_status(nullptr), 1) << "it was shown";
  EXPECT_EQ(osd_shown_text(), "");
  EXPECT_EQ(host_osd_needs_present(), 1) << "hiding it asks for one clearing present";
  EXPECT_EQ(host_osd_present_done(), 0);
  EXPECT_EQ(host_osd_needs_present(), 0);
  host_osd_set_status("x");
  host_osd_set_status(nullptr);
  host_osd_push("y", 10);
  EXPECT_EQ(host_osd_present_done(), 1) << "a push cancels the pending clear; the message itself keeps presents coming";
}

// The bar's own colour apart from its frame, so that 100 % is no white on white, and its number.
TEST_F(Osd, TheVolumeBarFillsFromTheBottomUnderItsNumber) {
  struct Case {
    int percent, rows;
    const char *number;
  } cases[] = {{0, 0, "0"},       {1, 2, "1"},         {50, 109, "50"}, {99, 216, "99"},
               {100, 218, "100"}, {-20, 0, "0"}, {250, 218, "100"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.percent);
    host_osd_show_volume(c.percent, 300);
    const uint32_t *px = nullptr;
    int w = 0, h = 0;
    ASSERT_EQ(host_osd_volume_image(&px, &w, &h), 1);
    ASSERT_EQ(w, 32);
    ASSERT_EQ(h, 240);
    EXPECT_EQ(std::vector<uint32_t>(px, px + w * h), volume_image(c.percent, c.number));
    EXPECT_NE(kVolFill, kFrame);
    EXPECT_NE(kVolFill, kInk);
  }
}

TEST_F(Osd, TheHostVolumeClampsAndOnlyAdjustingShowsTheBar) {
  host_volume_set(150);
  EXPECT_EQ(host_volume_get(), 100);
  host_volume_set(-1);
  EXPECT_EQ(host_volume_get(), 0);
  EXPECT_EQ(host_osd_volume_image(nullptr, nullptr, nullptr), 0) << "setting shows nothing";
  EXPECT_EQ(host_volume_adjust(5), 5);
  EXPECT_EQ(host_volume_adjust(-9), 0);
  EXPECT_EQ(host_volume_adjust(2147483647), 100) << "a huge step clamps";
  EXPECT_EQ(host_volume_adjust(-2147483647 - 1), 0);
  EXPECT_EQ(host_volume_adjust(50), 50);
  const uint32_t *px = nullptr;
  int w = 0, h = 0;
  ASSERT_EQ(host_osd_volume_image(&px, &w, &h), 1);
  EXPECT_EQ(px[128 * 32 + 16], kVolFill) << "50 % reaches the middle of the track";
  EXPECT_EQ(px[126 * 32 + 16], kVolTrack);
  g_now += 1999;
  EXPECT_EQ(host_osd_volume_image(nullptr, nullptr, nullptr), 1);
  g_now += 1;
  EXPECT_EQ(host_osd_volume_image(&px, &w, &h), 0) << "shown for 2000 ms";
  EXPECT_EQ(px, nullptr);
}

// A software renderer over a surface of the given size, read back as ARGB.
struct Canvas {
  SDL_Surface *target = nullptr;
  SDL_Renderer *renderer = nullptr;
  Canvas(int w, int h) {
    target = SDL_CreateSurface(w, h, SDL_PIXELFORMAT_ARGB8888);
    if (target)
      renderer = SDL_CreateSoftwareRenderer(target);
    if (renderer) {
      SDL_SetRenderDrawColor(renderer, 0, 0, 255, 255);
      SDL_RenderClear(renderer);
    }
  }
  ~Canvas() {
    if (renderer)
      SDL_DestroyRenderer(renderer);
    if (target)
      SDL_DestroySurface(target);
  }
  uint32_t at(int x, int y) {
    return static_cast<const uint32_t *>(target->pixels)[size_t(y) * (target->pitch / 4) + x];
  }
  // The w x h block at (x, y) is the image scaled by s, with the canvas's blue around it.
  int mismatches(const std::vector<uint32_t> &img, int w, int h, int x0, int y0, int s) {
    SDL_FlushRenderer(renderer);
    int bad = 0;
    for (int y = y0 - 1; y < y0 + h * s + 1; ++y)
      for (int x = x0 - 1; x < x0 + w * s + 1; ++x) {
        if (x < 0 || y < 0 || x >= target->w || y >= target->h)
          continue;
        const bool inside = x >= x0 && y >= y0 && x < x0 + w * s && y < y0 + h * s;
        const uint32_t want = inside ? img[size_t((y - y0) / s) * w + (x - x0) / s] : 0xFF0000FFu;
        bad += at(x, y) != want;
      }
    return bad;
  }
};


TEST_F(Osd, DrawnOntoSoftwareRenderersAtTheirScaleAndMargin) {
  struct Case {
    int w, h, logical_w, logical_h;
    int scale, margin, bar_x, bar_y;
  } cases[] = {
      {640, 480, 0, 0, 1, 8, 600, 120},
      {320, 240, 0, 0, 1, 8, 280, 8},          // lower than the bar: it goes to the margin
      {1920, 1080, 0, 0, 2, 16, 1840, 300},
      {1280, 960, 640, 480, 1, 8, 600, 120},   // a logical size counts, not the output
      {100, 4320, 0, 0, 8, 64, 64, 1200},      // the scale stops at 8; too narrow for the bar
  };
  const std::string text = "Volume";
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    Canvas canvas(c.w, c.h);
    ASSERT_NE(canvas.renderer, nullptr) << SDL_GetError();
    if (c.logical_w) {
      ASSERT_TRUE(SDL_SetRenderLogicalPresentation(canvas.renderer, c.logical_w, c.logical_h,
                                                   SDL_LOGICAL_PRESENTATION_STRETCH));
    }
    host_osd_push(text.c_str(), 1000);
    host_osd_show_volume(37, 1000);
    host_osd_draw_sdl(canvas.renderer);
    const int k = c.logical_w ? c.w / c.logical_w : 1;  // output pixels per logical pixel
    const std::vector<uint32_t> want = expected_text_image(text);
    EXPECT_EQ(canvas.mismatches(want, 16 * int(text.size()) + 8, 24, c.margin * k, c.margin * k, c.scale * k), 0);
    EXPECT_EQ(canvas.mismatches(volume_image(37, "37"), 32, 240, c.bar_x * k, c.bar_y * k, c.scale * k), 0);
  }
}

TEST_F(Osd, DrawingKeepsTheClearRulesAndSurvivesANewRenderer) {
  {
    Canvas first(640, 480);
    ASSERT_NE(first.renderer, nullptr) << SDL_GetError();
    host_osd_push("one", 100);
    host_osd_draw_sdl(first.renderer);
    SDL_FlushRenderer(first.renderer);
    EXPECT_EQ(first.at(8 + 4 + 2, 8 + 4 + 2), kBg);
  }
  // The first renderer and its textures are gone; the next draw makes its own.
  Canvas second(640, 480);
  ASSERT_NE(second.renderer, nullptr) << SDL_GetError();
  host_osd_push("two words", 100);
  host_osd_draw_sdl(second.renderer);
  EXPECT_EQ(second.mismatches(expected_text_image("two words"), 152, 24, 8, 8, 1), 0);

  // Expired while nothing else shows: the draw leaves the picture clean and cancels the clear.
  g_now += 100;
  EXPECT_EQ(host_osd_needs_present(), 1);
  SDL_SetRenderDrawColor(second.renderer, 0, 0, 255, 255);
  SDL_RenderClear(second.renderer);
  host_osd_draw_sdl(second.renderer);
  SDL_FlushRenderer(second.renderer);
  EXPECT_EQ(second.at(8, 8), 0xFF0000FFu);
  EXPECT_EQ(host_osd_needs_present(), 0);
  host_osd_draw_sdl(nullptr);
}

}  // namespace
