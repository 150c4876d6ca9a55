// The disc image reader on generated and crafted images: sectors, table of contents, subchannel Q,
// the volume descriptor and ISO 9660 lookup.
#include "cdrom/iso_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "tests/cdrom/disc_fixtures.h"

namespace {

using discfixtures::kRaw;
using discfixtures::kUser;
using PS1::ISOFileEntry;
using PS1::ISOReader;
using testsupport::TempDir;
namespace fs = std::filesystem;

// Copies the bytes because p may not be aligned for a uint32_t; the value is in the host's byte
// order.
uint32_t tag_at(const uint8_t *p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// The 0xCC fill makes a byte that the reader leaves unwritten stand out. The checks are EXPECT
// because ASSERT cannot be used in a function that returns a value.
std::vector<uint8_t> subq(ISOReader &r, uint32_t lba) {
  std::vector<uint8_t> q(12, 0xCC);
  bool synth = false;
  EXPECT_TRUE(r.ReadSubChannelQ(lba, q.data(), &synth));
  EXPECT_TRUE(synth);
  return q;
}

// ---- plain images ----------------------------------------------------------------------

TEST(PlainImage, SectorFormIsTakenFromTheSyncAndTheSize) {
  TempDir dir;
  // raw tells whether the image holds full 2352-byte sectors, and so whether ReadRawSector should
  // succeed. sectors is the count after the form has been chosen; a wrong choice shows up as a
  // wrong count, 128 instead of 147 for example.
  struct Case {
    const char *name;
    bool raw;
    uint32_t sectors;
  } cases[] = {
      {"cooked100.iso", false, 100},
      {"cooked147.iso", false, 147},  // 147 x 2048 is also 128 x 2352
      {"cooked294.img", false, 294},
      {"raw10.bin", true, 10},
      {"raw128.bin", true, 128},  // 128 x 2352 is also 147 x 2048
      {"odd.bin", false, 11},     // 2352 x 10 + 100 bytes without a sync
  };
  discfixtures::write_cooked(dir.file("cooked100.iso"), 100);
  discfixtures::write_cooked(dir.file("cooked147.iso"), 147);
  // 294 x 2048 is also 256 x 2352, so here again the size alone cannot settle the form.
  discfixtures::write_cooked(dir.file("cooked294.img"), 294);
  discfixtures::write_raw_bin(dir.file("raw10.bin"), 7, 10);
  discfixtures::write_raw_bin(dir.file("raw128.bin"), 7, 128);
  // 23620 bytes hold 11 whole sectors of 2048 (22528 bytes); the remaining 1092 are not counted.
  testsupport::write_file(dir.file("odd.bin"), std::vector<uint8_t>(kRaw * 10 + 100, 0x11));
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ISOReader r;
    ASSERT_TRUE(r.Open(dir.file(c.name)));
    EXPECT_EQ(r.GetSectorCount(), c.sectors);
    ASSERT_EQ(r.TrackCount(), 1u);
    EXPECT_EQ(r.TrackStartLBA(1), 0u);
    EXPECT_FALSE(r.TrackIsAudio(1));
    EXPECT_EQ(r.GetBinPath(), dir.file(c.name));
    std::vector<uint8_t> user(kUser), raw(kRaw);
    // The last sector tests the count and the offset calculation together: a wrong sector size
    // would land on another sector's tag or past the end.
    const uint32_t last = c.sectors - 1;
    ASSERT_TRUE(r.ReadSector(last, user.data()));
    EXPECT_EQ(r.ReadRawSector(last, raw.data()), c.raw);
    if (c.raw) {
      // Sectors from write_raw_bin start their user data with the file's number (7 here) followed
      // by the sector's index in that file.
      EXPECT_EQ(tag_at(&user[0]), 7u);
      EXPECT_EQ(tag_at(&user[4]), last);
      // Checks the very last byte, which a read of fewer than 2352 bytes would miss.
      EXPECT_EQ(raw[kRaw - 1], 0xEE);
    } else if (std::string(c.name).find("cooked") == 0) {
      // Cooked sectors carry only their LBA as a tag. odd.bin has no tags, so for it the
      // successful read is all that is checked.
      EXPECT_EQ(tag_at(&user[0]), last);
    }
    EXPECT_FALSE(r.ReadSector(c.sectors, user.data()));
    EXPECT_TRUE(r.GetVolumeID().empty());
    // Without a volume descriptor both the root's LBA and its size are 0.
    EXPECT_EQ(r.GetRootDirectory(), std::make_pair(0u, 0u));
  }
}

// A stream that hits the end of its file keeps the error state until it is cleared, which would
// make good sectors fail from then on.
TEST(PlainImage, ShortReadAtTheEndDoesNotSpoilLaterReads) {
  TempDir dir;
  discfixtures::write_cooked(dir.file("d.iso"), 4);
  ISOReader r;
  ASSERT_TRUE(r.Open(dir.file("d.iso")));
  // Cut the file behind the reader's back: the last sector reads short.
  fs::resize_file(dir.file("d.iso"), 3 * kUser + 10);
  std::vector<uint8_t> buf(kUser);
  // LBA 3 still lies within the four sectors counted at open, so the failure has to come from the
  // read itself: only 10 of its 2048 bytes are left.
  EXPECT_FALSE(r.ReadSector(3, buf.data()));
  ASSERT_TRUE(r.ReadSector(1, buf.data()));
  EXPECT_EQ(tag_at(buf.data()), 1u);
}

// Each failing path is opened on a reader that already holds a good image. A failed Open must drop
// that image too, rather than leave the old disc readable under a new name.
TEST(OpenFailures, LeaveTheReaderClosed) {
  TempDir dir;
  testsupport::write_file(dir.file("empty.bin"), {});
  // The WAVE file does exist, so wave.cue is refused for its type and not for a missing file.
  testsupport::write_file(dir.file("t.wav"), std::vector<uint8_t>(kRaw, 0));
  testsupport::write_text(dir.file("wave.cue"), "FILE \"t.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
  testsupport::write_text(dir.file("missing.cue"), "FILE \"gone.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
  testsupport::write_text(dir.file("nofile.cue"), "REM nothing here\n");
  testsupport::write_text(dir.file("bad.chd"), "not a chd");
  // A folder with an image's extension; the name alone must not make it a disc.
  fs::create_directories(dir.file("folder.bin"));
  discfixtures::write_cooked(dir.file("good.iso"), 20);
  for (const char *name : {"none.iso", "empty.bin", "wave.cue", "missing.cue", "nofile.cue", "bad.chd", "folder.bin"}) {
    SCOPED_TRACE(name);
    ISOReader r;
    ASSERT_TRUE(r.Open(dir.file("good.iso")));
    EXPECT_FALSE(r.Open(dir.file(name)));
    EXPECT_FALSE(r.IsOpen());
    EXPECT_EQ(r.GetSectorCount(), 0u);
    // A closed reader has no tracks, unlike the plain-function interface, which reports one for a
    // null handle.
    EXPECT_EQ(r.TrackCount(), 0u);
    EXPECT_TRUE(r.GetBinPath().empty());
    uint8_t buf[kRaw];
    bool synth = false;
    EXPECT_FALSE(r.ReadSector(0, buf));
    EXPECT_FALSE(r.ReadSubChannelQ(0, buf, &synth));
    // Closing twice, here on a reader that is already closed, must do no harm.
    r.Close();
    r.Close();
  }
}

// ---- cue sheets with several BIN files ---------------------------------------------------

TEST(CueImage, TwoBinFilesWithAPregapInTheSecond) {
  // Also covers CRLF line ends and a sheet that names T2.BIN where the file is t2.bin, so files
  // are found whatever their case.
  TempDir dir;
  discfixtures::write_raw_bin(dir.file("t1.bin"), 1, 1000);
  discfixtures::write_raw_bin(dir.file("t2.bin"), 2, 500);
  testsupport::write_text(dir.file("d.cue"),
                          "FILE \"t1.bin\" BINARY\r\n  TRACK 01 MODE2/2352\r\n    INDEX 01 00:00:00\r\n"
                          "FILE \"T2.BIN\" BINARY\r\n  TRACK 02 MODE2/2352\r\n    INDEX 00 00:02:00\r\n"
                          "    INDEX 01 00:04:00\r\n");
  ISOReader r;
  ASSERT_TRUE(r.Open(dir.file("d.cue")));
  EXPECT_EQ(r.GetSectorCount(), 1500u);
  EXPECT_EQ(r.TrackCount(), 2u);
  // Index times count from the start of their own file: 00:04:00 is 300 frames, and t2.bin begins
  // at LBA 1000, giving 1300. INDEX 00 at 00:02:00 gives 1150 in the same way.
  EXPECT_EQ(r.TrackStartLBA(2), 1300u);
  EXPECT_EQ(r.TrackPregapLBA(2), 1150u);
  EXPECT_EQ(r.TrackPregapLBA(1), 0u);
  EXPECT_EQ(r.TrackStartLBA(3), 0u);
  // With several files, the path reported is that of the first one.
  EXPECT_EQ(r.GetBinPath(), dir.file("t1.bin"));
  ASSERT_NE(r.SegmentForLBA(1000), nullptr);
  EXPECT_EQ(r.SegmentForLBA(1000)->first_lba, 1000u);
  EXPECT_EQ(r.SegmentForLBA(1500), nullptr);

  std::vector<uint8_t> user(kUser), raw(kRaw);
  // Sequential reads across the file boundary, then back.
  for (uint32_t lba : {998u, 999u, 1000u, 1001u, 1499u, 0u, 1300u}) {
    SCOPED_TRACE(lba);
    ASSERT_TRUE(r.ReadSector(lba, user.data()));
    ASSERT_TRUE(r.ReadRawSector(lba, raw.data()));
    // The expected tags follow from the LBA: 1300 is sector 300 of file 2, while 999 is the last
    // sector of file 1.
    const uint32_t file = lba < 1000 ? 1 : 2, index = lba < 1000 ? lba : lba - 1000;
    EXPECT_EQ(tag_at(&user[0]), file);
    EXPECT_EQ(tag_at(&user[4]), index);
    // In a Mode 2 sector 12 bytes of sync, 4 of header and 8 of subheader come before the user
    // data, so both reads must agree from byte 24 on.
    EXPECT_EQ(std::vector<uint8_t>(raw.begin() + 24, raw.begin() + 24 + kUser), user);
  }
  EXPECT_FALSE(r.ReadRawSector(1500, raw.data()));

  // Subchannel Q: the pregap of track 2 still reports track 1.
  EXPECT_EQ(subq(r, 1299)[1], 0x01);
  auto q = subq(r, 1300);
  EXPECT_EQ(q[1], 0x02);
  // At INDEX 01 the relative minute, second and frame restart at zero; joining the bytes with OR
  // checks all three at once.
  EXPECT_EQ(q[3] | q[4] | q[5], 0);
}

// Audio has no sync pattern, and 128 x 2352 equals 147 x 2048, so the track type in the sheet has
// to decide. Taken as cooked, audio.bin would give a total of 167 sectors instead of 148.
TEST(CueImage, AudioFileWithoutSyncIsRaw) {
  TempDir dir;
  discfixtures::write_raw_bin(dir.file("data.bin"), 1, 20);
  // 128 sectors of audio: a size that 2048 divides too.
  testsupport::write_file(dir.file("audio.bin"), std::vector<uint8_t>(128 * kRaw, 0x33));
  testsupport::write_text(dir.file("d.cue"),
                          "FILE data.bin BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                          "FILE audio.bin BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n");
  ISOReader r;
  ASSERT_TRUE(r.Open(dir.file("d.cue")));
  EXPECT_EQ(r.GetSectorCount(), 148u);
  EXPECT_TRUE(r.TrackIsAudio(2));
  EXPECT_EQ(r.TrackStartLBA(2), 20u);
  std::vector<uint8_t> raw(kRaw);
  ASSERT_TRUE(r.ReadRawSector(147, raw.data()));
  EXPECT_EQ(raw[0], 0x33);
  // The upper four bits are the control field, 0 for audio and 4 for data, and the lower four are
  // the mode, 1. That is why data tracks give 0x41.
  EXPECT_EQ(subq(r, 20)[0], 0x01);  // audio control bits
}

// ---- subchannel Q ------------------------------------------------------------------------

TEST(SubchannelQ, PositionsAndCheckWord) {
  TempDir dir;
  discfixtures::write_cooked(dir.file("d.iso"), 30);
  ISOReader r;
  ASSERT_TRUE(r.Open(dir.file("d.iso")));
  // In order: control and mode, track, index, relative time, a zero byte, absolute time and a
  // two-byte check word. Absolute time runs 150 frames ahead of the LBA, so LBA 0 reads 00:02:00.
  EXPECT_EQ(subq(r, 0), (std::vector<uint8_t>{0x41, 0x01, 0x01, 0, 0, 0, 0, 0x02, 0, 0, 0x30, 0x20}));
  // LBA 4576 is 01:01:01 from the track's start and, with 150 added, 01:03:01 absolute. The image
  // has only 30 sectors, so Q is worked out for positions past its end too.
  EXPECT_EQ(subq(r, 4500 + 75 + 1),
            (std::vector<uint8_t>{0x41, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x03, 0x01, 0, 0x15, 0x05}));
  uint8_t q[12];
  bool synth = false;
  EXPECT_FALSE(r.ReadSubChannelQ(0, nullptr, &synth));
  EXPECT_FALSE(r.ReadSubChannelQ(0, q, nullptr));
}

// Both indexes of track 2 stand at 00:00:00, so it has no pregap and the track number changes
// exactly at LBA 20000, where the second file begins.
TEST(SubchannelQ, TrackChangesAtTheSecondTrackStart) {
  TempDir dir;
  discfixtures::write_raw_bin(dir.file("t1.bin"), 1, 20000);
  discfixtures::write_raw_bin(dir.file("t2.bin"), 2, 200);
  testsupport::write_text(dir.file("d.cue"),
                          "FILE t1.bin BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                          "FILE t2.bin BINARY\n  TRACK 02 AUDIO\n    INDEX 00 00:00:00\n    INDEX 01 00:00:00\n");
  ISOReader r;
  ASSERT_TRUE(r.Open(dir.file("d.cue")));
  auto before = subq(r, 19999);
  EXPECT_EQ(before[0], 0x41);
  EXPECT_EQ(before[1], 0x01);
  auto at = subq(r, 20000);
  EXPECT_EQ(at[0], 0x01);
  EXPECT_EQ(at[1], 0x02);
  EXPECT_EQ(at[3] | at[4] | at[5], 0);
  // 153 frames into track 2, which is 00:02:03 relative.
  auto later = subq(r, 20000 + 75 * 2 + 3);
  EXPECT_EQ(later[4], 0x02);
  EXPECT_EQ(later[5], 0x03);
}

// ---- ISO 9660 on discmaker's images -------------------------------------------------------

class GeneratedDisc : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so every test gets its own folder and its own
  // run of discmaker and may alter the files freely. A failed ASSERT in here also keeps the test
  // body from running.
  void SetUp() override {
    fs::create_directories(dir.file("src/DATA"));
    fs::create_directories(dir.file("src/MANY"));
    testsupport::write_text(dir.file("src/SYSTEM.CNF"), "BOOT = cdrom:\\SLUS_000.01;1\r\nTCB = 4\r\n");
    // 5000 bytes take three sectors, with only 904 bytes used in the last one, so a read has to
    // stop inside a sector.
    exe.resize(5000);
    for (size_t i = 0; i < exe.size(); ++i) exe[i] = static_cast<uint8_t>(i * 31 + 7);
    testsupport::write_file(dir.file("src/SLUS_000.01"), exe);
    testsupport::write_text(dir.file("src/DATA/LEVEL1.DAT"), "level one");
    // Directories have no version suffix: identifiers of one and two bytes.
    fs::create_directories(dir.file("src/A"));
    fs::create_directories(dir.file("src/AB"));
    // Enough long names to spread the directory over several sectors.
    for (int i = 0; i < 150; ++i) {
      char name[64];
      // The zero padding makes the order by name the same as the order by number, which the
      // listing test relies on for its first and last entries.
      std::snprintf(name, sizeof name, "src/MANY/FILE%04d.DAT", i);
      testsupport::write_text(dir.file(name), std::to_string(i));
    }
    made = discfixtures::make_disc(dir, dir.file("src"), "MY DISC");
    ASSERT_FALSE(made.iso.empty()) << "discmaker failed";
  }
  TempDir dir;
  std::vector<uint8_t> exe;
  discfixtures::Made made;
};

TEST_F(GeneratedDisc, IsoAndRawBinGiveTheSameUserData) {
  ISOReader iso, bin;
  ASSERT_TRUE(iso.Open(made.iso));
  ASSERT_TRUE(bin.Open(made.cue));
  ASSERT_EQ(iso.GetSectorCount(), bin.GetSectorCount());
  // The volume descriptor is in sector 16, so anything shorter could not be a valid ISO 9660
  // image.
  ASSERT_GT(iso.GetSectorCount(), 16u);
  std::vector<uint8_t> a(kUser), b(kUser), raw(kRaw);
  for (uint32_t lba = 0; lba < iso.GetSectorCount(); ++lba) {
    ASSERT_TRUE(iso.ReadSector(lba, a.data()));
    ASSERT_TRUE(bin.ReadSector(lba, b.data()));
    ASSERT_EQ(a, b) << "sector " << lba;
    ASSERT_TRUE(bin.ReadRawSector(lba, raw.data()));
    // Byte 15 is the mode, after 12 bytes of sync and 3 of address; each generated sector should
    // be Mode 2.
    ASSERT_EQ(raw[15], 2) << "sector " << lba;
  }
  for (ISOReader *r : {&iso, &bin}) {
    // The label was given as "MY DISC"; on the disc it carries no space.
    EXPECT_EQ(r->GetVolumeID(), "MYDISC");
    EXPECT_NE(r->GetRootDirectory().first, 0u);
    // A directory takes up whole sectors, so its size is a multiple of 2048.
    EXPECT_EQ(r->GetRootDirectory().second % 2048, 0u);
  }
}

TEST_F(GeneratedDisc, FindsAndReadsTheBootFiles) {
  for (const std::string &image : {made.iso, made.cue}) {
    SCOPED_TRACE(image);
    ISOReader r;
    ASSERT_TRUE(r.Open(image));
    ISOFileEntry e;
    ASSERT_TRUE(r.FindFile("system.cnf", e));
    EXPECT_EQ(e.name, "SYSTEM.CNF");
    EXPECT_FALSE(e.is_directory);
    // Names are matched without their version suffix, so a caller that passes ";1", as the BOOT
    // line in SYSTEM.CNF has it, must strip it first.
    EXPECT_FALSE(r.FindFile("SYSTEM.CNF;1", e));

    std::string cnf(200, '\0');
    // The buffer is longer than the file, and ReadFile returns the bytes it copied, so resizing to
    // that result leaves just the text.
    cnf.resize(r.ReadFile("SYSTEM.CNF", reinterpret_cast<uint8_t *>(cnf.data()), cnf.size()));
    EXPECT_EQ(cnf, "BOOT = cdrom:\\SLUS_000.01;1\r\nTCB = 4\r\n");

    std::vector<uint8_t> got(10000, 0);
    EXPECT_EQ(r.GetFileSize("SLUS_000.01"), 5000u);
    EXPECT_EQ(r.ReadFile("SLUS_000.01", got.data(), 100), 100u);
    // exe[100] is 35 (100 x 31 + 7, modulo 256), so a zero here proves that the read stopped at
    // the 100 bytes asked for.
    EXPECT_EQ(got[100], 0);
    EXPECT_EQ(r.ReadFile("slus_000.01", got.data(), got.size()), 5000u);
    EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + 5000), exe);
    EXPECT_EQ(r.ReadFile("SLUS_000.01", nullptr, 100), 0u);
    // A missing file has size 0, so the size alone cannot tell it from an empty one; FindFile can.
    EXPECT_EQ(r.GetFileSize("NOPE.EXE"), 0u);
    EXPECT_EQ(r.ReadFile("NOPE.EXE", got.data(), 100), 0u);
  }
}

TEST_F(GeneratedDisc, PathsReachOneLevelBelowTheRoot) {
  ISOReader r;
  ASSERT_TRUE(r.Open(made.cue));
  // Either slash works as separator and case is ignored. A leading slash is accepted for a name in
  // the root but not before a folder, and a trailing slash finds nothing. A and AB make sure that
  // short folder names are not taken for the dot entries.
  struct Case {
    const char *path;
    bool found;
  } cases[] = {
      {"/SYSTEM.CNF", true},      {"\\system.cnf", true},      {"DATA/LEVEL1.DAT", true},
      {"data\\level1.dat", true}, {"DATA", true},              {"/DATA/LEVEL1.DAT", false},
      {"DATA/X/LEVEL1.DAT", false}, {"DATA/", false},          {"NONE/LEVEL1.DAT", false},
      {"A", true},                {"AB", true},                {".", false},
      {"..", false},
  };
  for (const auto &c : cases) {
    ISOFileEntry e;
    // The marker shows that a failed lookup leaves the caller's entry as it was.
    e.name = "untouched";
    EXPECT_EQ(r.FindFile(c.path, e), c.found) << c.path;
    if (!c.found) {
      EXPECT_EQ(e.name, "untouched") << c.path;
    }
  }
  ISOFileEntry d;
  ASSERT_TRUE(r.FindFile("data", d));
  EXPECT_TRUE(d.is_directory);
  EXPECT_EQ(r.GetFileSize("DATA/LEVEL1.DAT"), 9u);
}

TEST_F(GeneratedDisc, ListingsLeaveOutDotEntriesAndSpanSectors) {
  ISOReader r;
  ASSERT_TRUE(r.Open(made.iso));
  auto root = r.ListFiles("");
  std::vector<std::string> names;
  for (const auto &e : root) names.push_back(e.name);
  // Folders and files come in one list in name order, without the entries for the folder itself
  // and its parent.
  EXPECT_EQ(names, (std::vector<std::string>{"A", "AB", "DATA", "MANY", "SLUS_000.01", "SYSTEM.CNF"}));

  ISOFileEntry many;
  ASSERT_TRUE(r.FindFile("MANY", many));
  // Checks that the fixture is big enough. A 12-character name needs a record of at least 45
  // bytes, so a sector holds at most 45 of them and 150 need four sectors.
  ASSERT_GE(many.size, 3u * 2048u) << "the directory should span at least three sectors";
  auto list = r.ListFiles("many");
  ASSERT_EQ(list.size(), 150u);
  EXPECT_EQ(list.front().name, "FILE0000.DAT");
  EXPECT_EQ(list.back().name, "FILE0149.DAT");
  // An empty list stands for a path that is not found, a file used as a folder, and an extent
  // without a location or size, so callers cannot tell these apart.
  EXPECT_TRUE(r.ListFiles("DATA/").empty());
  EXPECT_TRUE(r.ListFiles("SYSTEM.CNF").empty());
  EXPECT_TRUE(r.ListFilesByLBA(0, 2048).empty());
  EXPECT_TRUE(r.ListFilesByLBA(many.lba, 0).empty());
}

// ---- crafted directory records ------------------------------------------------------------

// Finds the record of a name in a directory sector of a cooked image.
size_t record_offset(const std::vector<uint8_t> &img, uint32_t dir_lba, const std::string &id) {
  const size_t base = size_t(dir_lba) * kUser;
  // Steps from record to record by the length in each first byte; a zero length ends the records
  // of a sector. Only the directory's first sector is searched. The comparison covers just the
  // leading bytes, so id must not also be the start of an earlier entry's name.
  for (size_t o = base; o < base + kUser && img[o] != 0; o += img[o])
    if (img[o + 32] >= id.size() && std::memcmp(&img[o + 33], id.data(), id.size()) == 0) return o;
  // 0 can mean "not found" because no directory lies at the very start of the image.
  return 0;
}

// ISO 9660 stores such numbers twice, low byte first and then high byte first: 0x12345678 becomes
// 78 56 34 12 12 34 56 78. Both copies are written so that they agree.
void put733(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; ++i) {
    p[i] = static_cast<uint8_t>(v >> (8 * i));
    p[7 - i] = static_cast<uint8_t>(v >> (8 * i));
  }
}

TEST_F(GeneratedDisc, DirectoryExtentsAreCappedAtTheImage) {
  auto img = testsupport::read_file(made.iso);
  ISOReader probe;
  ASSERT_TRUE(probe.Open(made.iso));
  const uint32_t root = probe.GetRootDirectory().first;
  probe.Close();
  // In a directory record the extent's LBA is at offset 2 and its size at offset 10; the two edits
  // below change one field each.
  const size_t data = record_offset(img, root, "DATA");
  ASSERT_NE(data, 0u);
  put733(&img[data + 10], 0xFFFFFFFFu);  // DATA claims 4 GiB
  const size_t many = record_offset(img, root, "MANY");
  ASSERT_NE(many, 0u);
  put733(&img[many + 2], 0xFFFFFF00u);  // MANY starts far past the image
  testsupport::write_file(dir.file("crafted.iso"), img);

  ISOReader r;
  ASSERT_TRUE(r.Open(dir.file("crafted.iso")));
  // The walk runs on into the sectors that follow, up to the end of the image at most.
  auto list = r.ListFiles("DATA");
  // Only a lower bound, because the sectors after DATA may hold bytes that parse as further
  // records. The folder's own file still has to come first.
  ASSERT_GE(list.size(), 1u);
  EXPECT_EQ(list[0].name, "LEVEL1.DAT");
  ISOFileEntry e;
  EXPECT_TRUE(r.FindFile("DATA/LEVEL1.DAT", e));
  EXPECT_TRUE(r.ListFiles("MANY").empty());
  // The root with the largest possible size must still give its six real entries, and the walk has
  // to end.
  EXPECT_TRUE(r.ListFilesByLBA(root, 0xFFFFFFFFu).size() >= 6u);
}

TEST(DirectoryRecord, IdentifierIsClippedToTheRecord) {
  // Parsing a record works on the bytes alone, so the reader needs no open image.
  ISOReader r;
  // A record has 33 bytes before the identifier, so len - 33 is the room for it. With len 38 and a
  // claimed 200, five bytes fit and LONGNAME becomes LONGN. With len 44, eleven fit,
  // "SYSTEM.CNF;", and the name ends before the semicolon.
  struct Case {
    uint8_t len, id_len;
    const char *id;
    bool ok;
    const char *name;
  } cases[] = {
      {34, 1, "\x00", true, "."},
      {34, 1, "\x01", true, ".."},
      {34, 1, "X", true, "X"},
      {35, 2, "AB", true, "AB"},
      {44, 12, "SYSTEM.CNF;1", true, "SYSTEM.CNF"},
      {44, 200, "SYSTEM.CNF;1", true, "SYSTEM.CNF"},  // length byte beyond the record
      {38, 200, "LONGNAME", true, "LONGN"},
      {33, 5, "ABCDE", false, ""},  // no room for any identifier
      {40, 0, "", false, ""},
      {32, 1, "X", false, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Exactly the record's bytes on the heap, so a read past it is caught by the sanitizer build.
    std::unique_ptr<uint8_t[]> rec(new uint8_t[c.len]());
    rec[0] = c.len;
    put733(&rec[2], 24);
    if (c.len > 17) put733(&rec[10], 2048);
    if (c.len > 25) rec[25] = 0x02;
    // The 32-byte case ends just before this field, so writing it would run past the allocation.
    if (c.len > 32) rec[32] = c.id_len;
    // strlen gives 0 for the identifier "\x00" of the folder itself, hence the minimum of one
    // byte.
    const size_t id_bytes = std::max<size_t>(std::strlen(c.id), 1);  // "\x00" is one byte
    for (size_t i = 0; 33 + i < c.len && i < id_bytes; ++i) rec[33 + i] = static_cast<uint8_t>(c.id[i]);
    ISOFileEntry e;
    e.name = "untouched";
    EXPECT_EQ(r.ParseDirectoryRecord(rec.get(), e), c.ok);
    if (c.ok) {
      EXPECT_EQ(e.name, c.name);
      EXPECT_EQ(e.lba, 24u);
      EXPECT_TRUE(e.is_directory);
    }
    // Below 33 bytes there is not even a length for the identifier, and the entry must stay as it
    // was. For the other refused records nothing is promised about its contents.
    if (c.len < 33) {
      EXPECT_EQ(e.name, "untouched");
    }
  }
}

TEST(VolumeDescriptor, MissingDescriptorFindsNothing) {
  TempDir dir;
  // 40 sectors, so sector 16 can be read but holds no descriptor; the refusal comes from its
  // contents and not from a failed read.
  discfixtures::write_cooked(dir.file("plain.iso"), 40);
  ISOReader r;
  ASSERT_TRUE(r.Open(dir.file("plain.iso")));
  EXPECT_TRUE(r.GetVolumeID().empty());
  EXPECT_FALSE(r.ParseVolumeDescriptor());
  ISOFileEntry e;
  EXPECT_FALSE(r.FindFile("SYSTEM.CNF", e));
  EXPECT_TRUE(r.ListFiles("").empty());
  EXPECT_EQ(ISOReader::Read733(reinterpret_cast<const uint8_t *>("\x78\x56\x34\x12\x12\x34\x56\x78")), 0x12345678u);
}

}  // namespace
