// The launcher's host part and callbacks: the filled game information, the BIOS check's nine
// steps with their messages, the disc check's verdicts, the memory-card summary, the raw-dump
// conversion through a stand-in script run by python3, and the two text helpers.
#include "app/launcher_host.h"

#include <array>
#include <cstring>
#include <fstream>

#include "app/bios_select.h"
#include "app/disc_select.h"
#include "app/runtime_files.h"
#include "core/sio/memcard.h"
#include "tests/app/app_test_util.h"

// The build's own OpenBIOS backend (ferrule_openbios_side).
extern "C" const PsxBiosBackend OpenBIOS_psx_bios_backend;

namespace {

namespace fs = std::filesystem;
using apptest::FakeBios;
using apptest::forged_bios;
using apptest::set_registry;

// Four bytes that, appended to prefix, make the CRC-32 of the whole target: the CRC is affine in
// them over GF(2), so the 32 unit columns and an elimination find them.
std::array<uint8_t, 4> crc_suffix(const std::vector<uint8_t> &prefix, uint32_t target) {
  const uint32_t reg = crc32_update(0xFFFFFFFFu, prefix.data(), prefix.size());
  auto crc_with = [reg](uint32_t x) {
    const uint8_t b[4] = {uint8_t(x), uint8_t(x >> 8), uint8_t(x >> 16), uint8_t(x >> 24)};
    return ~crc32_update(reg, b, 4);
  };
  const uint32_t base = crc_with(0);
  uint32_t vec[32] = {}, comb[32] = {};  // by pivot bit
  for (int k = 0; k < 32; ++k) {
    uint32_t v = crc_with(1u << k) ^ base, c = 1u << k;
    for (int b = 31; b >= 0 && v; --b) {
      if (!(v >> b & 1)) continue;
      if (!vec[b]) {
        vec[b] = v;
        comb[b] = c;
        break;
      }
      v ^= vec[b];
      c ^= comb[b];
    }
  }
  uint32_t v = target ^ base, x = 0;
  for (int b = 31; b >= 0; --b)
    if (v >> b & 1) {
      v ^= vec[b];
      x ^= comb[b];
    }
  return {uint8_t(x), uint8_t(x >> 8), uint8_t(x >> 16), uint8_t(x >> 24)};
}

// A 512 KiB image of ours whose CRC-32 is the validated dump's check value.
std::vector<uint8_t> image_with_validated_crc() {
  std::vector<uint8_t> data = forged_bios(99, apptest::kBiosSize - 4);
  const auto tail = crc_suffix(data, 0x37157331);
  data.insert(data.end(), tail.begin(), tail.end());
  return data;
}

std::vector<uint8_t> openbios_image() {
  std::ifstream in(FERRULE_OPENBIOS_IMAGE, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

FakeBios g_retail("SCPH1001", 7, false);
FakeBios g_open("OPENBIOS", 42, true);

class LauncherHost : public apptest::InTempDir {
 protected:
  void SetUp() override {
    InTempDir::SetUp();
    set_openbios_allowed(true);
    set_registry({&g_retail.backend, &g_open.backend});
    g_lnch_argv0 = nullptr;
    g_lnch_expected_serial.clear();
    g_lnch_expected_crc = 0;
    g_lnch_has_crc = false;
  }
  void TearDown() override {
    set_registry({});
    set_openbios_allowed(true);
    g_tre_config_ini_path.clear();
    g_tre_keybinds_path.clear();
    g_lnch_expected_serial.clear();
    g_lnch_has_crc = false;
    InTempDir::TearDown();
  }
  static std::string crc_text(const std::vector<uint8_t> &bytes) {
    char t[160];
    std::snprintf(t, sizeof t, "CRC32 %08X (validated dump is SCPH1001 CRC32 37157331).",
                  crc32_compute(bytes.data(), bytes.size()));
    return t;
  }
};

TEST_F(LauncherHost, TheFillSetsTheHostColumn) {
  g_tre_config_ini_path = "/x/config.ini";
  g_lnch_netplay_available = true;
  const char *const langs[] = {"English", "Deutsch"};
  struct Case {
    bool vulkan, mode_locked, device_locked;
    int32_t pad_mode;
    const char *const *languages;
    int32_t count;
    int32_t want_labels, want_pad_choice, want_lang_count;
  } cases[] = {
      {false, false, false, 1, langs, 2, 2, 1, 2},
      {true, true, true, 2, langs, 0, 3, 0, 0},     // a non-null list with count 0 gives none
      {false, false, true, 2, nullptr, 3, 2, 1, 0},  // a null list with a count gives none
  };
  for (const Case &k : cases) {
    LatticeLauncherCGameInfo g{};
    g.netplay_enabled = 1;
    g.netplay_autojoin = 1;
    ko_fill_psx_launcher_game_info(&g, "Title", nullptr, 4, k.vulkan, k.mode_locked, k.device_locked, k.pad_mode,
                                   k.languages, k.count);
    SCOPED_TRACE(k.want_labels);
    EXPECT_STREQ(g.title, "Title");
    EXPECT_EQ(g.subtitle, nullptr);
    EXPECT_EQ(g.max_players, 4);
    EXPECT_STREQ(g.system_name, "PLAYSTATION");
    EXPECT_STREQ(g.system_id, "psx");
    EXPECT_STREQ(g.media_noun, "Disc");
    EXPECT_STREQ(g.hotkeys_ini_path, "/x/config.ini");
    EXPECT_EQ(g.keybinds_ini_path, nullptr);  // empty host path: none
    EXPECT_EQ(g.renderer_label_count, k.want_labels);
    EXPECT_STREQ(g.renderer_labels[2], "Vulkan");  // in the table even when not counted
    EXPECT_STREQ(g.renderer_labels[1], "OpenGL (Recommended)");
    EXPECT_EQ(g.pad_mode_choice, k.want_pad_choice);
    EXPECT_EQ(g.default_pad_mode, k.pad_mode);
    EXPECT_EQ(g.input_device_locked, k.device_locked ? 1 : 0);
    EXPECT_EQ(g.language_count, k.want_lang_count);
    EXPECT_EQ(g.languages, k.want_lang_count ? langs : nullptr);
    // offered, in table order
    for (int32_t v : {g.input_source_choice, g.window_width_choice, g.renderer_choice, g.supersampling_choice,
                      g.antialiasing_choice, g.texture_filter_choice, g.screen_kind_choice, g.spu_quality_choice,
                      g.deadzone_choice, g.perspective_texturing_choice, g.rewind_choice, g.vsync_choice,
                      g.host_shortcut_choice, g.fmv_filter_choice})
      EXPECT_EQ(v, 1);
    for (int32_t v : {g.fixed_widescreen_choice, g.msu1_choice, g.frame_interpolation_choice, g.skip_fmv_choice,
                      g.view_mode_options, g.netplay_enabled, g.netplay_autojoin, g.setup_required})
      EXPECT_EQ(v, 0);
    EXPECT_EQ(g.netplay_callbacks, nullptr);
    EXPECT_EQ(g.bios_choice, 1);  // the registry holds a selectable image
    EXPECT_EQ(g.verify_bios, &ko_bios_verify);
    EXPECT_EQ(g.verify_disc, &ko_disc_verify);
    EXPECT_EQ(g.inspect_memcard, &ko_memcard_inspect);
    EXPECT_EQ(g.convert_raw_dump, nullptr);  // start-up's, not the fill's
    EXPECT_EQ(g.host_shortcut_count, 2);
    EXPECT_STREQ(g.host_shortcut_labels[0], "Rewind");
    EXPECT_STREQ(g.host_shortcut_labels[1], "Save states");
    EXPECT_NE(g.window_icon_path, nullptr);
  }
  EXPECT_FALSE(g_lnch_netplay_available);
  set_registry({&g_open.backend});
  LatticeLauncherCGameInfo g{};
  ko_fill_psx_launcher_game_info(&g, nullptr, nullptr, 0, false, false, false, 1, nullptr, 0);
  EXPECT_EQ(g.bios_choice, 0);  // only the built-in image
}

TEST_F(LauncherHost, BiosCheckWithoutAFile) {
  struct Case {
    bool allowed;
    bool with_backends;
    int32_t ok;
    const char *message;
  } cases[] = {
      {true, true, 1, "Using bundled OpenBIOS."},
      {false, true, 0, "PlayStation BIOS required (SCPH1001.BIN)."},
      {true, false, 1,
       "OpenBIOS will be emitted on Generate & rebuild (optional: pick SCPH1001). Play uses build-release/ after "
       "rebuild."},
      {false, false, 0, "PlayStation BIOS required (SCPH1001.BIN)."},
  };
  // The built-in backend's own image where the runtime looks for it.
  write("bios/openbios.bin", apptest::forged_bios(42));
  for (const Case &k : cases) {
    set_openbios_allowed(k.allowed);
    if (k.with_backends) set_registry({&g_retail.backend, &g_open.backend});
    else set_registry({});
    for (const char *path : {"", static_cast<const char *>(nullptr)}) {
      LatticeLauncherCBiosVerify v;
      std::memset(&v, 0x5A, sizeof v);
      EXPECT_EQ(ko_bios_verify(path, &v), 1);
      EXPECT_EQ(v.ok, k.ok) << k.message;
      EXPECT_STREQ(v.message, k.message);
      EXPECT_EQ(v.crc_mismatch, 0u);
      EXPECT_EQ(v.needs_rebuild, 0u);
    }
  }
  EXPECT_EQ(ko_bios_verify("", nullptr), 0);

  // Without that image, or with another one there, Play would stop at "Bundled BIOS Missing".
  set_openbios_allowed(true);
  set_registry({&g_retail.backend, &g_open.backend});
  for (const bool other : {false, true}) {
    std::filesystem::remove(file("bios/openbios.bin"));
    if (other) write("bios/openbios.bin", apptest::forged_bios(7));
    LatticeLauncherCBiosVerify v;
    EXPECT_EQ(ko_bios_verify("", &v), 1);
    EXPECT_EQ(v.ok, 0) << other;
    EXPECT_STREQ(v.message,
                 "The bundled OpenBIOS image is missing or does not match: bios/openbios.bin beside the program.");
  }
}

TEST_F(LauncherHost, BiosCheckOfAFile) {
  const std::vector<uint8_t> retail = forged_bios(7), validated = image_with_validated_crc(), open = openbios_image();
  ASSERT_EQ(crc32_compute(validated.data(), validated.size()), 0x37157331u);
  ASSERT_EQ(open.size(), apptest::kBiosSize);
  write("retail.bin", retail);
  write("validated.bin", validated);
  write("openbios.bin", open);
  write("short.bin", forged_bios(7, apptest::kBiosSize - 1));
  write("long.bin", forged_bios(7, apptest::kBiosSize + 1));
  fs::create_directories(file("folder.bin"));
  const std::string rebuild =
      "This BIOS is not compiled into the current build. Generate & rebuild to switch (or use OpenBIOS).";
  const PsxBiosBackend *real_open = &OpenBIOS_psx_bios_backend;
  struct Case {
    const char *name;
    std::vector<const PsxBiosBackend *> registry;
    int32_t ok;
    uint32_t mismatch, rebuild;
    std::string message;
  } cases[] = {
      {"missing.bin", {&g_retail.backend}, 0, 0, 0, "BIOS file not found."},
      {"folder.bin", {&g_retail.backend}, 0, 0, 0, "BIOS file not found."},
      {"short.bin", {&g_retail.backend}, 0, 0, 0, "BIOS must be exactly 512 KiB (got 524287). Use SCPH1001.BIN."},
      {"long.bin", {&g_retail.backend}, 0, 0, 0, "BIOS must be exactly 512 KiB (got 524289). Use SCPH1001.BIN."},
      // compiled in: usable, the CRC warning kept
      {"retail.bin", {&g_retail.backend}, 1, 1, 0, crc_text(retail)},
      {"openbios.bin", {real_open}, 1, 1, 0, crc_text(open)},
      // not compiled in: a rebuild, the CRC flag still set
      {"retail.bin", {&g_open.backend}, 0, 1, 1, rebuild},
      {"openbios.bin", {&g_retail.backend}, 0, 1, 1, rebuild},
      // the validated CRC: no warning; without any backend any 512 KiB image is usable
      {"validated.bin", {}, 1, 0, 0, "SCPH1001.BIN (CRC OK)."},
      {"validated.bin", {&g_retail.backend}, 0, 0, 1, rebuild},
      {"retail.bin", {}, 1, 1, 0, crc_text(retail)},
  };
  for (const Case &k : cases) {
    std::vector<const void *> list(k.registry.begin(), k.registry.end());
    fake_bios_registry_set(list.data(), static_cast<uint32_t>(list.size()));
    LatticeLauncherCBiosVerify v;
    std::memset(&v, 0x5A, sizeof v);
    EXPECT_EQ(ko_bios_verify(file(k.name).c_str(), &v), 1) << k.name;
    EXPECT_EQ(v.ok, k.ok) << k.name << " " << k.registry.size();
    EXPECT_EQ(v.crc_mismatch, k.mismatch) << k.name;
    EXPECT_EQ(v.needs_rebuild, k.rebuild) << k.name;
    EXPECT_EQ(v.message, k.message) << k.name;
  }
  // a relative path is resolved from the current folder
  set_registry({&g_retail.backend});
  LatticeLauncherCBiosVerify v{};
  EXPECT_EQ(ko_bios_verify("retail.bin", &v), 1);
  EXPECT_EQ(v.ok, 1) << v.message;
}

using DiscCheck = LauncherHost;

TEST_F(DiscCheck, Verdicts) {
  const std::string good = make_boot_iso("good.iso", "SLUS_123.45");
  const std::string bare = make_boot_iso("bare.iso", "");
  write("zeros.bin", std::vector<uint8_t>(1 << 20, 0));
  const std::vector<uint8_t> bytes = testsupport::read_file(good);
  const uint32_t crc = crc32_compute(bytes.data(), bytes.size());
  struct Case {
    const char *what;
    std::string path, expected;
    bool has_crc;
    uint32_t crc;
    const char *serial, *region;
    int32_t identified, verdict;
  } cases[] = {
      {"good", good, "SLUS-12345", false, 0, "SLUS-12345", "NTSC-U", 1, 1},
      {"good, no serial expected", good, "", false, 0, "SLUS-12345", "NTSC-U", 1, 1},
      {"good with its CRC", good, "SLUS-12345", true, crc, "SLUS-12345", "NTSC-U", 1, 1},
      {"wrong serial", good, "SLUS-99999", false, 0, "SLUS-12345", "NTSC-U", 1, 3},
      {"wrong CRC", good, "SLUS-12345", true, crc ^ 1, "SLUS-12345", "NTSC-U", 1, 2},
      {"no ISO 9660", file("zeros.bin"), "SCES-00001", false, 0, "SCES-00001", "PAL", 0, 3},
      {"no serial on the disc", bare, "SCES-00001", false, 0, "SCES-00001", "PAL", 1, 3},
      {"no serial anywhere", bare, "", false, 0, "", "", 1, 1},
      {"missing", file("missing.iso"), "SLUS-12345", false, 0, "SLUS-12345", "", 0, 3},
  };
  for (const Case &k : cases) {
    g_lnch_expected_serial = k.expected;
    g_lnch_has_crc = k.has_crc;
    g_lnch_expected_crc = k.crc;
    g_session_disc_fp = "stale";
    g_session_netplay_disc_ok = true;
    LatticeLauncherCDiscVerify v;
    std::memset(&v, 0x5A, sizeof v);
    ASSERT_EQ(ko_disc_verify(k.path.c_str(), &v), 1) << k.what;
    EXPECT_STREQ(v.serial, k.serial) << k.what;
    EXPECT_STREQ(v.region, k.region) << k.what;
    EXPECT_EQ(v.identified, k.identified) << k.what;
    EXPECT_EQ(v.verdict, k.verdict) << k.what;
    EXPECT_EQ(v.netplay_ok, 1);
    EXPECT_EQ(v.track_count, 0);
    EXPECT_EQ(v.toc_fingerprint[0], 0);
    EXPECT_EQ(v.netplay_message[0], 0);
    EXPECT_EQ(g_session_disc_fp, "");
    EXPECT_FALSE(g_session_netplay_disc_ok);
  }
  // the game configuration's serial for this disc's stem wins over the game's id
  g_disc_serials["GOOD"] = "SLUS-12345";
  g_lnch_expected_serial = "SLUS-99999";
  g_lnch_has_crc = false;
  LatticeLauncherCDiscVerify v{};
  ko_disc_verify(good.c_str(), &v);
  EXPECT_EQ(v.verdict, 1);
  g_disc_serials.clear();
}

TEST_F(DiscCheck, AnEmptyPathLeavesTheRecordAlone) {
  LatticeLauncherCDiscVerify v, before;
  std::memset(&v, 0x5A, sizeof v);
  before = v;
  EXPECT_EQ(ko_disc_verify("", &v), 0);
  EXPECT_EQ(ko_disc_verify(nullptr, &v), 0);
  EXPECT_EQ(std::memcmp(&v, &before, sizeof v), 0);
  EXPECT_EQ(ko_disc_verify("x.iso", nullptr), 0);
}

TEST_F(LauncherHost, MemoryCardSummary) {
  ASSERT_EQ(memcard_format_file(file("empty.mcd").c_str()), 0);
  std::vector<uint8_t> card = testsupport::read_file(file("empty.mcd"));
  ASSERT_EQ(card.size(), MEMCARD_SIZE);
  card[1 * MEMCARD_FRAME_SIZE] = 0x51;   // block 1: first block of a save
  card[3 * MEMCARD_FRAME_SIZE] = 0x53;   // block 3: last block of a save
  card[5 * MEMCARD_FRAME_SIZE] = 0xA0;   // block 5: free
  write("used.mcd", card);
  std::vector<uint8_t> foreign = card;
  foreign[0] = 'X';
  write("foreign.mcd", foreign);
  write("short.mcd", std::vector<uint8_t>(card.begin(), card.end() - 1));
  struct Case {
    const char *name;
    int32_t formatted, used;
    std::vector<int> blocks;  // 0-based directory entries in use
  } cases[] = {
      {"empty.mcd", 1, 0, {}},
      {"used.mcd", 1, 2, {0, 2}},
      {"foreign.mcd", 0, 0, {}},
      {"short.mcd", 0, 0, {}},
      {"missing.mcd", 0, 0, {}},
  };
  for (const Case &k : cases) {
    LatticeLauncherCMemcard m;
    std::memset(&m, 0x5A, sizeof m);
    ASSERT_EQ(ko_memcard_inspect(file(k.name).c_str(), &m), 1) << k.name;
    EXPECT_EQ(m.formatted, k.formatted) << k.name;
    EXPECT_EQ(m.used_blocks, k.used) << k.name;
    for (int b = 0; b < 15; ++b) {
      const bool used = std::find(k.blocks.begin(), k.blocks.end(), b) != k.blocks.end();
      EXPECT_EQ(m.block_used[b], used ? 1 : 0) << k.name << " block " << b;
    }
  }
  LatticeLauncherCMemcard m{};
  EXPECT_EQ(ko_memcard_inspect("", &m), 0);
  EXPECT_EQ(ko_memcard_inspect(nullptr, &m), 0);
  EXPECT_EQ(ko_memcard_inspect(file("empty.mcd").c_str(), nullptr), 0);
}

TEST(LauncherText, SourceFromDevice) {
  struct Case {
    const char *name;
    int32_t source;
  } cases[] = {{" Keyboard ", 1}, {"keyboard", 1}, {"NONE", 0}, {"   ", 0}, {"", 0}, {"none\t", 0},
               {"Xbox Series Controller", 2}, {"gamepad", 2}, {"keyboard2", 2}};
  for (const Case &k : cases) EXPECT_EQ(FerruleV4::launcher_source_from_device(k.name), k.source) << k.name;
}

TEST(LauncherText, CaseBlindEquality) {
  struct Case {
    const char *a, *b;
    bool equal;
  } cases[] = {{"PSX", "psx", true},       {"psx", "psx ", false}, {"PlayStation", "PLAYSTATION", true},
               {"ps1", "PS1", true},       {"psx", "ps", false},   {"", "", true},
               {"\xC9", "\xE9", false},    {"a[", "A{", false}};  // only A-Z fold
  for (const Case &k : cases) EXPECT_EQ(lps_streq_ci(k.a, k.b), k.equal) << k.a << " / " << k.b;
}

}  // namespace
