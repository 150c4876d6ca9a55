// The drive's plain-function interface: null handles, buffer lengths and sector forms.
#include "cdrom/iso_reader_c.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/services.h"
#include "tests/cdrom/disc_fixtures.h"

namespace {

using discfixtures::kRaw;
using discfixtures::kUser;
using testsupport::TempDir;

// A null handle is the only sign of failure here, and the same one for a missing image, a sheet
// whose BIN is missing, a damaged CHD and a null path.
TEST(IsoInterface, OpenFailuresGiveNoHandle) {
  TempDir dir;
  testsupport::write_text(dir.file("missing.cue"), "FILE \"gone.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
  // A CHD header's magic with nothing valid behind it.
  std::vector<uint8_t> chd(4096, 0xAB);
  std::memcpy(chd.data(), "MComprHD", 8);
  testsupport::write_file(dir.file("corrupt.chd"), chd);
  EXPECT_EQ(iso_open(dir.file("none.bin").c_str()), nullptr);
  EXPECT_EQ(iso_open(dir.file("missing.cue").c_str()), nullptr);
  EXPECT_EQ(iso_open(dir.file("corrupt.chd").c_str()), nullptr);
  EXPECT_EQ(iso_open(nullptr), nullptr);
}

// Without a handle the track count is 1, not 0, while the sector count, track positions and read
// results are 0. Code that loops over tracks must not take the count as proof of a disc.
TEST(IsoInterface, NullHandleAnswersAsNoDisc) {
  uint8_t buf[kRaw];
  // 7 is neither 0 nor 1, so a write to the flag by the failed call would show.
  int synth = 7;
  EXPECT_EQ(iso_track_count(nullptr), 1);
  EXPECT_EQ(iso_sector_count(nullptr), 0u);
  EXPECT_EQ(iso_track_start_lba(nullptr, 1), 0u);
  EXPECT_EQ(iso_track_pregap_lba(nullptr, 1), 0u);
  EXPECT_EQ(iso_track_is_audio(nullptr, 1), 0);
  EXPECT_EQ(iso_read_sector(nullptr, 0, buf), 0);
  EXPECT_EQ(iso_read_raw_sector(nullptr, 0, buf, kRaw), 0);
  EXPECT_EQ(iso_read_subq(nullptr, 0, buf, 12, &synth), 0);
  EXPECT_EQ(synth, 7);
  iso_close(nullptr);
}

// t1.bin fills LBA 0 to 29 and t2.bin 30 to 49. Track 2 has INDEX 00 at the start of its file, so
// its pregap is at 30, and INDEX 01 five frames later, so it starts at 35.
TEST(IsoInterface, RawReadsNeedRoomAndARawImage) {
  TempDir dir;
  discfixtures::write_raw_bin(dir.file("t1.bin"), 1, 30);
  discfixtures::write_raw_bin(dir.file("t2.bin"), 2, 20);
  testsupport::write_text(dir.file("d.cue"),
                          "FILE t1.bin BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                          "FILE t2.bin BINARY\n  TRACK 02 AUDIO\n    INDEX 00 00:00:00\n    INDEX 01 00:00:05\n");
  IsoHandle *h = iso_open(dir.file("d.cue").c_str());
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(iso_sector_count(h), 50u);
  EXPECT_EQ(iso_track_count(h), 2);
  EXPECT_EQ(iso_track_start_lba(h, 2), 35u);
  EXPECT_EQ(iso_track_pregap_lba(h, 2), 30u);
  EXPECT_EQ(iso_track_is_audio(h, 2), 1);
  EXPECT_EQ(iso_track_is_audio(h, 1), 0);
  // A track that does not exist gives 0, the same as the start of track 1, so callers have to
  // check the number against the track count first.
  EXPECT_EQ(iso_track_start_lba(h, 9), 0u);
  EXPECT_EQ(iso_track_is_audio(h, 9), 0);

  // 16 bytes more than a sector, filled with a marker that shows any write past byte 2352.
  std::vector<uint8_t> buf(kRaw + 16, 0xC3);
  EXPECT_EQ(iso_read_raw_sector(h, 3, buf.data(), kRaw - 1), 0);
  EXPECT_EQ(buf[0], 0xC3);  // nothing read
  EXPECT_EQ(iso_read_raw_sector(h, 3, buf.data(), kRaw + 16), 1);
  EXPECT_EQ(buf, [] {
    auto s = discfixtures::raw_sector(1, 3);
    s.resize(kRaw + 16, 0xC3);
    return s;
  }());
  EXPECT_EQ(iso_read_raw_sector(h, 3, buf.data(), kRaw), 1);
  // 50 sectors end at LBA 49, so 50 is the first one out of range.
  EXPECT_EQ(iso_read_raw_sector(h, 50, buf.data(), kRaw), 0);

  std::vector<uint8_t> user(kUser);
  // LBA 31 is the second sector of t2.bin, inside the pregap. It is stored in the file and so can
  // be read; the leading 2 is the file's tag.
  EXPECT_EQ(iso_read_sector(h, 31, user.data()), 1);
  EXPECT_EQ(user[0], 2);
  EXPECT_EQ(iso_read_sector(h, 50, user.data()), 0);
  EXPECT_EQ(iso_read_sector(h, 0, nullptr), 0);

  uint8_t q[12];
  int synth = 0;
  // Q needs 12 bytes and both pointers. Each of these calls lacks one of them and must leave synth
  // at 0.
  EXPECT_EQ(iso_read_subq(h, 0, q, 11, &synth), 0);
  EXPECT_EQ(iso_read_subq(h, 0, nullptr, 12, &synth), 0);
  EXPECT_EQ(iso_read_subq(h, 0, q, 12, nullptr), 0);
  EXPECT_EQ(synth, 0);
  // LBA 36 is one frame after track 2's start at 35, which gives track 02 and a relative frame of
  // 01.
  EXPECT_EQ(iso_read_subq(h, 36, q, 12, &synth), 1);
  EXPECT_EQ(synth, 1);
  EXPECT_EQ(q[1], 0x02);
  EXPECT_EQ(q[5], 0x01);
  iso_close(h);
}

TEST(IsoInterface, CookedImageGivesUserDataOnly) {
  TempDir dir;
  discfixtures::write_cooked(dir.file("d.iso"), 147);
  IsoHandle *h = iso_open(dir.file("d.iso").c_str());
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(iso_sector_count(h), 147u);
  // Large enough for a raw sector, so the raw reads fail because of the image's form and not for
  // lack of room.
  std::vector<uint8_t> buf(kRaw);
  for (uint32_t lba : {0u, 1u, 146u}) {
    EXPECT_EQ(iso_read_raw_sector(h, lba, buf.data(), kRaw), 0) << lba;
    ASSERT_EQ(iso_read_sector(h, lba, buf.data()), 1) << lba;
    uint32_t tag;
    std::memcpy(&tag, buf.data(), 4);
    EXPECT_EQ(tag, lba);
  }
  iso_close(h);
}

// Every good read hands the sector to the mod runtime's patch hook (a function of the services
// table) before the caller sees it: user data as raw 0 with 2048 bytes, a raw sector as raw 1 with
// 2352 bytes whatever the buffer's length; a failed read calls nothing.
std::vector<std::string> g_patches;

TEST(IsoInterface, GoodReadsPassThroughTheModSectorPatch) {
  TempDir dir;
  discfixtures::write_raw_bin(dir.file("t1.bin"), 1, 30);
  testsupport::write_text(dir.file("d.cue"), "FILE t1.bin BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
  IsoHandle *h = iso_open(dir.file("d.cue").c_str());
  ASSERT_NE(h, nullptr);
  // The list is global because the hook below captures nothing; clearing it keeps entries from an
  // earlier run out of the comparison.
  g_patches.clear();
  psx_services.mod_runtime_patch_disc_sector = [](uint32_t lba, int raw, uint8_t *data, int length) {
    char text[32];
    std::snprintf(text, sizeof text, "%u %d %d", lba, raw, length);
    g_patches.emplace_back(text);
    // Changing one byte proves that the caller receives the sector after the hook has edited it.
    data[7] = 0x5A;
  };
  std::vector<uint8_t> user(kUser, 0), raw(kRaw + 16, 0);
  EXPECT_EQ(iso_read_sector(h, 12, user.data()), 1);
  EXPECT_EQ(iso_read_raw_sector(h, 3, raw.data(), kRaw + 16), 1);
  // Two reads that must fail, one past the 30 sectors and one with a buffer a byte short. Neither
  // may show up in g_patches.
  EXPECT_EQ(iso_read_sector(h, 30, user.data()), 0);
  EXPECT_EQ(iso_read_raw_sector(h, 3, raw.data(), kRaw - 1), 0);
  // The table is shared by the whole process, so the hook has to go before other tests run. Only
  // EXPECT checks stand between setting and restoring it; an ASSERT would return early and leave
  // the hook in place.
  psx_services = psx_services_default;
  EXPECT_EQ(g_patches, (std::vector<std::string>{"12 0 2048", "3 1 2352"}));
  EXPECT_EQ(user[7], 0x5A);
  EXPECT_EQ(raw[7], 0x5A);
  iso_close(h);
}

}  // namespace
