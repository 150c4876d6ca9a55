// The VBlank body: its order (through the latency ring's records and the post-load probe as the
// test's own events see them), the headless path, fast forward, load acceleration, the movie skip
// with its audio gate, the adaptive aspect, and SDL events with their actions.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/env_switches.h"
#include "core/psx_abi.h"
#include "core/sio/sio.h"
#include "debug/audio_trace.h"
#include "debug/diag_frame.h"
#include "frontend/frame_pacing.h"
#include "frontend/host_game_menu.h"
#include "frontend/host_input.h"
#include "frontend/host_keymap.h"
#include "frontend/host_osd.h"
#include "frontend/host_mod_hooks.h"
#include "frontend/host_vblank.h"
#include "frontend/latency_ring.h"
#include "frontend/psx_sdl_audio.h"
#include "frontend/psx_savestate_menu.h"
#include "tests/frontend/latency_records.h"
#include "tests/frontend/osd_text.h"
#include "tests/support/test_support.h"

namespace {

// What happened during a body, in order: the test's own events (a pad sample, the pacer reading
// its clock, a mod hook) and every reading of the latency ring's clock ("stamp"), each with the
// frames the ring had begun and the VBlanks the post-load probe had left at that moment.
struct Event {
  std::string name;
  unsigned long long begun;
  int probe_left;
};
std::vector<Event> s_events;
void note(const char *name) { s_events.push_back({name, latencytest::begun(), post_load_probe_left()}); }

// The latency ring's clock: its k-th reading is k microseconds (the first, 0, opens the base record).
uint64_t s_ring_reads;
uint64_t ring_clock(void *) {
  note("stamp");
  return s_ring_reads++ * 1000;
}

// A 1 MHz counter that notes "pace" whenever the pacer reads it; a sleep advances it.
struct NotingClock {
  uint64_t now = 1000000;
  static uint64_t counter(void *c) {
    note("pace");
    return ++static_cast<NotingClock *>(c)->now;
  }
  static uint64_t frequency(void *) { return 1000000; }
  static void sleep(void *c, unsigned ms) { static_cast<NotingClock *>(c)->now += (uint64_t)ms * 1000; }
};

// Audio pumps so far (each pump that renders records one render event), and one VBlank of guest
// time so the next pump has frames to render.
uint64_t pumps() {
  AudioTraceStats s{};
  audio_trace_get_stats(&s);
  return s.pump_calls;
}
void next_frame() { psx_cycle_count += 564480; }
// The pump's cycle baseline (the first pump at a non-zero count renders nothing).
void audio_baseline() {
  next_frame();
  sdl_audio_pump(false);
}

// The events' names since the last clear, runs of the same name folded into one.
std::vector<std::string> calls() {
  std::vector<std::string> out;
  for (const Event &e : s_events)
    if (out.empty() || out.back() != e.name)
      out.push_back(e.name);
  return out;
}

// The event of the k-th stamp (1 = the first after the base record).
const Event *stamp(double k) {
  int seen = 0;
  for (const Event &e : s_events)
    if (e.name == "stamp" && ++seen == (int)k)
      return &e;
  return nullptr;
}

constexpr int kProbe = 300;

struct Body : testing::Test {
  NotingClock clock;
  void SetUp() override {
    ASSERT_TRUE(SDL_Init(SDL_INIT_EVENTS)) << SDL_GetError();
    PacerClock c{NotingClock::counter, NotingClock::frequency, NotingClock::sleep, &clock};
    frame_pacer_set_clock(&c);
    s_frame_pacer.deadline = 0;
    host_vblank_reset_for_tests();
    g_headless = 0;
    g_low_latency_input = 1;
    g_frame_period_ms = 1000.0 / 59.94;
    mod_frame_hooks().clear();
    // The keyboard drives the pad; each sample passes through a button callback that notes it.
    g_players.device_mode = 1;
    g_mod_controller_buttons_callback = [](const ControllerPolicyQuery *, uint32_t b) -> uint32_t {
      note("sample_pad");
      return b;
    };
    latency_ring_reset_for_tests();
    s_ring_reads = 0;
    latency_ring_set_clock(ring_clock, nullptr);
    latency_ring_frame_begin(); // the base record, at 0
    post_load_probe_start(kProbe);
    s_events.clear();
  }
  void TearDown() override {
    frame_pacer_set_clock(nullptr);
    latency_ring_set_clock(nullptr, nullptr);
    post_load_probe_start(0);
    mod_frame_hooks().clear();
    g_players.device_mode = 0;
    g_mod_controller_buttons_callback = nullptr;
    g_headless = 0;
    SDL_Quit();
  }
  // One body; its probe output on stderr goes to probe_err.
  VblankBodyResult run() {
    VblankBodyResult r{7, 7, 7};
    testing::internal::CaptureStderr();
    sdl_vblank_present_body(&r);
    probe_err += testing::internal::GetCapturedStderr();
    return r;
  }
  // The newest record (microseconds: the k of its stamps, -1 unstamped).
  static latencytest::Frame newest() {
    const std::vector<latencytest::Frame> f = latencytest::frames(2);
    return f.empty() ? latencytest::Frame{} : f.back();
  }
  // The probe's lines, each checked for its two arguments.
  int probe_lines(const char *args) const {
    int n = 0;
    for (size_t at = probe_err.find("post_load_probe #"); at != std::string::npos;
         at = probe_err.find("post_load_probe #", at + 1)) {
      const std::string line = probe_err.substr(at, probe_err.find('\n', at) - at);
      EXPECT_NE(line.find(args), std::string::npos) << line;
      ++n;
    }
    return n;
  }
  std::string probe_err;
};

// The order of a windowed body: the pads, the record opened, the pacer then mark 1, the pads again
// then the re-stamped input, the hooks, and last the probe.
void expect_windowed_order(const std::vector<std::string> &hooks) {
  std::vector<std::string> want = {"sample_pad", "stamp", "pace", "stamp", "sample_pad", "stamp"};
  want.insert(want.end(), hooks.begin(), hooks.end());
  EXPECT_EQ(calls(), want);
  EXPECT_EQ(s_events.front().begun, 1u) << "the record opens after the first sample";
  EXPECT_EQ(stamp(1)->begun, 2u);
  const latencytest::Frame r = Body::newest();
  EXPECT_EQ(r.f, 1u);
  EXPECT_EQ(r.paced, 2.0) << "the second stamp, after the pacer";
  EXPECT_EQ(r.input, 3.0) << "the third, after the second sample";
  EXPECT_EQ(r.swap_begin, -1.0);
  EXPECT_EQ(r.swap_end, -1.0);
  for (const Event &e : s_events)
    EXPECT_EQ(e.probe_left, kProbe) << e.name << ": the probe comes last";
  EXPECT_EQ(post_load_probe_left(), kProbe - 1);
}

TEST_F(Body, WindowedRunsItsStepsInOrderAndSamplesThePadsAgainAfterThePacer) {
  mod_frame_hooks().push_back([] { note("hook"); });
  mod_frame_hooks().push_back([] { note("hook2"); });
  const uint64_t before = s_frame_count;
  const VblankBodyResult r = run();
  EXPECT_EQ(s_frame_count, before + 1);
  EXPECT_EQ(r.in_netplay, 0);
  EXPECT_EQ(r.skip_pacing, 0);
  EXPECT_EQ(r.barrier_frame, -1);
  expect_windowed_order({"hook", "hook2"});
  EXPECT_EQ(probe_lines(" turbo=0 reached=1 "), 1);
}

TEST_F(Body, WithoutLowLatencyInputThePadsAreSampledOnce) {
  g_low_latency_input = 0;
  run();
  const std::vector<std::string> want = {"sample_pad", "stamp", "pace", "stamp"};
  EXPECT_EQ(calls(), want);
  const latencytest::Frame r = newest();
  EXPECT_EQ(r.input, 1.0) << "the frame's own begin";
  EXPECT_EQ(r.paced, 2.0);
  EXPECT_EQ(post_load_probe_left(), kProbe - 1);
  EXPECT_EQ(probe_lines(" turbo=0 reached=1 "), 1);
}

TEST_F(Body, AZeroPeriodSwitchesPacingOff) {
  g_frame_period_ms = 0;
  run();
  for (const std::string &c : calls())
    EXPECT_NE(c, "pace");
}

TEST_F(Body, HeadlessReadsNoEventsReleasesBothPadsPumpsAudioAndNeverPaces) {
  g_headless = 1;
  mod_frame_hooks().push_back([] { note("hook"); });
  sio_set_pad_state_slot(0, 0x1234);
  SDL_Event quit{};
  quit.type = SDL_EVENT_QUIT;
  ASSERT_TRUE(SDL_PushEvent(&quit));
  audio_baseline();
  const uint64_t before = pumps();
  for (int i = 0; i < 3; ++i) {
    next_frame();
    const VblankBodyResult r = run();
    EXPECT_EQ(r.skip_pacing, 1);
    EXPECT_EQ(r.in_netplay, 0);
  }
  EXPECT_EQ(pumps() - before, 3u);
  EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFFF);
  // Each body opened its record and did nothing else the ring or these events see.
  ASSERT_EQ(s_events.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(s_events[i].name, "stamp");
    EXPECT_EQ(s_events[i].begun, 2 + i);
  }
  const std::vector<latencytest::Frame> f = latencytest::frames(3);
  ASSERT_EQ(f.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(f[i].paced, -1.0);
    EXPECT_EQ(f[i].swap_begin, -1.0);
    EXPECT_EQ(f[i].swap_end, -1.0);
  }
  EXPECT_EQ(post_load_probe_left(), kProbe - 3);
  EXPECT_EQ(probe_lines(" turbo=0 reached=0 "), 3);
  EXPECT_TRUE(SDL_HasEvent(SDL_EVENT_QUIT)) << "headless must leave the event queue alone";
}

