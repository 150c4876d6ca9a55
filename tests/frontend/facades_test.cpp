// The netplay, lobby and rewind facades: the configuration record and its environment layer, pad
// normalisation, the Start diagnostics, the soft exit, and the constant answers callers rely on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/env_switches.h"
#include "frontend/psx_lobby_client.h"
#include "frontend/psx_netplay.h"
#include "frontend/psx_rewind.h"

namespace {

// The variables that NetEnv clears around its tests. Any variable that psx_netplay_apply_env reads
// and that is missing here could leak in from the developer's shell and break
// DefaultsWithNothingSet.
const char *const kNetVars[] = {"PSX_NETPLAY",      "PSX_NET_SLOT",       "PSX_NET_SLOTS",     "PSX_NET_INPUT_PLAYER",
                                "PSX_NET_DELAY",    "PSX_NET_PREDICTION", "PSX_NET_FORCE_TURN", "PSX_NET_TRANSPORT",
                                "PSX_NET_MODE",     "PSX_NET_SESSION_ID", "PSX_NET_BIND",      "PSX_NET_PEER"};

// Gives each test an environment with the kNetVars unset, so a test sets only what it is about and
// reads the outcome through load().
struct NetEnv : testing::Test {
  void SetUp() override {
    for (const char *v : kNetVars)
      unsetenv(v);
  }
  // Clearing again afterwards keeps a variable that a test left set, such as PSX_NET_SESSION_ID,
  // from reaching later tests in the same process.
  void TearDown() override { SetUp(); }
  // Builds a configuration in two layers, defaults first and environment on top, so a variable
  // that is unset or ignored shows up as its default value.
  NetplayConfig load() {
    NetplayConfig c;
    // Starts from garbage, not zeros: a field the defaults forget to write would hold 0x5A5A5A5A,
    // where zeroed memory could pass for a correct 0.
    std::memset(&c, 0x5A, sizeof c);
    psx_netplay_config_defaults(&c);
    // Has to run after the test's setenv calls and before the environment is applied, since the
    // switches are cached and old values would be used otherwise.
    psx_env_reset(); // the PSX_NET family as the test set it
    psx_netplay_apply_env(&c);
    return c;
  }
};

TEST_F(NetEnv, DefaultsWithNothingSet) {
  NetplayConfig c = load();
  EXPECT_EQ(c.enabled, 0);
  EXPECT_EQ(c.slot, 0);
  EXPECT_EQ(c.slots, 2);
  EXPECT_EQ(c.input_player, -1);
  EXPECT_EQ(c.delay, 2);
  EXPECT_EQ(c.prediction, 4);
  EXPECT_EQ(c.force_turn, 0);
  EXPECT_EQ(c.transport, 0);
  EXPECT_EQ(c.mode, 0);
  EXPECT_EQ(c.session_id, 1u);
  EXPECT_STREQ(c.bind, "0.0.0.0:7777");
  EXPECT_STREQ(c.peer, "");
  // The null calls have nothing to assert; the test passes if they return.
  psx_netplay_config_defaults(nullptr);
  psx_netplay_apply_env(nullptr);
}

// Pins the parsing rules. A flag is off when empty or when it begins with 0, so "0yes" is off.
// Transport names match in all lower or all upper case, but "Ice" does not; "ROLLBACK" is not
// accepted as a mode. Numbers are read from their leading part, so "  -3x" gives -3 and "abc"
// gives 0, while an empty value keeps the default. 99999 goes through without being clamped.
TEST_F(NetEnv, EnvironmentCases) {
  const struct {
    const char *var, *value;
    // A pointer to member lets one table check different int fields. The session id is unsigned,
    // so it is tested apart from the table.
    int NetplayConfig::*field;
    int want;
  } cases[] = {
      {"PSX_NETPLAY", "0", &NetplayConfig::enabled, 0},
      {"PSX_NETPLAY", "0yes", &NetplayConfig::enabled, 0},
      {"PSX_NETPLAY", "", &NetplayConfig::enabled, 0},
      {"PSX_NETPLAY", "yes", &NetplayConfig::enabled, 1},
      {"PSX_NET_FORCE_TURN", "0", &NetplayConfig::force_turn, 0},
      {"PSX_NET_FORCE_TURN", "on", &NetplayConfig::force_turn, 1},
      {"PSX_NET_TRANSPORT", "ice", &NetplayConfig::transport, 1},
      {"PSX_NET_TRANSPORT", "ICE", &NetplayConfig::transport, 1},
      {"PSX_NET_TRANSPORT", "Ice", &NetplayConfig::transport, 0},
      {"PSX_NET_TRANSPORT", "LAN", &NetplayConfig::transport, 2},
      {"PSX_NET_MODE", "rb", &NetplayConfig::mode, 1},
      {"PSX_NET_MODE", "rollback", &NetplayConfig::mode, 1},
      {"PSX_NET_MODE", "ROLLBACK", &NetplayConfig::mode, 0},
      {"PSX_NET_MODE", "delay-sync", &NetplayConfig::mode, 0},
      {"PSX_NET_SLOT", "  -3x", &NetplayConfig::slot, -3},
      {"PSX_NET_SLOTS", "+4", &NetplayConfig::slots, 4},
      {"PSX_NET_SLOTS", "abc", &NetplayConfig::slots, 0},
      {"PSX_NET_SLOTS", "", &NetplayConfig::slots, 2},
      {"PSX_NET_INPUT_PLAYER", "1", &NetplayConfig::input_player, 1},
      {"PSX_NET_DELAY", "99999", &NetplayConfig::delay, 99999},
      {"PSX_NET_PREDICTION", "7", &NetplayConfig::prediction, 7},
  };
  for (const auto &c : cases) {
    setenv(c.var, c.value, 1);
    EXPECT_EQ(load().*c.field, c.want) << c.var << "=" << c.value;
    // Unset before the next row, so that each row differs from the defaults by one variable.
    unsetenv(c.var);
  }
  // Larger than 2147483647, so a parse through a signed 32-bit int would not give this value back.
  setenv("PSX_NET_SESSION_ID", "4000000000", 1);
  EXPECT_EQ(load().session_id, 4000000000u);
}

TEST_F(NetEnv, AddressesAreCutTo63Characters) {
  // Far longer than the 63 characters kept; reading the result back as a string also needs the cut
  // text to be null-terminated.
  std::string longer(100, 'a');
  setenv("PSX_NET_BIND", longer.c_str(), 1);
  setenv("PSX_NET_PEER", "10.0.0.2:7000", 1);
  NetplayConfig c = load();
  EXPECT_EQ(std::string(c.bind), longer.substr(0, 63));
  EXPECT_STREQ(c.peer, "10.0.0.2:7000");
  setenv("PSX_NET_BIND", "", 1); // empty keeps the default
  EXPECT_STREQ(load().bind, "0.0.0.0:7777");
}

// The snap range is inclusive around 128: 105 and 151 are 23 away and become 0x80, while 104 and
// 152 are 24 away and stay. The buttons must come through unchanged.
TEST(Netplay, PadNormalisation) {
  const struct {
    NetplayLocalPad in;
    uint8_t lx, ly, rx, ry;
  } cases[] = {
      {{0x1234, 104, 105, 151, 152, 1, 0}, 104, 0x80, 0x80, 152}, // within 23 of the centre snaps
      {{0xFFFF, 0, 255, 10, 200, 0, 0}, 0x80, 0x80, 0x80, 0x80},  // digital centres everything
  };
  for (const auto &c : cases) {
    NetplayLocalPad p = c.in;
    psx_netplay_normalize_pad(&p);
    EXPECT_EQ(p.lx, c.lx);
    EXPECT_EQ(p.ly, c.ly);
    EXPECT_EQ(p.rx, c.rx);
    EXPECT_EQ(p.ry, c.ry);
    EXPECT_EQ(p.valid, 1);
    EXPECT_EQ(p.buttons, c.in.buttons);
  }
  psx_netplay_normalize_pad(nullptr);
}

TEST(Netplay, SessionOperationsAnswerNoSession) {
  NetplayConfig c;
  psx_netplay_config_defaults(&c);
  // Enabled on purpose, so that the refusal below cannot be put down to a configuration that is
  // switched off.
  c.enabled = 1;
  EXPECT_EQ(psx_netplay_start(&c), -1);
  EXPECT_EQ(psx_netplay_active(), 0);
  EXPECT_EQ(psx_netplay_local_slot(), -1);
  EXPECT_EQ(psx_netplay_poll_admit(), 1);
  EXPECT_EQ(psx_netplay_input_delay(), 2);
  EXPECT_EQ(psx_netplay_running_liveness_timeout_ms(), 1500u);
  EXPECT_STREQ(psx_netplay_transport_name(), "none");
  uint32_t t = 7, l = 7, r = 7;
  EXPECT_EQ(psx_netplay_input_desync(&t, &l, &r), 0);
  EXPECT_EQ(t + l + r, 21u); // outputs untouched
  // Starts at 0 to show that the word is written even though the call answers 0. Pad bits are
  // active low, so 0xFFFF means no button is held.
  uint16_t w = 0;
  EXPECT_EQ(psx_netplay_live_pad_buttons(&w), 0);
  EXPECT_EQ(w, 0xFFFF);

  // Room for one character and the terminator, which checks that the text is cut to fit and still
  // terminated.
  char text[2] = {'x', 'x'};
  uint32_t sim = 9;
  int lead = 9;
  psx_netplay_admit_wait_info(text, sizeof text, &sim, &lead);
  EXPECT_EQ(text[0], 'o');
  EXPECT_EQ(text[1], '\0');
  EXPECT_EQ(sim, 0u);
  EXPECT_EQ(lead, 0);
  psx_netplay_admit_wait_info(nullptr, 0, nullptr, nullptr);
  char diag[32];
  uint32_t a = 1, b = 1;
  EXPECT_EQ(psx_netplay_diag_snapshot(diag, sizeof diag, &a, &b), 0);
  EXPECT_STREQ(diag, "off");
  EXPECT_EQ(a + b, 0u);

  EXPECT_EQ(np_sched_wire_for_sim(41), 41u);
  EXPECT_EQ(np_sched_real_delay_enabled(), 1);
  const char *why = nullptr;
  EXPECT_EQ(np_sched_on_remote_miss(1, 0, 0, 0, 0, &why), 1);
  EXPECT_STREQ(why, "stub");
  EXPECT_STREQ(np_sched_admit_stall_tag(), "");
}

// The source is zeroed and the destination filled with 0xFF, so a register that was copied and a
// pc that was cleared both differ from what was there before.
TEST(Netplay, RollbackCopiesTheCpuForTheDigestWithPcCleared) {
  CPUState src;
  std::memset(&src, 0, sizeof src);
  src.gpr[4] = 0xDEADBEEF;
  src.pc = 0x80010000;
  CPUState dst;
  std::memset(&dst, 0xFF, sizeof dst);
  psx_netplay_rb_cpu_for_present_digest(&dst, &src);
  EXPECT_EQ(dst.gpr[4], 0xDEADBEEFu);
  EXPECT_EQ(dst.pc, 0u);
  psx_netplay_rb_cpu_for_present_digest(nullptr, &src);
  psx_netplay_rb_cpu_for_present_digest(&dst, nullptr);
  uint32_t pc = 5;
  EXPECT_EQ(psx_netplay_rb_recover_null_pc(&src, &pc), 0);
  EXPECT_EQ(psx_netplay_rb_active(), 0);
  EXPECT_EQ(psx_netplay_rb_tip_holding(), 0);
  EXPECT_EQ(psx_netplay_rb_confirmed_remaining(), 0u);
}

// The Start switches are on only for exactly "1", announce themselves once, and number their lines.
TEST(Netplay, StartDiagnostics) {
  const char *const vars[] = {"PSX_START_BISECT", "PSX_START_BISECT_SPIN", "PSX_START_CONSUMER"};
  for (const char *v : vars)
    unsetenv(v);
  // The switches are cached, so every change of the environment in this test is followed by a
  // reset before the next call that depends on it.
  psx_env_reset();
  testing::internal::CaptureStderr();
  psx_start_bisect_log("cap", 1, 1, 0, -1, -1, 0, 0, 0);
  psx_start_consumer_note(0, 1, 0xFFF7);
  EXPECT_EQ(psx_start_consumer_offline_frame(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  // Stricter than PSX_NETPLAY, where "yes" turns the flag on.
  setenv("PSX_START_BISECT", "yes", 1); // not exactly "1"
  setenv("PSX_START_BISECT_SPIN", "1", 1);
  setenv("PSX_START_CONSUMER", "1", 1);
  psx_env_reset();
  EXPECT_EQ(psx_start_bisect_enabled(), 0);
  EXPECT_EQ(psx_start_bisect_spin_log(), 1);
  testing::internal::CaptureStderr();
  // Asked twice inside the capture, to show that the announcement is printed on the first call
  // only.
  EXPECT_EQ(psx_start_consumer_enabled(), 1);
  EXPECT_EQ(psx_start_consumer_enabled(), 1);
  EXPECT_EQ(psx_start_consumer_offline_frame(), 1);
  EXPECT_EQ(psx_start_consumer_offline_frame(), 2);
  // Start is bit 3, active low: 0xFFF7 is pressed, 0xFFFF released. Six calls give four lines,
  // because the repeated state and the call for slot 1 print nothing.
  psx_start_consumer_note(0, 5, 0xFFFF);  // first: "-"
  psx_start_consumer_note(0, 5, 0xFFFF);  // same sim, same state: no line
  psx_start_consumer_note(0, 5, 0xFFF7);  // pressed
  psx_start_consumer_note(1, 6, 0xFFFF);  // ignored
  psx_start_consumer_note(0, 6, 0xFFF7);  // new sim, unchanged: "-"
  psx_start_consumer_note(0, 7, 0xFFFF);  // released
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find("ferrule: start-consumer ON"), 0u);
  // The announcement's own match begins at offset 9, after "ferrule: ", so searching from 10 finds
  // only a second one.
  EXPECT_EQ(err.find("start-consumer ON", 10), std::string::npos);
  const char *want[] = {"n=1 mode=offline sim=5 slot=0 start=0 edge=- buttons=ffff",
                        "n=2 mode=offline sim=5 slot=0 start=1 edge=\xE2\x86\x93 buttons=fff7",
                        "n=3 mode=offline sim=6 slot=0 start=1 edge=- buttons=fff7",
                        "n=4 mode=offline sim=7 slot=0 start=0 edge=\xE2\x86\x91 buttons=ffff"};
  for (const char *w : want)
    EXPECT_NE(err.find(w), std::string::npos) << w << "\n" << err;
  // Calls that print nothing must not use up a number either.
  EXPECT_EQ(err.find("n=5"), std::string::npos);

  setenv("PSX_START_BISECT", "1", 1);
  psx_env_reset();
  testing::internal::CaptureStderr();
  // A null path prints as "?", -1 as "na", and other nonzero values as 1, so 2 and 5 both show as
  // 1. The line is matched in two pieces because the wall time between them varies.
  psx_start_bisect_log(nullptr, 3, 1, 0, -1, 2, 5, 0, 1);
  err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find("ferrule: start-bisect ON (PSX_START_BISECT=1"), 0u);
  EXPECT_NE(err.find("ferrule: start-bisect n=1 mode=offline path=? wall_ms="), std::string::npos) << err;
  EXPECT_NE(err.find(" sim=3 sdl=1 cap=0 deb=na sio=1 latch=1 tip_hold=0 resim=1\n"), std::string::npos) << err;

  for (const char *v : vars)
    unsetenv(v);
  psx_env_reset();
}

TEST(NetplayDeathTest, SoftExitOutsideTheLobbyEndsTheProcessWithStatusZero) {
  // Selects the path that ends the process. EXPECT_EXIT runs the call in a child process, so the
  // test program itself carries on.
  g_netplay_from_lobby = 0;
  EXPECT_EXIT(netplay_soft_exit("netplay_peer_disconnect"), testing::ExitedWithCode(0), "");
}

TEST(Lobby, EndpointAndBiosAgreement) {
  unsetenv("PSX_NET_LOBBY_URL");
  psx_env_reset();
  // Kept as a copy, to compare with the answer after the environment has changed. An empty
  // variable must give this same address.
  std::string builtin = psx_lobby_default_url();
  EXPECT_EQ(builtin.rfind("ws://", 0), 0u);
  EXPECT_EQ(builtin.substr(builtin.size() - 5), ":8765");
  setenv("PSX_NET_LOBBY_URL", "", 1);
  psx_env_reset();
  EXPECT_EQ(psx_lobby_default_url(), builtin);
  setenv("PSX_NET_LOBBY_URL", "wss://example.test/l", 1);
  psx_env_reset();
  EXPECT_STREQ(psx_lobby_default_url(), "wss://example.test/l");
  unsetenv("PSX_NET_LOBBY_URL");
  psx_env_reset();

  char buf[16];
  std::memset(buf, '#', sizeof buf);
  // "openbios" needs 9 bytes with its terminator: a size of 8 is refused with the buffer
  // untouched, and 9 is just enough.
  EXPECT_EQ(psx_lobby_settle_session_bios(buf, 8), -1);
  EXPECT_EQ(buf[0], '#');
  EXPECT_EQ(psx_lobby_settle_session_bios(nullptr, 16), -1);
  EXPECT_EQ(psx_lobby_settle_session_bios(buf, 9), 0);
  EXPECT_STREQ(buf, "openbios");

  EXPECT_EQ(psx_lobby_connect("ws://x"), -1);
  EXPECT_EQ(psx_lobby_set_ready(nullptr), -1);
  EXPECT_EQ(psx_lobby_connected(), 0);
  EXPECT_EQ(psx_lobby_list_get(0), nullptr);
  EXPECT_STREQ(psx_lobby_player_id(), "");
  EXPECT_STREQ(psx_lobby_game_version(), "0.1.1");
  const PsxLobbyJoinInfo *j = psx_lobby_join_info();
  // The record exists even without a lobby, so a caller gets seat 0 and an empty id, not a null
  // pointer.
  ASSERT_NE(j, nullptr);
  EXPECT_EQ(j->seat, 0u);
  EXPECT_EQ(j->lobby_id[0], '\0');
}

// Enabling it and setting a depth and interval must have no effect: each query afterwards still
// answers as if rewind were off.
TEST(Rewind, StaysClosed) {
  psx_rewind_set_enabled(1);
  psx_rewind_set_depth(50);
  psx_rewind_set_interval(15);
  EXPECT_EQ(psx_rewind_toggle(), 0);
  EXPECT_EQ(psx_rewind_is_open(), 0);
  EXPECT_EQ(psx_rewind_enabled(), 0);
  EXPECT_EQ(psx_rewind_needs_present(), 0);
  EXPECT_EQ(psx_rewind_cancel() + psx_rewind_accept(), 0);
  EXPECT_EQ(psx_rewind_slide(), 0.0f);
  EXPECT_EQ(psx_rewind_overlay_image(nullptr, nullptr, nullptr), 0);
  uint32_t dummy = 0;
  // The outputs start non-null and nonzero, so the checks show that the call clears them while
  // reporting no image.
  const uint32_t *px = &dummy;
  int w = 3, h = 4;
  EXPECT_EQ(psx_rewind_overlay_image(&px, &w, &h), 0);
  EXPECT_EQ(px, nullptr);
  EXPECT_EQ(w + h, 0);
}

} // namespace
