// The text image guard: where the image comes from, the boot file named by SYSTEM.CNF, and the
// message printed in each case.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/bus/memory.h"
#include "ramcode/text_guard.h"
#include "tests/support/test_support.h"

namespace {

// A disc held in memory.
class FakeDisc : public ferrule::TextGuardDisc {
 public:
  bool opens = true;
  std::map<std::string, std::vector<uint8_t>> files;
  std::map<std::string, uint32_t> claimed;  // a size the directory gives instead of the real one
  std::vector<std::string> reads;
  bool open(const std::string &) override { return opens; }
  bool find(const std::string &name, uint32_t &size) override {
    auto it = files.find(name);
    if (it == files.end()) return false;
    size = (uint32_t)it->second.size();
    if (auto c = claimed.find(name); c != claimed.end()) size = c->second;
    return true;
  }
  uint64_t read(const std::string &name, uint8_t *dst, uint64_t max) override {
    reads.push_back(name);
    auto it = files.find(name);
    if (it == files.end()) return 0;
    const uint64_t n = std::min<uint64_t>(max, it->second.size());
    std::copy(it->second.begin(), it->second.begin() + (long)n, dst);
    return n;
  }
};

std::vector<uint8_t> exe_of(size_t body, uint8_t fill) {
  std::vector<uint8_t> v(2048 + body, fill);
  std::copy_n("PS-X EXE", 8, v.begin());
  return v;
}

// A file of that length that holds only the EXE header: the rest is a hole.
void write_sparse_exe(const std::string &path, off_t length) {
  testsupport::write_file(path, exe_of(0, 0));
  ASSERT_EQ(truncate(path.c_str(), length), 0) << path;
}

std::string arm(const char *exe, const char *disc_path, FakeDisc &disc) {
  testing::internal::CaptureStdout();
  ferrule::arm_text_image_guard_from(exe, 0x80010000u, disc_path, disc);
  return testing::internal::GetCapturedStdout();
}

TEST(TextGuard, LocalExeBodyIsRegistered) {
  testsupport::TempDir dir;
  testsupport::write_file(dir.file("GAME.EXE"), exe_of(0x800, 0x5A));
  FakeDisc disc;
  EXPECT_EQ(arm(dir.file("GAME.EXE").c_str(), "disc.cue", disc),
            "ferrule: text image guard armed (0x80010000..0x80010800, local EXE)\n");
  EXPECT_TRUE(dirty_ram_text_image_registered());
  EXPECT_TRUE(disc.reads.empty()) << "the disc is not read";
}

TEST(TextGuard, HeaderOnlyExeFallsBackToTheDisc) {
  testsupport::TempDir dir;
  testsupport::write_file(dir.file("SLUS_123.45"), exe_of(0, 0));
  FakeDisc disc;
  disc.files["SLUS_123.45"] = exe_of(0x1000, 1);
  EXPECT_EQ(arm(dir.file("SLUS_123.45").c_str(), "disc.cue", disc),
            "ferrule: text image guard armed (0x80010000..0x80011000, disc SLUS_123.45)\n");
}

TEST(TextGuard, MissingLocalExeIsTakenFromTheDiscByName) {
  FakeDisc disc;
  disc.files["SCES_000.01"] = exe_of(0x200, 2);
  disc.files["SYSTEM.CNF"] = {'x'};
  EXPECT_EQ(arm("/no/such/dir\\SCES_000.01", "disc.bin", disc),
            "ferrule: text image guard armed (0x80010000..0x80010200, disc SCES_000.01)\n");
  EXPECT_EQ(disc.reads, std::vector<std::string>{"SCES_000.01"}) << "SYSTEM.CNF is not read";
}

TEST(TextGuard, BootFileNamedBySystemCnf) {
  FakeDisc disc;
  const std::string cnf = "BOOT = cdrom:\\SLPS_999.99;1\r\nTCB = 4\r\nEVENT = 10\r\n";
  disc.files["SYSTEM.CNF"] = std::vector<uint8_t>(cnf.begin(), cnf.end());
  disc.files["SLPS_999.99"] = exe_of(0x10, 3);
  EXPECT_EQ(arm("", "disc.bin", disc), "ferrule: text image guard armed (0x80010000..0x80010010, disc SLPS_999.99)\n");
}

// A boot file in a folder of the disc, named with its folder by SYSTEM.CNF, through the real
// disc reader: the root holds no file of its name.
TEST(TextGuard, BootFileInAFolderOnARealImage) {
  testsupport::TempDir dir;
  std::filesystem::create_directories(dir.file("src/EXE"));
  testsupport::write_text(dir.file("src/SYSTEM.CNF"), "BOOT = cdrom:\\EXE\\MAIN.EXE;1\r\n");
  testsupport::write_file(dir.file("src/EXE/MAIN.EXE"), exe_of(0x800, 7));
  const auto r = testsupport::run_tool("discmaker.py", {"iso", "--dir", dir.file("src"), "--out", dir.file("disc.iso")});
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string iso = dir.file("disc.iso");
  for (const char *exe : {"", "/no/such/dir/MAIN.EXE"}) {
    testing::internal::CaptureStdout();
    arm_text_image_guard(exe, 0x80010000u, iso.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ferrule: text image guard armed (0x80010000..0x80010800, disc EXE/MAIN.EXE)\n")
        << exe;
  }
}

TEST(TextGuard, BootNameFromSystemCnfText) {
  struct Case {
    const char *cnf, *name;
  } cases[] = {
      {"BOOT = cdrom:\\SLUS_012.34;1\n", "SLUS_012.34"},
      {"boot=CDROM://dir\\MAIN.EXE\tx", "MAIN.EXE"},
      {"BOOT = cdrom:GAME.EXE", "GAME.EXE"},
      {"BOOT = cdrom:\\A B", "A"},
      {"no boot line", ""},
  };
  for (const Case &c : cases) EXPECT_EQ(ferrule::text_guard_boot_name(c.cnf), c.name) << c.cnf;
  EXPECT_EQ(ferrule::text_guard_boot_path("boot=CDROM://dir\\MAIN.EXE\tx"), "dir/MAIN.EXE");
  EXPECT_EQ(ferrule::text_guard_boot_path("BOOT = cdrom:\\SLUS_012.34;1\n"), "SLUS_012.34");
  EXPECT_EQ(ferrule::text_guard_boot_name("BOOT=cdrom:" + std::string(80, 'N')).size(), 65u);
}

TEST(TextGuard, NothingToArmPrintsTheWarning) {
  FakeDisc disc;
  disc.opens = false;
  const std::string warning =
      "ferrule: WARNING: text image guard NOT armed (no local EXE, no disc boot EXE) — native text dispatch will "
      "be conservative\n";
  EXPECT_EQ(arm(nullptr, nullptr, disc), warning);
  EXPECT_EQ(arm("", "disc.cue", disc), warning) << "a disc that does not open";
  disc.opens = true;
  disc.files["SYSTEM.CNF"] = {'B'};
  EXPECT_EQ(arm("", "disc.cue", disc), warning) << "no boot file named";
  // The entry point that reads a real disc image: no EXE and no disc.
  testing::internal::CaptureStdout();
  arm_text_image_guard("", 0x80010000u, "");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), warning);
}

