// The determinism self-check's settings and its mash mode, in this process (the whole-machine
// windows are tests/app/selfcheck_test.cpp): the settings as the enabled line prints them, and
// the mash words against the documented generator worked here step by step.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/env_switches.h"
#include "core/psx_cycles.h"
#include "debug/selfcheck.h"

namespace {

const char *const kVars[] = {"PSX_RB_SELFCHECK",           "PSX_RB_SELFCHECK_INTERVAL", "PSX_RB_SELFCHECK_SPAN",
                             "PSX_RB_SELFCHECK_FAULT",     "PSX_RB_SELFCHECK_PRIME",    "PSX_RB_SELFCHECK_MASH",
                             "PSX_RB_SELFCHECK_MASH_RATE", "PSX_RB_SELFCHECK_MASH_SEED", "PSX_HLE_SCHEDULER"};

class Selfcheck : public ::testing::Test {
 protected:
  void SetUp() override { clear(); }
  void TearDown() override {
    clear();
    g_idle_skip_enabled = idle_skip_;
  }
  void clear() {
    for (const char *v : kVars)
      unsetenv(v);
    psx_env_reset();
    psx_selfcheck_test_reset();
  }
  // psx_selfcheck_init with the variables given ("NAME=value"); what it printed.
  std::string init(const std::vector<std::string> &env) {
    clear();
    for (const std::string &e : env) {
      const size_t eq = e.find('=');
      setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
    }
    psx_env_reset();
    psx_selfcheck_test_reset();
    testing::internal::CaptureStderr();
    psx_selfcheck_init(&cpu_, 0x1234u, 0x80010000u);
    return testing::internal::GetCapturedStderr();
  }
  CPUState cpu_{};
  int32_t idle_skip_ = g_idle_skip_enabled;
};

std::string enabled_line(const char *interval, const char *span, const char *fault, const char *prime,
                         const char *mash, const char *rate, const char *seed) {
  return std::string("ferrule: selfcheck enabled interval=") + interval + " span=" + span + " fault=" + fault +
         " prime=" + prime + " mash=" + mash + " rate=" + rate + " seed=" + seed + "\n";
}

TEST_F(Selfcheck, SettingsAndTheirClamps) {
  g_idle_skip_enabled = 0;
  struct Case {
    std::vector<std::string> env;
    std::string line;
  } cases[] = {
      {{"PSX_RB_SELFCHECK=1"}, enabled_line("600", "32", "0", "1", "0", "75", "12648430")},
      {{"PSX_RB_SELFCHECK=yes"}, enabled_line("600", "32", "0", "1", "0", "75", "12648430")},
      {{"PSX_RB_SELFCHECK=1", "PSX_RB_SELFCHECK_SPAN=200"}, enabled_line("600", "120", "0", "1", "0", "75", "12648430")},
      {{"PSX_RB_SELFCHECK=1", "PSX_RB_SELFCHECK_SPAN=2"}, enabled_line("600", "4", "0", "1", "0", "75", "12648430")},
      {{"PSX_RB_SELFCHECK=1", "PSX_RB_SELFCHECK_SPAN=120"}, enabled_line("600", "120", "0", "1", "0", "75", "12648430")},
      {{"PSX_RB_SELFCHECK=1", "PSX_RB_SELFCHECK_INTERVAL=50"}, enabled_line("120", "32", "0", "1", "0", "75", "12648430")},
      {{"PSX_RB_SELFCHECK=1", "PSX_RB_SELFCHECK_INTERVAL=2000000"},
       enabled_line("1000000", "32", "0", "1", "0", "75", "12648430")},
      {{"PSX_RB_SELFCHECK=1", "PSX_RB_SELFCHECK_PRIME=9"}, enabled_line("600", "32", "0", "4", "0", "75", "12648430")},
      {{"PSX_RB_SELFCHECK=1", "PSX_RB_SELFCHECK_PRIME=0"}, enabled_line("600", "32", "0", "0", "0", "75", "12648430")},
      {{"PSX_RB_SELFCHECK=1", "PSX_RB_SELFCHECK_MASH_RATE=0"}, enabled_line("600", "32", "0", "1", "0", "1", "12648430")},
      {{"PSX_RB_SELFCHECK=1", "PSX_RB_SELFCHECK_MASH_RATE=250"},
       enabled_line("600", "32", "0", "1", "0", "100", "12648430")},
      {{"PSX_RB_SELFCHECK=1", "PSX_RB_SELFCHECK_MASH_SEED=0"}, enabled_line("600", "32", "0", "1", "0", "75", "1")},
      {{"PSX_RB_SELFCHECK=1", "PSX_RB_SELFCHECK_MASH_SEED=4000000000"},
       enabled_line("600", "32", "0", "1", "0", "75", "4000000000")},
      {{"PSX_RB_SELFCHECK=1", "PSX_RB_SELFCHECK_FAULT=3", "PSX_RB_SELFCHECK_MASH=2"},
       enabled_line("600", "32", "3", "1", "2", "75", "12648430")},
      // Unparsable text counts as 0, then clamped; set but empty keeps the default.
      {{"PSX_RB_SELFCHECK=1", "PSX_RB_SELFCHECK_SPAN=abc", "PSX_RB_SELFCHECK_PRIME=x", "PSX_RB_SELFCHECK_MASH_RATE=?"},
       enabled_line("600", "4", "0", "0", "0", "1", "12648430")},
      {{"PSX_RB_SELFCHECK=1", "PSX_RB_SELFCHECK_INTERVAL=", "PSX_RB_SELFCHECK_SPAN=", "PSX_RB_SELFCHECK_MASH_SEED="},
       enabled_line("600", "32", "0", "1", "0", "75", "12648430")},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(init(c.env), c.line) << c.env.back();
    EXPECT_EQ(psx_selfcheck_enabled(), 1) << c.env.back();
  }
}

TEST_F(Selfcheck, OffUnlessSwitchedOnAndTheHleSchedulerRuns) {
  for (const std::vector<std::string> &env : std::vector<std::vector<std::string>>{
           {}, {"PSX_RB_SELFCHECK=0"}, {"PSX_RB_SELFCHECK=0ff"}, {"PSX_RB_SELFCHECK="}}) {
    EXPECT_EQ(init(env), "") << (env.empty() ? "unset" : env[0]);
    EXPECT_EQ(psx_selfcheck_enabled(), 0);
  }
  EXPECT_EQ(init({"PSX_RB_SELFCHECK=1", "PSX_HLE_SCHEDULER=0"}),
            "ferrule: selfcheck disabled \xE2\x80\x94 requires the HLE scheduler (rewind longjmp)\n");
  EXPECT_EQ(psx_selfcheck_enabled(), 0);
  // Off, it takes part in nothing.
  uint16_t w = 0x1234;
  EXPECT_EQ(psx_selfcheck_mash_override(&w), 0);
  EXPECT_EQ(w, 0x1234);
  EXPECT_EQ(psx_selfcheck_resim_active() | psx_selfcheck_input_locked() | psx_selfcheck_replay_input() |
                psx_selfcheck_defer_present(),
            0);
}

TEST_F(Selfcheck, TheIdleSkipIsForcedOff) {
  g_idle_skip_enabled = 1;
  const std::string out = init({"PSX_RB_SELFCHECK=1"});
  EXPECT_EQ(out.substr(0, out.find('\n') + 1), "ferrule: selfcheck \xE2\x80\x94 idle_skip forced off\n");
  EXPECT_EQ(g_idle_skip_enabled, 0);
}

// The mash generator as documented: xorshift 13/17/5, a 0 result replaced.
struct RefMash {
  uint32_t x;
  uint32_t rate;
  uint16_t word = 0xFFFF;
  uint32_t hold = 0;
  uint32_t edges = 0;
  static constexpr uint16_t bits[12] = {0x0010, 0x0040, 0x0080, 0x0020, 0x1000, 0x2000,
                                        0x4000, 0x8000, 0x0400, 0x0800, 0x0100, 0x0200};
  uint32_t r() {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x ? x : 0xA5A5A5A5u;
  }
  uint16_t boundary() {
    if (hold > 0) {
      --hold;
      return word;
    }
    uint16_t next = 0xFFFF;
    if (r() % 100 < rate) {
      const uint32_t k = r() % 3;
      uint16_t press = bits[r() % 12];
      if (k >= 1)
        press |= bits[r() % 12];
      if (k == 2)
        press |= bits[r() % 12];
      if (r() % 100 < 8)
        press |= 0x0008;
      next = (uint16_t)~press;
      hold = r() % 3 + 1;
    } else {
      hold = r() % 3;
    }
    edges += next != word;
    word = next;
    return word;
  }
};

// The words of n boundaries, each asked twice (the second ask draws nothing).
std::vector<uint16_t> mash_words(int n) {
  std::vector<uint16_t> out;
  for (int i = 0; i < n; ++i) {
    uint16_t a = 0, b = 0;
    EXPECT_EQ(psx_selfcheck_mash_override(&a), 1);
    EXPECT_EQ(psx_selfcheck_mash_override(&b), 1);
    EXPECT_EQ(a, b) << "a second ask within one boundary drew again";
    out.push_back(a);
    psx_selfcheck_finish_frame(0); // the game has not started: no window opens
  }
  return out;
}

TEST_F(Selfcheck, MashWordsFollowTheGenerator) {
  struct Case {
    const char *seed, *rate;
    uint32_t x, r;
  } cases[] = {{"", "", 0xC0FFEEu, 75}, {"7", "100", 7, 100}, {"0", "1", 1, 1}, {"99", "40", 99, 40}};
  for (const Case &c : cases) {
    init({"PSX_RB_SELFCHECK=1", "PSX_RB_SELFCHECK_MASH=1", std::string("PSX_RB_SELFCHECK_MASH_SEED=") + c.seed,
          std::string("PSX_RB_SELFCHECK_MASH_RATE=") + c.rate});
    RefMash ref{c.x, c.r};
    const std::vector<uint16_t> words = mash_words(600);
    for (size_t i = 0; i < words.size(); ++i)
      ASSERT_EQ(words[i], ref.boundary()) << "seed " << c.seed << " boundary " << i;
  }
  EXPECT_EQ(psx_selfcheck_mash_override(nullptr), 0);
}

TEST_F(Selfcheck, MashAtRateOneHundredPressesOneToThreeButtonsEveryDraw) {
  init({"PSX_RB_SELFCHECK=1", "PSX_RB_SELFCHECK_MASH=1", "PSX_RB_SELFCHECK_MASH_RATE=100"});
  const std::vector<uint16_t> words = mash_words(2000);
  const uint16_t table = 0xFFF0; // the twelve buttons
  int with_start = 0;
  for (uint16_t w : words) {
    const uint16_t pressed = (uint16_t)~w;
    const int n = __builtin_popcount(pressed & table);
    EXPECT_TRUE(n >= 1 && n <= 3) << std::hex << w;
    EXPECT_EQ(pressed & ~(table | 0x0008), 0) << std::hex << w;
    with_start += (pressed & 0x0008) != 0;
  }
  EXPECT_GT(with_start, 0);
  EXPECT_LT(with_start, 400) << "Start is pressed in about 8% of the draws";
  // The same seed twice gives the same words; another seed other words.
  init({"PSX_RB_SELFCHECK=1", "PSX_RB_SELFCHECK_MASH=1", "PSX_RB_SELFCHECK_MASH_RATE=100"});
  EXPECT_EQ(mash_words(2000), words);
  init({"PSX_RB_SELFCHECK=1", "PSX_RB_SELFCHECK_MASH=1", "PSX_RB_SELFCHECK_MASH_RATE=100",
        "PSX_RB_SELFCHECK_MASH_SEED=5"});
  EXPECT_NE(mash_words(2000), words);
}

TEST_F(Selfcheck, WithoutMashModeThePadIsLeftAlone) {
  init({"PSX_RB_SELFCHECK=1"});
  uint16_t w = 0xBEEF;
  EXPECT_EQ(psx_selfcheck_mash_override(&w), 0);
  EXPECT_EQ(w, 0xBEEF);
}

} // namespace
