/* The host's effective settings: what start-up's configuration layering fills and presentation,
 * audio and the per-VBlank host work read. Each starts at its built-in value. Compiles as C and
 * C++. (The vsync, frame-interpolation and pacing values live in frontend/frame_pacing.h.) */
#ifndef FERRULE_FRONTEND_HOST_SETTINGS_H
#define FERRULE_FRONTEND_HOST_SETTINGS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern int g_headless;                     /* no window, no message boxes, no dialogs [0] */

/* ---- video ------------------------------------------------------------------------------- */
extern int g_video_renderer;               /* 0 software, 1 OpenGL, 2 Vulkan [1] */
extern int g_video_scale;                  /* supersampling factor [1] */
extern int g_video_win_w;                  /* window width, 0 = not set [0] */
extern int g_video_win_w_explicit;         /* the width was set by a configuration [0] */
extern int g_video_aa;                     /* anti-aliasing [1] */
extern int g_video_texfilter;              /* 0 nearest, 1 bilinear [0] */
extern int g_video_fmv_filter;             /* 0 nearest, 1 bilinear, 2 sharp, 3 bicubic [0] */
extern int g_video_geometry_correction;    /* [0] */
extern int g_video_perspective_texturing;  /* [0] */
extern int g_video_pgxp_cpu_mode;          /* [0] */
extern float g_video_pgxp_tolerance;       /* [0.5] */
extern int g_video_screen;                 /* colour model: 0 none, 1 crt, 2 composite, 3 trinitron [0] */
extern int g_video_aspect_num;             /* display aspect [4:3] */
extern int g_video_aspect_den;
extern int g_fullscreen;                   /* 0 windowed, 1 or 2 fullscreen [0] */
extern int g_low_latency_input;            /* re-sample pads just before presenting [1] */
extern int g_gl_fbo_present;               /* OpenGL presents through its frame buffer [1] */
extern int g_frame_interpolation_blend;    /* frame blending chosen by a mod [0] */
extern int g_ws_adaptive_view;             /* adaptive widescreen view [0] */
extern char g_bezel_path[512];             /* bezel artwork image the OpenGL renderer draws [""] */

/* ---- movie skipping (addresses and thresholds from game.toml) ------------------------------- */
extern int g_auto_skip_fmv;                /* [0] */
extern uint32_t g_fmv_skip_total_table;    /* [0] */
extern uint32_t g_fmv_skip_movie_id;       /* [0] */
extern uint32_t g_fmv_skip_end_total;      /* [3] */
extern int g_fmv_skip_no_xa;               /* [0] */
extern uint32_t g_fmv_skip_no_xa_hold;     /* VBlanks [4] */
extern char g_active_config_path[512];     /* the game configuration in use ["": none] */

/* ---- audio ------------------------------------------------------------------------------- */
extern int g_audio_freq;                   /* output sample rate [44100] */
extern int g_audio_spu_hq;                 /* high-quality SPU [0] */

/* ---- rewind and gamepad hotkeys ------------------------------------------------------------ */
extern int g_rewind_enabled;               /* [0] */
extern int g_rewind_depth;                 /* [50] */
extern int g_rewind_interval;              /* [15] */
extern int g_hotkey_pad_rewind;            /* pad chord code [1272] */
extern int g_hotkey_pad_save_state_menu;   /* pad chord code [2040] */

/* ---- pads --------------------------------------------------------------------------------- */
extern int g_offline_pad_count;            /* pads connected offline [2; start-up sets 1] */
extern int g_force_digital_pads;           /* the game locks pads to digital [0] */

/* ---- load acceleration, and the values a mod plugin may choose (-1 = not chosen) ------------ */
extern int g_turbo_loads_enabled;          /* [0] */
extern int g_turbo_load_wall_multiplier;   /* [0] */
extern int g_turbo_load_release_frames;    /* [6] */
extern int g_turbo_audio_sink_enabled;     /* [0] */
extern int g_turbo_audio_sink_config_enabled; /* game.toml asked for the audio sink [0] */
extern int g_mod_load_wall_multiplier;     /* [-1] */
extern int g_mod_load_release_frames;      /* [-1] */
extern int g_mod_disc_speed_divisor;       /* [-1] */
extern int g_mod_disc_instant_rate;        /* [-1] */
extern int g_mod_controller_mode_override; /* pad mode a mod forces [-1] */

/* ---- the default controller map ------------------------------------------------------------ */
/* One input of the emulated pad as the controller maps list it: its name, its bit in the pad's
 * 16-bit button word (0 for the sticks), and the d-pad bit a left-stick direction also presses. */
typedef struct PsxButtonDefault {
  const char *name;
  uint16_t bit;
  uint16_t digital;
} PsxButtonDefault;
#define PSX_MAP_INPUTS 24
/* The 24 inputs in map order, before any binding file is read (no sources bound). */
extern const PsxButtonDefault psx_default_button_map[PSX_MAP_INPUTS];

#ifdef __cplusplus
}

/* ---- the host configuration record ----------------------------------------------------------
 * What configuration layering decides for the host, one field per setting above (and the four
 * pacing values of frontend/frame_pacing.h), each starting at its built-in value; the globals
 * start from kHostConfigBuiltIn. Machine bring-up hands the final record to host_config_apply.
 * Not in it: g_headless (the command line's), and the g_mod_* values, which a mod plugin sets
 * while start-up activates it. */
struct HostConfig {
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
  int g_video_vsync = 1;
  int g_frame_interpolation = 0;
  int g_frame_interpolation_fps = 0;
  int g_smooth_60fps = 0;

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
};

inline constexpr HostConfig kHostConfigBuiltIn{};

/* Every global the record names takes the record's value. */
void host_config_apply(const HostConfig &c);
#endif
#endif
