// The configuration layers of start-up, in the order main applies them.
#include "app/config_layers.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "app/bios_select.h"
#include "app/disc_boot_exe.h"
#include "app/disc_select.h"
#include "app/launcher_host.h"
#include "app/runtime_files.h"
#include "cdrom/vsync_query_hle.h"
#include "config/game_options.h"
#include "core/cpu/psx_fiber.h"
#include "core/env_switches.h"
#include "core/gte/gte_adjust.h"
#include "core/psx_cycles.h"
#include "core/ramcode_hooks.h"
#include "core/sio/sio.h"
#include "frontend/frame_pacing.h"
#include "frontend/host_mod_hooks.h"
#include "frontend/host_settings.h"
#include "gpu/gpu_widescreen.h"
#include "mods/mod_runtime.h"
#include "mods/text_xlate.h"
#include "ramcode/precise_slice.h"
#include "render/render_backends.h"

namespace fs = std::filesystem;

namespace {

// Used by apply_settings_video when a stored pad hotkey is out of range. Both values are above
// 1000, so normalize_hotkey_code would itself accept them.
constexpr int kHotkeyRewindDefault = 1272;
constexpr int kHotkeySaveStateMenuDefault = 2040;
// Drops the top three address bits, so the cached and uncached views of the same memory compare
// equal: 0x80010000 and 0xA0010000 both become 0x00010000.
constexpr uint32_t kGuestPhysMask = 0x1FFFFFFF;

// The game.toml values that go straight into the host configuration.
void apply_game_video(HostConfig &h, const FerruleV4::RuntimeConfig &rc) {
  // Most of these values carry no "has" flag, so the parsed ones, defaults included, overwrite the
  // host record. apply_settings_video later replaces those the user has set.
  h.g_video_scale = static_cast<int>(rc.supersampling);
  // A width of zero or less means game.toml states none: the record keeps its own width and is not
  // marked as explicitly sized.
  if (rc.window_width > 0) {
    h.g_video_win_w = static_cast<int>(rc.window_width);
    h.g_video_win_w_explicit = 1;
  }
  h.g_video_pgxp_tolerance = static_cast<float>(rc.pgxp_tolerance);
  h.g_video_aa = rc.antialiasing;
  h.g_video_texfilter = static_cast<int>(rc.texture_filtering);
  h.g_video_fmv_filter = static_cast<int>(rc.fmv_filter);
  h.g_video_geometry_correction = rc.geometry_correction;
  h.g_video_perspective_texturing = rc.perspective_texturing;
  h.g_video_pgxp_cpu_mode = rc.pgxp_cpu_mode;
  h.g_video_renderer = static_cast<int>(rc.renderer);
  h.g_video_screen = static_cast<int>(rc.crt_filter);
  h.g_video_aspect_num = static_cast<int>(rc.aspect_ratio_w);
  h.g_video_aspect_den = static_cast<int>(rc.aspect_ratio_h);
  h.g_low_latency_input = rc.low_latency_input;
  h.g_video_vsync = rc.vsync;
  h.g_frame_interpolation = rc.frame_interpolation;
  h.g_frame_interpolation_fps = rc.frame_interpolation_fps;
  h.g_fmv_skip_total_table = rc.fmv_skip_total_table;
  h.g_fmv_skip_movie_id = rc.fmv_skip_movie_id;
  // Zero stands for "not given" here and leaves the record's own value in place.
  if (rc.fmv_skip_end_total != 0) h.g_fmv_skip_end_total = rc.fmv_skip_end_total;
  h.g_fmv_skip_no_xa = rc.fmv_skip_no_xa;
  h.g_fmv_skip_no_xa_hold = rc.fmv_skip_no_xa_hold;
}

int32_t count_of(size_t n) { return static_cast<int32_t>(n); }

// One array per member of a list of records, in list order.
template <typename Record, typename Member>
std::vector<Member> member_array(const std::vector<Record> &records, Member Record::*member) {
  // Turns a list of structs into the parallel arrays that the engine's setters take. Entry i of
  // each array made from the same list belongs to record i, so one count serves them all, and no
  // entry may be filtered out of just one array.
  std::vector<Member> out;
  out.reserve(records.size());
  for (const Record &r : records) out.push_back(r.*member);
  return out;
}

// game.toml's [widescreen] handed to the widescreen engine, in the engine's configuration order.
void apply_game_widescreen(const FerruleV4::GameConfig &g) {
  // Writes straight to the engine's globals and setters, not to a record. It is therefore called
  // from apply_startup_config, and apply_game only sets the flag that asks for it.
  g_ws_anchor_addr = g.widescreen_sprite_anchor_addr;
  g_ws_hud_sprt = g.widescreen_hud_sprt_squash;
  gpu_ws_set_auto_ui_squash(g.widescreen_auto_ui_squash);
  gpu_ws_set_full_2d(g.widescreen_full_2d);
  gpu_ws_bg2d_configure(g.widescreen_bg2d_layer_base, g.widescreen_bg2d_ring_base, g.widescreen_bg2d_map_size_addr,
                        g.widescreen_bg2d_layer_stride_addr, g.widescreen_bg2d_ring_cols, g.widescreen_bg2d_layer_count,
                        g.widescreen_bg2d_layer_struct_stride, g.widescreen_bg2d_packet_cap);
  gpu_ws_set_gte_game_mode(g.widescreen_gte_game_mode);
  gpu_ws_set_precise_nclip(g.widescreen_precise_nclip);
  gpu_ws_set_gameplay_state_gate(g.widescreen_gameplay_state_addr, g.widescreen_gameplay_state_values.data(),
                                 count_of(g.widescreen_gameplay_state_values.size()));
  gpu_ws_set_non_gameplay_state_gate(g.widescreen_non_gameplay_state_addr, g.widescreen_non_gameplay_state_values.data(),
                                     count_of(g.widescreen_non_gameplay_state_values.size()));
  g_ws_native_wide = g.widescreen_native_wide;
  gpu_ws_set_nw_hud_corners(g.widescreen_nw_hud_corners);
  gpu_ws_set_nw_left_hud_packet_range(g.widescreen_nw_left_hud_packet_lo, g.widescreen_nw_left_hud_packet_hi);
  gpu_ws_set_nw_backdrop(g.widescreen_nw_backdrop);
  gpu_ws_set_nw_flat_backdrop(g.widescreen_nw_flat_backdrop);
  gpu_ws_set_nw_phase_backdrop(g.widescreen_nw_phase_backdrop);
  gpu_ws_set_nw_textured_edges(g.widescreen_nw_textured_edges, static_cast<int32_t>(g.widescreen_nw_textured_edge_scale));
  // The sense is inverted: asking for the full mirror turns the fast path off.
  gl_renderer_set_wide_fast(!g.widescreen_nw_full_mirror);

  using FerruleV4::WidescreenSignedBoundSite;
  const auto bound_addrs = member_array(g.widescreen_signed_x_bound, &WidescreenSignedBoundSite::address);
  const auto bound_expected = member_array(g.widescreen_signed_x_bound, &WidescreenSignedBoundSite::expected);
  gpu_ws_set_signed_x_bound_sites(bound_addrs.data(), bound_expected.data(), count_of(bound_addrs.size()));
  gpu_ws_set_clear_reveal(g.widescreen_clear_reveal);
  gpu_ws_set_cull_guard_pixels(static_cast<int32_t>(g.widescreen_cull_guard_pixels));
  gpu_ws_set_activation_guard_pixels(static_cast<int32_t>(g.widescreen_cull_activation_guard_pixels));
  gpu_ws_set_explicit_cull_sites(g.widescreen_cull_bias_sites.data(), count_of(g.widescreen_cull_bias_sites.size()),
                                 g.widescreen_cull_slti_sites.data(), count_of(g.widescreen_cull_slti_sites.size()),
                                 g.widescreen_cull_range_sites.data(), count_of(g.widescreen_cull_range_sites.size()));
  // Shortens the calls to those setters that take nothing but a pointer and a count.
  auto list = [](void (*set)(const uint32_t *, int32_t), const std::vector<uint32_t> &sites) {
    set(sites.data(), count_of(sites.size()));
  };
  list(gpu_ws_set_slti_lower_cull_sites, g.widescreen_cull_slti_lower_sites);
  list(gpu_ws_set_negsub_cull_sites, g.widescreen_cull_negsub_sites);
  list(gpu_ws_set_vxrange_cull_sites, g.widescreen_cull_vxrange_sites);
  list(gpu_ws_set_depth_cull_sites, g.widescreen_cull_depth_sites);
  list(gpu_ws_set_plane_nx_sites, g.widescreen_cull_plane_nx_sites);
  list(gpu_ws_set_xclip_load_sites, g.widescreen_cull_xclip_load_sites);

  using FerruleV4::WidescreenCullKeepSite;
  const auto keep_addrs = member_array(g.widescreen_cull_keep, &WidescreenCullKeepSite::address);
  const auto keep_expected = member_array(g.widescreen_cull_keep, &WidescreenCullKeepSite::expected);
  const auto keep_results = member_array(g.widescreen_cull_keep, &WidescreenCullKeepSite::result);
  gpu_ws_set_cull_keep_sites(keep_addrs.data(), keep_expected.data(), keep_results.data(), count_of(keep_addrs.size()));
  using FerruleV4::WidescreenAngleSite;
  const auto angle_addrs = member_array(g.widescreen_cull_angle, &WidescreenAngleSite::address);
  const auto angle_expected = member_array(g.widescreen_cull_angle, &WidescreenAngleSite::expected);
  gpu_ws_set_angle_sites(angle_addrs.data(), angle_expected.data(), count_of(angle_addrs.size()));

  using Cone = FerruleV4::WidescreenAspectConeSite;
  const auto &cones = g.widescreen_aspect_cone_sites;
  const auto cone_addrs = member_array(cones, &Cone::address);
  const auto cone_expected = member_array(cones, &Cone::expected);
  // These two arrays are built by hand because their values change type on the way: the threshold
  // is cast to a signed 32-bit number and the guard flag becomes 1 or 0. They are filled in list
  // order, so they still line up with the member_array results.
  std::vector<int32_t> cone_cos;
  std::vector<uint32_t> cone_guard;
  for (const Cone &c : cones) {
    cone_cos.push_back(static_cast<int32_t>(c.cosine_threshold));
    cone_guard.push_back(c.queue_guard ? 1u : 0u);
  }
  const auto cone_obj = member_array(cones, &Cone::object_reg);
  const auto cone_x = member_array(cones, &Cone::x_reg);
  const auto cone_y = member_array(cones, &Cone::y_reg);
  const auto cone_z = member_array(cones, &Cone::z_reg);
  const FerruleV4::WidescreenAspectConeSettings &cs = g.widescreen_aspect_cone;
  // Eight parallel arrays share the single count of cones.size(); the settings that follow apply
  // to the whole group and not to one site.
  gpu_ws_set_aspect_cone(cone_addrs.data(), cone_expected.data(), cone_cos.data(), cone_obj.data(), cone_x.data(),
                         cone_y.data(), cone_z.data(), cone_guard.data(), count_of(cones.size()), cs.forward_addr,
                         cs.object_type_offset, static_cast<int32_t>(cs.hysteresis_pixels),
                         static_cast<int32_t>(cs.queue_reserve), cs.queue_count_addrs, cs.queue_capacities,
                         cs.queue_type_masks);
  gte_ws_configure_dome_sites(g.widescreen_dome_call_sites.data(), count_of(g.widescreen_dome_call_sites.size()));
  gpu_ws_set_auto_hooks(g.widescreen_cull_auto_screen_x, g.widescreen_cull_auto_backdrop);

  std::vector<int32_t> imm_w(g.widescreen_cull_screen_w_imms.begin(), g.widescreen_cull_screen_w_imms.end());
  std::vector<int32_t> imm_h(g.widescreen_cull_screen_h_imms.begin(), g.widescreen_cull_screen_h_imms.end());
  // One filled list is enough to make the call, and the other then goes in with a count of 0. With
  // both empty the setter is not called at all, so the engine keeps what it has.
  if (!imm_w.empty() || !imm_h.empty())
    gpu_ws_set_cull_imms(imm_w.data(), count_of(imm_w.size()), imm_h.data(), count_of(imm_h.size()));
  if (!g.widescreen_backdrop_x_sites.empty())
    psx_ws_set_backdrop_sites(g.widescreen_backdrop_x_sites.data(), count_of(g.widescreen_backdrop_x_sites.size()));
}

void apply_game_controller(StartupConfig &cfg, const FerruleV4::RuntimeConfig &rc) {
  // Mode 1 is the default when game.toml names no pad modes. layer_user_settings_from uses the
  // same default when it works out the game's mode again, so the two must agree.
  cfg.p1_mode = rc.has_pad_modes ? rc.p1_mode : 1;
  if (rc.has_p1_device) cfg.p1_device = rc.p1_device;
  cfg.lock_mode = rc.lock_mode;
  cfg.lock_device = rc.lock_device;
  // One game.toml value feeds both dead zones. The user's settings can set them apart again, since
  // each has a key of its own there.
  if (rc.has_deadzone) cfg.p1_deadzone = cfg.controller_deadzone = static_cast<int>(rc.deadzone);
  if (rc.has_anti_deadzone) cfg.anti_deadzone = static_cast<int>(rc.anti_deadzone);
  // The record holds a yes or no answer to "is it port 2": a value of 2 stores true, 1 stores
  // false. With the key absent the field stays unset and apply_startup_config leaves the port
  // alone.
  if (rc.has_multitap_port) cfg.machine.multitap_port = rc.multitap_port == 2;
  if (rc.has_multitap_analog) {
    cfg.multitap_analog = rc.multitap_analog;
    cfg.machine.multitap_analog = cfg.multitap_analog;
  } else {
    // Only the start-up value takes the default; the machine record stays unset, so on its own
    // this does not make apply_startup_config call the multitap setter.
    cfg.multitap_analog = true;
  }
  cfg.machine.legacy_pad_config = rc.legacy_pad_config;
}

// A number whose base follows its prefix, as strtoul reads it in base 0.
bool parse_prefixed(const char *text, uint32_t &out) {
  // Base 0 reads "0x98000" as hexadecimal, "010" as octal 8 and "12" as decimal. Text without a
  // leading number leaves end at the start; the function then returns false and out is untouched.
  char *end = nullptr;
  const unsigned long v = std::strtoul(text, &end, 0);
  if (end == text) return false;
  out = static_cast<uint32_t>(v);
  return true;
}

// The floor and the text's low end as the record holds them; a value it leaves unset stays the
// machine's own.
void apply_overlay_region(MachineConfig &m, const FerruleV4::GameConfig &game) {
  // The floor is offered up to three times, from the end of the game's text, from game.toml and
  // from the environment, and the last accepted one wins. A refused value changes nothing, so the
  // one accepted before it stays.
  std::optional<uint32_t> &floor = m.g_overlay_region_floor;
  // A floor past the end of RAM would put the overlay region's pages beyond the page bitmaps.
  auto take_floor = [&floor](uint32_t v, const char *from) {
    if (v <= 0x200000) {
      floor = v;
      return;
    }
    std::fprintf(stderr, "ferrule: overlay region floor 0x%X (%s) lies past the end of RAM (0x200000); not used\n", v,
                 from);
  };
  // With a load address of 0x80010000 and a text size of 0x88000 the sum is 0x80098000, which the
  // mask turns into 0x98000. That is above 0x10000, so it is offered as the floor.
  const uint32_t end = (game.load_address + game.text_size) & kGuestPhysMask;
  if (end > 0x10000) take_floor(end, "game text end");
  const uint32_t lo = game.load_address & kGuestPhysMask;
  // The low end is recorded only if it lies above 0x10000 and below the floor known at this point,
  // which is the text end or, failing that, the machine's current one. A game loaded at 0x80010000
  // gives exactly 0x10000 and records nothing. The overrides below come later and do not affect
  // this test.
  if (lo > 0x10000 && lo < floor.value_or(g_overlay_region_floor)) m.g_text_image_lo = lo;
  auto override_floor = [&take_floor](uint32_t v) {
    // The mask test drops values whose physical address is below 0x10000, zero among them, without
    // a message. 0x80098000 passes and is offered as 0x98000; 0x80300000 passes too, but
    // take_floor refuses 0x300000 and reports it.
    if (v & 0x1FFF0000) take_floor(v & kGuestPhysMask, "overlay_region_floor");
  };
  if (game.runtime.has_overlay_region_floor) override_floor(game.runtime.overlay_region_floor);
  if (const char *env = psx_env_text(PSX_ENV_OVERLAY_REGION_FLOOR)) {
    uint32_t v = 0;
    if (parse_prefixed(env, v)) override_floor(v);
  }
  // Nothing has reached the machine yet, so an unset field is printed as the machine's current
  // value, which is the one that will stay in force.
  std::printf("ferrule: overlay_region_floor = 0x%05X (game text end), text_image_lo = 0x%05X\n",
              floor.value_or(g_overlay_region_floor), m.g_text_image_lo.value_or(g_text_image_lo));
}

// Spreads the parsed game.toml over the start-up, host and machine records. Most of it waits there
// for later layers and apply_startup_config, but the netplay disc expectations, the per-disc
// tables and the text translation are set up at once.
void apply_game(StartupConfig &cfg) {
  const FerruleV4::GameConfig &game = cfg.game;
  const FerruleV4::RuntimeConfig &rc = game.runtime;
  HostConfig &h = cfg.host;
  MachineConfig &m = cfg.machine;
  h.g_offline_pad_count = 1;

  // Clearing the whole struct first keeps values from an earlier game out of fields that are not
  // assigned below.
  g_netplay_disc_expect = {};
  g_netplay_disc_expect.require_cue = game.netplay_require_cue;
  g_netplay_disc_expect.required_tracks = game.netplay_required_tracks;
  g_netplay_disc_expect.check_leadout = game.has_netplay_required_leadout_lba;
  g_netplay_disc_expect.required_leadout_lba = game.netplay_required_leadout_lba;
  g_netplay_disc_expect.required_disc_fp = game.netplay_required_disc_fp;
  cfg.netplay_local_viewport = game.netplay_local_viewport == "vertical_split";
  const std::string &aspect = game.netplay_local_viewport_aspect;
  // Maps the text to a code: "16:9" gives 1, "21:9" gives 2, "adaptive" gives 3, and other text,
  // an empty one included, gives 0.
  cfg.netplay_local_viewport_aspect = aspect == "16:9" ? 1 : aspect == "21:9" ? 2 : aspect == "adaptive" ? 3 : 0;

  cfg.disc_roster = game.discs;
  g_disc_serials.clear();
  g_disc_netplay_fps.clear();
  for (size_t i = 0; i < game.discs.size(); ++i) {
    const std::string key = disc_stem_key(game.discs[i]);
    // Serials and fingerprints are matched to discs by position. Either list may be shorter than
    // the roster or hold empty entries; such a disc simply gets no entry in the table.
    if (i < game.disc_serials.size() && !game.disc_serials[i].empty()) g_disc_serials[key] = game.disc_serials[i];
    if (i < game.netplay_required_disc_fps.size() && !game.netplay_required_disc_fps[i].empty())
      g_disc_netplay_fps[key] = game.netplay_required_disc_fps[i];
  }

  if (rc.has_memcard_dir) cfg.state_dir = rc.memcard_dir;
  if (rc.has_window_title) cfg.window_title = rc.window_title;
  text_xlate_init(game.project_root.string().c_str(), rc.language.c_str());
  cfg.language = rc.language;
  cfg.languages = rc.languages;

  if (rc.has_turbo_loads || rc.has_offer_turbo_loads)
    std::printf("ferrule: game.toml [runtime] %s%s%s is DEPRECATED and ignored; load acceleration is off unless the "
                "player enables the \"Fast Loading (host pacing)\" mod. Remove the key from game.toml.\n",
                rc.has_turbo_loads ? "turbo_loads" : "", rc.has_turbo_loads && rc.has_offer_turbo_loads ? " / " : "",
                rc.has_offer_turbo_loads ? "offer_turbo_loads" : "");
  if (rc.turbo_audio_sink) {
    // Two fields are set because the second is live and may be changed by a mod's load
    // acceleration; layer_after_mod_plan restores it from the first before the plugins run.
    h.g_turbo_audio_sink_config_enabled = h.g_turbo_audio_sink_enabled = 1;
    std::printf("ferrule: turbo_audio_sink enabled (opt-in)\n");
  }

  const char *idle_env = psx_env(PSX_ENV_IDLE_SKIP);
  // When the variable is present it decides alone, in both directions: a value starting with '1'
  // turns the skip on even if game.toml says no, and "0" turns it off even if game.toml says yes.
  const bool idle = idle_env ? idle_env[0] == '1' : rc.idle_skip;
  m.g_idle_skip_enabled = idle;
  std::printf("ferrule: idle_skip %s%s\n", idle ? "enabled" : "disabled", idle_env ? " (environment override)" : "");
  m.precise_slice_from_env = true;

  m.vsync_query_event_horizon_sites = game.vsync_query_event_horizon_sites;
  m.vsync_query_event_horizon_extra_sites = game.vsync_query_event_horizon_extra_sites;
  m.vsync_query_event_horizon_any = game.vsync_query_event_horizon_any;

  apply_game_video(h, rc);
  // Only a request: apply_startup_config reads it and then hands cfg.game to the widescreen
  // engine, so cfg.game must still be intact at that point.
  m.widescreen = true;
  // Has to be settled before the user's settings are layered, because apply_settings_video checks
  // it when the stored renderer is Vulkan.
  cfg.offer_vulkan = game.offer_vulkan || rc.offer_vulkan;
  h.g_audio_spu_hq = rc.spu_hq;
  h.g_auto_skip_fmv = rc.auto_skip_fmv;
  apply_game_controller(cfg, rc);

  if (psx_env_on(PSX_ENV_GL_FORCE_CPU_PRESENT)) h.g_gl_fbo_present = 0;

  cfg.fast_boot = rc.fast_boot;
  cfg.bios_hle = rc.bios_hle;
  cfg.bios_hle_keep_intro = rc.bios_hle_keep_intro;
  m.s_openbios_allowed = rc.openbios;
  m.hle_scheduler = rc.hle_scheduler;
  apply_overlay_region(m, game);

  cfg.overlay_cache = rc.overlay_cache;
  // The worker inputs, including the hash over the game configuration, are filled in only when the
  // cache is on; otherwise cfg.overlay keeps its defaults.
  if (cfg.overlay_cache) {
    OverlayWorkerInputs &o = cfg.overlay;
    o.project_root = game.project_root;
    o.native_blocks = rc.overlay_native_block;
    o.codegen_hash = FerruleV4::overlay_codegen_config_hash(game);
    o.backend = rc.overlay_backend;
    o.has_autocompile_cmd = rc.has_overlay_autocompile_cmd;
    o.autocompile_cmd = rc.overlay_autocompile_cmd;
    o.has_autocompile_cmd_tcc = rc.has_overlay_autocompile_cmd_tcc;
    o.autocompile_cmd_tcc = rc.overlay_autocompile_cmd_tcc;
    o.capture_history = rc.overlay_capture_history;
    o.capture_persist_dir = rc.overlay_capture_persist_dir;
  }
  std::printf("ferrule: loaded game config %s (%s, %s)\n", cfg.game_config_path.c_str(), game.name.c_str(),
              game.id.c_str());
}

// A settings.toml that does not parse is renamed to <name>.bad (replacing an older one).
void set_aside_broken_settings(const fs::path &path) {
  const fs::path bad = path.string() + ".bad";
  std::error_code ec;
  fs::remove(bad, ec);
  // The error_code forms report a failure without throwing, so start-up goes on. This call
  // overwrites the result of the remove, so ec tells only whether the rename worked, and the
  // message names the file accordingly.
  fs::rename(path, bad, ec);
  std::string text =
      "settings.toml has a TOML syntax error, so ALL settings in it were ignored this run (renderer, BIOS/disc paths, "
      "everything).\n\n";
  text += ec ? "The broken file was left at:\n" + path.string() : "The broken file was preserved as:\n" + bad.string();
  text += "\n\nFix the syntax error and restore the file, or set your options again from the launcher (a fresh "
          "settings.toml will be written).";
  launcher_warning("Settings file ignored", text);
}

void apply_settings_video(StartupConfig &cfg, const FerruleV4::UserSettings &s) {
  HostConfig &h = cfg.host;
  // Each value is taken only if settings.toml holds it, so an absent key leaves what game.toml or
  // the defaults put there. This is why the function has to run after layer_game_config.
  if (s.has_renderer) {
    h.g_video_renderer = s.renderer;
    // A settings file may ask for a renderer that this game does not offer; the run then falls
    // back to 1, OpenGL. Only the host record changes, while the stored setting in s stays as it
    // was.
    if (s.renderer == 2 && !cfg.offer_vulkan) {
      std::printf("ferrule: settings requested Vulkan, but this game does not offer Vulkan in the launcher; using "
                  "OpenGL.\n");
      h.g_video_renderer = 1;
    }
  }
  if (s.has_supersampling) h.g_video_scale = static_cast<int>(s.supersampling);
  if (s.has_antialiasing) h.g_video_aa = s.antialiasing;
  if (s.has_texture_filtering) h.g_video_texfilter = static_cast<int>(s.texture_filtering);
  if (s.has_fmv_filter) h.g_video_fmv_filter = static_cast<int>(s.fmv_filter);
  if (s.has_geometry_correction) h.g_video_geometry_correction = s.geometry_correction;
  if (s.has_perspective_texturing) h.g_video_perspective_texturing = s.perspective_texturing;
  if (s.has_crt_filter) h.g_video_screen = static_cast<int>(s.crt_filter);
  if (s.has_auto_skip_fmv) h.g_auto_skip_fmv = s.auto_skip_fmv;
  if (s.has_fullscreen) h.g_fullscreen = static_cast<int>(s.fullscreen);
  if (s.has_aspect_ratio) {
    h.g_video_aspect_num = static_cast<int>(s.aspect_ratio_w);
    h.g_video_aspect_den = static_cast<int>(s.aspect_ratio_h);
  }
  if (s.has_low_latency_input) h.g_low_latency_input = s.low_latency_input;
  if (s.has_vsync) h.g_video_vsync = s.vsync;
  if (s.has_frame_interpolation) h.g_frame_interpolation = s.frame_interpolation;
  if (s.has_frame_interpolation_fps) h.g_frame_interpolation_fps = s.frame_interpolation_fps;
  if (s.has_window_width) {
    h.g_video_win_w = static_cast<int>(s.window_width);
    // The width is stored in either case, but only a positive one marks the window as explicitly
    // sized.
    if (s.window_width > 0) h.g_video_win_w_explicit = 1;
  }
  if (s.has_fast_boot) cfg.fast_boot = s.fast_boot;
  if (s.has_bios_hle) cfg.bios_hle = s.bios_hle;
  if (s.has_turbo_loads && s.turbo_loads)
    std::printf("ferrule: settings.toml [video] turbo_loads = true is DEPRECATED and ignored; enable the \"Fast Loading "
                "(host pacing)\" mod instead. The stale key is dropped on the next settings save.\n");
  if (s.has_frequency) h.g_audio_freq = static_cast<int>(s.frequency);
  if (s.has_spu_hq) h.g_audio_spu_hq = s.spu_hq;
  if (s.has_rewind) h.g_rewind_enabled = s.rewind;
  if (s.has_rewind_depth) h.g_rewind_depth = static_cast<int>(s.rewind_depth);
  if (s.has_rewind_interval) h.g_rewind_interval = static_cast<int>(s.rewind_interval);
  // A code outside the accepted ranges falls back to the default, while a stored 0 is kept as 0.
  if (s.has_rewind_pad) h.g_hotkey_pad_rewind = normalize_hotkey_code(s.rewind_pad, kHotkeyRewindDefault);
  if (s.has_save_state_menu_pad)
    h.g_hotkey_pad_save_state_menu = normalize_hotkey_code(s.save_state_menu_pad, kHotkeySaveStateMenuDefault);
}

void apply_settings_paths(StartupConfig &cfg, const CommandLineRequest &req, const FerruleV4::UserSettings &s) {
  if (s.has_skip_launcher) cfg.skip_launcher = s.skip_launcher;
  // An empty name or lobby address counts as not set, so it cannot blank out a value that is
  // already there.
  if (s.has_player_name && !s.player_name.empty()) cfg.player_name = s.player_name;
  if (s.has_lobby_url && !s.lobby_url.empty()) cfg.lobby_url = s.lobby_url;
  // A BIOS from the command line wins. One taken from the settings is marked explicit too, so
  // later code cannot tell the two apart by this flag.
  if (s.has_bios_path && !cfg.bios_explicit && !s.bios_path.empty()) {
    cfg.bios_path = s.bios_path.string();
    cfg.bios_explicit = true;
  }
  // The settings' disc is remembered even when --disc overrides it; only the next line decides
  // which of the two is used for this run.
  if (s.has_disc_path) cfg.settings_disc_path = normalize_disc_path_for_launch(s.disc_path).string();
  if (s.has_disc_path && !req.disc_given) cfg.disc_path = cfg.settings_disc_path;

  const int roster = static_cast<int>(cfg.disc_roster.size());
  if (roster > 0) {
    cfg.selected_disc = 1;
    // selected_disc counts from 1. A stored choice beyond the roster is pulled back to its last
    // disc: 5 with three discs gives 3. A missing, zero or negative choice gives disc 1.
    if (s.has_disc_selected && s.disc_selected > 0) cfg.selected_disc = std::min(s.disc_selected, roster);
  }
  if (!req.disc_given && roster > 1) {
    const bool selected_in_range = s.has_disc_selected && s.disc_selected >= 1 && s.disc_selected <= roster;
    // The stored number picks a disc from the roster only if no path is set yet, so a disc path in
    // the settings comes first. The -1 turns the 1-based choice into an index, which the range
    // check above makes valid.
    if (selected_in_range && cfg.disc_path.empty()) {
      cfg.disc_path = normalize_disc_path_for_launch(cfg.disc_roster[s.disc_selected - 1]).string();
    } else if (!s.has_disc_selected && !cfg.disc_path.empty()) {
      // The opposite case: a path is known but no number is stored, so the roster is searched for
      // a disc with the same key. The first match wins; without one, selected_disc stays at 1.
      const std::string key = disc_stem_key(cfg.disc_path);
      for (int i = 0; i < roster; ++i)
        if (disc_stem_key(cfg.disc_roster[i]) == key) {
          cfg.selected_disc = i + 1;
          break;
        }
    }
  }

  if (s.has_memcard_dir) cfg.state_dir = s.memcard_dir;
  if (s.has_card1) cfg.card_path[0] = s.card1.string();
  if (s.has_card2) cfg.card_path[1] = s.card2.string();
  if (s.has_enable1) cfg.card_inserted[0] = s.enable1;
  if (s.has_enable2) cfg.card_inserted[1] = s.enable2;
  if (s.has_pad_device[0]) cfg.p1_device = s.pad_device[0];
  if (s.has_pad_mode[0]) cfg.p1_mode = s.pad_mode[0];
  if (s.has_pad_deadzone[0]) cfg.p1_deadzone = static_cast<int>(s.pad_deadzone[0]);
  if (s.has_deadzone) cfg.controller_deadzone = static_cast<int>(s.deadzone);
  if (s.has_multitap) cfg.multitap = s.multitap;
  if (s.has_multitap_analog) {
    // Both copies are written because the machine record is what apply_startup_config passes on;
    // changing only the start-up value would not reach the machine.
    cfg.multitap_analog = s.multitap_analog;
    cfg.machine.multitap_analog = cfg.multitap_analog;
  }
  if (s.has_language) cfg.language = s.language;
}

void reset_mod_owned_settings(HostConfig &h) {
  // Runs after game.toml and settings.toml, so it clears what either of them asked for. The
  // environment and the mod plugins come later and can still set these fields.
  if (h.g_auto_skip_fmv) {
    std::printf("ferrule: Skip FMVs is mod-owned on PSX; ignoring the legacy Settings value\n");
    h.g_auto_skip_fmv = 0;
  }
  if (h.g_frame_interpolation || h.g_frame_interpolation_fps) {
    std::printf("ferrule: Frame interpolation is mod-owned for this title; ignoring the legacy Settings value\n");
    h.g_frame_interpolation = 0;
    h.g_frame_interpolation_fps = 0;
  }
  // Any ratio other than exactly 4:3 is replaced, so 16:9 becomes 4:3. The message is printed
  // before the assignment so that it can show the rejected ratio.
  if (h.g_video_aspect_num != 4 || h.g_video_aspect_den != 3) {
    std::printf("ferrule: widescreen is mod-owned on PSX; clamping display aspect %d:%d -> 4:3\n", h.g_video_aspect_num,
                h.g_video_aspect_den);
    h.g_video_aspect_num = 4;
    h.g_video_aspect_den = 3;
  }
}

void apply_environment(HostConfig &h) {
  // A variable that is present replaces the layered value whether it turns the feature on or off;
  // atoi reads text without a leading number as 0.
  if (const char *v = psx_env(PSX_ENV_LOW_LATENCY_INPUT)) h.g_low_latency_input = std::atoi(v) != 0;
  if (const char *v = psx_env(PSX_ENV_VSYNC)) h.g_video_vsync = std::atoi(v);
  if (const char *v = psx_env(PSX_ENV_SMOOTH_60FPS)) h.g_smooth_60fps = std::atoi(v) != 0;
  if (const char *v = psx_env(PSX_ENV_FRAME_INTERPOLATION)) h.g_frame_interpolation = std::atoi(v) != 0;
  if (const char *v = psx_env(PSX_ENV_FRAME_INTERPOLATION_FPS)) {
    const int fps = std::atoi(v);
    // Only 0 or a rate of at least 90 is accepted. A value such as 60 is dropped without a message
    // and the earlier rate stays.
    if (fps == 0 || fps >= 90) h.g_frame_interpolation_fps = fps;
  }
}

// The --memcard-dir folder: absolute against the executable's folder, normalised, without a
// trailing separator (card paths are joined to it).
fs::path cli_state_dir(const CommandLineRequest &req, const char *argv0) {
  fs::path dir(req.memcard_dir);
  // With the executable in /opt/f, "saves/../cards/" becomes "/opt/f/saves/../cards/", is
  // normalised to "/opt/f/cards/" and ends as "/opt/f/cards". The working directory plays no part
  // in the join.
  if (dir.is_relative()) dir = exe_dir_from_argv(argv0) / dir;
  dir = dir.lexically_normal();
  // A path that ends in a separator has an empty file name, and parent_path drops just that
  // separator. The second test leaves a bare root such as "/" alone.
  if (!dir.has_filename() && dir.has_relative_path()) dir = dir.parent_path();
  return dir;
}

}  // namespace

