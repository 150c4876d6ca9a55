// The game file: its size label, the cartridge digests after a header, the disc slots chosen by
// path or stem, the sibling search, the disc verdict, and the roster's labels.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "setup_fixture.h"

using namespace launcher_test;

namespace {

// FIPS 180 vectors for "abc".
const uint8_t kSha256Abc[32] = {0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea, 0x41, 0x41, 0x40,
                                0xde, 0x5d, 0xae, 0x22, 0x23, 0xb0, 0x03, 0x61, 0xa3, 0x96, 0x17,
                                0x7a, 0x9c, 0xb4, 0x10, 0xff, 0x61, 0xf2, 0x00, 0x15, 0xad};
// Upper case on purpose: the model writes its own digest in lower case, so a match needs a
// comparison that ignores case.
const char *const kSha1Abc[] = {"A9993E364706816ABA3E25717850C26C9CD0D89D"};

// The empty braces zero the rest, so no digest, disc or host check is set until a test adds one.
LatticeLauncherCGameInfo cartridge_info() {
  LatticeLauncherCGameInfo g{};
  g.title = "Cart";
  g.system_name = "SUPER NINTENDO";
  return g;
}

// A repeatable pattern in which neighbouring 512-byte blocks differ: i * 7 alone repeats after 256
// bytes, but i >> 9 adds one for each block, so byte 0 is the seed and byte 512 the seed plus 1.
// Data taken from the wrong block would not give the same digest.
std::vector<uint8_t> bytes_of(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i)
    v[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 9));
  return v;
}

uint32_t zlib_crc(const uint8_t *p, size_t n) {
  return static_cast<uint32_t>(crc32(0L, p, static_cast<uInt>(n)));
}

// What host_disc_verify returns; a test sets it before choosing the game file, which is when the
// host is asked.
int32_t g_verify_result;
// Fills in a complete identity whatever it returns, so the failing case shows that the model
// discards the output and does not merely find it empty.
int32_t host_disc_verify(const char *path, LatticeLauncherCDiscVerify *out) {
  // The model must not ask about an empty path; clearing the game file at the end of the verdict
  // test relies on this check.
  EXPECT_TRUE(path && path[0]);
  std::snprintf(out->serial, sizeof out->serial, "SLUS-01234");
  std::snprintf(out->region, sizeof out->region, "NTSC-U");
  out->identified = 5;  // any non-zero
  out->verdict = 2;
  out->track_count = 3;
  out->netplay_ok = 1;
  // Writes 64 characters and no terminator, so the later length check of 64 holds only if the byte
  // after them is 0.
  std::memset(out->toc_fingerprint, 'f', 64);
  return g_verify_result;
}

}  // namespace

// The label gives mebibytes and megabits: 786432 bytes are 0.75 MB, and eight times that is 6
// Mbit. An empty file and a missing one both read "--".
TEST(LauncherGameFile, SizeLabelAndDisplayName) {
  testsupport::TempDir dir;
  struct {
    size_t size;
    const char *label;
  } cases[] = {{1048576, "1.00 MB (8 Mbit)"}, {786432, "0.75 MB (6 Mbit)"}, {0, "--"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.size);
    const std::string path = dir.file("game.bin");
    // The same name is rewritten with each size, so the label has to come from the file as it is
    // now.
    testsupport::write_file(path, std::vector<uint8_t>(c.size, 0x11));
    Model md;
    launcher_model_set_rom(&md.m, path.c_str());
    EXPECT_STREQ(md.m.rom_size_label, c.label);
    EXPECT_STREQ(md.m.rom_display_name, "game.bin");
  }
  Model md;
  // A path to a missing file still counts as chosen; only its size is unknown.
  launcher_model_set_rom(&md.m, dir.file("missing.bin").c_str());
  EXPECT_TRUE(md.m.rom_set);
  EXPECT_STREQ(md.m.rom_size_label, "--");
  // Null takes the choice back: path, name and flag are all reset.
  launcher_model_set_rom(&md.m, nullptr);
  EXPECT_FALSE(md.m.rom_set);
  EXPECT_STREQ(md.m.rom_display_name, "(none)");
  EXPECT_STREQ(md.m.rom_path, "");
}

