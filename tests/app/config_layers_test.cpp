// Configuration layering: game.toml under settings.toml under the environment, the mod-owned
// resets, the writable-state folder, persistent game options, and the late command-line values.
#include "app/config_layers.h"

#include <algorithm>
#include <cstdlib>

#include "app/bios_select.h"
#include "app/disc_select.h"
#include "app/runtime_files.h"
#include "cdrom/vsync_query_hle.h"
#include "core/env_switches.h"
#include "core/psx_cycles.h"
#include "core/sio/sio.h"
#include "core/ramcode_hooks.h"
#include "frontend/frame_pacing.h"
#include "tests/app/app_test_util.h"
#include "tests/config/config_test_util.h"

namespace {

namespace fs = std::filesystem;

// Writes small TOML files into a temporary folder, runs the configuration layers over them and
// checks where each value ends up. The layers fill the records in cfg_, and apply_startup_config
// then carries the host and machine records into the g_ globals that the tests read. The order is
// fixed: game configuration, user settings, state folder, then the application. Globals and
// environment variables belong to the process and outlive a test, so SetUp gives both a known
// start. The last two tests need no files and check the hotkey code ranges and the default button
// table.
constexpr const char *kEnv[] = {"PSX_IDLE_SKIP", "PSX_LOW_LATENCY_INPUT", "PSX_VSYNC", "PSX_SMOOTH_60FPS",
                                "PSX_FRAME_INTERPOLATION", "PSX_FRAME_INTERPOLATION_FPS",
                                "PSX_OVERLAY_REGION_FLOOR", "PSX_GL_FORCE_CPU_PRESENT"};

// googletest builds a new fixture for each test, so cfg_ starts fresh there, but it is carried
// from one run() to the next inside a test. A test that needs an untouched record for a second run
// assigns cfg_ = {} first.
class Layers : public apptest::InTempDir {
 protected:
  void SetUp() override {
    InTempDir::SetUp();
    for (const char *v : kEnv) unsetenv(v);
    // the built-in layer
    g_video_renderer = 1;
    g_video_scale = 1;
    // The explicit flag starts at 0, so a 1 after a run shows that a file gave the width.
    g_video_win_w = g_video_win_w_explicit = 0;
    g_video_aspect_num = 4;
    g_video_aspect_den = 3;
    g_video_vsync = 1;
    g_low_latency_input = 1;
    g_frame_interpolation = g_frame_interpolation_fps = g_smooth_60fps = 0;
    g_auto_skip_fmv = 0;
    g_audio_freq = 44100;
    g_hotkey_pad_rewind = 1272;
    g_hotkey_pad_save_state_menu = 2040;
    g_gl_fbo_present = 1;
    // Deliberately not the 1 that applying the records produces: a test can tell from this value
    // whether apply_startup_config has run.
    g_offline_pad_count = 2;
    // A marker for runs without a game: with one, the floor is computed or configured and this
    // value is replaced.
    g_overlay_region_floor = 0x98000;
    g_text_image_lo = 0x10000;
    set_openbios_allowed(true);
    write_text("project/CMakeLists.txt", "");
  }
  void TearDown() override {
    for (const char *v : kEnv) unsetenv(v);
    // Loading a game configuration renames the picker's game for the whole process, so the name is
    // put back for the tests that follow.
    set_picker_game_name("Ferrule");
    InTempDir::TearDown();
  }
  // Runs the game, settings and state-folder layers with stdout and stderr captured.
  // Bring-up's application of the records follows unless apply is false.
  bool run(const std::string &game_toml, const std::string &settings_toml, CommandLineRequest req = {},
           bool apply = true) {
    if (!game_toml.empty()) {
      // keys before the first table go into [game]
      const size_t table = game_toml.rfind("\n[", 0) == 0 || game_toml[0] == '[' ? 0 : game_toml.find("\n[");
      // For id = "SLUS-00001" followed by a [runtime] line, table is 17, the newline after the id:
      // the first 17 characters are the loose keys and the rest is the tables. Text that starts
      // with a table gives 0 and no loose keys; text without a table gives npos and is all loose
      // keys.
      const std::string game_keys = table == std::string::npos ? game_toml : game_toml.substr(0, table);
      const std::string tables = table == std::string::npos ? "" : game_toml.substr(table);
      // A TOML key belongs to the last table header above it, so the loose keys have to follow
      // kGame directly, ahead of kRecompiler and the test's own tables.
      write_text("project/game.toml", configtest::kGame + game_keys + "\n" + configtest::kRecompiler + tables);
      req.game_given = true;
      req.game_path = file("project/game.toml");
    }
    // An empty text writes nothing, so the settings.toml of an earlier run in the same test stays
    // on disk and is read again. Pass a text to replace it.
    if (!settings_toml.empty()) write_text("settings.toml", settings_toml);
    psx_env_reset(); // the switches as the test set them
    // googletest allows one capture per stream at a time. That is why a failing layer sets ok and
    // falls through to the two Get calls instead of returning early.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    bool ok = layer_game_config(cfg_, req, nullptr);
    // A refused game configuration stops the chain here: neither the settings nor the state folder
    // are looked at, and nothing is applied.
    if (ok) {
      layer_user_settings_from(cfg_, req, file("settings.toml"));
      ok = layer_state_folder(cfg_, req, nullptr);
    }
    if (ok && apply) apply_startup_config(cfg_);  // as bring-up does
    out_ = testing::internal::GetCapturedStdout();
    err_ = testing::internal::GetCapturedStderr();
    req_ = req;
    return ok;
  }
  // Looks at stdout of the latest run; messages that go to stderr have to be searched in err_.
  bool printed(const std::string &text) const { return out_.find(text) != std::string::npos; }
  StartupConfig cfg_;
  CommandLineRequest req_;
  std::string out_, err_;
};

TEST_F(Layers, WithoutAnyFileTheBuiltInsStand) {
  ASSERT_TRUE(run("", ""));
  EXPECT_FALSE(cfg_.game_in_use);
  EXPECT_EQ(g_video_renderer, 1);
  EXPECT_EQ(cfg_.bios_path, "bios/SCPH1001.BIN");
  EXPECT_FALSE(cfg_.bios_explicit);
  EXPECT_EQ(cfg_.disc_path, "");
  EXPECT_EQ(cfg_.p1_device, "keyboard");
  EXPECT_EQ(cfg_.p1_deadzone, 3277);
  EXPECT_EQ(cfg_.window_title, "Ferrule");
  EXPECT_EQ(cfg_.state_dir, exe_dir_from_argv(nullptr));
  // SetUp left 2 here, so the 1 shows that the records are applied even when no file was read.
  EXPECT_EQ(g_offline_pad_count, 1);
  EXPECT_EQ(out_, "");  // no idle-skip line, no game options without a game configuration
}

// Each key is given by a different set of layers, so the expected values show which one decided:
// the game alone, the settings alone, both files, or the environment on top.
TEST_F(Layers, EachLaterLayerWins) {
  setenv("PSX_VSYNC", "0", 1);
  ASSERT_TRUE(run(R"(
id = "SLUS-00001"
[video]
renderer = "software"
supersampling = 2
window_width = 1000
vsync = "adaptive"
low_latency_input = false
[controller]
p1_device = "pad"
deadzone = 1000
[runtime]
window_title = "From Game"
)",
                  R"(
[video]
supersampling = 3
[audio]
frequency = 48000
[hotkeys]
rewind_pad = 50
save_state_menu_pad = 105
[controller]
p1_deadzone = 2000
[bios]
path = "/from/settings.bin"
)"));
  EXPECT_TRUE(cfg_.game_in_use);
  EXPECT_EQ(g_video_renderer, 0);  // game.toml; settings.toml names none
  EXPECT_EQ(g_video_scale, 3);     // settings.toml over game.toml
  EXPECT_EQ(g_video_win_w, 1000);
  // Set along with the width from game.toml; SetUp had cleared it.
  EXPECT_EQ(g_video_win_w_explicit, 1);
  EXPECT_EQ(g_video_vsync, 0);  // PSX_VSYNC over both files
  EXPECT_EQ(g_low_latency_input, 0);
  EXPECT_EQ(g_audio_freq, 48000);
  EXPECT_EQ(g_hotkey_pad_rewind, 1272);  // 50 is not a code
  EXPECT_EQ(g_hotkey_pad_save_state_menu, 105);
  EXPECT_EQ(cfg_.p1_device, "pad");
  // The game's general deadzone of 1000 and the settings' p1_deadzone of 2000 are separate values:
  // the second decides for player one and leaves controller_deadzone at 1000.
  EXPECT_EQ(cfg_.p1_deadzone, 2000);
  EXPECT_EQ(cfg_.controller_deadzone, 1000);
  EXPECT_EQ(cfg_.window_title, "From Game");
  EXPECT_EQ(cfg_.bios_path, "/from/settings.bin");
  EXPECT_TRUE(cfg_.bios_explicit);
  EXPECT_EQ(picker_game_name(), "Test Game");
  EXPECT_TRUE(printed("ferrule: loaded game config " + file("project/game.toml") + " (Test Game, SLUS-00001)\n"));
  // Neither file nor the environment mentions idle skip, so with a game loaded the default is off,
  // and the line is printed all the same.
  EXPECT_TRUE(printed("ferrule: idle_skip disabled\n"));
}

TEST_F(Layers, TheLayersFillTheRecordsAndBringUpAppliesThem) {
  // This and the next line set the opposite of what the configuration asks for, so that the checks
  // before and after the application see different values.
  sio_set_multitap_analog(1);
  g_idle_skip_enabled = 1;
  // The last argument holds back the application, which leaves the three layers' results visible
  // in cfg_ alone.
  ASSERT_TRUE(run("[video]\nsupersampling = 2\n[controller]\nlock_mode = true\np1_mode = \"digital\"\n",
                  "[audio]\nfrequency = 48000\n", {}, false));
  // nothing set yet: the values wait in the records
  EXPECT_EQ(g_video_scale, 1);
  EXPECT_EQ(g_audio_freq, 44100);
  EXPECT_EQ(g_offline_pad_count, 2);
  EXPECT_EQ(g_overlay_region_floor, 0x98000u);
  EXPECT_EQ(sio_get_multitap_analog(), 1);
  EXPECT_EQ(g_idle_skip_enabled, 1);
  EXPECT_EQ(cfg_.host.g_video_scale, 2);
  EXPECT_EQ(cfg_.host.g_audio_freq, 48000);
  // The floor is already computed from the game's text while the global still holds 0x98000.
  EXPECT_EQ(cfg_.machine.g_overlay_region_floor, 0x12000u);

  apply_startup_config(cfg_);
  EXPECT_EQ(g_video_scale, 2);
  EXPECT_EQ(g_audio_freq, 48000);
  EXPECT_EQ(g_offline_pad_count, 1);
  EXPECT_EQ(g_force_digital_pads, 1);
  EXPECT_EQ(g_overlay_region_floor, 0x12000u);
  EXPECT_EQ(sio_get_multitap_analog(), 0);  // the digital lock
  EXPECT_EQ(g_idle_skip_enabled, 0);        // idle_skip off in game.toml
}

// A BIOS named on the command line arrives with bios_explicit set, and that flag, not the path's
// text, keeps the lower layer from replacing it.
TEST_F(Layers, AnExplicitBiosKeepsTheSettingsBiosOut) {
  CommandLineRequest req;
  req.bios_path = "/from/cli.bin";
  req.bios_explicit = true;
  ASSERT_TRUE(run("", "[bios]\npath = \"/from/settings.bin\"\n", req));
  EXPECT_EQ(cfg_.bios_path, "/from/cli.bin");
}

TEST_F(Layers, VulkanOnlyWhenTheGameOffersIt) {
  ASSERT_TRUE(run("", "[video]\nrenderer = \"vulkan\"\n"));
  EXPECT_EQ(g_video_renderer, 1);
  EXPECT_TRUE(printed("ferrule: settings requested Vulkan, but this game does not offer Vulkan in the launcher; using "
                      "OpenGL.\n"));
  // Drops what the first run left in the record, so the second result rests on the game's offer
  // and the settings alone.
  cfg_ = {};
  ASSERT_TRUE(run("[video]\noffer_vulkan = true\n", "[video]\nrenderer = \"vulkan\"\n"));
  EXPECT_EQ(g_video_renderer, 2);
}

// The files ask for all three features and the reset takes them back with a message each. The
// environment is read after the reset, which is why it can turn interpolation on again; reading it
// earlier would lose the switch.
TEST_F(Layers, ModOwnedFeaturesAreResetThenTheEnvironmentApplies) {
  setenv("PSX_FRAME_INTERPOLATION", "1", 1);
  setenv("PSX_FRAME_INTERPOLATION_FPS", "60", 1);  // 1..89 is ignored
  setenv("PSX_SMOOTH_60FPS", "2", 1);
  ASSERT_TRUE(run("[video]\nauto_skip_fmv = true\nframe_interpolation = true\n",
                  "[video]\naspect_ratio = \"16:9\"\nframe_interpolation_fps = 120\n"));
  EXPECT_TRUE(printed("ferrule: Skip FMVs is mod-owned on PSX; ignoring the legacy Settings value\n"));
  EXPECT_TRUE(printed("ferrule: Frame interpolation is mod-owned for this title; ignoring the legacy Settings value\n"));
  EXPECT_TRUE(printed("ferrule: widescreen is mod-owned on PSX; clamping display aspect 16:9 -> 4:3\n"));
  EXPECT_EQ(g_auto_skip_fmv, 0);
  // Packs both numbers into one comparison: 4:3 gives 4 * 100 + 3 = 403, where the requested 16:9
  // would give 1609.
  EXPECT_EQ(g_video_aspect_num * 100 + g_video_aspect_den, 403);
  EXPECT_EQ(g_frame_interpolation, 1);
  // The 120 from settings.toml went with the reset and the environment's 60 is refused, so the 0
  // of the reset remains.
  EXPECT_EQ(g_frame_interpolation_fps, 0);
  EXPECT_EQ(g_smooth_60fps, 1);

  for (const char *fps : {"120", "0"}) {
    setenv("PSX_FRAME_INTERPOLATION_FPS", fps, 1);
    // 7 is neither of the two expected results, so a value merely left in the record cannot pass
    // the check.
    cfg_.host.g_frame_interpolation_fps = 7;
    ASSERT_TRUE(run("", ""));
    EXPECT_EQ(g_frame_interpolation_fps, std::atoi(fps));
  }
}

// The notice depends on a key being present, not on its value: offer_turbo_loads = false is
// reported too, and when both keys appear one joint line names them.
TEST_F(Layers, DeprecatedKeysAndOptIns) {
  struct Case {
    const char *runtime;
    const char *line;
  } cases[] = {
      {"turbo_loads = true\n", "[runtime] turbo_loads is DEPRECATED"},
      {"offer_turbo_loads = false\n", "[runtime] offer_turbo_loads is DEPRECATED"},
      {"turbo_loads = false\noffer_turbo_loads = true\n", "[runtime] turbo_loads / offer_turbo_loads is DEPRECATED"},
  };
  for (const Case &c : cases) {
    // The text starts with a table header, so run() puts it behind the recompiler part unchanged.
    ASSERT_TRUE(run(std::string("[runtime]\n") + c.runtime, ""));
    EXPECT_TRUE(printed(c.line)) << out_;
  }
  ASSERT_TRUE(run("[runtime]\nturbo_audio_sink = true\n", "[video]\nturbo_loads = true\n"));
  EXPECT_TRUE(printed("ferrule: turbo_audio_sink enabled (opt-in)\n"));
  EXPECT_TRUE(printed("ferrule: settings.toml [video] turbo_loads = true is DEPRECATED and ignored;"));
  EXPECT_EQ(g_turbo_audio_sink_enabled, 1);
}

TEST_F(Layers, IdleSkipAndOverlayRegion) {
  // The environment decides in both directions in this test: here on over the game's false,
  // further down off over the game's true.
  setenv("PSX_IDLE_SKIP", "1", 1);
  ASSERT_TRUE(run("[runtime]\nidle_skip = false\n", ""));
  EXPECT_TRUE(printed("ferrule: idle_skip enabled (environment override)\n"));
  // load 0x80010000 + text 0x2000: the floor is the end of the text
  EXPECT_TRUE(printed("ferrule: overlay_region_floor = 0x12000 (game text end), text_image_lo = 0x10000\n")) << out_;

  // For this switch "yes" counts as off, and it still overrides the file. PSX_HEADLESS, by
  // contrast, takes the same word as on.
  setenv("PSX_IDLE_SKIP", "yes", 1);
  setenv("PSX_OVERLAY_REGION_FLOOR", "0x8000", 1);
  ASSERT_TRUE(run("[runtime]\nidle_skip = true\n", ""));
  EXPECT_TRUE(printed("ferrule: idle_skip disabled (environment override)\n"));
  EXPECT_EQ(g_overlay_region_floor, 0x12000u);  // no bit of 0x1FFF0000: the computed floor stays

  setenv("PSX_OVERLAY_REGION_FLOOR", "0x80040000", 1);
  ASSERT_TRUE(run("[runtime]\noverlay_region_floor = \"80030000\"\n", ""));
  // 0x80040000 masked with 0x1FFF0000 is 0x40000. It replaces the game's own 80030000, which would
  // have given 0x30000.
  EXPECT_EQ(g_overlay_region_floor, 0x40000u);

  // Past the end of RAM the overlay region's pages would run beyond the page bitmaps: refused.
  setenv("PSX_OVERLAY_REGION_FLOOR", "0x80300000", 1);
  ASSERT_TRUE(run("[runtime]\noverlay_region_floor = \"80030000\"\n", ""));
  // The refused environment value, 0x300000 after masking, falls back to the floor from game.toml
  // and not to the computed end of the text.
  EXPECT_EQ(g_overlay_region_floor, 0x30000u);
  EXPECT_NE(err_.find("ferrule: overlay region floor 0x300000 (overlay_region_floor) lies past the end of RAM "
                      "(0x200000); not used\n"),
            std::string::npos)
      << err_;
  setenv("PSX_OVERLAY_REGION_FLOOR", "0x200000", 1);  // the end of RAM itself: no overlay region
  ASSERT_TRUE(run("[runtime]\nidle_skip = false\n", ""));
  // The limit itself is accepted; a floor is refused from above 0x200000 on.
  EXPECT_EQ(g_overlay_region_floor, 0x200000u);
}

// The VSync-query table's any-call switch reaches the replacement at bring-up, as its site lists do.
TEST_F(Layers, TheVsyncQueryHorizonSettingsReachTheReplacement) {
  // A negative result becomes an empty string here; cast to size_t unchanged it would ask for an
  // enormous length.
  const auto stats = [] {
    char buf[512];
    const int n = psx_vsync_query_hle_stats_json(buf, (int)sizeof buf);
    return std::string(buf, (size_t)std::max(n, 0));
  };
  // The search key includes the opening quote and the colon, so "horizon_sites": is not found
  // inside "extra_horizon_sites":. A missing member gives -1, which differs from the 0 and 1 of
  // the switch; atoll stops at the first character after the number.
  const auto member = [&](const char *key) {
    const std::string s = stats(), k = std::string("\"") + key + "\":";
    const size_t at = s.find(k);
    return at == std::string::npos ? -1ll : std::atoll(s.c_str() + at + k.size());
  };
  // Ends inside its table, so the horizon keys that a run appends belong to
  // [load_accel.vsync_query].
  const std::string table =
      "[load_accel.vsync_query]\nfunc = \"80030000\"\ncounter_addr = \"80030100\"\n"
      "gpustat_ptr_addr = \"80030104\"\ntimer1_ptr_addr = \"80030108\"\ntimer1_cache_addr = \"8003010C\"\n";
  psx_vsync_query_hle_set_horizon_any(0);
  // The site lists belong to the process and may already hold entries, so the counts are taken
  // first and compared as a difference of one.
  const long long sites = member("horizon_sites"), extra = member("extra_horizon_sites");
  ASSERT_TRUE(run(table + "event_horizon_sites = [\"80031200\"]\nevent_horizon_extra_sites = [\"80031300\"]\n"
                          "event_horizon_any = true\n",
                  ""));
  EXPECT_EQ(member("horizon_any"), 1);
  EXPECT_EQ(member("horizon_sites"), sites + 1);
  EXPECT_EQ(member("extra_horizon_sites"), extra + 1);
  // Absent, the switch is off again.
  ASSERT_TRUE(run(table, ""));
  // The run before left the switch at 1: a 0 shows that an absent key is applied as off rather
  // than skipped.
  EXPECT_EQ(member("horizon_any"), 0);
  // And the game's value waits in the record until bring-up applies it.
  psx_vsync_query_hle_set_horizon_any(0);
  ASSERT_TRUE(run(table + "event_horizon_any = true\n", "", {}, false));
  EXPECT_EQ(member("horizon_any"), 0);
  apply_startup_config(cfg_);
  EXPECT_EQ(member("horizon_any"), 1);
  // SetUp does not touch this switch, so it is cleared here for the tests that follow.
  psx_vsync_query_hle_set_horizon_any(0);
}

// All three variables would matter with a game loaded. Without one the globals keep SetUp's values
// and no idle-skip line appears.
TEST_F(Layers, WithoutAGameConfigurationTheGameOnlyEnvironmentIsNotRead) {
  setenv("PSX_IDLE_SKIP", "1", 1);
  setenv("PSX_GL_FORCE_CPU_PRESENT", "1", 1);
  setenv("PSX_OVERLAY_REGION_FLOOR", "0x80040000", 1);
  ASSERT_TRUE(run("", ""));
  EXPECT_EQ(g_gl_fbo_present, 1);
  EXPECT_EQ(g_overlay_region_floor, 0x98000u);
  EXPECT_EQ(out_.find("idle_skip"), std::string::npos);
}

TEST_F(Layers, ABrokenSettingsFileIsSetAsideAndIgnored) {
  // An earlier .bad file is in the way on purpose: the newly broken settings have to replace it.
  write_text("settings.toml.bad", "old copy");
  ASSERT_TRUE(run("", "[video]\nrenderer = \"software\"\n[[[broken\n"));
  // The renderer line stands before the syntax error and is valid by itself, yet it has no effect:
  // a file that fails to parse contributes nothing, not even its good part.
  EXPECT_EQ(g_video_renderer, 1);
  EXPECT_FALSE(fs::exists(file("settings.toml")));
  EXPECT_EQ(testsupport::read_text(file("settings.toml.bad")), "[video]\nrenderer = \"software\"\n[[[broken\n");
  EXPECT_NE(err_.find("Settings file ignored: settings.toml has a TOML syntax error, so ALL settings in it were ignored "
                  "this run (renderer, BIOS/disc paths, everything).\n\nThe broken file was preserved as:\n" +
                      file("settings.toml.bad") +
                      "\n\nFix the syntax error and restore the file, or set your options again from the launcher (a "
                      "fresh settings.toml will be written).\n"),
            std::string::npos)
      << err_;
}

TEST_F(Layers, ABrokenGameConfigurationFails) {
  EXPECT_FALSE(run("[video]\nsupersampling = 9\n", ""));
  // rfind with position 0 tests for a prefix. What follows is the loader's own wording, of which
  // just the name of the offending key is checked.
  EXPECT_EQ(err_.rfind("ferrule: failed to load --game " + file("project/game.toml") + ": ", 0), 0u) << err_;
  EXPECT_NE(err_.find("supersampling"), std::string::npos) << err_;
}

TEST_F(Layers, DiscRosterAndSelection) {
  write_text("project/d1.cue", "");
  write_text("project/d1.bin", "");
  write_text("project/d2.cue", "");
  const std::string roster = "discs = [\"d1.cue\", \"d2.cue\"]\ndisc_serials = [\"SLUS-00001\", \"\"]\n";
  const std::string game = roster;  // appended to [game]
  ASSERT_TRUE(run(game, "[disc]\nselected = 2\n"));
  // Roster numbers count from 1, so 2 is the second entry, d2.cue.
  EXPECT_EQ(cfg_.selected_disc, 2);
  EXPECT_EQ(cfg_.disc_path, file("project/d2.cue"));
  // The empty serial of the second disc makes no entry. The size is checked before the lookup
  // below because indexing a map adds a missing key. The key is the file's stem in capitals:
  // d1.cue becomes D1.
  EXPECT_EQ(g_disc_serials.size(), 1u);
  EXPECT_EQ(g_disc_serials["D1"], "SLUS-00001");

  // a disc path from the settings picks its roster entry by stem, normalised for launch
  cfg_ = {};
  ASSERT_TRUE(run(game, "[disc]\npath = \"" + file("project/d1.cue") + "\"\n"));
  EXPECT_EQ(cfg_.selected_disc, 1);
  // d1.bin lies beside d1.cue, and the launch path names that one although the settings gave the
  // cue sheet.
  EXPECT_EQ(cfg_.disc_path, file("project/d1.bin"));

  // a selection past the roster is clamped; --disc keeps the roster out of the disc path
  cfg_ = {};
  CommandLineRequest req;
  req.disc_given = true;
  req.disc_path = "/cli/disc.cue";
  ASSERT_TRUE(run(game, "[disc]\nselected = 9\npath = \"/settings/x.cue\"\n", req));
  // 9 is cut to the last of the two entries. The selection is still recorded, while the path from
  // --disc stands over both the roster and the settings.
  EXPECT_EQ(cfg_.selected_disc, 2);
  EXPECT_EQ(cfg_.disc_path, "/cli/disc.cue");
}

// The one case here where the game beats the later settings layer: with lock_mode the user's
// "analog" is overruled.
TEST_F(Layers, DigitalLockForcesPadsDigital) {
  ASSERT_TRUE(run("[controller]\nlock_mode = true\np1_mode = \"digital\"\n", "[controller]\np1_mode = \"analog\"\n"));
  EXPECT_EQ(g_force_digital_pads, 1);
  EXPECT_EQ(cfg_.p1_mode, 2);
  EXPECT_FALSE(cfg_.multitap_analog);
}

TEST_F(Layers, StateFolder) {
  // game.toml, then settings.toml, then --memcard-dir, which is created and clears the card paths
  ASSERT_TRUE(run("[runtime]\nmemcard_dir = \"cards\"\n", ""));
  // A relative folder in game.toml is taken from the folder of that file, not from the working
  // directory.
  EXPECT_EQ(cfg_.state_dir, file("project/cards"));
  ASSERT_TRUE(run("[runtime]\nmemcard_dir = \"cards\"\n", "[memcard]\ndir = \"/settings/cards\"\ncard1 = \"a.mcd\"\n"));
  EXPECT_EQ(cfg_.state_dir, "/settings/cards");
  EXPECT_EQ(cfg_.card_path[0], "a.mcd");

  CommandLineRequest req;
  req.memcard_dir_given = true;
  // The dot parts are resolved before the path is stored: cli/./state/../cards becomes cli/cards.
  req.memcard_dir = file("cli/./state/../cards");
  ASSERT_TRUE(run("", "[memcard]\ncard1 = \"a.mcd\"\n", req));
  EXPECT_EQ(cfg_.state_dir, file("cli/cards"));
  EXPECT_TRUE(fs::is_directory(file("cli/cards")));
  // Card 1 is named in settings.toml and was in cfg_ from the run before; a folder from the
  // command line drops both.
  EXPECT_EQ(cfg_.card_path[0], "");
  EXPECT_TRUE(printed("ferrule: CLI writable-state directory = " + file("cli/cards") + "\n"));

  // The trailing slash is removed as well, so both spellings yield the same state folder.
  req.memcard_dir = file("cli/cards/");
  ASSERT_TRUE(run("", "", req));
  EXPECT_EQ(cfg_.state_dir, file("cli/cards"));

  // A folder cannot be created below a plain file, so the state layer fails after the first two
  // have passed, and run() returns false.
  write_text("plainfile", "");
  req.memcard_dir = file("plainfile/cards");
  EXPECT_FALSE(run("", "", req));
  EXPECT_EQ(err_.rfind("ferrule: cannot create --memcard-dir " + file("plainfile/cards") + ": ", 0), 0u) << err_;
}

TEST_F(Layers, GameOptionsArePersistedInTheStateFolder) {
  write_text("project/game_options.toml",
             "[[option]]\nname = \"difficulty\"\naddr = \"80012000\"\nsize = 1\n"
             "[[option]]\nname = \"volume\"\naddr = \"80012002\"\nsize = 2\nmin = 0\nmax = 10\n");
  ASSERT_TRUE(run("id = \"SLUS-00001\"\n[runtime]\nmemcard_dir = \"state\"\n", ""));
  testing::internal::CaptureStdout();
  // Needs the run above: the options file is placed in the state folder that the layers settled,
  // under the game's id.
  layer_game_options(cfg_);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ferrule: game options persistence armed (2 field(s)) -> " +
                                                        file("project/state/SLUS-00001.options") + "\n");

