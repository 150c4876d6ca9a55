// The command line, the configuration layers, and BIOS and disc selection as a user meets them: a
// copy of the test build of the product in a folder of its own (so settings.toml, bios.cfg and
// disc.cfg beside it are the test's), run headless from another folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "cdrom/crc32.h"
#include "tests/app/product_child.h"

namespace {

namespace fs = std::filesystem;
using productchild::Child;
using productchild::has;

class Product : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(exe_dir());
    fs::create_directories(work());
    fs::copy_file(FERRULE_STANDIN_PRODUCT, exe(), fs::copy_options::overwrite_existing);
    fs::permissions(exe(), fs::perms::owner_all);
    fs::copy_file(APP_END_ROM, work() + "/end.rom");
    rom_ = work() + "/end.rom";
  }
  std::string exe_dir() const { return dir_.file("install"); }
  std::string exe() const { return exe_dir() + "/ferrule"; }
  std::string work() const { return dir_.file("work"); }
  std::string cards() const { return dir_.file("cards"); }
  // Runs the copy in the work folder; --headless and a card folder unless the test passes its own.
  Child run(std::vector<std::string> args, const std::vector<std::string> &env = {}) {
    return productchild::run_program(exe(), work(), args, env);
  }
  void beside_exe(const std::string &name, const std::string &text) { testsupport::write_text(exe_dir() + "/" + name, text); }
  testsupport::TempDir dir_;
  std::string rom_;
};

TEST_F(Product, CommandLine) {
  fs::copy_file(rom_, work() + "/my bios.bin");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> out, err, not_err;
  };
  const std::string loads = "ferrule runtime: loading BIOS from ";
  const std::string surplus = "ferrule: ignoring unexpected positional argument after BIOS selection: ";
  const Case cases[] = {
      {{"--headless", "--bios", "my", "bios.bin"}, 0, {loads + work() + "/my bios.bin\n"}, {}, {surplus}},
      {{"--headless", "--bios", rom_, "surplus.bin"}, 0, {loads + rom_ + "\n"}, {surplus + "surplus.bin\n"}, {}},
      {{"--headless", rom_}, 0, {loads + rom_ + "\n"}, {}, {surplus}},
      {{"--headless", "--renderer", "software", "--bios", rom_}, 0, {"ferrule: renderer backend requested: software\n"}, {}, {}},
      {{"--headless", "--renderer", "metal", "--bios", rom_}, 0, {"ferrule: renderer backend requested: opengl\n"}, {}, {}},
      {{"--headless", "--debug-port", "4370", "--bios", rom_}, 0, {loads + rom_ + "\n"}, {}, {surplus}},
      {{"--headless", "--bios"}, 1, {}, {"ferrule: headless \xE2\x80\x94 cannot prompt for '", "ferrule: no BIOS selected; exiting.\n"}, {}},
      // a named file that is not there is said to be missing before the picker is asked
      {{"--headless", "--bios", "nope.bin"}, 1, {},
       {"BIOS Image Not Found: \"nope.bin\" does not exist.\n", "ferrule: no BIOS selected; exiting.\n"},
       {"BIOS Mismatch"}},
  };
  for (const Case &c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--memcard-dir", cards()});
    const Child r = run(args);
    std::string what;
    for (const auto &a : c.args) what += "[" + a + "]";
    EXPECT_EQ(r.status, c.status) << what << "\n" << r.out << r.err;
    for (const auto &s : c.out) EXPECT_TRUE(has(r.out, s)) << what << ": " << s << " not in\n" << r.out;
    for (const auto &s : c.err) EXPECT_TRUE(has(r.err, s)) << what << ": " << s << " not in\n" << r.err;
    for (const auto &s : c.not_err) EXPECT_FALSE(has(r.err, s)) << what << ": " << s << " in\n" << r.err;
  }
}

