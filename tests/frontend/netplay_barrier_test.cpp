// The netplay tick barrier driven by a test session on a clock of its own: admission, the three
// stall time-outs with their messages and reasons, the waiting line, a peer gone, a failed state
// load, the desync line once, and the window's Escape and close.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/cpu/psx_run.h"
#include "frontend/host_settings.h"
#include "frontend/psx_netplay.h"
#include "frontend/psx_netplay_session.h"

namespace {

// The test session's state: what it answers, and what it was asked.
struct Fake {
  // The clock moves only in wait_recv and sleep_ms, so its final value tells exactly how long the
  // barrier waited.
  uint64_t clock = 1000;
  uint32_t step = 500;  // milliseconds each wait for packets takes
  int running = 0, load_barrier = 0, load_failed = 0, needs_sample = 0;
  int admit_after = -1;  // passes before admission; -1 never
  int desync_passes = 0;
  int disconnect_at_timeout = -1;
  const char *stall = "tip";
  int passes = 0, touches = 0, pumps = 0, shutdowns = 0, sleeps = 0, staged = 0;
  uint32_t last_timeout = 0;
  NetplayLocalPad pad{};
  bool quit_on_second_wait = false;
} g;

int active() { return 1; }
int start(const NetplayConfig *) { return 0; }
int is_running() { return g.running; }
int in_load_barrier() { return g.load_barrier; }
// The comma expression clears the flag as it reads it, so one failed load is reported once.
int load_failed() { return g.load_failed ? (g.load_failed = 0, 1) : 0; }
int needs_sample() { return g.needs_sample; }
int desync(uint32_t *tick, uint32_t *local, uint32_t *remote) {
  // Each query uses up one stalled pass: with desync_passes at 3, three queries report the desync
  // and the fourth answers 0.
  if (g.desync_passes <= 0) return 0;
  --g.desync_passes;
  *tick = 9;
  *local = 0xFFFF;
  *remote = 0xFFFE;
  return 1;
}
int disconnected(uint32_t timeout) {
  g.last_timeout = timeout;
  // The sign check must come first: -1 means no disconnect, but cast to unsigned it would equal a
  // timeout of 0xFFFFFFFF.
  return g.disconnect_at_timeout >= 0 && timeout == uint32_t(g.disconnect_at_timeout);
}
uint32_t sim_tick() { return 42; }
int input_player() { return 0; }
int poll_admit() { return g.admit_after >= 0 && g.passes >= g.admit_after; }
uint32_t liveness() { return 1500; }
void wait_info(char *text, size_t size, uint32_t *sim, int *lead) {
  std::snprintf(text, size, "%s", g.stall);
  *sim = 42;
  *lead = -3;
}
void shutdown() { ++g.shutdowns; }
void stage(const NetplayLocalPad *pad) {
  ++g.staged;
  g.pad = *pad;
}
void touch() { ++g.touches; }
void pump() {
  ++g.pumps;
  // The barrier pumps once in each pass, so this count is what poll_admit and wait_recv use to act
  // on a chosen pass.
  ++g.passes;
}
void wait_recv(uint32_t) {
  // The requested time is ignored; g.step alone sets how fast a stall ages, so a 90 second
  // time-out runs without real waiting.
  g.clock += g.step;
  if (g.quit_on_second_wait && g.passes == 2) {
    SDL_Event e{};
    e.type = SDL_EVENT_QUIT;
    SDL_PushEvent(&e);
  }
}
uint64_t now_ms() { return g.clock; }
void sleep_ms(uint32_t ms) {
  ++g.sleeps;
  g.clock += ms;
}

// The entries are matched to the members of NetplaySession by position. Several share a signature,
// such as active and is_running, so swapping two of them would still compile.
const NetplaySession kTest = {active, start, is_running, in_load_barrier, load_failed, needs_sample, desync,
                              disconnected, sim_tick, input_player, poll_admit, liveness, wait_info, shutdown,
                              stage, touch, pump, wait_recv, now_ms, sleep_ms};

struct Barrier : ::testing::Test {
  std::string out, err;
  void SetUp() override {
    ASSERT_TRUE(SDL_Init(SDL_INIT_EVENTS)) << SDL_GetError();
    // All session state lives in this one global, so a fresh Fake is what separates one scenario
    // from the next, within a test as well as between tests.
    g = Fake{};
    g_headless = 1;
    g_netplay_from_lobby = 1;
    psx_clear_return_to_lobby();
    psx_netplay_set_session(&kTest);
  }
  void TearDown() override {
    psx_netplay_set_session(nullptr);
    psx_clear_return_to_lobby();
    g_netplay_from_lobby = 0;
    g_headless = 0;
    SDL_Quit();
  }
  // Runs one admission to its end and replaces out and err with what it printed. The session state
  // is kept, so a second call continues with the same clock and pass count.
  void run() {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    netplay_barrier_admit(-1);
    out = testing::internal::GetCapturedStdout();
    err = testing::internal::GetCapturedStderr();
  }
  static int count(const std::string &s, const std::string &what) {
    int n = 0;
    // The search resumes one character after each hit.
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
    return n;
  }
};

TEST_F(Barrier, AdmittedAtOnceStagesTheHeadlessPad) {
  g.admit_after = 0;
  g.needs_sample = 1;
  run();
  EXPECT_EQ(g.touches, 1);
  EXPECT_EQ(g.pumps, 1);
  ASSERT_EQ(g.staged, 1);
  // This is a pad at rest: buttons are active low, so 0xFFFF means none is pressed, and 0x80 is
  // the middle of a stick's range.
  EXPECT_EQ(g.pad.buttons, 0xFFFF);
  EXPECT_EQ(g.pad.lx, 0x80);
  EXPECT_EQ(g.pad.ry, 0x80);
  EXPECT_EQ(g.pad.analog, 1);
  EXPECT_EQ(g.pad.valid, 1);
  EXPECT_FALSE(psx_return_to_lobby_requested());
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "");
  EXPECT_EQ(psx_netplay_active(), 1) << "the operations read the session in force";
  // Without a session the calls fall back to fixed answers: not active, admitted at once, and
  // start refused with -1.
  psx_netplay_set_session(nullptr);
  EXPECT_EQ(psx_netplay_active(), 0);
  EXPECT_EQ(psx_netplay_poll_admit(), 1);
  EXPECT_EQ(psx_netplay_start(nullptr), -1);
}

