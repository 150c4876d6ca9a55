// Configuration readers: game.toml into GameConfig, and the small value parsers they share.
//
// The game.toml reader is strict: the first invalid key raises std::runtime_error (or the TOML
// library's own error for a missing required key or a wrong TOML type) whose message names the
// table and key. Optional values carry a has_ flag that is set only when the key was present and
// accepted, so start-up can layer settings.toml and the command line over them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace FerruleV4 {

// ---- Value parsers --------------------------------------------------------------------------

// Hexadecimal text as strtoul reads it in base 16 with a 32-bit unsigned long: leading blanks, an
// optional sign ("-" negates modulo 2^32), an optional 0x, digits up to the first other character.
// No digit, or a magnitude above 0xFFFFFFFF, raises std::runtime_error naming field.
uint32_t parse_hex(const std::string &text, const std::string &field);

// "W:H" with both terms in [1, 99], no narrower than 4:3 and no wider than 32:9. Leaves the
// outputs untouched and returns false for anything else.
bool parse_aspect_ratio(const std::string &text, uint32_t &width, uint32_t &height);

// The nearest folder at or above the configuration file's own (eight at most) holding
// ".gitignore", ".git" or "CMakeLists.txt"; the file's own folder when none does.
std::filesystem::path find_project_root(const std::filesystem::path &config_path);

// name without one final ".bin" or ".exe" (any case).
std::string derive_out_stem(const std::string &name);

// Pad modes shared with the controller port and the user settings.
constexpr int32_t kPadModeAnalog = 1;
constexpr int32_t kPadModeDigital = 2;

// "analog" or "digital" in any case; "hybrid" raises std::runtime_error; anything else gives
// fallback.
int32_t pad_mode_from_string(const std::string &text, int32_t fallback);

// ---- Run-time defaults of game.toml ---------------------------------------------------------

struct RuntimeConfig {
  struct LanguageOption {
    std::string code;
    std::string label;
  };
  // A CD read route that start-up registers with the drive: after the arm LBA is read, the listed
  // sectors are served at up to instant_max_per_frame a frame.
  struct WarmCdRoute {
    int32_t arm_lba = 0;
    std::vector<int32_t> lbas;
    int32_t instant_max_per_frame = 32;
  };

  bool has_debug_port = false;
  uint16_t debug_port = 0;
  std::string language = "en";
  std::vector<LanguageOption> languages;
  bool has_window_title = false;
  std::string window_title;
  bool has_controller = false;
  std::string controller;  // "digital" or "dualshock"
  bool has_memcard_dir = false;
  std::filesystem::path memcard_dir;  // absolute
  bool has_disc_speed = false;
  std::string disc_speed;
  bool has_instant_max_per_frame = false;
  uint32_t instant_max_per_frame = 0;
  std::vector<WarmCdRoute> warm_cd_routes;
  bool fast_boot = false;
  bool openbios = true;
  bool bios_hle = true;
  bool bios_hle_keep_intro = false;
  bool hle_scheduler = true;
  bool overlay_cache = false;
  bool overlay_capture_history = false;
  std::string overlay_capture_persist_dir;  // project-relative
  bool turbo_loads = false;
  bool has_turbo_loads = false;
  bool offer_turbo_loads = false;
  bool has_offer_turbo_loads = false;
  bool turbo_audio_sink = false;
  bool idle_skip = false;
  bool has_overlay_autocompile_cmd = false;  // present and not empty
  std::string overlay_autocompile_cmd;
  bool has_overlay_autocompile_cmd_tcc = false;  // present and not empty
  std::string overlay_autocompile_cmd_tcc;
  std::string overlay_backend;
  bool has_overlay_region_floor = false;
  uint32_t overlay_region_floor = 0;  // as written, segment prefix kept
  std::vector<uint32_t> overlay_native_block;
  bool has_quillet_timing = false;  // the [quillet_timing] table exists
  std::string timing_mode = "stock";
  uint32_t extra_early = 0;
  uint32_t extra_late = 0;
  uint32_t supersampling = 1;
  uint32_t window_width = 0;  // 0: not set
  bool antialiasing = true;
  uint32_t texture_filtering = 0;  // 0 nearest, 1 bilinear
  uint32_t fmv_filter = 0;         // 0 nearest, 1 bilinear, 2 sharp, 3 bicubic
  uint32_t renderer = 1;           // 0 software, 1 opengl, 2 vulkan
  bool geometry_correction = false;
  bool perspective_texturing = false;
  bool pgxp_cpu_mode = false;
  double pgxp_tolerance = 0.5;
  bool offer_vulkan = false;
  bool low_latency_input = true;
  int32_t vsync = 1;  // 1 on, 0 off, -1 adaptive
  bool frame_interpolation = false;
  int32_t frame_interpolation_fps = 0;  // 0: the display rate
  bool offer_frame_interpolation = true;
  uint32_t crt_filter = 0;  // 0 raw, 1 crt, 2 composite, 3 trinitron
  bool auto_skip_fmv = false;
  bool offer_skip_fmv = true;
  uint32_t fmv_skip_total_table = 0;
  uint32_t fmv_skip_movie_id = 0;
  uint32_t fmv_skip_end_total = 0;
  bool fmv_skip_no_xa = false;
  uint32_t fmv_skip_no_xa_hold = 4;  // VBlanks
  uint32_t aspect_ratio_w = 4;
  uint32_t aspect_ratio_h = 3;
  uint32_t buffer_ms = 180;
  bool spu_hq = false;
  bool has_pad_modes = false;
  int32_t p1_mode = kPadModeAnalog;
  int32_t p2_mode = kPadModeAnalog;
  bool has_p1_device = false;  // present and not empty
  bool has_p2_device = false;  // present and not empty
  std::string p1_device;
  std::string p2_device;
  bool lock_mode = false;
  bool lock_device = false;
  bool has_deadzone = false;
  uint32_t deadzone = 0;
  bool has_multitap_port = false;
  uint32_t multitap_port = 1;
  bool has_multitap_analog = false;
  bool multitap_analog = true;
  bool legacy_pad_config = false;
  bool has_anti_deadzone = false;
  uint32_t anti_deadzone = 0;
};

