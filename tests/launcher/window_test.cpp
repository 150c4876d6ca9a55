// The launcher window under Xvfb: themes by console key, the entry's results, the fit to the
// usable area, closing with and without SDL kept, textures and the automation script with its
// captures. Pictures are written by stb_image_write; the icon is read back from X11.
#define GL_GLEXT_PROTOTYPES 1
#include <SDL3/SDL.h>
#include <SDL3/SDL_opengl.h>
#include <gtest/gtest.h>
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "launcher/launcher_model.h"
#include "launcher/launcher_ng_capi.h"
#include "launcher/launcher_platform.h"
#include "tests/frontend/x11_window_icon.h"
#include "tests/launcher/launcher_fixture.h"
#include "tests/launcher/window_env.h"
#include "tests/support/test_support.h"

namespace {

using launcher_test::have_display;
using launcher_test::set_env;

// Closes the window and shuts SDL down whatever the test left.
struct Window {
  // Zeroed, so the destructor's close meets null handles when a test skips before opening. Closing
  // such a platform destroys nothing.
  LauncherPlatform p{};
  ~Window() {
    // Comes before the close, which acts on it. The setting belongs to no single platform, so
    // whatever an earlier test chose would otherwise still hold here.
    launcher_platform_set_quit_sdl(1);
    launcher_platform_close(&p);
  }
};

// px holds w * h * 4 bytes in tight rows, hence the stride of w * 4. The ASSERT returns from this
// helper only: the calling test records the failure and runs on.
void write_rgba_png(const std::string &path, int w, int h, const std::vector<uint8_t> &px) {
  ASSERT_NE(stbi_write_png(path.c_str(), w, h, 4, px.data(), w * 4), 0) << path;
}

TEST(LauncherTheme, ChosenByTheFirstThreeCharactersOfTheConsoleKey) {
  const LauncherTheme *psx = launcher_theme_for_system("psx");
  const LauncherTheme *def = launcher_theme_for_system(nullptr);
  // Accents tell the themes apart (psx 0.18, 0.49, 1; default 0.604, 0.361, 1; genesis 0.09,
  // 0.635, 0.902; gb 0.545, 0.675, 0.059; gba 0.463, 0.427, 0.945; n64 0.878, 0.227, 0.184).
  struct Case {
    // The table shows that letter case is ignored, that "GE" is enough for genesis while "N6"
    // falls to the default, and that "gbz" takes gb's theme although "gba" and "gbc" have their
    // own. Null, an empty key and "p" get the default.
    const char *id;
    // Red and green suffice: no two themes in the table share both, so blue is not compared.
    float accent_r, accent_g;
    int header_style;
  } cases[] = {
      {"PS1", 0.18f, 0.49f, 0},    {"psx", 0.18f, 0.49f, 0},      {"GE", 0.09f, 0.635f, 1},
      {"N6", 0.604f, 0.361f, 1},   {nullptr, 0.604f, 0.361f, 1},  {"gbz", 0.545f, 0.675f, 0},
      {"GBA", 0.463f, 0.427f, 0},  {"gbc", 0.859f, 0.239f, 0},    {"n64", 0.878f, 0.227f, 0},
      {"nes", 0.898f, 0.196f, 1},  {"NDS", 0.078f, 0.788f, 0},    {"snes", 0.604f, 0.361f, 1},
      {"", 0.604f, 0.361f, 1},     {"p", 0.604f, 0.361f, 1},
  };
  for (const Case &c : cases) {
    const LauncherTheme *t = launcher_theme_for_system(c.id);
    const char *label = c.id ? c.id : "(null)";
    EXPECT_FLOAT_EQ(t->accent[0], c.accent_r) << label;
    EXPECT_FLOAT_EQ(t->accent[1], c.accent_g) << label;
    EXPECT_EQ(t->header_style, c.header_style) << label;
  }
  // Shared by all: the status colours, the shadow and the sizes.
  const float metrics[11] = {4, 8, 16, 24, 6, 14, 44, 18, 34, 13, 2.5f};
  // The sizes are compared bytewise, which works because each of the 11 values is exact in a float
  // (2.5 included).
  for (const LauncherTheme *t : {psx, def, launcher_theme_for_system("gb")}) {
    EXPECT_FLOAT_EQ(t->warn[1], 0.698f);
    EXPECT_FLOAT_EQ(t->shadow[3], 0.18f);
    EXPECT_EQ(std::memcmp(t->metrics, metrics, sizeof metrics), 0);
  }
  EXPECT_FLOAT_EQ(psx->bg[2], 0.078f);
  EXPECT_FLOAT_EQ(psx->text_dim[0], 0.494f);
  EXPECT_FLOAT_EQ(launcher_theme_for_system("gb")->on_accent[0], 0.043f) << "gb draws dark text on its accent";
  EXPECT_STREQ(launcher_i18n_language(), "en");
  // STREQ tells a null pointer from an empty string, so a null key must give text that can be
  // drawn. An English key comes back as its own text.
  EXPECT_STREQ(launcher_i18n_text(nullptr), "");
  EXPECT_STREQ(launcher_i18n_text("PLAY"), "PLAY");
}

// The margin is 64 in each direction, and one scale, the smaller of the two ratios, is applied to
// both sides. 1280 x 720 leaves 1216 x 656; 656 / 880 is below 1216 / 1100, so the width becomes
// 1100 * 656 / 880 = 820.
TEST(LauncherFit, RequestFittedIntoTheUsableAreaLessTheMargin) {
  struct Case {
    int usable_w, usable_h, req_w, req_h, want_w, want_h;
  } cases[] = {
      {1920, 1040, 1100, 880, 1100, 880},  // room 1856 x 976: fits
      {1280, 720, 1100, 880, 820, 656},    // s = 656 / 880: 820 x 656
      {1024, 600, 1100, 880, 820, 536},    // scaled 670 x 536: width raised, height under the floor
      {64, 600, 1100, 880, 1100, 880},     // no room across
      {700, 500, 1100, 880, 545, 436},     // room 636 x 436 below both floors: s = 436 / 880
      {1164, 944, 1100, 880, 1100, 880},   // exactly the room
  };
  for (const Case &c : cases) {
    int w = c.req_w, h = c.req_h;
    // Both sizes are read as the request and overwritten with the result. The width floor of 820
    // yields to the room: 1024 leaves 960 across, so 670 is raised to 820, but 700 leaves only 636
    // and the scaled 545 stands.
    launcher_platform_fit_size(c.usable_w, c.usable_h, &w, &h);
    EXPECT_EQ(w, c.want_w) << c.usable_w << "x" << c.usable_h;
    EXPECT_EQ(h, c.want_h) << c.usable_w << "x" << c.usable_h;
  }
}

TEST(LauncherWindow, OpensFittedToTheForcedBoundsOrTheDisplay) {
  if (!have_display()) GTEST_SKIP() << "no X display";
  struct Case {
    const char *forced;
    int req_w, req_h, want_w, want_h;
  } cases[] = {
      {"1920x1040", 1100, 880, 1100, 880}, {"1280x720", 1100, 880, 820, 656}, {"1024x600", 1100, 880, 820, 536},
      // Unusable texts fall back to the display (1920 x 1080 under the test server): fits.
      {"0x0", 1100, 880, 1100, 880},       {"wide", 1100, 880, 1100, 880},
      // A zero side is not fitted (the forced bounds would otherwise make the width 820).
      {"1280x720", 0, 880, -1, 880},
  };
  for (const Case &c : cases) {
    // Set ahead of the open, which reads it while choosing the size.
    set_env("LNG_FORCE_USABLE_BOUNDS", c.forced);
    // Declared inside the loop, so each pass ends with the window closed and SDL shut down, and
    // the next open starts afresh with its own bounds.
    Window w;
    ASSERT_TRUE(launcher_platform_open(&w.p, "fit", c.req_w, c.req_h)) << SDL_GetError();
    int got_w = 0, got_h = 0;
    SDL_GetWindowSize(static_cast<SDL_Window *>(w.p.window), &got_w, &got_h);
    // -1 marks a width that is not known beforehand: for a request of 0 the test only requires
    // that it is not the fitted 820.
    if (c.want_w >= 0) EXPECT_EQ(got_w, c.want_w) << c.forced;
    else EXPECT_NE(got_w, 820) << c.forced;
    EXPECT_EQ(got_h, c.want_h) << c.forced;
    // The platform's own copy has to agree with what SDL reports. Pixels may outnumber window
    // units on a high-density display, hence GE for the next check.
    EXPECT_EQ(w.p.window_width, got_w);
    EXPECT_GE(w.p.pixel_width, got_w);
    EXPECT_GT(w.p.display_scale, 0.0f);
  }
  // The variable outlives the test, and left set it would shrink windows opened by later ones.
  set_env("LNG_FORCE_USABLE_BOUNDS", nullptr);
}

TEST(LauncherWindow, ACoreContextOfAtLeast33WithSwapIntervalOne) {
  if (!have_display()) GTEST_SKIP() << "no X display";
  Window w;
  ASSERT_TRUE(launcher_platform_open(&w.p, nullptr, 640, 480));
  // A null title gives the window this name.
  EXPECT_STREQ(SDL_GetWindowTitle(static_cast<SDL_Window *>(w.p.window)), "Launcher");
  GLint major = 0, minor = 0, profile = 0;
  // These queries need a current context, which the open leaves behind.
  glGetIntegerv(GL_MAJOR_VERSION, &major);
  glGetIntegerv(GL_MINOR_VERSION, &minor);
  glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
  // Major and minor are joined into one number, so 3.3 is 33 and 4.6 is 46, and a 4.0 context
  // passes although its minor is below 3.
  EXPECT_GE(major * 10 + minor, 33);
  EXPECT_TRUE(profile & GL_CONTEXT_CORE_PROFILE_BIT);
  int interval = -5;
  ASSERT_TRUE(SDL_GL_GetSwapInterval(&interval));
  // Setting the interval here only probes the driver. The value is not read again, so a driver
  // that accepts 1 fails the check below unless the open had already set it; one that refuses is
  // let off with a message.
  if (interval != 1 && !SDL_GL_SetSwapInterval(1)) {
    std::printf("the driver has no swap control here: %s\n", SDL_GetError());
  } else {
    EXPECT_EQ(interval, 1);
  }
  EXPECT_TRUE(SDL_GetWindowFlags(static_cast<SDL_Window *>(w.p.window)) & SDL_WINDOW_RESIZABLE);
}

TEST(LauncherWindow, ClosingShutsSdlDownUnlessTheHostKeepsIt) {
  if (!have_display()) GTEST_SKIP() << "no X display";
  // The keeping pass runs last and leaves SDL's video up, which is why the setting is put back and
  // SDL_Quit called after the loop.
  for (const int preserve : {0, 1}) {
    lattice_launcher_set_preserve_sdl(preserve);
    // A bare platform instead of Window, whose destructor sets the quit setting this test is
    // about.
    LauncherPlatform p{};
    ASSERT_TRUE(launcher_platform_open(&p, "close", 320, 240));
    launcher_platform_close(&p);
    EXPECT_EQ(p.window, nullptr);
    EXPECT_EQ(p.gl_context, nullptr);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO) != 0, preserve == 1) << "preserve " << preserve;
    launcher_platform_close(&p);  // closed already: nothing to destroy
  }
  lattice_launcher_set_preserve_sdl(0);
  SDL_Quit();
  // With SDL gone and no context current, these calls pass simply by returning: a null platform
  // must be turned away before it is used.
  launcher_platform_refresh_metrics(nullptr);
  launcher_platform_present(nullptr);
}