  // A number where a name is expected makes the whole file ignored, with a line on stderr.
  write_text("project/game_options.toml", "[[option]]\nname = 3\n");
  testing::internal::CaptureStderr();
  layer_game_options(cfg_);
  EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("ferrule: game_options.toml ignored: ", 0), 0u);
}

TEST_F(Layers, AfterTheModPlanTheCommandLineWinsAgain) {
  CommandLineRequest req;
  req.renderer_override = 2;
  req.window_title_given = true;
  req.window_title = "CLI title";
  req.memcard_dir_given = true;
  req.memcard_dir = file("late");
  ASSERT_TRUE(run("", "", req));
  // These assignments stand for changes made after the layers ran. They go into the records, not
  // the globals, because the second application below would overwrite the globals.
  cfg_.card_path[1] = "launcher.mcd";
  cfg_.host.g_video_renderer = 0;  // the launcher's choice
  cfg_.host.g_video_aspect_num = 16;
  cfg_.host.g_video_aspect_den = 9;
  cfg_.host.g_turbo_loads_enabled = 1;
  // Puts the command line's renderer, title and folder back on top and repeats the mod-owned
  // resets, so aspect and turbo loads lose the values set above.
  layer_after_mod_plan(cfg_, req, false, nullptr);
  apply_startup_config(cfg_);
  EXPECT_EQ(g_video_renderer, 2);
  EXPECT_EQ(cfg_.window_title, "CLI title");
  EXPECT_EQ(cfg_.state_dir, file("late"));
  EXPECT_EQ(cfg_.card_path[1], "");
  EXPECT_EQ(g_video_aspect_num * 100 + g_video_aspect_den, 403);
  EXPECT_EQ(g_turbo_loads_enabled, 0);
  EXPECT_EQ(g_mod_disc_speed_divisor, -1);
}

