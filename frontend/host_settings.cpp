// The host settings, starting at their built-in values, and the record that sets them.
#include "frontend/host_settings.h"

#include "frontend/frame_pacing.h"

extern "C" {
// Holds the process-wide host settings as plain globals and overwrites most of them in one pass
// from a configuration record. The globals that have a field in that record start from the same
// constexpr built-in record a default HostConfig equals, so the defaults are written once, in the
// header. Configuration fills a HostConfig and host_config_apply copies it over the globals, which
// readers then use directly. Headless mode, the two path buffers and the g_mod_* values are
// outside the record and keep whatever was last stored in them.
int g_headless = 0;

// kHostConfigBuiltIn is constexpr, so these are constant initialisers: the values are in place
// before any dynamic initialiser of another source file runs.
int g_video_renderer = kHostConfigBuiltIn.g_video_renderer;
int g_video_scale = kHostConfigBuiltIn.g_video_scale;
int g_video_win_w = kHostConfigBuiltIn.g_video_win_w;
int g_video_win_w_explicit = kHostConfigBuiltIn.g_video_win_w_explicit;
int g_video_aa = kHostConfigBuiltIn.g_video_aa;
int g_video_texfilter = kHostConfigBuiltIn.g_video_texfilter;
int g_video_fmv_filter = kHostConfigBuiltIn.g_video_fmv_filter;
int g_video_geometry_correction = kHostConfigBuiltIn.g_video_geometry_correction;
int g_video_perspective_texturing = kHostConfigBuiltIn.g_video_perspective_texturing;
int g_video_pgxp_cpu_mode = kHostConfigBuiltIn.g_video_pgxp_cpu_mode;
float g_video_pgxp_tolerance = kHostConfigBuiltIn.g_video_pgxp_tolerance;
int g_video_screen = kHostConfigBuiltIn.g_video_screen;
// Numerator and denominator form one ratio, 4 and 3 at start, so change them together.
int g_video_aspect_num = kHostConfigBuiltIn.g_video_aspect_num;
int g_video_aspect_den = kHostConfigBuiltIn.g_video_aspect_den;
int g_fullscreen = kHostConfigBuiltIn.g_fullscreen;
int g_low_latency_input = kHostConfigBuiltIn.g_low_latency_input;
int g_gl_fbo_present = kHostConfigBuiltIn.g_gl_fbo_present;
int g_frame_interpolation_blend = kHostConfigBuiltIn.g_frame_interpolation_blend;
// Has no field in HostConfig, so host_config_apply leaves it alone. It holds at most 511
// characters and the terminator.
char g_bezel_path[512] = "";
int g_ws_adaptive_view = kHostConfigBuiltIn.g_ws_adaptive_view;

int g_auto_skip_fmv = kHostConfigBuiltIn.g_auto_skip_fmv;
uint32_t g_fmv_skip_total_table = kHostConfigBuiltIn.g_fmv_skip_total_table;
uint32_t g_fmv_skip_movie_id = kHostConfigBuiltIn.g_fmv_skip_movie_id;
uint32_t g_fmv_skip_end_total = kHostConfigBuiltIn.g_fmv_skip_end_total;
int g_fmv_skip_no_xa = kHostConfigBuiltIn.g_fmv_skip_no_xa;
uint32_t g_fmv_skip_no_xa_hold = kHostConfigBuiltIn.g_fmv_skip_no_xa_hold;
char g_active_config_path[512] = "";

int g_audio_freq = kHostConfigBuiltIn.g_audio_freq;
int g_audio_spu_hq = kHostConfigBuiltIn.g_audio_spu_hq;

int g_rewind_enabled = kHostConfigBuiltIn.g_rewind_enabled;
int g_rewind_depth = kHostConfigBuiltIn.g_rewind_depth;
int g_rewind_interval = kHostConfigBuiltIn.g_rewind_interval;
int g_hotkey_pad_rewind = kHostConfigBuiltIn.g_hotkey_pad_rewind;
int g_hotkey_pad_save_state_menu = kHostConfigBuiltIn.g_hotkey_pad_save_state_menu;

int g_offline_pad_count = kHostConfigBuiltIn.g_offline_pad_count;
int g_force_digital_pads = kHostConfigBuiltIn.g_force_digital_pads;

int g_turbo_loads_enabled = kHostConfigBuiltIn.g_turbo_loads_enabled;
int g_turbo_load_wall_multiplier = kHostConfigBuiltIn.g_turbo_load_wall_multiplier;
int g_turbo_load_release_frames = kHostConfigBuiltIn.g_turbo_load_release_frames;
int g_turbo_audio_sink_enabled = kHostConfigBuiltIn.g_turbo_audio_sink_enabled;
int g_turbo_audio_sink_config_enabled = kHostConfigBuiltIn.g_turbo_audio_sink_config_enabled;
// -1 marks "not chosen", which keeps 0 usable as a real choice. host_config_apply does not touch
// these five, so a value a mod stored survives it whether it was set before or after the call.
int g_mod_load_wall_multiplier = -1;
int g_mod_load_release_frames = -1;
int g_mod_disc_speed_divisor = -1;
int g_mod_disc_instant_rate = -1;
int g_mod_controller_mode_override = -1;

// The 16 buttons each own a different bit and together fill the 16-bit word. The sticks have no
// bit of their own; a left-stick row repeats the d-pad bit of its direction, as ls_left carries
// 0x0080 like left, while the right-stick rows press nothing digital. Row order is the map order,
// so keep it when editing.
const PsxButtonDefault psx_default_button_map[PSX_MAP_INPUTS] = {
    {"up", 0x0010, 0},      {"down", 0x0040, 0},     {"left", 0x0080, 0},      {"right", 0x0020, 0},
    {"cross", 0x4000, 0},   {"circle", 0x2000, 0},   {"square", 0x8000, 0},    {"triangle", 0x1000, 0},
    {"l1", 0x0400, 0},      {"r1", 0x0800, 0},       {"l2", 0x0100, 0},        {"r2", 0x0200, 0},
    {"l3", 0x0002, 0},      {"r3", 0x0004, 0},       {"start", 0x0008, 0},     {"select", 0x0001, 0},
    {"ls_up", 0, 0x0010},   {"ls_down", 0, 0x0040},  {"ls_left", 0, 0x0080},   {"ls_right", 0, 0x0020},
    {"rs_up", 0, 0},        {"rs_down", 0, 0},       {"rs_left", 0, 0},        {"rs_right", 0, 0},
};
}

