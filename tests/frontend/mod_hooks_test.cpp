// The host hooks for mods: each setter's accepted range and its line, that a refused value changes
// nothing, that start-up's record is what the setters write while it is bound, and the frame hooks.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "frontend/frame_pacing.h"
#include "frontend/host_mod_hooks.h"
#include "frontend/host_present.h"
#include "frontend/host_settings.h"
#include "frontend/host_vblank.h"

namespace {

// Every value a setter may write, so a refused call can be seen to change none of them.
struct Snapshot {
  // The fields are filled by position from snap(), so the two lists must keep the same order. A
  // global added for a new setter belongs in both, or a refused call that changes it would go
  // unnoticed.
  int num, den, adaptive, max_num, max_den, vsync, renderer, interp, interp_fps, blend, skip;
  double period;
  int mult, release, divisor, instant, mode;
  ControllerPolicyFn policy;
  uint32_t policy_mode, policy_flag;
  ControllerButtonsFn buttons;
  // Compares member by member. The exact comparison of the double is right here, because an
  // untouched period has the very same value.
  bool operator==(const Snapshot &) const = default;
};

Snapshot snap() {
  return {g_video_aspect_num,
          g_video_aspect_den,
          g_ws_adaptive_view,
          g_ws_adaptive_max_num,
          g_ws_adaptive_max_den,
          g_video_vsync,
          g_video_renderer,
          g_frame_interpolation,
          g_frame_interpolation_fps,
          g_frame_interpolation_blend,
          g_auto_skip_fmv,
          g_frame_period_ms,
          g_mod_load_wall_multiplier,
          g_mod_load_release_frames,
          g_mod_disc_speed_divisor,
          g_mod_disc_instant_rate,
          g_mod_controller_mode_override,
          g_mod_controller_policy.policy,
          g_mod_controller_policy.initial_mode,
          g_mod_controller_policy.config_capable,
          g_mod_controller_buttons_callback};
}

// This and a_buttons serve as addresses to register and compare; no test checks what they return.
uint32_t a_policy(const ControllerPolicyQuery *) { return 2; }
uint32_t a_buttons(const ControllerPolicyQuery *, uint32_t b) { return b; }

struct Case {
  // Names the row in a failure message, since rows share one checking function.
  const char *what;
  std::function<int()> call;
  // The return value expected from the setter, 1 or 0. It also picks the stream that must carry
  // the line.
  int accepted;
  const char *line; // the whole line, on stdout when accepted, else on stderr
};

struct ModHooks : testing::Test {
  // Applies the built-in settings to the live globals, resets the hooks with that record, then
  // applies the record again so the globals match what the reset left in it. The values after that
  // are set by hand, giving every case the same starting point.
  void SetUp() override {
    HostConfig built_in;
    host_config_apply(built_in);
    host_mod_hooks_reset(&built_in);
    host_config_apply(built_in);
    // The netplay rows that do not turn on the adaptive view expect this 16 to be still in place.
    g_ws_adaptive_max_num = 16;
    g_ws_adaptive_max_den = 9;
    g_frame_period_ms = 1000.0 / 59.94;
    g_netplay_local_viewport = g_netplay_local_viewport_aspect = 0;
  }
  // Setting up again on the way out keeps a mod's choices from leaking into other tests of the
  // process, which share these globals.
  void TearDown() override { SetUp(); }

  // Runs a case from the set-up state; returns what changed from the values before.
  void run(const Case &c) {
    SCOPED_TRACE(c.what);
    // Repeated for each case, so a value accepted by one row cannot affect the next or hide a
    // change made by it.
    SetUp();
    const Snapshot before = snap();
    // Both streams are captured, as a line on the wrong one is also a failure. The captures end
    // before the first EXPECT, or its failure report would be swallowed with the setter's output.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int r = c.call();
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r, c.accepted);
    EXPECT_EQ(c.accepted ? out : err, c.line);
    // The other stream must stay empty. Setters that accept silently have "" as their line, so for
    // them both streams are empty.
    EXPECT_EQ(c.accepted ? err : out, "");
    // Only refusals are compared with the state before. Where accepted values end up is checked by
    // AcceptedValuesLandWhereTheirReadersLook.
    if (!c.accepted) {
      EXPECT_TRUE(snap() == before) << "a refused value changed a setting";
    }
  }
};

