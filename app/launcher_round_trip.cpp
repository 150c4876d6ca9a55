// The launcher round trip's records, before the window and after play.
#include "app/launcher_round_trip.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/bios_select.h"
#include "app/disc_select.h"
#include "app/launcher_host.h"
#include "app/runtime_files.h"
#include "core/psx_bios_backend.h"
#include "core/sio/sio.h"
#include "frontend/host_osd.h"

namespace fs = std::filesystem;

namespace {

// Carries the settings into the launcher window and back out of it. launcher_saved_settings
// gathers them from the startup configuration, launcher_fill_settings_record translates them into
// the launcher's flat record, and launcher_build_game_info adds the game information and tests the
// BIOS and the disc. After Play, launcher_apply_play translates the record back, updates the
// configuration and saves the file. The record has to be filled before the game information is
// built, since that step reads its BIOS path and may clear it. Play should be given the same
// settings object that filled the record, because values the record does not carry survive only
// there. The bios.cfg file links one run to the next: adoption and Play write it, and saved_bios
// reads it.
constexpr int kRewindPadDefault = 1272;
constexpr int kSaveStateMenuPadDefault = 2040;
// A stored depth or interval of 0 counts as unset and is replaced by these defaults, both when the
// record is filled and when it is read back.
constexpr int kRewindDepthDefault = 50;
constexpr int kRewindIntervalDefault = 15;
constexpr int kRawDeadzoneFull = 32767;  // a stick's full deflection, as the raw dead zone counts it

// text into buf (size bytes), cut to fit.
template <size_t N>
void put(char (&buf)[N], const std::string &text) {
  // N comes from the array type, so a plain pointer does not compile and N - 1 cannot go below 0.
  const size_t n = std::min(text.size(), N - 1);
  std::memcpy(buf, text.data(), n);
  buf[n] = '\0';
}

// canonical fails for a path that does not exist, so absolute is tried next, and the path comes
// back unchanged if that fails too. The error_code forms keep file system errors from being
// thrown.
fs::path canonical_or_absolute(const fs::path &p) {
  std::error_code ec;
  fs::path c = fs::canonical(p, ec);
  if (!ec) return c;
  c = fs::absolute(p, ec);
  return ec ? p : c;
}

// Compares by cross-multiplying, which needs no division and accepts unreduced ratios: 1920 by
// 1080 matches 16:9 because 1080 * 16 and 1920 * 9 are both 17280.
bool aspect_is(uint32_t num, uint32_t den, uint32_t w, uint32_t h) { return h * num == w * den; }

// A retail BIOS near the executable while no bios.cfg exists: adopted and remembered.
void adopt_retail_bios(FerruleV4::UserSettings &saved, const char *argv0) {
  // An existing bios.cfg means that a choice was remembered, and adoption must not override it.
  if (path_exists(sidecar_cfg_path(argv0, "bios.cfg"))) return;
  const fs::path retail = discover_retail_bios_near(argv0);
  if (retail.empty()) return;
  saved.bios_path = retail;
  saved.has_bios_path = true;
  // Remembered at once, before the window opens, so the adoption holds even if the user closes the
  // launcher without playing.
  write_cached_path(argv0, "bios.cfg", retail);
  std::fprintf(stderr, "ferrule: setup adopted retail BIOS %s\n", retail.string().c_str());
}

// Settles the BIOS path in order of priority: one given explicitly, then the one in bios.cfg, then
// a retail image found near the program. If selection is not offered, none of these is taken.
void saved_bios(FerruleV4::UserSettings &saved, const StartupConfig &cfg, const char *argv0) {
  const bool offered = launcher_bios_selection_offered();
  if (cfg.bios_explicit && offered && !cfg.bios_path.empty()) {
    saved.bios_path = cfg.bios_path;
    saved.has_bios_path = true;
  }
  // Marks a path that came from the configuration or the cache and so may name a file that is
  // gone. An adopted path has just been found and skips the check below.
  bool from_rules = saved.has_bios_path;
  if (offered && !saved.has_bios_path) {
    const fs::path cached = read_cached_path(argv0, "bios.cfg");
    if (!cached.empty()) {
      saved.bios_path = cached;
      saved.has_bios_path = from_rules = true;
    } else {
      adopt_retail_bios(saved, argv0);
    }
  }
  if (!from_rules) return;
  const fs::path resolved = resolve_bios_path(saved.bios_path.string(), argv0);
  if (!resolved.empty() && path_exists(resolved)) {
    saved.bios_path = canonical_or_absolute(resolved);
    return;
  }
  // The path names nothing, so it is dropped before adoption is tried. If bios.cfg exists,
  // adoption returns without a change and the BIOS stays unset.
  saved.bios_path.clear();
  saved.has_bios_path = false;
  if (offered) adopt_retail_bios(saved, argv0);
}

// The keys of the earlier settings.toml that the round trip does not write: kept as they were.
void keep_unwritten_keys(FerruleV4::UserSettings &saved, const FerruleV4::UserSettings &earlier) {
  // Play saves this object as the new settings, so a key left out here would lose its earlier
  // value. A new setting that the launcher does not edit belongs in this list.
  saved.has_low_latency_input = earlier.has_low_latency_input;
  saved.low_latency_input = earlier.low_latency_input;
  saved.has_adaptive_view = earlier.has_adaptive_view;
  saved.adaptive_view = earlier.adaptive_view;
  // Starts at 1 because port 0 is player 1, whose device, mode and dead zone the launcher edits
  // itself.
  for (int port = 1; port < FerruleV4::UserSettings::kPorts; ++port) {
    saved.has_pad_device[port] = earlier.has_pad_device[port];
    saved.pad_device[port] = earlier.pad_device[port];
    saved.has_pad_mode[port] = earlier.has_pad_mode[port];
    saved.pad_mode[port] = earlier.pad_mode[port];
    saved.has_pad_deadzone[port] = earlier.has_pad_deadzone[port];
    saved.pad_deadzone[port] = earlier.pad_deadzone[port];
  }
  saved.has_timing_mode = earlier.has_timing_mode;
  saved.timing_mode = earlier.timing_mode;
  saved.has_extra_early = earlier.has_extra_early;
  saved.extra_early = earlier.extra_early;
  saved.has_extra_late = earlier.has_extra_late;
  saved.extra_late = earlier.extra_late;
}

// The default is meant for the record, but it does not stay there: launcher_apply_play copies each
// non-empty card path back, so after Play the default is a stored path.
std::string card_path_or_default(const FerruleV4::UserSettings &s, int card, const StartupConfig &cfg) {
  const bool has = card == 0 ? s.has_card1 : s.has_card2;
  const fs::path &p = card == 0 ? s.card1 : s.card2;
  if (has && !p.empty()) return p.string();
  return (cfg.state_dir / (card == 0 ? "card1.mcd" : "card2.mcd")).string();
}

int renderer_index(const FerruleV4::UserSettings &saved, const StartupConfig &cfg) {
  // The highest index allowed: without Vulkan a stored 2 is out of range and becomes 1.
  const int top = cfg.offer_vulkan ? 2 : 1;
  int r = saved.renderer;
  if (r < 0 || r > top) r = 1;
  // Software is kept only if the user's own settings named a renderer. This asks cfg.settings,
  // because launcher_saved_settings marks the renderer as present in every case.
  if (r == 0 && !cfg.settings.has_renderer) r = 1;
  return r;
}

// Which player 1 device the launcher's input source means.
std::string device_from_record(const LatticeLauncherCSettings &rec, const std::string &current) {
  switch (rec.input_source[0]) {
  case 1: return "keyboard";
  case 0: return "none";
  default: break;
  }
  // One byte longer than the field and zero-filled, so an identifier that fills the whole field
  // still ends with a terminator.
  char guid[sizeof rec.gamepad_guid[0] + 1] = {0};
  std::memcpy(guid, rec.gamepad_guid[0], sizeof rec.gamepad_guid[0]);
  if (guid[0]) return guid;
  // With no identifier, a controller name already stored is kept, so "auto" stays "auto". If the
  // stored device was the keyboard or none, the user has just switched to a controller and gets
  // "gamepad".
  return FerruleV4::launcher_source_from_device(current) == 2 ? current : "gamepad";
}

// strnlen stops at the end of the field, so a text without a terminator is not read past it.
std::string record_text(const char *text, size_t size) { return std::string(text, strnlen(text, size)); }

}  // namespace

