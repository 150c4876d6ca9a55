// libchdr reads CHD images sector-exact: one made here with chdman from a generated cue/bin,
// and the team's zstd-coded fixtures of the same synthetic disc.
#include <gtest/gtest.h>
#include <libchdr/chd.h>
extern "C" {
#include <libchdr/cdrom.h>  // declares its functions without C linkage
}

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

using testsupport::TempDir;

// Checks CHD decoding by comparing whole 2352-byte sectors against raw track files. The reader
// opens an image, collects the track list from its metadata, then walks the frames hunk by hunk
// into one flat list of sectors. A second helper cuts bin files into the same shape, so one
// comparison serves the tests. The fixture generates the disc and its expected sectors before each
// test that uses it, while the last test builds its own disc from a directory.
struct ChdTrack {
  int frames = 0;
  std::string type;
};

// All sectors of a CD CHD, tracks padded to 4 frames removed, audio swapped back to little-endian.
std::vector<std::vector<uint8_t>> read_chd_sectors(const std::string &path) {
  chd_file *chd = nullptr;
  chd_error err = chd_open(path.c_str(), CHD_OPEN_READ, nullptr, &chd);
  EXPECT_EQ(err, CHDERR_NONE) << chd_error_string(err) << " " << path;
  if (err != CHDERR_NONE) return {};
  const chd_header *hdr = chd_get_header(chd);
  EXPECT_EQ(hdr->unitbytes, (uint32_t)CD_FRAME_SIZE);
  // A hunk holds several CD frames of 2448 bytes, 2352 of sector data followed by 96 of subcode,
  // so frame numbers must be split into a hunk index and an offset within it.
  const uint32_t per_hunk = hdr->hunkbytes / CD_FRAME_SIZE;

  std::vector<ChdTrack> tracks;
  // Track metadata is indexed from zero with no stored count here, so the first failed lookup ends
  // the list.
  for (uint32_t i = 0;; ++i) {
    char meta[256] = {};
    uint32_t len = 0, tag = 0;
    uint8_t flags = 0;
    if (chd_get_metadata(chd, CDROM_TRACK_METADATA2_TAG, i, meta, sizeof meta - 1, &len, &tag, &flags) !=
        CHDERR_NONE)
      break;
    int num = 0, frames = 0, pregap = 0, postgap = 0;
    char type[32] = {}, sub[32] = {}, pgtype[32] = {}, pgsub[32] = {};
    EXPECT_EQ(sscanf(meta, CDROM_TRACK_METADATA2_FORMAT, &num, type, sub, &frames, &pregap, pgtype, pgsub, &postgap), 8)
        << meta;
    tracks.push_back({frames, type});
  }

  std::vector<uint8_t> hunk(hdr->hunkbytes);
  // No hunk has been read yet; this value differs from any real hunk index, so frame 0 forces a
  // read. Later frames of the same hunk reuse the buffer.
  uint32_t loaded = UINT32_MAX;
  std::vector<std::vector<uint8_t>> sectors;
  uint32_t frame = 0;
  for (const auto &t : tracks) {
    for (int i = 0; i < t.frames; ++i, ++frame) {
      uint32_t h = frame / per_hunk;
      if (h != loaded) {
        EXPECT_EQ(chd_read(chd, h, hunk.data()), CHDERR_NONE);
        loaded = h;
      }
      const uint8_t *src = hunk.data() + (frame % per_hunk) * CD_FRAME_SIZE;
      // Copies only the sector data and leaves the subcode behind, because the bin files hold
      // none.
      std::vector<uint8_t> s(src, src + CD_MAX_SECTOR_DATA);
      if (t.type == "AUDIO")
        for (size_t b = 0; b + 1 < s.size(); b += 2) std::swap(s[b], s[b + 1]);
      sectors.push_back(std::move(s));
    }
    // Keeps the next track's start on a multiple of 4. After a 150-frame track, 150 % 4 is 2, so 2
    // frames are skipped and the next track starts at 152; a 152-frame track skips none.
    frame += (4 - t.frames % 4) % 4;
  }
  chd_close(chd);
  return sectors;
}