// Copies every field unconditionally, without range checks or merging: a record with only
// g_video_scale set to 4 also puts g_audio_freq back to 44100. A new setting needs its field, its
// global and a line here; without the line the global silently stays at its built-in value. It
// sits outside the extern "C" block because the header declares it with C++ linkage.
void host_config_apply(const HostConfig &c) {
  g_video_renderer = c.g_video_renderer;
  g_video_scale = c.g_video_scale;
  g_video_win_w = c.g_video_win_w;
  g_video_win_w_explicit = c.g_video_win_w_explicit;
  g_video_aa = c.g_video_aa;
  g_video_texfilter = c.g_video_texfilter;
  g_video_fmv_filter = c.g_video_fmv_filter;
  g_video_geometry_correction = c.g_video_geometry_correction;
  g_video_perspective_texturing = c.g_video_perspective_texturing;
  g_video_pgxp_cpu_mode = c.g_video_pgxp_cpu_mode;
  g_video_pgxp_tolerance = c.g_video_pgxp_tolerance;
  g_video_screen = c.g_video_screen;
  g_video_aspect_num = c.g_video_aspect_num;
  g_video_aspect_den = c.g_video_aspect_den;
  g_fullscreen = c.g_fullscreen;
  g_low_latency_input = c.g_low_latency_input;
  g_gl_fbo_present = c.g_gl_fbo_present;
  g_frame_interpolation_blend = c.g_frame_interpolation_blend;
  g_ws_adaptive_view = c.g_ws_adaptive_view;
  // These four globals are declared in frontend/frame_pacing.h rather than defined above, yet they
  // travel in the same record.
  g_video_vsync = c.g_video_vsync;
  g_frame_interpolation = c.g_frame_interpolation;
  g_frame_interpolation_fps = c.g_frame_interpolation_fps;
  g_smooth_60fps = c.g_smooth_60fps;
  g_auto_skip_fmv = c.g_auto_skip_fmv;
  g_fmv_skip_total_table = c.g_fmv_skip_total_table;
  g_fmv_skip_movie_id = c.g_fmv_skip_movie_id;
  g_fmv_skip_end_total = c.g_fmv_skip_end_total;
  g_fmv_skip_no_xa = c.g_fmv_skip_no_xa;
  g_fmv_skip_no_xa_hold = c.g_fmv_skip_no_xa_hold;
  g_audio_freq = c.g_audio_freq;
  g_audio_spu_hq = c.g_audio_spu_hq;
  g_rewind_enabled = c.g_rewind_enabled;
  g_rewind_depth = c.g_rewind_depth;
  g_rewind_interval = c.g_rewind_interval;
  g_hotkey_pad_rewind = c.g_hotkey_pad_rewind;
  g_hotkey_pad_save_state_menu = c.g_hotkey_pad_save_state_menu;
  g_offline_pad_count = c.g_offline_pad_count;
  g_force_digital_pads = c.g_force_digital_pads;
  g_turbo_loads_enabled = c.g_turbo_loads_enabled;
  g_turbo_load_wall_multiplier = c.g_turbo_load_wall_multiplier;
  g_turbo_load_release_frames = c.g_turbo_load_release_frames;
  g_turbo_audio_sink_enabled = c.g_turbo_audio_sink_enabled;
  g_turbo_audio_sink_config_enabled = c.g_turbo_audio_sink_config_enabled;
}
