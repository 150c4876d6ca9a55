// The host settings with their built-in values.
#include "frontend/host_settings.h"

extern "C" {
int g_headless = 0;

int g_video_renderer = 1;
int g_video_scale = 1;
int g_video_win_w = 0;
int g_video_win_w_explicit = 0;
int g_video_aa = 1;
int g_video_texfilter = 0;
int g_video_fmv_filter = 0;
int g_video_geometry_correction = 0;
int g_video_perspective_texturing = 0;
int g_video_pgxp_cpu_mode = 0;
float g_video_pgxp_tolerance = 0.5f;
int g_video_screen = 0;
int g_video_aspect_num = 4;
int g_video_aspect_den = 3;
int g_fullscreen = 0;
int g_low_latency_input = 1;
int g_gl_fbo_present = 1;
int g_frame_interpolation_blend = 0;
int g_ws_adaptive_view = 0;

int g_auto_skip_fmv = 0;
uint32_t g_fmv_skip_total_table = 0;
uint32_t g_fmv_skip_movie_id = 0;
uint32_t g_fmv_skip_end_total = 3;
int g_fmv_skip_no_xa = 0;
uint32_t g_fmv_skip_no_xa_hold = 4;

int g_audio_freq = 44100;
int g_audio_spu_hq = 0;

int g_rewind_enabled = 0;
int g_rewind_depth = 50;
int g_rewind_interval = 15;
int g_hotkey_pad_rewind = 1272;
int g_hotkey_pad_save_state_menu = 2040;

int g_offline_pad_count = 2;
int g_force_digital_pads = 0;

int g_turbo_loads_enabled = 0;
int g_turbo_load_wall_multiplier = 0;
int g_turbo_load_release_frames = 6;
int g_turbo_audio_sink_enabled = 0;
int g_turbo_audio_sink_config_enabled = 0;
int g_mod_load_wall_multiplier = -1;
int g_mod_load_release_frames = -1;
int g_mod_disc_speed_divisor = -1;
int g_mod_disc_instant_rate = -1;
int g_mod_controller_mode_override = -1;

const PsxButtonDefault psx_default_button_map[PSX_MAP_INPUTS] = {
    {"up", 0x0010, 0},      {"down", 0x0040, 0},     {"left", 0x0080, 0},      {"right", 0x0020, 0},
    {"cross", 0x4000, 0},   {"circle", 0x2000, 0},   {"square", 0x8000, 0},    {"triangle", 0x1000, 0},
    {"l1", 0x0400, 0},      {"r1", 0x0800, 0},       {"l2", 0x0100, 0},        {"r2", 0x0200, 0},
    {"l3", 0x0002, 0},      {"r3", 0x0004, 0},       {"start", 0x0008, 0},     {"select", 0x0001, 0},
    {"ls_up", 0, 0x0010},   {"ls_down", 0, 0x0040},  {"ls_left", 0, 0x0080},   {"ls_right", 0, 0x0020},
    {"rs_up", 0, 0},        {"rs_down", 0, 0},       {"rs_left", 0, 0},        {"rs_right", 0, 0},
};
}
