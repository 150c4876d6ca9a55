// The executable a disc boots, read for a game.toml that leaves it to the disc: SYSTEM.CNF's BOOT
// line, the file through ISO 9660 (as an ISO and as a cue sheet with its BIN), its header, and
// what is said when any of it is missing.
#include "app/disc_boot_exe.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "tests/config/exe_fixture.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

// Checks the disc reader from the parser outwards. The first test gives SYSTEM.CNF texts straight
// to system_cnf_boot_file, and the later ones build real images in a temporary folder through the
// DiscImages fixture and read them with read_disc_boot_exe. A result carries the disc path plus
// either a header or a reason in why. The last test goes through disc_boot_reader, which binds the
// run's own disc first and takes the configured list when called.
TEST(DiscBootExe, BootLineOfSystemCnf) {
  // The key matches in either case but must be BOOT exactly, and the first such line wins. Device,
  // leading backslashes, version and trailing blanks are dropped while inner folders stay, so
  // CDROM0:\\BIN\MAIN.EXE;1 gives BIN\MAIN.EXE. No BOOT line gives the default PSX.EXE, but a BOOT
  // line without a name gives an empty string, which the reader reports as its own error.
  const std::pair<const char *, const char *> cases[] = {
      {"BOOT = cdrom:\\SLUS_123.45;1\r\nTCB = 4\r\n", "SLUS_123.45"},
      {"TCB = 4\nboot=CDROM0:\\\\BIN\\MAIN.EXE;1  \n", "BIN\\MAIN.EXE"},
      {"BOOT = cdrom:PSX.EXE\n", "PSX.EXE"},
      {"BOOT = cdrom:\\FIRST.EXE;1\nBOOT = cdrom:\\SECOND.EXE;1\n", "FIRST.EXE"},
      {"BOOT2 = cdrom:\\OTHER.EXE;1\nTCB = 4\n", "PSX.EXE"},  // no BOOT line
      {"", "PSX.EXE"},
      {"BOOT = cdrom:\\;1\r\n", ""},
  };
  for (const auto &[cnf, name] : cases) EXPECT_EQ(system_cnf_boot_file(cnf), name) << cnf;
}

class DiscImages : public ::testing::Test {
 protected:
  // An ISO 9660 image holding files (name to bytes; "DIR/NAME" makes the folder), made by discmaker.
  std::string iso(const std::string &name, const std::map<std::string, std::vector<uint8_t>> &files) {
    const std::string src = dir_.file(name + ".src");
    fs::create_directories(src);
    for (const auto &[file, bytes] : files) {
      // For a name without a folder the parent is src itself, so this does nothing.
      fs::create_directories(fs::path(src + "/" + file).parent_path());
      testsupport::write_file(src + "/" + file, bytes);
    }
    const auto r = testsupport::run_tool("discmaker.py", {"iso", "--dir", src, "--out", dir_.file(name)});
    // ASSERT_EQ needs a function returning void, so a failed tool is only recorded here and the
    // caller still gets the path.
    EXPECT_EQ(r.status, 0) << r.output;
    return dir_.file(name);
  }
  static std::vector<uint8_t> text(const std::string &s) { return {s.begin(), s.end()}; }
  // GoogleTest builds a new fixture for each test, so two tests can both use the name folder.iso.
  testsupport::TempDir dir_;
};

TEST_F(DiscImages, TheBootExecutableAndItsHeader) {
  exefixture::ExeFields f;
  f.load = 0x80020000;
  f.pc = 0x80020010;
  f.text_size = 0x1800;
  f.word38 = 0x801FFF00;
  const std::vector<uint8_t> exe = exefixture::make_exe(f);
  const std::vector<uint8_t> cnf = text("BOOT = cdrom:\\SLUS_123.45;1\r\nTCB = 4\r\n");
  const std::string plain = iso("plain.iso", {{"SYSTEM.CNF", cnf}, {"SLUS_123.45", exe}});
  // the same as a cue sheet with its raw BIN
  auto r = testsupport::run_tool("discmaker.py", {"raw", "--iso", plain, "--out", dir_.file("game.bin")});
  ASSERT_EQ(r.status, 0) << r.output;
  // The sheet names its track by bare file name, so game.bin has to be in the same folder as
  // game.cue.
  r = testsupport::run_tool("discmaker.py", {"cue", "--out", dir_.file("game.cue"), "--track", "game.bin", "MODE2/2352"});
  ASSERT_EQ(r.status, 0) << r.output;
  const struct {
    std::string disc, boot;
  } cases[] = {
      {plain, "SLUS_123.45"},
      {dir_.file("game.cue"), "SLUS_123.45"},
      {iso("folder.iso", {{"SYSTEM.CNF", text("BOOT=cdrom0:\\BIN\\MAIN.EXE;1\n")}, {"BIN/MAIN.EXE", exe}}), "MAIN.EXE"},
      {iso("nocnf.iso", {{"PSX.EXE", exe}}), "PSX.EXE"},
  };
  for (const auto &c : cases) {
    const FerruleV4::DiscBootExe got = read_disc_boot_exe(c.disc);
    EXPECT_EQ(got.disc, fs::path(c.disc));
    EXPECT_EQ(got.boot_name, c.boot) << c.disc;
    // Must stop the test on failure, because the lines below dereference header.
    ASSERT_TRUE(got.header) << c.disc << ": " << got.why;
    EXPECT_EQ(got.header->load_address, 0x80020000u);
    EXPECT_EQ(got.header->initial_pc, 0x80020010u);
    EXPECT_EQ(got.header->text_size, 0x1800u);
    EXPECT_EQ(got.header->reserved1[0], 0x801FFF00u);
  }
}

