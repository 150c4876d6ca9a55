// Presentation set-up as a user meets it: the test build of the product started without
// --headless, in a window of SDL's dummy video driver (no OpenGL there, so SDL's software
// renderer presents), and the set-up's failures: no display at all, a renderer SDL cannot make.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/product_child.h"
#include "tests/support/test_support.h"

namespace {

using productchild::Child;
using productchild::has;
using testsupport::TempDir;

Child run_windowed(const TempDir &dir, std::vector<std::string> args, const std::vector<std::string> &env) {
  std::vector<std::string> all{"--no-launcher", "--bios", APP_END_ROM, "--memcard-dir", dir.file("cards")};
  all.insert(all.end(), args.begin(), args.end());
  return productchild::run_program(FERRULE_STANDIN_PRODUCT, dir.path(), all, env);
}

// Each renderer request ends in the software presenter on the dummy driver (which can make
// neither an OpenGL nor a Vulkan window), says how frames are paced, runs and tears down normally.
TEST(WindowedRun, EachRendererRequestPresentsInSoftwareAndEndsNormally) {
  struct Case {
    std::vector<std::string> args;
    const char *fallback;  // on stderr; null: none expected
  } cases[] = {
      {{}, "ferrule: OpenGL window could not be made ("},
      {{"--renderer", "vulkan"}, "ferrule: Vulkan window could not be made ("},
      {{"--renderer", "software"}, nullptr},
  };
  for (const Case &k : cases) {
    const std::string what = ::testing::PrintToString(k.args);
    TempDir dir;
    const Child c = run_windowed(dir, k.args, {"SDL_VIDEO_DRIVER=dummy"});
    EXPECT_EQ(c.status, 0) << what << "\n" << c.out << c.err;
    if (k.fallback)
      EXPECT_TRUE(has(c.err, std::string(k.fallback))) << what << "\n" << c.err;
    else
      EXPECT_FALSE(has(c.err, "could not be made")) << what << "\n" << c.err;
    // The dummy display reports no refresh rate: the pacer alone, and no sync line.
    EXPECT_TRUE(has(c.out, "ferrule: present cadence: wall-clock pacer (16.6834 ms/frame); driver vsync off (host "
                           "refresh unknown)\n"))
        << what << "\n"
        << c.out;
    EXPECT_FALSE(has(c.out, "sync-to-host-refresh")) << what;
    EXPECT_FALSE(has(c.err, "failed")) << what << "\n" << c.err;
    EXPECT_TRUE(has(c.out, "the guest jumped to address 0x00000000")) << what;
    EXPECT_LT(c.out.find("present cadence"), c.out.find("executing from")) << what;
    EXPECT_TRUE(testsupport::read_text(dir.file("psx_cps_exit_trace.json")).size() > 0) << what;
  }
}

// Under X with a Vulkan driver (Mesa's lavapipe), --renderer vulkan presents through the Vulkan
// renderer: its table and context start, frames are presented and the run ends normally.
TEST(WindowedRun, TheVulkanRendererPresentsInAnXWindow) {
  const char *display = std::getenv("DISPLAY");
  if (!display) GTEST_SKIP() << "no display";
  TempDir dir;
  const Child c = run_windowed(dir, {"--renderer", "vulkan"},
                               {std::string("DISPLAY=") + display, "SDL_VIDEO_DRIVER=x11",
                                "VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json",
                                "VK_DRIVER_FILES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json",
                                // Mesa keeps its allocations until exit.
                                "ASAN_OPTIONS=detect_leaks=0"});
  EXPECT_EQ(c.status, 0) << c.out << c.err;
  EXPECT_TRUE(has(c.out, "ferrule: renderer = vulkan (vulkan)\n")) << c.out;
  EXPECT_TRUE(has(c.out, "ferrule: vulkan: instance/device/swapchain/VRAM + raw mirror/pipelines ready\n")) << c.out;
  EXPECT_FALSE(has(c.err, "could not be made")) << c.err;
  EXPECT_FALSE(has(c.out, "falling back to software")) << c.out;
  EXPECT_TRUE(has(c.out, "the guest jumped to address 0x00000000")) << c.out;
}

// Under X on Mesa's llvmpipe, OpenGL draws on the CPU: the default renderer gives way to the
// software renderer with one line, while an explicit --renderer opengl keeps OpenGL.
TEST(WindowedRun, ASoftwareOpenGLDriverGivesWayUnlessOpenGLWasAskedFor) {
  const char *display = std::getenv("DISPLAY");
  if (!display) GTEST_SKIP() << "no display";
  const std::vector<std::string> env{std::string("DISPLAY=") + display, "SDL_VIDEO_DRIVER=x11",
                                     "LIBGL_ALWAYS_SOFTWARE=1", "ASAN_OPTIONS=detect_leaks=0"};
  struct Case {
    std::vector<std::string> args;
    bool gives_way;
  } cases[] = {{{}, true}, {{"--renderer", "opengl"}, false}};
  for (const Case &k : cases) {
    const std::string what = ::testing::PrintToString(k.args);
    TempDir dir;
    const Child c = run_windowed(dir, k.args, env);
    EXPECT_EQ(c.status, 0) << what << "\n" << c.out << c.err;
    EXPECT_EQ(has(c.out, "ferrule: OpenGL draws on the CPU here (llvmpipe"), k.gives_way) << what << "\n" << c.out;
    EXPECT_EQ(has(c.out, "ferrule: OpenGL context created ("), !k.gives_way) << what << "\n" << c.out;
    EXPECT_TRUE(has(c.out, "the guest jumped to address 0x00000000")) << what;
  }
}

// The failures of the set-up: their line on stderr, status 1, and the guest never runs.
TEST(WindowedRun, ASetUpThatCannotPresentEndsWithItsMessageAndStatus1) {
  struct Case {
    const char *name;
    std::vector<std::string> env;
    const char *err;
  } cases[] = {
      {"no display", {}, "SDL_Init failed: "},
      {"no display, with the way out", {}, "ferrule: no window can open here; --headless runs without one"},
      {"no such render driver", {"SDL_VIDEO_DRIVER=dummy", "SDL_RENDER_DRIVER=nosuch"}, "SDL_CreateRenderer failed: "},
  };
  for (const Case &k : cases) {
    TempDir dir;
    const Child c = run_windowed(dir, {"--renderer", "software"}, k.env);
    EXPECT_EQ(c.status, 1) << k.name << "\n" << c.out << c.err;
    EXPECT_TRUE(has(c.err, k.err)) << k.name << "\n" << c.err;
    EXPECT_FALSE(has(c.out, "executing from")) << k.name;
    EXPECT_FALSE(has(c.out, "present cadence")) << k.name;
  }
}

int ignore_x_error(Display *, XErrorEvent *) { return 0; }

// The top-level window whose UTF-8 title holds part, or None. Windows of other tests come and go
// meanwhile: one that is gone before its title is read is skipped, not an error that ends the run.
Window window_titled(Display *d, const std::string &part) {
  Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
  unsigned int n = 0;
  Window found = None;
  XSync(d, False);
  const XErrorHandler before = XSetErrorHandler(ignore_x_error);
  struct Restore {
    Display *d;
    XErrorHandler h;
    ~Restore() {
      XSync(d, False);
      XSetErrorHandler(h);
    }
  } restore{d, before};
  if (!XQueryTree(d, root, &root, &parent, &children, &n)) return None;
  const Atom name = XInternAtom(d, "_NET_WM_NAME", False), utf8 = XInternAtom(d, "UTF8_STRING", False);
  for (unsigned int i = 0; i < n && found == None; ++i) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char *value = nullptr;
    if (XGetWindowProperty(d, children[i], name, 0, 1024, False, utf8, &type, &format, &items, &after, &value) ==
            Success &&
        value) {
      if (std::string(reinterpret_cast<char *>(value), items).find(part) != std::string::npos) found = children[i];
      XFree(value);
    }
  }
  if (children) XFree(children);
  return found;
}