// Without the host's title the header names the game file rather than "Unknown Game".
TEST(LauncherGameFile, TheShownTitle) {
  LatticeLauncherCGameInfo g = launcher_test::product_info();
  // Built while g still has its title; the second model below is built after the title is removed.
  Model named(launcher_test::valid_settings(), g);
  launcher_model_set_rom(&named.m, "/discs/My Disc.cue");
  EXPECT_STREQ(launcher_model_shown_title(&named.m), g.title) << "the host's title stays";
  g.title = nullptr;
  Model md(launcher_test::valid_settings(), g);
  EXPECT_STREQ(launcher_model_shown_title(&md.m), "Unknown Game");
  launcher_model_set_rom(&md.m, "/discs/My Disc.cue");
  // The folder and the extension are dropped from the path.
  EXPECT_STREQ(launcher_model_shown_title(&md.m), "My Disc");
  // The only dot is the first character, so it starts the name and not an extension; cutting there
  // would leave nothing to show.
  launcher_model_set_rom(&md.m, "/discs/.hidden");
  EXPECT_STREQ(launcher_model_shown_title(&md.m), ".hidden");
  launcher_model_set_rom(&md.m, nullptr);
  EXPECT_STREQ(launcher_model_shown_title(&md.m), "Unknown Game");
}

