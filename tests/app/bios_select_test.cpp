// BIOS acceptance by size and CRC-32 against the registry, the accepted-images text, and the
// order in which start-up tries its candidates.
#include "app/bios_select.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "app/startup.h"
#include "core/psx_bios_backend.h"
#include "tests/app/app_test_util.h"

// The build's own OpenBIOS backend (ferrule_openbios_side).
extern "C" const PsxBiosBackend OpenBIOS_psx_bios_backend;

namespace {

namespace fs = std::filesystem;
using apptest::FakeBios;
using apptest::forged_bios;
using apptest::set_registry;

FakeBios g_retail("SCPH1001", 7, false);
FakeBios g_retail2("SCPH5502", 9, false);
FakeBios g_open("OPENBIOS", 42, true);

class Bios : public apptest::InTempDir {
 protected:
  void SetUp() override {
    InTempDir::SetUp();
    set_openbios_allowed(true);
    set_registry({&g_retail.backend, &g_open.backend});
    write("retail.bin", forged_bios(7));
    write("bios/openbios.bin", forged_bios(42));
  }
  void TearDown() override {
    set_registry({});
    InTempDir::TearDown();
  }
  // resolve_bios_for_runtime with stderr captured into err_.
  fs::path resolve(const std::string &text, bool is_explicit) {
    testing::internal::CaptureStderr();
    fs::path p = resolve_bios_for_runtime(text, nullptr, is_explicit);
    err_ = testing::internal::GetCapturedStderr();
    return p;
  }
  std::string err_;
};

TEST_F(Bios, BackendForFileMatchesSizeAndCrc) {
  std::vector<uint8_t> one_bit = forged_bios(7);
  one_bit[1234] ^= 1;
  write("one_bit.bin", one_bit);
  write("short.bin", forged_bios(7, 4096));
  write("empty.bin", {});

  uint32_t crc = 0xDEADBEEF;
  uint64_t size = 0;
  EXPECT_EQ(bios_backend_for_file(file("retail.bin"), &crc, &size), &g_retail.backend);
  EXPECT_EQ(crc, g_retail.image.second_checksum);
  EXPECT_EQ(size, apptest::kBiosSize);
  EXPECT_EQ(bios_backend_for_file(file("bios/openbios.bin"), nullptr, nullptr), &g_open.backend);

  // the right size with another CRC-32: no backend, the CRC-32 is reported
  crc = 0;
  EXPECT_EQ(bios_backend_for_file(file("one_bit.bin"), &crc, &size), nullptr);
  EXPECT_EQ(crc, crc32_compute(one_bit.data(), one_bit.size()));

  // another size is ruled out by its size alone: nothing is read, the CRC out stays
  crc = 0xDEADBEEF;
  EXPECT_EQ(bios_backend_for_file(file("short.bin"), &crc, &size), nullptr);
  EXPECT_EQ(size, 4096u);
  EXPECT_EQ(crc, 0xDEADBEEFu);
  EXPECT_EQ(bios_backend_for_file(file("empty.bin"), &crc, &size), nullptr);
  EXPECT_EQ(size, 0u);

  // a file that does not open, or a folder, leaves both outs alone
  size = 77;
  EXPECT_EQ(bios_backend_for_file(file("missing.bin"), &crc, &size), nullptr);
  EXPECT_EQ(bios_backend_for_file(file("bios"), &crc, &size), nullptr);
  EXPECT_EQ(size, 77u);
  EXPECT_EQ(crc, 0xDEADBEEFu);
}

TEST_F(Bios, AHugeFileIsNotRead) {
  // A sparse 64 GiB file: reading it whole (or into memory) would not end in a test's time.
  const std::string huge = file("disc-image-picked-by-mistake.bin");
  { std::ofstream(huge, std::ios::binary); }
  ASSERT_EQ(truncate(huge.c_str(), int64_t(64) << 30), 0);
  uint64_t size = 0;
  uint32_t crc = 1;
  EXPECT_EQ(bios_backend_for_file(huge, &crc, &size), nullptr);
  EXPECT_EQ(size, uint64_t(64) << 30);
  EXPECT_EQ(crc, 1u);
}

TEST_F(Bios, ValidateActivatesOrWarns) {
  testing::internal::CaptureStderr();
  EXPECT_TRUE(validate_bios_for_launch(file("retail.bin")));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(psx_bios_active, &g_retail.backend);
  EXPECT_STREQ(psx_bios_image.name, "SCPH1001");

  std::vector<uint8_t> forged = forged_bios(3);
  write("forged.bin", forged);
  char expected[600];
  std::snprintf(expected, sizeof expected,
                "BIOS Mismatch: That BIOS (524288 bytes, CRC32 %08X) is not an image this build was compiled "
                "from.\n\nThis build accepts: SCPH1001 (512 KB)\n\nThe compiled-in code would execute against "
                "mismatched data and crash.\n",
                crc32_compute(forged.data(), forged.size()));
  psx_bios_active = nullptr;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(validate_bios_for_launch(file("forged.bin")));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), expected);
  EXPECT_EQ(psx_bios_active, nullptr);
}