TEST_F(Product, SettingsBesideTheExecutableUnderTheCommandLine) {
  beside_exe("settings.toml", "[video]\nrenderer = \"software\"\n[bios]\npath = \"" + rom_ + "\"\n[memcard]\ndir = \"" +
                                  dir_.file("settings_cards") + "\"\n");
  Child r = run({"--headless"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "ferrule runtime: loading BIOS from " + rom_ + "\n")) << r.out;
  EXPECT_TRUE(has(r.out, "ferrule: renderer backend requested: software\n")) << r.out;
  EXPECT_TRUE(fs::exists(dir_.file("settings_cards/card1.mcd")));

  // the command line wins: renderer and card folder after the mod plan
  r = run({"--headless", "--renderer", "opengl", "--memcard-dir", cards()});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "ferrule: renderer backend requested: opengl\n")) << r.out;
  EXPECT_TRUE(has(r.out, "ferrule: CLI writable-state directory = " + cards() + "\n")) << r.out;
  EXPECT_TRUE(fs::exists(cards() + "/card1.mcd"));
}

TEST_F(Product, ABrokenSettingsFileIsSetAsideAndTheRunGoesOn) {
  beside_exe("settings.toml", "[video\nrenderer = \"software\"\n");
  const Child r = run({"--headless", "--bios", rom_, "--memcard-dir", cards()});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.err, "Settings file ignored: settings.toml has a TOML syntax error")) << r.err;
  EXPECT_TRUE(has(r.err, "The broken file was preserved as:\n" + exe_dir() + "/settings.toml.bad\n")) << r.err;
  EXPECT_TRUE(has(r.out, "ferrule: renderer backend requested: opengl\n")) << r.out;
  EXPECT_FALSE(fs::exists(exe_dir() + "/settings.toml"));
}

TEST_F(Product, GameConfigurationAndEnvironment) {
  testsupport::write_text(work() + "/CMakeLists.txt", "");
  testsupport::write_text(work() + "/game.toml",
                          "[game]\nname = \"Child Game\"\nexe = \"MAIN.EXE\"\nload_address = \"80010000\"\n"
                          "entry_pc = \"80010010\"\ntext_size = \"2000\"\nstack_base = \"801FFF00\"\n"
                          "[recompiler]\nseeds = \"seeds.txt\"\n[runtime]\nidle_skip = false\n");
  // game.toml is found in the current folder; no disc anywhere ends the run
  Child r = run({"--headless", "--bios", rom_, "--memcard-dir", cards()}, {"PSX_IDLE_SKIP=1"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "ferrule: idle_skip enabled (environment override)\n")) << r.out;
  EXPECT_TRUE(has(r.out, "ferrule: loaded game config " + work() + "/game.toml (Child Game, )\n")) << r.out;
  EXPECT_TRUE(has(r.err, "Child Game \xE2\x80\x94 game disc image needed")) << r.err;
  EXPECT_TRUE(has(r.err, "ferrule: no disc image selected; exiting.\n")) << r.err;

  testsupport::write_text(work() + "/broken.toml", "[game]\nname = 3\n");
  r = run({"--headless", "--game", "broken.toml", "--bios", rom_});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.err, "ferrule: failed to load --game " + work() + "/broken.toml: ")) << r.err;
}

TEST_F(Product, BiosAcceptedBySizeAndCrc) {
  std::vector<uint8_t> forged(524288);
  for (size_t i = 0; i < forged.size(); ++i) forged[i] = static_cast<uint8_t>(i * 7 + 3);
  testsupport::write_file(work() + "/forged.bin", forged);
  std::vector<uint8_t> flipped = testsupport::read_file(rom_);
  ASSERT_EQ(flipped.size(), 524288u);
  flipped[100] ^= 0x40;
  testsupport::write_file(work() + "/flipped.bin", flipped);

  struct Case {
    const char *file;
    uint64_t size;
    uint32_t crc;
  } cases[] = {
      {"forged.bin", 524288, crc32_compute(forged.data(), forged.size())},
      {"flipped.bin", 524288, crc32_compute(flipped.data(), flipped.size())},
  };
  for (const Case &c : cases) {
    const Child r = run({"--headless", "--bios", c.file, "--memcard-dir", cards()});
    EXPECT_EQ(r.status, 1) << c.file << "\n" << r.out << r.err;
    char expected[160];
    std::snprintf(expected, sizeof expected,
                  "BIOS Mismatch: That BIOS (%llu bytes, CRC32 %08X) is not an image this build was compiled from.\n\n"
                  "This build accepts: ",
                  static_cast<unsigned long long>(c.size), c.crc);
    EXPECT_TRUE(has(r.err, expected)) << c.file << ": " << expected << " not in\n" << r.err;
    EXPECT_TRUE(has(r.err, "SIAppEnd (512 KB)")) << r.err;
    EXPECT_TRUE(has(r.err, "ferrule: no BIOS selected; exiting.\n")) << r.err;
    EXPECT_FALSE(has(r.out, "ferrule runtime: executing from")) << c.file;
  }
}