// Also true when no BIOS is compiled in, because a picked file can then still serve Generate &
// rebuild. saved_bios and launcher_apply_play both rely on this answer, so a path is neither taken
// up nor stored when it is false.
bool launcher_bios_selection_offered() { return psx_bios_has_selectable() || psx_bios_registry_count == 0; }

// The launcher counts its choices from 1, so 0, -1 and 1 become 2, 3 and 1. Any larger setting
// also becomes 1 and comes back as 1.
int launcher_vsync_from_settings(int vsync) { return vsync == 0 ? 2 : vsync < 0 ? 3 : 1; }

// The reverse mapping. A choice outside 1 to 3 carries no answer, so the caller's present value is
// kept.
int settings_vsync_from_launcher(int vsync, int fallback) {
  switch (vsync) {
  case 1: return 1;
  case 2: return 0;
  case 3: return -1;
  default: return fallback;
  }
}

// Starts from the values in effect in cfg, not from the settings file alone. It does not save the
// settings, though saved_bios may write bios.cfg on the way.
FerruleV4::UserSettings launcher_saved_settings(const StartupConfig &cfg, const char *argv0) {
  const HostConfig &h = cfg.host;
  FerruleV4::UserSettings s;
  s.has_renderer = true;
  s.renderer = h.g_video_renderer;
  s.has_supersampling = true;
  // Negative values are raised to 0 before the conversion, here and below, since -1 would
  // otherwise become 4294967295.
  s.supersampling = static_cast<uint32_t>(std::max(h.g_video_scale, 0));
  s.has_window_width = true;
  // Without a positive width the structure's own initial value stays.
  if (h.g_video_win_w > 0) s.window_width = static_cast<uint32_t>(h.g_video_win_w);
  s.has_antialiasing = true;
  s.antialiasing = h.g_video_aa != 0;
  s.has_texture_filtering = true;
  s.texture_filtering = h.g_video_texfilter != 0;
  s.has_fmv_filter = true;
  s.fmv_filter = static_cast<uint32_t>(std::max(h.g_video_fmv_filter, 0));
  s.has_geometry_correction = true;
  s.geometry_correction = h.g_video_geometry_correction != 0;
  s.has_perspective_texturing = true;
  s.perspective_texturing = h.g_video_perspective_texturing != 0;
  s.has_crt_filter = true;
  s.crt_filter = static_cast<uint32_t>(std::max(h.g_video_screen, 0));
  s.has_fast_boot = true;
  s.fast_boot = cfg.fast_boot;
  s.has_bios_hle = true;
  s.bios_hle = cfg.bios_hle;
  s.has_fullscreen = true;
  s.fullscreen = static_cast<uint32_t>(std::max(h.g_fullscreen, 0));
  s.has_frame_interpolation = true;
  s.frame_interpolation = h.g_frame_interpolation != 0;
  s.has_frame_interpolation_fps = true;
  s.frame_interpolation_fps = h.g_frame_interpolation_fps;
  s.has_skip_launcher = true;
  s.skip_launcher = cfg.settings.skip_launcher;
  s.has_aspect_ratio = true;
  s.aspect_ratio_w = static_cast<uint32_t>(h.g_video_aspect_num);
  s.aspect_ratio_h = static_cast<uint32_t>(h.g_video_aspect_den);
  s.has_rewind = true;
  s.rewind = h.g_rewind_enabled != 0;
  s.has_rewind_depth = true;
  s.rewind_depth = static_cast<uint32_t>(std::max(h.g_rewind_depth, 0));
  s.has_rewind_interval = true;
  s.rewind_interval = static_cast<uint32_t>(std::max(h.g_rewind_interval, 0));
  s.has_rewind_pad = true;
  s.rewind_pad = static_cast<uint32_t>(h.g_hotkey_pad_rewind);
  s.has_save_state_menu_pad = true;
  s.save_state_menu_pad = static_cast<uint32_t>(h.g_hotkey_pad_save_state_menu);
  s.has_spu_hq = true;
  s.spu_hq = h.g_audio_spu_hq != 0;
  s.has_frequency = true;
  s.frequency = static_cast<uint32_t>(std::max(h.g_audio_freq, 0));
  s.auto_skip_fmv = h.g_auto_skip_fmv != 0;
  s.turbo_loads = h.g_turbo_loads_enabled != 0;
  // An empty name or address is not marked as present, unlike the settings around it.
  s.has_player_name = !cfg.player_name.empty();
  s.player_name = cfg.player_name;
  s.has_lobby_url = !cfg.lobby_url.empty();
  s.lobby_url = cfg.lobby_url;
  // The VSync choice travels both ways, as settings.toml's own key.
  s.has_vsync = true;
  s.vsync = h.g_video_vsync;

  saved_bios(s, cfg, argv0);

  // A disc path that names nothing (a mistyped --disc) never replaces the remembered disc.
  const std::string disc = path_exists(cfg.disc_path) ? cfg.disc_path : cfg.settings_disc_path;
  s.has_disc_path = !disc.empty();
  s.disc_path = disc;
  s.has_memcard_dir = true;
  s.memcard_dir = cfg.state_dir;
  s.has_card1 = !cfg.card_path[0].empty();
  s.card1 = cfg.card_path[0];
  s.has_card2 = !cfg.card_path[1].empty();
  s.card2 = cfg.card_path[1];
  s.has_enable1 = s.has_enable2 = true;
  s.enable1 = cfg.card_inserted[0];
  s.enable2 = cfg.card_inserted[1];
  s.has_multitap = s.has_multitap_analog = true;
  s.multitap = cfg.multitap;
  s.multitap_analog = cfg.multitap_analog;
  s.has_language = true;
  s.language = cfg.language;
  s.has_pad_device[0] = s.has_pad_mode[0] = s.has_pad_deadzone[0] = true;
  s.pad_device[0] = cfg.p1_device;
  s.pad_mode[0] = cfg.p1_mode;
  // Counted in raw stick units, where 32767 is full deflection. The record uses percent, and the
  // two conversions are in launcher_fill_settings_record and launcher_apply_play.
  s.pad_deadzone[0] = static_cast<uint32_t>(std::max(cfg.p1_deadzone, 0));
  s.has_deadzone = true;
  s.deadzone = s.pad_deadzone[0];

  keep_unwritten_keys(s, cfg.settings);
  return s;
}