constexpr const char *kNotArmed =
    "ferrule: WARNING: text image guard NOT armed (no local EXE, no disc boot EXE) — native text dispatch will "
    "be conservative\n";

// An EXE file may hold the header and all of main RAM, no more; a larger one is refused without
// being read, named on stderr, and the disc is tried instead.
TEST(TextGuard, OversizedLocalExeIsRefused) {
  testsupport::TempDir dir;
  const off_t max = 2048 + 0x200000;
  write_sparse_exe(dir.file("FULL.EXE"), max);
  FakeDisc disc;
  EXPECT_EQ(arm(dir.file("FULL.EXE").c_str(), nullptr, disc),
            "ferrule: text image guard armed (0x80010000..0x80210000, local EXE)\n");

  struct Case {
    const char *name;
    off_t length;
  } cases[] = {{"ONE.EXE", max + 1}, {"HUGE.EXE", off_t{3} << 30}};
  for (const Case &c : cases) {
    write_sparse_exe(dir.file(c.name), c.length);
    testing::internal::CaptureStderr();
    EXPECT_EQ(arm(dir.file(c.name).c_str(), nullptr, disc), kNotArmed) << c.name;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(dir.file(c.name) + " is " + std::to_string(c.length) + " bytes"), std::string::npos) << err;
  }
  disc.files["HUGE.EXE"] = exe_of(0x100, 4);
  testing::internal::CaptureStderr();
  EXPECT_EQ(arm(dir.file("HUGE.EXE").c_str(), "disc.cue", disc),
            "ferrule: text image guard armed (0x80010000..0x80010100, disc HUGE.EXE)\n");
  testing::internal::GetCapturedStderr();
}

