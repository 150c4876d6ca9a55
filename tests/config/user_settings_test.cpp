// settings.toml: the lenient reader, the exact text of the writer and the round trip between them.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "config/config_loader.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using FerruleV4::UserSettings;

class UserSettingsTest : public ::testing::Test {
 protected:
  std::string path() const { return dir_.file("settings.toml"); }

  UserSettings read(const std::string &text) const {
    testsupport::write_text(path(), text);
    return FerruleV4::load_user_settings(path());
  }

  std::string written(const UserSettings &s) const {
    EXPECT_TRUE(FerruleV4::save_user_settings(path(), s));
    return testsupport::read_text(path());
  }

  testsupport::TempDir dir_;
};

constexpr const char *kHead =
    "# ferrule user settings - written by the launcher. Safe to hand-edit.\n"
    "# Overrides the bundled game.toml; the command line overrides this file.\n"
    "\n";

// Every present flag of the record, in declaration order.
std::vector<bool> flags(const UserSettings &s) {
  std::vector<bool> f = {s.has_renderer,
                         s.has_supersampling,
                         s.has_window_width,
                         s.has_antialiasing,
                         s.has_texture_filtering,
                         s.has_fmv_filter,
                         s.has_geometry_correction,
                         s.has_perspective_texturing,
                         s.has_crt_filter,
                         s.has_auto_skip_fmv,
                         s.has_turbo_loads,
                         s.has_fast_boot,
                         s.has_bios_hle,
                         s.has_fullscreen,
                         s.has_low_latency_input,
                         s.has_vsync,
                         s.has_frame_interpolation,
                         s.has_frame_interpolation_fps,
                         s.has_skip_launcher,
                         s.has_player_name,
                         s.has_lobby_url,
                         s.has_aspect_ratio,
                         s.has_adaptive_view,
                         s.has_rewind,
                         s.has_rewind_depth,
                         s.has_rewind_interval,
                         s.has_rewind_pad,
                         s.has_save_state_menu_pad,
                         s.has_spu_hq,
                         s.has_frequency,
                         s.has_bios_path,
                         s.has_disc_path,
                         s.has_disc_selected,
                         s.has_memcard_dir,
                         s.has_card1,
                         s.has_card2,
                         s.has_enable1,
                         s.has_enable2,
                         s.has_deadzone,
                         s.has_multitap,
                         s.has_multitap_analog,
                         s.has_language,
                         s.has_timing_mode,
                         s.has_extra_early,
                         s.has_extra_late};
  for (int p = 0; p < UserSettings::kPorts; ++p) {
    f.push_back(s.has_pad_device[p]);
    f.push_back(s.has_pad_mode[p]);
    f.push_back(s.has_pad_deadzone[p]);
  }
  return f;
}

bool no_flags(const UserSettings &s) {
  for (bool f : flags(s))
    if (f) return false;
  return true;
}

