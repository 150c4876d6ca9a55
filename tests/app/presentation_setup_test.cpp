// Presentation set-up's rules: the window size within the usable bounds, the sync to the host's
// refresh (the 2% rule) and the cadence line.
#include <gtest/gtest.h>

#include <string>

#include "app/presentation_setup.h"
#include "frontend/frame_pacing.h"
#include "frontend/psx_netplay.h"

namespace {

// The height is derived from the width that was already rounded down, not rounded on its own. With
// no configured width on 1920x1040 at 4:3, the full width would need 1440 lines, so the height
// limits: 1040 * 4 / 3 is cut to 1386, and 1386 * 3 / 4 to 1039, not 1040. Changing the order or
// the rounding shifts these results by a pixel. When the bounds are unknown, only the width of
// 1280 and the aspect decide.
TEST(WindowSize, TheConfiguredWidthWithinTheUsableBounds) {
  struct Case {
    int configured, num, den;
    bool known;
    int uw, uh;
    int w, h;
  } cases[] = {
      {500, 4, 3, true, 1920, 1040, 640, 480},    // at least 640
      {0, 4, 3, true, 1920, 1040, 1386, 1039},    // none: the usable width, limited by the height
      {1024, 4, 3, true, 1920, 1040, 1024, 768},  // fits as asked
      {3000, 4, 3, true, 1920, 1200, 1600, 1200}, // wider than the bounds: the height limits
      {2500, 16, 9, true, 1920, 1080, 1920, 1080},
      {0, 4, 3, true, 1920, 0, 1280, 960},        // no usable height
      {900, 4, 3, true, 1920, 0, 900, 675},
      {0, 4, 3, false, 0, 0, 1280, 960},          // bounds unknown
      {700, 4, 3, false, 0, 0, 700, 525},
      {0, 4, 3, true, 0, 1000, 1280, 960},        // a usable width of 0 counts as unknown
      {0, 0, 0, false, 0, 0, 1280, 960},          // no aspect: 4:3
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.configured << " " << c.num << ":" << c.den << " " << c.uw << "x" << c.uh);
    const WindowSize s = presentation_window_size(c.configured, c.num, c.den, c.known, c.uw, c.uh);
    EXPECT_EQ(s.w, c.w);
    EXPECT_EQ(s.h, c.h);
  }
}

// The pacing settings are process-wide globals, so they are put back both before and after each
// test. Without the second reset, a 75 Hz panel or a forced-off vsync would leak into whichever
// test runs next in this program.
struct CadenceState : testing::Test {
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() {
    g_video_vsync = 1;
    g_frame_period_ms = 1000.0 / 59.94;
    g_host_refresh_hz = 0;
    g_frame_interpolation = 0;
    g_present_vsync_disabled = 0;
    g_netplay_vsync_forced_off = 0;
  }
};

TEST_F(CadenceState, TheHostRefreshWithinTwoPercentMovesThePacerToThePanel) {
  struct Case {
    double period, hz;
    const char *line;
    double period_after;
    int swap;  // with vsync on
  } cases[] = {
      {1000.0 / 59.94, 60.0, "ferrule: sync-to-host-refresh: pacing to 60.0 Hz panel (16.6667 ms/frame)\n",
       1000.0 / 60.0, 1},
      {1000.0 / 59.94, 75.0, "ferrule: host panel 75.0 Hz does not match guest cadence; keeping 59.94 Hz pacing\n",
       1000.0 / 59.94, 0},
      {1000.0 / 59.94, 144.0, "ferrule: host panel 144.0 Hz does not match guest cadence; keeping 59.94 Hz pacing\n",
       1000.0 / 59.94, 0},
      {20.0, 50.0, "ferrule: sync-to-host-refresh: pacing to 50.0 Hz panel (20.0000 ms/frame)\n", 20.0, 1},
      {20.0, 60.0, "ferrule: host panel 60.0 Hz does not match guest cadence; keeping 50.00 Hz pacing\n", 20.0, 0},
      {0.0, 60.0, "ferrule: host panel 60.0 Hz does not match guest cadence; keeping 0.00 Hz pacing\n", 0.0, 0},
      {1000.0 / 59.94, 0.0, "", 1000.0 / 59.94, 0},  // no refresh: nothing
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.period << " ms on " << c.hz << " Hz");
    // The call under test rewrites the frame period and the stored refresh, so every case has to
    // start from the defaults.
    reset();
    g_frame_period_ms = c.period;
    EXPECT_EQ(presentation_follow_host_refresh(c.hz), c.line);
    EXPECT_DOUBLE_EQ(g_frame_period_ms, c.period_after);
    // The refresh is stored even when the panel does not match. The cadence line needs it to name
    // the panel that vsync was turned off for.
    EXPECT_DOUBLE_EQ(g_host_refresh_hz, c.hz > 0 ? c.hz : 0.0);
    // Must come after the call above, since the interval follows from the period and refresh it
    // left behind: 1 on a match, 0 otherwise, with vsync switched on throughout.
    EXPECT_EQ(present_effective_swap_interval(), c.swap);
  }
}

// The globals are set directly here, without going through the refresh sync. The line ends with a
// reason only when vsync was wanted and the panel is what prevents it, by a mismatch or an unknown
// refresh. Vsync off, interpolation and netplay give the plain pacer line.
TEST_F(CadenceState, OneCadenceLineSaysWhoPacesFrames) {
  struct Case {
    const char *name;
    int vsync, interpolation, forced_off;
    double period, hz;
    const char *line;
  } cases[] = {
      {"vsync on a matching panel", 1, 0, 0, 1000.0 / 60.0, 60.0,
       "ferrule: present cadence: driver vsync (60.0 Hz panel; wall-clock cap 16.6667 ms/frame)\n"},
      {"no period", 1, 0, 0, 0.0, 60.0, "ferrule: present cadence: uncapped (no pacer, no vsync)\n"},
      {"vsync off", 0, 0, 0, 1000.0 / 59.94, 60.0, "ferrule: present cadence: wall-clock pacer (16.6834 ms/frame)\n"},
      {"frame interpolation", 1, 1, 0, 1000.0 / 60.0, 60.0,
       "ferrule: present cadence: wall-clock pacer (16.6667 ms/frame)\n"},
      {"netplay forced it off", 1, 0, 1, 1000.0 / 60.0, 60.0,
       "ferrule: present cadence: wall-clock pacer (16.6667 ms/frame)\n"},
      {"a 75 Hz panel", 1, 0, 0, 1000.0 / 59.94, 75.0,
       "ferrule: present cadence: wall-clock pacer (16.6834 ms/frame); driver vsync off on 75 Hz panel\n"},
      {"refresh unknown", 1, 0, 0, 1000.0 / 59.94, 0.0,
       "ferrule: present cadence: wall-clock pacer (16.6834 ms/frame); driver vsync off (host refresh unknown)\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    g_video_vsync = c.vsync;
    g_frame_interpolation = c.interpolation;
    g_netplay_vsync_forced_off = c.forced_off;
    g_frame_period_ms = c.period;
    g_host_refresh_hz = c.hz;
    EXPECT_EQ(presentation_cadence_line(), c.line);
    // This case has vsync on and a 60 Hz panel that matches its period, so interpolation is the
    // only thing that can bring the interval to 0.
    if (c.interpolation) {
      EXPECT_EQ(present_effective_swap_interval(), 0) << "vsync on with frame interpolation asks no swap interval";
    }
  }
}

}  // namespace