int normalize_hotkey_code(int64_t code, int fallback) {
  // Accepted are 0, 1 to 26, 100 to 111, and 1001 upwards. So 105 is kept, while 27, 1000 and
  // negative codes give the fallback. The input has 64 bits, hence the INT_MAX check before the
  // cast.
  const bool kept = code == 0 || (code >= 1 && code <= 26) || (code >= 100 && code <= 111) || code >= 1001;
  return kept && code <= INT_MAX ? static_cast<int>(code) : fallback;
}

bool layer_game_config(StartupConfig &cfg, const CommandLineRequest &req, const char *argv0) {
  (void)argv0;
  // Without a game this layer succeeds and leaves cfg.game at its defaults. An exception from
  // loading or from apply_game returns false, possibly with cfg half filled, so the caller must
  // not go on with it.
  if (req.game_given) {
    cfg.game_config_path = req.game_path;
    try {
      // A game.toml that leaves the executable to the disc reads it as generate --disc does.
      cfg.game = FerruleV4::load_game_config(req.game_path, disc_boot_reader(req.disc_given ? req.disc_path : ""));
      // layer_game_options does its work only if this is set, so a run without a game arms no
      // option file.
      cfg.game_in_use = true;
      apply_game(cfg);
    } catch (const std::exception &e) {
      std::fprintf(stderr, "ferrule: failed to load --game %s: %s\n", req.game_path.c_str(), e.what());
      return false;
    }
  }
  if (!cfg.game.name.empty()) set_picker_game_name(cfg.game.name);
  return true;
}

