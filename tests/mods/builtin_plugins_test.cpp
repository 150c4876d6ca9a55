// The four built-in plugins, activated from committed plans of real packages: the options each
// reads (switches exactly "true", numbers whole and above zero, else the defaults) and the host
// hook calls they make, the host's own refusals included.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/gte/gte_adjust.h"
#include "core/gte/pgxp.h"
#include "frontend/host_settings.h"
#include "gpu/gpu_primitives.h"
#include "tests/mods/plugin_fixture.h"

using modtest::plugin_package;
using modtest::text_option;

namespace {

using Options = std::vector<std::pair<std::string, std::string>>;

// A package of the ids the plugin reads, with these option texts, committed and activated; what
// the host printed on stderr.
std::string activate(const std::string &package, const std::string &feature, const std::string &plugin,
                     const Options &options) {
  // The root lives for this call alone, so each case starts from a new package. Capturing begins
  // after the package is added, which leaves only what activation prints in the result. An empty
  // result means the host refused nothing.
  modtest::PluginRoot root;
  modtest::ManifestBuilder b = plugin_package(package, feature, plugin);
  for (const auto &[id, value] : options) b.add("option", text_option(feature, id, value));
  root.add(package, b);
  ::testing::internal::CaptureStderr();
  root.activate();
  return ::testing::internal::GetCapturedStderr();
}

// Expected globals after one activation. The pair means divisor and budget in DiscSpeed,
// multiplier and release frames in FastLoading.
struct SpeedCase {
  const char *what;
  Options options;
  int first, second;  // divisor and instant budget, or multiplier and release frames; -1 unset
  std::string refusal;
};

TEST(BuiltinPlugins, DiscSpeed) {
  // Both texts have the value 8 and differ only in length, so a different result can only come
  // from the length limit.
  const std::string digits31 = std::string(30, '0') + "8", digits32 = std::string(31, '0') + "8";
  // 4294967297 is 2^32 + 1 and would turn into an accepted 1 if cut to 32 bits. It is held at the
  // 32-bit maximum instead, so the host refuses it. A budget that is zero, negative or not a
  // number falls back to 32, while 300 is a valid number that the plugin passes on and the host
  // rejects.
  const SpeedCase cases[] = {
      {"nothing set: the multiplier 4", {}, 4, -1, ""},
      {"instant with no budget", {{"instant", "true"}}, 0, 32, ""},
      {"instant with a budget of 0", {{"instant", "true"}, {"instant_budget", "0"}}, 0, 32, ""},
      {"instant with a budget of -3", {{"instant", "true"}, {"instant_budget", "-3"}}, 0, 32, ""},
      {"instant with a word for a budget", {{"instant", "true"}, {"instant_budget", "many"}}, 0, 32, ""},
      {"instant with a budget of 100", {{"instant", "true"}, {"instant_budget", "100"}}, 0, 100, ""},
      {"\"True\" is not on: the multiplier path", {{"instant", "True"}, {"multiplier", "8"}}, 8, -1, ""},
      {"\"8x\" gives the default", {{"multiplier", "8x"}}, 4, -1, ""},
      {"\"  8\" gives 8", {{"multiplier", "  8"}}, 8, -1, ""},
      {"\"+16\" gives 16", {{"multiplier", "+16"}}, 16, -1, ""},
      {"31 characters fit the buffer", {{"multiplier", digits31}}, 8, -1, ""},
      {"32 characters read as absent", {{"multiplier", digits32}}, 4, -1, ""},
      {"4294967297 is handed on as 4294967295", {{"multiplier", "4294967297"}}, -1, -1,
       "ferrule: mod rejected disc speed (divisor 4294967295, instant budget 0)\n"},
      {"beyond 64 bits too", {{"multiplier", "99999999999999999999"}}, -1, -1,
       "ferrule: mod rejected disc speed (divisor 4294967295, instant budget 0)\n"},
      {"the host's own limit", {{"instant", "true"}, {"instant_budget", "300"}}, -1, -1,
       "ferrule: mod rejected disc speed (divisor 0, instant budget 300)\n"},
  };
  for (const SpeedCase &c : cases) {
    SCOPED_TRACE(c.what);
    // Both globals start at -1 before each case, so a value left by the case before cannot pass
    // for a result, and a refused call must leave both untouched.
    g_mod_disc_speed_divisor = g_mod_disc_instant_rate = -1;
    EXPECT_EQ(activate("psx.enhancement.cd-speed", "cd-speed", "psx.cd-speed", c.options), c.refusal);
    EXPECT_EQ(g_mod_disc_speed_divisor, c.first);
    EXPECT_EQ(g_mod_disc_instant_rate, c.second);
  }
}

TEST(BuiltinPlugins, FastLoading) {
  // A multiplier of 0 in the options gives the default 4, so the 0 that means uncapped is reached
  // by the uncapped switch alone. Release frames are 0 in each accepted case.
  const SpeedCase cases[] = {
      {"nothing set: 4", {}, 4, 0, ""},
      {"uncapped, whatever the multiplier", {{"uncapped", "true"}, {"multiplier", "8"}}, 0, 0, ""},
      {"not uncapped", {{"uncapped", "false"}, {"multiplier", "8"}}, 8, 0, ""},
      {"a multiplier of 0", {{"multiplier", "0"}}, 4, 0, ""},
      {"the host's own limit", {{"multiplier", "2000"}}, -1, -1,
       "ferrule: mod rejected load acceleration (multiplier 2000, release frames 0)\n"},
      {"4294967297 is handed on as 4294967295", {{"multiplier", "4294967297"}}, -1, -1,
       "ferrule: mod rejected load acceleration (multiplier 4294967295, release frames 0)\n"},
  };
  for (const SpeedCase &c : cases) {
    SCOPED_TRACE(c.what);
    // As in DiscSpeed, -1 marks a global that the host did not set.
    g_mod_load_wall_multiplier = g_mod_load_release_frames = -1;
    EXPECT_EQ(activate("psx.enhancement.fast-loading", "fast-loading", "psx.fast-loading", c.options), c.refusal);
    EXPECT_EQ(g_mod_load_wall_multiplier, c.first);
    EXPECT_EQ(g_mod_load_release_frames, c.second);
  }
}

// Options of another package than the one the plugin reads change nothing.
TEST(BuiltinPlugins, OptionsAreReadFromTheirOwnPackageOnly) {
  g_mod_disc_speed_divisor = g_mod_disc_instant_rate = -1;
  // The plugin does run here, as the divisor changes from -1 to 4. That is its default, not the 8
  // that my.speed sets.
  EXPECT_EQ(activate("my.speed", "cd-speed", "psx.cd-speed", {{"multiplier", "8"}}), "");
  EXPECT_EQ(g_mod_disc_speed_divisor, 4);
}

TEST(BuiltinPlugins, PgxpSwitchesCorrectionOnAndTheCpuModeAsAsked) {
  const struct {
    const char *what;
    Options options;
    int cpu_mode;
  } cases[] = {
      {"no cpu_mode option", {}, 0},
      {"cpu_mode true", {{"cpu_mode", "true"}}, 1},
      {"cpu_mode TRUE", {{"cpu_mode", "TRUE"}}, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    gte_geometry_correction_set(0);
    gpu_texture_correction_set(0);
    // Starts from the opposite of the expected mode, so the plugin must write the mode in each
    // case: where 0 is expected it starts at 1 and has to be switched off.
    pgxp_set_cpu_mode(1 - c.cpu_mode);
    EXPECT_EQ(activate("psx.enhancement.pgxp", "pgxp", "psx.pgxp", c.options), "");
    EXPECT_EQ(gte_geometry_correction_enabled(), 1);
    EXPECT_EQ(gpu_texture_correction_enabled(), 1);
    EXPECT_EQ(pgxp_cpu_mode(), c.cpu_mode);
  }
  // These switches are global to the process, so they are put back to off for the tests that
  // follow.
  gte_geometry_correction_set(0);
  gpu_texture_correction_set(0);
  pgxp_set_cpu_mode(0);
}

TEST(BuiltinPlugins, BezelArtworkFromTheFeaturesResource) {
  modtest::PluginRoot root;
  root.add("my.bezel", plugin_package("my.bezel", "frame", "psx.bezel").add("resource", modtest::file_resource("frame", "artwork")));
  // Clears the path left by any earlier test, so that the empty path checked below is the result
  // of these activations.
  std::snprintf(g_bezel_path, sizeof g_bezel_path, "%s", "");
  // No image selected: the notice at each activation, and no artwork.
  EXPECT_EQ(root.activate(), "ferrule: bezel artwork enabled with no image selected\n");
  ::testing::internal::CaptureStdout();
  // Activates again directly, without the fixture, to show that the notice is not limited to the
  // first time.
  mod_runtime_activate_plugins();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "ferrule: bezel artwork enabled with no image selected\n");
  EXPECT_STREQ(g_bezel_path, "");

  const std::string art = root.file("frame.png");
  // Three letters are enough for a file here: the test follows the path only and expects nothing
  // of the image.
  testsupport::write_text(art, "png");
  std::string error;
  // Selecting the image changes the manager's settings. The commit that follows puts it into the
  // plan that activation works from, so the order must be select, commit, activate.
  ASSERT_TRUE(FerruleV4::state().manager.set_feature_resource_path("my.bezel", "frame", "artwork", art, &error)) << error;
  root.commit();
  ::testing::internal::CaptureStdout();
  mod_runtime_activate_plugins();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "ferrule: mod selected bezel artwork " + art + "\n");
  EXPECT_EQ(std::string(g_bezel_path), art);
  // Leaves no path to a file in this test's temporary root behind in the global.
  std::snprintf(g_bezel_path, sizeof g_bezel_path, "%s", "");
}

}  // namespace
