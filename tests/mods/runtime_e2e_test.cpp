// The mod runtime end to end, headless: the product's start-up in a fresh copy of this binary,
// hard-linked into the run's folder so that the "mods" folder beside the executable is the
// test's, boots our program from a disc made by discmaker.py on the CD shell image. A package
// writes the program's value in RAM at the entry and a word of the program's file in the sector
// the drive reads; the program prints both into the BIOS's text ring. A wrong guard boots the
// program unmodified; a snapshot taken after the patch (through the debug server, while the program
// holds) and loaded in a new run before the entry has the plan written again.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "cdrom/iso_reader.h"
#include "tests/app/product_run.h"
#include "tests/debug/debug_client.h"
#include "tests/mods/manifest_builder.h"
#include "tests/support/test_support.h"

namespace {

using testsupport::TempDir;
namespace fs = std::filesystem;

std::string s_self;

const char kGameToml[] =
    "[game]\nname = \"Mods\"\nid = \"FERRULE_MODS\"\n\n[recompiler]\nout_dir = \"generated\"\n\n"
    "[runtime]\nbios_hle_keep_intro = true\n";
const std::string kBanner = "ferrule stand-in bios\ncdshell: booting PSX.EXE at 80010000\n";
const std::string kFingerprint = "[0-9a-f]{64}";

// The debug server's answer to one request of the run's client, "" when there is none.
std::string ask(int port, const std::string &dir, const std::string &request) {
  if (!fs::exists(dir + "/psx_debug_token"))
    return "";
  const std::string token = dbgclient::read_token(dir);
  return dbgclient::exchange(port, request + ",\"token\":\"" + token + "\"}\n", 5000);
}

// Waits (at most a minute) until the program holds at mods_stage 1; then, when saving, has slot 0
// saved and waits for it; then lets the program go on (mods_stage 2).
void drive_hold(int port, const std::string &dir, uint32_t stage, bool save) {
  char addr[16];
  std::snprintf(addr, sizeof addr, "0x%08X", stage);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  const auto waiting = [&](const std::string &request, const std::string &part) {
    while (std::chrono::steady_clock::now() < give_up) {
      if (ask(port, dir, request).find(part) != std::string::npos)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::fprintf(stderr, "mods child: no %s\n", part.c_str());
    return false;
  };
  if (!waiting(std::string("{\"cmd\":\"mem_words\",\"id\":1,\"count\":1,\"addr\":\"") + addr + "\"",
               "\"words\":[\"0x00000001\"]"))
    return;
  if (save) {
    std::fprintf(stderr, "mods child: %s", ask(port, dir, R"({"cmd":"savestate","id":2,"op":"save","slot":0)").c_str());
    if (!waiting(R"({"cmd":"savestate_status","id":3)", "\"pending\":0,\"last_ok\":1,\"last_op\":\"save\""))
      return;
  }
  ask(port, dir, std::string("{\"cmd\":\"write_ram\",\"id\":4,\"val\":\"0x02\",\"addr\":\"") + addr + "\"");
}

// The child: the product's main in dir over the disc, then main's status and the text ring to out.
// hold: "save" or "release" drives the held program through the debug server ("-": none).
int mods_child(const std::string &dir, const std::string &disc, const std::string &out, const std::string &hold,
               uint32_t stage) {
  if (chdir(dir.c_str()) != 0)
    return 126;
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  setenv("SDL_AUDIO_DRIVER", "dummy", 1);
  std::thread driver;
  if (hold != "-") {
    const int port = dbgclient::free_port();
    setenv("PSX_DEBUG_SERVER", std::to_string(port).c_str(), 1);
    driver = std::thread(drive_hold, port, dir, stage, hold == "save");
  }
  const int status = apptest::run_product_main({s_self, "--headless", "--bios", APP_CDBOOT_ROM, "--disc", disc,
                                                "--memcard-dir", dir + "/cards", "--game", dir + "/game.toml"});
  if (driver.joinable())
    driver.join();
  std::ofstream f(out, std::ios::binary);
  f << status << "\n" << testsupport::guest_text_ring(testsupport::read_symbols(APP_CDBOOT_SYM).at("k_tty"));
  return f ? 0 : 1;
}

struct Boot {
  int status = -1;
  std::string output;  // the product's stdout and stderr
  std::string text;    // the text ring
};

// A disc with a program as PSX.EXE, and where its words lie: the value's and the stage's guest
// addresses and the disc word's user-data offset.
struct ProgramDisc {
  std::string cue;
  uint32_t value = 0, stage = 0;
  uint64_t disc_word = 0;
};

ProgramDisc make_program_disc(const TempDir &dir, const std::string &name, const std::string &exe_path,
                              const std::string &symbols) {
  ProgramDisc d;
  const std::string src = dir.file(name + ".src");
  fs::create_directories(src);
  testsupport::write_text(src + "/SYSTEM.CNF", "BOOT = cdrom:\\PSX.EXE;1\r\nTCB = 4\r\n");
  fs::copy_file(exe_path, src + "/PSX.EXE");
  const auto r = testsupport::run_tool("discmaker.py", {"disc", "--dir", src, "--out", dir.file(name)});
  EXPECT_EQ(r.status, 0) << r.output;
  d.cue = dir.file(name + "/disc.cue");
  const auto sym = testsupport::read_symbols(symbols);
  d.value = sym.at("mods_value");
  d.stage = sym.at("mods_stage");
  const std::vector<uint8_t> exe = testsupport::read_file(exe_path);
  const uint32_t t_addr = exe[0x18] | exe[0x19] << 8 | exe[0x1A] << 16 | uint32_t(exe[0x1B]) << 24;
  PS1::ISOReader iso;
  PS1::ISOFileEntry entry;
  EXPECT_TRUE(iso.Open(d.cue) && iso.FindFile("PSX.EXE", entry));
  d.disc_word = uint64_t(entry.lba) * 2048 + 2048 + (sym.at("mods_disc_word") - t_addr);
  return d;
}

// The program as it runs through, and the one that holds for the debug server.
class ModRuntimeEndToEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    show_ = new ProgramDisc(make_program_disc(*dir_, "show", MODS_SHOW_EXE, MODS_SHOW_SYM));
    hold_ = new ProgramDisc(make_program_disc(*dir_, "hold", MODS_HOLD_EXE, MODS_HOLD_SYM));
  }
  static void TearDownTestSuite() {
    delete hold_;
    delete show_;
    delete dir_;
  }