// A file of a size no image of the build has is never read: the warning says the size is wrong
// rather than show a CRC-32 it did not take.
TEST_F(Product, BiosOfAnotherSizeIsRefusedByItsSize) {
  for (const size_t size : {size_t(0), size_t(1000), size_t(4096), size_t(524289)}) {
    const std::string file = "size" + std::to_string(size) + ".bin";
    testsupport::write_file(work() + "/" + file, std::vector<uint8_t>(size, 0x5A));
    const Child r = run({"--headless", "--bios", file, "--memcard-dir", cards()});
    EXPECT_EQ(r.status, 1) << file << "\n" << r.out << r.err;
    EXPECT_TRUE(has(r.err, "BIOS Mismatch: That BIOS (" + std::to_string(size) +
                               " bytes) is not an image this build was compiled from: none of them has that size.\n\n"
                               "This build accepts: "))
        << file << "\n" << r.err;
    EXPECT_TRUE(has(r.err, "SIAppEnd (512 KB)")) << r.err;
    EXPECT_FALSE(has(r.err, "CRC32")) << file << "\n" << r.err;
    EXPECT_TRUE(has(r.err, "ferrule: no BIOS selected; exiting.\n")) << r.err;
  }
}

TEST_F(Product, BiosCfgBesideTheExecutable) {
  beside_exe("bios.cfg", rom_ + "\r\nsecond line\n");
  Child r = run({"--headless", "--memcard-dir", cards()});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "ferrule runtime: loading BIOS from " + rom_ + "\n")) << r.out;

  // a remembered file that has gone: the picker, which headless cannot show
  beside_exe("bios.cfg", work() + "/gone.rom\n");
  r = run({"--headless", "--memcard-dir", cards()});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_TRUE(has(r.err, "Supply it on the command line:  --bios <path>")) << r.err;
  EXPECT_TRUE(fs::exists(exe_dir() + "/bios.cfg"));  // left in place
}

// A data track with SYSTEM.CNF, and a cue sheet that adds an audio track, made by discmaker.
class ProductDisc : public Product {
 protected:
  void SetUp() override {
    Product::SetUp();
    const std::string src = dir_.file("src");
    fs::create_directories(src);
    testsupport::write_text(src + "/SYSTEM.CNF", "BOOT = cdrom:\\SLUS_123.45;1\r\n");
    iso_ = work() + "/good.iso";
    auto t = testsupport::run_tool("discmaker.py", {"iso", "--dir", src, "--out", iso_});
    ASSERT_EQ(t.status, 0) << t.output;
    t = testsupport::run_tool("discmaker.py", {"raw", "--iso", iso_, "--out", work() + "/game.bin"});
    ASSERT_EQ(t.status, 0) << t.output;
    t = testsupport::run_tool("discmaker.py", {"audio", "--out", work() + "/game_02.bin", "--seconds", "1"});
    ASSERT_EQ(t.status, 0) << t.output;
    t = testsupport::run_tool("discmaker.py", {"cue", "--out", work() + "/game.cue", "--track", "game.bin",
                                               "MODE2/2352", "--track", "game_02.bin", "AUDIO"});
    ASSERT_EQ(t.status, 0) << t.output;
  }
  std::string iso_;
};

