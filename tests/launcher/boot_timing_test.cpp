// Boot-timing marks: the product binary's marks with the switches, and the label fallback.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "launcher/launcher_boot_timing.h"
#include "launcher/launcher_model.h"

extern "C" int launcher_test_c_settings_size(void);
extern "C" int launcher_test_c_default_view(void);

namespace {

// Runs the product with a game configuration that does not exist (start-up stops after its first
// marks) and returns its stderr.
std::string run_product(const char *env) {
  const std::string cmd = std::string("env -u PSX_LAUNCHER_BOOT_TIMING -u LNG_BOOT_TIMING ") + env + " '" +
                          FERRULE_PRODUCT + "' --game /nonexistent-launcher-test/game.toml 2>&1 >/dev/null";
  std::string out;
  if (FILE *p = popen(cmd.c_str(), "r")) {
    char buf[512];
    while (size_t n = std::fread(buf, 1, sizeof buf, p))
      out.append(buf, n);
    pclose(p);
  }
  return out;
}

}  // namespace

TEST(LauncherBootTiming, SwitchesOfTheProduct) {
  struct Case {
    const char *env;
    bool on;
  };
  const Case cases[] = {
      {"PSX_LAUNCHER_BOOT_TIMING=0 LNG_BOOT_TIMING=1", false},  // the first found decides
      {"LNG_BOOT_TIMING=1", true},
      {"PSX_LAUNCHER_BOOT_TIMING= LNG_BOOT_TIMING=1", true},  // empty: the second is read
      {"PSX_LAUNCHER_BOOT_TIMING=1", true},
      {"PSX_LAUNCHER_BOOT_TIMING=0x LNG_BOOT_TIMING=1", false},
      {"", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.env);
    const std::string err = run_product(c.env);
    ASSERT_NE(err.find("main() entered"), std::string::npos) << err;
    const bool marked = err.find("[boot-timing] +") != std::string::npos &&
                        err.find("ms  host:main_enter") != std::string::npos;
    EXPECT_EQ(marked, c.on) << err;
  }
}

TEST(LauncherBootTiming, NullOrEmptyLabelPrintsQuestionMark) {
  // In a child: the decision is taken at the child's first mark.
  EXPECT_EXIT(
      {
        setenv("PSX_LAUNCHER_BOOT_TIMING", "1", 1);
        launcher_boot_timing_mark(nullptr);
        launcher_boot_timing_mark("");
        std::exit(0);
      },
      testing::ExitedWithCode(0), "total +[0-9.]+ ms  \\?\n.*total +[0-9.]+ ms  \\?\n");
}

TEST(LauncherModelHeader, CompilesAsC) {
  EXPECT_EQ((size_t)launcher_test_c_settings_size(), sizeof(LatticeLauncherCSettings));
  EXPECT_EQ(launcher_test_c_default_view(), 2);  // view 0, two players without game information
}