// A local EXE that is a FIFO or a folder is passed over for the disc, never opened (a FIFO
// nobody writes to would block the open; the alarm ends a run that hangs).
TEST(TextGuard, LocalExeThatIsNoRegularFileIsTakenFromTheDisc) {
  testsupport::TempDir dir;
  ASSERT_EQ(mkfifo(dir.file("PIPE.EXE").c_str(), 0600), 0);
  std::filesystem::create_directory(dir.file("DIR.EXE"));
  FakeDisc disc;
  disc.files["PIPE.EXE"] = exe_of(0x100, 5);
  disc.files["DIR.EXE"] = exe_of(0x200, 6);
  alarm(60);
  EXPECT_EQ(arm(dir.file("PIPE.EXE").c_str(), "disc.cue", disc),
            "ferrule: text image guard armed (0x80010000..0x80010100, disc PIPE.EXE)\n");
  EXPECT_EQ(arm(dir.file("DIR.EXE").c_str(), "disc.cue", disc),
            "ferrule: text image guard armed (0x80010000..0x80010200, disc DIR.EXE)\n");
  alarm(0);
}

// A directory record may claim any size up to 4 GiB: a boot file larger than an EXE can be is
// neither allocated nor read.
TEST(TextGuard, DiscBootFileClaimingAHugeSizeIsRefused) {
  FakeDisc disc;
  disc.files["SLUS_000.01"] = exe_of(0x100, 5);
  disc.claimed["SLUS_000.01"] = 0xFFFFF800u;
  testing::internal::CaptureStderr();
  EXPECT_EQ(arm("SLUS_000.01", "disc.cue", disc), kNotArmed);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("disc.cue:SLUS_000.01 is 4294965248 bytes"), std::string::npos) << err;
  EXPECT_TRUE(disc.reads.empty()) << "the boot file is not read";
}

// The same through the real disc reader: an ISO image whose directory record of the boot file
// was patched to claim nearly 4 GiB.
TEST(TextGuard, PatchedDirectoryRecordOnARealImage) {
  testsupport::TempDir dir;
  std::filesystem::create_directories(dir.file("src"));
  testsupport::write_text(dir.file("src/SYSTEM.CNF"), "BOOT = cdrom:\\SLUS_000.01;1\r\n");
  testsupport::write_file(dir.file("src/SLUS_000.01"), exe_of(0x800, 6));
  auto r = testsupport::run_tool("discmaker.py", {"iso", "--dir", dir.file("src"), "--out", dir.file("disc.iso")});
  ASSERT_EQ(r.status, 0) << r.output;
  std::vector<uint8_t> iso = testsupport::read_file(dir.file("disc.iso"));
  const std::string id = "SLUS_000.01;1";
  size_t at = 0, patched = 0;
  while ((at = std::string(iso.begin(), iso.end()).find(id, at)) != std::string::npos) {
    // the identifier begins 33 bytes into its record; the size is both-endian at 10
    if (at >= 33 && iso[at - 1] == id.size()) {
      uint8_t *rec = &iso[at - 33];
      const uint32_t huge = 0xFFFFF800u;
      std::memcpy(rec + 10, &huge, 4);
      for (int i = 0; i < 4; ++i) rec[14 + i] = (uint8_t)(huge >> (24 - 8 * i));
      ++patched;
    }
    at += id.size();
  }
  ASSERT_GE(patched, 1u);
  testsupport::write_file(dir.file("disc.iso"), iso);

  const std::string iso_path = dir.file("disc.iso");
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  arm_text_image_guard("", 0x80010000u, iso_path.c_str());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), kNotArmed);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find(iso_path + ":SLUS_000.01 is 4294965248 bytes"), std::string::npos) << err;
}

}  // namespace