// A record with every written key flagged and a value other than its default.
UserSettings everything() {
  UserSettings s;
  for (bool *f : {&s.has_renderer,        &s.has_supersampling,     &s.has_window_width,
                  &s.has_antialiasing,    &s.has_texture_filtering, &s.has_fmv_filter,
                  &s.has_geometry_correction, &s.has_perspective_texturing, &s.has_crt_filter,
                  &s.has_auto_skip_fmv,   &s.has_fast_boot,         &s.has_bios_hle,
                  &s.has_fullscreen,      &s.has_low_latency_input, &s.has_vsync,
                  &s.has_frame_interpolation, &s.has_frame_interpolation_fps, &s.has_skip_launcher,
                  &s.has_player_name,     &s.has_lobby_url,         &s.has_aspect_ratio,
                  &s.has_adaptive_view,   &s.has_rewind,            &s.has_rewind_depth,
                  &s.has_rewind_interval, &s.has_rewind_pad,        &s.has_save_state_menu_pad,
                  &s.has_spu_hq,          &s.has_frequency,         &s.has_bios_path,
                  &s.has_disc_path,       &s.has_disc_selected,     &s.has_memcard_dir,
                  &s.has_card1,           &s.has_card2,             &s.has_enable1,
                  &s.has_enable2,         &s.has_deadzone,          &s.has_multitap,
                  &s.has_multitap_analog, &s.has_language,          &s.has_timing_mode,
                  &s.has_extra_early,     &s.has_extra_late})
    *f = true;
  for (int p = 0; p < UserSettings::kPorts; ++p) s.has_pad_device[p] = s.has_pad_mode[p] = s.has_pad_deadzone[p] = true;
  s.renderer = 2;
  s.supersampling = 3;
  s.window_width = 1920;
  s.antialiasing = false;
  s.texture_filtering = 1;
  s.fmv_filter = 3;
  s.geometry_correction = true;
  s.perspective_texturing = true;
  s.crt_filter = 2;
  s.auto_skip_fmv = true;
  s.fast_boot = true;
  s.bios_hle = true;
  s.fullscreen = 2;
  s.low_latency_input = false;
  s.vsync = -1;
  s.frame_interpolation = true;
  s.frame_interpolation_fps = 120;
  s.skip_launcher = true;
  s.player_name = "Ann \"the\" \\ player";
  s.lobby_url = "https://lobby.example/x";
  s.aspect_ratio_w = 16;
  s.aspect_ratio_h = 9;
  s.adaptive_view = true;
  s.rewind = true;
  s.rewind_depth = 150;
  s.rewind_interval = 8;
  s.rewind_pad = 2098151;
  s.save_state_menu_pad = 0;
  s.spu_hq = true;
  s.frequency = 48000;
  s.bios_path = "C:\\bios\\scph1001.bin";
  s.disc_path = "/games/disc one.cue";
  s.disc_selected = 2;
  s.memcard_dir = "cards";
  s.card1 = "cards/a.mcd";
  s.card2 = "cards/b.mcd";
  s.enable1 = false;
  s.enable2 = false;
  s.deadzone = 5000;
  s.multitap = false;
  s.multitap_analog = false;
  s.language = "de";
  s.timing_mode = "custom";
  s.extra_early = 12;
  s.extra_late = 60;
  for (int p = 0; p < UserSettings::kPorts; ++p) {
    s.pad_device[p] = "pad" + std::to_string(p);
    s.pad_mode[p] = p % 2 ? FerruleV4::kPadModeDigital : FerruleV4::kPadModeAnalog;
    s.pad_deadzone[p] = 100 * (p + 1);
  }
  return s;
}

TEST_F(UserSettingsTest, NoFileGivesTheDefaults) {
  for (const std::string &p : {std::string(), dir_.file("absent.toml"), dir_.file("no/such/folder/settings.toml")}) {
    const UserSettings s = FerruleV4::load_user_settings(p);
    EXPECT_FALSE(s.parse_error) << p;
    EXPECT_TRUE(no_flags(s)) << p;
  }
  const UserSettings d;
  EXPECT_EQ(d.renderer, 1);
  EXPECT_EQ(d.window_width, 1280u);
  EXPECT_EQ(d.rewind_pad, 1272u);
  EXPECT_EQ(d.save_state_menu_pad, 2040u);
  EXPECT_EQ(d.frequency, 44100u);
  EXPECT_EQ(d.pad_device[0], "keyboard");
  EXPECT_EQ(d.pad_device[4], "none");
  EXPECT_EQ(d.pad_deadzone[2], 3277u);
  EXPECT_EQ(d.language, "en");
  EXPECT_EQ(d.timing_mode, "stock");
}

TEST_F(UserSettingsTest, UnparsableFileSetsOnlyTheParseError) {
  UserSettings s = read("[video]\nrenderer = \"vulkan\"\nthis is not toml\n");
  EXPECT_TRUE(s.parse_error);
  EXPECT_TRUE(no_flags(s));
  EXPECT_EQ(s.renderer, 1);

  fs::create_directory(dir_.file("folder.toml"));
  s = FerruleV4::load_user_settings(dir_.file("folder.toml"));
  EXPECT_TRUE(s.parse_error);
  EXPECT_TRUE(no_flags(s));
}