// The entry with the interface loop, driven by the automation script.
struct Entry : ::testing::Test {
  LatticeLauncherCGameInfo info = launcher_test::product_info();
  LatticeLauncherCSettings settings{};
  // Declared ahead of the two strings, whose initialisers call it; members are built in order of
  // declaration.
  testsupport::TempDir dir;
  // The bind files the window loads live in the test's folder.
  std::string keybinds = dir.file("keybinds.ini"), config = dir.file("config.ini");
  void SetUp() override {
    // A skip here also skips the test body, but TearDown still runs.
    if (!have_display()) GTEST_SKIP() << "no X display";
    lattice_launcher_set_preserve_sdl(0);
    // A recognisable value, so a test can tell whether the run changed the settings.
    settings.volume = 77;
    // info borrows the characters of the fixture's strings, so keybinds and config must not be
    // reassigned while it is in use.
    info.keybinds_ini_path = keybinds.c_str();
    info.hotkeys_ini_path = config.c_str();
  }
  void TearDown() override {
    // The script and the driver hint both belong to the process, not to the fixture; left alone
    // they would steer the window of the next test.
    set_env("LNG_SCRIPT", nullptr);
    SDL_ResetHint(SDL_HINT_VIDEO_DRIVER);
  }
};

TEST_F(Entry, TheDummyDriverCannotOpenTheWindow) {
  // Override priority beats a driver named in the environment. The dummy driver starts up but
  // offers no OpenGL, so the failure comes at window creation and not at SDL's initialisation.
  SDL_SetHintWithPriority(SDL_HINT_VIDEO_DRIVER, "dummy", SDL_HINT_OVERRIDE);
  char out[64] = "untouched";
  const LatticeLauncherCSettings before = settings;
  testing::internal::CaptureStderr();
  // The entry's results across these tests: 0 for play, 1 for quit, 2 when the window cannot be
  // opened. Only 0 fills the output buffer, which is why each test starts it with a marker text.
  EXPECT_EQ(lattice_launcher_run_window("t", &settings, &info, nullptr, "/games/a.cue", out, sizeof out), 2);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[launcher] SDL_CreateWindow failed: "), std::string::npos) << err;
  EXPECT_EQ(std::memcmp(&before, &settings, sizeof settings), 0);
  EXPECT_STREQ(out, "untouched");
  EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u) << "SDL is shut down after the failure";
}