TEST_F(Body, ACallbackOutsideNetplayDoesNoMoreThanItsBody) {
  testing::internal::CaptureStderr();
  sdl_vblank_present();
  probe_err = testing::internal::GetCapturedStderr();
  expect_windowed_order({});
  EXPECT_EQ(probe_lines(" turbo=0 reached=1 "), 1);
}

// ---- fast forward ------------------------------------------------------------------------------

struct Speed {
  const char *value; // null: unset
  int multiplier;
};

TEST(FastForward, TheSpeedComesFromTheEnvironmentWithFourForAnythingElse) {
  const Speed cases[] = {{nullptr, 4}, {"", 4},   {"max", -1}, {"MAX", -1}, {"0", -1}, {"2", 2},   {"16", 16},
                         {"9", 9},     {"1", 4},  {"17", 4},   {"-3", 4},   {"8x", 4}, {"Max", 4}, {"abc", 4}};
  for (const Speed &c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    if (c.value)
      setenv("PSX_FAST_FORWARD_SPEED", c.value, 1);
    else
      unsetenv("PSX_FAST_FORWARD_SPEED");
    psx_env_reset();
    host_vblank_steps_reset();
    EXPECT_EQ(manual_fast_forward_multiplier(), c.multiplier);
  }
  unsetenv("PSX_FAST_FORWARD_SPEED");
  psx_env_reset();
  host_vblank_steps_reset();
}