TEST_F(UserSettingsTest, AcceptedValuesSetTheirFlags) {
  const UserSettings s = read(R"(
[video]
renderer = "software"
supersampling = 4
window_width = 640
antialiasing = false
texture_filtering = "bilinear"
fmv_filter = "sharp"
geometry_correction = true
perspective_texturing = true
crt_filter = "trinitron"
auto_skip_fmv = true
fast_boot = true
bios_hle = true
fullscreen = true
low_latency_input = false
vsync = "immediate"
frame_interpolation = true
frame_interpolation_fps = 90
aspect_ratio = "21:9"
adaptive_view = true
rewind = true
rewind_depth = 75
rewind_interval = 6

[audio]
frequency = 32040
spu_hq = true

[hotkeys]
rewind_pad = 2098151
save_state_menu_pad = 0

[launcher]
skip_launcher = true

[netplay]
player_name = "Ann"
lobby_url = "wss://lobby"

[bios]
path = "bios/scph.bin"

[disc]
path = "disc.cue"
selected = 0

[memcard]
dir = "cards"
card1 = "a.mcd"
card2 = "b.mcd"
enable1 = false
enable2 = true

[localization]
language = "fr"

[quillet_timing]
mode = "EASY"
extra_early = 0
extra_late = 60

[controller]
p1_device = "gamepad0"
p1_mode = "Hybrid"
p2_analog = false
p2_mode = "analog"
p3_analog = false
p2_deadzone = 100
multitap = false
multitap_analog = false
deadzone = 5000
)");
  EXPECT_FALSE(s.parse_error);
  EXPECT_EQ(s.renderer, 0);
  EXPECT_EQ(s.supersampling, 4u);
  EXPECT_EQ(s.window_width, 640u);
  EXPECT_FALSE(s.antialiasing);
  EXPECT_EQ(s.texture_filtering, 1u);
  EXPECT_EQ(s.fmv_filter, 2u);
  EXPECT_EQ(s.crt_filter, 3u);
  EXPECT_EQ(s.fullscreen, 1u);
  EXPECT_EQ(s.vsync, 0);
  EXPECT_EQ(s.frame_interpolation_fps, 90);
  EXPECT_EQ(s.aspect_ratio_w, 21u);
  EXPECT_EQ(s.aspect_ratio_h, 9u);
  EXPECT_EQ(s.rewind_depth, 50u);
  EXPECT_EQ(s.rewind_interval, 4u);
  EXPECT_EQ(s.frequency, 32040u);
  EXPECT_EQ(s.rewind_pad, 2098151u);
  EXPECT_EQ(s.save_state_menu_pad, 0u);
  EXPECT_EQ(s.player_name, "Ann");
  EXPECT_EQ(s.bios_path, fs::path("bios/scph.bin"));
  EXPECT_EQ(s.disc_selected, 1);
  EXPECT_EQ(s.card2, fs::path("b.mcd"));
  EXPECT_FALSE(s.enable1);
  EXPECT_EQ(s.language, "fr");
  EXPECT_EQ(s.timing_mode, "easy");
  EXPECT_EQ(s.extra_late, 60u);
  EXPECT_EQ(s.pad_device[0], "gamepad0");
  EXPECT_EQ(s.pad_mode[0], FerruleV4::kPadModeAnalog);
  EXPECT_EQ(s.pad_mode[1], FerruleV4::kPadModeAnalog);
  EXPECT_EQ(s.pad_mode[2], FerruleV4::kPadModeDigital);
  EXPECT_FALSE(s.has_pad_mode[3]);
  EXPECT_FALSE(s.multitap);
  // The common dead zone fills the ports without their own.
  EXPECT_EQ(s.deadzone, 5000u);
  const uint32_t dz[] = {5000, 100, 5000, 5000, 5000};
  for (int p = 0; p < UserSettings::kPorts; ++p) {
    EXPECT_EQ(s.pad_deadzone[p], dz[p]) << p;
    EXPECT_TRUE(s.has_pad_deadzone[p]) << p;
  }
  // Everything read is flagged, except the ports' devices and modes that the file leaves out.
  EXPECT_TRUE(s.has_turbo_loads == false && s.has_pad_device[1] == false && s.has_pad_mode[4] == false);
  const std::vector<bool> f = flags(s);
  EXPECT_EQ(std::count(f.begin(), f.end(), true), 44 + 1 + 3 + 5);
}