  // The run folder: this binary linked in, the game's configuration and one package whose two
  // writes guard the given bytes.
  void prepare(const std::string &value_guard, const std::string &disc_guard, const ProgramDisc &disc = *show_) {
    ASSERT_EQ(link(s_self.c_str(), run_.file("ferrule").c_str()), 0) << s_self;
    testsupport::write_text(run_.file(".gitignore"), "");
    testsupport::write_text(run_.file("game.toml"), kGameToml);
    modtest::ManifestBuilder b = modtest::ManifestBuilder::base();
    b.drop("target").drop("feature").drop("option").set("id", "\"show\"");
    b.add("target", "game_id = \"FERRULE_MODS\"");
    b.add("feature", "id = \"main\"\nname = \"Main\"\ndefault_enabled = true");
    b.add("patch", "feature = \"main\"\ntarget = \"main_exe\"\naddress = " + std::to_string(disc.value) +
                       "\nexpected = \"" + value_guard + "\"\nreplace = \"88776655\"");
    b.add("patch", "feature = \"main\"\ntarget = \"disc_user\"\noffset = " + std::to_string(disc.disc_word) +
                       "\nexpected = \"" + disc_guard + "\"\nreplace = \"fe0fdcba\"");
    const fs::path package = fs::path(run_.path()) / "mods" / "packages" / "show" / "1.0.0";
    fs::create_directories(package);
    testsupport::write_text((package / "manifest.toml").string(), b.text());
  }
  // hold: "-", or "save" or "release" for the held program.
  Boot boot(const ProgramDisc &disc = *show_, const std::string &hold = "-") {
    const std::string out = run_.file("run.txt");
    const auto r = testsupport::run(
        {run_.file("ferrule"), "--mods-child", run_.path(), disc.cue, out, hold, std::to_string(disc.stage)});
    Boot result;
    result.output = r.output;
    EXPECT_EQ(r.status, 0) << r.output;
    std::ifstream in(out, std::ios::binary);
    if (!(in >> result.status) || in.get() != '\n') {
      ADD_FAILURE() << "no result from the run:\n" << r.output;
      return result;
    }
    result.text.assign(std::istreambuf_iterator<char>(in), {});
    return result;
  }
  static size_t count(const std::string &text, const std::string &pattern) {
    const std::regex re(pattern);
    return size_t(std::distance(std::sregex_iterator(text.begin(), text.end(), re), std::sregex_iterator()));
  }

