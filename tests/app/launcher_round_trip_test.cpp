// The launcher round trip's records: the launcher settings record built from the saved settings,
// the subtitle, the roster, the BIOS check and setup_required of the game information, and what
// play takes back into the effective settings, settings.toml and the sidecars.
#include "app/launcher_round_trip.h"

#include <cstring>

#include "app/bios_select.h"
#include "app/disc_select.h"
#include "app/launcher_host.h"
#include "app/runtime_files.h"
#include "frontend/host_osd.h"
#include "tests/app/app_test_util.h"

namespace {

namespace fs = std::filesystem;
using apptest::FakeBios;
using apptest::forged_bios;
using apptest::set_registry;

// Forged images carry a number, and a backend accepts the image with its own: forged_bios(7) goes
// with this one, and forged_bios(42) with the built-in one below. The registry receives pointers
// to the backend members, so both objects are globals that outlive the tests using them.
FakeBios g_retail("SCPH1001", 7, false);
FakeBios g_open("OPENBIOS", 42, true);

// The sidecars beside this program: the round trip reads and writes them there.
fs::path sidecar(const char *name) { return sidecar_cfg_path(nullptr, name); }

// Each test sets up cfg_ as the effective configuration, calls record() to turn it into what the
// launcher shows, edits that record as a user would, and hands it to launcher_apply_play together
// with saved_. The checks then look at cfg_, saved_, settings.toml and the two sidecars.
class RoundTrip : public apptest::InTempDir {
 protected:
  void SetUp() override {
    InTempDir::SetUp();
    // This switch and the registry are process-wide. Some tests turn the switch off or shrink the
    // registry, so both are set afresh before every test.
    set_openbios_allowed(true);
    set_registry({&g_retail.backend, &g_open.backend});
    // The built-in backend's own image where the runtime looks for it, so that it can boot.
    write("bios/openbios.bin", forged_bios(42));
    // The sidecars lie beside the program and not in the temporary folder, so one left by an
    // interrupted run would otherwise be read as a remembered BIOS or disc.
    remove_sidecars();
    // Missing memory card paths fall back to this folder, which is why
    // TheRecordsFixedAndCopiedFields expects card1.mcd here.
    cfg_.state_dir = dir_.path();
    cfg_.settings_path = file("settings.toml");
  }
  void TearDown() override {
    remove_sidecars();
    set_registry({});
    // launcher_build_game_info stores the expected serial and CRC in these globals. They are
    // cleared so that one test's game does not carry over into the next.
    g_lnch_expected_serial.clear();
    g_lnch_has_crc = false;
    InTempDir::TearDown();
  }
  static void remove_sidecars() {
    // The error code keeps a failed removal from throwing. fs::remove also deletes an empty
    // directory, which clears the bios.cfg directory that ASidecarThatCannotBeWrittenIsNamed
    // creates.
    std::error_code ec;
    for (const char *n : {"bios.cfg", "disc.cfg"}) fs::remove(sidecar(n), ec);
  }
  // The record of the saved settings of cfg_.
  LatticeLauncherCSettings record() {
    LatticeLauncherCSettings r;
    // Filling with a nonzero byte first makes a field that the fill forgets show up as garbage.
    // Without it, the checks for 0 and for empty text could pass by luck.
    std::memset(&r, 0x5A, sizeof r);
    // saved_ is rebuilt from cfg_ on each call, so changes to cfg_ must come before record(), and
    // launcher_apply_play then works on the saved_ of the latest record.
    saved_ = launcher_saved_settings(cfg_, nullptr);
    launcher_fill_settings_record(&r, saved_, cfg_);
    return r;
  }
  StartupConfig cfg_;
  FerruleV4::UserSettings saved_;
};

// The scale is the number of whole 320-pixel steps in the width, held between 1 and 4: 959 gives
// 2, 1000 gives 3, 300 would give 0 and becomes 1, and 3000 would give 9 and becomes 4. The width
// itself is copied unclamped.
TEST_F(RoundTrip, WindowScaleAndDeadZone) {
  struct Case {
    int width;
    int32_t scale;
  } widths[] = {{1000, 3}, {300, 1}, {3000, 4}, {320, 1}, {1280, 4}, {959, 2}};
  for (const Case &k : widths) {
    cfg_.host.g_video_win_w = k.width;
    const LatticeLauncherCSettings r = record();
    EXPECT_EQ(r.window_scale, k.scale) << k.width;
    EXPECT_EQ(r.window_width, k.width);
  }
  // The percentage is relative to 32767 and rounded to the nearest: 16383 is 49.998 percent and
  // shows as 50, where cutting off the fraction would give 49.
  struct Zone {
    int raw;
    int32_t pct;
  } zones[] = {{3277, 10}, {0, 0}, {32767, 100}, {16383, 50}, {16057, 49}};
  for (const Zone &z : zones) {
    cfg_.p1_deadzone = z.raw;
    EXPECT_EQ(record().deadzone_pct[0], z.pct) << z.raw;
  }
}

// Renderer 0 is shown if it came from the user's settings, and 2 if Vulkan is offered. The
// remaining cases show 1, including the out-of-range values 3 and -1 with Vulkan offered.
TEST_F(RoundTrip, RendererShownInTheLauncher) {
  struct Case {
    int effective;
    bool from_settings, vulkan;
    int32_t shown;
  } cases[] = {
      {0, false, false, 1},  // software from game.toml shows OpenGL
      {0, true, false, 0},   // software the user chose stays
      {1, false, false, 1},
      {2, true, false, 1},   // Vulkan not offered
      {2, true, true, 2},
      {3, true, true, 1},
      {-1, true, true, 1},
  };
  for (const Case &k : cases) {
    cfg_.host.g_video_renderer = k.effective;
    cfg_.settings.has_renderer = k.from_settings;
    cfg_.offer_vulkan = k.vulkan;
    EXPECT_EQ(record().renderer, k.shown) << k.effective << " " << k.from_settings << " " << k.vulkan;
  }
}

TEST_F(RoundTrip, TheRecordsFixedAndCopiedFields) {
  cfg_.host.g_video_aspect_num = 16;
  cfg_.host.g_video_aspect_den = 9;
  cfg_.host.g_video_texfilter = 1;
  cfg_.host.g_audio_freq = 48000;
  // A depth or interval of 0 is not a usable rewind setting, so the record shows the defaults 50
  // and 15 instead.
  cfg_.host.g_rewind_depth = 0;
  cfg_.host.g_rewind_interval = 0;
  cfg_.host.g_hotkey_pad_rewind = 7;
  cfg_.host.g_hotkey_pad_save_state_menu = 27;  // not a code: the default
  cfg_.card_path[1] = "/cards/b.mcd";
  cfg_.card_inserted[1] = false;
  cfg_.selected_disc = 2;
  cfg_.languages = {{"en", "English"}, {"de", "Deutsch"}};
  cfg_.language = "de";
  // The volume is held by the host and not by cfg_, so the test puts it back to 100 once the
  // record has been checked.
  host_volume_set(65);
  LatticeLauncherCSettings r = record();
  EXPECT_EQ(r.settings_mode, 2);
  EXPECT_EQ(r.audio_enabled, 1);
  EXPECT_EQ(r.widescreen, 1);
  EXPECT_EQ(r.widescreen_aux, 1);
  EXPECT_EQ(r.aspect_index, 1);
  EXPECT_EQ(r.linear_filter, 1);
  EXPECT_EQ(r.sample_rate, 48000);
  EXPECT_EQ(r.volume, 65);
  EXPECT_EQ(r.rewind_depth, 50);
  EXPECT_EQ(r.rewind_interval, 15);
  EXPECT_EQ(r.shortcut_pads[0], 7);
  EXPECT_EQ(r.shortcut_pads[1], 2040);
  // The index is the position of the language code in cfg_.languages: "de" is the second entry, so
  // 1.
  EXPECT_EQ(r.language_index, 1);
  EXPECT_EQ(std::string(r.memcard_path[0]), file("card1.mcd"));  // a missing card: the state folder's
  EXPECT_STREQ(r.memcard_path[1], "/cards/b.mcd");
  EXPECT_EQ(r.memcard_enabled[0], 1);
  EXPECT_EQ(r.memcard_enabled[1], 0);
  EXPECT_EQ(r.selected_disc, 2);
  EXPECT_EQ(r.msu1_enabled, 0);
  // These text fields have no value in cfg_ here. They must come out as empty strings although
  // record() filled them with 0x5A.
  EXPECT_EQ(r.msu1_dir[0], 0);
  EXPECT_EQ(r.bios_path[0], 0);
  EXPECT_EQ(r.player_name[0], 0);
  EXPECT_EQ(r.netplay_config[0], 0);  // zero-filled first
  host_volume_set(100);

  // The shape is compared as a ratio and not as a pair of numbers: 42:18 counts as 21:9 and 32:18
  // as 16:9. The widescreen flag belongs to 16:9 alone, so 21:9 has index 2 but flag 0.
  struct Aspect {
    int num, den;
    int32_t index, wide;
  } aspects[] = {{21, 9, 2, 0}, {42, 18, 2, 0}, {4, 3, 0, 0}, {32, 18, 1, 1}};
  for (const Aspect &a : aspects) {
    cfg_.host.g_video_aspect_num = a.num;
    cfg_.host.g_video_aspect_den = a.den;
    r = record();
    EXPECT_EQ(r.aspect_index, a.index) << a.num << ":" << a.den;
    EXPECT_EQ(r.widescreen, a.wide);
  }
  cfg_.language = "fr";
  EXPECT_EQ(record().language_index, 0);  // not in the list
}

// Source 0 is no device, 1 the keyboard and 2 a gamepad. The device words are matched without
// regard to case or surrounding spaces, and empty text counts as no device. The generic gamepad
// words leave the GUID empty, while a GUID is itself copied into the record.
TEST_F(RoundTrip, InputSourceOfPlayer1) {
  struct Case {
    const char *device;
    int mode;
    int32_t source, pad_mode;
    const char *guid;
  } cases[] = {
      {" Keyboard ", 1, 1, 2, ""},  // the keyboard is digital
      {"none", 1, 0, 1, ""},
      {"", 2, 0, 2, ""},
      {"gamepad", 1, 2, 1, ""},
      {"Auto", 1, 2, 1, ""},
      {"controller", 2, 2, 2, ""},
      {"03000000de280000ff11000001000000", 1, 2, 1, "03000000de280000ff11000001000000"},
  };
  for (const Case &k : cases) {
    cfg_.p1_device = k.device;
    cfg_.p1_mode = k.mode;
    const LatticeLauncherCSettings r = record();
    EXPECT_EQ(r.input_source[0], k.source) << k.device;
    EXPECT_EQ(r.pad_mode[0], k.pad_mode) << k.device;
    EXPECT_STREQ(r.gamepad_guid[0], k.guid) << k.device;
  }
}

TEST_F(RoundTrip, FmvFilterRewindAndVsyncBothWays) {
  // The launcher counts the filters from 1 and the settings from 0, so saved 3 is shown as 4. A
  // saved value past 3 is shown as 1, the first choice.
  struct In {
    uint32_t saved;
    int32_t shown;
  } in[] = {{0, 1}, {3, 4}, {4, 1}, {9, 1}};
  for (const In &k : in) {
    cfg_.host.g_video_fmv_filter = static_cast<int>(k.saved);
    EXPECT_EQ(record().fmv_filter, k.shown) << k.saved;
  }
  // The way back subtracts 1, so 4 is saved as 3. Values outside 1 to 4 are saved as 0, so a bad
  // record cannot put a negative or too large filter into the settings.
  struct Out {
    int32_t shown;
    uint32_t saved;
  } out[] = {{1, 0}, {4, 3}, {0, 0}, {5, 0}, {-3, 0}};
  for (const Out &k : out) {
    LatticeLauncherCSettings r = record();
    r.fmv_filter = k.shown;
    launcher_apply_play(cfg_, saved_, r, "", nullptr);
    EXPECT_EQ(saved_.fmv_filter, k.saved) << k.shown;
    EXPECT_EQ(cfg_.host.g_video_fmv_filter, static_cast<int>(k.saved));
  }
  // rewind depth and interval of 0 or less come back as 50 and 15
  LatticeLauncherCSettings r = record();
  // The defaults apply on the way back too, and have to reach both saved_ and the running
  // configuration.
  r.rewind_depth = -1;
  r.rewind_interval = 0;
  r.rewind_enabled = 1;
  launcher_apply_play(cfg_, saved_, r, "", nullptr);
  EXPECT_EQ(saved_.rewind_depth, 50u);
  EXPECT_EQ(saved_.rewind_interval, 15u);
  EXPECT_EQ(cfg_.host.g_rewind_depth, 50);
  EXPECT_EQ(cfg_.host.g_rewind_interval, 15);
  EXPECT_EQ(cfg_.host.g_rewind_enabled, 1);

  // VSync: settings 1, 0, -1 against the launcher's 1, 2, 3
  struct Vsync {
    int settings;
    int32_t launcher;
  } vs[] = {{1, 1}, {0, 2}, {-1, 3}};
  for (const Vsync &v : vs) {
    cfg_.host.g_video_vsync = v.settings;
    EXPECT_EQ(record().vsync, v.launcher);
    // Every pairing of a current and a chosen value is tried, so a choice equal to the current one
    // is covered as well and must still be marked as set in saved_.
    for (const Vsync &back : vs) {
      LatticeLauncherCSettings rec = record();
      rec.vsync = back.launcher;
      launcher_apply_play(cfg_, saved_, rec, "", nullptr);
      EXPECT_EQ(cfg_.host.g_video_vsync, back.settings);
      EXPECT_TRUE(saved_.has_vsync);
      EXPECT_EQ(saved_.vsync, back.settings);
      // launcher_apply_play has just overwritten the current value. Without this reset, the next
      // inner pass would start from the previous choice instead of the outer loop's value.
      cfg_.host.g_video_vsync = v.settings;
    }
  }
  EXPECT_EQ(settings_vsync_from_launcher(0, -1), -1);  // no choice: the saved value
}

// The region text from the configuration wins and is used unchanged. Without it, the letters at
// the start of the id decide, in either case and whatever follows them: "slus_123.45" gives
// "(USA)", and "SCPS" alone is enough. "SL" is too short to tell a region and gives an empty
// subtitle.
TEST_F(RoundTrip, Subtitle) {
  struct Case {
    const char *region, *id, *subtitle;
  } cases[] = {
      {"", "slus_123.45", "(USA)"}, {"", "SCUS-94163", "(USA)"}, {"", "lsp12345", "(USA)"},
      {"", "SLES-01234", "(Europe)"}, {"", "sces_000.01", "(Europe)"}, {"", "SLPM-86000", "(Japan)"},
      {"", "SCPS", "(Japan)"},       {"", "SLPS1", "(Japan)"},       {"", "SL", ""},
      {"", "LSP", "(USA)"},          {"", "ABCD-00001", ""},         {"", "", ""},
      {"Europe, rev 1", "SLUS-00001", "Europe, rev 1"},
  };
  for (const Case &k : cases) {
    FerruleV4::GameConfig g;
    g.region = k.region;
    g.id = k.id;
    EXPECT_EQ(launcher_subtitle(g), k.subtitle) << k.id;
  }
}

TEST_F(RoundTrip, TheRosterAndTheRawDumpAction) {
  LatticeLauncherCSettings r = record();
  std::string disc;
  // A single disc leaves nothing to choose from, so the game information has a null roster and a
  // count of 0.
  cfg_.disc_roster = {file("one.cue")};
  auto game = launcher_build_game_info(cfg_, &r, disc, nullptr);
  EXPECT_EQ(game->info.discs, nullptr);
  EXPECT_EQ(game->info.disc_count, 0);

  // The cue sheet is empty and names no track file, so the path offered is that of the .bin with
  // the same stem. d2.iso is not created at all, yet it stays in the roster with its absolute
  // path: building the roster does not drop missing discs.
  write_text("d1.cue", "");
  write_text("d1.bin", "");
  cfg_.disc_roster = {file("d1.cue"), file("d2.iso")};
  game = launcher_build_game_info(cfg_, &r, disc, nullptr);
  ASSERT_EQ(game->info.disc_count, 2);
  EXPECT_EQ(game->info.discs[0].number, 1);
  EXPECT_EQ(game->info.discs[1].number, 2);
  EXPECT_EQ(game->info.discs[0].label, nullptr);
  EXPECT_STREQ(game->info.discs[0].default_path, fs::absolute(file("d1.bin")).c_str());
  EXPECT_STREQ(game->info.discs[1].default_path, fs::absolute(file("d2.iso")).c_str());

  // no conversion script near this program: no raw-dump action
  EXPECT_EQ(game->info.convert_raw_dump, nullptr);
  EXPECT_EQ(game->info.prepare_action_label, nullptr);
  EXPECT_EQ(game->info.prepare_action_description, nullptr);
}

TEST_F(RoundTrip, TheGameInformationFromTheConfiguration) {
  cfg_.game.name = "Brae";
  cfg_.game.id = "SLUS-12345";
  cfg_.game.players = 4;
  cfg_.game.has_disc_crc = true;
  cfg_.game.disc_crc = 0x1234;
  cfg_.game.runtime.has_pad_modes = true;
  cfg_.game.runtime.p1_mode = 2;
  // With the mode locked the launcher gets no pad mode choice (pad_mode_choice is 0), but still
  // learns the default mode from the game's p1_mode.
  cfg_.lock_mode = true;
  cfg_.offer_vulkan = true;
  // The string is split after the escape because "a" is a hexadecimal digit: written in one piece,
  // \xA7 would go on into "ais" and be a different, too large character code.
  cfg_.languages = {{"en", "English"}, {"fr", "Fran\xC3\xA7" "ais"}};
  LatticeLauncherCSettings r = record();
  std::string disc;
  const auto game = launcher_build_game_info(cfg_, &r, disc, "/prog/ferrule");
  // This refers into the object that game owns, so game has to stay alive while g is read.
  const LatticeLauncherCGameInfo &g = game->info;
  EXPECT_STREQ(g.title, "Brae");
  EXPECT_STREQ(g.subtitle, "(USA)");
  EXPECT_EQ(g.max_players, 4);
  EXPECT_EQ(g.default_pad_mode, 2);
  EXPECT_EQ(g.pad_mode_choice, 0);
  EXPECT_EQ(g.renderer_label_count, 3);
  ASSERT_EQ(g.language_count, 2);
  EXPECT_STREQ(g.languages[1], "Fran\xC3\xA7" "ais");
  // Apart from the returned information, the call leaves the serial, the CRC and the program path
  // in globals.
  EXPECT_EQ(g_lnch_expected_serial, "SLUS-12345");
  EXPECT_EQ(g_lnch_expected_crc, 0x1234u);
  EXPECT_TRUE(g_lnch_has_crc);
  EXPECT_STREQ(g_lnch_argv0, "/prog/ferrule");

  // An empty configuration has to give null pointers and not empty strings or an empty list. The
  // language count must be 0 along with the null list.
  cfg_.game = FerruleV4::GameConfig{};
  cfg_.languages.clear();
  const auto bare = launcher_build_game_info(cfg_, &r, disc, nullptr);
  EXPECT_EQ(bare->info.title, nullptr);
  EXPECT_EQ(bare->info.subtitle, nullptr);
  EXPECT_EQ(bare->info.languages, nullptr);
  EXPECT_EQ(bare->info.language_count, 0);
}

// Setup is required unless both a disc and a BIOS are usable. The disc argument is also an output:
// a path that is missing or fails the check is cleared, while a good disc is kept even when the
// BIOS is what is lacking.
TEST_F(RoundTrip, SetupRequired) {
  const std::string good = make_boot_iso("good.iso", "SLUS_123.45");
  write("zeros.iso", std::vector<uint8_t>(1 << 20, 0));
  cfg_.game.id = "SLUS-99999";  // a wrong serial plays no part
  struct Case {
    const char *what;
    std::string disc;
    bool bios_usable;
    int32_t required;
    bool disc_kept;
  } cases[] = {
      {"no disc", "", true, 1, true},
      {"a missing disc", file("missing.iso"), true, 1, false},
      {"a failing check", file("zeros.iso"), true, 1, false},
      {"an unusable BIOS", good, false, 1, true},
      {"both usable", good, true, 0, true},
  };
  for (const Case &k : cases) {
    // The retail backend has no image file in this test, so allowing or forbidding the built-in
    // BIOS decides by itself whether any BIOS is usable.
    set_openbios_allowed(k.bios_usable);
    LatticeLauncherCSettings r = record();
    // The call may clear its disc argument, so it gets a copy and k.disc stays available for the
    // comparison.
    std::string disc = k.disc;
    const auto game = launcher_build_game_info(cfg_, &r, disc, nullptr);
    EXPECT_EQ(game->info.setup_required, k.required) << k.what;
    EXPECT_EQ(game->bios_usable, k.bios_usable) << k.what;
    EXPECT_EQ(disc, k.disc_kept ? k.disc : std::string()) << k.what;
  }
}

// A --disc that names nothing, or a file that holds no disc: said before the window opens, and
// the disc remembered in settings.toml is what the launcher shows and what is saved back.
TEST_F(RoundTrip, ADiscThatCannotBeUsedIsSaidAndTheRememberedOneStays) {
  const std::string good = make_boot_iso("good.iso", "SLUS_123.45");
  write("zeros.iso", std::vector<uint8_t>(1 << 20, 0));
  // The remembered disc is held apart from the effective disc_path, which is how it survives a bad
  // --disc: the launcher starts with it, and the saved settings name it instead of missing.cue.
  cfg_.settings_disc_path = good;
  cfg_.disc_path = file("missing.cue");  // --disc replaced the remembered disc
  CommandLineRequest req;
  req.disc_given = true;
  req.disc_path = file("missing.cue");
  testing::internal::CaptureStderr();
  EXPECT_EQ(launcher_initial_disc(cfg_, req), good);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Disc Image Not Found: \"" + file("missing.cue") + "\" does not exist."), std::string::npos) << err;
  EXPECT_EQ(launcher_saved_settings(cfg_, nullptr).disc_path, fs::path(good));

  // The second half covers a file that exists but holds no disc. It passes the existence check and
  // is refused by the disc check, with a different message and an emptied path.
  LatticeLauncherCSettings r = record();
  std::string disc = file("zeros.iso");
  testing::internal::CaptureStderr();
  const auto game = launcher_build_game_info(cfg_, &r, disc, nullptr);
  err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(disc, "");
  EXPECT_NE(err.find("Disc Image Not Usable: "), std::string::npos) << err;
  EXPECT_NE(err.find(file("zeros.iso")), std::string::npos) << err;
}

