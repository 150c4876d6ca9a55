// Start-up as a user meets it: the test build of the product started as a child process in a
// temporary folder, on the translated stand-in BIOS it registers.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "tests/app/product_child.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

using productchild::Child;
using productchild::check_exit_trace;
using productchild::has;

// The product started in dir with args and the extra environment (tests/app/product_child.h).
pid_t start_product(const std::string &dir, const std::vector<std::string> &args,
                    const std::vector<std::string> &env) {
  return productchild::start_program(FERRULE_STANDIN_PRODUCT, dir, args, env);
}

Child wait_product(const std::string &dir, pid_t pid) { return productchild::wait_program(dir, pid); }

Child run_product(const std::string &dir, const std::vector<std::string> &args,
                  const std::vector<std::string> &env = {}) {
  return productchild::run_program(FERRULE_STANDIN_PRODUCT, dir, args, env);
}

TEST(HeadlessBoot, ReturningRunAnnouncesWritesTheTraceAndEndsWithStatus0) {
  TempDir dir;
  const Child c = run_product(dir.path(), {"--headless", "--bios", APP_END_ROM, "--memcard-dir", dir.file("cards")});
  ASSERT_EQ(c.status, 0) << c.out << c.err;
  EXPECT_TRUE(has(c.err, "ferrule: main() entered\n")) << c.err;
  for (const std::string &line : {
           std::string("ferrule runtime: loading BIOS from ") + APP_END_ROM + "\n",
           std::string("ferrule: renderer backend requested: opengl\n"),
           std::string("ferrule: headless frontend enabled\n"),
           std::string("ferrule: bios_backend=HLE (LLE fallback)  bios_boot=LLE (real intro)  image=SIAppEnd\n"),
           std::string("ferrule runtime: executing from PC=0xBFC00000\n"),
           // a run that shows nothing says what it does
           std::string("ferrule: no disc: the BIOS runs its own shell (--disc IMAGE boots a disc)\n"),
           std::string("ferrule: running headless: no window and no sound; the run goes on until the guest ends "
                       "it or Ctrl+C ends it\n"),
           std::string("ferrule runtime: the guest jumped to address 0x00000000 (ra="),
           std::string("ferrule runtime: [slice diag] slice_fired="),
       })
    EXPECT_TRUE(has(c.out, line)) << line << " missing from\n" << c.out;
  EXPECT_LT(c.out.find("executing from"), c.out.find("the guest jumped to address 0x00000000"));

  const std::string trace = check_exit_trace(dir.path());
  EXPECT_TRUE(has(trace, "pc 0x00000000 tail ")) << trace;
  // The shell's stack marker, peeked from RAM.
  for (const char *word : {"0x5AFE0001", "0x5AFE0002", "0x5AFE0003", "0x5AFE0004"})
    EXPECT_TRUE(has(trace, word)) << word << " not in the stack words: " << trace;

  // Both cards were created formatted in the memory-card folder.
  for (const char *card : {"card1.mcd", "card2.mcd"}) {
    const auto bytes = testsupport::read_file(dir.path() + "/cards/" + card);
    ASSERT_EQ(bytes.size(), 131072u) << card;
    EXPECT_EQ(bytes[0], 'M');
    EXPECT_EQ(bytes[1], 'C');
  }
}

// --help answers before start-up, and says what every option does.
TEST(Help, EveryOptionSaysWhatItDoes) {
  TempDir dir;
  const Child c = run_product(dir.path(), {"--help"}, {});
  EXPECT_EQ(c.status, 0) << c.err;
  EXPECT_FALSE(has(c.err, "main() entered")) << c.err;
  for (const char *o : {"--disc IMAGE", "--bios ROM", "--game FILE", "--memcard-dir DIR", "--renderer NAME",
                        "--window-title TEXT", "--launcher", "--no-launcher", "--headless", "--version", "--help"}) {
    const size_t at = c.out.find(std::string("\n  ") + o + " ");
    ASSERT_NE(at, std::string::npos) << o << " in\n" << c.out;
    const size_t text = c.out.find_first_not_of(' ', at + 3 + std::strlen(o));
    EXPECT_NE(c.out[text], '\n') << o << " says nothing";
  }
}

