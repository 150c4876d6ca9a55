// Fingerprints of executables and disc images (plain files, cue sheets by their data file, CHD
// images by their raw sectors), the stock ranges of overlays in both addressings over ISO, raw
// BIN and CHD images, the cue sheet's FILE line, and every failure's message.
#include <gtest/gtest.h>
#include <unistd.h>
#include <sys/wait.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "mods/mod_runtime_internal.h"
#include "tests/mods/runtime_fixture.h"

using namespace FerruleV4;
using modtest::sha256_hex;
using modtest::slice;
using testsupport::TempDir;
namespace fs = std::filesystem;

namespace {

// Bytes that differ at every position of a few sectors, so a range read from the wrong place shows.
std::vector<uint8_t> counting(size_t n, unsigned seed) {
  std::vector<uint8_t> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = uint8_t((i * 131 + seed + i / 256) & 0xFF);
  return out;
}

std::string file_digest(const fs::path &path, std::string *error = nullptr) {
  std::string out = "not set", why;
  if (!sha256_file(path, out, &why)) {
    if (error) *error = why;
    return "failed";
  }
  return out;
}

std::string range_digest(const fs::path &disc, ModPatchTarget target, uint64_t offset, uint64_t length,
                         std::string *error = nullptr) {
  std::string out, why;
  if (!sha256_disc_range(disc, target, offset, length, out, &why)) {
    if (error) *error = why;
    return "failed";
  }
  return out;
}

class RuntimeHash : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    disc_ = new modtest::Disc(modtest::make_disc(*dir_, "game", {{"DATA.BIN", counting(40000, 7)}}, true));
  }
  static void TearDownTestSuite() {
    delete disc_;
    delete dir_;
  }
  static TempDir *dir_;
  static modtest::Disc *disc_;
};
TempDir *RuntimeHash::dir_ = nullptr;
modtest::Disc *RuntimeHash::disc_ = nullptr;