// Clears the whole record first, so each text is terminated and each field not named here is 0.
void launcher_fill_settings_record(LatticeLauncherCSettings *rec, const FerruleV4::UserSettings &s,
                                   const StartupConfig &cfg) {
  std::memset(rec, 0, sizeof *rec);
  LatticeLauncherCSettings &r = *rec;
  r.settings_mode = 2;
  // One step for every 320 pixels: 640 gives 2, 1920 gives 6 and is held at 4, and 0 is raised to
  // 1. Play reads window_width and not this scale, so the rounding does not reach the settings.
  r.window_scale = std::clamp(static_cast<int32_t>(s.window_width / 320), 1, 4);
  r.fullscreen = static_cast<int32_t>(s.fullscreen);
  r.linear_filter = s.texture_filtering != 0;
  const bool wide16 = aspect_is(s.aspect_ratio_w, s.aspect_ratio_h, 16, 9);
  r.widescreen = r.widescreen_aux = wide16 ? 1 : 0;
  r.audio_enabled = 1;
  r.sample_rate = static_cast<int32_t>(s.frequency);
  r.volume = host_volume_get();
  const int32_t source = FerruleV4::launcher_source_from_device(s.pad_device[0]);
  r.input_source[0] = source;
  // Rounds to the nearest percent by adding half of the divisor: 8000 gives (800000 + 16383) /
  // 32767 = 24. The 64-bit product keeps large stored values from overflowing.
  r.deadzone_pct[0] = static_cast<int32_t>((static_cast<int64_t>(s.pad_deadzone[0]) * 100 + 16383) / kRawDeadzoneFull);
  // A keyboard is shown as a digital pad whatever mode is stored, and launcher_apply_play applies
  // the same rule on the way back.
  r.pad_mode[0] = source == 1 ? FerruleV4::kPadModeDigital : s.pad_mode[0];
  const std::string device = trim_copy(s.pad_device[0]);
  // These names mean any controller and are not identifiers. Leaving the field empty lets
  // device_from_record keep the stored name.
  const bool generic = lps_streq_ci(device.c_str(), "auto") || lps_streq_ci(device.c_str(), "gamepad") ||
                       lps_streq_ci(device.c_str(), "controller");
  if (source == 2 && !generic) put(r.gamepad_guid[0], s.pad_device[0]);
  r.skip_launcher = s.skip_launcher;
  r.msu1_enabled = 0;
  put(r.player_name, s.has_player_name ? s.player_name : std::string());
  // Every ratio other than 21:9 and 16:9 is shown as index 0, which Play writes back as 4:3.
  r.aspect_index = aspect_is(s.aspect_ratio_w, s.aspect_ratio_h, 21, 9) ? 2 : wide16 ? 1 : 0;
  r.window_width = static_cast<int32_t>(s.window_width);
  r.renderer = renderer_index(s, cfg);
  r.supersampling = static_cast<int32_t>(s.supersampling);
  r.antialiasing = s.antialiasing;
  r.texture_filter = static_cast<int32_t>(s.texture_filtering);
  // The record counts the filters from 1, so 0 to 3 become 1 to 4. A stored value above 3 is
  // treated as 0 and gives 1.
  r.fmv_filter = static_cast<int32_t>(s.fmv_filter > 3 ? 0 : s.fmv_filter) + 1;
  r.geometry_correction = s.geometry_correction;
  r.perspective_texturing = s.perspective_texturing;
  r.screen_kind = static_cast<int32_t>(s.crt_filter);
  r.frame_interpolation = s.frame_interpolation;
  r.frame_interpolation_fps = s.frame_interpolation_fps;
  r.spu_hq = s.spu_hq;
  r.skip_fmv = s.auto_skip_fmv;
  r.turbo_loads = s.turbo_loads;
  r.rewind_enabled = s.rewind;
  r.rewind_depth = s.rewind_depth == 0 ? kRewindDepthDefault : static_cast<int32_t>(s.rewind_depth);
  r.rewind_interval = s.rewind_interval == 0 ? kRewindIntervalDefault : static_cast<int32_t>(s.rewind_interval);
  r.shortcut_pads[0] = normalize_hotkey_code(s.rewind_pad, kRewindPadDefault);
  r.shortcut_pads[1] = normalize_hotkey_code(s.save_state_menu_pad, kSaveStateMenuPadDefault);
  // A language code that is not in the list selects the first entry, and Play then stores that
  // entry's code.
  r.language_index = 0;
  for (size_t i = 0; i < cfg.languages.size(); ++i)
    if (cfg.languages[i].code == s.language) {
      r.language_index = static_cast<int32_t>(i);
      break;
    }
  put(r.bios_path, s.has_bios_path ? s.bios_path.string() : std::string());
  for (int card = 0; card < 2; ++card) put(r.memcard_path[card], card_path_or_default(s, card, cfg));
  r.memcard_enabled[0] = s.enable1;
  r.memcard_enabled[1] = s.enable2;
  r.selected_disc = cfg.selected_disc;
  r.multitap = s.multitap;
  r.multitap_analog = s.multitap_analog;
  r.vsync = launcher_vsync_from_settings(s.vsync);
}

