// The run-time tables of game.toml: defaults, present flags, values and the first-error messages.
#include <gtest/gtest.h>

#include <toml.hpp>

#include "config_test_util.h"

namespace {

namespace fs = std::filesystem;
using configtest::base;
using FerruleV4::RuntimeConfig;

class RuntimeConfigTest : public configtest::Project {
 protected:
  // Appends the tables to the minimal project text, so they should open with a table header of
  // their own; bare keys would fall into whatever table the base text ends with.
  RuntimeConfig runtime(const std::string &tables) const { return load(base() + tables).runtime; }
};

// Pins what a game.toml without run-time tables means. Changing a default here changes the
// behaviour of every project that leaves the key out.
TEST_F(RuntimeConfigTest, NoTablesGiveTheDefaults) {
  const RuntimeConfig r = runtime("");
  const RuntimeConfig d;
  // The has_ flags separate a key that was written from a default value. multitap_analog, for
  // instance, is true below while its flag is false.
  EXPECT_FALSE(r.has_debug_port || r.has_window_title || r.has_controller || r.has_memcard_dir || r.has_disc_speed ||
               r.has_instant_max_per_frame || r.has_turbo_loads || r.has_offer_turbo_loads ||
               r.has_overlay_autocompile_cmd || r.has_overlay_autocompile_cmd_tcc || r.has_overlay_region_floor ||
               r.has_quillet_timing || r.has_pad_modes || r.has_p1_device || r.has_p2_device || r.has_deadzone ||
               r.has_multitap_port || r.has_multitap_analog || r.has_anti_deadzone);
  EXPECT_EQ(r.language, "en");
  EXPECT_EQ(r.timing_mode, "stock");
  EXPECT_TRUE(r.openbios && r.bios_hle && r.hle_scheduler && r.antialiasing && r.low_latency_input &&
              r.offer_frame_interpolation && r.offer_skip_fmv && r.multitap_analog);
  EXPECT_EQ(r.supersampling, 1u);
  EXPECT_EQ(r.renderer, 1u);
  EXPECT_EQ(r.pgxp_tolerance, 0.5);
  EXPECT_EQ(r.vsync, 1);
  // The default is also the lowest value the range check accepts (4 to 3600).
  EXPECT_EQ(r.fmv_skip_no_xa_hold, 4u);
  EXPECT_EQ(r.aspect_ratio_w, 4u);
  EXPECT_EQ(r.aspect_ratio_h, 3u);
  EXPECT_EQ(r.buffer_ms, 180u);
  EXPECT_EQ(r.p1_mode, FerruleV4::kPadModeAnalog);
  EXPECT_EQ(r.p2_mode, FerruleV4::kPadModeAnalog);
  EXPECT_EQ(r.multitap_port, 1u);
  EXPECT_TRUE(r.warm_cd_routes.empty() && r.languages.empty() && r.overlay_native_block.empty());
  // Compared with a default-constructed config, not with a path under the project root: joining
  // with the root happens only when the key is present.
  EXPECT_EQ(r.memcard_dir, d.memcard_dir);
}

// Booleans such as openbios, bios_hle and antialiasing are set against their defaults, so a key
// that is no longer read shows up. Many numbers sit on the edge of their range, such as
// window_width 7680, buffer_ms 30 and deadzone 32767, which proves the limits inclusive.
TEST_F(RuntimeConfigTest, EveryTableRead) {
  const RuntimeConfig r = runtime(R"(
[localization]
language = "de"
default = "fr"
languages = [{ code = "en", label = "English" }, { code = "fr" }, { code = "" }, { label = "no code" }]

[runtime]
debug_port = 4370
window_title = "Title"
controller = "DualShock"
memcard_dir = "cards"
disc_speed = "2x"
instant_max_per_frame = 8
fast_boot = true
openbios = false
bios_hle = false
bios_hle_keep_intro = true
hle_scheduler = false
overlay_cache = true
overlay_capture_history = true
overlay_capture_persist_dir = "cache//x"
turbo_loads = false
offer_turbo_loads = true
turbo_audio_sink = true
idle_skip = true
kite_card_unstick = true
overlay_autocompile_cmd = "cc {in}"
overlay_autocompile_cmd_tcc = ""
overlay_backend = "tcc"
overlay_region_floor = "0x80010000"
overlay_native_block = ["80020000", "00030000"]

[[runtime.warm_cd_routes]]
arm_lba = 100
lbas = [101, 102]

[[runtime.warm_cd_routes]]
arm_lba = 100
lbas = [200]
instant_max_per_frame = 4096

[quillet_timing]
mode = "Tight"
extra_early = 60
extra_late = 0

[video]
supersampling = 4
window_width = 7680
antialiasing = false
texture_filtering = "bilinear"
fmv_filter = "bicubic"
renderer = "vulkan"
offer_vulkan = true
geometry_correction = true
perspective_texturing = true
pgxp_cpu_mode = true
pgxp_tolerance = 1.0
crt_filter = "trinitron"
auto_skip_fmv = true
offer_skip_fmv = false
fmv_skip_total_table = -1
fmv_skip_movie_id = 7
fmv_skip_end_total = 9
fmv_skip_no_xa = true
fmv_skip_no_xa_hold = 3600
low_latency_input = false
vsync = "adaptive"
frame_interpolation = true
frame_interpolation_fps = 90
offer_frame_interpolation = false
aspect_ratio = "21:9"

[audio]
buffer_ms = 30
spu_hq = true

[controller]
p1_analog = true
default_mode = "digital"
p2_mode = "Analog"
p1_device = "pad0"
p2_device = ""
lock_mode = true
lock_device = true
deadzone = 32767
multitap_port = 2
multitap_analog = false
legacy_pad_config = true
anti_deadzone = 0
)");
  EXPECT_EQ(r.language, "fr");  // default is read after language
  // Four entries go in and two come out: an empty code and a missing code are dropped without an
  // error. An entry without a label uses its code as the label.
  ASSERT_EQ(r.languages.size(), 2u);
  EXPECT_EQ(r.languages[0].label, "English");
  EXPECT_EQ(r.languages[1].code, "fr");
  EXPECT_EQ(r.languages[1].label, "fr");
  EXPECT_TRUE(r.has_debug_port);
  EXPECT_EQ(r.debug_port, 4370);
  EXPECT_TRUE(r.has_window_title);
  EXPECT_EQ(r.window_title, "Title");
  EXPECT_TRUE(r.has_controller);
  // The value is lower-cased before it is checked and stored, so readers can compare it with the
  // lower-case names alone.
  EXPECT_EQ(r.controller, "dualshock");
  EXPECT_TRUE(r.has_memcard_dir);
  // A relative folder is resolved against the project root, not the current directory.
  EXPECT_EQ(r.memcard_dir, root() / "cards");
  EXPECT_TRUE(r.has_disc_speed);
  EXPECT_EQ(r.disc_speed, "2x");
  EXPECT_TRUE(r.has_instant_max_per_frame);
  EXPECT_EQ(r.instant_max_per_frame, 8u);
  // Routes are told apart by the pair of arm_lba and first LBA, here 100/101 and 100/200.
  ASSERT_EQ(r.warm_cd_routes.size(), 2u);  // same arm, other first LBA: both kept
  EXPECT_EQ(r.warm_cd_routes[0].lbas, (std::vector<int32_t>{101, 102}));
  // 32 is the route's own default. The 8 set in [runtime] is not inherited by routes that leave
  // the key out.
  EXPECT_EQ(r.warm_cd_routes[0].instant_max_per_frame, 32);
  EXPECT_EQ(r.warm_cd_routes[1].instant_max_per_frame, 4096);
  EXPECT_TRUE(r.fast_boot && !r.openbios && !r.bios_hle && r.bios_hle_keep_intro && !r.hle_scheduler);
  EXPECT_TRUE(r.overlay_cache && r.overlay_capture_history);
  // Stored as written: the double slash shows that the path is checked but not normalised.
  EXPECT_EQ(r.overlay_capture_persist_dir, "cache//x");
  EXPECT_FALSE(r.turbo_loads);
  EXPECT_TRUE(r.has_turbo_loads);  // present, even as false
  EXPECT_TRUE(r.offer_turbo_loads && r.has_offer_turbo_loads && r.turbo_audio_sink && r.idle_skip);
  EXPECT_TRUE(r.kite_card_unstick);
  EXPECT_TRUE(r.has_overlay_autocompile_cmd);
  EXPECT_EQ(r.overlay_autocompile_cmd, "cc {in}");
  // An empty command counts as not set, so the flag means a usable value here and not mere
  // presence, unlike the flag of turbo_loads. The device names below follow the same rule.
  EXPECT_FALSE(r.has_overlay_autocompile_cmd_tcc);  // present but empty
  EXPECT_EQ(r.overlay_backend, "tcc");
  EXPECT_TRUE(r.has_overlay_region_floor);
  EXPECT_EQ(r.overlay_region_floor, 0x80010000u);
  // Strings are read as hexadecimal with or without 0x, and the address stays as given: 00030000
  // gets no KSEG0 prefix.
  EXPECT_EQ(r.overlay_native_block, (std::vector<uint32_t>{0x80020000, 0x00030000}));
  EXPECT_TRUE(r.has_quillet_timing);
  // Lower-cased like the controller name; the [video] names, by contrast, must match exactly.
  EXPECT_EQ(r.timing_mode, "tight");
  EXPECT_EQ(r.extra_early, 60u);
  EXPECT_EQ(r.supersampling, 4u);
  EXPECT_EQ(r.window_width, 7680u);
  EXPECT_FALSE(r.antialiasing);
  // Names are stored as small numbers: bilinear is 1 here, bicubic 3 as fmv_filter, vulkan 2 and
  // trinitron 3. Whoever consumes the config depends on these numbers, so reordering the names
  // would silently change the meaning.
  EXPECT_EQ(r.texture_filtering, 1u);
  EXPECT_EQ(r.fmv_filter, 3u);
  EXPECT_EQ(r.renderer, 2u);
  EXPECT_TRUE(r.offer_vulkan && r.geometry_correction && r.perspective_texturing && r.pgxp_cpu_mode);
  EXPECT_EQ(r.pgxp_tolerance, 1.0);
  EXPECT_EQ(r.crt_filter, 3u);
  EXPECT_TRUE(r.auto_skip_fmv && !r.offer_skip_fmv && r.fmv_skip_no_xa);
  EXPECT_EQ(r.fmv_skip_total_table, 0xFFFFFFFFu);  // no range check: the low 32 bits
  EXPECT_EQ(r.fmv_skip_movie_id, 7u);
  EXPECT_EQ(r.fmv_skip_end_total, 9u);
  EXPECT_EQ(r.fmv_skip_no_xa_hold, 3600u);
  EXPECT_FALSE(r.low_latency_input);
  // Adaptive is the one negative mode; off-style immediate is 0 and on is 1, so the field must
  // stay signed.
  EXPECT_EQ(r.vsync, -1);
  EXPECT_TRUE(r.frame_interpolation);
  // 90 is the lowest rate accepted apart from 0.
  EXPECT_EQ(r.frame_interpolation_fps, 90);
  EXPECT_FALSE(r.offer_frame_interpolation);
  // The ratio is split into its two numbers without reducing or rounding them.
  EXPECT_EQ(r.aspect_ratio_w, 21u);
  EXPECT_EQ(r.aspect_ratio_h, 9u);
  EXPECT_EQ(r.buffer_ms, 30u);
  EXPECT_TRUE(r.spu_hq);
  EXPECT_TRUE(r.has_pad_modes);
  // Later keys overwrite earlier ones, in a fixed reading order and not in file order. p1_analog
  // makes port 1 analog, default_mode = "digital" then sets both ports, and p2_mode = "Analog"
  // finally turns port 2 back. Port 1 has no p1_mode and stays digital.
  EXPECT_EQ(r.p1_mode, FerruleV4::kPadModeDigital);  // default_mode is read after p1_analog
  EXPECT_EQ(r.p2_mode, FerruleV4::kPadModeAnalog);
  EXPECT_TRUE(r.has_p1_device);
  EXPECT_EQ(r.p1_device, "pad0");
  EXPECT_FALSE(r.has_p2_device);
  EXPECT_TRUE(r.lock_mode && r.lock_device && r.legacy_pad_config);
  EXPECT_TRUE(r.has_deadzone);
  EXPECT_EQ(r.deadzone, 32767u);
  EXPECT_TRUE(r.has_multitap_port);
  EXPECT_EQ(r.multitap_port, 2u);
  EXPECT_TRUE(r.has_multitap_analog);
  EXPECT_FALSE(r.multitap_analog);
  // Zero is a legal setting, so only the flag tells an explicit 0 from a missing key.
  EXPECT_TRUE(r.has_anti_deadzone);
  EXPECT_EQ(r.anti_deadzone, 0u);
}

TEST_F(RuntimeConfigTest, SmallCases) {
  // The table header alone sets the flag, even with no keys under it, while the mode keeps its
  // default.
  EXPECT_TRUE(runtime("[quillet_timing]\n").has_quillet_timing);
  EXPECT_EQ(runtime("[quillet_timing]\n").timing_mode, "stock");
  // [runtime] is read after [localization], so its language wins.
  EXPECT_EQ(runtime("[localization]\nlanguage = \"de\"\n[runtime]\nlanguage = \"it\"\n").language, "it");
  // A languages value of the wrong type is ignored, whereas warm_cd_routes = 3 is an error.
  EXPECT_EQ(runtime("[localization]\nlanguages = \"not an array\"\n").languages.size(), 0u);
  EXPECT_EQ(runtime("[controller]\np1_mode = \"Digital\"\n").p1_mode, FerruleV4::kPadModeDigital);
  // An unknown mode name falls back to analog without an error, and the next check shows that it
  // still counts as a configured mode. Hybrid is the name that is refused outright.
  EXPECT_EQ(runtime("[controller]\np1_mode = \"turbo\"\n").p1_mode, FerruleV4::kPadModeAnalog);
  EXPECT_TRUE(runtime("[controller]\np2_mode = \"turbo\"\n").has_pad_modes);
  // default_analog sets both ports to digital first, then p2_analog changes port 2 only. The same
  // defaults-before-ports order holds for the mode names.
  const RuntimeConfig analog = runtime("[controller]\ndefault_analog = false\np2_analog = true\n");
  EXPECT_EQ(analog.p1_mode, FerruleV4::kPadModeDigital);
  EXPECT_EQ(analog.p2_mode, FerruleV4::kPadModeAnalog);
  EXPECT_EQ(runtime("[video]\nvsync = \"immediate\"\n").vsync, 0);
  EXPECT_EQ(runtime("[video]\nvsync = \"vsync\"\n").vsync, 1);
  // 0 stands for the display's own rate and is accepted although it lies below the minimum of 90.
  EXPECT_EQ(runtime("[video]\nframe_interpolation_fps = 0\n").frame_interpolation_fps, 0);
  // The range check looks at the physical address, here 0x10000, the lowest one allowed, but the
  // stored value keeps its KSEG1 prefix. Consumers have to mask it themselves if they need the
  // physical address.
  EXPECT_EQ(runtime("[runtime]\noverlay_region_floor = 0xA0010000\n").overlay_region_floor, 0xA0010000u);
  EXPECT_EQ(runtime("[runtime]\noverlay_region_floor = 0x1FFFFF\n").overlay_region_floor, 0x1FFFFFu);
  // Only a whole path component of two dots leaves the project; dots inside a name are fine.
  EXPECT_EQ(runtime("[runtime]\noverlay_capture_persist_dir = \"a..b\"\n").overlay_capture_persist_dir, "a..b");
  // An absolute memory card folder is kept as it is, while overlay_capture_persist_dir refuses
  // absolute paths.
  EXPECT_EQ(runtime("[runtime]\nmemcard_dir = \"/var/cards\"\n").memcard_dir, fs::path("/var/cards"));
}

// The old single table feeds the same list as the new array and goes in front of it, even when it
// stands later in the file as here. It therefore also takes part in the duplicate check, where an
// array entry can collide with it.
TEST_F(RuntimeConfigTest, DeprecatedSingleRouteWarnsAndComesFirst) {
  testing::internal::CaptureStderr();
  const RuntimeConfig r = runtime(R"(
[[runtime.warm_cd_routes]]
arm_lba = 5
lbas = [7]
[runtime.warm_cd_route]
arm_lba = 1
lbas = [2, 3]
)");
  // The exact match demands one warning and nothing else on stderr for the whole load.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ferrule: warning: [runtime.warm_cd_route] is deprecated; use [[runtime.warm_cd_routes]]\n");
  ASSERT_EQ(r.warm_cd_routes.size(), 2u);
  EXPECT_EQ(r.warm_cd_routes[0].arm_lba, 1);
  EXPECT_EQ(r.warm_cd_routes[1].arm_lba, 5);
}

TEST_F(RuntimeConfigTest, InvalidKeysAndTheirMessages) {
  // Each route has a different first LBA (0 to 16), so no two are duplicates and only the limit of
  // 16 can be what fails.
  std::string seventeen;
  for (int i = 0; i < 17; ++i) seventeen += "[[runtime.warm_cd_routes]]\narm_lba = 1\nlbas = [" + std::to_string(i) + "]\n";
  // Builds 65 entries, 0 to 64, one more than a route may hold.
  std::string lbas65 = "[runtime.warm_cd_route]\narm_lba = 1\nlbas = [0";
  for (int i = 1; i < 65; ++i) lbas65 += "," + std::to_string(i);
  lbas65 += "]\n";
  // Each row pairs the tables with the full message, so rewording an error means changing it here
  // too. Some values catch narrowing before the check: 4294967300 is 4 in its low 32 bits and
  // would pass as a valid fmv_skip_no_xa_hold, and 2147483648 is one above the largest int32_t.
  // The duplicate row has lists [2] and [2, 9]: they differ, but share arm 1 and first LBA 2. The
  // string "200000" is read as hexadecimal, 0x200000, one past the highest physical address.
  const std::pair<std::string, std::string> cases[] = {
      {"[runtime]\ndebug_port = -1\n", "[runtime] debug_port out of range (0..65535): -1"},
      {"[runtime]\ncontroller = \"analog\"\n", "[runtime] controller must be 'digital' or 'dualshock', got 'analog'"},
      {"[runtime]\ninstant_max_per_frame = 0\n", "[runtime] instant_max_per_frame out of range (1..4096): 0"},
      {"[runtime]\nwarm_cd_routes = []\n", "[[runtime.warm_cd_routes]] must contain 1..16 routes"},
      {"[runtime]\nwarm_cd_routes = 3\n", "[[runtime.warm_cd_routes]] must contain 1..16 routes"},
      {seventeen, "[[runtime.warm_cd_routes]] must contain 1..16 routes"},
      {"[runtime]\nwarm_cd_routes = [1]\n", "[[runtime.warm_cd_routes]] entries must be tables"},
      {"[[runtime.warm_cd_routes]]\narm_lba = 1\n", "[[runtime.warm_cd_routes]] entry 0 arm_lba and lbas are required"},
      {"[[runtime.warm_cd_routes]]\narm_lba = 1\nlbas = [1]\n[[runtime.warm_cd_routes]]\narm_lba = -2\nlbas = [1]\n",
       "[[runtime.warm_cd_routes]] entry 1 arm_lba out of range: -2"},
      {"[runtime.warm_cd_route]\narm_lba = 1\nlbas = []\n", "[runtime.warm_cd_route] lbas must contain 1..64 entries"},
      {lbas65, "[runtime.warm_cd_route] lbas must contain 1..64 entries"},
      {"[runtime.warm_cd_route]\narm_lba = 1\nlbas = [1, 2147483648]\n", "[runtime.warm_cd_route] LBA out of range: 2147483648"},
      {"[runtime.warm_cd_route]\narm_lba = 1\nlbas = [1]\ninstant_max_per_frame = 4097\n",
       "[runtime.warm_cd_route] instant_max_per_frame out of range (1..4096): 4097"},
      {"[runtime.warm_cd_route]\narm_lba = 1\nlbas = [2]\n[[runtime.warm_cd_routes]]\narm_lba = 1\nlbas = [2, 9]\n",
       "[[runtime.warm_cd_routes]] entry 0 duplicates route arm 1 / first LBA 2"},
      {"[runtime]\noverlay_capture_persist_dir = \"cache/../x\"\n", "runtime.overlay_capture_persist_dir must stay inside the project"},
      {"[runtime]\noverlay_capture_persist_dir = \"..\"\n", "runtime.overlay_capture_persist_dir must stay inside the project"},
      {"[runtime]\noverlay_capture_persist_dir = \"C:cache\"\n", "runtime.overlay_capture_persist_dir must be project-relative"},
      {"[runtime]\noverlay_capture_persist_dir = \"/tmp\"\n", "runtime.overlay_capture_persist_dir must be project-relative"},
      {"[runtime]\noverlay_capture_persist_dir = '\\x'\n", "runtime.overlay_capture_persist_dir must be project-relative"},
      {"[runtime]\noverlay_capture_persist_dir = \"a\\u0000b\"\n", "runtime.overlay_capture_persist_dir must not contain a NUL byte"},
      {"[runtime]\noverlay_region_floor = 0xFFFF\n",
       "[runtime] overlay_region_floor out of range (0x10000..0x1FFFFF physical, KSEG0/KSEG1 prefix allowed): 0x0000FFFF"},
      {"[runtime]\noverlay_region_floor = \"200000\"\n",
       "[runtime] overlay_region_floor out of range (0x10000..0x1FFFFF physical, KSEG0/KSEG1 prefix allowed): 0x00200000"},
      {"[runtime]\noverlay_region_floor = -1\n",
       "[runtime] overlay_region_floor out of range (0x10000..0x1FFFFF physical, KSEG0/KSEG1 prefix allowed): -1"},
      {"[runtime]\noverlay_region_floor = \"x\"\n",
       "config field 'runtime.overlay_region_floor': expected hex string, got 'x' (stoul)"},
      {"[runtime]\noverlay_native_block = [\"1\", \"\"]\n",
       "config field 'runtime.overlay_native_block': expected hex string, got '' (stoul)"},
      {"[quillet_timing]\nextra_late = 61\n", "[quillet_timing] extra_late out of range (0..60): 61"},
      {"[video]\nsupersampling = 5\n", "[video] supersampling out of range (1..4): 5"},
      {"[video]\nwindow_width = 639\n", "[video] window_width out of range (640..7680): 639"},
      {"[video]\ntexture_filtering = \"Bilinear\"\n", "[video] texture_filtering must be \"nearest\" or \"bilinear\": Bilinear"},
      {"[video]\nfmv_filter = \"lanczos\"\n",
       "[video] fmv_filter must be \"nearest\", \"bilinear\", \"sharp\" or \"bicubic\": lanczos"},
      {"[video]\nrenderer = \"OpenGL\"\n", "[video] renderer must be \"software\", \"opengl\" or \"vulkan\": OpenGL"},
      {"[video]\ncrt_filter = \"pvm\"\n", "[video] crt_filter must be \"raw\"|\"crt\"|\"composite\"|\"trinitron\": pvm"},
      {"[video]\nfmv_skip_no_xa_hold = 3\n", "[video] fmv_skip_no_xa_hold must be between 4 and 3600 vblanks"},
      {"[video]\nfmv_skip_no_xa_hold = 4294967300\n", "[video] fmv_skip_no_xa_hold must be between 4 and 3600 vblanks"},
      {"[video]\nvsync = \"On\"\n", "[video] vsync must be \"on\"|\"off\"|\"immediate\"|\"adaptive\": On"},
      {"[video]\nframe_interpolation_fps = 60\n", "[video] frame_interpolation_fps must be 0 (display) or >= 90"},
      {"[video]\nframe_interpolation_fps = -5\n", "[video] frame_interpolation_fps must be 0 (display) or >= 90"},
      {"[video]\naspect_ratio = \"5:4\"\n",
       "[video] aspect_ratio must be \"W:H\", no narrower than 4:3 and no wider than 32:9 (e.g. \"4:3\", \"16:9\"): 5:4"},
      {"[audio]\nbuffer_ms = 501\n", "[audio] buffer_ms out of range (30..500): 501"},
      {"[controller]\np1_mode = \"HYBRID\"\n",
       "[controller] pad mode \"hybrid\" is not selectable. Hybrid is a game-owned mod policy, not a game.toml value. Use "
       "\"analog\" or \"digital\" here."},
      {"[controller]\ndeadzone = -1\n", "[controller] deadzone out of range (0..32767): -1"},
      {"[controller]\nmultitap_port = 3\n", "[controller] multitap_port must be 1 or 2, got 3"},
      {"[controller]\nanti_deadzone = 32768\n", "[controller] anti_deadzone out of range (0..32767): 32768"},
      // The first invalid key wins: [runtime] before [video], [video] before [controller].
      {"[controller]\ndeadzone = -1\n[video]\nsupersampling = 0\n[runtime]\ndebug_port = 65536\n",
       "[runtime] debug_port out of range (0..65535): 65536"},
      {"[controller]\ndeadzone = -1\n[video]\nsupersampling = 0\n", "[video] supersampling out of range (1..4): 0"},
  };
  // Loading stops at the first invalid key, so one message comes back even for the rows with
  // several bad tables.
  for (const auto &[tables, message] : cases) EXPECT_EQ(error(base() + tables), message) << tables;
}

// A value of the wrong TOML type is not turned into one of the loader's own messages; the
// library's exception passes through to the caller, who has to be ready for both kinds.
TEST_F(RuntimeConfigTest, WrongTomlTypesRaiseTheLibraryError) {
  // The integer 1 is not converted to a floating-point tolerance, and 1.5 is not cut to an integer
  // deadzone. overlay_region_floor takes an integer or a hexadecimal string, but not a boolean.
  for (const char *tables : {"[video]\npgxp_tolerance = 1\n", "[video]\nantialiasing = \"yes\"\n",
                             "[runtime]\noverlay_region_floor = true\n", "[controller]\ndeadzone = 1.5\n"}) {
    write("game.toml", base() + tables);
    // Calls the loader directly, because the exception's type matters here and not just its text.
    EXPECT_THROW(FerruleV4::load_game_config(file("game.toml")), toml::type_error) << tables;
  }
  // The same setting written as a float loads, so the failure above is about the type and not the
  // value.
  EXPECT_EQ(runtime("[video]\npgxp_tolerance = 1.0\n").pgxp_tolerance, 1.0);
}

}  // namespace
