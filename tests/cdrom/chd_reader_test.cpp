// The reader's CHD branch on chdman-made images and the team's zstd fixtures: sector for sector
// and track for track like the cue/BIN they came from, pregaps, alignment and damaged images.
#include <gtest/gtest.h>

#include <filesystem>

#include "cdrom/iso_reader.h"
#include "cdrom/iso_reader_c.h"
#include "tests/cdrom/disc_fixtures.h"

namespace {

using discfixtures::kRaw;
using discfixtures::kUser;
using PS1::ISOReader;
using testsupport::TempDir;
namespace fs = std::filesystem;

// An empty codecs string leaves the --codecs option out, so the tool's own default applies. The
// result comes back unchecked; callers test status before they open the image.
testsupport::RunResult make_chd(const std::string &cue, const std::string &out, const std::string &codecs) {
  std::vector<std::string> args = {"chd", "--cue", cue, "--out", out};
  if (!codecs.empty()) {
    args.push_back("--codecs");
    args.push_back(codecs);
  }
  return testsupport::run_tool("discmaker.py", args);
}

// The cue reader is the reference and supplies both loop limits, so the sector and track counts
// are asserted first. A failed ASSERT here returns from this function only, and the calling test
// goes on.
void expect_same_disc(ISOReader &chd, ISOReader &cue) {
  ASSERT_EQ(chd.GetSectorCount(), cue.GetSectorCount());
  ASSERT_EQ(chd.TrackCount(), cue.TrackCount());
  for (int32_t t = 1; t <= static_cast<int32_t>(cue.TrackCount()); ++t) {
    EXPECT_EQ(chd.TrackStartLBA(t), cue.TrackStartLBA(t)) << "track " << t;
    EXPECT_EQ(chd.TrackPregapLBA(t), cue.TrackPregapLBA(t)) << "track " << t;
    EXPECT_EQ(chd.TrackIsAudio(t), cue.TrackIsAudio(t)) << "track " << t;
  }
  EXPECT_EQ(chd.GetVolumeID(), cue.GetVolumeID());
  EXPECT_EQ(chd.GetRootDirectory(), cue.GetRootDirectory());
  std::vector<uint8_t> a(kRaw), b(kRaw), ua(kUser), ub(kUser);
  for (uint32_t lba = 0; lba < cue.GetSectorCount(); ++lba) {
    ASSERT_TRUE(chd.ReadRawSector(lba, a.data())) << "sector " << lba;
    ASSERT_TRUE(cue.ReadRawSector(lba, b.data())) << "sector " << lba;
    ASSERT_EQ(a, b) << "sector " << lba;
    // The condition groups as (lba before track 2, or fewer than two tracks) ? 1 : 2. Tracks after
    // the second are thus judged by track 2's type, which suits one data track followed by audio.
    // Track 2's pregap counts as track 1, so on such a disc ReadSector must work there too.
    if (!cue.TrackIsAudio(lba < cue.TrackStartLBA(2) || cue.TrackCount() < 2 ? 1 : 2)) {
      ASSERT_TRUE(chd.ReadSector(lba, ua.data()));
      ASSERT_TRUE(cue.ReadSector(lba, ub.data()));
      ASSERT_EQ(ua, ub) << "sector " << lba;
    }
  }
  // LBAs count from 0, so the sector count itself is the first address past the end and must be
  // refused.
  EXPECT_FALSE(chd.ReadRawSector(cue.GetSectorCount(), a.data()));
}

class GeneratedChd : public ::testing::Test {
 protected:
  // Builds a small source tree and has the tool turn it into a cue/BIN disc with one data track
  // and two audio tracks. The 6000-byte file doesn't fill a whole number of 2048-byte sectors. If
  // the ASSERT fails, gtest skips the test body, so cue is set whenever a test runs.
  void SetUp() override {
    fs::create_directories(dir.file("src"));
    testsupport::write_text(dir.file("src/SYSTEM.CNF"), "BOOT = cdrom:\\SLUS_123.45;1\r\n");
    testsupport::write_text(dir.file("src/SLUS_123.45"), std::string(6000, 'e'));
    auto r = testsupport::run_tool("discmaker.py", {"disc", "--dir", dir.file("src"), "--out", dir.file("out"),
                                                    "--audio-seconds", "3", "--audio-seconds", "2.5"});
    ASSERT_EQ(r.status, 0) << r.output;
    cue = dir.file("out/disc.cue");
  }
  // gtest makes a new fixture object for each test, so files written by one test are not shared
  // with another.
  TempDir dir;
  std::string cue;
};

TEST_F(GeneratedChd, EveryChdmanCodecReadsLikeTheCue) {
  ISOReader bin;
  ASSERT_TRUE(bin.Open(cue));
  ASSERT_EQ(bin.TrackCount(), 3u);
  // Two seconds at 75 sectors a second make 150. Checking it on the cue side first ensures the
  // comparison below really covers a pregap.
  EXPECT_EQ(bin.TrackStartLBA(2) - bin.TrackPregapLBA(2), 150u);
  // The last, empty entry takes the path in make_chd without a codec option; its image is named
  // "disc-.chd".
  for (const char *codecs : {"cdlz", "cdzl", "cdfl", "none", ""}) {
    SCOPED_TRACE(std::string("codecs ") + codecs);
    const std::string chd = dir.file(std::string("disc-") + codecs + ".chd");
    auto r = make_chd(cue, chd, codecs);
    ASSERT_EQ(r.status, 0) << r.output;
    ISOReader c;
    ASSERT_TRUE(c.Open(chd));
    EXPECT_EQ(c.GetBinPath(), chd);
    expect_same_disc(c, bin);
  }
}

// Runs the C functions over the same pair of images. It samples a few addresses instead of the
// whole disc, since the codec test already compares each sector.
TEST_F(GeneratedChd, TheDriveInterfaceReadsItToo) {
  const std::string chd = dir.file("disc.chd");
  ASSERT_EQ(make_chd(cue, chd, "cdzl").status, 0);
  IsoHandle *h = iso_open(chd.c_str());
  IsoHandle *b = iso_open(cue.c_str());
  ASSERT_NE(h, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(iso_sector_count(h), iso_sector_count(b));
  EXPECT_EQ(iso_track_count(h), 3);
  EXPECT_EQ(iso_track_start_lba(h, 3), iso_track_start_lba(b, 3));
  std::vector<uint8_t> x(kRaw), y(kRaw);
  // The first sector, the place where ISO 9660 volume descriptors begin, the first sector of an
  // audio track at its INDEX 01, and the last sector of the disc.
  for (uint32_t lba : {0u, 16u, iso_track_start_lba(b, 2), iso_sector_count(b) - 1}) {
    ASSERT_EQ(iso_read_raw_sector(h, lba, x.data(), kRaw), 1);
    ASSERT_EQ(iso_read_raw_sector(b, lba, y.data(), kRaw), 1);
    EXPECT_EQ(x, y) << lba;
    uint8_t qx[12], qy[12];
    int sx = 0, sy = 0;
    // Subchannel Q is 12 bytes and carries track number and position, so equal bytes show that
    // both images place this sector in the same track at the same time.
    ASSERT_EQ(iso_read_subq(h, lba, qx, 12, &sx), 1);
    ASSERT_EQ(iso_read_subq(b, lba, qy, 12, &sy), 1);
    EXPECT_EQ(std::vector<uint8_t>(qx, qx + 12), std::vector<uint8_t>(qy, qy + 12)) << lba;
  }
  iso_close(h);
  iso_close(b);
}

TEST(ChdFixtures, ZstdCodedImagesReadLikeTheirCue) {
  TempDir dir;
  // Only the cue/BIN side is generated here; the CHDs are stored test data. The tool's fixture
  // output must therefore stay byte for byte what those CHDs hold, or the comparison fails.
  auto r = testsupport::run_tool("discmaker.py", {"fixture", "--out", dir.path()});
  ASSERT_EQ(r.status, 0) << r.output;
  ISOReader bin;
  ASSERT_TRUE(bin.Open(dir.file("disc.cue")));
  for (const char *name : {"disc-276-cdzs.chd", "disc-276-cdzs+cdfl.chd"}) {
    SCOPED_TRACE(name);
    ISOReader c;
    ASSERT_TRUE(c.Open(testsupport::test_data(std::string("fixtures/chd/") + name)));
    // Compared with a literal because expect_same_disc only shows that two readers agree, which
    // they could also do on a wrong name.
    EXPECT_EQ(c.GetVolumeID(), "TESTDISC");
    expect_same_disc(c, bin);
  }
}

// ---- pregaps and track alignment --------------------------------------------------------

struct Layout {
  uint32_t track1;      // data sectors
  uint32_t track2;      // audio sectors in the second file
  // Appended directly after the TRACK 02 line, so it must bring its own indentation and line ends.
  const char *track2_lines;
};

// Each test passes a Layout to open() and then compares sectors of the CHD with
// discfixtures::raw_sector for track 1 and audio_sector() for track 2.
class ChdLayout : public ::testing::Test {
 protected:
  // A data file, an audio file whose sectors are tagged, their cue and the CHD of it.
  ISOReader &open(const Layout &l) {
    // The 1 must match the first argument of raw_sector(1, ...) in the tests, which rebuilds the
    // expected sectors of this file.
    discfixtures::write_raw_bin(dir.file("t1.bin"), 1, l.track1);
    std::vector<uint8_t> audio(size_t(l.track2) * kRaw);
    // The sector number times 3 plus a counter that restarts every 251 bytes, cut to 8 bits. As
    // 2352 is no multiple of 251, the counter also shifts from sector to sector: sector 0 starts
    // with 0, sector 1 with 3 + 93 = 96. A read that is off by one sector therefore shows.
    for (size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<uint8_t>(i / kRaw * 3 + i % 251);
    testsupport::write_file(dir.file("t2.bin"), audio);
    testsupport::write_text(dir.file("d.cue"), std::string("FILE \"t1.bin\" BINARY\n  TRACK 01 MODE2/2352\n"
                                                           "    INDEX 01 00:00:00\nFILE \"t2.bin\" BINARY\n"
                                                           "  TRACK 02 AUDIO\n") +
                                                   l.track2_lines);
    auto r = make_chd(dir.file("d.cue"), dir.file("d.chd"), "none");
    // gtest's ASSERT macros need a void function, and this one returns a reference. The tests
    // check IsOpen() themselves before going on.
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(chd.Open(dir.file("d.chd")));
    return chd;
  }
  // The index counts sectors within t2.bin, not disc addresses, and must be below the layout's
  // track2; there is no range check.
  std::vector<uint8_t> audio_sector(uint32_t i) {
    auto all = testsupport::read_file(dir.file("t2.bin"));
    return std::vector<uint8_t>(all.begin() + size_t(i) * kRaw, all.begin() + size_t(i + 1) * kRaw);
  }
  TempDir dir;
  // Declared after dir, so it is destroyed before the directory object is.
  ISOReader chd;
};

// INDEX 00 at the file's start puts the pregap into t2.bin: its 1150 sectors are 150 of pregap and
// 1000 of track. They begin at LBA 10000, so LBA 11149 is file sector 1149.
TEST_F(ChdLayout, StoredPregapLiesInsideTheTrack) {
  ISOReader &c = open({10000, 1150, "    INDEX 00 00:00:00\n    INDEX 01 00:02:00\n"});
  ASSERT_TRUE(c.IsOpen());
  EXPECT_EQ(c.TrackPregapLBA(2), 10000u);
  EXPECT_EQ(c.TrackStartLBA(2), 10150u);
  EXPECT_EQ(c.GetSectorCount(), 11150u);
  std::vector<uint8_t> s(kRaw);
  ASSERT_TRUE(c.ReadRawSector(10000, s.data()));
  EXPECT_EQ(s, audio_sector(0));
  ASSERT_TRUE(c.ReadRawSector(11149, s.data()));
  EXPECT_EQ(s, audio_sector(1149));
}

// A PREGAP line adds 150 sectors that the file does not hold: 10000 + 150 + 1000 = 11150 in all.
// File sector 0 thus lies at LBA 10150, not at 10000.
TEST_F(ChdLayout, UnstoredPregapReadsAsZeros) {
  ISOReader &c = open({10000, 1000, "    PREGAP 00:02:00\n    INDEX 01 00:00:00\n"});
  ASSERT_TRUE(c.IsOpen());
  EXPECT_EQ(c.TrackPregapLBA(2), 10000u);
  EXPECT_EQ(c.TrackStartLBA(2), 10150u);
  EXPECT_EQ(c.GetSectorCount(), 11150u);
  // Filled with a nonzero value so that a read which succeeds without writing the buffer cannot
  // pass for zeros.
  std::vector<uint8_t> s(kRaw, 0x77);
  ASSERT_TRUE(c.ReadRawSector(10149, s.data()));
  EXPECT_EQ(s, std::vector<uint8_t>(kRaw, 0));
  ASSERT_TRUE(c.ReadRawSector(10150, s.data()));
  EXPECT_EQ(s, audio_sector(0));
  ASSERT_TRUE(c.ReadRawSector(9999, s.data()));
  EXPECT_EQ(s, discfixtures::raw_sector(1, 9999));
}

// A CHD pads each track to a multiple of four frames, here 10001 to 10004. Disc addresses must not
// show the three padding frames, so from track 2 on the frame is the LBA plus 3, and LBA 10100 is
// frame 10103.
TEST_F(ChdLayout, TracksStartOnFourFrameBoundaries) {
  ISOReader &c = open({10001, 100, "    INDEX 01 00:00:00\n"});
  ASSERT_TRUE(c.IsOpen());
  EXPECT_EQ(c.TrackStartLBA(2), 10001u);
  std::vector<uint8_t> s(kRaw);
  ASSERT_TRUE(c.ReadRawSector(10000, s.data()));
  EXPECT_EQ(s, discfixtures::raw_sector(1, 10000));
  ASSERT_TRUE(c.ReadRawSector(10001, s.data()));  // CHD frame 10,004
  EXPECT_EQ(s, audio_sector(0));
  ASSERT_TRUE(c.ReadRawSector(10100, s.data()));
  EXPECT_EQ(s, audio_sector(99));
}

// ---- cooked tracks ------------------------------------------------------------------------

TEST(ChdCooked, UserDataAtEachModesOffsetAndRawSectorsWithAHeader) {
  TempDir dir;
  struct Case {
    const char *mode;
    // The cases differ in what the file leaves out of a raw sector: 2048 bytes are user data
    // alone, while 2336 bytes begin with the 8-byte subheader.
    uint32_t bytes;      // per sector in the file
    uint32_t user_at;    // offset of the user data in the file's sector
    uint8_t mode_byte;   // of the synthesised header
    uint32_t raw_user;   // offset of the user data in the raw sector
  } cases[] = {
      {"MODE1/2048", 2048, 0, 1, 16},
      {"MODE2/2336", 2336, 8, 2, 24},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.mode);
    std::vector<uint8_t> data;
    for (uint32_t i = 0; i < 20; ++i) {
      // The fill differs per sector, so the last user byte identifies the sector as well as the
      // tag at the front does. A read that starts right but ends in the wrong place is caught.
      std::vector<uint8_t> s(c.bytes, static_cast<uint8_t>(0xA0 + i));
      // The subheader is stored twice, four bytes apart, so both submode bytes are set alike.
      if (c.user_at == 8) s[2] = s[6] = 0x08;  // form 1 subheader
      std::memcpy(&s[c.user_at], &i, 4);
      data.insert(data.end(), s.begin(), s.end());
    }
    testsupport::write_file(dir.file("t.bin"), data);
    testsupport::write_text(dir.file("t.cue"), std::string("FILE \"t.bin\" BINARY\n  TRACK 01 ") + c.mode +
                                                   "\n    INDEX 01 00:00:00\n");
    // chdman 0.251 writes unreadable compressed CHDs of so small a cooked track; stored frames serve here.
    ASSERT_EQ(make_chd(dir.file("t.cue"), dir.file("t.chd"), "none").status, 0);
    // Lives inside the loop, so the reader of one case is gone before the next case writes t.chd
    // again.
    ISOReader r;
    ASSERT_TRUE(r.Open(dir.file("t.chd")));
    EXPECT_EQ(r.GetSectorCount(), 20u);
    std::vector<uint8_t> user(kUser), raw(kRaw);
    for (uint32_t lba : {0u, 5u, 19u}) {
      ASSERT_TRUE(r.ReadSector(lba, user.data()));
      uint32_t tag;
      std::memcpy(&tag, user.data(), 4);
      EXPECT_EQ(tag, lba);
      EXPECT_EQ(user[kUser - 1], 0xA0 + lba);
      ASSERT_TRUE(r.ReadRawSector(lba, raw.data()));
      // The sync pattern is 00, ten bytes of FF and 00; both ends and one byte between are
      // sampled.
      EXPECT_EQ(raw[0], 0x00);
      EXPECT_EQ(raw[1], 0xFF);
      EXPECT_EQ(raw[11], 0x00);
      // The header holds BCD digits, so LBA 19 gives 0x19. LBA 0 is at 00:02:00, and below LBA 75
      // the second stays 2.
      EXPECT_EQ(raw[14], static_cast<uint8_t>(((lba / 10) << 4) | (lba % 10)));  // 00:02:lba
      EXPECT_EQ(raw[13], 0x02);
      EXPECT_EQ(raw[15], c.mode_byte);
      // Ties the two read paths together: user data follows 12 sync and 4 header bytes in mode 1,
      // and 8 subheader bytes more in mode 2.
      EXPECT_EQ(std::vector<uint8_t>(raw.begin() + c.raw_user, raw.begin() + c.raw_user + kUser), user);
    }
  }
}

// ---- refused and damaged images -----------------------------------------------------------

TEST_F(GeneratedChd, FirstTrackNumberedTwoIsRefused) {
  const std::string chd = dir.file("disc.chd");
  ASSERT_EQ(make_chd(cue, chd, "none").status, 0);
  ISOReader probe;
  ASSERT_TRUE(probe.Open(chd));
  const uint32_t frames = probe.TrackStartLBA(2);
  // Closed before chdman changes the file in place.
  probe.Close();
  // The first track entry is deleted and written again at the same index with track number 2. The
  // stored frames are not touched, so the refusal comes from the metadata.
  auto del = testsupport::run({"chdman", "delmeta", "-i", chd, "-t", "CHT2", "-ix", "0"});
  ASSERT_EQ(del.status, 0) << del.output;
  auto add = testsupport::run({"chdman", "addmeta", "-i", chd, "-t", "CHT2", "-ix", "0", "-vt",
                               "TRACK:2 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:" + std::to_string(frames) +
                                   " PREGAP:0 PGTYPE:MODE1 PGSUB:NONE POSTGAP:0"});
  ASSERT_EQ(add.status, 0) << add.output;
  ISOReader r;
  EXPECT_FALSE(r.Open(chd));
  // A refused Open must not leave the reader half open; the C interface reports the same refusal
  // as a null handle.
  EXPECT_FALSE(r.IsOpen());
  EXPECT_EQ(iso_open(chd.c_str()), nullptr);
}

TEST_F(GeneratedChd, DamagedImagesNeverServeWrongSectors) {
  const std::string chd = dir.file("disc.chd");
  ASSERT_EQ(make_chd(cue, chd, "cdzl").status, 0);
  ISOReader bin;
  ASSERT_TRUE(bin.Open(cue));
  const auto image = testsupport::read_file(chd);
  const uint32_t count = bin.GetSectorCount();
  // Holds the whole disc in memory, since each damaged copy that opens is compared with it twice.
  std::vector<std::vector<uint8_t>> want(count, std::vector<uint8_t>(kRaw));
  for (uint32_t lba = 0; lba < count; ++lba) ASSERT_TRUE(bin.ReadRawSector(lba, want[lba].data()));

  int failed_reads = 0, refused = 0;
  std::vector<uint8_t> got(kRaw);
  // Truncated copies and copies with one byte flipped, at points spread over the file.
  for (int variant = 0; variant < 2; ++variant) {
    for (size_t k = 1; k < 24; ++k) {
      auto copy = image;
      // k runs from 1 to 23, so the point is never the first byte nor the end of the file. For
      // 2400 bytes the points are 100, 200 and so on up to 2300.
      const size_t at = image.size() * k / 24;
      if (variant == 0)
        copy.resize(at);
      else
        copy[at] ^= 0x5A;
      testsupport::write_file(dir.file("bad.chd"), copy);
      ISOReader r;
      if (!r.Open(dir.file("bad.chd"))) {
        ++refused;
        EXPECT_FALSE(r.IsOpen());
        continue;
      }
      // A flip in the track metadata can describe another disc; only the sectors are judged here.
      bool same_toc = r.GetSectorCount() == count && r.TrackCount() == bin.TrackCount();
      for (int32_t t = 1; same_toc && t <= static_cast<int32_t>(bin.TrackCount()); ++t)
        same_toc = r.TrackStartLBA(t) == bin.TrackStartLBA(t) && r.TrackIsAudio(t) == bin.TrackIsAudio(t);
      // Without the same track layout, want[lba] would not be the sector to expect.
      if (!same_toc) continue;
      // Forwards then backwards, so a failed hunk is asked for again after a good one.
      for (int pass = 0; pass < 2; ++pass)
        for (uint32_t i = 0; i < count; ++i) {
          const uint32_t lba = pass ? count - 1 - i : i;
          // A read may fail on a damaged image. What it may not do is report success and deliver
          // other bytes.
          if (!r.ReadRawSector(lba, got.data())) {
            ++failed_reads;
            continue;
          }
          ASSERT_EQ(got, want[lba]) << "variant " << variant << " at " << at << " sector " << lba;
        }
    }
  }
  // Both outcomes must occur at least once. Otherwise the damage never reached the checks above
  // and the test would pass without showing anything.
  EXPECT_GT(failed_reads, 0);
  EXPECT_GT(refused, 0);
}

}  // namespace