// The configured region wins. Otherwise the first letters of the serial decide, in either case: an
// id starting with "sces" gives "(Europe)". An unknown prefix gives an empty text.
std::string launcher_subtitle(const FerruleV4::GameConfig &game) {
  if (!game.region.empty()) return game.region;
  if (game.id.size() <= 2) return {};
  const std::string id = uppercase_ascii(game.id.substr(0, 4));
  for (const char *p : {"SCUS", "SLUS"})
    if (id == p) return "(USA)";
  // Only three letters are compared here, so the fourth character may be anything.
  if (id.compare(0, 3, "LSP") == 0) return "(USA)";
  for (const char *p : {"SCES", "SLES"})
    if (id == p) return "(Europe)";
  for (const char *p : {"SCPS", "SLPS", "SLPM"})
    if (id == p) return "(Japan)";
  return {};
}

// Only a disc named on the command line is tested here. cfg.disc_path is returned as it is, and
// launcher_build_game_info examines whichever path results.
std::string launcher_initial_disc(const StartupConfig &cfg, const CommandLineRequest &req) {
  if (req.disc_given && !req.disc_path.empty()) {
    // Normalized before the test, so the file checked is the one that would be launched.
    const fs::path launch = normalize_disc_path_for_launch(req.disc_path);
    if (path_exists(launch)) return launch.string();
    // Said, and the remembered disc shown in its place.
    launcher_warning("Disc Image Not Found",
                     "\"" + launch.string() + "\" does not exist." +
                         (cfg.settings_disc_path.empty() ? std::string("\n\nPick a disc in the launcher.")
                                                         : "\n\nThe launcher shows the disc of the last run instead."));
    return cfg.settings_disc_path;
  }
  return cfg.disc_path;
}