// A path that passes the check is replaced in the record by its canonical form, and one that fails
// is emptied. The relative names work because the test runs inside its temporary folder.
TEST_F(RoundTrip, TheRecordsBiosPathIsCheckedBeforeTheWindow) {
  write("retail.bin", forged_bios(7));
  write("short.bin", forged_bios(7, 1000));
  write("other.bin", forged_bios(8));
  struct Case {
    const char *path;
    std::string kept;
    bool usable;
  } cases[] = {
      {"retail.bin", fs::canonical(file("retail.bin")).string(), true},
      {"short.bin", "", true},   // removed; the product's own BIOS is usable
      {"other.bin", "", true},   // not compiled in: removed
  };
  for (const Case &k : cases) {
    LatticeLauncherCSettings r = record();
    std::snprintf(r.bios_path, sizeof r.bios_path, "%s", k.path);
    std::string disc;
    const auto game = launcher_build_game_info(cfg_, &r, disc, nullptr);
    EXPECT_EQ(std::string(r.bios_path), k.kept) << k.path;
    EXPECT_EQ(game->bios_usable, k.usable) << k.path;
  }
  // In the loop, a removed path still left the built-in BIOS to boot with. With that one
  // forbidden, removing short.bin leaves nothing usable.
  set_openbios_allowed(false);
  LatticeLauncherCSettings r = record();
  std::snprintf(r.bios_path, sizeof r.bios_path, "%s", "short.bin");
  std::string disc;
  EXPECT_FALSE(launcher_build_game_info(cfg_, &r, disc, nullptr)->bios_usable);
}