  TempDir run_;
  static TempDir *dir_;
  static ProgramDisc *show_, *hold_;
};
TempDir *ModRuntimeEndToEnd::dir_ = nullptr;
ProgramDisc *ModRuntimeEndToEnd::show_ = nullptr;
ProgramDisc *ModRuntimeEndToEnd::hold_ = nullptr;

// Both changes reach the program, the RAM one once: the value put back is not written again.
TEST_F(ModRuntimeEndToEnd, APackagePatchesTheProgramAtItsEntryAndOnTheDisc) {
  prepare("44332211", "dec0150d");
  const Boot r = boot();
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.text, kBanner + "mods: value 55667788 disc badc0ffe\nmods: again 11223344\nbios: shell returned 0\n")
      << r.output;
  EXPECT_EQ(count(r.output, "ferrule: applied mod plan " + kFingerprint + "\n"), 1u) << r.output;
  EXPECT_EQ(count(r.output, "rejected"), 0u) << r.output;
  EXPECT_TRUE(fs::exists(run_.file("mods/state.toml")));
}

// Each guard refuses its own part only: the RAM write at the entry, or disc patching.
TEST_F(ModRuntimeEndToEnd, AWrongGuardLeavesItsPartUnmodified) {
  char addr[16];
  std::snprintf(addr, sizeof addr, "0x%08X", show_->value + 3);
  const uint64_t word = show_->disc_word;
  const struct {
    const char *what;
    std::string value_guard, disc_guard, shown, line;
    size_t applied;
  } cases[] = {
      {"the RAM guard", "44332299", "dec0150d", "value 11223344 disc badc0ffe",
       "ferrule: mod plan " + kFingerprint + " rejected at " + addr + " \\(expected-byte guard failed; booting unmodified\\)\n",
       0},
      {"the disc guard", "44332211", "dec01500", "value 55667788 disc d15c0de",
       "ferrule: disc mod plan " + kFingerprint + " rejected at LBA " + std::to_string(word / 2048) + "\\+" +
           std::to_string(word % 2048 + 3) + " \\(expected-byte guard failed; disc overlay disabled\\)\n",
       1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(run_.path() + "/mods");
    fs::remove(run_.file("ferrule"));
    prepare(c.value_guard, c.disc_guard);
    const Boot r = boot();
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.text, kBanner + "mods: " + c.shown + "\nmods: again 11223344\nbios: shell returned 0\n") << r.output;
    EXPECT_EQ(count(r.output, c.line), 1u) << r.output;
    EXPECT_EQ(count(r.output, "rejected"), 1u) << r.output;
    EXPECT_EQ(count(r.output, "ferrule: applied mod plan"), c.applied) << r.output;
  }
}

// The snapshot, taken while the program holds after its first line, has the value's stock bytes
// again (the program put them back). Loaded at the start of a new run, before the entry, it passes
// the guard and the plan is written again: the program, let go, prints the patched value.
TEST_F(ModRuntimeEndToEnd, ASnapshotLoadedBeforeTheEntryWritesThePlanAgain) {
  prepare("44332211", "dec0150d", *hold_);
  const Boot saved = boot(*hold_, "save");
  ASSERT_EQ(saved.status, 0) << saved.output;
  EXPECT_EQ(saved.text, kBanner + "mods: value 55667788 disc badc0ffe\nmods: again 11223344\nbios: shell returned 0\n")
      << saved.output;
  ASSERT_NE(saved.output.find("savestate: SAVED slot 0 @ pc=0x"), std::string::npos) << saved.output;
  setenv("PSX_LOAD_SLOT", "0", 1);
  const Boot loaded = boot(*hold_, "release");
  unsetenv("PSX_LOAD_SLOT");
  ASSERT_EQ(loaded.status, 0) << loaded.output;
  EXPECT_NE(loaded.output.find("ferrule: PSX_LOAD_SLOT=0 staged\n"), std::string::npos) << loaded.output;
  EXPECT_EQ(count(loaded.output, "ferrule: reapplied mod plan " + kFingerprint + " after savestate restore\n"), 1u)
      << loaded.output;
  EXPECT_EQ(count(loaded.output, "ferrule: applied mod plan"), 0u) << loaded.output;
  EXPECT_EQ(loaded.text, kBanner + "mods: value 55667788 disc badc0ffe\nmods: again 55667788\nbios: shell returned 0\n")
      << loaded.output;
}

}  // namespace

int main(int argc, char **argv) {
  s_self = fs::absolute(argv[0]).string();
  if (argc == 7 && std::string(argv[1]) == "--mods-child")
    return mods_child(argv[2], argv[3], argv[4], argv[5], uint32_t(std::stoul(argv[6])));
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