TEST(HeadlessBoot, ExitHaltStopsAfterTheTraceWithStatus1) {
  struct Case {
    const char *value;
    int status;
    bool completed;
  };
  for (const Case k : {Case{"1", 1, false}, Case{"0", 0, true}, Case{"", 0, true}}) {
    TempDir dir;
    const Child c = run_product(dir.path(), {"--headless", "--bios", APP_END_ROM, "--memcard-dir", dir.file("cards")},
                                {std::string("PSX_EXIT_HALT=") + k.value});
    EXPECT_EQ(c.status, k.status) << k.value << "\n" << c.out << c.err;
    EXPECT_EQ(has(c.out, "the guest jumped to address 0x00000000"), k.completed) << k.value;
    EXPECT_TRUE(fs::exists(dir.file("psx_cps_exit_trace.json"))) << k.value;
  }
}

TEST(HeadlessBoot, PsxHeadlessSwitchesHeadlessOn) {
  TempDir dir;
  const Child c = run_product(dir.path(), {"--bios", APP_END_ROM, "--memcard-dir", dir.file("cards")},
                              {"PSX_HEADLESS=yes"});
  EXPECT_EQ(c.status, 0) << c.out << c.err;
  EXPECT_TRUE(has(c.out, "ferrule: headless frontend enabled\n")) << c.out;
}

