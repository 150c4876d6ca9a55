// Configuration readers and writers: game.toml into GameConfig, settings.toml into UserSettings and
// back, the controller key edit of game.toml, game_options.toml, the BIOS profile, the overlay
// code-generation configuration hash, and the small value parsers they share.
//
// The game.toml, game_options.toml and BIOS profile readers are strict: the first invalid key
// raises std::runtime_error (or the TOML library's own error for a missing required key or a wrong
// TOML type) whose message names the file or table and key. The settings.toml reader is lenient.
// Optional values carry a has_ flag that is set only when the key was present and accepted, so
// start-up can layer settings.toml and the command line over them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/exe/ps1_exe_parser.h"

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
  bool kite_card_unstick = false;  // the card unstick workaround of the one game it was written for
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

// The executable a disc boots: the file its SYSTEM.CNF BOOT line names.
struct DiscBootExe {
  std::filesystem::path disc;                   // empty: there is no disc to read
  std::string boot_name;                        // the boot file's name without folders ("SLUS_123.45")
  std::optional<Ferrule::PS1ExeHeader> header;  // empty when it could not be read; why says why
  std::string why;
  uint32_t crc32 = 0;  // of the boot file's bytes, when it was read
};

// Reads the boot executable of the disc start-up mounts; given game.toml's [game] discs.
using DiscBootReader = std::function<DiscBootExe(const std::vector<std::filesystem::path> &discs)>;

// load_game_config for a run that has a disc, read as `generate --disc` reads game.toml: with a
// disc, [game] exe and [recompiler] seeds may be left out; the load layout the keys leave open
// comes from the disc's boot executable when [game] exe gives no header; without out_stem and
// exe the stem is the boot file's. The reader is called at most once, only when one of these
// needs the disc; a layout that neither gives says why the disc's executable could not be read.
GameConfig load_game_config(const std::filesystem::path &config, const DiscBootReader &disc_boot);


// Reduces the game.toml settings that the overlay code generator depends on to one number: the
// FNV-1a hash of a fixed byte stream in which every list is sorted, so the order of entries in
// the file does not matter. Shards built under one value are never used under another.
uint32_t overlay_codegen_config_hash(const GameConfig &config);

// The running FNV-1a state of that byte stream.
struct ConfigHash {
  uint32_t state = 2166136261u;
  size_t length = 0;  // bytes fed so far

  void bytes(const void *data, size_t size);
  void label(std::string_view name);  // the characters and one zero byte
  void word(uint32_t value);          // four bytes, least significant first
  // The label, then the distinct values in ascending order: their count and each value.
  void words(std::string_view name, std::vector<uint32_t> list);
};

// The game id as a file or folder name: the id when it is a plain name (letters, digits, '.', '_'
// and '-', 1 to 63 characters, not "." or ".."), "game" when it is empty, and "game" with a
// warning on stderr otherwise.
std::string game_id_file_name(const std::string &id);

// ---- settings.toml --------------------------------------------------------------------------

// The user's own choices. Each value has a present flag just before it, set when the key was read
// from the file (or by the caller before saving); only flagged keys are written back.
struct UserSettings {
  static constexpr int kPorts = 5;

  bool parse_error = false;  // the file exists but could not be parsed
  bool has_renderer = false;
  int32_t renderer = 1;  // 0 software, 1 opengl, 2 vulkan
  bool has_supersampling = false;
  uint32_t supersampling = 1;
  bool has_window_width = false;
  uint32_t window_width = 1280;
  bool has_antialiasing = false;
  bool antialiasing = true;
  bool has_texture_filtering = false;
  uint32_t texture_filtering = 0;  // 0 nearest, 1 bilinear
  bool has_fmv_filter = false;
  uint32_t fmv_filter = 0;  // 0 nearest, 1 bilinear, 2 sharp, 3 bicubic
  bool has_geometry_correction = false;
  bool geometry_correction = false;
  bool has_perspective_texturing = false;
  bool perspective_texturing = false;
  bool has_crt_filter = false;
  uint32_t crt_filter = 0;  // 0 raw, 1 crt, 2 composite, 3 trinitron
  bool has_auto_skip_fmv = false;
  bool auto_skip_fmv = false;
  bool has_turbo_loads = false;
  bool turbo_loads = false;  // deprecated: read so start-up can warn, never written
  bool has_fast_boot = false;
  bool fast_boot = false;
  bool has_bios_hle = false;
  bool bios_hle = false;
  bool has_fullscreen = false;
  uint32_t fullscreen = 0;  // 0, 1 or 2
  bool has_low_latency_input = false;
  bool low_latency_input = true;
  bool has_vsync = false;
  int32_t vsync = 1;  // 1 on, 0 off, -1 adaptive
  bool has_frame_interpolation = false;
  bool frame_interpolation = false;
  bool has_frame_interpolation_fps = false;
  int32_t frame_interpolation_fps = 0;
  bool has_skip_launcher = false;
  bool skip_launcher = false;
  bool has_player_name = false;
  std::string player_name;
  bool has_lobby_url = false;
  std::string lobby_url;
  bool has_aspect_ratio = false;
  uint32_t aspect_ratio_w = 4;
  uint32_t aspect_ratio_h = 3;
  bool has_adaptive_view = false;
  bool adaptive_view = false;
  bool has_rewind = false;
  bool rewind = false;
  bool has_rewind_depth = false;
  uint32_t rewind_depth = 50;
  bool has_rewind_interval = false;
  uint32_t rewind_interval = 15;
  bool has_rewind_pad = false;
  uint32_t rewind_pad = 1272;  // pad button chord of the rewind hotkey
  bool has_save_state_menu_pad = false;
  uint32_t save_state_menu_pad = 2040;  // pad button chord that opens the save-state menu
  bool has_spu_hq = false;
  bool spu_hq = false;
  bool has_frequency = false;
  uint32_t frequency = 44100;
  bool has_bios_path = false;
  std::filesystem::path bios_path;
  bool has_disc_path = false;
  std::filesystem::path disc_path;
  bool has_disc_selected = false;
  int32_t disc_selected = 1;  // 1-based
  bool has_memcard_dir = false;
  std::filesystem::path memcard_dir;
  bool has_card1 = false;
  std::filesystem::path card1;
  bool has_card2 = false;
  std::filesystem::path card2;
  bool has_enable1 = false;
  bool enable1 = true;
  bool has_enable2 = false;
  bool enable2 = true;
  bool has_pad_device[kPorts] = {};
  std::string pad_device[kPorts] = {"keyboard", "none", "none", "none", "none"};
  bool has_pad_mode[kPorts] = {};
  int32_t pad_mode[kPorts] = {kPadModeAnalog, kPadModeAnalog, kPadModeAnalog, kPadModeAnalog, kPadModeAnalog};
  bool has_pad_deadzone[kPorts] = {};
  uint32_t pad_deadzone[kPorts] = {3277, 3277, 3277, 3277, 3277};
  bool has_deadzone = false;
  uint32_t deadzone = 3277;
  bool has_multitap = false;
  bool multitap = true;
  bool has_multitap_analog = false;
  bool multitap_analog = true;
  bool has_language = false;
  std::string language = "en";
  bool has_timing_mode = false;
  std::string timing_mode = "stock";
  bool has_extra_early = false;
  uint32_t extra_early = 0;
  bool has_extra_late = false;
  uint32_t extra_late = 0;
};