TEST_F(ProductDisc, Cases) {
  // a good image: mounted, identified, no warning
  Child r = run({"--headless", "--bios", rom_, "--memcard-dir", cards(), "--disc", iso_});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "ferrule: disc region NTSC-U (serial SLUS-12345)\n")) << r.out;
  EXPECT_FALSE(has(r.err, "Disc Image")) << r.err;

  // the cue sheet with its audio track, launched through its data file, mounts as the cue
  r = run({"--headless", "--bios", rom_, "--memcard-dir", cards(), "--disc", "game.cue"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "ferrule: disc region NTSC-U (serial SLUS-12345)\n")) << r.out;
  EXPECT_FALSE(has(r.err, "Disc Could Not Be Mounted")) << r.err;

  // a missing --disc: warned and not used, even with a good disc.cfg; without a game the run goes on
  beside_exe("disc.cfg", iso_ + "\n");
  r = run({"--headless", "--bios", rom_, "--memcard-dir", cards(), "--disc", "missing.iso"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.err, "Disc Image Not Found: ")) << r.err;
  EXPECT_TRUE(has(r.err, "\n\nSelected path:\n" + work() + "/missing.iso\n")) << r.err;
  EXPECT_FALSE(has(r.out, "ferrule: disc region")) << r.out;

  // a readable image without a file system: warned, then run anyway
  testsupport::write_file(work() + "/noise.img", std::vector<uint8_t>(64 * 2048, 0x33));
  r = run({"--headless", "--bios", rom_, "--memcard-dir", cards(), "--disc", "noise.img"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.err, "Disc Image Warning: ")) << r.err;
  EXPECT_TRUE(has(r.err, "The runtime will try to run it anyway.\n")) << r.err;
}

// Cue sheets the drive could not mount are refused before anything is said about the image, with
// the cue sheet, its line and what is wrong; without a game the BIOS then boots with an empty drive.
TEST_F(ProductDisc, CueSheetsTheDriveCannotMountAreRefused) {
  const std::string cue = testsupport::read_text(work() + "/game.cue");
  auto with_file = [&](const std::string &bin) {
    std::string text = cue;
    const size_t at = text.find("game.bin");
    return text.replace(at, 8, bin);
  };
  testsupport::write_text(work() + "/empty.cue", "");
  testsupport::write_text(work() + "/lost.cue", "FILE \"lost.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
  // cut in the middle of a line, beside its good data file
  fs::copy_file(work() + "/game.bin", work() + "/x.bin");
  testsupport::write_text(work() + "/x.cue", "FILE \"x.bin\" BINARY\n  TRAC");
  // the data file cut to 100,000 bytes
  std::vector<uint8_t> bin = testsupport::read_file(work() + "/game.bin");
  bin.resize(100000);
  testsupport::write_file(work() + "/short.bin", bin);
  testsupport::write_text(work() + "/short.cue", with_file("short.bin"));
  struct Case {
    const char *disc;
    std::string refusal;
  } cases[] = {
      {"empty.cue", "The cue sheet \"empty.cue\" names no FILE.\n\nSelected path:\n" + work() + "/empty.cue\n"},
      {"lost.cue", "The cue sheet \"lost.cue\" references files that are not next to it: \"lost.bin\".\n\n"
                   "Selected path:\n" + work() + "/lost.cue\n"},
      {"x.cue", "The cue sheet \"x.cue\" cannot be mounted: line 2 (TRAC) is not a cue sheet command (the sheet "
                "may have been cut short).\n\nSelected path:\n"},
      {"short.cue", "The cue sheet \"short.cue\" cannot be mounted: line 1 (FILE \"short.bin\" BINARY) names "
                    "\"short.bin\", which is 100000 bytes long, a whole number of neither 2352- nor 2048-byte "
                    "sectors: the file is cut short.\n\nSelected path:\n"},
  };
  for (const Case &c : cases) {
    const Child r = run({"--headless", "--bios", rom_, "--memcard-dir", cards(), "--disc", c.disc});
    EXPECT_EQ(r.status, 0) << c.disc << "\n" << r.out << r.err;
    EXPECT_TRUE(has(r.err, "Disc Image Not Usable: " + c.refusal)) << c.disc << "\n" << r.err;
    EXPECT_FALSE(has(r.err, "found and verified")) << c.disc << "\n" << r.err;
    EXPECT_FALSE(has(r.err, "Disc Image Warning")) << c.disc << "\n" << r.err;
    EXPECT_FALSE(has(r.out, "ferrule: disc region")) << c.disc << "\n" << r.out;
    EXPECT_TRUE(has(r.out, "the guest jumped to address 0x00000000")) << c.disc;
  }
}

}  // namespace