TEST_F(Entry, AQuitLeavesTheSettingsAndTheOutputBuffer) {
  set_env("LNG_SCRIPT", "quit");
  char out[64] = "untouched";
  const LatticeLauncherCSettings before = settings;
  testing::internal::CaptureStderr();
  EXPECT_EQ(lattice_launcher_run_window("t", &settings, &info, nullptr, "/games/a.cue", out, sizeof out), 1);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::memcmp(&before, &settings, sizeof settings), 0);
  EXPECT_STREQ(out, "untouched");
  char exe[32] = "x";
  // 0 means no relaunch was asked for. A null buffer is accepted even with a size that is not
  // zero.
  EXPECT_EQ(lattice_launcher_relaunch_exe(exe, sizeof exe), 0);
  EXPECT_EQ(lattice_launcher_relaunch_exe(nullptr, 4), 0);
  EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
}

TEST_F(Entry, PlayInTheWindowStartsTheGameAsLoaded) {
  // A click on PLAY at the footer's right end (1100 x 880: 842..1076 across, about 796..842 down)
  // with a game file on disc answers play with that game; the quit after it is never reached.
  const std::string disc = dir.file("a.bin");
  // Written and closed before the run, so all 2352 * 16 = 37632 bytes are on disc when the window
  // looks at the file.
  std::FILE *f = std::fopen(disc.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::vector<char> sector(2352 * 16, 0);
  std::fwrite(sector.data(), 1, sector.size(), f);
  std::fclose(f);
  // The first wait lets the interface draw before the click, and the second gives it frames to
  // answer. The final quit is a way out: a click that misses the button ends the run with 1 and
  // not in an endless loop. The point holds only for a 1100 x 880 window.
  set_env("LNG_SCRIPT", "wait:2;click:971,819;wait:10;quit");
  char out[512] = "untouched";
  testing::internal::CaptureStderr();
  EXPECT_EQ(lattice_launcher_run_window("t", &settings, &info, nullptr, disc.c_str(), out, sizeof out), 0);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::string(out), disc);
  EXPECT_EQ(settings.volume, 77);
  EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
  char exe[32] = "x";
  EXPECT_EQ(lattice_launcher_relaunch_exe(exe, sizeof exe), 0);
}

