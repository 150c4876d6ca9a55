// The window icon: the lookup's folder and candidates in temporary trees, the one answer per run
// (the build puts the product's icon in "assets" beside this test program, as beside the product),
// the whole-file decoder on good and broken files, and the icon on a real X11 window under Xvfb,
// read back from the window's _NET_WM_ICON property.
#include "frontend/psx_window_icon.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/frontend/x11_window_icon.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

// Runs the icon code from lookup to window: the tests build small file trees, ask for the icon's
// folder and path, decode image files and compare the pixels. The two lookups fill a caller's
// buffer and return 0 for no answer; find_in and base_dir turn that into a string, empty on
// failure, so a test compares one value. The last test joins the parts: it decodes the file named
// by psx_window_icon_path and compares it with what the X server holds.
std::string find_in(const std::string &dir) {
  char out[4096];
  return psx_window_icon_find(dir.c_str(), out, sizeof out) ? std::string(out) : std::string();
}

std::string base_dir(const char *exe, const char *appimage, const char *hint) {
  char out[4096];
  return psx_window_icon_base_dir(exe, appimage, hint, out, sizeof out) ? std::string(out) : std::string();
}

// A small RGBA picture, written as a PNG by stb_image_write.
std::vector<uint8_t> picture(int w, int h) {
  std::vector<uint8_t> px(size_t(w) * size_t(h) * 4);
  // Each byte follows from its index modulo 256, so a test can rebuild the picture instead of
  // storing it. The first pixel is 0, 37, 74, 111: four different channels and an alpha below 255,
  // so swapped channels or a dropped alpha would show.
  for (size_t i = 0; i < px.size(); ++i)
    px[i] = uint8_t(i * 37 + i / 5);
  return px;
}
void write_png(const std::string &path, int w, int h) {
  const std::vector<uint8_t> px = picture(w, h);
  // The last argument is the row stride in bytes, 20 for a picture 5 wide. A failed ASSERT leaves
  // just this helper, and the test goes on.
  ASSERT_NE(stbi_write_png(path.c_str(), w, h, 4, px.data(), w * 4), 0) << path;
}

TEST(WindowIcon, CandidatesAreTriedInOrderAndOnlyRegularFilesCount) {
  struct Case {
    const char *name;
    std::vector<std::string> files, dirs;
    std::string want;  // relative to the program's folder "bin"; empty for none
  } cases[] = {
      {"assets beside the program", {"bin/assets/ferrule.png"}, {}, "bin/assets/ferrule.png"},
      {"assets wins over beside", {"bin/assets/ferrule.png", "bin/ferrule.png"}, {}, "bin/assets/ferrule.png"},
      {"beside the program", {"bin/ferrule.png", "assets/ferrule.png"}, {}, "bin/ferrule.png"},
      {"the parent's assets", {"assets/ferrule.png"}, {}, "bin/../assets/ferrule.png"},
      {"a directory is skipped", {"bin/ferrule.png"}, {"bin/assets/ferrule.png"}, "bin/ferrule.png"},
      {"only directories", {}, {"bin/assets/ferrule.png", "bin/ferrule.png", "assets/ferrule.png"}, ""},
      {"another name", {"bin/assets/Ferrule.png", "bin/icon.png"}, {}, ""},
      {"nothing", {}, {}, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir tree;
    fs::create_directories(tree.file("bin"));
    // Directories come first and may bear the icon's own name, to show that a name match alone is
    // not enough. For files, only the parent folder is made, so "bin/assets" is absent unless a
    // case needs it.
    for (const std::string &d : c.dirs)
      fs::create_directories(tree.file(d));
    for (const std::string &f : c.files) {
      fs::create_directories(fs::path(tree.file(f)).parent_path());
      testsupport::write_text(tree.file(f), "png");
    }
    const std::string bin = tree.file("bin");
    // The comparison is of text, not of the file reached: the third candidate must keep its ".."
    // as "bin/../assets/ferrule.png". The "another name" case needs a file system that tells upper
    // from lower case.
    EXPECT_EQ(find_in(bin), c.want.empty() ? "" : (fs::path(tree.path()) / c.want).string());
  }
  // The buffer starts as "x" so that the empty string checked below must have been written by the
  // failing call.
  char out[8] = "x";
  EXPECT_EQ(psx_window_icon_find(nullptr, out, sizeof out), 0u);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(psx_window_icon_find("", out, sizeof out), 0u);

  // A path that does not fit the caller's room is no answer.
  testsupport::TempDir tree;
  // The name "ferrule.png" alone has 11 characters, so with any folder before it the path cannot
  // fit in 8 bytes.
  testsupport::write_text(tree.file("ferrule.png"), "png");
  EXPECT_EQ(psx_window_icon_find(tree.path().c_str(), out, sizeof out), 0u);
  EXPECT_STREQ(out, "");
}

TEST(WindowIcon, TheFolderIsTheFirstOfProgramAppImageHintSdlAndDot) {
  const std::string cwd = fs::current_path().string();
  // SDL keeps ownership of this string, so it is not freed. The last two cases expect it
  // unchanged.
  const char *sdl_base = SDL_GetBasePath();
  ASSERT_NE(sdl_base, nullptr);
  struct Case {
    const char *exe, *appimage, *hint;
    std::string want;
  } cases[] = {
      {"/opt/ferrule/bin/ferrule", "/apps/Ferrule.AppImage", "/x/y", "/opt/ferrule/bin"},
      {nullptr, "/apps/Ferrule.AppImage", "/x/y", "/apps"},
      {"", "", "/x/y/ferrule", "/x/y"},
      {nullptr, "rel/Ferrule.AppImage", nullptr, cwd + "/rel"},
      {nullptr, nullptr, "ferrule", cwd},
      {nullptr, nullptr, "./bin/ferrule", cwd + "/./bin"},
      {"ferrule", nullptr, nullptr, sdl_base},  // a bare name has no folder
      {nullptr, nullptr, nullptr, sdl_base},
  };
  // Empty strings count as missing, like null. Relative AppImage paths and hints are joined to the
  // current folder without tidying, so "./bin/ferrule" gives cwd + "/./bin". A bare hint "ferrule"
  // therefore gives cwd, while the same bare text as the program's path is passed over.
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << (c.exe ? c.exe : "(null)") << " " << (c.appimage ? c.appimage : "(null)")
                                    << " " << (c.hint ? c.hint : "(null)"));
    EXPECT_EQ(base_dir(c.exe, c.appimage, c.hint), c.want);
  }
}

