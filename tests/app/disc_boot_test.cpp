// The product boots a program from a CD image: the test build's CD shell reads SYSTEM.CNF from a
// disc made by discmaker.py, loads the drawing program it names and runs it; when the program
// returns the run ends the normal way, with the exit trace. Each test runs twice: over the test
// build that runs the program from RAM, and over the one with the program translated by generate
// and linked in (given the game's configuration), which must run it natively.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/draw_disc.h"
#include "tests/app/product_child.h"
#include "tests/support/test_support.h"

namespace {

using apptest::DrawDisc;
using apptest::make_draw_disc;
using productchild::check_exit_trace;
using productchild::Child;
using productchild::has;
using testsupport::TempDir;

struct Variant {
  const char *name;
  const char *product;
  std::vector<std::string> args;  // besides BIOS, disc and cards
  const char *interpreted;        // the run's count of interpreted instructions, as it reports it
};
const Variant kVariants[] = {
    {"Interpreted", FERRULE_STANDIN_PRODUCT, {}, nullptr},
    {"Translated", FERRULE_STANDIN_XLATE_PRODUCT, {"--game", APP_DRAW_GAME_TOML}, " dirty_insns=0 "},
};

class DiscBoot : public ::testing::TestWithParam<Variant> {
 protected:
  Child boot(const TempDir &dir, const std::string &disc) const {
    std::vector<std::string> args{"--headless", "--bios", APP_CDBOOT_ROM, "--disc", disc, "--memcard-dir",
                                  dir.file("cards")};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    return productchild::run_program(GetParam().product, dir.path(), args);
  }
};
INSTANTIATE_TEST_SUITE_P(, DiscBoot, ::testing::ValuesIn(kVariants),
                         [](const ::testing::TestParamInfo<Variant> &i) { return std::string(i.param.name); });

void expect_no_sanitizer_report(const Child &c) {
  for (const char *report : {"AddressSanitizer", "LeakSanitizer", "UndefinedBehaviorSanitizer", "runtime error:"})
    EXPECT_FALSE(has(c.err, report)) << c.err;
}

// The shell's result, which its end leaves on the stack as 5EE10000h | status.
std::string shell_status_word(int status) {
  char word[16];
  std::snprintf(word, sizeof word, "0x5EE1%04X", status);
  return word;
}

TEST_P(DiscBoot, TheProductBootsTheDrawingProgramFromCueAndChd) {
  TempDir dir;
  const DrawDisc disc = make_draw_disc(dir, "BOOT = cdrom:\\PSX.EXE;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFF00\r\n");
  for (const std::string &image : {disc.cue, disc.chd}) {
    SCOPED_TRACE(image);
    TempDir run;
    const Child c = boot(run, image);
    ASSERT_EQ(c.status, 0) << c.out << c.err;
    expect_no_sanitizer_report(c);
    for (const std::string &line : {
             std::string("ferrule runtime: loading BIOS from ") + APP_CDBOOT_ROM + "\n",
             std::string("ferrule: headless frontend enabled\n"),
             std::string("ferrule: bios_backend=HLE (LLE fallback)  bios_boot=LLE (real intro)  image=SIAppCdBoot\n"),
             std::string("ferrule runtime: executing from PC=0xBFC00000\n"),
             std::string("ferrule runtime: the guest jumped to address 0x00000000 (ra="),
         })
      EXPECT_TRUE(has(c.out, line)) << line << " missing from\n" << c.out;
    if (GetParam().interpreted) {
      EXPECT_TRUE(has(c.out, GetParam().interpreted)) << c.out;
    }
    const std::string trace = check_exit_trace(run.path());
    EXPECT_TRUE(has(trace, "pc 0x00000000 tail ")) << trace;
    EXPECT_TRUE(has(trace, shell_status_word(0))) << trace;
  }
}

// A SYSTEM.CNF naming a program the disc does not hold: the shell reports it and returns 1, and
// the run still ends normally, soon.
TEST_P(DiscBoot, AMissingProgramEndsTheRunCleanly) {
  TempDir dir;
  const DrawDisc disc = make_draw_disc(dir, "BOOT = cdrom:\\MISSING.EXE;1\r\n");
  TempDir run;
  const auto start = std::chrono::steady_clock::now();
  const Child c = boot(run, disc.cue);
  ASSERT_EQ(c.status, 0) << c.out << c.err;
  expect_no_sanitizer_report(c);
  EXPECT_TRUE(has(c.out, "ferrule runtime: the guest jumped to address 0x00000000 (ra=")) << c.out;
  const std::string trace = check_exit_trace(run.path());
  EXPECT_TRUE(has(trace, shell_status_word(1))) << trace;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

// A game.toml as small as generate --disc takes it: the disc names the executable, which gives the
// load layout; or the file names it as it is on the disc. The run starts the game; without the
// disc the same file is refused, saying why.
TEST_P(DiscBoot, AGameTomlThatLeavesTheExecutableToTheDisc) {
  TempDir dir;
  const DrawDisc disc = make_draw_disc(dir, "BOOT = cdrom:\\PSX.EXE;1\r\n");
  testsupport::write_text(dir.file(".gitignore"), "");
  const std::string toml = dir.file("game.toml");
  const std::string rest = "\n[recompiler]\nout_dir = \"generated\"\n\n[runtime]\nbios_hle_keep_intro = true\n";
  const std::vector<std::string> base{"--headless", "--bios", APP_CDBOOT_ROM, "--game", toml};
  for (const char *exe : {"", "exe = \"PSX.EXE\"\n"}) {
    SCOPED_TRACE(exe);
    testsupport::write_text(toml, std::string("[game]\nname = \"Bare\"\n") + exe + rest);
    TempDir run;
    std::vector<std::string> args = base;
    args.insert(args.end(), {"--disc", disc.cue, "--memcard-dir", run.file("cards")});
    const Child c = productchild::run_program(GetParam().product, run.path(), args);
    ASSERT_EQ(c.status, 0) << c.out << c.err;
    expect_no_sanitizer_report(c);
    EXPECT_TRUE(has(c.out, "ferrule: loaded game config " + toml + " (Bare, )\n")) << c.out;
    EXPECT_TRUE(has(c.out, "ferrule: text image guard armed (0x80010000..")) << c.out;
    EXPECT_TRUE(has(c.out, "ferrule runtime: the guest jumped to address 0x00000000 (ra=")) << c.out;
    if (GetParam().interpreted) {
      EXPECT_TRUE(has(c.out, GetParam().interpreted)) << c.out;
    }
    EXPECT_TRUE(has(check_exit_trace(run.path()), shell_status_word(0)));
  }

  TempDir run;
  const std::string failed = "ferrule: failed to load --game " + toml + ": ";
  const std::string no_disc = "no disc to read the executable from (give --disc, or [game] disc in game.toml)\n";
  const std::string header = "game.toml: missing 'load_address' in [game] and could not auto-detect from EXE header; ";
  // a disc whose executable is cut short
  TempDir cut;
  const DrawDisc broken = make_draw_disc(cut, "BOOT = cdrom:\\PSX.EXE;1\r\n", 2000);
  const struct {
    std::string exe;
    std::vector<std::string> disc;
    std::string message;
  } refused[] = {
      {"", {}, failed + toml + ": [game] missing 'exe' or 'rom' field; " + no_disc},
      {"exe = \"PSX.EXE\"\n", {}, failed + header + no_disc},
      {"", {"--disc", broken.cue},
       failed + header + "the boot executable of the disc " + broken.cue + " could not be read: PSX.EXE: "},
  };
  for (const auto &r : refused) {
    testsupport::write_text(toml, "[game]\nname = \"Bare\"\n" + r.exe + rest);
    std::vector<std::string> args = base;
    args.insert(args.end(), r.disc.begin(), r.disc.end());
    args.insert(args.end(), {"--memcard-dir", run.file("cards")});
    const Child c = productchild::run_program(GetParam().product, run.path(), args);
    EXPECT_EQ(c.status, 1) << c.out << c.err;
    EXPECT_TRUE(has(c.err, r.message)) << r.message << " not in\n" << c.err;
    EXPECT_FALSE(has(c.out, "ferrule runtime: executing from")) << c.out;
  }

  // the disc game.toml lists: read for the executable
  testsupport::write_text(toml, "[game]\nname = \"Bare\"\ndisc = \"" + disc.cue + "\"\n" + rest);
  std::vector<std::string> args = base;
  args.insert(args.end(), {"--memcard-dir", run.file("cards")});
  const Child c = productchild::run_program(GetParam().product, run.path(), args);
  EXPECT_TRUE(has(c.out, "ferrule: loaded game config " + toml + " (Bare, )\n")) << c.out << c.err;
  EXPECT_FALSE(has(c.err, failed)) << c.err;
}

// Two runs of one disc end alike: the same exit trace, byte for byte (registers, the function
// trace with its frame numbers, the stack words).
TEST_P(DiscBoot, TwoRunsLeaveTheSameExitTrace) {
  TempDir dir;
  const DrawDisc disc = make_draw_disc(dir, "BOOT = cdrom:\\PSX.EXE;1\r\n");
  std::vector<std::string> traces;
  for (int i = 0; i < 2; ++i) {
    TempDir run;
    const Child c = boot(run, disc.cue);
    ASSERT_EQ(c.status, 0) << c.out << c.err;
    traces.push_back(testsupport::read_text(run.file("psx_cps_exit_trace.json")));
  }
  EXPECT_FALSE(traces[0].empty());
  EXPECT_EQ(traces[0], traces[1]);
}

}  // namespace
