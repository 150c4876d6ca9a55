// Disc identification on generated and crafted discs, and the netplay verdicts.
#include "cdrom/disc_identity.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <zlib.h>

#include "cdrom/iso_reader.h"
#include "tests/cdrom/disc_fixtures.h"

namespace {

using discfixtures::kRaw;
using discfixtures::kUser;
using FerruleV4::DiscIdentity;
using FerruleV4::identify_disc;
using FerruleV4::NetplayDiscExpect;
using testsupport::TempDir;
namespace fs = std::filesystem;

// User data of a disc of n sectors: a primary volume descriptor at 16 and text at sector 20.
std::vector<uint8_t> user_image(uint32_t sectors, const std::string &text, const char *volume_id = "SAME DISC") {
  // Sector 16 starts at byte 32,768 and holds the descriptor's type, identifier, version and a
  // volume name padded to 32 characters with spaces. Up to 16 sectors there is no descriptor, and
  // up to 20 the text is dropped. Text longer than a sector is cut; volume_id must fit in its 32
  // characters.
  std::vector<uint8_t> img(size_t(sectors) * kUser, 0);
  if (sectors > 16) {
    uint8_t *pvd = &img[16 * kUser];
    pvd[0] = 1;
    std::memcpy(pvd + 1, "CD001", 5);
    pvd[6] = 1;
    std::memset(pvd + 40, ' ', 32);
    std::memcpy(pvd + 40, volume_id, std::strlen(volume_id));
  }
  if (sectors > 20) std::memcpy(&img[20 * kUser], text.data(), std::min<size_t>(text.size(), kUser));
  return img;
}

// The same user data as raw Mode 2 sectors.
std::vector<uint8_t> raw_image(const std::vector<uint8_t> &user) {
  // Lays each 2,048 bytes of user data over offset 24 of a 2,352-byte sector, so 40 sectors grow
  // from 81,920 to 94,080 bytes. The input must be whole sectors, since every copy takes a full
  // one.
  std::vector<uint8_t> out;
  for (size_t off = 0; off < user.size(); off += kUser) {
    auto s = discfixtures::raw_sector(0, 0);
    std::memcpy(&s[24], &user[off], kUser);
    out.insert(out.end(), s.begin(), s.end());
  }
  return out;
}

uint32_t zlib_crc(const std::vector<uint8_t> &v) {
  // zlib's CRC-32 serves as a reference computed apart from the identification code.
  return static_cast<uint32_t>(crc32(0L, v.data(), static_cast<uInt>(v.size())));
}

DiscIdentity identify(const std::string &path, const std::string &serial = "", bool compute = false,
                      bool check = false, uint32_t crc = 0, const NetplayDiscExpect *expect = nullptr) {
  // The order differs from the helper's own parameters: identify_disc takes the CRC first, then
  // check, then compute. The two flags are both bool, so the compiler would not notice a swap.
  return identify_disc(path, serial, crc, check, compute, expect);
}

// The serial comes out in upper case, with a hyphen for the underscore and without the dot:
// slus_007.09 gives SLUS-00709. A folder in the path is skipped, and a cdrom: name that is no
// serial does not stop the search for a later one. A prefix without a known region, such as ABCD,
// leaves the region empty.
TEST(DiscIdentity, BootLinesGiveTheSerial) {
  struct Case {
    const char *text;
    const char *serial;
    const char *region;
  } cases[] = {
      {"BOOT=cdrom:ABCD_123.45;1", "ABCD-12345", ""},
      {"BOOT = cdrom:\\ABCD_123.45;1", "ABCD-12345", ""},
      {"BOOT = cdrom:\\SUB\\ABCD_123.45;1", "ABCD-12345", ""},
      {"BOOT = CDROM:/slus_007.09;1\r\n", "SLUS-00709", "NTSC-U"},
      {"x cdrom:SHORT.X; then BOOT = cdrom:\\SLES_123.45;1", "SLES-12345", "PAL"},
      {"BOOT = cdrom:\\SCPS_100.01;1", "SCPS-10001", "NTSC-J"},
      {"BOOT = cdrom:\\12345678.901;1", "", ""},
      {"no boot line", "", ""},
  };
  TempDir dir;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    // The image has a volume descriptor but no directory or SYSTEM.CNF, so the boot line must be
    // found in the sector data itself.
    testsupport::write_file(dir.file("d.iso"), user_image(40, c.text));
    DiscIdentity id = identify(dir.file("d.iso"));
    EXPECT_TRUE(id.image_opened);
    EXPECT_TRUE(id.iso9660_found);
    EXPECT_EQ(id.serial, c.serial);
    EXPECT_EQ(id.region, c.region);
    // A disc without a usable boot line gives an empty serial, not an error.
    EXPECT_EQ(id.error, "");
    EXPECT_EQ(id.volume_id, "SAME DISC");
  }
}