TEST_F(RoundTrip, TheSavedBiosBeforeTheWindow) {
  write("retail.bin", forged_bios(7));
  // explicit and offered: taken, in its canonical form
  cfg_.bios_path = "retail.bin";
  cfg_.bios_explicit = true;
  EXPECT_EQ(launcher_saved_settings(cfg_, nullptr).bios_path, fs::canonical(file("retail.bin")));
  // not explicit: bios.cfg; a path there that names nothing is dropped
  cfg_.bios_explicit = false;
  // With bios_explicit off, cfg_.bios_path still names retail.bin but does not count. The sidecar
  // decides, as the next step shows: once it names a missing file, no BIOS path is saved although
  // cfg_.bios_path is still valid.
  write_cached_path(nullptr, "bios.cfg", file("retail.bin"));
  EXPECT_EQ(launcher_saved_settings(cfg_, nullptr).bios_path, fs::canonical(file("retail.bin")));
  write_cached_path(nullptr, "bios.cfg", file("gone.bin"));
  FerruleV4::UserSettings s = launcher_saved_settings(cfg_, nullptr);
  EXPECT_FALSE(s.has_bios_path);
  // no selection offered (only the built-in image): never taken
  set_registry({&g_open.backend});
  // The path is valid and explicit again, so it is the registry alone that makes the result empty
  // here.
  cfg_.bios_explicit = true;
  EXPECT_FALSE(launcher_saved_settings(cfg_, nullptr).has_bios_path);
}