std::vector<std::vector<uint8_t>> bin_sectors(const std::vector<std::string> &files) {
  std::vector<std::vector<uint8_t>> out;
  for (const auto &f : files) {
    auto data = testsupport::read_file(f);
    EXPECT_EQ(data.size() % CD_MAX_SECTOR_DATA, 0u) << f;
    for (size_t off = 0; off + CD_MAX_SECTOR_DATA <= data.size(); off += CD_MAX_SECTOR_DATA)
      out.emplace_back(data.begin() + off, data.begin() + off + CD_MAX_SECTOR_DATA);
  }
  return out;
}

void expect_same_sectors(const std::vector<std::vector<uint8_t>> &got, const std::vector<std::vector<uint8_t>> &want) {
  // The size check comes first because the loop indexes both lists up to the expected count. A
  // fatal assertion leaves only this helper, not the calling test.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(got[i], want[i]) << "sector " << i;
}

class ChdFixtureDisc : public ::testing::Test {
 protected:
  void SetUp() override {
    auto r = testsupport::run_tool("discmaker.py", {"fixture", "--out", dir.path()});
    ASSERT_EQ(r.status, 0) << r.output;
    want = bin_sectors({dir.file("track01.bin"), dir.file("track02.bin")});
    ASSERT_EQ(want.size(), 450u);
  }
  TempDir dir;
  std::vector<std::vector<uint8_t>> want;
};

TEST_F(ChdFixtureDisc, ChdmanImageOfTheGeneratedDiscReadsBackExactly) {
  std::string chd = dir.file("disc.chd");
  auto r = testsupport::run_tool("discmaker.py", {"chd", "--cue", dir.file("disc.cue"), "--out", chd});
  ASSERT_EQ(r.status, 0) << r.output;
  expect_same_sectors(read_chd_sectors(chd), want);
}

TEST_F(ChdFixtureDisc, ZstdCodedFixturesReadBackExactly) {
  for (const char *name : {"disc-276-cdzs.chd", "disc-276-cdzs+cdfl.chd"}) {
    SCOPED_TRACE(name);
    expect_same_sectors(read_chd_sectors(testsupport::test_data(std::string("fixtures/chd/") + name)), want);
  }
}

TEST(DiscMaker, DataSectorsCarryValidEccAndAudioTracksFollow) {
  TempDir dir;
  testsupport::write_text(dir.file("SYSTEM.CNF"), "BOOT = cdrom:\\MAIN.EXE;1\r\n");
  std::string out = dir.path() + "/disc";
  auto r = testsupport::run_tool("discmaker.py",
                                 {"disc", "--dir", dir.path(), "--out", out, "--audio-seconds", "1", "--chd"});
  ASSERT_EQ(r.status, 0) << r.output;
  auto data = bin_sectors({out + "/disc_01.bin"});
  ASSERT_GT(data.size(), 16u);
  // Sector 16 is where ISO 9660 puts its primary volume descriptor; the first and last sectors are
  // the ends of the data track.
  for (size_t lba : {size_t(0), size_t(16), data.size() - 1}) {
    const auto &s = data[lba];
    EXPECT_EQ(s[15], 2) << lba;  // mode 2
    // User data starts at byte 24, after 12 sync, 4 header and 8 subheader bytes. The descriptor's
    // type byte comes first, so its identifier sits at 25, and the other two sectors must not have
    // it.
    EXPECT_EQ(memcmp(&s[24 + 1], "CD001", 5) == 0, lba == 16) << lba;
    EXPECT_TRUE(ecc_verify(s.data())) << "sector " << lba;
  }
  auto all = bin_sectors({out + "/disc_01.bin", out + "/disc_02.bin"});
  expect_same_sectors(read_chd_sectors(out + "/disc.chd"), all);
}

}  // namespace