// The rows sit mostly on the edges of each range. An aspect must lie between 4:3 and 32:9: 5:4 is
// 1.25, below 1.33, and 33:9 is 3.67, above 3.56. A VBlank rate is 0 for uncapped or 60 to 1000,
// so 59 and 1001 are refused. The refusal lines repeat the values exactly as given.
TEST_F(ModHooks, EachSetterAcceptsItsRangeAndRefusesTheRest) {
  // Disc speed has two forms. A nonzero divisor is accepted up to 1024, while divisor 0 selects
  // the instant form, whose budget may be 256 but not 0 or 257. The controller setters accept
  // player 0 here and refuse the other player numbers tried. The 512-byte bezel path is one past
  // the limit, and its temporary string lives until the call returns.
  const Case cases[] = {
      {"16:9", [] { return psx_mod_set_fixed_display_aspect(16, 9); }, 1,
       "ferrule: mod selected fixed display aspect 16:9\n"},
      {"32:9 (the widest)", [] { return psx_mod_set_fixed_display_aspect(32, 9); }, 1,
       "ferrule: mod selected fixed display aspect 32:9\n"},
      {"4:3 (the narrowest)", [] { return psx_mod_set_fixed_display_aspect(4, 3); }, 1,
       "ferrule: mod selected fixed display aspect 4:3\n"},
      {"5:4 below 4:3", [] { return psx_mod_set_fixed_display_aspect(5, 4); }, 0,
       "ferrule: mod rejected invalid display aspect 5:4\n"},
      {"33:9 past 32:9", [] { return psx_mod_set_fixed_display_aspect(33, 9); }, 0,
       "ferrule: mod rejected invalid display aspect 33:9\n"},
      {"100:9 past 99", [] { return psx_mod_set_fixed_display_aspect(100, 9); }, 0,
       "ferrule: mod rejected invalid display aspect 100:9\n"},
      {"0:0", [] { return psx_mod_set_fixed_display_aspect(0, 0); }, 0,
       "ferrule: mod rejected invalid display aspect 0:0\n"},
      {"adaptive 21:9", [] { return psx_mod_set_adaptive_display_aspect(21, 9); }, 1,
       "ferrule: mod selected adaptive display aspect (initial 4:3, range 4:3 through 21:9)\n"},
      {"adaptive 33:9", [] { return psx_mod_set_adaptive_display_aspect(33, 9); }, 0,
       "ferrule: mod rejected invalid adaptive display aspect 33:9\n"},
      {"VBlank 0", [] { return psx_mod_set_native_vblank_rate(0); }, 1,
       "ferrule: mod selected uncapped native guest VBlank pacing\n"},
      {"VBlank 60", [] { return psx_mod_set_native_vblank_rate(60); }, 1,
       "ferrule: mod selected native guest VBlank pacing at 60 FPS (16.6667 ms/frame)\n"},
      {"VBlank 120", [] { return psx_mod_set_native_vblank_rate(120); }, 1,
       "ferrule: mod selected native guest VBlank pacing at 120 FPS (8.3333 ms/frame)\n"},
      {"VBlank 1000", [] { return psx_mod_set_native_vblank_rate(1000); }, 1,
       "ferrule: mod selected native guest VBlank pacing at 1000 FPS (1.0000 ms/frame)\n"},
      {"VBlank 59", [] { return psx_mod_set_native_vblank_rate(59); }, 0,
       "ferrule: mod rejected invalid native VBlank rate 59 FPS\n"},
      {"VBlank 1001", [] { return psx_mod_set_native_vblank_rate(1001); }, 0,
       "ferrule: mod rejected invalid native VBlank rate 1001 FPS\n"},
      {"blending at 120", [] { return psx_mod_set_frame_interpolation(120); }, 1,
       "ferrule: mod selected presentation-only temporal blending at 120 presents/s; guest timing remains stock "
       "(no motion vectors)\n"},
      {"blending at the refresh", [] { return psx_mod_set_frame_interpolation(0); }, 1,
       "ferrule: mod selected display-refresh presentation-only temporal blending; guest timing remains stock (no "
       "motion vectors)\n"},
      {"blending at 30", [] { return psx_mod_set_frame_interpolation(30); }, 0,
       "ferrule: mod rejected invalid interpolated frame rate 30 FPS\n"},
      {"blend 0", [] { return psx_mod_set_frame_interpolation_blend(0); }, 1,
       "ferrule: frame-interpolation blend = linear crossfade\n"},
      {"blend 1", [] { return psx_mod_set_frame_interpolation_blend(1); }, 1,
       "ferrule: frame-interpolation blend = motion-adaptive clarity\n"},
      {"blend 2", [] { return psx_mod_set_frame_interpolation_blend(2); }, 0,
       "ferrule: mod rejected invalid frame-interpolation blend 2\n"},
      {"skip on", [] { return psx_mod_set_auto_skip_fmv(1); }, 1, "ferrule: mod enabled automatic FMV skipping\n"},
      {"skip off", [] { return psx_mod_set_auto_skip_fmv(0); }, 1, "ferrule: mod disabled automatic FMV skipping\n"},
      {"skip 2", [] { return psx_mod_set_auto_skip_fmv(2); }, 0,
       "ferrule: mod rejected invalid auto-skip-FMV value 2\n"},
      {"skip -1", [] { return psx_mod_set_auto_skip_fmv(-1); }, 0,
       "ferrule: mod rejected invalid auto-skip-FMV value -1\n"},
      {"bezel", [] { return psx_mod_set_bezel_artwork("art/bezel.png"); }, 1,
       "ferrule: mod selected bezel artwork art/bezel.png\n"},
      {"empty bezel", [] { return psx_mod_set_bezel_artwork(""); }, 0,
       "ferrule: mod rejected empty bezel artwork path\n"},
      {"null bezel", [] { return psx_mod_set_bezel_artwork(nullptr); }, 0,
       "ferrule: mod rejected empty bezel artwork path\n"},
      {"bezel path of 512 bytes", [] { return psx_mod_set_bezel_artwork(std::string(512, 'b').c_str()); }, 0,
       "ferrule: mod rejected bezel artwork path longer than 511 bytes\n"},
      {"load 1024 x, 60 frames", [] { return psx_mod_set_load_acceleration(1024, 60); }, 1, ""},
      {"load 1025 x", [] { return psx_mod_set_load_acceleration(1025, 6); }, 0,
       "ferrule: mod rejected load acceleration (multiplier 1025, release frames 6)\n"},
      {"load 61 frames", [] { return psx_mod_set_load_acceleration(4, 61); }, 0,
       "ferrule: mod rejected load acceleration (multiplier 4, release frames 61)\n"},
      {"divisor 1024", [] { return psx_mod_set_disc_speed(1024, 0); }, 1, ""},
      {"divisor 1025", [] { return psx_mod_set_disc_speed(1025, 0); }, 0,
       "ferrule: mod rejected disc speed (divisor 1025, instant budget 0)\n"},
      {"instant 256", [] { return psx_mod_set_disc_speed(0, 256); }, 1, ""},
      {"instant, budget 0", [] { return psx_mod_set_disc_speed(0, 0); }, 0,
       "ferrule: mod rejected disc speed (divisor 0, instant budget 0)\n"},
      {"instant, budget 257", [] { return psx_mod_set_disc_speed(0, 257); }, 0,
       "ferrule: mod rejected disc speed (divisor 0, instant budget 257)\n"},
      {"mode 2", [] { return psx_mod_set_controller_mode_override(0, 2); }, 1, ""},
      {"mode 3", [] { return psx_mod_set_controller_mode_override(0, 3); }, 0,
       "ferrule: mod rejected controller-mode override (player 0, mode 3)\n"},
      {"mode for player 1", [] { return psx_mod_set_controller_mode_override(1, 1); }, 0,
       "ferrule: mod rejected controller-mode override (player 1, mode 1)\n"},
      {"policy", [] { return psx_mod_set_controller_presentation_policy(0, a_policy, 2, 7); }, 1, ""},
      {"policy without a callback", [] { return psx_mod_set_controller_presentation_policy(0, nullptr, 1, 0); }, 0,
       "ferrule: mod rejected controller-presentation policy (player 0, initial mode 1)\n"},
      {"policy mode 0", [] { return psx_mod_set_controller_presentation_policy(0, a_policy, 0, 0); }, 0,
       "ferrule: mod rejected controller-presentation policy (player 0, initial mode 0)\n"},
      {"buttons", [] { return psx_mod_set_controller_buttons_callback(0, a_buttons); }, 1, ""},
      {"buttons for player 2", [] { return psx_mod_set_controller_buttons_callback(2, a_buttons); }, 0,
       "ferrule: mod rejected controller-buttons callback (player 2)\n"},
      {"buttons without a callback", [] { return psx_mod_set_controller_buttons_callback(0, nullptr); }, 0,
       "ferrule: mod rejected controller-buttons callback (player 0)\n"},
  };
  for (const Case &c : cases)
    run(c);
}