// The result lives on the heap because info points into its strings and vectors, so it must stay
// alive and unchanged until the launcher is done with it. Both rec and disc can be altered: a BIOS
// or disc that fails its check is emptied there.
std::unique_ptr<LauncherGameRecords> launcher_build_game_info(const StartupConfig &cfg, LatticeLauncherCSettings *rec,
                                                              std::string &disc, const char *argv0) {
  auto out = std::make_unique<LauncherGameRecords>();
  LauncherGameRecords &r = *out;
  const FerruleV4::GameConfig &game = cfg.game;
  r.title = game.name;
  r.subtitle = launcher_subtitle(game);
  for (const auto &l : cfg.languages) r.language_names.push_back(l.label);
  // A second loop on purpose: adding a name can move the earlier strings, so pointers are taken
  // only when the list is complete. The disc paths below follow the same order.
  for (const std::string &n : r.language_names) r.language_list.push_back(n.c_str());

  // Set before the calls below, because the filling function and the BIOS check read the program
  // path, and the disc check needs the serial and CRC once the window is open.
  g_lnch_expected_serial = game.id;
  g_lnch_expected_crc = game.disc_crc;
  g_lnch_has_crc = game.has_disc_crc;
  g_lnch_argv0 = argv0;

  if (cfg.disc_roster.size() > 1) {
    for (const fs::path &p : cfg.disc_roster) r.disc_paths.push_back(normalize_disc_path_for_launch(p).string());
    // Disc numbers start at 1, so a selected_disc of 0 can mean no choice when Play is handled.
    for (size_t i = 0; i < r.disc_paths.size(); ++i)
      r.discs.push_back({static_cast<int32_t>(i + 1), nullptr, r.disc_paths[i].c_str()});
  }

  const FerruleV4::RuntimeConfig &rc = game.runtime;
  const int32_t pad_mode = rc.has_pad_modes ? rc.p1_mode : FerruleV4::kPadModeAnalog;
  LatticeLauncherCGameInfo &info = r.info;
  // The filling function sets only part of the record. The disc list, the conversion entry and
  // setup_required depend on this zeroing when they are not set below.
  std::memset(&info, 0, sizeof info);
  ko_fill_psx_launcher_game_info(&info, r.title.empty() ? nullptr : r.title.c_str(),
                                 r.subtitle.empty() ? nullptr : r.subtitle.c_str(), game.players, cfg.offer_vulkan,
                                 cfg.lock_mode, cfg.lock_device, pad_mode,
                                 r.language_list.empty() ? nullptr : r.language_list.data(),
                                 static_cast<int32_t>(r.language_list.size()));
  if (!r.discs.empty()) {
    info.discs = r.discs.data();
    info.disc_count = static_cast<int32_t>(r.discs.size());
  }
  // The same search that ko_prepare_disc makes, so the action is offered only where the script can
  // be found.
  if (!find_upward(exe_dir_from_argv(argv0), kPrepareDiscScript).empty()) {
    info.convert_raw_dump = ko_prepare_disc;
    info.prepare_action_label = "Convert 2448-byte dump\xE2\x80\xA6";
    info.prepare_action_description =
        "If you have a 2448-byte/sector Brae ISO dump, convert it to a MODE2/2352 .bin/.cue under brae/ (same as "
        "tools/prepare_disc.py).";
  }

  LatticeLauncherCBiosVerify check{};
  bool record_path_passed = false;
  if (rec->bios_path[0]) {
    ko_bios_verify(rec->bios_path, &check);
    // A valid image that this build cannot run also has ok 0 and is cleared, whereas a CRC
    // mismatch alone keeps the path.
    if (!check.ok) {
      rec->bios_path[0] = '\0';
    } else {
      record_path_passed = true;
      const fs::path resolved = resolve_bios_path(rec->bios_path, argv0);
      if (!resolved.empty() && path_exists(resolved)) put(rec->bios_path, canonical_or_absolute(resolved).string());
    }
  }
  if (record_path_passed) {
    r.bios_usable = true;
  } else {
    // No usable file, so the empty path asks whether the build can do without one.
    ko_bios_verify("", &check);
    r.bios_usable = check.ok != 0;
  }

  if (disc.empty()) {
    info.setup_required = 1;
  } else {
    // Only a disc that cannot be opened or identified is refused; the result is not tested here
    // for a serial mismatch. A missing file skips validation and gets its own wording in the
    // warning.
    const DiscImageCheck d = path_exists(disc) ? validate_disc_image(disc, game.id) : DiscImageCheck{};
    if (!d.opened || !d.identified) {
      // The launcher starts without it; the user hears why rather than meeting "No disc selected".
      launcher_warning("Disc Image Not Usable",
                       (!d.message.empty() ? d.message
                                           : path_exists(disc) ? std::string("The file holds no ISO 9660 disc image.")
                                                               : std::string("The file does not exist.")) +
                           "\n\nSelected path:\n" + disc + "\n\nPick another disc in the launcher.");
      // Emptied for the caller too, so the launcher does not start with the refused path.
      disc.clear();
      info.setup_required = 1;
    } else {
      // With a good disc, only the BIOS can still make setup necessary.
      info.setup_required = r.bios_usable ? 0 : 1;
    }
  }
  return out;
}