TEST(LauncherGameFile, CartridgeDigestsSkipTheHeader) {
  testsupport::TempDir dir;
  // 1 MiB plus a 512-byte copier header: CRC-32 and SHA-256 over the MiB alone.
  const std::vector<uint8_t> body = bytes_of(1048576, 3);
  // The header's filler would change the digest if it were hashed along with the body.
  std::vector<uint8_t> file(512 + body.size(), 0xEE);
  std::memcpy(file.data() + 512, body.data(), body.size());
  testsupport::write_file(dir.file("smc.sfc"), file);
  LatticeLauncherCGameInfo g = cartridge_info();
  // The flag says that a CRC is expected at all; the value alone does not.
  g.has_expected_crc32 = 1;
  g.expected_crc32 = zlib_crc(body.data(), body.size());
  Model md(valid_settings(), g);
  launcher_model_set_rom(&md.m, dir.file("smc.sfc").c_str());
  EXPECT_TRUE(md.m.rom_crc_match);
  EXPECT_TRUE(launcher_model_rom_verified(&md.m));
  // A verified file is what allows the launch here; the mismatch at the end of this test forbids
  // it.
  EXPECT_TRUE(launcher_model_can_launch(&md.m));
  // The label leaves out the header too: the file has 1049088 bytes, the label counts 1048576.
  EXPECT_STREQ(md.m.rom_size_label, "1.00 MB (8 Mbit)");

  // "NES" 0x1A: the 16-byte header goes; "abc" is left.
  std::vector<uint8_t> nes = {'N', 'E', 'S', 0x1A, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'a', 'b', 'c'};
  testsupport::write_file(dir.file("game.nes"), nes);
  LatticeLauncherCGameInfo gn = cartridge_info();
  gn.has_expected_crc32 = 1;
  gn.expected_crc32 = 0x352441C2;  // CRC-32 of "abc"
  // A pointer to a whole 32-byte array, so the host can give a list of digests together with a
  // count.
  gn.expected_sha256 = &kSha256Abc;
  gn.expected_sha256_count = 1;
  gn.expected_sha1 = kSha1Abc;
  gn.expected_sha1_count = 1;
  Model mn(valid_settings(), gn);
  launcher_model_set_rom(&mn.m, dir.file("game.nes").c_str());
  EXPECT_TRUE(mn.m.rom_crc_match);
  EXPECT_TRUE(mn.m.rom_sha256_match);
  EXPECT_TRUE(mn.m.rom_sha1_match) << "host digests compare without regard to case";
  EXPECT_STREQ(mn.m.rom_sha1_hex, "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_TRUE(launcher_model_rom_verified(&mn.m));

  // The same bytes without the header signature are hashed whole.
  nes[0] = 'X';
  testsupport::write_file(dir.file("plain.bin"), nes);
  // The same model now gets a file that does not match, so the match flags set by the previous one
  // must fall back to false.
  launcher_model_set_rom(&mn.m, dir.file("plain.bin").c_str());
  EXPECT_FALSE(mn.m.rom_crc_match);
  EXPECT_FALSE(launcher_model_rom_verified(&mn.m));
  EXPECT_FALSE(launcher_model_can_launch(&mn.m));
}

// Verified means that a file is set, that there is at least one expectation, and that each kind of
// digest given has matched. One mismatch outweighs a match: a good CRC with an unmatched SHA-1 is
// refused.
TEST(LauncherGameFile, RomVerifiedTable) {
  struct {
    const char *what;
    bool file, crc_known, crc_match;
    // List lengths; 0 means the host gave no digest of that kind.
    size_t sha256, sha1;
    bool sha256_match, sha1_match, verified;
  } cases[] = {
      {"no expectation at all", true, false, false, 0, 0, false, false, false},
      {"no file", false, true, true, 0, 0, false, false, false},
      {"CRC matches", true, true, true, 0, 0, false, false, true},
      {"CRC differs", true, true, false, 0, 0, false, false, false},
      {"SHA-256 given, none matched", true, false, false, 1, 0, false, false, false},
      {"SHA-256 and SHA-1 matched", true, false, false, 2, 1, true, true, true},
      {"CRC matched but SHA-1 did not", true, true, true, 0, 1, false, false, false},
  };
  // Only a list that is not null; its contents play no part, because the match flags below are set
  // by hand.
  static const uint8_t digests[2][32] = {};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Model md(valid_settings(), cartridge_info());
    LauncherModel &m = md.m;
    // The fields are written directly, without launcher_model_set_rom, so the rule is tested apart
    // from any hashing.
    m.rom_set = c.file;
    m.rom_crc32_known = c.crc_known;
    m.rom_crc_match = c.crc_match;
    m.rom_sha256_list = c.sha256 ? digests : nullptr;
    m.rom_sha256_count = c.sha256;
    m.rom_sha1_list = c.sha1 ? kSha1Abc : nullptr;
    m.rom_sha1_count = c.sha1;
    m.rom_sha256_match = c.sha256_match;
    m.rom_sha1_match = c.sha1_match;
    EXPECT_EQ(launcher_model_rom_verified(&m), c.verified);
  }
  EXPECT_FALSE(launcher_model_rom_verified(nullptr));
}