// ---- [widescreen] site records --------------------------------------------------------------

// A compare whose result is forced (SLT/SLTU/SLTI/SLTIU at address).
struct WidescreenCullKeepSite {
  uint32_t address = 0;
  uint32_t expected = 0;
  uint32_t result = 0;  // 0 or 1
};

// An ADDI/ADDIU rt,zero,imm that loads a culling angle constant.
struct WidescreenAngleSite {
  uint32_t address = 0;
  uint32_t expected = 0;
};

// A view-cone compare (SLT or SLTI) and the registers that hold the object and its position.
struct WidescreenAspectConeSite {
  uint32_t address = 0;
  uint32_t expected = 0;
  uint32_t cosine_threshold = 0;
  uint32_t object_reg = 0;
  uint32_t x_reg = 0;
  uint32_t z_reg = 0;
  uint32_t y_reg = 0;
  bool queue_guard = true;
};

// A LUI that loads a signed x bound.
struct WidescreenSignedBoundSite {
  uint32_t address = 0;
  uint32_t expected = 0;
};

// The scalar keys of [widescreen.cull.aspect_cone]; all zero when the table is absent.
struct WidescreenAspectConeSettings {
  uint32_t forward_addr = 0;
  uint32_t object_type_offset = 0;
  uint32_t object_reg = 0;
  uint32_t x_reg = 0;
  uint32_t z_reg = 0;
  uint32_t y_reg = 0;
  uint32_t hysteresis_pixels = 0;
  uint32_t queue_reserve = 0;
  uint32_t queue_count_addrs[3] = {};
  uint32_t queue_capacities[3] = {};
  uint32_t queue_type_masks[3] = {};
};

// ---- game.toml ------------------------------------------------------------------------------

// One [[recompiler.patch]] entry: the instruction word at address is replaced.
struct RecompilerPatch {
  std::string id;
  uint32_t address = 0;  // a multiple of 4
  uint32_t expected = 0;
  uint32_t replacement = 0;
  std::string note;
};