// Both images describe 40 sectors despite their different file sizes. The lead-out must count
// sectors and not bytes, and the fingerprint must not depend on the sector format.
TEST(DiscIdentity, RawAndCookedCopiesAgree) {
  TempDir dir;
  const auto user = user_image(40, "BOOT = cdrom:\\SLUS_123.45;1");
  testsupport::write_file(dir.file("d.iso"), user);
  testsupport::write_file(dir.file("d.bin"), raw_image(user));
  DiscIdentity a = identify(dir.file("d.iso")), b = identify(dir.file("d.bin"));
  for (const DiscIdentity *id : {&a, &b}) {
    EXPECT_TRUE(id->iso9660_found);
    EXPECT_EQ(id->volume_id, "SAME DISC");
    EXPECT_EQ(id->serial, "SLUS-12345");
    EXPECT_EQ(id->region, "NTSC-U");
    EXPECT_TRUE(id->toc_opened);
    EXPECT_EQ(id->track_count, 1);
    EXPECT_EQ(id->leadout_lba, 40u);
  }
  EXPECT_EQ(a.toc_fingerprint, b.toc_fingerprint);
}

// The expected serial may be in lower case, but the text on the disc may not. Without a boot line,
// the serial still matches if the disc holds it as a file name or in its plain form. A boot line
// naming another serial does not match.
TEST(DiscIdentity, ExpectedSerialChecks) {
  struct Case {
    const char *text;
    const char *expected;
    bool matches;
  } cases[] = {
      {"ABCD_123.45 is the boot file, no boot line", "abcd-12345", true},
      {"abcd_123.45 only, no boot line", "abcd-12345", false},
      {"the serial ABCD-12345 in plain text", "ABCD-12345", true},
      {"BOOT = cdrom:\\ABCD_123.45;1", "ABCD-12345", true},
      {"BOOT = cdrom:\\ABCD_123.45;1", "WXYZ-99999", false},
      {"nothing", "", false},
  };
  TempDir dir;
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.expected);
    testsupport::write_file(dir.file("d.iso"), user_image(40, c.text));
    DiscIdentity id = identify(dir.file("d.iso"), c.expected);
    // An empty expected serial counts as none given, and then nothing can match.
    EXPECT_EQ(id.has_expected_serial, std::string(c.expected) != "");
    EXPECT_EQ(id.serial_matches, c.matches);
  }
}

TEST(DiscIdentity, ImagesTooSmallOrWithoutDescriptorTakeTheRegionFromTheExpectedSerial) {
  TempDir dir;
  // One byte less than the 17 sectors needed to hold sector 16 whole. The edge image below has
  // exactly 17 * 2,048 = 34,816 bytes, and its descriptor must be found.
  testsupport::write_file(dir.file("small.iso"), std::vector<uint8_t>(34815, 0));
  auto small = user_image(17, "");  // 34,816 bytes: searched at 32,768
  testsupport::write_file(dir.file("edge.iso"), small);
  testsupport::write_file(dir.file("nopvd.iso"), std::vector<uint8_t>(100 * kUser, 0));
  for (const char *name : {"small.iso", "nopvd.iso"}) {
    SCOPED_TRACE(name);
    DiscIdentity id = identify(dir.file(name), "sles-12345");
    EXPECT_TRUE(id.image_opened);
    EXPECT_FALSE(id.iso9660_found);
    EXPECT_EQ(id.error, "No ISO9660 CD001 header was found at the standard PS1 disc locations.");
    // Nothing on these discs names a region; PAL follows from the expected serial, given here in
    // lower case. It does not make the serial count as matched.
    EXPECT_EQ(id.region, "PAL");
    EXPECT_FALSE(id.serial_matches);
  }
  EXPECT_TRUE(identify(dir.file("edge.iso")).iso9660_found);
}