// The cases sit at the edges of the accepted ranges: 26 and 27, 99 and 100, 111 and 112, 1000 and
// 1001. A refused code, negative ones included, gives the second argument, here 1272.
TEST(HotkeyCodes, KeptOrDefault) {
  struct Case {
    int64_t code;
    int out;
  } cases[] = {{0, 0}, {1, 1}, {26, 26}, {27, 1272}, {50, 1272}, {99, 1272}, {100, 100}, {105, 105},
               {111, 111}, {112, 1272}, {1000, 1272}, {1001, 1001}, {2000, 2000}, {-1, 1272}};
  for (const Case &c : cases) EXPECT_EQ(normalize_hotkey_code(c.code, 1272), c.out) << c.code;
}

}  // namespace

namespace {

TEST(DefaultControllerMap, NamesBitsAndStickCounterparts) {
  uint32_t all_bits = 0;
  for (const PsxButtonDefault &b : psx_default_button_map) {
    ASSERT_NE(b.name, nullptr);
    // Catches a bit used twice. The stick entries have bit 0 and pass without adding anything.
    EXPECT_EQ(all_bits & b.bit, 0u) << b.name;
    all_bits |= b.bit;
  }
  EXPECT_EQ(all_bits, 0xFFFFu);  // the sixteen buttons, each once
  EXPECT_STREQ(psx_default_button_map[0].name, "up");
  EXPECT_STREQ(psx_default_button_map[4].name, "cross");
  EXPECT_EQ(psx_default_button_map[4].bit, 0x4000);
  EXPECT_STREQ(psx_default_button_map[15].name, "select");
  // the left stick presses the d-pad of its direction; the right stick nothing
  for (int i = 0; i < 4; ++i) {
    // Depends on the table's order: entries 16 to 19 list the left stick's directions in the same
    // order as the d-pad in entries 0 to 3.
    EXPECT_EQ(psx_default_button_map[16 + i].digital, psx_default_button_map[i].bit) << i;
    EXPECT_EQ(psx_default_button_map[16 + i].bit, 0);
    // The OR is zero just when both fields are.
    EXPECT_EQ(psx_default_button_map[20 + i].bit | psx_default_button_map[20 + i].digital, 0);
  }
  EXPECT_STREQ(psx_default_button_map[23].name, "rs_right");
}

}  // namespace
