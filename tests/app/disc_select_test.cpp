// Disc paths as the runtime launches them, the expected serial per disc, the checks and their
// warnings, the order of the sources, and a cue sheet with an audio track launched through its
// data file.
#include "app/disc_select.h"

#include "cdrom/disc_path.h"
#include "tests/app/app_test_util.h"

namespace {

namespace fs = std::filesystem;

class Disc : public apptest::InTempDir {
 protected:
  void TearDown() override {
    g_disc_serials.clear();
    g_disc_netplay_fps.clear();
    g_netplay_disc_expect = {};
    InTempDir::TearDown();
  }
  // An ISO 9660 image whose SYSTEM.CNF boots serial (none when empty), made by discmaker.
  std::string make_iso(const std::string &name, const std::string &serial) {
    const std::string src = file(name + ".src");
    fs::create_directories(src);
    if (!serial.empty()) testsupport::write_text(src + "/SYSTEM.CNF", "BOOT = cdrom:\\" + serial + ";1\r\n");
    testsupport::write_text(src + "/DATA.BIN", "data");
    const auto r = testsupport::run_tool("discmaker.py", {"iso", "--dir", src, "--out", file(name)});
    EXPECT_EQ(r.status, 0) << r.output;
    return file(name);
  }
  bool launch(const fs::path &p, const std::string &serial) {
    testing::internal::CaptureStderr();
    const bool ok = validate_disc_for_launch(p, serial);
    err_ = testing::internal::GetCapturedStderr();
    return ok;
  }
  fs::path resolve(const fs::path &configured, const std::string &cli, const std::string &serial) {
    testing::internal::CaptureStderr();
    fs::path p = resolve_disc_for_runtime(configured, cli, serial, nullptr);
    err_ = testing::internal::GetCapturedStderr();
    return p;
  }
  std::string err_;
};

TEST_F(Disc, NormalizeTakesTheCueSheetsSiblingData) {
  const fs::path here = fs::absolute(dir_.path());
  write_text("a/game.cue", "");
  write_text("a/game.bin", "");
  write_text("a/game.BIN", "");
  write_text("b/game.cue", "");
  write_text("b/game.BIN", "");
  write_text("c/game.CUE", "");
  write_text("d/image.iso", "");
  struct Case {
    const char *in;
    fs::path out;
  } cases[] = {
      {"a/game.cue", here / "a/game.bin"},
      {"b/game.cue", here / "b/game.BIN"},
      {"c/game.CUE", here / "c/game.CUE"},  // no sibling: the cue itself
      {"d/image.iso", here / "d/image.iso"},
      {"missing/x.cue", here / "missing/x.cue"},
  };
  for (const Case &c : cases) EXPECT_EQ(normalize_disc_path_for_launch(c.in), c.out) << c.in;
}

TEST_F(Disc, TablesAreKeyedByTheUpperCasedStem) {
  g_disc_serials["DISC1"] = "SLUS-00001";
  g_disc_netplay_fps["DISC1"] = std::string(64, 'a');
  g_netplay_disc_expect.required_tracks = 2;
  g_netplay_disc_expect.required_disc_fp = std::string(64, 'f');
  EXPECT_EQ(expected_serial_for_disc("/x/disc1.cue", "FALLBACK"), "SLUS-00001");
  EXPECT_EQ(expected_serial_for_disc("Disc1.chd", "FALLBACK"), "SLUS-00001");
  EXPECT_EQ(expected_serial_for_disc("/x/disc2.cue", "FALLBACK"), "FALLBACK");
  EXPECT_EQ(netplay_expect_for_disc("/y/DISC1.bin").required_disc_fp, std::string(64, 'a'));
  EXPECT_EQ(netplay_expect_for_disc("/y/DISC1.bin").required_tracks, 2);
  EXPECT_EQ(netplay_expect_for_disc("/y/other.bin").required_disc_fp, std::string(64, 'f'));
}

TEST_F(Disc, ChecksAndWarnings) {
  const std::string good = make_iso("good.iso", "SLUS_123.45");
  const std::string plain = make_iso("plain.iso", "");
  write("noise.img", std::vector<uint8_t>(64 * 2048, 0x33));

  // the expected game: silent
  EXPECT_TRUE(launch(good, "SLUS-12345"));
  EXPECT_EQ(err_, "");
  // no serial expected: any readable ISO 9660 image passes silently
  EXPECT_TRUE(launch(plain, ""));
  EXPECT_EQ(err_, "");

  // another serial: launched after the warning naming the expected id in upper case
  EXPECT_TRUE(launch(good, "slus-99999"));
  EXPECT_EQ(err_,
            "Disc Image Warning: The disc header is readable, but it does not contain the expected game ID SLUS-99999 "
            "in the early disc metadata.\n\nThis may be the wrong game or a corrupt image. The runtime will try to run "
            "it anyway.\n");
  DiscImageCheck check = validate_disc_image(good, "slus-99999");
  EXPECT_TRUE(check.opened && check.identified);
  EXPECT_FALSE(check.serial_ok);

  // no file system: launched after the warning
  EXPECT_TRUE(launch(file("noise.img"), ""));
  EXPECT_EQ(err_.rfind("Disc Image Warning: ", 0), 0u) << err_;
  check = validate_disc_image(file("noise.img"), "");
  EXPECT_TRUE(check.opened);
  EXPECT_FALSE(check.identified);

  // cannot be opened: refused, the path named
  EXPECT_FALSE(launch(file("missing.iso"), ""));
  EXPECT_EQ(err_.rfind("Disc Image Not Found: ", 0), 0u) << err_;
  EXPECT_NE(err_.find("\n\nSelected path:\n" + file("missing.iso") + "\n"), std::string::npos) << err_;
}

TEST_F(Disc, SourcesInOrder) {
  const std::string good = make_iso("good.iso", "SLUS_123.45");
  // --disc decides alone: a missing one gives nothing even with a good configured disc
  EXPECT_EQ(resolve(good, file("missing.iso"), ""), fs::path());
  EXPECT_NE(err_.find("Disc Image Not Found"), std::string::npos);
  EXPECT_EQ(resolve("", good, "SLUS-12345"), fs::path(good));
  // the configured path, relative to the current folder
  EXPECT_EQ(resolve("good.iso", "", "SLUS-12345"), fs::path(good));
  EXPECT_EQ(err_, "");
  // nothing usable: the picker, which headless only says how to give the disc
  g_disc_serials["NOPE"] = "SLES-00002";
  EXPECT_EQ(resolve("nope.iso", "", "SLUS-12345"), fs::path());
  EXPECT_NE(err_.find("Ferrule \xE2\x80\x94 game disc image needed: Step 2 of 2 \xE2\x80\x94 game disc image\n\nIn the "
                      "next window, select your Ferrule (SLUS-12345) disc image ripped from your own disc."),
            std::string::npos)
      << err_;
  EXPECT_NE(err_.find("Supply it on the command line:  --disc <path>"), std::string::npos) << err_;
}

TEST_F(Disc, CueWithAudioLaunchedThroughItsDataFileKeepsBothTracks) {
  const std::string iso = make_iso("src.iso", "SLUS_123.45");
  auto r = testsupport::run_tool("discmaker.py", {"raw", "--iso", iso, "--out", file("game.bin")});
  ASSERT_EQ(r.status, 0) << r.output;
  r = testsupport::run_tool("discmaker.py", {"audio", "--out", file("game_02.bin"), "--seconds", "1"});
  ASSERT_EQ(r.status, 0) << r.output;
  r = testsupport::run_tool("discmaker.py", {"cue", "--out", file("game.cue"), "--track", "game.bin", "MODE2/2352",
                                             "--track", "game_02.bin", "AUDIO"});
  ASSERT_EQ(r.status, 0) << r.output;

  const fs::path launch_path = normalize_disc_path_for_launch(file("game.cue"));
  EXPECT_EQ(launch_path, fs::absolute(file("game.bin")));
  EXPECT_TRUE(launch(launch_path, "SLUS-12345"));
  EXPECT_EQ(err_, "");

  // the drive mounts the owning cue sheet, with its audio track
  const FerruleV4::DiscPathResolution res = FerruleV4::resolve_disc_path(launch_path);
  EXPECT_EQ(res.mount_path, fs::absolute(file("game.cue")));
  EXPECT_TRUE(res.redirected_to_owning_cue);
  const FerruleV4::DiscIdentity id = FerruleV4::identify_disc(launch_path, "", 0, false, false, nullptr);
  EXPECT_TRUE(id.from_cue);
  EXPECT_EQ(id.track_count, 2);
  EXPECT_EQ(id.serial, "SLUS-12345");
}

}  // namespace