TEST(WindowIcon, TheAnswerIsWorkedOutOnceFromTheRunningProgram) {
  char exe[4096];
  ASSERT_NE(plat_exe_path(exe, sizeof exe), 0u);
  const fs::path want = fs::path(exe).parent_path() / "assets" / "ferrule.png";
  ASSERT_TRUE(fs::is_regular_file(want)) << "the build copies the icon beside this program: " << want;
  // A misleading APPIMAGE and hint are in place during the call, so a lookup that preferred either
  // one would give a different path.
  setenv("APPIMAGE", "/nowhere/Ferrule.AppImage", 1);
  const char *first = psx_window_icon_path("/elsewhere/ferrule");
  unsetenv("APPIMAGE");
  EXPECT_EQ(std::string(first), want.string()) << "the program's own folder comes first";
  // Both sides are char pointers, so this compares addresses: later calls must return the same
  // buffer, whatever hint they bring.
  EXPECT_EQ(psx_window_icon_path(nullptr), first) << "later calls give the same text";
  EXPECT_EQ(psx_window_icon_path("/somewhere/else/ferrule"), first);
}

TEST(WindowIcon, ImagesDecodeToRgbaAndBrokenFilesToNothing) {
  testsupport::TempDir dir;
  write_png(dir.file("good.png"), 5, 3);
  uint8_t *px = nullptr;
  int w = 0, h = 0;
  ASSERT_EQ(psx_decode_image_file(dir.file("good.png").c_str(), &px, &w, &h), 1);
  EXPECT_EQ(w, 5);
  EXPECT_EQ(h, 3);
  // The decoder hands over 5 * 3 * 4 = 60 bytes with no padding between rows. The buffer belongs
  // to the caller until psx_free_image.
  EXPECT_EQ(std::vector<uint8_t>(px, px + 5 * 3 * 4), picture(5, 3));
  psx_free_image(px);

  const std::string good = testsupport::read_text(dir.file("good.png"));
  testsupport::write_text(dir.file("empty.png"), "");
  testsupport::write_text(dir.file("text.png"), "not an image at all");
  testsupport::write_text(dir.file("cut.png"), good.substr(0, good.size() / 2));
  fs::create_directories(dir.file("folder.png"));
  for (const std::string &bad : {dir.file("empty.png"), dir.file("text.png"), dir.file("cut.png"),
                                 dir.file("folder.png"), dir.file("missing.png"), std::string()}) {
    SCOPED_TRACE(bad);
    // The outputs start as a non-null pointer and sevens, so the checks below prove that a failed
    // decode clears all three. The pointer is just a marker and must not be read or freed.
    px = reinterpret_cast<uint8_t *>(&w);
    w = h = 7;
    EXPECT_EQ(psx_decode_image_file(bad.c_str(), &px, &w, &h), 0);
    EXPECT_EQ(px, nullptr);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
  }
  EXPECT_EQ(psx_decode_image_file(nullptr, &px, &w, &h), 0);
  psx_free_image(nullptr);
}