TEST_F(UserSettingsTest, RejectedValuesAreSkippedAlone) {
  struct Case {
    const char *table, *line;
    bool UserSettings::*flag;
  };
  const Case cases[] = {
      {"video", "renderer = \"OpenGL\"", &UserSettings::has_renderer},
      {"video", "renderer = 1", &UserSettings::has_renderer},
      {"video", "supersampling = 0", &UserSettings::has_supersampling},
      {"video", "supersampling = 5", &UserSettings::has_supersampling},
      {"video", "window_width = 7680", &UserSettings::has_window_width},
      {"video", "window_width = -640", &UserSettings::has_window_width},
      {"video", "antialiasing = 1", &UserSettings::has_antialiasing},
      {"video", "texture_filtering = \"linear\"", &UserSettings::has_texture_filtering},
      {"video", "fmv_filter = 1", &UserSettings::has_fmv_filter},
      {"video", "crt_filter = \"CRT\"", &UserSettings::has_crt_filter},
      {"video", "fullscreen = \"yes\"", &UserSettings::has_fullscreen},
      {"video", "vsync = true", &UserSettings::has_vsync},
      {"video", "vsync = \"On\"", &UserSettings::has_vsync},
      {"video", "frame_interpolation_fps = 60", &UserSettings::has_frame_interpolation_fps},
      {"video", "aspect_ratio = \"5:4\"", &UserSettings::has_aspect_ratio},
      {"video", "rewind_depth = \"50\"", &UserSettings::has_rewind_depth},
      {"audio", "frequency = 22050", &UserSettings::has_frequency},
      {"hotkeys", "rewind_pad = 2098152", &UserSettings::has_rewind_pad},
      {"hotkeys", "save_state_menu_pad = -1", &UserSettings::has_save_state_menu_pad},
      {"netplay", "player_name = \"\"", &UserSettings::has_player_name},
      {"bios", "path = \"\"", &UserSettings::has_bios_path},
      {"disc", "selected = \"2\"", &UserSettings::has_disc_selected},
      {"memcard", "card1 = 1", &UserSettings::has_card1},
      {"localization", "language = \"\"", &UserSettings::has_language},
      {"quillet_timing", "mode = \"turbo\"", &UserSettings::has_timing_mode},
      {"quillet_timing", "extra_early = 61", &UserSettings::has_extra_early},
      {"controller", "deadzone = 32768", &UserSettings::has_deadzone},
      {"controller", "multitap = \"on\"", &UserSettings::has_multitap},
  };
  for (const Case &c : cases) {
    // A good key after the bad one is still read.
    const UserSettings s = read(fmt::format("[{}]\n{}\n\n[launcher]\nskip_launcher = true\n", c.table, c.line));
    EXPECT_FALSE(s.parse_error) << c.line;
    EXPECT_FALSE(s.*(c.flag)) << c.line;
    EXPECT_TRUE(s.has_skip_launcher) << c.line;
  }
  UserSettings s = read("[video]\nframe_interpolation_fps = 60\n");
  EXPECT_EQ(s.frame_interpolation_fps, 60);  // kept although refused
  s = read("[controller]\np1_device = \"\"\np1_deadzone = -1\np1_mode = \"sideways\"\n");
  EXPECT_FALSE(s.has_pad_device[0] || s.has_pad_deadzone[0]);
  EXPECT_TRUE(s.has_pad_mode[0]);  // an unknown mode word falls back to analog
  EXPECT_EQ(s.pad_mode[0], FerruleV4::kPadModeAnalog);
}