TEST_F(RuntimeHash, WholeFilesAndImages) {
  TempDir d;
  testsupport::write_text(d.file("empty.exe"), "");
  EXPECT_EQ(file_digest(d.file("empty.exe")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(file_digest(""), "");  // no executable: success with no digest

  // Larger than one read block.
  const std::vector<uint8_t> big = counting(1048576 * 2 + 5, 3);
  testsupport::write_file(d.file("big.exe"), big);
  EXPECT_EQ(file_digest(d.file("big.exe")), sha256_hex(big));

  // A cue sheet by its data track, not its own text; the CHD by its raw sectors, which are the
  // BIN's bytes, whatever the case of its extension.
  const std::vector<uint8_t> bin = testsupport::read_file(disc_->bin);
  ASSERT_EQ(bin.size() % 2352, 0u);
  EXPECT_EQ(file_digest(disc_->cue), sha256_hex(bin));
  EXPECT_EQ(file_digest(disc_->chd), sha256_hex(bin));
  fs::copy_file(disc_->chd, d.file("GAME.CHD"));
  EXPECT_EQ(file_digest(d.file("GAME.CHD")), sha256_hex(bin));
  EXPECT_EQ(file_digest(disc_->iso), sha256_hex(testsupport::read_file(disc_->iso)));
}

TEST_F(RuntimeHash, WhatAFailedFingerprintSays) {
  TempDir d;
  testsupport::write_text(d.file("broken.chd"), "not a chd");
  const struct {
    std::string path, message;
  } cases[] = {
      {d.file("none.exe"), "cannot fingerprint image: " + d.file("none.exe")},
      {d.file("broken.chd"), "cannot decode image fingerprint: " + d.file("broken.chd")},
  };
  for (const auto &c : cases) {
    std::string why;
    EXPECT_EQ(file_digest(c.path, &why), "failed") << c.path;
    EXPECT_EQ(why, c.message);
  }
}

// disc_user offset 2040, 16 bytes: the last 8 user bytes of sector 0 and the first 8 of sector 1.
TEST_F(RuntimeHash, StockRangesInBothAddressings) {
  const std::vector<uint8_t> bin = testsupport::read_file(disc_->bin);
  const std::vector<uint8_t> iso = testsupport::read_file(disc_->iso);
  std::vector<uint8_t> across = slice(bin, 2064, 8);
  const std::vector<uint8_t> second = slice(bin, 2352 + 24, 8);
  across.insert(across.end(), second.begin(), second.end());
  // The sector holding the file's first bytes, in user data, over the three kinds of image.
  const uint64_t lba = 24;  // after the volume descriptors and the directory
  const struct {
    const char *what;
    std::string disc;
    ModPatchTarget target;
    uint64_t offset, length;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"user range across a sector over the BIN", disc_->cue, ModPatchTarget::disc_user, 2040, 16, across},
      {"the same over the ISO", disc_->iso, ModPatchTarget::disc_user, 2040, 16, slice(iso, 2040, 16)},
      {"the same over the CHD", disc_->chd, ModPatchTarget::disc_user, 2040, 16, slice(iso, 2040, 16)},
      {"the same over the BIN itself", disc_->bin, ModPatchTarget::disc_user, 2040, 16, across},
      {"a raw range across sectors", disc_->cue, ModPatchTarget::disc_raw, 2352 * 3 - 5, 4000,
       slice(bin, 2352 * 3 - 5, 4000)},
      {"a raw range over the CHD", disc_->chd, ModPatchTarget::disc_raw, 2352 * 3 - 5, 4000,
       slice(bin, 2352 * 3 - 5, 4000)},
      {"three whole user sectors over the CHD", disc_->chd, ModPatchTarget::disc_user, lba * 2048, 6144,
       slice(iso, lba * 2048, 6144)},
      {"nothing", disc_->cue, ModPatchTarget::disc_user, 0, 0, {}},
      {"the ISO's last bytes", disc_->iso, ModPatchTarget::disc_raw, iso.size() - 16, 16, slice(iso, iso.size() - 16, 16)},
      {"the BIN's last user bytes", disc_->cue, ModPatchTarget::disc_user, iso.size() - 16, 16,
       slice(bin, bin.size() - 296, 16)},
  };
  for (const auto &c : cases) {
    std::string why;
    EXPECT_EQ(range_digest(c.disc, c.target, c.offset, c.length, &why), sha256_hex(c.bytes)) << c.what << ": " << why;
  }
}

// A FIFO where the disc belongs is refused at once, never waited on (in a child that the alarm
// would end if a read hung).
TEST_F(RuntimeHash, AFifoForADiscIsRefusedWithoutWaiting) {
  TempDir d;
  for (const char *name : {"pipe.iso", "pipe.cue"}) ASSERT_EQ(mkfifo(d.file(name).c_str(), 0600), 0);
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    alarm(10);
    std::string a, b, c;
    const bool refused =
        file_digest(d.file("pipe.iso"), &a) == "failed" && a == "cannot fingerprint image: " + d.file("pipe.iso") &&
        range_digest(d.file("pipe.iso"), ModPatchTarget::disc_raw, 0, 1, &b) == "failed" &&
        b == "cannot open stock image range: " + d.file("pipe.iso") &&
        range_digest(d.file("pipe.cue"), ModPatchTarget::disc_raw, 0, 1, &c) == "failed" &&
        c == "cannot open disc CUE: " + d.file("pipe.cue");
    _exit(refused ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

TEST_F(RuntimeHash, RangesPastTheEndAndUnreadableDiscs) {
  const uint64_t iso_size = fs::file_size(disc_->iso), sectors = iso_size / 2048;
  TempDir d;
  testsupport::write_text(d.file("nofile.cue"), "REM nothing here\n  TRACK 01 MODE2/2352\n");
  const std::string past = "overlay expected range exceeds stock image";
  const struct {
    const char *what;
    std::string disc;
    ModPatchTarget target;
    uint64_t offset, length;
    std::string message;
  } cases[] = {
      {"one byte past the ISO", disc_->iso, ModPatchTarget::disc_raw, iso_size - 16, 17, past},
      {"one byte past the BIN's user data", disc_->cue, ModPatchTarget::disc_user, iso_size - 16, 17, past},
      {"an offset beyond the end", disc_->iso, ModPatchTarget::disc_user, iso_size + 1, 1, past},
      {"a sector beyond the CHD", disc_->chd, ModPatchTarget::disc_user, (sectors + 8) * 2048, 1,
       "overlay expected range exceeds stock CHD"},
      {"no CHD there", d.file("gone.chd"), ModPatchTarget::disc_raw, 0, 1, "cannot open stock CHD range: " + d.file("gone.chd")},
      {"no image there", d.file("gone.iso"), ModPatchTarget::disc_raw, 0, 1, "cannot open stock image range: " + d.file("gone.iso")},
      {"no cue sheet there", d.file("gone.cue"), ModPatchTarget::disc_raw, 0, 1, "cannot open disc CUE: " + d.file("gone.cue")},
      {"a cue sheet without FILE", d.file("nofile.cue"), ModPatchTarget::disc_raw, 0, 1,
       "disc CUE has no source file: " + d.file("nofile.cue")},
      {"no disc at all", "", ModPatchTarget::disc_raw, 0, 1, ""},
  };
  for (const auto &c : cases) {
    std::string why = "stale";
    EXPECT_EQ(range_digest(c.disc, c.target, c.offset, c.length, &why), "failed") << c.what;
    EXPECT_EQ(why, c.message) << c.what;
  }
  // The range that ends exactly at the end is read.
  EXPECT_NE(range_digest(disc_->iso, ModPatchTarget::disc_user, iso_size - 16, 16), "failed");
}

// An ISO of 147 sectors is also 128 raw sectors long; it has no sync pattern, so the drive reads
// it as 2048-byte sectors, and so must the stock range. A raw image with the sync pattern whose
// size 2352 does not divide is raw all the same.
TEST_F(RuntimeHash, TheLayoutIsDecidedAsTheDriveDecidesIt) {
  TempDir d;
  const std::vector<uint8_t> iso = counting(147 * 2048, 11);
  ASSERT_EQ(iso.size() % 2352, 0u);
  testsupport::write_file(d.file("odd.iso"), iso);
  EXPECT_EQ(range_digest(d.file("odd.iso"), ModPatchTarget::disc_user, 2040, 16), sha256_hex(slice(iso, 2040, 16)));

  std::vector<uint8_t> raw = testsupport::read_file(disc_->bin);
  raw.resize(raw.size() - 100);
  testsupport::write_file(d.file("cut.bin"), raw);
  EXPECT_EQ(range_digest(d.file("cut.bin"), ModPatchTarget::disc_user, 2040, 16),
            range_digest(disc_->bin, ModPatchTarget::disc_user, 2040, 16));
}

TEST_F(RuntimeHash, TheImageFileOfACueSheet) {
  TempDir d;
  fs::create_directories(d.file("sub"));
  testsupport::write_text(d.file("sub/Track One.bin"), "x");
  testsupport::write_text(d.file("sub/game.bin"), "x");
  const struct {
    const char *what;
    std::string sheet;
    std::string file;
  } cases[] = {
      {"a quoted name with a blank", "FILE \"Track One.bin\" BINARY\r\n  TRACK 01 MODE2/2352\r\n", "Track One.bin"},
      {"the keyword in lower case, leading blanks", "REM x\n \t file game.bin binary\n", "game.bin"},
      {"an unquoted name ends at the first blank", "FILE Track One.bin BINARY\n", "Track"},
      {"the first FILE wins", "FILE \"game.bin\" BINARY\nFILE \"Track One.bin\" BINARY\n", "game.bin"},
      {"an unclosed quote is no FILE line", "FILE \"open.bin BINARY\nFILE \"game.bin\" BINARY\n", "game.bin"},
      // Written on another system: another case and backslashes, found as the drive finds it.
      {"another case", "FILE \"GAME.BIN\" BINARY\n", "game.bin"},
      {"a backslash folder", "FILE \"..\\sub\\GAME.BIN\" BINARY\n", "../sub/game.bin"},
  };
  for (const auto &c : cases) {
    testsupport::write_text(d.file("sub/d.cue"), c.sheet);
    std::string why;
    EXPECT_EQ(raw_image_path(d.file("sub/d.cue"), &why), (fs::path(d.file("sub")) / c.file).lexically_normal())
        << c.what << ": " << why;
  }
  EXPECT_EQ(raw_image_path(d.file("sub/game.bin"), nullptr), fs::path(d.file("sub/game.bin")));
  std::string why = "stale";
  EXPECT_EQ(raw_image_path("", &why), fs::path());
  EXPECT_EQ(why, "stale");
}

}  // namespace