// The record is edited as the launcher window would do it, then played. The results are checked in
// the running configuration, in game.toml, in the sidecars and finally in settings.toml read back
// from disk.
TEST_F(RoundTrip, PlayTakesTheChoicesBack) {
  cfg_.languages = {{"en", "English"}, {"de", "Deutsch"}};
  cfg_.disc_roster = {file("a.iso"), file("b.iso")};
  cfg_.selected_disc = 1;
  write_text("game.toml", "[controller]\nmultitap_analog = true\n");
  cfg_.game_config_path = file("game.toml");
  LatticeLauncherCSettings r = record();
  r.input_source[0] = 1;
  // Mode 1 is asked for on purpose: with the keyboard as source it must come back as 2.
  r.pad_mode[0] = 1;
  // The percentage is turned back by cutting off the fraction: 10 percent of 32767 is 3276.7, so
  // 3276 is stored. Shown again, 3276 is 9.998 percent and rounds to 10, so repeated round trips
  // do not drift.
  r.deadzone_pct[0] = 10;
  r.renderer = 0;
  r.window_width = 1600;
  r.aspect_index = 2;
  // The two filter fields disagree on purpose, to show that the linear filter is the one taken
  // back.
  r.linear_filter = 1;
  r.texture_filter = 0;
  // The launcher's choices for skipping FMVs and for turbo loads are not taken: both stay 0 in the
  // host settings and do not appear in settings.toml.
  r.skip_fmv = 1;
  r.turbo_loads = 1;
  r.selected_disc = 2;
  r.language_index = 1;
  r.multitap_analog = 0;
  r.memcard_enabled[1] = 0;
  r.volume = 40;
  std::snprintf(r.player_name, sizeof r.player_name, "%s", "Ann");
  std::snprintf(r.memcard_path[0], sizeof r.memcard_path[0], "%s", "/cards/x.mcd");
  // One byte is enough here, because this file is taken by its path and stored as an absolute one.
  write("b.iso", {1});
  launcher_apply_play(cfg_, saved_, r, file("b.iso").c_str(), nullptr);

  EXPECT_EQ(saved_.pad_device[0], "keyboard");
  EXPECT_EQ(saved_.pad_mode[0], 2);
  EXPECT_EQ(saved_.pad_deadzone[0], 3276u);
  EXPECT_EQ(cfg_.p1_device, "keyboard");
  EXPECT_EQ(cfg_.p1_mode, 2);
  EXPECT_EQ(cfg_.p1_deadzone, 3276);
  EXPECT_EQ(cfg_.controller_deadzone, 3276);
  EXPECT_EQ(cfg_.host.g_video_renderer, 0);
  EXPECT_EQ(cfg_.host.g_video_win_w, 1600);
  EXPECT_EQ(cfg_.host.g_video_aspect_num, 21);
  EXPECT_EQ(cfg_.host.g_video_aspect_den, 9);
  EXPECT_EQ(cfg_.host.g_video_texfilter, 1);  // from the linear filter
  EXPECT_EQ(cfg_.host.g_auto_skip_fmv, 0);
  EXPECT_EQ(cfg_.host.g_turbo_loads_enabled, 0);
  EXPECT_EQ(cfg_.selected_disc, 2);
  EXPECT_EQ(cfg_.language, "de");
  EXPECT_EQ(cfg_.card_path[0], "/cards/x.mcd");
  EXPECT_FALSE(cfg_.card_inserted[1]);
  EXPECT_EQ(cfg_.machine.multitap_analog, std::optional<bool>(false));
  EXPECT_EQ(cfg_.disc_path, fs::absolute(file("b.iso")).string());
  EXPECT_EQ(cfg_.host.g_offline_pad_count, 1);
  EXPECT_EQ(host_volume_get(), 40);
  host_volume_set(100);
  // The multitap choice goes into the game's own configuration file, where the earlier line said
  // true.
  EXPECT_NE(testsupport::read_text(file("game.toml")).find("multitap_analog = false"), std::string::npos);

  // No BIOS chosen: an empty bios.cfg, and the product's own BIOS, not as an explicit choice.
  EXPECT_EQ(testsupport::read_text(sidecar("bios.cfg").string()), "\n");
  EXPECT_EQ(cfg_.bios_path, "bios/openbios.bin");
  EXPECT_FALSE(cfg_.bios_explicit);
  EXPECT_EQ(testsupport::read_text(sidecar("disc.cfg").string()), fs::absolute(file("b.iso")).string() + "\n");

  // Loading the file again, instead of looking at saved_, proves that the values were written and
  // can be parsed.
  const FerruleV4::UserSettings back = FerruleV4::load_user_settings(cfg_.settings_path);
  EXPECT_EQ(back.pad_device[0], "keyboard");
  EXPECT_EQ(back.pad_mode[0], 2);
  EXPECT_EQ(back.pad_deadzone[0], 3276u);
  EXPECT_EQ(back.renderer, 0);
  EXPECT_EQ(back.disc_selected, 2);
  EXPECT_EQ(back.language, "de");
  EXPECT_EQ(back.player_name, "Ann");
  EXPECT_FALSE(back.has_bios_path);
  EXPECT_FALSE(back.has_auto_skip_fmv);
  EXPECT_FALSE(back.has_turbo_loads);
  EXPECT_FALSE(back.enable2);
}