// The steps share one state and build on each other, so order matters: the fixed aspect after the
// adaptive one shows that the view is switched off again. Where a setter is expected to change a
// global, the test first gives that global a different value.
TEST_F(ModHooks, AcceptedValuesLandWhereTheirReadersLook) {
  psx_mod_set_fixed_display_aspect(32, 9);
  EXPECT_EQ(g_video_aspect_num, 32);
  EXPECT_EQ(g_video_aspect_den, 9);
  psx_mod_set_adaptive_display_aspect(21, 9);
  EXPECT_EQ(g_ws_adaptive_view, 1);
  EXPECT_EQ(g_ws_adaptive_max_num, 21);
  psx_mod_set_fixed_display_aspect(16, 9);
  EXPECT_EQ(g_ws_adaptive_view, 0) << "a fixed aspect ends the adaptive view";

  // Starts from vsync on, to tell the rates apart: 60 leaves it on, while 120 turns it off.
  g_video_vsync = 1;
  psx_mod_set_native_vblank_rate(60);
  EXPECT_EQ(g_video_vsync, 1) << "60 FPS keeps vsync";
  EXPECT_NEAR(g_frame_period_ms, 1000.0 / 60, 1e-9);
  psx_mod_set_native_vblank_rate(120);
  EXPECT_EQ(g_video_vsync, 0);
  psx_mod_set_native_vblank_rate(0);
  // A period of exactly 0 stands for uncapped pacing, so no tolerance is used, unlike the computed
  // 1000/60 above.
  EXPECT_EQ(g_frame_period_ms, 0.0);

  // Start values opposite to the expected ones, so the call is seen to change both: the renderer
  // goes from 0 to 1 and vsync from 1 to 0. The rate of 0 is kept as given and means the display's
  // refresh.
  g_video_renderer = 0;
  g_video_vsync = 1;
  psx_mod_set_frame_interpolation(0);
  EXPECT_EQ(g_video_renderer, 1);
  EXPECT_EQ(g_video_vsync, 0);
  EXPECT_EQ(g_frame_interpolation, 1);
  EXPECT_EQ(g_frame_interpolation_fps, 0);

  // Starts from 2 to show that artwork selects renderer 1 even when another nonzero renderer was
  // chosen.
  g_video_renderer = 2;
  psx_mod_set_bezel_artwork("b.png");
  EXPECT_EQ(g_video_renderer, 1);
  EXPECT_STREQ(g_bezel_path, "b.png");

  // The two forms exclude each other, and each call clears the other's global. Divisor 4 sets the
  // instant rate to -1, its off value, since 0 is a refused budget. Then a budget of 64 sets the
  // divisor back to 0.
  psx_mod_set_disc_speed(4, 0);
  EXPECT_EQ(g_mod_disc_speed_divisor, 4);
  EXPECT_EQ(g_mod_disc_instant_rate, -1);
  psx_mod_set_disc_speed(0, 64);
  EXPECT_EQ(g_mod_disc_speed_divisor, 0);
  EXPECT_EQ(g_mod_disc_instant_rate, 64);

  // The last argument is 7 so that storing it as given would show: any nonzero flag must read back
  // as 1.
  psx_mod_set_controller_presentation_policy(0, a_policy, 2, 7);
  EXPECT_EQ(g_mod_controller_policy.policy, &a_policy);
  EXPECT_EQ(g_mod_controller_policy.initial_mode, 2u);
  EXPECT_EQ(g_mod_controller_policy.config_capable, 1u) << "the flag is stored as 0 or 1";
}