void layer_user_settings(StartupConfig &cfg, const CommandLineRequest &req, const char *argv0) {
  layer_user_settings_from(cfg, req, exe_dir_from_argv(argv0) / "settings.toml");
}

void layer_user_settings_from(StartupConfig &cfg, const CommandLineRequest &req, const fs::path &settings_path) {
  // The command line's BIOS and disc go in first because apply_settings_paths looks at them before
  // it takes the stored paths. The game layer must already be done: the roster, the Vulkan offer
  // and the pad lock are read below.
  cfg.bios_path = req.bios_path;
  cfg.bios_explicit = req.bios_explicit;
  if (req.disc_given) cfg.disc_path = req.disc_path;

  cfg.settings_path = settings_path;
  g_lnch_settings_path = settings_path.string();
  cfg.settings = FerruleV4::load_user_settings(cfg.settings_path);
  if (cfg.settings.parse_error) {
    set_aside_broken_settings(cfg.settings_path);
    // An empty record has no "has" flags set, so the two calls below change nothing and the run
    // continues on the lower layers.
    cfg.settings = FerruleV4::UserSettings{};
  }
  apply_settings_video(cfg, cfg.settings);
  apply_settings_paths(cfg, req, cfg.settings);
  if (!cfg.lobby_url.empty()) g_lnch_lobby_url = cfg.lobby_url;

  HostConfig &h = cfg.host;
  h.g_force_digital_pads = 0;
  const FerruleV4::RuntimeConfig &rc = cfg.game.runtime;
  // Taken from game.toml again and not from cfg.p1_mode, which the user's settings may have
  // overwritten a moment ago.
  const int game_mode = rc.has_pad_modes ? rc.p1_mode : 1;
  // When the game locks the pad mode and its own mode is 2, the user's choice is undone: mode 2 is
  // put back, digital pads are forced, and the multitap's analog flag is cleared in both copies.
  if (cfg.lock_mode && game_mode == 2) {
    h.g_force_digital_pads = 1;
    cfg.machine.multitap_analog = false;
    cfg.p1_mode = 2;
    cfg.multitap_analog = false;
  }
  h.g_offline_pad_count = 1;

  // The order matters: the reset drops legacy values from the files first, then the environment is
  // applied, so a frame interpolation variable still takes effect.
  reset_mod_owned_settings(h);
  apply_environment(h);
}