TEST_F(Entry, AScriptRunsInTheWindowAndQuits) {
  // No game information and no title: the default theme's backdrop in a window "Launcher".
  const std::string shot = dir.file("entry.png");
  // The joined string lives until the end of this statement, which is enough because both
  // environments copy the value.
  set_env("LNG_SCRIPT", ("shot:" + shot + ";quit").c_str());
  char out[64] = "untouched";
  testing::internal::CaptureStderr();
  EXPECT_EQ(lattice_launcher_run_window(nullptr, &settings, nullptr, nullptr, nullptr, out, sizeof out), 1);
  testing::internal::GetCapturedStderr();
  EXPECT_STREQ(out, "untouched");
  int iw = 0, ih = 0, n = 0;
  // Three channels are forced, so the pixel offset below can count in threes whatever the file
  // holds.
  unsigned char *img = stbi_load(shot.c_str(), &iw, &ih, &n, 3);
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(iw, 1100);
  EXPECT_EQ(ih, 880);
  // Left of the window's content at 42 % of the height, between two scanlines (every 3 rows from
  // the top: 369 and 372), the backdrop is the default theme's middle colour, blue 0.145.
  EXPECT_NEAR(img[(371 * 1100 + 5) * 3 + 2], 37, 2);
  stbi_image_free(img);
}

TEST_F(Entry, TheWindowCarriesTheGamesIcon) {
  const std::string icon = dir.file("icon.png");
  std::vector<uint8_t> px(4 * 4 * 4);
  // The 64 bytes all differ because 13 is odd, so a swapped channel or a shifted pixel shows up.
  // The first pixel is 1, 14, 27, 40.
  for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i * 13 + 1);
  write_rgba_png(icon, 4, 4, px);
  Window w;
  // The window is opened directly, not through the entry, so it stays up while the icon is read
  // back.
  ASSERT_TRUE(launcher_platform_open(&w.p, "icon", 320, 240));
  SDL_Window *window = static_cast<SDL_Window *>(w.p.window);
  if (std::string(SDL_GetCurrentVideoDriver()) != "x11") GTEST_SKIP() << "the icon is read back from X11";
  const SDL_PropertiesID props = SDL_GetWindowProperties(window);
  // Asks the X server anew on each call, so the same lambda serves before and after the icon is
  // set.
  auto read_icon = [&] {
    return x11_window_icon(SDL_GetPointerProperty(props, SDL_PROP_WINDOW_X11_DISPLAY_POINTER, nullptr),
                           (unsigned long)SDL_GetNumberProperty(props, SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0));
  };
  // The unusable paths go first: once an icon is set, an empty read-back could no longer show that
  // they were ignored.
  launcher_platform_set_icon(&w.p, dir.file("missing.png").c_str());
  launcher_platform_set_icon(&w.p, "");
  EXPECT_TRUE(read_icon().empty()) << "a missing icon is ignored";
  launcher_platform_set_icon(&w.p, icon.c_str());
  const std::vector<unsigned long> got = read_icon();
  // The X11 icon property is the width, the height, then one value per pixel: 2 + 4 * 4 = 18.
  ASSERT_EQ(got.size(), 2u + 16u);
  EXPECT_EQ(got[0], 4u);
  EXPECT_EQ(got[1], 4u);
  for (int i = 0; i < 16; ++i) {
    const uint8_t *p = &px[size_t(i) * 4];
    // X11 wants alpha in the top byte, while the PNG's bytes run red, green, blue, alpha. The
    // first pixel becomes 0x28010E1B.
    const unsigned long argb = (unsigned long)p[3] << 24 | (unsigned long)p[0] << 16 | (unsigned long)p[1] << 8 | p[2];
    // Xlib hands 32-bit values over as longs, which may be 64 bits wide with the upper half
    // sign-extended. The mask matters from pixel 2 on, whose alpha of 144 sets the top bit.
    EXPECT_EQ(got[2 + size_t(i)] & 0xFFFFFFFFul, argb) << "pixel " << i;
  }
}