TEST_F(Barrier, EachStallTimesOutWithItsMessageAndReason) {
  struct Case {
    int running, load_barrier;
    const char *stall;
    uint64_t end;  // the clock of the pass that ends it: the first more than the limit past its start
    const char *line, *reason;
  } cases[] = {
      {0, 1, "tip", 91000,
       "ferrule: netplay state barrier timeout sim=42 stall=tip lead=-3 \xE2\x80\x94 returning to lobby\n",
       "netplay_load_stall"},
      {0, 0, "", 91000,
       "ferrule: netplay link stall timeout sim=42 stall=? lead=-3 \xE2\x80\x94 returning to lobby\n",
       "netplay_link_stall"},
      {1, 0, "tip", 21000,
       "ferrule: netplay admit stall timeout sim=42 stall=tip lead=-3 \xE2\x80\x94 returning to lobby\n",
       "netplay_admit_stall"},
  };
  for (const Case &c : cases) {
    // Each case needs its own clock, counters and lobby request. The framework has already called
    // SetUp once, and it calls TearDown once more after the loop.
    SetUp();
    g.running = c.running;
    g.load_barrier = c.load_barrier;
    g.stall = c.stall;
    run();
    EXPECT_EQ(g.clock, c.end) << c.reason;
    // The error output also holds the waiting lines, so the time-out message is searched for
    // there, while standard output must match as a whole.
    EXPECT_NE(err.find(c.line), std::string::npos) << err;
    EXPECT_EQ(out, std::string("ferrule: netplay ended (") + c.reason + ") \xE2\x80\x94 returning to lobby\n");
    EXPECT_EQ(g.shutdowns, 1) << c.reason;
    EXPECT_TRUE(psx_return_to_lobby_requested()) << c.reason;
    // The waiting line every 2 seconds from the start: while linking, with its suffix.
    const int lines = int((c.end - 1000 - 1) / 2000);
    // The pass that times out prints no waiting line, hence the - 1 in the formula. A run ending
    // at 21000 lasted 20000 ms, and 19999 / 2000 gives 9 lines, at 2000 to 18000 ms.
    EXPECT_EQ(count(err, "ferrule: netplay admit waiting"), lines) << c.reason;
    if (!c.running)
      EXPECT_NE(err.find(std::string("ferrule: netplay admit waiting sim=42 stall=") + (c.stall[0] ? c.stall : "?") +
                         " lead=-3 (2000ms, linking)\n"),
                std::string::npos)
          << err;
    else
      EXPECT_NE(err.find("ferrule: netplay admit waiting sim=42 stall=tip lead=-3 (2000ms)\n"), std::string::npos)
          << err;
    // The barrier asks about a disconnect with the liveness limit of 1500 ms in normal running,
    // but with 0 while linking or in a load barrier.
    EXPECT_EQ(g.last_timeout, c.running && !c.load_barrier ? 1500u : 0u) << "liveness only while running";
    TearDown();
  }
}