bool layer_state_folder(StartupConfig &cfg, const CommandLineRequest &req, const char *argv0) {
  if (req.memcard_dir_given) {
    const fs::path dir = cli_state_dir(req, argv0);
    cfg.state_dir = dir;
    // Card paths from the settings could point elsewhere, so they are cleared when the command
    // line chooses the folder.
    cfg.card_path[0].clear();
    cfg.card_path[1].clear();
    std::error_code ec;
    fs::create_directories(dir, ec);
    // An existing folder is no error for create_directories. The second test covers a path that
    // exists but is not a folder; ec is then clear and the fixed text gives the reason.
    if (ec || !fs::is_directory(dir)) {
      const std::string why = ec ? ec.message() : std::string("not a folder");
      std::fprintf(stderr, "ferrule: cannot create --memcard-dir %s: %s\n", dir.c_str(), why.c_str());
      return false;
    }
    std::printf("ferrule: CLI writable-state directory = %s\n", dir.c_str());
  }
  // Without a folder from any layer, the executable's own is used. layer_game_options joins its
  // file name to state_dir, so this function has to run before it.
  if (cfg.state_dir.empty()) cfg.state_dir = exe_dir_from_argv(argv0);
  return true;
}

void layer_game_options(StartupConfig &cfg) {
  if (!cfg.game_in_use) return;
  std::vector<FerruleV4::GameOption> options;
  try {
    // The file is looked for beside the game.toml in use. Unlike an error in game.toml, an error
    // here only costs the options: it is reported and start-up continues.
    options = FerruleV4::load_game_options(fs::path(cfg.game_config_path).parent_path() / "game_options.toml");
  } catch (const std::exception &e) {
    std::fprintf(stderr, "ferrule: game_options.toml ignored: %s\n", e.what());
    return;
  }
  if (options.empty()) return;
  std::vector<uint32_t> addrs;
  std::vector<uint8_t> sizes;
  std::vector<const char *> names;
  std::vector<int32_t> mins, maxs;
  // The file's limits have 64 bits and the receiver takes 32, so a maximum of 4294967295 becomes
  // 2147483647 instead of wrapping to -1.
  auto clamp32 = [](int64_t v) { return static_cast<int32_t>(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, v))); };
  for (const FerruleV4::GameOption &o : options) {
    addrs.push_back(o.addr);
    sizes.push_back(static_cast<uint8_t>(o.size));
    // Only a pointer is stored, so options must not be changed or destroyed before the configure
    // call below.
    names.push_back(o.name.c_str());
    // A field without a range gets the full signed 32-bit span, so it needs no separate flag. Each
    // pass adds one entry to all five arrays, which keeps them in step for the single count.
    mins.push_back(o.has_range ? clamp32(o.min) : INT32_MIN);
    maxs.push_back(o.has_range ? clamp32(o.max) : INT32_MAX);
  }
  // The id names a file in the state folder: only a plain name may (else "game").
  const std::string stem = FerruleV4::game_id_file_name(cfg.game.id);
  const std::string path = (cfg.state_dir / (stem + ".options")).string();
  const int count = static_cast<int>(options.size());
  game_options_configure(path.c_str(), addrs.data(), sizes.data(), names.data(), mins.data(), maxs.data(), count);
  std::printf("ferrule: game options persistence armed (%d field(s)) -> %s\n", count, path.c_str());
}