TEST_F(DiscImages, WhatIsSaidWhenThereIsNone) {
  // 64 sectors of 2048 bytes reach past sector 16, where ISO 9660 volume descriptors begin, so the
  // content is refused and not a short file.
  testsupport::write_file(dir_.file("noise.img"), std::vector<uint8_t>(64 * 2048, 0x33));
  fs::create_directories(dir_.file("folder.iso"));
  const std::vector<uint8_t> cnf = text("BOOT = cdrom:\\SLUS_123.45;1\r\n");
  // The last image is 2048 + 0x200001 = 2099201 bytes, one more than a 2048-byte header with 2 MiB
  // behind it. Its bytes are all zero, yet the size is what gets reported, so that check comes
  // before the magic one.
  const struct {
    std::string disc, why;
  } cases[] = {
      {dir_.file("none.iso"), "there is no such file"},
      {dir_.file("folder.iso"), "it is a folder"},
      {dir_.file("noise.img"), "it has no ISO 9660 file system"},
      {iso("gone.iso", {{"SYSTEM.CNF", cnf}}), "the boot file SLUS_123.45 named by SYSTEM.CNF is not on the disc"},
      {iso("empty.iso", {{"SYSTEM.CNF", text("BOOT = cdrom:\\;1\r\n")}}), "the BOOT line of SYSTEM.CNF names no file"},
      {iso("bare.iso", {{"README.TXT", text("x")}}), "it has neither SYSTEM.CNF nor PSX.EXE"},
      {iso("notexe.iso", {{"SYSTEM.CNF", cnf}, {"SLUS_123.45", std::vector<uint8_t>(4096, 'x')}}),
       "SLUS_123.45: Invalid magic identifier. Expected 'PS-X EXE', got 'xxxxxxxx'"},
      {iso("huge.iso", {{"SYSTEM.CNF", cnf}, {"SLUS_123.45", std::vector<uint8_t>(2048 + 0x200001)}}),
       "the boot file SLUS_123.45 is 2099201 bytes, more than a PS-X EXE can hold"},
  };
  for (const auto &c : cases) {
    const FerruleV4::DiscBootExe got = read_disc_boot_exe(c.disc);
    // The path is filled in on failure too, even for a file that does not exist.
    EXPECT_EQ(got.disc, fs::path(c.disc));
    EXPECT_FALSE(got.header) << c.disc;
    EXPECT_EQ(got.why, c.why) << c.disc;
  }
}

TEST_F(DiscImages, TheRunsDiscComesBeforeGameTomlsList) {
  exefixture::ExeFields f;
  const std::string cli = iso("cli.iso", {{"SYSTEM.CNF", text("BOOT = cdrom:\\CLI.EXE;1\n")}, {"CLI.EXE", exefixture::make_exe(f)}});
  // With no SYSTEM.CNF this disc boots PSX.EXE, so the boot name alone tells which of the two
  // discs was read.
  const std::string listed = iso("listed.iso", {{"PSX.EXE", exefixture::make_exe(f)}});
  EXPECT_EQ(disc_boot_reader(cli)({listed}).boot_name, "CLI.EXE");
  // An empty run disc hands over to the list, whose first entry is taken although cli would also
  // boot.
  EXPECT_EQ(disc_boot_reader("")({listed, cli}).boot_name, "PSX.EXE");
  const FerruleV4::DiscBootExe none = disc_boot_reader("")({});
  EXPECT_TRUE(none.disc.empty());
  EXPECT_EQ(none.why, "no disc to read the executable from (give --disc, or [game] disc in game.toml)");
}

}  // namespace