// A window whose context is current, for the texture and capture tests.
struct Gl : ::testing::Test {
  // Lives as long as the fixture, so each test gets a window and context of its own. Textures have
  // to be freed in the test body, while that context still exists.
  Window w;
  testsupport::TempDir dir;
  void SetUp() override {
    if (!have_display()) GTEST_SKIP() << "no X display";
    ASSERT_TRUE(launcher_platform_open(&w.p, "gl", 320, 240)) << SDL_GetError();
  }
  // Reads the picture back from the GPU as RGBA rows in the order they were uploaded. Needs the
  // current context and a texture that loaded; the binding is left at 0.
  static std::vector<uint8_t> texels(const LauncherTexture &t) {
    std::vector<uint8_t> out(size_t(t.width) * size_t(t.height) * 4);
    glBindTexture(GL_TEXTURE_2D, t.id);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return out;
  }
};

TEST_F(Gl, TheColourKeyClearsPixelsNearTheTopLeftColour) {
  // A white ground with a grey at difference 25, a near-white at 24 and a red; alpha 200 where
  // the key leaves a pixel.
  const std::string path = dir.file("key.png");
  // The comparison is per channel and includes the limit. Against white, the third pixel differs
  // by 24, 15 and 0, so a tolerance of 24 clears it although the sum is 39; the grey at 25 stays.
  // Red differs by up to 255 and goes only at 255.
  const uint8_t rgb[4][3] = {{255, 255, 255}, {230, 230, 230}, {231, 240, 255}, {200, 0, 0}};
  std::vector<uint8_t> px;
  for (const auto &c : rgb) px.insert(px.end(), {c[0], c[1], c[2], 200});
  write_rgba_png(path, 4, 1, px);
  struct Case {
    int tolerance;
    uint8_t want_alpha[4];
  } cases[] = {
      {24, {0, 200, 0, 200}},
      {0, {0, 200, 200, 200}},
      {-1, {0, 200, 200, 200}},  // counts as 0
      {255, {0, 0, 0, 0}},
  };
  for (const Case &c : cases) {
    LauncherTexture t = launcher_texture_load_colorkey(path.c_str(), c.tolerance);
    ASSERT_NE(t.id, 0u);
    EXPECT_EQ(t.width, 4);
    EXPECT_EQ(t.height, 1);
    const std::vector<uint8_t> got = texels(t);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(got[size_t(i) * 4 + 3], c.want_alpha[i]) << "tolerance " << c.tolerance << " pixel " << i;
      // The key touches alpha alone: a cleared pixel keeps its colour.
      EXPECT_EQ(got[size_t(i) * 4], rgb[i][0]);
    }
    launcher_texture_free(&t);
  }
  LauncherTexture plain = launcher_texture_load(path.c_str());
  const std::vector<uint8_t> got = texels(plain);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(got[size_t(i) * 4 + 3], 200) << "no key without a tolerance";
  GLint filter = 0, wrap = 0;
  // The parameters are read from whichever texture is bound, and texels() has unbound this one.
  glBindTexture(GL_TEXTURE_2D, plain.id);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrap);
  glBindTexture(GL_TEXTURE_2D, 0);
  EXPECT_EQ(filter, GL_LINEAR);
  EXPECT_EQ(wrap, GL_CLAMP_TO_EDGE);
  launcher_texture_free(&plain);
}