void layer_after_mod_plan(StartupConfig &cfg, const CommandLineRequest &req, bool netplay, const char *argv0) {
  HostConfig &h = cfg.host;
  // Load acceleration starts from a known state on each call, so nothing from an earlier
  // activation carries over. The audio sink returns to what game.toml asked for.
  h.g_turbo_audio_sink_enabled = h.g_turbo_audio_sink_config_enabled;
  h.g_turbo_load_wall_multiplier = 0;
  h.g_turbo_load_release_frames = 6;
  h.g_turbo_loads_enabled = 0;
  host_mod_hooks_reset(&h);

  // The plugins' setters write the record while they activate.
  host_mod_hooks_bind(&h);
  mod_runtime_activate_plugins();
  apply_netplay_local_viewport_aspect(netplay ? 1 : 0);
  // The record stays bound through the viewport call as well and is unbound right after, so the
  // hooks keep no pointer to it.
  host_mod_hooks_bind(nullptr);

  // A negative multiplier means no mod chose one. 0 is uncapped and leaves the audio sink off,
  // since 0 > 1 is false; 1 leaves it off too, and 4 turns it on. The mod's choice thus replaces
  // the sink setting from game.toml.
  if (g_mod_load_wall_multiplier >= 0) {
    h.g_turbo_loads_enabled = 1;
    h.g_turbo_load_wall_multiplier = g_mod_load_wall_multiplier;
    h.g_turbo_load_release_frames = g_mod_load_release_frames;
    h.g_turbo_audio_sink_enabled = g_mod_load_wall_multiplier > 1;
    if (g_mod_load_wall_multiplier == 0)
      std::printf("ferrule: mod selected uncapped load acceleration (%d release frames)\n", h.g_turbo_load_release_frames);
    else
      std::printf("ferrule: mod selected %dx load acceleration (%d release frames)\n", g_mod_load_wall_multiplier,
                  h.g_turbo_load_release_frames);
  }
  text_xlate_set_language(cfg.language.c_str());

  // The command line comes last here, so it wins over the settings and over what the plugins
  // wrote. -1 means no override.
  if (req.renderer_override >= 0) h.g_video_renderer = req.renderer_override;
  if (req.window_title_given) cfg.window_title = req.window_title;
  // Applies the --memcard-dir choice of layer_state_folder again, so a folder or card path set in
  // between cannot displace it. The folder is not created here.
  if (req.memcard_dir_given) {
    cfg.state_dir = cli_state_dir(req, argv0);
    cfg.card_path[0].clear();
    cfg.card_path[1].clear();
  }
}

