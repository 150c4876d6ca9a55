// The determinism self-check on the whole machine: a fresh copy of this test binary runs the
// product's main headless on the CD shell image and a disc with tests/app/guest/pad_frames.c,
// translated as a game (it reads the pad, draws and writes RAM every frame), with the check's
// switches set and, for some runs, a hook of the test's in the VBlank work. Its stderr goes to a
// file the test reads line by line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "core/bus/memory.h"
#include "core/cpu/interrupt_delivery.h"
#include "core/cpu/poll_skip.h"
#include "core/services.h"
#include "core/snapshot/savestate.h"
#include "debug/selfcheck.h"
#include "debug/state_digest.h"
#include "frontend/host_mod_hooks.h"
#include "tests/app/product_child.h"
#include "tests/app/product_run.h"
#include "tests/support/test_support.h"

namespace {

using productchild::has;
using testsupport::TempDir;

std::string s_self;
std::string s_mode;
uint64_t s_skips;

constexpr uint32_t kUntouched = 0x80180000u; // RAM the program never uses

SelfcheckTestStatus status() {
  SelfcheckTestStatus st{};
  psx_selfcheck_test_status(&st);
  return st;
}

int netplay_on() { return 1; }

// The pad callback runs before the check's step in the same VBlank: a user's save request made
// there is still pending when the recording's frame is finished.
uint32_t save_during_record(const ControllerPolicyQuery *, uint32_t buttons) {
  static bool done;
  const SelfcheckTestStatus st = status();
  if (!done && st.phase == 3) {
    std::fprintf(stderr, "child: save request %d\n", savestate_request_save(1));
    done = true;
  }
  return buttons;
}

// The hooks of the runs, at every interrupt delivery (headless runs present nothing, so the
// VBlank work's frame hooks do not run). A delivery lies between two of the check's steps.
void delivery_hook(CPUState *) {
  static bool done;
  const SelfcheckTestStatus st = status();
  if (s_mode == "perturb") {
    // Between frames 0 and 1 of the third counted replay of the first window: from frame 1 on,
    // RAM differs.
    if (!done && st.phase == 5 && !st.warming && st.pass == 3 && st.replay_idx == 1) {
      memory_get_ram_ptr()[kUntouched & 0x1FFFFFu] ^= 0x5Au;
      done = true;
    }
  } else if (s_mode == "netplay") {
    // A netplay session for one step of the check, long before the first window.
    if (!done && st.boundary == 100) {
      psx_services.psx_netplay_active = netplay_on;
      done = true;
    } else if (done && st.phase == 0) {
      psx_services.psx_netplay_active = psx_services_default.psx_netplay_active;
    }
  } else if (s_mode == "save") {
    g_mod_controller_buttons_callback = save_during_record; // start-up clears it
  } else if (s_mode == "depth24") {
    // The display in 24-bit mode until boundary 1000.
    psx_write_word(0x1F801814u, st.boundary < 1000 ? 0x08000011u : 0x08000001u);
  }
}

void count_skip(const CPUState *, uint64_t) { ++s_skips; }

int run_child(const std::string &dir, const std::string &mode) {
  if (chdir(dir.c_str()) != 0)
    return 126;
  s_mode = mode;
  psx_poll_skip_set_observer(count_skip);
  psx_interrupt_set_delivery_observer(delivery_hook);
  if (mode == "bufail")
    state_digest_test_fail_growth(1);
  std::vector<std::string> args{s_self,        "--headless",   "--bios",          APP_CDBOOT_ROM,
                                "--disc",      APP_PAD_DISC,   "--memcard-dir",   dir + "/cards"};
  if (mode != "nogame") // without a game configuration the game is never known to have started
    args.insert(args.end(), {"--game", APP_PAD_GAME_TOML});
  const int status = apptest::run_product_main(args);
  std::fprintf(stderr, "child: status %d skips %llu sum %08x\n", status, (unsigned long long)s_skips,
               psx_read_word(testsupport::read_symbols(APP_PAD_SYM).at("pad_sum")));
  return 0;
}

struct Outcome {
  std::string err;
  std::vector<std::string> lines; // the check's lines, "ferrule: selfcheck" first
  std::vector<std::string> dumps; // the start of each freeze dump left in the folder
  std::string heartbeat;
  int beats = 0; // the heartbeat's beats, as its run report counts them
};

Outcome run(const std::string &mode, const std::vector<std::string> &env) {
  TempDir dir;
  const productchild::Child c = productchild::run_program(s_self, dir.path(), {"--child", dir.path(), mode}, env);
  EXPECT_EQ(c.status, 0) << c.err;
  Outcome r;
  r.err = c.err;
  size_t at = 0;
  while (at < c.err.size()) {
    const size_t nl = c.err.find('\n', at);
    const std::string line = c.err.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
    if (line.rfind("ferrule: selfcheck", 0) == 0)
      r.lines.push_back(line);
    at = nl == std::string::npos ? c.err.size() : nl + 1;
  }
  for (const auto &e : std::filesystem::directory_iterator(dir.path()))
    if (e.path().filename().string().rfind("psx_freeze_dump_", 0) == 0)
      r.dumps.push_back(testsupport::read_text(e.path().string()).substr(0, 4096));
  r.heartbeat = testsupport::read_text(dir.file("psx_freeze_heartbeat.json"));
  for (size_t at = r.heartbeat.find("{\"wall\":"); at != std::string::npos; at = r.heartbeat.find("{\"wall\":", at + 1))
    ++r.beats;
  EXPECT_TRUE(has(c.err, "child: status 0 ")) << c.err;
  return r;
}

// The lines that match a pattern.
std::vector<std::string> grep(const Outcome &r, const std::string &pattern) {
  const std::regex re(pattern);
  std::vector<std::string> out;
  for (const std::string &l : r.lines)
    if (std::regex_search(l, re))
      out.push_back(l);
  return out;
}

std::string joined(const Outcome &r) {
  std::string s;
  for (const std::string &l : r.lines)
    s += l + "\n";
  return s;
}

const std::vector<std::string> kFast{"PSX_RB_SELFCHECK=1", "PSX_RB_SELFCHECK_INTERVAL=120"};

std::vector<std::string> with(std::vector<std::string> env, const std::vector<std::string> &more) {
  env.insert(env.end(), more.begin(), more.end());
  return env;
}

TEST(SelfcheckRun, ADeterministicProgramPassesItsWindows) {
  const Outcome r = run("plain", kFast);
  ASSERT_FALSE(r.lines.empty()) << r.err;
  EXPECT_EQ(r.lines[0], "ferrule: selfcheck enabled interval=120 span=32 fault=0 prime=1 mash=0 rate=75 "
                        "seed=12648430");
  const auto passes = grep(r, "^ferrule: selfcheck win#\\d+ PASS ");
  ASSERT_FALSE(passes.empty()) << joined(r);
  // The first window's recording ran before any reload, its replays after one: a reload gives
  // the machine it saved, so there is no drift there either.
  EXPECT_EQ(passes[0], "ferrule: selfcheck win#1 PASS warm-resim(#2vs#3) 32/32; cold(#1vs#2) mismatched=0/32; "
                       "restore-drift 0/32 (pass=1 fail=0)")
      << joined(r);
  ASSERT_GE(passes.size(), 2u) << joined(r);
  EXPECT_EQ(passes[1], "ferrule: selfcheck win#2 PASS warm-resim(#2vs#3) 32/32; cold(#1vs#2) mismatched=0/32; "
                       "restore-drift 0/32 (pass=2 fail=0)")
      << joined(r);
  EXPECT_TRUE(grep(r, "FAIL|DIVERGE|aborted|COLD").empty()) << joined(r);
  // The first window: its snapshot no earlier than boundary 900, one warm-up replay, three
  // counted ones, each reload right after a present.
  const auto snaps = grep(r, "^ferrule: selfcheck win#1 snap boundary=(\\d+) pc=0x[0-9a-f]{8} bytes=\\d+ span=32 ");
  ASSERT_EQ(snaps.size(), 1u) << joined(r);
  EXPECT_GE(std::stoul(snaps[0].substr(snaps[0].find("boundary=") + 9)), 900u);
  EXPECT_EQ(grep(r, "^ferrule: selfcheck win#1 load ambient pre pass=0 via=present ").size(), 1u);
  for (const char *p : {"1", "2", "3"})
    EXPECT_EQ(grep(r, std::string("^ferrule: selfcheck win#1 load ambient pre pass=") + p + " via=present ").size(),
              1u)
        << p;
  EXPECT_EQ(grep(r, "^ferrule: selfcheck win#1 ambient-prime begin pc=0x[0-9a-f]{8} span=32 via=present$").size(), 1u);
  EXPECT_EQ(grep(r, "^ferrule: selfcheck win#1 ambient-prime done \xE2\x80\x94 starting counted resims$").size(), 1u);
  EXPECT_EQ(grep(r, "^ferrule: selfcheck win#1 replay#1 begin pc=0x[0-9a-f]{8} span=32 post_load core=").size(), 1u);
  EXPECT_EQ(grep(r, "^ferrule: selfcheck win#1 replay#[23] begin .* post_load MATCH parts=- ").size(), 2u)
      << joined(r);
  // Windows follow one another 120 boundaries after the end of the last.
  const auto snap2 = grep(r, "^ferrule: selfcheck win#2 snap boundary=");
  ASSERT_EQ(snap2.size(), 1u);
  // The program's own result is unchanged by the check.
  EXPECT_TRUE(has(r.err, "child: status 0 ")) << r.err;
}

TEST(SelfcheckRun, AnInjectedFaultIsOneColdMismatchInRamAndStillPasses) {
  const Outcome r = run("plain", with(kFast, {"PSX_RB_SELFCHECK_FAULT=1"}));
  EXPECT_EQ(grep(r, "^ferrule: selfcheck win#1 fault injected idx=16$").size(), 1u) << joined(r);
  const auto cold = grep(r, "^ferrule: selfcheck win#1 COLD ");
  ASSERT_EQ(cold.size(), 1u) << joined(r);
  EXPECT_TRUE(has(cold[0], "COLD idx=16 parts=ram raw_pc=")) << cold[0];
  EXPECT_EQ(grep(r, "^ferrule: selfcheck win#1 PASS warm-resim\\(#2vs#3\\) 32/32; cold\\(#1vs#2\\) mismatched=1/32; "
                    "restore-drift 0/32 \\(pass=1 fail=0\\)$")
                .size(),
            1u)
      << joined(r);
  EXPECT_EQ(grep(r, "^ferrule: selfcheck win#2 PASS warm-resim\\(#2vs#3\\) 32/32; cold\\(#1vs#2\\) mismatched=1/32; "
                    "restore-drift 0/32 \\(pass=2 fail=0\\)$")
                .size(),
            1u)
      << joined(r);
}

TEST(SelfcheckRun, RamChangedDuringTheThirdReplayFailsNamingRam) {
  const Outcome r = run("perturb", kFast);
  const auto div = grep(r, "^ferrule: selfcheck win#1 DIVERGE ");
  ASSERT_EQ(div.size(), 31u) << joined(r);
  EXPECT_TRUE(has(div[0], "DIVERGE idx=1 parts=ram core=")) << div[0];
  for (const std::string &d : div)
    EXPECT_TRUE(has(d, " parts=ram core=")) << d;
  EXPECT_EQ(grep(r, "^ferrule: selfcheck win#1 idx=1 gpr_diff n=").size(), 1u) << joined(r);
  EXPECT_EQ(grep(r, "^ferrule: selfcheck win#1 FAIL warm-resim\\(#2vs#3\\) mismatched=31/32 first_idx=1; "
                    "cold\\(#1vs#2\\) mismatched=0/32 first_idx=0; restore-drift 0/32 \\(pass=0 fail=1\\)$")
                .size(),
            1u)
      << joined(r);
  // The next window sees the changed RAM from its snapshot on and passes.
  EXPECT_EQ(grep(r, "^ferrule: selfcheck win#2 PASS .*\\(pass=1 fail=1\\)$").size(), 1u) << joined(r);
}

TEST(SelfcheckRun, WithoutWarmUpTheCountedReplaysStartAtOnce) {
  const Outcome r = run("plain", with(kFast, {"PSX_RB_SELFCHECK_PRIME=0"}));
  EXPECT_TRUE(grep(r, "ambient-prime").empty()) << joined(r);
  EXPECT_TRUE(grep(r, "^ferrule: selfcheck win#1 load ambient pre pass=0 ").empty()) << joined(r);
  const auto first_load = grep(r, "^ferrule: selfcheck win#1 load ambient pre ");
  ASSERT_FALSE(first_load.empty()) << joined(r);
  EXPECT_TRUE(has(first_load[0], " pass=1 via=present ")) << first_load[0];
  EXPECT_EQ(grep(r, "^ferrule: selfcheck win#1 PASS ").size(), 1u) << joined(r);
}

TEST(SelfcheckRun, AUserSaveDuringTheRecordingAbortsTheWindow) {
  const Outcome r = run("save", with(kFast, {"PSX_RB_SELFCHECK_MASH=1"}));
  EXPECT_EQ(grep(r, "^ferrule: selfcheck win#1 aborted \\(user savestate during record\\)$").size(), 1u) << joined(r);
  EXPECT_EQ(grep(r, "^ferrule: selfcheck win#2 PASS ").size(), 1u) << joined(r);
}

TEST(SelfcheckRun, APayloadBufferThatCannotGrowAbortsTheWindow) {
  const Outcome r = run("bufail", kFast);
  EXPECT_EQ(grep(r, "^ferrule: selfcheck win#1 aborted \\(digest buffer failed\\)$").size(), 1u) << joined(r);
  EXPECT_TRUE(grep(r, "PASS").empty()) << joined(r);
}

TEST(SelfcheckRun, NoWindowInTwentyFourBitMode) {
  const Outcome r = run("depth24", kFast);
  const auto snaps = grep(r, "^ferrule: selfcheck win#1 snap boundary=");
  ASSERT_EQ(snaps.size(), 1u) << joined(r);
  EXPECT_GE(std::stoul(snaps[0].substr(snaps[0].find("boundary=") + 9)), 1000u) << snaps[0];
}

TEST(SelfcheckRun, NoWindowBeforeTheGameHasStarted) {
  const Outcome r = run("nogame", kFast);
  // Without a game configuration the idle skip is on, and the check turns it off.
  ASSERT_EQ(r.lines.size(), 2u) << joined(r);
  EXPECT_EQ(r.lines[0], "ferrule: selfcheck \xE2\x80\x94 idle_skip forced off");
  EXPECT_TRUE(r.lines[1].starts_with("ferrule: selfcheck enabled ")) << r.lines[1];
  EXPECT_FALSE(has(r.err, " sum 00000000")) << "the program did not play its frames";
}

TEST(SelfcheckRun, NetplayTurnsTheCheckOffForGood) {
  const Outcome r = run("netplay", kFast);
  ASSERT_EQ(r.lines.size(), 2u) << joined(r);
  EXPECT_EQ(r.lines[1], "ferrule: selfcheck off (netplay active)");
}

TEST(SelfcheckRun, MashModePassesAndCountsEdges) {
  const Outcome r = run("plain", with(kFast, {"PSX_RB_SELFCHECK_MASH=1", "PSX_RB_SELFCHECK_MASH_RATE=100"}));
  const auto passes = grep(r, "^ferrule: selfcheck win#\\d+ PASS .* mash_edges=\\d+$");
  ASSERT_FALSE(passes.empty()) << joined(r);
  EXPECT_TRUE(grep(r, "FAIL|DIVERGE|aborted").empty()) << joined(r);
  // The same seed drives the same play: the program's sum is the same in a second run.
  const Outcome again = run("plain", with(kFast, {"PSX_RB_SELFCHECK_MASH=1", "PSX_RB_SELFCHECK_MASH_RATE=100"}));
  const auto sum = [](const Outcome &x) { return x.err.substr(x.err.find("child: status 0 ")); };
  EXPECT_EQ(sum(again), sum(r));
  EXPECT_NE(sum(r), sum(run("plain", {})).c_str()) << "the mashed buttons never reached the program";
}

// The reloads take the frame counter back each time; the heartbeat must not take the replays for
// a freeze. Long windows of many replays, so that the heartbeat sees them for seconds.
TEST(SelfcheckRun, TheFreezeHeartbeatStaysQuietThroughWindows) {
  const Outcome r = run("plain", with(kFast, {"PSX_RB_SELFCHECK_SPAN=120", "PSX_RB_SELFCHECK_PRIME=4"}));
  EXPECT_FALSE(grep(r, "^ferrule: selfcheck win#1 PASS warm-resim\\(#2vs#3\\) 120/120").empty()) << joined(r);
  // The replays run the same few frames again and again, so a spin may be seen; never a freeze.
  for (const std::string &d : r.dumps)
    EXPECT_FALSE(has(d, "hard_freeze")) << d;
  EXPECT_GE(r.beats, 20) << "the heartbeat never classified: too short a run";
  EXPECT_TRUE(has(r.heartbeat, "\"frame_count\":")) << r.heartbeat.substr(0, 200);
}

// The idle poll's fast-forward stands aside while the check is configured.
TEST(SelfcheckRun, TheIdlePollIsNotSkippedWhileTheCheckIsOn) {
  const Outcome on = run("plain", kFast);
  EXPECT_TRUE(has(on.err, " skips 0 ")) << on.err.substr(on.err.find("child: "));
  const Outcome off = run("plain", {});
  EXPECT_FALSE(has(off.err, " skips 0 ")) << "nothing was skipped without the check either";
  EXPECT_TRUE(off.lines.empty());
}

} // namespace

int main(int argc, char **argv) {
  s_self = std::filesystem::absolute(argv[0]).string();
  if (argc == 4 && std::string(argv[1]) == "--child")
    return run_child(argv[2], argv[3]);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