TEST(DiscIdentity, MissingImagesAndCueSheets) {
  TempDir dir;
  // A path that does not exist gives no tracks and no fingerprint, along with the message about
  // opening.
  DiscIdentity none = identify(dir.file("none.bin"));
  EXPECT_FALSE(none.toc_opened);
  EXPECT_FALSE(none.image_opened);
  EXPECT_EQ(none.error, "Could not open the disc image or its CUE-referenced BIN file.");
  EXPECT_EQ(none.track_count, 0);
  EXPECT_TRUE(none.toc_fingerprint.empty());

  // The sheet names a BIN that was not written. The table of contents cannot be opened, but the
  // sheet itself can, so the failure reported is the missing descriptor.
  testsupport::write_text(dir.file("Disc.cue"), "FILE \"A.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
  DiscIdentity cue = identify(dir.file("Disc.cue"));
  EXPECT_FALSE(cue.toc_opened);
  EXPECT_TRUE(cue.image_opened);  // the cue sheet itself
  EXPECT_FALSE(cue.iso9660_found);
  EXPECT_EQ(cue.error, "No ISO9660 CD001 header was found at the standard PS1 disc locations.");

  testsupport::write_text(dir.file("bad.chd"), "not a chd");
  DiscIdentity chd = identify(dir.file("bad.chd"), "SCUS-94163");
  EXPECT_FALSE(chd.image_opened);
  EXPECT_EQ(chd.error, "Could not open or decode the CHD disc image.");
  // When the image cannot be opened, the region is not filled in from the expected serial, unlike
  // for an image that opens without a descriptor.
  EXPECT_EQ(chd.region, "");
}

// A pipe, a character device or a folder where an image belongs is named as such and never
// opened: opening a FIFO waits for a writer, deaf to the signals that end the run (the alarm ends
// a test that hangs). The reader refuses them the same way.
TEST(DiscIdentity, PipesDevicesAndFoldersAreRefusedByName) {
  TempDir dir;
  ASSERT_EQ(mkfifo(dir.file("Pipe.bin").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(dir.file("Pipe.chd").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(dir.file("Track.bin").c_str(), 0600), 0);
  fs::create_directory(dir.file("Folder.iso"));
  testsupport::write_text(dir.file("Disc.cue"), "FILE \"Track.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
  // given is the path passed in and named the one the message must quote. They differ for the cue
  // sheet, where the fault lies in the track file it refers to.
  const struct {
    std::string given, named, kind;
  } cases[] = {
      {dir.file("Pipe.bin"), dir.file("Pipe.bin"), "a named pipe (FIFO)"},
      {dir.file("Pipe.chd"), dir.file("Pipe.chd"), "a named pipe (FIFO)"},
      {dir.file("Disc.cue"), dir.file("Track.bin"), "a named pipe (FIFO)"},
      {"/dev/null", "/dev/null", "a character device"},
      {dir.file("Folder.iso"), dir.file("Folder.iso"), "a folder"},
  };
  // A blocked open would hang the whole run. After 60 seconds SIGALRM, whose default action ends
  // the process, breaks it off.
  alarm(60);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.given);
    // The CRC is asked for as well, so the refusal has to come before that step could open the
    // path.
    const DiscIdentity id = identify(c.given, "SLUS-12345", true, true, 1);
    EXPECT_FALSE(id.image_opened);
    EXPECT_FALSE(id.toc_opened);
    EXPECT_EQ(id.error, "\"" + c.named + "\" is " + c.kind + ", not a disc image file.");
    PS1::ISOReader reader;
    EXPECT_FALSE(reader.Open(c.given));
  }
  // Cancels the alarm, which would otherwise go off during a later test.
  alarm(0);
}

TEST(DiscIdentity, CrcOfTheDataFileOnlyWhenAsked) {
  TempDir dir;
  // Large enough for several 1 MiB chunks and a short last one.
  const auto user = user_image(1200, "BOOT = cdrom:\\SLUS_123.45;1");
  testsupport::write_file(dir.file("d.iso"), user);
  const uint32_t want = zlib_crc(user);
  // Computing without checking reports the CRC but no match, even though the expected value is
  // right.
  DiscIdentity computed = identify(dir.file("d.iso"), "", true, false, want);
  EXPECT_TRUE(computed.crc_computed);
  EXPECT_EQ(computed.crc32, want);
  EXPECT_FALSE(computed.crc_matches);
  // Checking without computing records the request and reads no CRC. A match needs both flags and
  // the right value, as the last two calls show.
  DiscIdentity check_only = identify(dir.file("d.iso"), "", false, true, want);
  EXPECT_FALSE(check_only.crc_computed);
  EXPECT_TRUE(check_only.crc_check_requested);
  EXPECT_FALSE(check_only.crc_matches);
  EXPECT_EQ(check_only.crc32, 0u);
  EXPECT_TRUE(identify(dir.file("d.iso"), "", true, true, want).crc_matches);
  EXPECT_FALSE(identify(dir.file("d.iso"), "", true, true, want ^ 1).crc_matches);
}

// A cue sheet that lists an empty track file: it reads as usable, the reader refuses to mount it,
// and the data file still identifies the disc.
TEST(DiscIdentity, UnmountableCueKeepsItsTocMessage) {
  TempDir dir;
  testsupport::write_file(dir.file("Disc.bin"), raw_image(user_image(40, "BOOT = cdrom:\\SLUS_123.45;1")));
  // The track file exists but has no bytes. A file that is missing altogether takes another path,
  // the fallback tested in CueWithMissingAudioFallsBack.
  testsupport::write_file(dir.file("Audio.bin"), {});
  testsupport::write_text(dir.file("Disc.cue"),
                          "FILE \"Disc.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                          "FILE \"Audio.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n");
  DiscIdentity id = identify(dir.file("Disc.cue"));
  EXPECT_TRUE(id.from_cue);
  EXPECT_FALSE(id.toc_opened);
  EXPECT_TRUE(id.iso9660_found);
  EXPECT_EQ(id.serial, "SLUS-12345");
  // The boot line is found, yet the message about mounting stays, so a serial and an error can be
  // present together.
  EXPECT_EQ(id.error, "Could not mount the disc image for TOC inspection (missing track FILE or unreadable cue).");
}

// The fingerprint text, hashed by sha256sum, against the identity's.
TEST(DiscIdentity, FingerprintIsTheSha256OfTheTocText) {
  TempDir dir;
  // The two files give 1,000 + 300 = 1,300 sectors, the lead-out. Track 2 has its index 00 at
  // sector 1,000 and its index 01 two seconds later; at 75 sectors a second that is 1,150. The
  // pregap field of the text is thus a position on the disc and not a length.
  discfixtures::write_raw_bin(dir.file("t1.bin"), 1, 1000);
  discfixtures::write_raw_bin(dir.file("t2.bin"), 2, 300);
  testsupport::write_text(dir.file("d.cue"),
                          "FILE t1.bin BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                          "FILE t2.bin BINARY\n  TRACK 02 AUDIO\n    INDEX 00 00:00:00\n    INDEX 01 00:02:00\n");
  testsupport::write_file(dir.file("one.iso"), user_image(1000, ""));
  struct Case {
    std::string path, text;
  } cases[] = {
      {dir.file("d.cue"), "ferrule-toc-v1\ntracks=2\nleadout=1300\nt=1,a=0,start=0,pregap=0\nt=2,a=1,start=1150,pregap=1000\n"},
      {dir.file("one.iso"), "ferrule-toc-v1\ntracks=1\nleadout=1000\nt=1,a=0,start=0,pregap=0\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    testsupport::write_text(dir.file("toc.txt"), c.text);
    // The system's sha256sum is an independent reference. Its output starts with the 64 hex digits
    // of the hash, followed by the file name. The text must match to the byte, final newline
    // included.
    auto r = testsupport::run({"sha256sum", dir.file("toc.txt")});
    ASSERT_EQ(r.status, 0) << r.output;
    DiscIdentity id = identify(c.path);
    ASSERT_TRUE(id.toc_opened);
    EXPECT_EQ(id.toc_fingerprint, r.output.substr(0, 64));
  }
}

// A CHD whose early hunk is damaged while the volume descriptor's hunk reads: the scan and the
// CRC fail.
TEST(DiscIdentity, ChdWithADamagedEarlyHunkCannotBeScanned) {
  TempDir dir;
  fs::create_directories(dir.file("src"));
  testsupport::write_text(dir.file("src/SYSTEM.CNF"), "BOOT = cdrom:\\SLUS_123.45;1\r\n");
  auto r = testsupport::run_tool("discmaker.py", {"disc", "--dir", dir.file("src"), "--out", dir.file("out"), "--chd"});
  ASSERT_EQ(r.status, 0) << r.output;
  const auto image = testsupport::read_file(dir.file("out/disc.chd"));
  // The undamaged image must identify without error first; its volume name is then the reference
  // for the probes below.
  DiscIdentity good = identify(dir.file("out/disc.chd"), "SLUS-12345", true, false);
  ASSERT_EQ(good.error, "");
  EXPECT_TRUE(good.serial_matches);
  EXPECT_TRUE(good.crc_computed);
  // Find a flipped byte that spoils a hunk before sector 16 and leaves sector 16 readable.
  bool found = false;
  // Where the hunks lie in the compressed file is not known here, so the search flips one byte at
  // a time, in steps of 7 to save time, until the damage falls where it is wanted.
  for (size_t at = 0; at < image.size() && !found; at += 7) {
    // Starts from the intact image each time, so that a candidate has exactly one damaged byte.
    auto copy = image;
    copy[at] ^= 0xFF;
    testsupport::write_file(dir.file("bad.chd"), copy);
    PS1::ISOReader probe;
    // Skips damage that keeps the image from opening or changes the volume name.
    if (!probe.Open(dir.file("bad.chd")) || probe.GetVolumeID() != good.volume_id) continue;
    uint8_t sector[kUser];
    bool early_bad = false;
    for (uint32_t lba = 0; lba < 16 && !early_bad; ++lba) early_bad = !probe.ReadSector(lba, sector);
    // The wanted case needs an unreadable sector among 0 to 15 and a readable sector 16, where the
    // descriptor is.
    if (!early_bad || !probe.ReadSector(16, sector)) continue;
    found = true;
    // The descriptor is found but the scan meets the bad hunk, so no serial is read from the disc
    // and none can match.
    DiscIdentity scan = identify(dir.file("bad.chd"), "SLUS-12345");
    EXPECT_TRUE(scan.image_opened);
    EXPECT_TRUE(scan.iso9660_found);
    EXPECT_TRUE(scan.serial.empty());
    EXPECT_FALSE(scan.serial_matches);
    EXPECT_EQ(scan.region, "NTSC-U");  // from the expected serial
    EXPECT_EQ(scan.error, "The CHD header is present, but its data track could not be scanned.");
    DiscIdentity crc = identify(dir.file("bad.chd"), "SLUS-12345", true, false);
    EXPECT_FALSE(crc.crc_computed);
    EXPECT_EQ(crc.crc32, 0u);
    EXPECT_EQ(crc.error, "The CHD opened, but a raw sector could not be decoded.");
  }
  // Fails the test if no byte gave the wanted damage, since the checks in the loop would then
  // never have run.
  EXPECT_TRUE(found);
}

// ---- netplay ------------------------------------------------------------------------------

TEST(NetplayExpect, ChecksInOrder) {
  // An identity that passes when nothing is required. Each case works on a copy and changes the
  // identity, the expectation or both, so one requirement is tested at a time, except in the last
  // case.
  DiscIdentity base;
  base.toc_opened = true;
  base.from_cue = true;
  base.track_count = 1;
  base.leadout_lba = 1000;
  base.toc_fingerprint = std::string(64, 'a');
  // The expected message also decides netplay_ok: an empty one means the disc is accepted. A
  // negative track count demands nothing, a lead-out counts only with check_leadout set, and
  // fingerprints are compared with regard to case. With two failures, the track count is reported
  // before the fingerprint.
  struct Case {
    const char *label;
    void (*adjust)(DiscIdentity &, NetplayDiscExpect &);
    const char *message;
  } cases[] = {
      {"all empty", [](DiscIdentity &, NetplayDiscExpect &) {}, ""},
      {"no TOC", [](DiscIdentity &i, NetplayDiscExpect &) { i.toc_opened = false; },
       "Disc TOC could not be opened for netplay."},
      {"bare bin", [](DiscIdentity &i, NetplayDiscExpect &e) { e.require_cue = true; i.from_cue = false; },
       "Netplay requires the full .cue (with all track files), not a bare .bin / incomplete dump."},
      {"cue fell back", [](DiscIdentity &i, NetplayDiscExpect &e) { e.require_cue = true; i.cue_fell_back = true; },
       "Netplay requires the full .cue (with all track files), not a bare .bin / incomplete dump."},
      {"tracks", [](DiscIdentity &, NetplayDiscExpect &e) { e.required_tracks = 3; },
       "Disc has 1 track(s); netplay requires 3 (use the supported multi-track .cue dump)."},
      {"any track count", [](DiscIdentity &, NetplayDiscExpect &e) { e.required_tracks = -2; }, ""},
      {"lead-out", [](DiscIdentity &, NetplayDiscExpect &e) { e.check_leadout = true; e.required_leadout_lba = 999; },
       "Disc lead-out LBA 1000 != required 999."},
      {"lead-out unchecked", [](DiscIdentity &, NetplayDiscExpect &e) { e.required_leadout_lba = 999; }, ""},
      {"fingerprint case", [](DiscIdentity &, NetplayDiscExpect &e) { e.required_disc_fp = std::string(64, 'A'); },
       "Disc TOC fingerprint does not match this build's required dump."},
      {"fingerprint", [](DiscIdentity &, NetplayDiscExpect &e) { e.required_disc_fp = std::string(64, 'a'); }, ""},
      {"first failure wins",
       [](DiscIdentity &, NetplayDiscExpect &e) {
         e.required_tracks = 2;
         e.required_disc_fp = "x";
       },
       "Disc has 1 track(s); netplay requires 2 (use the supported multi-track .cue dump)."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    DiscIdentity id = base;
    NetplayDiscExpect e;
    c.adjust(id, e);
    // The second pass starts from the results of the first and must end the same, so the function
    // has to set its verdict anew and not add to it.
    for (int twice = 0; twice < 2; ++twice) {
      FerruleV4::apply_netplay_disc_expect(id, e);
      EXPECT_EQ(id.netplay_message, c.message);
      EXPECT_EQ(id.netplay_ok, std::string(c.message).empty());
    }
  }
}

TEST(NetplayExpect, CueWithMissingAudioFallsBack) {
  TempDir dir;
  // The data track is written but the audio file named in the cue is not, so the disc falls back
  // to its single data track.
  testsupport::write_file(dir.file("Disc.bin"), raw_image(user_image(40, "BOOT = cdrom:\\SLUS_123.45;1")));
  testsupport::write_text(dir.file("Disc.cue"),
                          "FILE \"Disc.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                          "FILE \"Disc (Track 2).bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n");
  NetplayDiscExpect full;
  full.require_cue = true;
  DiscIdentity a = identify(dir.file("Disc.cue"), "", false, false, 0, &full);
  EXPECT_TRUE(a.cue_fell_back);
  EXPECT_FALSE(a.netplay_ok);
  EXPECT_EQ(a.netplay_message, "Netplay requires the full .cue (with all track files), not a bare .bin / incomplete dump.");
  // Without require_cue the fallback itself is accepted, and the disc fails on its one track
  // instead. The data track still gives the serial.
  NetplayDiscExpect two;
  two.required_tracks = 2;
  DiscIdentity b = identify(dir.file("Disc.cue"), "", false, false, 0, &two);
  EXPECT_EQ(b.track_count, 1);
  EXPECT_EQ(b.netplay_message, "Disc has 1 track(s); netplay requires 2 (use the supported multi-track .cue dump).");
  EXPECT_EQ(b.serial, "SLUS-12345");

  // Chosen by its .bin, a complete dump is mounted from its cue and meets require_cue.
  testsupport::write_file(dir.file("Disc (Track 2).bin"), std::vector<uint8_t>(10 * kRaw, 0));
  DiscIdentity c = identify(dir.file("Disc.bin"), "", false, false, 0, &full);
  EXPECT_TRUE(c.redirected_to_owning_cue);
  EXPECT_EQ(c.track_count, 2);
  EXPECT_TRUE(c.netplay_ok) << c.netplay_message;
}

}  // namespace