// Windowed with no BIOS anywhere, on a machine without a dialog program (no zenity on PATH, no
// desktop portal): the notice's box fits a 1280-pixel screen, and once it is closed the run says
// how to give the BIOS on the command line instead of ending without a word.
TEST(WindowedRun, WithoutABiosTheNoticeFitsTheScreenAndTheMissingDialogIsExplained) {
  const char *display = std::getenv("DISPLAY");
  if (!display) GTEST_SKIP() << "no display";
  Display *d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  const int screen_w = DisplayWidth(d, DefaultScreen(d));
  // A copy in a folder of its own: no bios.cfg or settings beside it.
  TempDir dir;
  std::filesystem::create_directories(dir.file("install"));
  const std::string exe = dir.file("install/ferrule");
  std::filesystem::copy_file(FERRULE_STANDIN_PRODUCT, exe);
  const pid_t pid = productchild::start_program(
      exe, dir.path(), {"--no-launcher", "--memcard-dir", dir.file("cards")},
      {std::string("DISPLAY=") + display, "SDL_VIDEO_DRIVER=x11", "PATH=" + dir.path(),
       "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent"});
  Window box = None;
  for (int i = 0; i < 1200 && box == None; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    box = window_titled(d, "PlayStation BIOS needed");
  }
  if (box == None) {
    kill(pid, SIGKILL);
    const Child c = productchild::wait_program(dir.path(), pid);
    XCloseDisplay(d);
    FAIL() << "no notice box came\n" << c.out << c.err;
  }
  XWindowAttributes at{};
  ASSERT_TRUE(XGetWindowAttributes(d, box, &at));
  int x = 0, y = 0;
  Window child = 0;
  XTranslateCoordinates(d, box, DefaultRootWindow(d), 0, 0, &x, &y, &child);
  EXPECT_LE(at.width, std::min(screen_w, 1280)) << "the box is wider than the screen";
  EXPECT_GE(x, 0);
  EXPECT_LE(x + at.width, screen_w);
  XKillClient(d, box);  // closes the box: its program loses the display
  XSync(d, False);
  XCloseDisplay(d);

  const Child c = productchild::wait_program(dir.path(), pid);
  EXPECT_EQ(c.status, 1) << c.out << c.err;
  EXPECT_TRUE(has(c.err, "ferrule: no file dialog could be shown for 'Ferrule \xE2\x80\x94 Step 1 of 2: select "
                         "PlayStation BIOS ("))
      << c.err;
  EXPECT_TRUE(has(c.err, "  Supply it on the command line:  --bios <path>   (or set it in game.toml).\n")) << c.err;
  EXPECT_TRUE(has(c.err, "ferrule: no BIOS selected; exiting.\n")) << c.err;
}

}  // namespace