// A file over 64 MiB (a disc image picked by mistake) is refused before it is read, with a line
// that names it; one just under is read and then found not to be an image.
TEST(WindowIcon, AnImageFileOverSixtyFourMiBIsRefusedByName) {
  testsupport::TempDir dir;
  const std::string big = dir.file("huge.png"), near = dir.file("near.png");
  // resize_file needs an existing file, so both are created empty first.
  testsupport::write_text(big, "");
  testsupport::write_text(near, "");
  fs::resize_file(big, (64u << 20) + 1);  // sparse: nothing is written
  // The limit is inclusive: 67108864 bytes pass the size check, and one byte more is refused.
  fs::resize_file(near, 64u << 20);
  uint8_t *px = nullptr;
  int w = 0, h = 0;
  testing::internal::CaptureStderr();
  EXPECT_EQ(psx_decode_image_file(big.c_str(), &px, &w, &h), 0);
  EXPECT_EQ(psx_decode_image_file(near.c_str(), &px, &w, &h), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  // The whole of stderr is compared, so this also shows that the second file fails without a
  // message.
  EXPECT_EQ(err, "ferrule: " + big + ": 67108865 bytes is too large for an image file (at most 64 MiB)\n");
  EXPECT_EQ(px, nullptr);
}

// The icon SDL gave the X server for the window.
std::vector<unsigned long> net_wm_icon(SDL_Window *window) {
  // On a video driver other than X11 these properties are absent, and the defaults of null and 0
  // make x11_window_icon return an empty list.
  const SDL_PropertiesID props = SDL_GetWindowProperties(window);
  return x11_window_icon(SDL_GetPointerProperty(props, SDL_PROP_WINDOW_X11_DISPLAY_POINTER, nullptr),
                         (unsigned long)SDL_GetNumberProperty(props, SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0));
}

TEST(WindowIcon, TheGameWindowCarriesTheProductIcon) {
  if (!std::getenv("DISPLAY"))
    GTEST_SKIP() << "no X display";
  ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
  SDL_Window *window = SDL_CreateWindow("ferrule icon test", 320, 240, 0);
  ASSERT_NE(window, nullptr) << SDL_GetError();
  // DISPLAY may be set while SDL picks another driver, so the driver in use decides. The skip
  // returns from the test, hence the clean-up before it.
  if (std::string(SDL_GetCurrentVideoDriver()) != "x11") {
    SDL_DestroyWindow(window);
    SDL_Quit();
    GTEST_SKIP() << "the icon is read back from X11";
  }
  EXPECT_TRUE(net_wm_icon(window).empty()) << "no icon before";
  psx_apply_window_icon(nullptr, nullptr);  // nothing happens without a window
  psx_apply_window_icon(window, nullptr);
  const std::vector<unsigned long> icon = net_wm_icon(window);

  uint8_t *px = nullptr;
  int w = 0, h = 0;
  ASSERT_EQ(psx_decode_image_file(psx_window_icon_path(nullptr), &px, &w, &h), 1);
  // Two leading items hold width and height, so a 64 x 64 icon has 4098. This must be an ASSERT,
  // because the loop below indexes icon by the file's size.
  ASSERT_EQ(icon.size(), size_t(2 + w * h));
  EXPECT_EQ(icon[0], (unsigned long)w);
  EXPECT_EQ(icon[1], (unsigned long)h);
  // Mismatches are counted so that a wrong icon gives one failure, not one for each pixel.
  int bad = 0;
  for (int i = 0; i < w * h; ++i) {
    const uint8_t *p = px + size_t(i) * 4;
    // The file's bytes R, G, B, A become one ARGB number: 11, 22, 33, 80 in hex give 80112233. The
    // casts widen before the shift, since an alpha of 128 or more shifted by 24 would overflow an
    // int.
    const unsigned long argb = (unsigned long)p[3] << 24 | (unsigned long)p[0] << 16 | (unsigned long)p[1] << 8 | p[2];
    // An item fills an unsigned long, which may have 64 bits, but only the low 32 hold the pixel.
    bad += (icon[2 + i] & 0xFFFFFFFFul) != argb;
  }
  EXPECT_EQ(bad, 0) << "the window's icon is the file's picture, in R, G, B, A order";
  psx_free_image(px);
  SDL_DestroyWindow(window);
  SDL_Quit();
}

}  // namespace