struct GameConfig {
  std::filesystem::path config_path;   // absolute
  std::filesystem::path project_root;  // find_project_root(config_path)
  std::string name;
  std::string id;
  std::string region;
  int32_t players = 1;
  std::filesystem::path exe_path;
  uint32_t load_address = 0;
  uint32_t entry_pc = 0;
  uint32_t text_size = 0;
  uint32_t stack_base = 0;
  std::vector<std::filesystem::path> discs;
  std::vector<std::string> disc_serials;
  bool has_disc_crc = false;
  uint32_t disc_crc = 0;
  std::string disc_sha1;  // lower case
  bool netplay_require_cue = false;
  int32_t netplay_required_tracks = 0;
  bool has_netplay_required_leadout_lba = false;
  uint32_t netplay_required_leadout_lba = 0;
  std::string netplay_required_disc_fp;                // lower case
  std::vector<std::string> netplay_required_disc_fps;  // lower case
  std::string netplay_local_viewport;                  // empty or "vertical_split"
  std::string netplay_local_viewport_aspect;           // empty, "16:9", "21:9" or "adaptive"
  std::filesystem::path seeds;
  std::filesystem::path bios_thunks;
  std::filesystem::path bios_config;
  std::filesystem::path out_dir;
  bool strict = true;
  std::string discovery = "whole-image";  // or "reachable"
  std::string out_stem;
  std::vector<RecompilerPatch> patches;
  RuntimeConfig runtime;
  std::vector<uint32_t> widescreen_sprite_tag_funcs;
  uint32_t widescreen_sprite_anchor_addr = 0;
  bool widescreen_hud_sprt_squash = false;
  bool widescreen_auto_ui_squash = false;
  std::vector<uint32_t> data_shard_funcs;
  std::vector<uint32_t> mod_function_entry_funcs;
  std::vector<uint32_t> hot_funcs;
  bool load_charge_batch = false;
  std::vector<uint32_t> load_charge_batch_funcs;
  uint32_t vsync_query_func = 0;
  uint32_t vsync_query_counter_addr = 0;
  uint32_t vsync_query_gpustat_ptr_addr = 0;
  uint32_t vsync_query_timer1_ptr_addr = 0;
  uint32_t vsync_query_timer1_cache_addr = 0;
  std::vector<uint32_t> vsync_query_event_horizon_sites;
  std::vector<uint32_t> vsync_query_event_horizon_extra_sites;
  bool vsync_query_event_horizon_any = false;
  std::vector<uint32_t> widescreen_cull_bias_sites;
  std::vector<uint32_t> widescreen_cull_range_sites;
  std::vector<uint32_t> widescreen_cull_a1_sites;
  std::vector<uint32_t> widescreen_cull_screen_x_sites;
  std::vector<uint32_t> widescreen_cull_slti_sites;
  std::vector<uint32_t> widescreen_cull_slti_lower_sites;
  std::vector<uint32_t> widescreen_cull_bltz_sites;
  std::vector<uint32_t> widescreen_cull_negsub_sites;
  std::vector<uint32_t> widescreen_cull_vxrange_sites;
  std::vector<uint32_t> widescreen_cull_depth_sites;
  std::vector<uint32_t> widescreen_cull_plane_nx_sites;
  std::vector<uint32_t> widescreen_cull_xclip_load_sites;
  std::vector<uint32_t> widescreen_cull_nclip_keep_sites;
  std::vector<uint32_t> widescreen_cull_nclip_exact_sites;
  std::vector<uint32_t> widescreen_cull_branch_keep_sites;
  std::vector<WidescreenCullKeepSite> widescreen_cull_keep;
  std::vector<WidescreenAngleSite> widescreen_cull_angle;
  std::vector<WidescreenAspectConeSite> widescreen_aspect_cone_sites;
  WidescreenAspectConeSettings widescreen_aspect_cone;
  uint32_t widescreen_cull_guard_pixels = 0;
  uint32_t widescreen_cull_activation_guard_pixels = 0;
  std::vector<uint32_t> widescreen_cull_screen_w_imms = {320, 321};
  std::vector<uint32_t> widescreen_cull_screen_h_imms = {224, 241};
  std::vector<uint32_t> widescreen_backdrop_x_sites;
  std::vector<uint32_t> widescreen_backdrop_unsquash_funcs;
  std::vector<uint32_t> widescreen_dome_call_sites;
  bool widescreen_cull_auto_screen_x = false;
  bool widescreen_cull_auto_backdrop = false;
  bool widescreen_full_2d = false;
  bool widescreen_gte_game_mode = false;
  bool widescreen_precise_nclip = false;
  uint32_t widescreen_gameplay_state_addr = 0;
  std::vector<uint32_t> widescreen_gameplay_state_values;
  uint32_t widescreen_non_gameplay_state_addr = 0;
  std::vector<uint32_t> widescreen_non_gameplay_state_values;
  bool widescreen_native_wide = true;
  bool widescreen_nw_hud_corners = false;
  uint32_t widescreen_nw_left_hud_packet_lo = 0;
  uint32_t widescreen_nw_left_hud_packet_hi = 0;
  bool widescreen_nw_backdrop = false;
  bool widescreen_clear_reveal = false;
  bool widescreen_nw_flat_backdrop = false;
  bool widescreen_nw_phase_backdrop = false;
  bool widescreen_nw_textured_edges = false;
  uint32_t widescreen_nw_textured_edge_scale = 0;  // percent; 0 or 100..400
  bool widescreen_nw_full_mirror = false;
  std::vector<WidescreenSignedBoundSite> widescreen_signed_x_bound;
  bool widescreen_offer = true;
  bool offer_vulkan = false;
  bool widescreen_adaptive_view = false;
  bool widescreen_offer_ultrawide = false;
  uint32_t widescreen_bg2d_count_site = 0;
  uint32_t widescreen_bg2d_startcol_site = 0;
  uint32_t widescreen_bg2d_startx_site = 0;
  uint32_t widescreen_bg2d_stream_left_site = 0;
  uint32_t widescreen_bg2d_stream_right_site = 0;
  uint32_t widescreen_bg2d_bufbase_site = 0;
  uint32_t widescreen_bg2d_cap_site = 0;
  uint32_t widescreen_bg2d_layer_base = 0x800971F8;
  uint32_t widescreen_bg2d_ring_base = 0x800A21B8;
  uint32_t widescreen_bg2d_map_size_addr = 0x800CD338;
  uint32_t widescreen_bg2d_layer_stride_addr = 0x8008EC10;
  uint32_t widescreen_bg2d_ring_cols = 64;
  uint32_t widescreen_bg2d_layer_count = 3;
  uint32_t widescreen_bg2d_layer_struct_stride = 84;
  uint32_t widescreen_bg2d_init_func = 0;
  uint32_t widescreen_bg2d_packet_cap = 1000;
};

// Reads game.toml at config in one strict pass. Raises std::runtime_error (or the TOML library's
// own error, or std::filesystem::filesystem_error) on the first problem; writes no file. The only
// output is a warning on stderr for the deprecated [runtime.warm_cd_route] table.
GameConfig load_game_config(const std::filesystem::path &config);

}  // namespace FerruleV4