struct Rate {
  const char *speed;
  int divisor; // the wait is the frame period divided by this, 0 = no wait
  std::vector<int> skips;
};

TEST_F(Body, FastForwardWaitsAFractionOfThePeriodAndPresentsEverySecondOrFourthVBlank) {
  const Rate rates[] = {{"4", 4, {1, 0, 1, 0, 1, 0, 1, 0}},
                        {"2", 2, {1, 0, 1, 0, 1, 0, 1, 0}},
                        {"8", 8, {1, 1, 1, 0, 1, 1, 1, 0}},
                        {"max", 0, {1, 1, 1, 0, 1, 1, 1, 0}}};
  for (const Rate &rate : rates) {
    SCOPED_TRACE(rate.speed);
    setenv("PSX_FAST_FORWARD_SPEED", rate.speed, 1);
    psx_env_reset();
    host_vblank_steps_reset();
    s_frame_pacer.deadline = 0;
    std::vector<int> skips;
    std::vector<uint64_t> deadlines;
    const std::string shown = std::string("Fast forward: ") + (rate.divisor ? rate.speed + std::string("x") : "max");
    for (size_t i = 0; i < rate.skips.size(); ++i) {
      int skip = -1, paced = -1;
      EXPECT_EQ(host_fast_forward_step(1, &skip, &paced), 1);
      EXPECT_EQ(paced, !skip);
      skips.push_back(skip);
      deadlines.push_back(s_frame_pacer.deadline);
      EXPECT_EQ(osd_shown_text(), shown) << "the speed is shown while the key is held, VBlank " << i;
      host_osd_push("-", 0);
    }
    EXPECT_EQ(skips, rate.skips);
    const uint64_t step = rate.divisor ? (uint64_t)(g_frame_period_ms / rate.divisor / 1000.0 * 1000000.0) : 0;
    for (size_t i = 1; i < deadlines.size(); ++i)
      EXPECT_EQ(deadlines[i] - deadlines[i - 1], step) << "wait " << i;
  }
  unsetenv("PSX_FAST_FORWARD_SPEED");
  psx_env_reset();
  host_vblank_steps_reset();
}