// Waits until the child's stdout holds text (or it ended); false on timeout.
bool wait_for_output(const std::string &dir, pid_t pid, const std::string &text, int seconds) {
  for (int i = 0; i < seconds * 20; ++i) {
    std::error_code ec;
    if (fs::exists(dir + "/child.out", ec) && has(testsupport::read_text(dir + "/child.out"), text))
      return true;
    int st = 0;
    if (waitpid(pid, &st, WNOHANG) == pid)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// The frame the card shells save: byte i holds 0xA5 ^ i.
void expect_saved_frame(const std::string &card_path) {
  const auto card = testsupport::read_file(card_path);
  ASSERT_EQ(card.size(), 131072u) << card_path;
  for (unsigned i = 0; i < 128; ++i)
    ASSERT_EQ(card[0x40 * 128 + i], (uint8_t)(0xA5 ^ i)) << "the saved frame did not reach " << card_path << " at " << i;
}

TEST(CardFlush, ASignalAfterACardSaveEndsTheRunWithTheCardWritten) {
  for (const int sig : {SIGTERM, SIGINT}) {
    TempDir dir;
    const pid_t pid =
        start_product(dir.path(), {"--headless", "--bios", APP_CARD_SPIN_ROM, "--memcard-dir", dir.file("cards")}, {});
    if (!wait_for_output(dir.path(), pid, "ferrule runtime: executing from PC=", 60)) {
      kill(pid, SIGKILL);
      const Child c = wait_product(dir.path(), pid);
      FAIL() << "the run did not start (signal " << sig << ")\n" << c.out << c.err;
    }
    // The shell saves within a few emulated milliseconds of the boot and then keeps running.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    kill(pid, sig);
    const Child c = wait_product(dir.path(), pid);
    EXPECT_EQ(c.status, 0) << sig << "\n" << c.out << c.err;
    expect_saved_frame(dir.file("cards/card1.mcd"));
  }
}

TEST(CardFlush, AReturningRunAndAnExitHaltWriteTheSavedCard) {
  for (const char *halt : {"0", "1"}) {
    TempDir dir;
    const Child c =
        run_product(dir.path(), {"--headless", "--bios", APP_CARD_RETURN_ROM, "--memcard-dir", dir.file("cards")},
                    {std::string("PSX_EXIT_HALT=") + halt});
    EXPECT_EQ(c.status, halt[0] == '1' ? 1 : 0) << c.out << c.err;
    expect_saved_frame(dir.file("cards/card1.mcd"));
  }
}

// Each start-up failure: its text on stderr and status 1.
TEST(StartupFailures, EachEndsWithItsMessageAndStatus1) {
  TempDir dir;
  testsupport::write_text(dir.file("bad.toml"), "[game\nname = \n");
  testsupport::write_text(dir.file("nodisc.toml"), "[game]\nname = \"Test Game\"\nexe = \"bin/MAIN.EXE\"\n"
                                                 "load_address = \"80010000\"\nentry_pc = \"80010010\"\n"
                                                 "text_size = \"2000\"\nstack_base = \"801FFF00\"\n"
                                                 "[recompiler]\nseeds = \"seeds.txt\"\n");
  testsupport::write_text(dir.file("not_a_folder"), "x");
  testsupport::write_file(dir.file("forged.bin"), std::vector<uint8_t>(524288, 0x5A));
  // opened, so taken for an image, but no drive mounts an empty file
  testsupport::write_file(dir.file("empty.img"), {});
  // a cue sheet whose data file is there and whose audio file is not: the drive opens no image
  testsupport::write_file(dir.file("data.bin"), std::vector<uint8_t>(2352 * 20, 0));
  testsupport::write_text(dir.file("lost.cue"), "FILE \"data.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                                                "FILE \"gone.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n");
  // a cue sheet whose only data file is not there
  testsupport::write_text(dir.file("nobin.cue"), "FILE \"nothere.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
  const std::string cards = dir.file("cards");
  struct Case {
    const char *name;
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string err;
  };
  const Case cases[] = {
      {"no BIOS", {"--bios", dir.file("missing.bin")}, {}, "ferrule: no BIOS selected; exiting.\n"},
      {"forged BIOS", {"--bios", dir.file("forged.bin")}, {}, "BIOS Mismatch: "},
      {"forged BIOS ends", {"--bios", dir.file("forged.bin")}, {}, "ferrule: no BIOS selected; exiting.\n"},
      {"game.toml", {"--bios", APP_END_ROM, "--game", dir.file("bad.toml")}, {},
       "ferrule: failed to load --game " + dir.file("bad.toml") + ": "},
      {"memcard dir", {"--bios", APP_END_ROM, "--memcard-dir", dir.file("not_a_folder/cards")}, {},
       "ferrule: cannot create --memcard-dir " + dir.file("not_a_folder/cards") + ": "},
      {"no disc", {"--bios", APP_END_ROM, "--game", dir.file("nodisc.toml")}, {},
       "ferrule: no disc image selected; exiting.\n"},
      {"--disc names nothing", {"--bios", APP_END_ROM, "--disc", dir.file("missing.cue")}, {},
       "Disc Image Not Found: "},
      {"--disc names nothing, the run ends", {"--bios", APP_END_ROM, "--disc", dir.file("missing.cue")}, {},
       "ferrule: no disc image selected; exiting.\n"},
      {"a cue whose data file is missing", {"--bios", APP_END_ROM, "--disc", dir.file("nobin.cue")}, {},
       "ferrule: no disc image selected; exiting.\n"},
      {"mount", {"--bios", APP_END_ROM, "--disc", dir.file("empty.img")}, {},
       "Disc Could Not Be Mounted: The disc image was found and verified, but the CD-ROM drive could not mount it"},
      {"mount names the empty image", {"--bios", APP_END_ROM, "--disc", dir.file("empty.img")}, {},
       "\n\nThe disc image \"empty.img\" is empty (0 bytes).\n\n"},
      {"mount names the missing track file", {"--bios", APP_END_ROM, "--disc", dir.file("lost.cue")}, {},
       "\n\nThe cue sheet \"lost.cue\" names track files that do not exist: \"gone.bin\".\n\n"},
      {"netplay", {"--bios", APP_END_ROM, "--netplay"}, {},
       "ferrule: netplay refused — no verified disc TOC fingerprint (mount the supported .cue dump)\n"},
  };
  for (const Case &k : cases) {
    std::vector<std::string> args{"--headless"};
    args.insert(args.end(), k.args.begin(), k.args.end());
    if (std::find(args.begin(), args.end(), "--memcard-dir") == args.end()) {
      args.push_back("--memcard-dir");
      args.push_back(cards);
    }
    const Child c = run_product(dir.path(), args, k.env);
    EXPECT_EQ(c.status, 1) << k.name << "\n" << c.out << c.err;
    EXPECT_TRUE(has(c.err, k.err)) << k.name << ": " << k.err << " not in\n" << c.err;
    EXPECT_FALSE(has(c.out, "executing from")) << k.name;
  }
}

TEST(StartupFailures, TheLauncherThatCannotOpenLetsStartUpGoOn) {
  // Not suppressed, so the launcher is asked for; its window cannot open here and the settings
  // as loaded go on to the run, in a window of SDL's dummy video driver.
  TempDir dir;
  const Child c = run_product(dir.path(), {"--bios", APP_END_ROM, "--memcard-dir", dir.file("cards")},
                              {"PSX_LAUNCHER_BOOT_TIMING=1", "SDL_VIDEO_DRIVER=dummy"});
  EXPECT_EQ(c.status, 0) << c.out << c.err;
  EXPECT_TRUE(has(c.out, "the guest jumped to address 0x00000000")) << c.out;
  size_t at = 0;
  for (const char *mark : {"host:main_enter", "host:crash_handlers", "host:game_config_done", "host:pre_overlay_worker"}) {
    const size_t found = c.err.find(std::string("ms  ") + mark + "\n", at);
    ASSERT_NE(found, std::string::npos) << mark << " in order in\n" << c.err;
    at = found;
  }
  EXPECT_TRUE(has(c.err, "[boot-timing] +")) << c.err;
}

// Whether start-up asks for the launcher, seen by its first boot-timing mark: --launcher wins over
// everything; otherwise --headless, --no-launcher, PSX_HEADLESS and the mere presence of
// PSX_NO_LAUNCHER (even "0" or empty) keep it away.
TEST(LauncherDecision, TheSwitchesThatShowOrSuppressIt) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> env;
    bool shown;
  };
  const Case cases[] = {
      {{}, {}, true},
      {{"--headless"}, {}, false},
      {{"--no-launcher"}, {}, false},
      {{}, {"PSX_HEADLESS=1"}, false},
      {{}, {"PSX_NO_LAUNCHER=0"}, false},
      {{}, {"PSX_NO_LAUNCHER="}, false},
      {{"--launcher", "--headless"}, {}, true},
      {{"--launcher"}, {"PSX_NO_LAUNCHER=1"}, true},
  };
  for (const Case &k : cases) {
    TempDir dir;
    std::vector<std::string> args{"--bios", APP_END_ROM, "--memcard-dir", dir.file("cards")};
    args.insert(args.end(), k.args.begin(), k.args.end());
    std::vector<std::string> env{"PSX_LAUNCHER_BOOT_TIMING=1", "SDL_VIDEO_DRIVER=dummy"};
    env.insert(env.end(), k.env.begin(), k.env.end());
    const Child c = run_product(dir.path(), args, env);
    const std::string what = ::testing::PrintToString(k.args) + " " + ::testing::PrintToString(k.env);
    EXPECT_EQ(c.status, 0) << what << "\n" << c.out << c.err;
    EXPECT_EQ(has(c.err, "host:before_sdl_init\n"), k.shown) << what << "\n" << c.err;
    EXPECT_TRUE(has(c.out, "the guest jumped to address 0x00000000")) << what;  // a launcher that cannot open lets it go on
  }
}

// The launcher in a real window of the test's X server: a script that shoots the first frames and
// quits ends the run before the game, with the launcher's goodbye and status 0.
TEST(LauncherWindow, AScriptThatShootsAndQuitsEndsTheRun) {
  const char *display = std::getenv("DISPLAY");
  if (!display) GTEST_SKIP() << "no X display";
  TempDir dir;
  const std::string shot = dir.file("launcher.png");
  const Child c = run_product(dir.path(), {"--bios", APP_END_ROM, "--memcard-dir", dir.file("cards")},
                              {std::string("DISPLAY=") + display, "SDL_VIDEO_DRIVER=x11",
                               "LNG_SCRIPT=wait:3;shot:" + shot + ";quit",
                               // The window loads the GPU drivers, which keep their allocations
                               // until exit: a sanitizer build counts them as leaks.
                               "ASAN_OPTIONS=detect_leaks=0"});
  EXPECT_EQ(c.status, 0) << c.out << c.err;
  EXPECT_TRUE(has(c.out, "ferrule: launcher closed; exiting.\n")) << c.out;
  EXPECT_FALSE(has(c.out, "the guest jumped to address 0x00000000")) << "the game never ran";
  EXPECT_TRUE(has(c.err, "[dbg] shot -> " + shot + " (1100x880)")) << c.err;
  EXPECT_TRUE(std::filesystem::exists(shot));
}

}  // namespace