// One model goes through the whole sequence, so each step starts from the slot the previous one
// selected.
TEST(LauncherGameFile, DiscSlotFollowsTheGameFileByPathOrStem) {
  const LatticeLauncherCDiscEntry roster[] = {{1, nullptr, "/games/Saga (Disc 1).cue"},
                                              {2, nullptr, "/games/Saga (Disc 2).cue"},
                                              {0, "Bonus", "/games/Saga (Bonus).cue"}};
  LatticeLauncherCGameInfo g = product_info();
  g.discs = roster;
  g.disc_count = 3;
  Model md(valid_settings(), g);
  LauncherModel &m = md.m;
  // Neither folder nor case agrees with the roster, so only the name without its extension can
  // match. Position 1 holds disc number 2, hence the two different values below.
  launcher_model_set_rom(&m, "/elsewhere/SAGA (DISC 2).CUE");
  EXPECT_EQ(launcher_model_disc_selected(&m), 1) << "the stem matches slot 2";
  EXPECT_EQ(m.settings.selected_disc, 2);
  EXPECT_STREQ(m.disc_paths[1], "") << "a stem match stores no path";
  launcher_model_set_rom(&m, "/games/Saga (Bonus).cue");
  EXPECT_EQ(launcher_model_disc_selected(&m), 2);
  // The setting stores the disc number, not the position; an entry without a number counts as its
  // position plus one.
  EXPECT_EQ(m.settings.selected_disc, 3) << "number 0 at position 2 is disc 3";
  // No slot matches: the file becomes the selected slot's path.
  launcher_model_set_rom(&m, "/other/renamed.cue");
  EXPECT_EQ(launcher_model_disc_selected(&m), 2);
  // The given path replaces the roster's for that slot.
  EXPECT_STREQ(launcher_model_disc_path(&m, 2), "/other/renamed.cue");
  // Choosing a slot makes its path the game file; setting the selected slot's path does too.
  launcher_model_select_disc(&m, 0);
  EXPECT_STREQ(m.rom_path, "/games/Saga (Disc 1).cue");
  // Slot 0 is selected, so the game file follows its new path; the same call on slot 1 next must
  // leave the game file alone.
  launcher_model_set_disc_path(&m, 0, "/mine/one.cue");
  EXPECT_STREQ(m.rom_path, "/mine/one.cue");
  launcher_model_set_disc_path(&m, 1, "/mine/two.cue");
  EXPECT_STREQ(m.rom_path, "/mine/one.cue");
  // The suggestion keeps the roster's file name even though the slot now points to two.cue.
  EXPECT_STREQ(launcher_model_disc_suggested_name(&m, 1), "Saga (Disc 2).cue");
  // Three slots end at index 2; an index past them gives an empty path.
  EXPECT_STREQ(launcher_model_disc_path(&m, 3), "");
}

// A null and an empty label both become "Disc" and the number, and a number of 0 becomes the
// position plus one. Given values are kept, so the third entry is "Extras" with number 7.
TEST(LauncherGameFile, DiscLabelsAndNumbers) {
  const LatticeLauncherCDiscEntry roster[] = {{0, nullptr, "/d/a.cue"}, {0, "", "/d/b.cue"}, {7, "Extras", "/d/c.cue"}};
  LatticeLauncherCGameInfo g = product_info();
  g.discs = roster;
  g.disc_count = 3;
  Model md(valid_settings(), g);
  struct {
    int32_t i;
    const char *label;
    int32_t number;
  } cases[] = {{0, "Disc 1", 1}, {1, "Disc 2", 2}, {2, "Extras", 7}, {3, "", 0}, {-1, "", 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.i);
    EXPECT_STREQ(launcher_model_disc_label(&md.m, c.i), c.label);
    EXPECT_EQ(launcher_model_disc_number(&md.m, c.i), c.number);
  }
  EXPECT_EQ(launcher_model_disc_count(&md.m), 3);
  // -1 stands for no selection, since 0 is a real slot.
  EXPECT_EQ(launcher_model_disc_selected(nullptr), -1);
}