TEST_F(Body, ReleasingTurboReturnsToOneFullPeriodAndAPresentEveryVBlank) {
  int skip = 0, paced = 0;
  host_fast_forward_step(1, &skip, &paced);
  EXPECT_EQ(skip, 1);
  EXPECT_EQ(host_fast_forward_step(0, &skip, &paced), 0);
  EXPECT_EQ(skip, 0);
  EXPECT_EQ(paced, 0);
  // Held again: the phase starts afresh and the speed is shown again.
  host_osd_push("-", 0);
  host_fast_forward_step(1, &skip, &paced);
  EXPECT_EQ(skip, 1);
  EXPECT_EQ(osd_shown_text(), "Fast forward: 4x");
}

// ---- load acceleration -------------------------------------------------------------------------

TEST_F(Body, ALoadIsAcceleratedFromItsFourthVBlankAndForTheReleaseFramesAfterIt) {
  g_turbo_loads_enabled = 1;
  g_turbo_load_release_frames = 6;
  // A short load of three VBlanks: not accelerated.
  std::vector<int> got;
  for (int loading : {1, 1, 1, 0, 0})
    got.push_back(host_load_accel_update(loading));
  EXPECT_EQ(got, (std::vector<int>{0, 0, 0, 0, 0}));
  // A long load: from the fourth VBlank, then six more after it ends.
  got.clear();
  for (int loading : {1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0})
    got.push_back(host_load_accel_update(loading));
  EXPECT_EQ(got, (std::vector<int>{0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0}));
  // A short load while release frames are still owed is accelerated and refills them.
  got.clear();
  for (int loading : {1, 1, 1, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0})
    got.push_back(host_load_accel_update(loading));
  EXPECT_EQ(got, (std::vector<int>{0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0}));
  // Off: never, and the streak is forgotten.
  g_turbo_loads_enabled = 0;
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(host_load_accel_update(1), 0);
  g_turbo_loads_enabled = 1;
  EXPECT_EQ(host_load_accel_update(1), 0);
  g_turbo_loads_enabled = 0;
}

// ---- movie skip and the audio gate -------------------------------------------------------------