TEST_F(UserSettingsTest, NumbersSnapToTheirSteps) {
  const std::pair<int64_t, uint32_t> depths[] = {{75, 50}, {76, 100}, {500, 200}, {-3, 50}, {125, 100}, {175, 150}};
  for (auto [in, out] : depths) {
    const UserSettings s = read(fmt::format("[video]\nrewind_depth = {}\n", in));
    EXPECT_TRUE(s.has_rewind_depth) << in;
    EXPECT_EQ(s.rewind_depth, out) << in;
  }
  const std::pair<int64_t, uint32_t> intervals[] = {{30, 15}, {6, 4}, {7, 8}, {10, 8}, {13, 12}, {14, 15}, {0, 1}};
  for (auto [in, out] : intervals) {
    const UserSettings s = read(fmt::format("[video]\nrewind_interval = {}\n", in));
    EXPECT_EQ(s.rewind_interval, out) << in;
  }
  const std::pair<const char *, uint32_t> fullscreen[] = {{"true", 1}, {"false", 0}, {"2", 2}, {"3", 0}, {"-1", 0}};
  for (auto [in, out] : fullscreen) {
    const UserSettings s = read(fmt::format("[video]\nfullscreen = {}\n", in));
    EXPECT_TRUE(s.has_fullscreen) << in;
    EXPECT_EQ(s.fullscreen, out) << in;
  }
  // The low 32 bits decide the frequency.
  EXPECT_EQ(read("[audio]\nfrequency = 4294011396\n").frequency, 44100u);
  EXPECT_EQ(read("[disc]\nselected = -5\n").disc_selected, 1);
}

TEST_F(UserSettingsTest, TableNameHoldingAValueIsSkipped) {
  const UserSettings s = read("video = 5\ncontroller = \"pads\"\n[audio]\nspu_hq = true\n");
  EXPECT_FALSE(s.parse_error);
  EXPECT_TRUE(s.has_spu_hq);
  EXPECT_FALSE(s.has_renderer || s.has_deadzone);
}

TEST_F(UserSettingsTest, RecordWithoutFlagsWritesOnlyTheFixedLines) {
  EXPECT_EQ(written(UserSettings{}), std::string(kHead) + "[video]\n\n[audio]\n");
}

TEST_F(UserSettingsTest, EveryKeyIsWrittenInItsExactForm) {
  const std::string expected = std::string(kHead) + R"([video]
renderer          = "vulkan"
supersampling     = 3
window_width      = 1920
antialiasing      = false
texture_filtering = "bilinear"
fmv_filter        = "bicubic"
geometry_correction   = true
perspective_texturing = true
crt_filter        = "composite"
auto_skip_fmv     = true
fast_boot         = true
bios_hle          = true
fullscreen        = 2
low_latency_input = false
vsync             = "adaptive"
frame_interpolation = true
frame_interpolation_fps = 120
aspect_ratio      = "16:9"
adaptive_view     = true
rewind            = true
rewind_depth      = 150
rewind_interval   = 8

[audio]
frequency = 48000
spu_hq = true

[hotkeys]
rewind_pad = 2098151
save_state_menu_pad = 0

[launcher]
skip_launcher = true

[netplay]
player_name = "Ann \"the\" \\ player"
lobby_url = "https://lobby.example/x"

[bios]
path = "C:/bios/scph1001.bin"

[disc]
path = "/games/disc one.cue"
selected = 2

[memcard]
dir     = "cards"
card1   = "cards/a.mcd"
card2   = "cards/b.mcd"
enable1 = false
enable2 = false

[controller]
p1_device = "pad0"
p1_mode   = "analog"
p1_deadzone = 100
p2_device = "pad1"
p2_mode   = "digital"
p2_deadzone = 200
p3_device = "pad2"
p3_mode   = "analog"
p3_deadzone = 300
p4_device = "pad3"
p4_mode   = "digital"
p4_deadzone = 400
p5_device = "pad4"
p5_mode   = "analog"
p5_deadzone = 500
multitap  = false
multitap_analog = false
deadzone  = 100

[localization]
language = "de"

[quillet_timing]
mode = "custom"
extra_early = 12
extra_late = 60
)";
  EXPECT_EQ(written(everything()), expected);
}