TEST_F(Gl, RowsTopToBottomAndFreeingTwiceDeletesOnce) {
  // 1 x 3: red, green, blue from the top.
  const std::string path = dir.file("rows.png");
  write_rgba_png(path, 1, 3, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255});
  int w = 0, h = 0;
  // The caller owns the returned pixels and hands them back through launcher_image_free, which
  // also takes null.
  unsigned char *px = launcher_image_load_rgba(path.c_str(), &w, &h);
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(w, 1);
  EXPECT_EQ(h, 3);
  EXPECT_EQ(px[0], 255);
  // With one pixel per row a row is 4 bytes: offset 4 + 1 is the green of the second row and 8 + 2
  // the blue of the third.
  EXPECT_EQ(px[4 + 1], 255);
  EXPECT_EQ(px[8 + 2], 255);
  launcher_image_free(px);
  launcher_image_free(nullptr);

  LauncherTexture a = launcher_texture_load(path.c_str());
  LauncherTexture b = launcher_texture_load(path.c_str());
  ASSERT_NE(a.id, 0u);
  const std::vector<uint8_t> got = texels(a);
  // The first texel row is the picture's top row, so nothing is flipped on upload and texture
  // coordinate 0 is the top.
  EXPECT_EQ(got[0], 255);
  EXPECT_EQ(got[8 + 2], 255);
  // Kept aside because the free zeroes the field, and the old name is needed to ask OpenGL whether
  // the texture is gone.
  const GLuint a_id = a.id;
  launcher_texture_free(&a);
  EXPECT_EQ(a.id, 0u);
  EXPECT_EQ(a.width, 1) << "the size stays";
  EXPECT_FALSE(glIsTexture(a_id));
  launcher_texture_free(&a);  // a second free deletes nothing: b's name stays alive
  EXPECT_TRUE(glIsTexture(b.id));
  launcher_texture_free(&b);
  launcher_texture_free(nullptr);
}

TEST_F(Gl, MissingAndUndecodableFilesGiveNothing) {
  testsupport::write_text(dir.file("junk.tga"), "not a picture");
  // Three ways to fail: no file, a file that is not a picture, and an empty path. Each must give a
  // zeroed texture, which can still be passed to the free.
  for (const std::string &path : {dir.file("missing.tga"), dir.file("junk.tga"), std::string()}) {
    LauncherTexture t = launcher_texture_load(path.c_str());
    EXPECT_EQ(t.id, 0u) << path;
    EXPECT_EQ(t.width, 0);
    EXPECT_EQ(t.height, 0);
    launcher_texture_free(&t);
    int w = -1;
    // The height pointer is null, so a caller may leave out an output it does not need. The -1 in
    // w shows whether a failed load wrote to it.
    EXPECT_EQ(launcher_image_load_rgba(path.c_str(), &w, nullptr), nullptr);
    EXPECT_EQ(w, -1) << "outputs written only on success";
  }
  EXPECT_EQ(launcher_image_load_rgba(nullptr, nullptr, nullptr), nullptr);
}

TEST_F(Gl, ACaptureHoldsTheFrameTopRowFirst) {
  // Clear to blue, then a red band over the window's top 10 rows (OpenGL counts from the bottom).
  const int W = w.p.pixel_width, H = w.p.pixel_height;
  glViewport(0, 0, W, H);
  glClearColor(0, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glEnable(GL_SCISSOR_TEST);
  glScissor(0, H - 10, W, 10);
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  // Left enabled, the scissor would confine later clears to the band.
  glDisable(GL_SCISSOR_TEST);
  const std::string path = dir.file("shot.png");
  // The capture has to replace a file that is already there.
  testsupport::write_text(path, "an older file");
  testing::internal::CaptureStderr();
  // Captured before a present, as a buffer swap leaves the back buffer's contents undefined.
  ASSERT_TRUE(launcher_capture_png(path.c_str(), W, H));
  // Refused for its zero width, and it must leave the good picture at the same path intact, since
  // that is loaded below. The next call fails because the capture creates no folders.
  EXPECT_FALSE(launcher_capture_png(path.c_str(), 0, H));
  EXPECT_FALSE(launcher_capture_png((dir.path() + "/no/such/dir.png").c_str(), W, H));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[dbg] shot -> " + path + " (" + std::to_string(W) + "x" + std::to_string(H) + ")"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("[dbg] shot FAILED -> "), std::string::npos) << err;
  int iw = 0, ih = 0, n = 0;
  // Asking for 0 channels reports the file's own count, so the 3 checked below means the capture
  // is saved without alpha.
  unsigned char *img = stbi_load(path.c_str(), &iw, &ih, &n, 0);
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(iw, W);
  EXPECT_EQ(ih, H);
  EXPECT_EQ(n, 3);
  auto at = [&](int x, int y) { return img + (size_t(y) * size_t(W) + size_t(x)) * 3; };
  EXPECT_EQ(at(5, 0)[0], 255);
  // Row 9 is the last of the red band and row 10 the first blue one, which pins both the row order
  // and the band's edge.
  EXPECT_EQ(at(5, 9)[0], 255);
  EXPECT_EQ(at(5, 10)[2], 255);
  EXPECT_EQ(at(5, H - 1)[2], 255);
  EXPECT_EQ(at(5, H - 1)[0], 0);
  stbi_image_free(img);
}

// The script stepped around real presents, as the interface loop runs it.
struct Script : Gl {
  std::unique_ptr<LauncherModel> model = std::make_unique<LauncherModel>();
  void SetUp() override {
    Gl::SetUp();
    // The skip in Gl::SetUp returns from that function only; without this check the model and the
    // event queue would be used with no window open.
    if (IsSkipped()) return;
    const LatticeLauncherCGameInfo info = launcher_test::product_info();
    launcher_model_init(model.get(), nullptr, &info, nullptr);
    while (SDL_PollEvent(nullptr)) SDL_FlushEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST);
  }
  void TearDown() override { set_env("LNG_SCRIPT", nullptr); }
  // The variable must be set before launcher_debug_init, which reads it. The command count it
  // prints to stderr is kept in init_err for the tests to compare.
  void load(const std::string &script) {
    set_env("LNG_SCRIPT", script.c_str());
    testing::internal::CaptureStderr();
    launcher_debug_init();
    init_err = testing::internal::GetCapturedStderr();
  }
  void frame() {
    glViewport(0, 0, w.p.pixel_width, w.p.pixel_height);
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // Stepped between drawing and presenting, so a shot sees the frame just cleared to green. Each
    // call runs at most one command.
    launcher_debug_step(&w.p, model.get());
    launcher_platform_present(&w.p);
  }
  std::string init_err;
};