void apply_startup_config(const StartupConfig &cfg) {
  // Until this call the layers have only filled the host record, so it must run once they are all
  // done; a later change to cfg.host has no effect through this function.
  host_config_apply(cfg.host);
  std::snprintf(g_active_config_path, sizeof g_active_config_path, "%s", cfg.game_config_path.c_str());
  const MachineConfig &m = cfg.machine;
  // These tests ask whether a value is present, not whether it is true: a stored false is still
  // passed on, and an unset field leaves the machine's own default alone.
  if (m.multitap_port) sio_set_multitap_port(*m.multitap_port);
  if (m.multitap_analog) sio_set_multitap_analog(*m.multitap_analog);
  if (m.legacy_pad_config) sio_set_legacy_cfg(*m.legacy_pad_config);
  if (m.g_idle_skip_enabled) g_idle_skip_enabled = *m.g_idle_skip_enabled;
  if (m.precise_slice_from_env) psx_precise_slice_init_from_env();
  for (uint32_t site : m.vsync_query_event_horizon_sites) psx_vsync_query_hle_add_event_horizon_site(site);
  for (uint32_t site : m.vsync_query_event_horizon_extra_sites) psx_vsync_query_hle_add_extra_event_horizon_site(site);
  if (m.vsync_query_event_horizon_any) psx_vsync_query_hle_set_horizon_any(*m.vsync_query_event_horizon_any ? 1 : 0);
  if (m.widescreen) apply_game_widescreen(cfg.game);
  if (m.s_openbios_allowed) set_openbios_allowed(*m.s_openbios_allowed);
  if (m.hle_scheduler) psx_hle_scheduler_set_default(*m.hle_scheduler);
  // Set only if apply_overlay_region accepted a value; the bound against the end of RAM was
  // checked there and is not checked again here.
  if (m.g_overlay_region_floor) g_overlay_region_floor = *m.g_overlay_region_floor;
  if (m.g_text_image_lo) g_text_image_lo = *m.g_text_image_lo;
}