TEST_F(UserSettingsTest, WrittenFileReadsBackTheSameRecord) {
  UserSettings s = everything();
  s.player_name = "tab\there \"quoted\" back\\slash \x01 ctl \x7f del";
  const UserSettings back = read(written(s));
  EXPECT_FALSE(back.parse_error);
  // turbo_loads is never written; the bios path comes back with forward slashes.
  s.has_turbo_loads = false;
  s.bios_path = "C:/bios/scph1001.bin";
  EXPECT_EQ(flags(back), flags(s));
  EXPECT_EQ(back.player_name, s.player_name);
  EXPECT_EQ(back.bios_path, s.bios_path);
  EXPECT_EQ(back.renderer, s.renderer);
  EXPECT_EQ(back.fmv_filter, s.fmv_filter);
  EXPECT_EQ(back.vsync, s.vsync);
  EXPECT_EQ(back.aspect_ratio_w, 16u);
  EXPECT_EQ(back.card1, s.card1);
  EXPECT_EQ(back.timing_mode, s.timing_mode);
  for (int p = 0; p < UserSettings::kPorts; ++p) {
    EXPECT_EQ(back.pad_device[p], s.pad_device[p]);
    EXPECT_EQ(back.pad_mode[p], s.pad_mode[p]);
    EXPECT_EQ(back.pad_deadzone[p], s.pad_deadzone[p]);
  }
}

TEST_F(UserSettingsTest, DeprecatedAndEmptyKeysDisappearOnSave) {
  UserSettings s = read("[video]\nturbo_loads = true\n[netplay]\nplayer_name = \"Ann\"\n");
  EXPECT_TRUE(s.has_turbo_loads && s.turbo_loads);
  s.has_lobby_url = true;  // flagged but empty: not written
  const std::string text = written(s);
  EXPECT_EQ(text.find("turbo_loads"), std::string::npos);
  EXPECT_EQ(text.find("lobby_url"), std::string::npos);
  EXPECT_NE(text.find("\n[netplay]\nplayer_name = \"Ann\"\n"), std::string::npos);
}

TEST_F(UserSettingsTest, CommonDeadzoneAloneIsWrittenFromItself) {
  UserSettings s;
  s.has_deadzone = true;
  s.deadzone = 1234;
  EXPECT_EQ(written(s), std::string(kHead) + "[video]\n\n[audio]\n\n[controller]\ndeadzone  = 1234\n");
  // The file that a common dead zone of 5000 with p2 at 100 reads into writes every port.
  s = read("[controller]\np2_deadzone = 100\ndeadzone = 5000\n");
  EXPECT_EQ(written(s), std::string(kHead) +
                            "[video]\n\n[audio]\n\n[controller]\np1_deadzone = 5000\np2_deadzone = 100\n"
                            "p3_deadzone = 5000\np4_deadzone = 5000\np5_deadzone = 5000\ndeadzone  = 5000\n");
}

TEST_F(UserSettingsTest, SaveCreatesTheFolderAndAFailedSaveKeepsTheOldFile) {
  const std::string nested = dir_.file("a/b/settings.toml");
  UserSettings s;
  s.has_language = true;
  s.language = "es";
  ASSERT_TRUE(FerruleV4::save_user_settings(nested, s));
  EXPECT_EQ(FerruleV4::load_user_settings(nested).language, "es");

  // The temporary file cannot be made: the save fails, says so, and the old text stays.
  testsupport::write_text(path(), "[audio]\nspu_hq = true\n");
  fs::create_directory(path() + ".tmp-" + std::to_string(getpid()));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(FerruleV4::save_user_settings(path(), s));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("ferrule: cannot save " + path()), std::string::npos) << err;
  EXPECT_EQ(testsupport::read_text(path()), "[audio]\nspu_hq = true\n");
}

TEST(PadModeWords, MapBothWays) {
  const std::pair<const char *, int32_t> words[] = {{"analog", 1}, {"ANALOG", 1}, {"Hybrid", 1},
                                                     {"digital", 2}, {"Digital", 2}, {"dualshock", 7},
                                                     {"", 7}};
  for (auto [text, mode] : words) EXPECT_EQ(FerruleV4::pad_mode_from_settings_string(text, 7), mode) << text;
  EXPECT_STREQ(FerruleV4::pad_mode_to_string(2), "digital");
  for (int32_t mode : {1, 0, 3, -1}) EXPECT_STREQ(FerruleV4::pad_mode_to_string(mode), "analog") << mode;
}

}  // namespace