TEST_F(Script, ViewWaitShotThenQuit) {
  const std::string shot = dir.file("s.png");
  load("view:settings;wait:3;shot:" + shot);
  EXPECT_TRUE(launcher_debug_active());
  EXPECT_EQ(init_err, "[dbg] script: 3 commands\n");
  frame();
  EXPECT_EQ(model->view, 1) << "frame 1";
  // wait:3 takes up frames 2 to 4, so the shot that follows it falls on frame 5.
  for (int f = 2; f <= 4; ++f) {
    frame();
    EXPECT_FALSE(std::filesystem::exists(shot)) << "frame " << f;
  }
  testing::internal::CaptureStderr();
  frame();
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(std::filesystem::exists(shot)) << "frame 5";
  EXPECT_EQ(model->exit_code, 0);
  frame();
  // The script has no quit: running out of commands ends it one frame after the last, with the
  // same exit code.
  EXPECT_EQ(model->exit_code, 2) << "frame 6";
  int iw = 0, ih = 0, n = 0;
  unsigned char *img = stbi_load(shot.c_str(), &iw, &ih, &n, 3);
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(iw, w.p.pixel_width);
  EXPECT_EQ(img[1], 255) << "the frame just drawn";
  stbi_image_free(img);
  model->exit_code = 0;
}

TEST_F(Script, SeventyCommandsRunSixtyFour) {
  std::string script;
  // The doubled semicolon leaves an empty command after each real one. Empty ones are dropped and
  // do not count towards the limit of 64.
  for (int i = 0; i < 70; ++i) script += "player:" + std::to_string(i % 5) + ";;";
  load(script);
  EXPECT_EQ(init_err, "[dbg] script: 64 commands\n");
  // One frame for each command kept; the 65th finds none left and sets the exit code.
  for (int i = 0; i < 64; ++i) frame();
  EXPECT_EQ(model->exit_code, 0);
  frame();
  EXPECT_EQ(model->exit_code, 2);
  frame();  // nothing more once the exit code is set
  EXPECT_EQ(model->exit_code, 2);
}

TEST_F(Script, ArgumentsAndTheirLimits) {
  const std::string long_script = "  view:controller ;player:12;player:-3;view:assist_tools;view:credits;size:0x300;"
                                  "size:wide;size:400x300;click:10;bogus;key:nosuchkey";
  load(long_script);
  EXPECT_EQ(init_err, "[dbg] script: 11 commands\n");
  frame();
  // Leading blanks are dropped, but "controller " matches no view, so the view stays as it was.
  // The command still uses up its frame.
  EXPECT_EQ(model->view, 0) << "the trailing space stays part of the name";
  frame();
  // Player numbers are clamped to 0..7: 12 becomes 7, and -3 becomes 0 on the next frame.
  EXPECT_EQ(model->selected_player, 7);
  frame();
  EXPECT_EQ(model->selected_player, 0);
  frame();
  EXPECT_EQ(model->view, 5);
  frame();
  EXPECT_EQ(model->view, 6);
  frame();
  frame();
  EXPECT_EQ(w.p.window_width, 320) << "zero width and an unparsed size do nothing";
  frame();
  // The platform's sizes are already up to date in the frame that ran the resize.
  EXPECT_EQ(w.p.window_width, 400);
  EXPECT_EQ(w.p.window_height, 300);
  // Empties the queue, so a button event found after the next frame could only come from the click
  // under test.
  SDL_FlushEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST);
  frame();
  SDL_PumpEvents();
  EXPECT_EQ(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_EVENT_MOUSE_BUTTON_DOWN, SDL_EVENT_MOUSE_BUTTON_UP), 0)
      << "a click with one number pushes nothing";
  testing::internal::CaptureStderr();
  frame();
  frame();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[dbg] unknown command: bogus\n"), std::string::npos) << err;
  EXPECT_NE(err.find("[dbg] unknown key: nosuchkey\n"), std::string::npos) << err;
  // The twelfth frame, one past the eleven commands. The unknown ones were reported and skipped
  // without ending the script.
  frame();
  EXPECT_EQ(model->exit_code, 2);
  model->exit_code = 0;
}