TEST_F(Body, TheMovieSkipActsWhileDecodesProgressWithXaAndHoldsForFourVBlanks) {
  g_fmv_skip_no_xa = 0;
  std::vector<int> got;
  // progressed with XA, then three quiet VBlanks with XA still on, then nothing.
  const int seq[][2] = {{1, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}};
  for (const auto &s : seq)
    got.push_back(host_movie_skip_update(s[0], s[1]));
  EXPECT_EQ(got, (std::vector<int>{1, 1, 1, 1, 0, 0}));
  // Without XA and without the no-XA setting a decode does not act.
  host_vblank_steps_reset();
  EXPECT_EQ(host_movie_skip_update(1, 0), 0);
  // With it, a decode arms the skip for the configured hold (five VBlanks in all).
  g_fmv_skip_no_xa = 1;
  g_fmv_skip_no_xa_hold = 5;
  got.clear();
  for (int p : {1, 0, 0, 0, 0, 0})
    got.push_back(host_movie_skip_update(p, 0));
  EXPECT_EQ(got, (std::vector<int>{1, 1, 1, 1, 1, 0}));
  g_fmv_skip_no_xa = 0;
  g_fmv_skip_no_xa_hold = 4;
}

TEST_F(Body, AMovieSkipFadesOutOnceStaysSilentEightVBlanksThenFadesIn) {
  const uint64_t mutes0 = [] { AudioTraceStats s{}; audio_trace_get_stats(&s); return s.mutes; }();
  sdl_audio_fadein_left = 0;
  audio_baseline();
  const uint64_t before = pumps();
  for (int i = 0; i < 2; ++i, next_frame())
    sdl_audio_update(1, 0);
  EXPECT_EQ(s_audio_gate, 1);
  for (int i = 0; i < 8; ++i, next_frame())
    sdl_audio_update(0, 0);
  EXPECT_EQ(pumps(), before) << "no pump while muted";
  g_audio_unmute_resync = 0;
  sdl_audio_update(0, 0);
  EXPECT_EQ(pumps(), before + 1);
  EXPECT_EQ(sdl_audio_fadein_left, 1764) << "no device: the fade-in waits for frames that reach one";
  EXPECT_EQ(s_audio_gate, 0);
  AudioTraceStats s{};
  audio_trace_get_stats(&s);
  EXPECT_EQ(s.mutes - mutes0, 1u) << "the fade-out happens once";
  sdl_audio_fadein_left = 0;
  g_audio_unmute_resync = 0;
}

TEST_F(Body, TheLoadSinkDiscardsAudioWhileAcceleratedAndFadesBackIn) {
  g_turbo_audio_sink_enabled = 1;
  sdl_audio_fadein_left = 0;
  audio_baseline();
  const uint64_t sunk = g_turbo_audio_sink_frames, before = pumps();
  for (int i = 0; i < 2; ++i) {
    next_frame();
    sdl_audio_update(0, 1);
  }
  EXPECT_EQ(g_turbo_audio_sink_active, 1);
  EXPECT_EQ(s_audio_gate, 2);
  EXPECT_EQ(g_turbo_audio_sink_frames - sunk, 2u * 735u) << "a VBlank's frames rendered and discarded, twice";
  next_frame();
  sdl_audio_update(0, 0);
  EXPECT_EQ(g_turbo_audio_sink_active, 0);
  EXPECT_EQ(s_audio_gate, 0);
  EXPECT_EQ(sdl_audio_fadein_left, 1764);
  EXPECT_EQ(g_turbo_audio_sink_frames - sunk, 2u * 735u);
  EXPECT_EQ(pumps() - before, 3u);
  g_turbo_audio_sink_enabled = 0;
  sdl_audio_fadein_left = 0;
  g_audio_unmute_resync = 0;
}

// ---- adaptive aspect ---------------------------------------------------------------------------

struct Aspect {
  int w, h, num, den;
};

TEST(AdaptiveAspect, FollowsTheWindowBetweenFourByThreeAndTheWidestAllowed) {
  const Aspect cases[] = {{640, 480, 4, 3},  {641, 480, 4, 3},    {642, 480, 107, 80}, {800, 480, 5, 3},
                          {1920, 1080, 16, 9}, {2560, 1080, 16, 9}, {300, 600, 4, 3},    {1280, 800, 8, 5}};
  for (const Aspect &c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    int num = 0, den = 0;
    host_adaptive_aspect_for(c.w, c.h, 16, 9, &num, &den);
    EXPECT_EQ(num, c.num);
    EXPECT_EQ(den, c.den);
  }
}