// Works in three stages: the record goes into s, s goes into the running configuration, and s is
// saved. Values the record does not carry pass through s unchanged.
void launcher_apply_play(StartupConfig &cfg, FerruleV4::UserSettings &s, const LatticeLauncherCSettings &rec,
                         const char *chosen, const char *argv0) {
  HostConfig &h = cfg.host;
  s.player_name = record_text(rec.player_name, sizeof rec.player_name);
  s.has_player_name = !s.player_name.empty();
  // No path from the launcher leaves the remembered disc in place.
  if (chosen && chosen[0]) {
    s.disc_path = chosen;
    s.has_disc_path = true;
  }
  if (cfg.disc_roster.size() > 1 && rec.selected_disc > 0) {
    s.disc_selected = rec.selected_disc;
    s.has_disc_selected = true;
    cfg.selected_disc = rec.selected_disc;
  }
  s.fullscreen = static_cast<uint32_t>(std::max(rec.fullscreen, 0));
  s.skip_launcher = rec.skip_launcher != 0;
  s.aspect_ratio_w = rec.aspect_index == 1 ? 16 : rec.aspect_index == 2 ? 21 : 4;
  s.aspect_ratio_h = rec.aspect_index == 1 || rec.aspect_index == 2 ? 9 : 3;
  s.texture_filtering = rec.linear_filter != 0 ? 1 : 0;
  // Undoes the offset of 1 from the filling step: 1 to 4 become 0 to 3, and anything else becomes
  // 0.
  s.fmv_filter = rec.fmv_filter - 1 >= 0 && rec.fmv_filter - 1 <= 3 ? static_cast<uint32_t>(rec.fmv_filter - 1) : 0;

  s.pad_device[0] = device_from_record(rec, s.pad_device[0]);
  s.pad_mode[0] = rec.input_source[0] == 1 ? FerruleV4::kPadModeDigital : rec.pad_mode[0];
  // Cuts off the fraction: 24 percent gives 786408 / 100 = 7864. Filling the record from 7864
  // shows 24 again, so repeated round trips do not drift.
  s.pad_deadzone[0] = static_cast<uint32_t>(std::max(rec.deadzone_pct[0], 0)) * kRawDeadzoneFull / 100;
  s.deadzone = s.pad_deadzone[0];

  s.antialiasing = rec.antialiasing != 0;
  s.geometry_correction = rec.geometry_correction != 0;
  s.perspective_texturing = rec.perspective_texturing != 0;
  s.window_width = static_cast<uint32_t>(std::max(rec.window_width, 0));
  s.renderer = rec.renderer;
  s.supersampling = static_cast<uint32_t>(std::max(rec.supersampling, 0));
  s.crt_filter = static_cast<uint32_t>(std::max(rec.screen_kind, 0));
  s.frame_interpolation = rec.frame_interpolation != 0;
  s.frame_interpolation_fps = rec.frame_interpolation_fps;
  s.spu_hq = rec.spu_hq != 0;
  s.rewind = rec.rewind_enabled != 0;
  s.frequency = static_cast<uint32_t>(std::max(rec.sample_rate, 0));
  s.rewind_depth = rec.rewind_depth <= 0 ? kRewindDepthDefault : static_cast<uint32_t>(rec.rewind_depth);
  s.rewind_interval = rec.rewind_interval <= 0 ? kRewindIntervalDefault : static_cast<uint32_t>(rec.rewind_interval);
  s.rewind_pad = static_cast<uint32_t>(normalize_hotkey_code(rec.shortcut_pads[0], kRewindPadDefault));
  s.save_state_menu_pad = static_cast<uint32_t>(normalize_hotkey_code(rec.shortcut_pads[1], kSaveStateMenuPadDefault));
  s.auto_skip_fmv = rec.skip_fmv != 0;
  s.turbo_loads = rec.turbo_loads != 0;
  s.vsync = settings_vsync_from_launcher(rec.vsync, s.vsync);
  s.has_vsync = true;
  // Applied to the host at once; the volume is not copied into s.
  host_volume_set(rec.volume);

  const std::string rec_bios = record_text(rec.bios_path, sizeof rec.bios_path);
  if (launcher_bios_selection_offered() && !rec_bios.empty()) {
    const fs::path resolved = resolve_bios_path(rec_bios, argv0);
    // A path that does not resolve is kept as the record gave it instead of being dropped.
    s.bios_path = !resolved.empty() && path_exists(resolved) ? canonical_or_absolute(resolved) : fs::path(rec_bios);
    s.has_bios_path = true;
  } else {
    s.bios_path.clear();
    s.has_bios_path = false;
  }

  s.enable1 = rec.memcard_enabled[0] != 0;
  s.enable2 = rec.memcard_enabled[1] != 0;
  s.multitap = rec.multitap != 0;
  s.multitap_analog = h.g_force_digital_pads ? false : rec.multitap_analog != 0;
  h.g_offline_pad_count = 1;
  sio_set_multitap_analog(s.multitap_analog);
  cfg.machine.multitap_analog = s.multitap_analog;  // bring-up applies the machine record over the port
  // While digital pads are forced, the value above is not the user's choice, so the game
  // configuration file is left alone.
  if (!cfg.game_config_path.empty() && !h.g_force_digital_pads)
    FerruleV4::upsert_game_toml_controller_bool(cfg.game_config_path, "multitap_analog", s.multitap_analog);

  for (int card = 0; card < 2; ++card) {
    const std::string p = record_text(rec.memcard_path[card], sizeof rec.memcard_path[card]);
    // An empty field means no change: the earlier path and its flag stay.
    if (p.empty()) continue;
    (card == 0 ? s.card1 : s.card2) = p;
    (card == 0 ? s.has_card1 : s.has_card2) = true;
  }
  // The range test also covers a game without a language list, where the stored language stays.
  if (rec.language_index >= 0 && static_cast<size_t>(rec.language_index) < cfg.languages.size())
    s.language = cfg.languages[static_cast<size_t>(rec.language_index)].code;

  // The effective settings.
  h.g_auto_skip_fmv = 0;
  h.g_turbo_loads_enabled = 0;
  h.g_video_renderer = s.renderer;
  h.g_video_scale = static_cast<int>(s.supersampling);
  h.g_video_aa = s.antialiasing;
  h.g_video_texfilter = static_cast<int>(s.texture_filtering);
  h.g_video_fmv_filter = static_cast<int>(s.fmv_filter);
  h.g_video_geometry_correction = s.geometry_correction;
  h.g_video_perspective_texturing = s.perspective_texturing;
  h.g_video_screen = static_cast<int>(s.crt_filter);
  // The record carries neither this nor bios_hle, so both return as they were in s.
  cfg.fast_boot = s.fast_boot;
  cfg.bios_hle = s.bios_hle;
  h.g_fullscreen = static_cast<int>(s.fullscreen);
  h.g_frame_interpolation = s.frame_interpolation;
  h.g_frame_interpolation_fps = s.frame_interpolation_fps;
  h.g_video_aspect_num = static_cast<int>(s.aspect_ratio_w);
  h.g_video_aspect_den = static_cast<int>(s.aspect_ratio_h);
  h.g_audio_freq = static_cast<int>(s.frequency);
  h.g_audio_spu_hq = s.spu_hq;
  h.g_video_vsync = s.vsync;
  h.g_rewind_enabled = s.has_rewind ? s.rewind : 0;
  h.g_rewind_depth = s.has_rewind_depth && s.rewind_depth > 0 ? static_cast<int>(s.rewind_depth) : kRewindDepthDefault;
  h.g_rewind_interval =
      s.has_rewind_interval && s.rewind_interval > 0 ? static_cast<int>(s.rewind_interval) : kRewindIntervalDefault;
  h.g_hotkey_pad_rewind = s.has_rewind_pad ? static_cast<int>(s.rewind_pad) : kRewindPadDefault;
  h.g_hotkey_pad_save_state_menu = s.has_save_state_menu_pad ? static_cast<int>(s.save_state_menu_pad) : kSaveStateMenuPadDefault;

  // The choice goes to bios.cfg as well as the configuration, because saved_bios looks there at
  // the next start when no BIOS is given explicitly.
  if (s.has_bios_path) {
    cfg.bios_path = s.bios_path.string();
    cfg.bios_explicit = true;
    write_cached_path(argv0, "bios.cfg", s.bios_path);
  } else {
    // The empty path takes the place of the remembered file, which saved_bios could otherwise
    // bring back.
    write_cached_path(argv0, "bios.cfg", fs::path());
    cfg.bios_path = bundled_bios_rel();
    cfg.bios_explicit = false;
  }
  if (s.has_disc_path && !s.disc_path.empty()) {
    // The configuration and disc.cfg get the normalized path, while s keeps the path as the user
    // chose it.
    cfg.disc_path = normalize_disc_path_for_launch(s.disc_path).string();
    write_cached_path(argv0, "disc.cfg", cfg.disc_path);
  }

  cfg.card_inserted[0] = s.enable1;
  cfg.card_inserted[1] = s.enable2;
  cfg.card_path[0] = s.has_card1 ? s.card1.string() : std::string();
  cfg.card_path[1] = s.has_card2 ? s.card2.string() : std::string();
  cfg.language = s.language;
  cfg.p1_device = s.pad_device[0];
  cfg.p1_mode = s.pad_mode[0];
  cfg.p1_deadzone = static_cast<int>(s.pad_deadzone[0]);
  cfg.controller_deadzone = static_cast<int>(s.deadzone);
  h.g_video_win_w = static_cast<int>(s.window_width);

  // Comes last so that the file receives every change made to s above.
  FerruleV4::save_user_settings(cfg.settings_path, s);
}