TEST_F(Script, ClicksAndKeysReachTheQueueWithTheWindowsId) {
  load("click:12.5,40;key:escape;key:Return;quit");
  const SDL_WindowID wid = SDL_GetWindowID(static_cast<SDL_Window *>(w.p.window));
  // Events from opening the window would otherwise mix with the scripted ones.
  SDL_FlushEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST);
  frame();
  frame();
  frame();
  SDL_Event ev[16];
  // Event types are numbered, and this range spans the keyboard events, the mouse motion and the
  // buttons. Window events stay in the queue.
  const int n = SDL_PeepEvents(ev, 16, SDL_GETEVENT, SDL_EVENT_KEY_DOWN, SDL_EVENT_MOUSE_BUTTON_UP);
  std::vector<SDL_Event> got;
  for (int i = 0; i < n; ++i)  // the pointer warp may add a motion of its own
    if (!(ev[i].type == SDL_EVENT_MOUSE_MOTION && ev[i].motion.which != 0)) got.push_back(ev[i]);
  // Seven in all: a motion, a press and a release for the click, then a press and a release for
  // each of the two keys.
  ASSERT_GE(got.size(), 7u);
  size_t i = 0;
  while (i < got.size() && got[i].type != SDL_EVENT_MOUSE_MOTION) ++i;
  // i is the click's motion and i + 6 the last key release, so this keeps the indexing below in
  // bounds.
  ASSERT_LT(i + 6, got.size() + 0u);
  EXPECT_EQ(got[i].motion.windowID, wid);
  EXPECT_FLOAT_EQ(got[i].motion.x, 12.5f);
  EXPECT_EQ(got[i + 1].type, SDL_EVENT_MOUSE_BUTTON_DOWN);
  EXPECT_EQ(got[i + 1].button.windowID, wid);
  EXPECT_EQ(got[i + 1].button.button, SDL_BUTTON_LEFT);
  EXPECT_EQ(got[i + 1].button.clicks, 1);
  EXPECT_FLOAT_EQ(got[i + 1].button.y, 40.0f);
  EXPECT_EQ(got[i + 2].type, SDL_EVENT_MOUSE_BUTTON_UP);
  const SDL_Keycode keys[] = {SDLK_ESCAPE, SDLK_RETURN};
  for (int k = 0; k < 2; ++k) {
    // The key pairs follow the three mouse events: escape at i + 3 and i + 4, return at i + 5 and
    // i + 6. The script's "escape" and "Return" show that letter case in key names does not
    // matter.
    const SDL_Event &down = got[i + 3 + size_t(k) * 2], &up = got[i + 4 + size_t(k) * 2];
    EXPECT_EQ(down.type, SDL_EVENT_KEY_DOWN);
    EXPECT_EQ(down.key.key, keys[k]);
    EXPECT_EQ(down.key.scancode, k == 0 ? SDL_SCANCODE_ESCAPE : SDL_SCANCODE_RETURN);
    EXPECT_EQ(down.key.windowID, wid);
    EXPECT_EQ(up.type, SDL_EVENT_KEY_UP);
    EXPECT_EQ(up.key.key, keys[k]);
  }
  frame();
  EXPECT_EQ(model->exit_code, 2) << "quit at once";
  model->exit_code = 0;
}

TEST(LauncherScript, InactiveWithoutAScript) {
  set_env("LNG_SCRIPT", "");
  launcher_debug_init();
  EXPECT_FALSE(launcher_debug_active());
  // Blanks and separators alone make no command, so this counts as no script. Each init reads the
  // variable again and replaces what the previous one found.
  set_env("LNG_SCRIPT", " ; ;");
  launcher_debug_init();
  EXPECT_FALSE(launcher_debug_active());
  set_env("LNG_SCRIPT", nullptr);
  launcher_debug_init();
  EXPECT_FALSE(launcher_debug_active());
  // With no script the step must return before it looks at the platform or the model, both null
  // here.
  launcher_debug_step(nullptr, nullptr);
}

}  // namespace