TEST_F(RoundTrip, PlayWithABiosChosen) {
  write("retail.bin", forged_bios(7));
  LatticeLauncherCSettings r = record();
  // The record holds a relative name, while the configuration and bios.cfg must both get the
  // canonical path, which stays valid from another working directory.
  std::snprintf(r.bios_path, sizeof r.bios_path, "%s", "retail.bin");
  launcher_apply_play(cfg_, saved_, r, "", nullptr);
  const std::string canonical = fs::canonical(file("retail.bin")).string();
  EXPECT_EQ(cfg_.bios_path, canonical);
  EXPECT_TRUE(cfg_.bios_explicit);
  EXPECT_EQ(testsupport::read_text(sidecar("bios.cfg").string()), canonical + "\n");
  EXPECT_FALSE(fs::exists(sidecar("disc.cfg")));  // no disc: none written
  // a BIOS choice the build does not offer is not kept
  set_registry({&g_open.backend});
  launcher_apply_play(cfg_, saved_, r, "", nullptr);
  EXPECT_EQ(cfg_.bios_path, "bios/openbios.bin");
}

// Playing rewrites settings.toml from the round trip's keys and keeps every other key the earlier
// file had; the deprecated turbo_loads and the mod-owned auto_skip_fmv are dropped.
TEST_F(RoundTrip, PlayKeepsTheEarlierFilesOtherKeys) {
  // The file mixes keys that the launcher record shows, such as vsync and p1_device, with keys it
  // has no part in, such as the pad 3 dead zone and the timing values.
  write_text("settings.toml",
             "[video]\nvsync = \"adaptive\"\nlow_latency_input = false\nadaptive_view = true\nturbo_loads = true\n"
             "auto_skip_fmv = true\n\n[controller]\np1_device = \"keyboard\"\np1_mode = \"analog\"\n"
             "p2_device = \"gamepad\"\np2_mode = \"digital\"\np3_deadzone = 5000\n\n"
             "[quillet_timing]\nmode = \"permissive\"\nextra_early = 3\nextra_late = 4\n");
  CommandLineRequest req;
  // Reading the settings may print to stdout. The output is captured and dropped because it plays
  // no part in the test.
  testing::internal::CaptureStdout();
  layer_user_settings_from(cfg_, req, cfg_.settings_path);
  testing::internal::GetCapturedStdout();
  cfg_.state_dir = dir_.path();
  // This has to follow the layering, since record() builds saved_ from cfg_ and play writes
  // settings.toml from saved_.
  LatticeLauncherCSettings r = record();
  EXPECT_EQ(r.vsync, 3);
  launcher_apply_play(cfg_, saved_, r, "", nullptr);
  const FerruleV4::UserSettings back = FerruleV4::load_user_settings(cfg_.settings_path);
  EXPECT_TRUE(back.has_vsync);
  EXPECT_EQ(back.vsync, -1);
  // The flag and the value are checked separately: a key set to false must stay in the file as
  // false and not vanish as if it had not been set.
  EXPECT_TRUE(back.has_low_latency_input);
  EXPECT_FALSE(back.low_latency_input);
  EXPECT_TRUE(back.has_adaptive_view);
  EXPECT_TRUE(back.adaptive_view);
  EXPECT_EQ(back.pad_device[1], "gamepad");
  EXPECT_EQ(back.pad_mode[1], 2);
  EXPECT_TRUE(back.has_pad_deadzone[2]);
  EXPECT_EQ(back.pad_deadzone[2], 5000u);
  // Pad 3 had a dead zone but no device in the earlier file. Saving must not add a device key that
  // was not there.
  EXPECT_FALSE(back.has_pad_device[2]);
  EXPECT_EQ(back.timing_mode, "permissive");
  EXPECT_EQ(back.extra_early, 3u);
  EXPECT_EQ(back.extra_late, 4u);
  EXPECT_FALSE(back.has_turbo_loads);
  EXPECT_FALSE(back.has_auto_skip_fmv);
  EXPECT_EQ(back.pad_device[0], "keyboard");
  EXPECT_EQ(back.pad_mode[0], 2);  // the keyboard is digital
}