TEST_F(Barrier, APeerGoneOrAFailedLoadEndsTheSession) {
  g.running = 1;
  // This equals what liveness() answers, so the peer counts as gone on the first pass.
  g.disconnect_at_timeout = 1500;
  run();
  EXPECT_EQ(out, "ferrule: netplay ended (netplay_peer_disconnect) \xE2\x80\x94 returning to lobby\n");
  EXPECT_EQ(g.passes, 1);
  // The first half left a lobby request and a shutdown count behind; the reset clears both, so the
  // count of 1 below belongs to the failed load alone.
  TearDown();
  SetUp();
  g.load_failed = 1;
  run();
  EXPECT_EQ(out, "ferrule: netplay ended (netplay_load_failed) \xE2\x80\x94 returning to lobby\n");
  EXPECT_EQ(g.shutdowns, 1);
}

TEST_F(Barrier, TheDesyncLineOncePerAdmission) {
  g.running = 1;
  g.desync_passes = 3;
  g.admit_after = 0;
  run();
  EXPECT_EQ(out, "ferrule: netplay INPUT desync tick=9 local=0000ffff remote=0000fffe \xE2\x80\x94 stalled\n");
  EXPECT_EQ(g.sleeps, 3);
  EXPECT_EQ(g.clock, 1000u + 3 * 16) << "each stalled pass sleeps 16 ms and waits for nothing else";
  // Three stalled passes and the one that admits. Admission is possible from the start here, so
  // only the desync holds the barrier back.
  EXPECT_EQ(g.passes, 4);
  // The next admission logs it again.
  g.desync_passes = 1;
  // The pass count is still 4, so admission follows as soon as the single stalled pass is over.
  run();
  EXPECT_EQ(count(out, "INPUT desync"), 1);
}

TEST_F(Barrier, EscapeAndTheWindowCloseEndTheSession) {
  g_headless = 0;
  g.running = 1;
  SDL_Event e{};
  e.type = SDL_EVENT_KEY_DOWN;
  e.key.key = SDLK_ESCAPE;
  e.key.down = true;
  // The key is queued before the barrier starts and still counts, unlike a quit event pending at
  // that point.
  SDL_PushEvent(&e);
  run();
  EXPECT_EQ(out, "ferrule: netplay ended (netplay_barrier_escape) \xE2\x80\x94 returning to lobby\n");
  EXPECT_EQ(g.passes, 1);
  TearDown();
  SetUp();
  g_headless = 0;
  g.running = 1;
  // A quit pending on entry is discarded; one that arrives while waiting ends the session.
  SDL_Event quit{};
  quit.type = SDL_EVENT_QUIT;
  SDL_PushEvent(&quit);
  // The quit event is pushed during the wait of pass 2, so pass 3 is the first that can see it.
  // Ending on pass 3 also proves that the earlier quit was dropped, since it would have ended pass
  // 1.
  g.quit_on_second_wait = true;
  run();
  EXPECT_EQ(out, "ferrule: netplay ended (sdl_window_close) \xE2\x80\x94 returning to lobby\n");
  EXPECT_EQ(g.passes, 3);
}

}  // namespace