// Starting from slot 1's file, the search looks in the same folder for that name with the disc
// number changed to 2. The 1 in "disc 12" belongs to a longer number: "saga disc 22.bin" is there
// to catch a search that rewrites just that digit.
TEST(LauncherGameFile, SiblingSearchRewritesTheDiscNumber) {
  struct {
    const char *anchor;  // slot 1's file
    const char *sibling; // the file that exists for slot 2, or "" for none
    int32_t filled;
    const char *slot2;
  } cases[] = {
      {"Saga (Disc 1).bin", "Saga (Disc 2).bin", 1, "Saga (Disc 2).bin"},
      {"SAGA DISC 1.bin", "SAGA DISC 2.bin", 1, "SAGA DISC 2.bin"},
      {"saga_disc1.bin", "saga_disc2.bin", 1, "saga_disc2.bin"},
      {"Saga CD1.bin", "Saga CD2.bin", 1, "Saga CD2.bin"},
      {"saga disc 12.bin", "saga disc 22.bin", 0, ""},
      {"Saga (Disc 1).bin", "", 0, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.anchor);
    // A new folder for each case, so a sibling left by an earlier one cannot be found.
    testsupport::TempDir dir;
    const std::string anchor = dir.file(c.anchor);
    testsupport::write_text(anchor, "1");
    if (c.sibling[0])
      testsupport::write_text(dir.file(c.sibling), "2");
    // The roster's own paths do not exist, so a slot becomes ready only through the anchor or the
    // search.
    const LatticeLauncherCDiscEntry roster[] = {{1, nullptr, "/nowhere/one.bin"}, {2, nullptr, "/nowhere/two.bin"}};
    LatticeLauncherCGameInfo g = product_info();
    g.discs = roster;
    g.disc_count = 2;
    Model md(valid_settings(), g);
    LauncherModel &m = md.m;
    launcher_model_set_disc_path(&m, 0, anchor.c_str());
    // Selects the second slot directly, leaving the game file unchanged, so that the autofill
    // itself has to update it.
    m.disc_selected = 1;
    EXPECT_EQ(launcher_model_autofill_sibling_discs(&m), c.filled);
    EXPECT_STREQ(m.disc_paths[1], c.sibling[0] && c.filled ? dir.file(c.slot2).c_str() : "");
    if (c.filled) {
      EXPECT_STREQ(m.rom_path, dir.file(c.slot2).c_str()) << "the selected slot's file is the game file";
    }
    // The anchor's slot counts as 1, and a found sibling makes it 2.
    EXPECT_EQ(launcher_model_discs_ready_count(&m), 1 + c.filled);
  }
}

// The host's check decides when there is one, and its failure clears the identity. Without one the
// verdict is 1 and the region comes from the subtitle, cut to seven characters ("PAL-E Edition"
// gives "PAL-E E"), or is "NTSC-U" when the subtitle is empty.
TEST(LauncherGameFile, DiscVerdict) {
  struct {
    const char *what;
    bool host_check;
    int32_t result;
    const char *subtitle;
    int32_t verdict;
    const char *serial, *region;
  } cases[] = {
      {"the host's check", true, 1, "", 2, "SLUS-01234", "NTSC-U"},
      {"the host's check fails: not recognised", true, 0, "", 0, "", ""},
      {"no host check: the fixed identity", false, 0, "PAL-E Edition", 1, "", "PAL-E E"},
      {"no host check, no subtitle", false, 0, "", 1, "", "NTSC-U"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // Set before the game file is chosen, because that call is what asks the host.
    g_verify_result = c.result;
    LatticeLauncherCGameInfo g = product_info();
    g.verify_disc = c.host_check ? host_disc_verify : nullptr;
    g.subtitle = c.subtitle;
    Model md(valid_settings(), g);
    LauncherModel &m = md.m;
    launcher_model_set_rom(&m, "/games/game.cue");
    EXPECT_EQ(m.disc_verdict.verdict, c.verdict);
    EXPECT_STREQ(m.disc_verdict.region, c.region);
    if (c.host_check) {
      EXPECT_STREQ(m.disc_verdict.serial, c.serial);
    }
    // The host's 5 must arrive as 1: the model keeps a plain yes or no.
    EXPECT_EQ(m.disc_verdict.identified, c.verdict ? 1 : 0);
    if (c.result) {
      EXPECT_EQ(std::strlen(m.disc_verdict.toc_fingerprint), 64u);
    }
    // An empty path counts as no file, like null; the host must not be asked about it.
    launcher_model_set_rom(&m, "");
    EXPECT_EQ(m.disc_verdict.verdict, 0) << "without a file the verdict is cleared";
  }
}