// A GUID from the launcher is saved as the device text. Without one, text that already names a
// gamepad stays, and "keyboard" becomes the generic "gamepad", since it would contradict the
// chosen source.
TEST_F(RoundTrip, GamepadDeviceTextOnPlay) {
  struct Case {
    const char *current, *guid, *saved;
  } cases[] = {
      {"keyboard", "", "gamepad"},
      {"My Pad", "", "My Pad"},  // already a gamepad: kept
      {"keyboard", "0300abcd", "0300abcd"},
  };
  for (const Case &k : cases) {
    cfg_.p1_device = k.current;
    LatticeLauncherCSettings r = record();
    r.input_source[0] = 2;
    std::memset(r.gamepad_guid[0], 0, sizeof r.gamepad_guid[0]);
    std::snprintf(r.gamepad_guid[0], sizeof r.gamepad_guid[0], "%s", k.guid);
    launcher_apply_play(cfg_, saved_, r, "", nullptr);
    EXPECT_EQ(saved_.pad_device[0], k.saved) << k.current << " " << k.guid;
  }
  LatticeLauncherCSettings r = record();
  r.input_source[0] = 0;
  launcher_apply_play(cfg_, saved_, r, "", nullptr);
  EXPECT_EQ(saved_.pad_device[0], "none");
}

// bios.cfg and disc.cfg are replaced through a temporary file; one that cannot be written is
// named on stderr and the old entry stays.
TEST_F(RoundTrip, ASidecarThatCannotBeWrittenIsNamed) {
  // An existing entry shows that disc.cfg is really replaced, even though the write of bios.cfg
  // just before it fails.
  write_cached_path(nullptr, "disc.cfg", "/old/disc.cue");
  // A directory in the place of the file makes the final replacement fail reliably, whatever
  // rights the test runs with.
  fs::create_directory(sidecar("bios.cfg"));
  testing::internal::CaptureStderr();
  write_cached_path(nullptr, "bios.cfg", "/new/bios.bin");
  write_cached_path(nullptr, "disc.cfg", "/new/disc.cue");
  const std::string err = testing::internal::GetCapturedStderr();
  // The whole output is compared, so this also shows that the successful write of disc.cfg prints
  // nothing.
  EXPECT_EQ(err, "ferrule: cannot write " + sidecar("bios.cfg").string() + ": Is a directory\n");
  EXPECT_EQ(read_cached_path(nullptr, "disc.cfg"), fs::path("/new/disc.cue"));
  EXPECT_TRUE(fs::is_directory(sidecar("bios.cfg")));
}

}  // namespace
