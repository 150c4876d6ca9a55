// Presentation set-up as a user meets it: the test build of the product started without
// --headless, in a window of SDL's dummy video driver (no OpenGL there, so SDL's software
// renderer presents), and the set-up's failures: no display at all, a renderer SDL cannot make.
#include <gtest/gtest.h>

#include <string>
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
    EXPECT_TRUE(has(c.out, "execution completed")) << what;
    EXPECT_LT(c.out.find("present cadence"), c.out.find("executing from")) << what;
    EXPECT_TRUE(testsupport::read_text(dir.file("psx_cps_exit_trace.json")).size() > 0) << what;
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

}  // namespace