// A pipe or a folder given as the BIOS is named for what it is; the pipe is never opened (its open
// would wait for a writer; the alarm ends a test that hangs).
TEST_F(Bios, APipeOrAFolderIsNamedAndNotOpened) {
  ASSERT_EQ(mkfifo(file("pipe.bin").c_str(), 0600), 0);
  fs::create_directory(file("folder.bin"));
  psx_bios_active = nullptr;
  alarm(60);
  for (const char *name : {"pipe.bin", "folder.bin"}) {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(validate_bios_for_launch(file(name)));
    const std::string kind = name[0] == 'p' ? "a named pipe (FIFO)" : "a folder";
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "BIOS Image Not A File: \"" + file(name) + "\" is " + kind + ", not a BIOS image file.\n");
  }
  alarm(0);
  EXPECT_EQ(psx_bios_active, nullptr);
}

TEST_F(Bios, AcceptedImages) {
  set_registry({&g_retail.backend});
  EXPECT_EQ(bios_accepted_images(), "SCPH1001 (512 KB)");
  set_registry({&g_open.backend, nullptr, &g_retail.backend, &g_retail2.backend});
  EXPECT_EQ(bios_accepted_images(), "SCPH1001 (512 KB), SCPH5502 (512 KB)");
  set_registry({&g_open.backend});
  EXPECT_EQ(bios_accepted_images(), "(this build ships its own BIOS)");
  set_registry({});
  EXPECT_EQ(bios_accepted_images(), "(this build ships its own BIOS)");
}

TEST_F(Bios, ResolveBiosPathFindsARomOfTheSameModel) {
  write("bios/psx-scph1001.ROM", forged_bios(7));
  const fs::path here = fs::absolute(dir_.path());
  EXPECT_EQ(resolve_bios_path("retail.bin", nullptr), here / "retail.bin");
  EXPECT_EQ(resolve_bios_path("bios/SCPH1001.BIN", nullptr), here / "bios/psx-scph1001.ROM");
  EXPECT_EQ(resolve_bios_path("", nullptr), fs::path());
  EXPECT_EQ(resolve_bios_path("/no/such/SCPH7777.BIN", nullptr), fs::path("/no/such/SCPH7777.BIN"));
}

TEST_F(Bios, OpenBiosOnlyBuildIgnoresAnExplicitPath) {
  set_registry({&g_open.backend});
  const fs::path p = resolve("retail.bin", true);
  EXPECT_EQ(p, fs::absolute(dir_.path()) / "bios/openbios.bin");
  EXPECT_EQ(psx_bios_active, &g_open.backend);
  EXPECT_EQ(err_, "");
}