TEST_F(ModHooks, WhileBoundTheSettersWriteStartupsRecord) {
  HostConfig record;
  // Set to 0 so that the 1 read back below must come from the interpolation setter, which raises
  // the renderer in the record just as it does in the live settings.
  record.g_video_renderer = 0;
  host_mod_hooks_bind(&record);
  psx_mod_set_fixed_display_aspect(16, 9);
  psx_mod_set_frame_interpolation(120);
  psx_mod_set_auto_skip_fmv(1);
  // Ends the redirection before the checks. The hooks were given the address of a local, so the
  // binding must not outlast this test body.
  host_mod_hooks_bind(nullptr);
  EXPECT_EQ(record.g_video_aspect_num, 16);
  EXPECT_EQ(record.g_video_renderer, 1);
  EXPECT_EQ(record.g_frame_interpolation_fps, 120);
  EXPECT_EQ(record.g_auto_skip_fmv, 1);
  // The setters wrote to the record alone: the live aspect is still the 4:3 from SetUp, although
  // the record already holds 16:9.
  EXPECT_EQ(g_video_aspect_num, 4) << "the live settings wait for bring-up to apply the record";
  EXPECT_EQ(g_auto_skip_fmv, 0);

  // A reset also takes back what mods wrote into a record: its aspect returns from 16:9 to 4:3.
  host_mod_hooks_reset(&record);
  EXPECT_EQ(record.g_video_aspect_num, 4);
  EXPECT_EQ(record.g_video_aspect_den, 3);
}