// ---- events ------------------------------------------------------------------------------------

void push_key(SDL_Keycode key, SDL_Scancode scan, SDL_Keymod mod, bool repeat) {
  SDL_Event ev{};
  ev.type = SDL_EVENT_KEY_DOWN;
  ev.key.key = key;
  ev.key.scancode = scan;
  ev.key.mod = mod;
  ev.key.down = true;
  ev.key.repeat = repeat;
  ASSERT_TRUE(SDL_PushEvent(&ev));
}

TEST_F(Body, CtrlCReinsertsTheDiscAlsoOnARepeat) {
  push_key(SDLK_C, SDL_SCANCODE_C, SDL_KMOD_LCTRL, false);
  push_key(SDLK_C, SDL_SCANCODE_C, SDL_KMOD_RCTRL, true);
  push_key(SDLK_C, SDL_SCANCODE_C, SDL_KMOD_NONE, false);
  host_osd_push("-", 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(host_handle_events(), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(osd_shown_text(), "Disc taken out and put back");
  EXPECT_EQ(out, "ferrule: the disc is taken out and put back (Ctrl+C)\n"
                 "ferrule: the disc is taken out and put back (Ctrl+C)\n");
}

// ---- the in-game menu ------------------------------------------------------------------------

// The keys players of other emulators reach for, and config.ini's KeyMap names for them.
TEST(GameMenuKeys, DefaultsAndTheirKeyMapNames) {
  host_keymap_load(nullptr);
  struct Key {
    int action;
    SDL_Keycode key;
    SDL_Scancode scan;
    SDL_Keymod mod;
  } keys[] = {{HOST_ACTION_MENU, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, SDL_KMOD_NONE},
              {HOST_ACTION_PAUSE_DIMMED, SDLK_P, SDL_SCANCODE_P, SDL_KMOD_NONE},
              {HOST_ACTION_PAUSE, SDLK_P, SDL_SCANCODE_P, SDL_KMOD_LSHIFT},
              {HOST_ACTION_RESET, SDLK_R, SDL_SCANCODE_R, SDL_KMOD_LCTRL},
              {HOST_ACTION_SCREENSHOT, SDLK_F12, SDL_SCANCODE_F12, SDL_KMOD_NONE},
              {HOST_ACTION_QUIT, SDLK_Q, SDL_SCANCODE_Q, SDL_KMOD_RCTRL}};
  for (const Key &k : keys) {
    EXPECT_TRUE(host_keymap_match_event(k.action, (int)k.key, (int)k.scan, (int)k.mod)) << k.action;
    EXPECT_FALSE(host_keymap_match_event(k.action, (int)SDLK_F11, (int)SDL_SCANCODE_F11, 0)) << k.action;
  }
  EXPECT_FALSE(host_keymap_match_event(HOST_ACTION_RESET, SDLK_R, SDL_SCANCODE_R, 0)) << "R alone is the pad's";
  testsupport::TempDir dir;
  testsupport::write_text(dir.file("config.ini"), "[KeyMap]\nReset = F5\nMenu = F1\n");
  host_keymap_load(dir.file("config.ini").c_str());
  EXPECT_TRUE(host_keymap_match_event(HOST_ACTION_RESET, SDLK_F5, SDL_SCANCODE_F5, 0));
  EXPECT_TRUE(host_keymap_match_event(HOST_ACTION_MENU, SDLK_F1, SDL_SCANCODE_F1, 0));
  EXPECT_FALSE(host_keymap_match_event(HOST_ACTION_MENU, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, 0));
  host_keymap_load(nullptr);
}

struct GameMenu : Body {
  void SetUp() override {
    Body::SetUp();
    host_keymap_load(nullptr);
    host_game_menu_reset_state();
  }
  void TearDown() override {
    host_game_menu_reset_state();
    Body::TearDown();
  }
};

// Escape opens the overlay; its keys walk to Sound and lower the volume, Escape closes it, and
// the game goes on.
TEST_F(GameMenu, EscapeOpensTheOverlayWhoseKeysChangeASetting) {
  host_volume_set(100);
  push_key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, SDL_KMOD_NONE, false);
  EXPECT_EQ(host_handle_events(), 0);
  // Game, Display, Sound: its only item, Volume, one step down; then closed.
  for (SDL_Keycode k : {SDLK_DOWN, SDLK_DOWN, SDLK_RETURN, SDLK_LEFT, SDLK_ESCAPE})
    push_key(k, SDL_GetScancodeFromKey(k, nullptr), SDL_KMOD_NONE, false);
  host_game_menu_step();
  EXPECT_EQ(host_volume_get(), 95);
  EXPECT_EQ(host_game_menu_open(), 0);
  const uint32_t *px = nullptr;
  int w = 0, h = 0;
  EXPECT_EQ(host_modal_overlay_image(&px, &w, &h), 0) << "no overlay once it is closed";
  host_volume_set(100);
}

// P pauses until P again; the note says how to resume, then that the game resumed.
TEST_F(GameMenu, PPausesUntilPressedAgain) {
  push_key(SDLK_P, SDL_SCANCODE_P, SDL_KMOD_NONE, false);
  EXPECT_EQ(host_handle_events(), 0);
  push_key(SDLK_P, SDL_SCANCODE_P, SDL_KMOD_LSHIFT, false);
  host_game_menu_step();
  EXPECT_EQ(osd_shown_text(), "Resumed");
}

// A reset with no power-on snapshot to go back to says so rather than doing nothing.
TEST_F(GameMenu, AResetThatCannotBeDoneSaysSo) {
  host_osd_push("-", 0);
  push_key(SDLK_R, SDL_SCANCODE_R, SDL_KMOD_LCTRL, false);
  EXPECT_EQ(host_handle_events(), 0);
  EXPECT_EQ(osd_shown_text(), "Reset is not available in this run");
}

TEST(GameMenuQuit, CtrlQEndsTheRunWithStatus0) {
  testsupport::FreshProcessDeathTests fresh;
  const auto body = [] {
    SDL_Init(SDL_INIT_EVENTS);
    host_keymap_load(nullptr);
    push_key(SDLK_Q, SDL_SCANCODE_Q, SDL_KMOD_LCTRL, false);
    host_handle_events();
    std::_Exit(3);
  };
  EXPECT_EXIT(body(), testing::ExitedWithCode(0), "");
}

TEST_F(Body, TheSaveStateMenuOpensAndClosesWithItsMessage) {
  host_savestate_menu_toggle(0x40000040);
  EXPECT_EQ(savestate_menu_open, 1);
  EXPECT_EQ(savestate_menu_open_key, 0x40000040);
  EXPECT_EQ(savestate_menu_ignore_toggle_release, 1);
  EXPECT_EQ(psx_savestate_menu_needs_present(), 1) << "the menu image is shown";
  host_savestate_menu_toggle(0x40000040);
  EXPECT_EQ(savestate_menu_open, 0);
  EXPECT_EQ(psx_savestate_menu_needs_present(), 0);
  EXPECT_EQ(psx_savestate_menu_overlay_image(nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(osd_shown_text(), "Save states closed");
}

TEST_F(Body, TheFrameRateReadoutTogglesWithItsMessages) {
  unsetenv("PSX_FPS_TELEMETRY");
  psx_env_reset();
  host_vblank_steps_reset();
  host_fps_readout_toggle();
  EXPECT_EQ(osd_shown_text(), "FPS readout on");
  host_fps_readout_toggle();
  EXPECT_EQ(osd_shown_text(), "FPS readout off");
}

// The window's close button outside netplay: the teardown runs and the process ends with 0.
TEST(BodyEvents, QuitOutsideNetplayEndsTheProcessWithStatusZero) {
  EXPECT_EXIT(
      {
        SDL_Init(SDL_INIT_EVENTS);
        SDL_Event quit{};
        quit.type = SDL_EVENT_QUIT;
        SDL_PushEvent(&quit);
        host_handle_events();
        std::abort();
      },
      testing::ExitedWithCode(0), "");
}

} // namespace