TEST_F(Bios, ExplicitCandidates) {
  // accepted
  EXPECT_EQ(resolve("retail.bin", true), fs::absolute(dir_.path()) / "retail.bin");
  EXPECT_EQ(psx_bios_active, &g_retail.backend);
  EXPECT_EQ(err_, "");

  // missing: said so, then on to the open BIOS, no mismatch warning
  EXPECT_EQ(resolve("missing.bin", true), fs::absolute(dir_.path()) / "bios/openbios.bin");
  EXPECT_EQ(psx_bios_active, &g_open.backend);
  EXPECT_EQ(err_, "BIOS Image Not Found: \"missing.bin\" does not exist.\n");

  // mismatched: the warning, then the open BIOS
  write("forged.bin", forged_bios(3));
  EXPECT_EQ(resolve("forged.bin", true), fs::absolute(dir_.path()) / "bios/openbios.bin");
  EXPECT_NE(err_.find("BIOS Mismatch: That BIOS (524288 bytes"), std::string::npos) << err_;

  // mismatched, and the game does not allow the open BIOS: nothing
  set_openbios_allowed(false);
  EXPECT_EQ(resolve("forged.bin", true), fs::path());
  EXPECT_NE(err_.find("BIOS Mismatch"), std::string::npos);
}

TEST_F(Bios, WithoutACandidateTheOpenBiosOrThePicker) {
  set_openbios_allowed(false);
  set_picker_game_name("Test Game");
  EXPECT_EQ(resolve("retail.bin", false), fs::path());  // not explicit: bios.cfg decides, and there is none
  EXPECT_NE(err_.find("Test Game \xE2\x80\x94 PlayStation BIOS needed: Test Game requires a PlayStation BIOS."),
            std::string::npos)
      << err_;
  EXPECT_NE(err_.find("This build requires the exact image it was compiled from: SCPH1001 (512 KB). Usually"),
            std::string::npos);
  EXPECT_NE(err_.find("ferrule: headless \xE2\x80\x94 cannot prompt for 'Test Game \xE2\x80\x94 Step 1 of 2: select "
                      "PlayStation BIOS (SCPH1001 (512 KB))'.\n  Supply it on the command line:  --bios <path>"),
            std::string::npos)
      << err_;
  set_picker_game_name("Ferrule");
}

TEST_F(Bios, OpenBiosMissingOrDifferent) {
  fs::remove(file("bios/openbios.bin"));
  EXPECT_EQ(resolve("", false), fs::path());
  EXPECT_EQ(err_,
            "Bundled BIOS Missing: This build ships its own BIOS (OPENBIOS), but the bundled image is missing or does "
            "not match.\n\nExpected next to the executable:\nbios/openbios.bin\n\nReinstall or rebuild.\n");
  write("bios/openbios.bin", forged_bios(7));  // the retail image under the open BIOS's name
  EXPECT_EQ(resolve("", false), fs::path());
  EXPECT_NE(err_.find("Bundled BIOS Missing"), std::string::npos);
}

// A build whose generated folder holds its own translation of the open BIOS's image, registered
// before the built-in one: the bundled image beside the executable still boots the built-in one.
TEST_F(Bios, TheBundledImageBootsTheBuiltInBackendWhenAnotherTranslationOfItComesFirst) {
  FakeBios generated("OPENBIOS", 42, false);
  set_registry({&generated.backend, &g_open.backend});
  EXPECT_EQ(fs::canonical(resolve("", false)), fs::canonical(file("bios/openbios.bin"))) << err_;
  EXPECT_EQ(err_, "");
  EXPECT_EQ(psx_bios_active, &g_open.backend);
}