// Choices 1, 2 and 4 give a fixed 16:9, 21:9 and 4:3. Choice 3 gives 16:9 with the adaptive view
// on and 21 as its widest numerator. The last two rows switch off one condition each, netplay or
// the local viewport, and the aspect stays at 4:3.
TEST_F(ModHooks, TheNetplayViewportAspectGoesThroughTheSetters) {
  struct Row {
    int on, viewport, aspect;
    int num, den, adaptive, max_num;
  } rows[] = {
      {1, 1, 1, 16, 9, 0, 16}, {1, 1, 2, 21, 9, 0, 16}, {1, 1, 3, 16, 9, 1, 21},
      {1, 1, 4, 4, 3, 0, 16},  {0, 1, 1, 4, 3, 0, 16},  {1, 0, 1, 4, 3, 0, 16},
  };
  for (const Row &r : rows) {
    // Needed for each row: the adaptive view from the third row would otherwise still be on when
    // the later rows run.
    SetUp();
    g_netplay_local_viewport = r.viewport;
    g_netplay_local_viewport_aspect = r.aspect;
    // Captured only to keep the setters' lines out of the test output. The capture has to end in
    // the same round, because GoogleTest allows one stdout capture at a time.
    testing::internal::CaptureStdout();
    apply_netplay_local_viewport_aspect(r.on);
    testing::internal::GetCapturedStdout();
    SCOPED_TRACE(r.aspect);
    EXPECT_EQ(g_video_aspect_num, r.num);
    EXPECT_EQ(g_video_aspect_den, r.den);
    EXPECT_EQ(g_ws_adaptive_view, r.adaptive);
    EXPECT_EQ(g_ws_adaptive_max_num, r.max_num);
  }
}

// Counts calls across both registrations, which share the one function.
int s_hook_calls;
void count_hook() { ++s_hook_calls; }

TEST_F(ModHooks, AHookRegisteredTwiceIsListedTwice) {
  // The list is shared by the whole process and may already hold hooks. The test works relative to
  // this size, calling and later removing only what it added itself.
  const size_t before = mod_frame_hooks().size();
  // A null hook is refused with 0 and adds no entry, as the size check of before + 2 confirms.
  EXPECT_EQ(mod_register_frame_hook(nullptr), 0);
  EXPECT_EQ(mod_register_frame_hook(count_hook), 1);
  EXPECT_EQ(mod_register_frame_hook(count_hook), 1);
  ASSERT_EQ(mod_frame_hooks().size(), before + 2);
  // Starts at the first added entry, so hooks registered elsewhere are not run. Two entries for
  // the same function give two calls.
  for (size_t i = before; i < mod_frame_hooks().size(); i++)
    mod_frame_hooks()[i]();
  EXPECT_EQ(s_hook_calls, 2);
  // Cuts the list back to its earlier length, which removes both entries and leaves earlier hooks
  // in their order.
  mod_frame_hooks().resize(before);
}

} // namespace