// Reads settings.toml leniently: a key of the wrong type or outside its accepted values is skipped
// as if absent. No file (or an empty path) gives the defaults; a file that cannot be parsed gives
// the defaults with parse_error set. Never raises.
UserSettings load_user_settings(const std::filesystem::path &path);

// Writes the flagged keys as a complete new file through a temporary file in the same folder, so
// a failed save leaves the old file as it was; a failure is reported on stderr and gives false.
bool save_user_settings(const std::filesystem::path &path, const UserSettings &settings);

// Pad mode words of settings.toml: "analog" and "hybrid" (any case) give 1, "digital" 2, anything
// else fallback; 2 is written "digital", everything else "analog".
int32_t pad_mode_from_settings_string(const std::string &text, int32_t fallback);
const char *pad_mode_to_string(int32_t mode);

// ---- game.toml controller key ---------------------------------------------------------------

// Sets key = true/false in the [controller] table of game.toml, editing the text line by line so
// comments, order and other tables stay. A missing file is created. Gives false, changing
// nothing, for a null or empty key, a file that exists but cannot be read, a controller table
// written in a form the edit cannot change safely (inline, dotted keys or [[controller]]), or a
// failed write (reported on stderr).
bool upsert_game_toml_controller_bool(const std::filesystem::path &path, const char *key, bool value);

// ---- game_options.toml ----------------------------------------------------------------------

// One [[option]]: a guest RAM value kept across runs.
struct GameOption {
  std::string name;
  uint32_t addr = 0;
  uint32_t size = 0;  // 1 or 2 bytes
  uint32_t init_store_pc = 0;
  bool has_range = false;
  int64_t min = 0;
  int64_t max = 0;
};

// Reads game_options.toml in file order; no file (or an empty path) gives an empty list. Raises
// std::runtime_error (or the TOML library's error) on the first problem.
std::vector<GameOption> load_game_options(const std::filesystem::path &path);

// ---- BIOS profile ---------------------------------------------------------------------------

struct BiosVectorTable {
  uint32_t ram_addr = 0;
  uint32_t index_reg = 0;  // register holding the function number
  uint32_t table_rom_addr = 0;
  uint32_t table_count = 0;
  uint32_t table_ram_addr = 0;
};

struct BiosAlias {
  uint32_t ram_addr = 0;
  uint32_t target_key = 0;  // the dispatch key the address stands for
};

// A ROM range that the BIOS copies into RAM.
struct AddressCopyRange {
  std::string name;
  uint32_t rom_lo = 0;
  uint32_t rom_hi = 0;
  uint32_t ram_lo = 0;
  uint32_t runtime_base = 0;
  bool dispatch_key_ram = false;  // code in the copy is dispatched under its RAM address
  bool kernel_bless = false;
};

// One BIOS image as the code generator sees it.
struct BiosConfig {
  std::filesystem::path config_path;   // absolute
  std::filesystem::path project_root;  // find_project_root(config_path)
  std::string name;
  std::string id;
  std::filesystem::path rom_path;
  uint32_t load_address = 0;
  uint32_t entry_pc = 0;
  uint32_t text_size = 0;
  std::string image_sha256;
  bool redistributable = false;
  std::filesystem::path seeds_path;
  std::filesystem::path out_dir;
  bool strict = true;
  std::string out_stem;
  std::vector<BiosVectorTable> bios_vectors;
  std::vector<BiosAlias> bios_aliases;
  std::vector<AddressCopyRange> address_copies;
  std::vector<uint32_t> install_slots;
  uint32_t shell_entry_phys = 0;   // boot shell entry; 0 disables the boot skip
  uint32_t deliver_event_ret = 0;  // return anchor in DeliverEvent; 0 disables the kernel-call tier
};

// Reads a BIOS profile. Raises std::runtime_error naming the file (or the TOML library's error for
// a missing required key or a wrong type) on the first problem; writes nothing.
BiosConfig load_bios_config(const std::filesystem::path &path);

}  // namespace FerruleV4