// The build's own OpenBIOS (translated from third_party/openbios): the built-in backend, found
// beside the executable with nothing chosen. Its figures were read by hand from the image's code:
// the reset code copies the kernel from ROM offset 0x1E7EC to RAM [0x500, 0x4CC0) and the shell
// to 0x30000, and DeliverEvent's handler call (JALR at 0x26F8) returns to 0x80002700.
TEST_F(Bios, TheBuildsOpenBiosIsTheBuiltInBackendFoundBesideTheExecutable) {
  std::ifstream in(FERRULE_OPENBIOS_IMAGE, std::ios::binary);
  const std::vector<uint8_t> rom((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(rom.size(), apptest::kBiosSize);
  write("bios/openbios.bin", rom);
  set_registry({&OpenBIOS_psx_bios_backend});
  EXPECT_EQ(psx_bios_bundled(), &OpenBIOS_psx_bios_backend);
  EXPECT_EQ(psx_bios_find("OPENBIOS"), &OpenBIOS_psx_bios_backend);
  EXPECT_EQ(psx_bios_has_selectable(), 0);
  EXPECT_EQ(bios_accepted_images(), "(this build ships its own BIOS)");

  EXPECT_EQ(fs::canonical(resolve("", false)), fs::canonical(file("bios/openbios.bin"))) << err_;
  EXPECT_EQ(err_, "");
  EXPECT_EQ(psx_bios_active, &OpenBIOS_psx_bios_backend);
  const PsxBiosImage &im = psx_bios_image;
  EXPECT_EQ(im.built_in, 1u);
  EXPECT_STREQ(im.name, "OPENBIOS");
  EXPECT_EQ(im.rom_size, 0x80000u);
  EXPECT_EQ(im.second_checksum, crc32_compute(rom.data(), rom.size()));
  EXPECT_STREQ(im.sha256, "0a9685d9895b422f091a9bcceed8f73cf67a414c09eb8310c714f27ccdfdb349");
  EXPECT_EQ(im.kernel_window_start, 0x500u);
  EXPECT_EQ(im.kernel_window_end, 0x4CC0u);
  EXPECT_EQ(im.kernel_rom_offset, 0x1E7ECu);
  EXPECT_EQ(im.shell_entry, 0x30000u);
  EXPECT_EQ(im.deliver_event_anchor, 0x80002700u);
  EXPECT_GT(OpenBIOS_psx_bios_backend.kernel_body_count, 0u);

  // the same bytes with one bit changed are not the built-in image
  std::vector<uint8_t> bad = rom;
  bad[0x1234] ^= 1;
  write("bios/openbios.bin", bad);
  EXPECT_EQ(resolve("", false), fs::path());
  EXPECT_NE(err_.find("Bundled BIOS Missing"), std::string::npos) << err_;
}

TEST_F(Bios, SetupBuildWithoutBackends) {
  set_registry({});
  EXPECT_EQ(resolve("", false), fs::path());
  EXPECT_EQ(err_.rfind("Setup host \xE2\x80\x94 finish Generate & rebuild: This executable is the first-run setup host", 0),
            0u)
      << err_;
}

// The save-state folder names the BIOS that runs: a translated OpenBIOS is no SCPH1001.
TEST(BiosStateToken, NamesTheImageThatRuns) {
  const PsxBiosImage saved = psx_bios_image;
  struct Case {
    const char *what, *name;
    uint32_t built_in, crc;
    const char *token;
  } cases[] = {
      {"the built-in image", "OPENBIOS", 1, 0x11111111, "openbios"},
      {"a translation of the built-in image", "MYBIOS", 0, 0xC0FFEE00, "openbios"},
      {"another OpenBIOS, by its name", "OpenBIOS", 0, 0x22222222, "openbios"},
      {"a retail image", "SCPH1001", 0, 0x37157331, "scph1001"},
      {"a retail image without a name", nullptr, 0, 0x37157331, "scph1001"},
  };
  for (const Case &c : cases) {
    psx_bios_image.name = c.name;
    psx_bios_image.built_in = c.built_in;
    psx_bios_image.second_checksum = c.crc;
    EXPECT_STREQ(bios_state_token(0xC0FFEE00), c.token) << c.what;
  }
  psx_bios_image = saved;
}

}  // namespace
