// The run-time tables of game.toml: [localization], [runtime], [quillet_timing], [video],
// [audio] and [controller], into RuntimeConfig.
#include "config/config_internal.h"

#include <cstdio>

namespace FerruleV4 {

namespace {

using toml::value;

// Integers are read as signed 64-bit values and compared as unsigned, so a negative value is out
// of range; messages show the value as written.
bool in_range(int64_t v, uint64_t lo, uint64_t hi) {
  // The cast turns -1 into 18446744073709551615, which lies above any upper bound that fits in a
  // signed 64-bit number, so one pair of comparisons covers both ends. Both bounds are inclusive.
  const auto u = static_cast<uint64_t>(v);
  return u >= lo && u <= hi;
}

// The caller must test that the key is present first, because toml::find throws on a missing key
// as it does on a value of another type. The message is a run-time format string with one
// placeholder, which receives the number as read and not a narrowed copy.
int64_t ranged(const value &t, const std::string &key, uint64_t lo, uint64_t hi, const char *message) {
  const int64_t v = toml::find<int64_t>(t, key);
  if (!in_range(v, lo, hi)) throw std::runtime_error(fmt::format(fmt::runtime(message), v));
  return v;
}

// This overload and the string one below must stay above the flagged template. The template's
// inner call takes a bool or a std::string, and argument-dependent lookup would not find overloads
// of this namespace declared later.
void read(const value &t, const char *key, bool &out) { read_bool(t, key, out); }

void read(const value &t, const char *key, std::string &out) {
  // An absent key keeps whatever the field already holds, which lets a later read override an
  // earlier one. A present key of another type throws instead of being ignored.
  if (t.contains(key)) out = toml::find<std::string>(t, key);
}

// Optional value with its present flag.
template <typename T>
void read(const value &t, const char *key, T &out, bool &has) {
  // The flag records that the key was written, not that its value differs from the default. A key
  // that merely repeats the default still raises it.
  if (t.contains(key)) {
    read(t, key, out);
    has = true;
  }
}

// One of a fixed set of exact words, stored as its index.
template <typename T, size_t N>
void read_choice(const value &t, const char *key, const char *const (&words)[N], T &out, const char *message) {
  // An absent key is no error here; the field keeps its value.
  if (!t.contains(key)) return;
  const std::string text = toml::find<std::string>(t, key);
  for (size_t i = 0; i < N; ++i) {
    if (text == words[i]) {
      // The position in the array is the stored number, so reordering or inserting words changes
      // the meaning of the field. With the fmv_filter words, "sharp" stores 2. The comparison is
      // case-sensitive, so "Sharp" ends in the exception below.
      out = static_cast<T>(i);
      return;
    }
  }
  throw std::runtime_error(fmt::format(fmt::runtime(message), text));
}

void read_localization(const value &t, RuntimeConfig &rc) {
  read(t, "language", rc.language);
  // Both keys fill the same field, so "default" wins when both are given. A "language" key in
  // [runtime] is read later still and wins over either.
  read(t, "default", rc.language);
  // A "languages" key that is not an array is passed over without an error, and the language read
  // above stays in force.
  if (!t.contains("languages") || !t.at("languages").is_array()) return;
  for (const value &entry : t.at("languages").as_array()) {
    if (!entry.contains("code")) continue;
    RuntimeConfig::LanguageOption option;
    option.code = toml::find<std::string>(entry, "code");
    // The code serves as the label until a "label" key replaces it, so an entry with only code =
    // "de" is also shown as "de".
    option.label = option.code;
    read(entry, "label", option.label);
    // An entry whose code is an empty string is dropped, even when it has a label.
    if (!option.code.empty()) rc.languages.push_back(std::move(option));
  }
}

// Serves both the single table and each entry of the array; the prefix tells the two apart in
// messages. The route is built in a local and appended only after every check has passed, so the
// list holds complete routes with at least one LBA each.
void read_warm_route(const value &t, const std::string &prefix, std::vector<RuntimeConfig::WarmCdRoute> &routes) {
  if (!t.contains("arm_lba") || !t.contains("lbas")) config_fail("{} arm_lba and lbas are required", prefix);
  RuntimeConfig::WarmCdRoute route;
  const int64_t arm = toml::find<int64_t>(t, "arm_lba");
  // The upper bound equals the largest int32_t, so the narrowing on the next line keeps the value
  // exactly.
  if (!in_range(arm, 0, INT32_MAX)) config_fail("{} arm_lba out of range: {}", prefix, arm);
  route.arm_lba = static_cast<int32_t>(arm);
  const auto lbas = toml::find<std::vector<int64_t>>(t, "lbas");
  // The lower limit matters beyond the message: the duplicate test below calls front() on this
  // list and on those of the stored routes, which needs at least one element.
  if (lbas.empty() || lbas.size() > 64) config_fail("{} lbas must contain 1..64 entries", prefix);
  for (int64_t lba : lbas) {
    if (!in_range(lba, 0, INT32_MAX)) config_fail("{} LBA out of range: {}", prefix, lba);
    route.lbas.push_back(static_cast<int32_t>(lba));
  }
  if (t.contains("instant_max_per_frame")) {
    const int64_t v = toml::find<int64_t>(t, "instant_max_per_frame");
    if (!in_range(v, 1, 4096)) config_fail("{} instant_max_per_frame out of range (1..4096): {}", prefix, v);
    route.instant_max_per_frame = static_cast<int32_t>(v);
  }
  for (const auto &other : routes) {
    // Two routes clash when the arm LBA and the first LBA both agree; the rest of the list is not
    // compared. Arm 100 with 5, 6 clashes with arm 100 with 5, 9, but not with arm 100 with 6, 5.
    if (other.arm_lba == route.arm_lba && other.lbas.front() == route.lbas.front())
      config_fail("{} duplicates route arm {} / first LBA {}", prefix, route.arm_lba, route.lbas.front());
  }
  routes.push_back(std::move(route));
}

// A folder below the project root: no NUL, not absolute, no ".." component.
void check_project_relative(const std::string &text, const char *field) {
  if (text.find('\0') != std::string::npos) config_fail("{} must not contain a NUL byte", field);
  const bool letter = !text.empty() && ((text[0] >= 'a' && text[0] <= 'z') || (text[0] >= 'A' && text[0] <= 'Z'));
  // A leading slash of either kind is refused on every platform, and so is a letter followed by a
  // colon. That covers "C:\data" and also "C:data", which has no slash at all. An empty text
  // passes.
  if ((!text.empty() && (text[0] == '/' || text[0] == '\\')) || (letter && text.size() >= 2 && text[1] == ':'))
    config_fail("{} must be project-relative", field);
  size_t begin = 0;
  // The bound includes text.size() so that the empty piece after a trailing separator is visited
  // too; compare accepts a start position equal to the length. After the last piece, begin becomes
  // size + 1 and the loop ends.
  while (begin <= text.size()) {
    size_t end = text.find_first_of("/\\", begin);
    if (end == std::string::npos) end = text.size();
    // Whole components are compared, so names such as "a..b" or "..." pass. For "a/../b" the first
    // round compares "a" (0 to 1), the second compares ".." (2 to 4) and fails.
    if (text.compare(begin, end - begin, "..") == 0) config_fail("{} must stay inside the project", field);
    begin = end + 1;
  }
}

void read_runtime(const value &t, const std::filesystem::path &project_root, RuntimeConfig &rc) {
  read(t, "language", rc.language);
  if (t.contains("debug_port")) {
    rc.debug_port = static_cast<uint16_t>(ranged(t, "debug_port", 0, 65535, "[runtime] debug_port out of range (0..65535): {}"));
    rc.has_debug_port = true;
  }
  read(t, "window_title", rc.window_title, rc.has_window_title);
  if (t.contains("controller")) {
    // Lower-casing comes before both the check and the storing, so "DualShock" is accepted and
    // kept as "dualshock".
    rc.controller = lower_ascii(toml::find<std::string>(t, "controller"));
    if (rc.controller != "digital" && rc.controller != "dualshock")
      config_fail("[runtime] controller must be 'digital' or 'dualshock', got '{}'", rc.controller);
    rc.has_controller = true;
  }
  if (t.contains("memcard_dir")) {
    // A relative folder is resolved against the project root here, whereas
    // overlay_capture_persist_dir further down is stored as the text written.
    rc.memcard_dir = resolve_path(project_root, toml::find<std::string>(t, "memcard_dir"));
    rc.has_memcard_dir = true;
  }
  read(t, "disc_speed", rc.disc_speed, rc.has_disc_speed);
  if (t.contains("instant_max_per_frame")) {
    rc.instant_max_per_frame = static_cast<uint32_t>(
        ranged(t, "instant_max_per_frame", 1, 4096, "[runtime] instant_max_per_frame out of range (1..4096): {}"));
    rc.has_instant_max_per_frame = true;
  }
  if (t.contains("warm_cd_route")) {
    std::fputs("ferrule: warning: [runtime.warm_cd_route] is deprecated; use [[runtime.warm_cd_routes]]\n", stderr);
    // The old single table is read before the array, so its route comes first in the list and the
    // array entries are checked against it for duplicates.
    read_warm_route(t.at("warm_cd_route"), "[runtime.warm_cd_route]", rc.warm_cd_routes);
  }
  if (t.contains("warm_cd_routes")) {
    const value &routes = t.at("warm_cd_routes");
    // The limit of 16 counts array entries alone; a route from the single table comes on top. An
    // empty array is refused, while leaving the key out is fine.
    if (!routes.is_array() || routes.size() < 1 || routes.size() > 16)
      config_fail("[[runtime.warm_cd_routes]] must contain 1..16 routes");
    for (size_t i = 0; i < routes.size(); ++i) {
      const value &entry = routes.as_array()[i];
      if (!entry.is_table()) config_fail("[[runtime.warm_cd_routes]] entries must be tables");
      // The entry number in messages counts from 0, so the first route of the file is "entry 0".
      read_warm_route(entry, fmt::format("[[runtime.warm_cd_routes]] entry {}", i), rc.warm_cd_routes);
    }
  }
  read(t, "fast_boot", rc.fast_boot);
  read(t, "openbios", rc.openbios);
  read(t, "bios_hle", rc.bios_hle);
  read(t, "bios_hle_keep_intro", rc.bios_hle_keep_intro);
  read(t, "hle_scheduler", rc.hle_scheduler);
  read(t, "overlay_cache", rc.overlay_cache);
  read(t, "overlay_capture_history", rc.overlay_capture_history);
  if (t.contains("overlay_capture_persist_dir")) {
    rc.overlay_capture_persist_dir = toml::find<std::string>(t, "overlay_capture_persist_dir");
    check_project_relative(rc.overlay_capture_persist_dir, "runtime.overlay_capture_persist_dir");
  }
  read(t, "turbo_loads", rc.turbo_loads, rc.has_turbo_loads);
  read(t, "offer_turbo_loads", rc.offer_turbo_loads, rc.has_offer_turbo_loads);
  read(t, "turbo_audio_sink", rc.turbo_audio_sink);
  read(t, "idle_skip", rc.idle_skip);
  read(t, "kite_card_unstick", rc.kite_card_unstick);
  read(t, "overlay_autocompile_cmd", rc.overlay_autocompile_cmd);
  // This flag follows the text and not the key: an empty command counts as none, even if the key
  // is present.
  rc.has_overlay_autocompile_cmd = !rc.overlay_autocompile_cmd.empty();
  read(t, "overlay_autocompile_cmd_tcc", rc.overlay_autocompile_cmd_tcc);
  rc.has_overlay_autocompile_cmd_tcc = !rc.overlay_autocompile_cmd_tcc.empty();
  read(t, "overlay_backend", rc.overlay_backend);
  if (t.contains("overlay_region_floor")) {
    const value &v = t.at("overlay_region_floor");
    uint32_t floor = 0;
    if (v.is_integer()) {
      const int64_t i = v.as_integer();
      // Bounding the integer to 32 bits before the cast keeps a larger number from wrapping into
      // the accepted window.
      if (!in_range(i, 0, 0xFFFFFFFFu))
        config_fail("[runtime] overlay_region_floor out of range (0x10000..0x1FFFFF physical, KSEG0/KSEG1 prefix allowed): {}", i);
      floor = static_cast<uint32_t>(i);
    } else {
      floor = parse_hex(v.as_string(), "runtime.overlay_region_floor");  // any other type: TOML type error
    }
    // The mask drops the top three address bits, so KSEG0 and KSEG1 addresses are judged by their
    // physical part. 0x80010000 gives 0x10000 and passes; 0x80200000 gives 0x200000 and fails. The
    // field keeps the address as written, prefix included.
    const uint32_t physical = floor & 0x1FFFFFFFu;
    if (physical < 0x10000u || physical > 0x1FFFFFu)
      config_fail("[runtime] overlay_region_floor out of range (0x10000..0x1FFFFF physical, KSEG0/KSEG1 prefix allowed): 0x{:08X}", floor);
    rc.overlay_region_floor = floor;
    rc.has_overlay_region_floor = true;
  }
  if (t.contains("overlay_native_block"))
    rc.overlay_native_block = hex_list(t, "overlay_native_block", "runtime.overlay_native_block");
}

void read_quillet_timing(const value &t, RuntimeConfig &rc) {
  // The table itself raises the flag, even when it is empty. The mode is lower-cased but not
  // compared with a list of known names here.
  rc.has_quillet_timing = true;
  if (t.contains("mode")) rc.timing_mode = lower_ascii(toml::find<std::string>(t, "mode"));
  // Each key is paired with the address of its field, so both share one check and one message. The
  // bounds 0 and 60 are themselves accepted.
  for (auto [key, out] : {std::pair{"extra_early", &rc.extra_early}, std::pair{"extra_late", &rc.extra_late}}) {
    if (!t.contains(key)) continue;
    const int64_t v = toml::find<int64_t>(t, key);
    if (!in_range(v, 0, 60)) config_fail("[quillet_timing] {} out of range (0..60): {}", key, v);
    *out = static_cast<uint32_t>(v);
  }
}

void read_video(const value &t, RuntimeConfig &rc) {
  // The order of words in these arrays defines the stored numbers. The settings.toml reader spells
  // out the same numbers next to its words, so a change here has to be made there as well.
  static const char *const kFilters[] = {"nearest", "bilinear"};
  static const char *const kFmvFilters[] = {"nearest", "bilinear", "sharp", "bicubic"};
  static const char *const kRenderers[] = {"software", "opengl", "vulkan"};
  static const char *const kCrtFilters[] = {"raw", "crt", "composite", "trinitron"};
  if (t.contains("supersampling"))
    rc.supersampling = static_cast<uint32_t>(ranged(t, "supersampling", 1, 4, "[video] supersampling out of range (1..4): {}"));
  if (t.contains("window_width"))
    rc.window_width =
        static_cast<uint32_t>(ranged(t, "window_width", 640, 7680, "[video] window_width out of range (640..7680): {}"));
  read(t, "antialiasing", rc.antialiasing);
  read_choice(t, "texture_filtering", kFilters, rc.texture_filtering,
              "[video] texture_filtering must be \"nearest\" or \"bilinear\": {}");
  read_choice(t, "fmv_filter", kFmvFilters, rc.fmv_filter,
              "[video] fmv_filter must be \"nearest\", \"bilinear\", \"sharp\" or \"bicubic\": {}");
  read_choice(t, "renderer", kRenderers, rc.renderer, "[video] renderer must be \"software\", \"opengl\" or \"vulkan\": {}");
  read(t, "offer_vulkan", rc.offer_vulkan);
  read(t, "geometry_correction", rc.geometry_correction);
  read(t, "perspective_texturing", rc.perspective_texturing);
  read(t, "pgxp_cpu_mode", rc.pgxp_cpu_mode);
  if (t.contains("pgxp_tolerance")) rc.pgxp_tolerance = toml::find<double>(t, "pgxp_tolerance");
  read_choice(t, "crt_filter", kCrtFilters, rc.crt_filter,
              "[video] crt_filter must be \"raw\"|\"crt\"|\"composite\"|\"trinitron\": {}");
  read(t, "auto_skip_fmv", rc.auto_skip_fmv);
  read(t, "offer_skip_fmv", rc.offer_skip_fmv);
  for (auto [key, out] : {std::pair{"fmv_skip_total_table", &rc.fmv_skip_total_table},
                          std::pair{"fmv_skip_movie_id", &rc.fmv_skip_movie_id},
                          std::pair{"fmv_skip_end_total", &rc.fmv_skip_end_total}}) {
    if (t.contains(key)) *out = static_cast<uint32_t>(toml::find<int64_t>(t, key));
  }
  read(t, "fmv_skip_no_xa", rc.fmv_skip_no_xa);
  if (t.contains("fmv_skip_no_xa_hold")) {
    // Checked on the value as written, so that a huge number cannot wrap into the range.
    const int64_t v = toml::find<int64_t>(t, "fmv_skip_no_xa_hold");
    if (!in_range(v, 4, 3600)) config_fail("[video] fmv_skip_no_xa_hold must be between 4 and 3600 vblanks");
    rc.fmv_skip_no_xa_hold = static_cast<uint32_t>(v);
  }
  read(t, "low_latency_input", rc.low_latency_input);
  // This key does not go through read_choice because several words share a number and "adaptive"
  // is -1, which no array index can give.
  if (t.contains("vsync")) {
    const std::string text = toml::find<std::string>(t, "vsync");
    if (text == "on" || text == "vsync")
      rc.vsync = 1;
    else if (text == "off" || text == "immediate")
      rc.vsync = 0;
    else if (text == "adaptive")
      rc.vsync = -1;
    else
      config_fail("[video] vsync must be \"on\"|\"off\"|\"immediate\"|\"adaptive\": {}", text);
  }
  read(t, "frame_interpolation", rc.frame_interpolation);
  if (t.contains("frame_interpolation_fps")) {
    rc.frame_interpolation_fps = static_cast<int32_t>(toml::find<int64_t>(t, "frame_interpolation_fps"));
    // Rates 1 to 89 and negative ones are refused: 60 fails, 90 passes, and 0 is let through by
    // the first half of the test.
    if (rc.frame_interpolation_fps != 0 && rc.frame_interpolation_fps <= 89)
      config_fail("[video] frame_interpolation_fps must be 0 (display) or >= 90");
  }
  read(t, "offer_frame_interpolation", rc.offer_frame_interpolation);
  if (t.contains("aspect_ratio")) {
    const std::string text = toml::find<std::string>(t, "aspect_ratio");
    if (!parse_aspect_ratio(text, rc.aspect_ratio_w, rc.aspect_ratio_h))
      config_fail(
          "[video] aspect_ratio must be \"W:H\", no narrower than 4:3 and no wider than 32:9 (e.g. \"4:3\", "
          "\"16:9\"): {}",
          text);
  }
}

void read_audio(const value &t, RuntimeConfig &rc) {
  if (t.contains("buffer_ms"))
    rc.buffer_ms = static_cast<uint32_t>(ranged(t, "buffer_ms", 30, 500, "[audio] buffer_ms out of range (30..500): {}"));
  read(t, "spu_hq", rc.spu_hq);
}

void read_controller(const value &t, RuntimeConfig &rc) {
  // Later keys override earlier ones for the same port.
  auto analog = [](bool on) { return on ? kPadModeAnalog : kPadModeDigital; };
  // The order of these six reads is the precedence: common before per-port, and the boolean keys
  // before the mode words. With default_analog = false and p1_mode = "analog", port 1 ends analog
  // and port 2 digital.
  if (t.contains("default_analog")) rc.p1_mode = rc.p2_mode = analog(toml::find<bool>(t, "default_analog"));
  if (t.contains("p1_analog")) rc.p1_mode = analog(toml::find<bool>(t, "p1_analog"));
  if (t.contains("p2_analog")) rc.p2_mode = analog(toml::find<bool>(t, "p2_analog"));
  // An unknown word falls back to analog without an error; "hybrid" alone is refused, inside
  // pad_mode_from_string.
  if (t.contains("default_mode"))
    rc.p1_mode = rc.p2_mode = pad_mode_from_string(toml::find<std::string>(t, "default_mode"), kPadModeAnalog);
  if (t.contains("p1_mode")) rc.p1_mode = pad_mode_from_string(toml::find<std::string>(t, "p1_mode"), kPadModeAnalog);
  if (t.contains("p2_mode")) rc.p2_mode = pad_mode_from_string(toml::find<std::string>(t, "p2_mode"), kPadModeAnalog);
  // One flag covers both ports and tells only that some mode key was present, whichever port it
  // names.
  for (const char *key : {"default_analog", "p1_analog", "p2_analog", "default_mode", "p1_mode", "p2_mode"})
    rc.has_pad_modes = rc.has_pad_modes || t.contains(key);
  read(t, "p1_device", rc.p1_device);
  // An empty device name counts as not set, so the flag is taken from the text after reading.
  rc.has_p1_device = !rc.p1_device.empty();
  read(t, "p2_device", rc.p2_device);
  rc.has_p2_device = !rc.p2_device.empty();
  read(t, "lock_mode", rc.lock_mode);
  read(t, "lock_device", rc.lock_device);
  if (t.contains("deadzone")) {
    rc.deadzone = static_cast<uint32_t>(ranged(t, "deadzone", 0, 32767, "[controller] deadzone out of range (0..32767): {}"));
    rc.has_deadzone = true;
  }
  if (t.contains("multitap_port")) {
    rc.multitap_port = static_cast<uint32_t>(ranged(t, "multitap_port", 1, 2, "[controller] multitap_port must be 1 or 2, got {}"));
    rc.has_multitap_port = true;
  }
  read(t, "multitap_analog", rc.multitap_analog, rc.has_multitap_analog);
  read(t, "legacy_pad_config", rc.legacy_pad_config);
  if (t.contains("anti_deadzone")) {
    rc.anti_deadzone =
        static_cast<uint32_t>(ranged(t, "anti_deadzone", 0, 32767, "[controller] anti_deadzone out of range (0..32767): {}"));
    rc.has_anti_deadzone = true;
  }
}

}  // namespace

// Letter case is ignored. Unknown words give the fallback, so the caller decides what a
// misspelling means.
int32_t pad_mode_from_string(const std::string &text, int32_t fallback) {
  const std::string mode = lower_ascii(text);
  if (mode == "analog") return kPadModeAnalog;
  if (mode == "digital") return kPadModeDigital;
  // Without this branch "hybrid" would reach the fallback and quietly turn into another mode.
  if (mode == "hybrid")
    config_fail(
        "[controller] pad mode \"hybrid\" is not selectable. Hybrid is a game-owned mod policy, not a game.toml "
        "value. Use \"analog\" or \"digital\" here.");
  return fallback;
}

// Absent tables leave the defaults of RuntimeConfig in place. The first bad value throws out of
// the whole parse, so no half-filled configuration is returned.
RuntimeConfig parse_runtime_block(const toml::value &document, const std::filesystem::path &project_root) {
  RuntimeConfig rc;
  // [localization] has to come before [runtime], because both write the language and the later one
  // is meant to stay.
  if (document.contains("localization")) read_localization(document.at("localization"), rc);
  if (document.contains("runtime")) read_runtime(document.at("runtime"), project_root, rc);
  if (document.contains("quillet_timing")) read_quillet_timing(document.at("quillet_timing"), rc);
  if (document.contains("video")) read_video(document.at("video"), rc);
  if (document.contains("audio")) read_audio(document.at("audio"), rc);
  if (document.contains("controller")) read_controller(document.at("controller"), rc);
  return rc;
}

}  // namespace FerruleV4
