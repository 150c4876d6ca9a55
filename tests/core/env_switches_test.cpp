// The table of environment switches: every switch listed once with its meaning, values read once
// per process, and the one reset that reads them again and forgets what modules made of them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <utility>

#include "core/env_switches.h"

namespace {

TEST(EnvSwitches, TheTableNamesEverySwitchOnce) {
  std::set<std::string> names;
  for (int i = 0; i < PSX_ENV_SWITCH_COUNT; ++i) {
    const PsxEnvSwitchInfo &s = psx_env_switches[i];
    ASSERT_NE(s.name, nullptr) << i;
    // The PSX_ family, and the FERRULE_ paths of trusted helper programs.
    EXPECT_TRUE(std::string(s.name).starts_with("PSX_") || std::string(s.name).starts_with("FERRULE_")) << s.name;
    EXPECT_TRUE(names.insert(s.name).second) << s.name << " listed twice";
    EXPECT_TRUE(s.default_value && *s.default_value) << s.name;
    EXPECT_TRUE(s.meaning && *s.meaning) << s.name;
    EXPECT_TRUE(s.tier == PSX_ENV_USER || s.tier == PSX_ENV_PER_GAME || s.tier == PSX_ENV_DIAGNOSTIC ||
                s.tier == PSX_ENV_DEVELOPER)
        << s.name;
  }
  // A few a player sets, apart from the traces and engine policies.
  EXPECT_EQ(psx_env_switches[PSX_ENV_HEADLESS].tier, PSX_ENV_USER);
  EXPECT_EQ(psx_env_switches[PSX_ENV_LOAD_SLOT].tier, PSX_ENV_USER);
  EXPECT_EQ(psx_env_switches[PSX_ENV_IDLE_SKIP].tier, PSX_ENV_PER_GAME);
  EXPECT_EQ(psx_env_switches[PSX_ENV_PARITY_TRACE].tier, PSX_ENV_DIAGNOSTIC);
  EXPECT_EQ(psx_env_switches[PSX_ENV_ICACHE].tier, PSX_ENV_DEVELOPER);
  EXPECT_EQ(std::string(psx_env_switches[PSX_ENV_ICACHE].name), "PSX_ICACHE");
  EXPECT_EQ(std::string(psx_env_switches[PSX_ENV_SPU_SAMPLE_EVENTS].name), "PSX_SPU_SAMPLE_EVENTS");
  EXPECT_EQ(std::string(psx_env_switches[PSX_ENV_FERRULE_XDELTA3].name), "FERRULE_XDELTA3");
  EXPECT_EQ(psx_env(PSX_ENV_SWITCH_COUNT), nullptr);
}

int g_forgotten;
void forget() { ++g_forgotten; }

TEST(EnvSwitches, ReadOnceUntilTheReset) {
  setenv("PSX_POLL_PROOF", "7", 1);
  psx_env_reset();
  ASSERT_NE(psx_env(PSX_ENV_POLL_PROOF), nullptr);
  EXPECT_STREQ(psx_env(PSX_ENV_POLL_PROOF), "7");
  setenv("PSX_POLL_PROOF", "9", 1); // the process has read it: not seen
  EXPECT_STREQ(psx_env(PSX_ENV_POLL_PROOF), "7");

  g_forgotten = 0;
  psx_env_on_reset(forget);
  psx_env_on_reset(forget); // given twice, called once
  psx_env_reset();
  EXPECT_EQ(g_forgotten, 1);
  EXPECT_STREQ(psx_env(PSX_ENV_POLL_PROOF), "9");

  unsetenv("PSX_POLL_PROOF");
  psx_env_reset();
  EXPECT_EQ(psx_env(PSX_ENV_POLL_PROOF), nullptr);
}

// Forty distinct functions, more than any fixed table held: every one is called on the reset.
int g_forget_calls[40];
template <int N> void forget_nth() { ++g_forget_calls[N]; }
template <int... N> void register_all(std::integer_sequence<int, N...>) { (psx_env_on_reset(forget_nth<N>), ...); }

TEST(EnvSwitches, EveryRegisteredFunctionIsCalledOnTheReset) {
  register_all(std::make_integer_sequence<int, 40>{});
  for (int &c : g_forget_calls)
    c = 0;
  psx_env_reset();
  for (int i = 0; i < 40; ++i)
    EXPECT_EQ(g_forget_calls[i], 1) << "function " << i;
}

TEST(EnvSwitches, FirstCharacterTests) {
  const struct {
    const char *value; // null: unset
    int on;            // psx_env_on
    int starts_1;      // psx_env_starts_with '1'
  } cases[] = {{nullptr, 0, 0}, {"", 0, 0}, {"0", 0, 0}, {"01", 0, 0}, {"1", 1, 1}, {"yes", 1, 0}};
  for (const auto &c : cases) {
    if (c.value)
      setenv("PSX_FNTRACE_ALL", c.value, 1);
    else
      unsetenv("PSX_FNTRACE_ALL");
    psx_env_reset();
    EXPECT_EQ(psx_env_on(PSX_ENV_FNTRACE_ALL), c.on) << (c.value ? c.value : "unset");
    EXPECT_EQ(psx_env_starts_with(PSX_ENV_FNTRACE_ALL, '1'), c.starts_1) << (c.value ? c.value : "unset");
  }
  unsetenv("PSX_FNTRACE_ALL");
  psx_env_reset();
}

} // namespace
