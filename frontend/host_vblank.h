/* The host's work at every emulated VBlank: the callback the GPU calls, its body in its fixed
 * order, and the steps that keep state from one VBlank to the next (events and hotkeys, the
 * frame-rate readout, rumble, load acceleration, the movie skip, the audio gate, fast forward and
 * the adaptive aspect). Main thread only. Compiles as C and C++. */
#ifndef FERRULE_FRONTEND_HOST_VBLANK_H
#define FERRULE_FRONTEND_HOST_VBLANK_H

#include <stdint.h>

#include "frontend/host_settings.h"

#ifdef __cplusplus
#include <vector>
extern "C" {
#endif

typedef struct SDL_Window SDL_Window;
typedef struct SDL_Renderer SDL_Renderer;

/* What the body tells its caller. */
typedef struct VblankBodyResult {
  int32_t in_netplay;    /* a session was active at the pad step */
  int32_t skip_pacing;   /* the caller must neither pace nor present this VBlank */
  int32_t barrier_frame; /* the frame for the netplay tick barrier; -1 */
} VblankBodyResult;

/* ---- frontend/host_vblank.cpp: the callback and the body --------------------------------- */
/* The settings it reads: frontend/host_settings.h (g_headless, g_low_latency_input,
 * g_offline_pad_count, the pad chords, the load-acceleration, movie-skip and aspect values) and
 * frontend/frame_pacing.h (g_frame_period_ms). */

/* The window and the software presenter's renderer; null when there is none. */
extern SDL_Window *sdl_window;
extern SDL_Renderer *sdl_renderer;

/* The save-state menu's state, shared with the menu. */
extern int savestate_menu_open;
extern int savestate_menu_slot;
extern int32_t savestate_menu_open_key;  /* key code that opened it, 0 for a pad chord */
extern int savestate_menu_ignore_toggle_release;
/* SDL tick times until which pad input is held back after leaving an overlay; 0 = none. */
extern uint64_t g_savestate_input_guard_min_until;
extern uint64_t g_savestate_input_guard_max_until;

/* The GPU's VBlank callback. */
void sdl_vblank_present(void);
/* One VBlank's work; fills *result. */
void sdl_vblank_present_body(VblankBodyResult *result);

/* ---- frontend/host_vblank_steps.cpp: the steps with state of their own -------------------- */
/* The adaptive aspect's widest ratio [16:9] and the software presenter's logical width [640]. */
extern int g_ws_adaptive_max_num, g_ws_adaptive_max_den;
extern int g_logical_w;

/* State the steps share with diagnostics and the audio pump. */
extern uint64_t g_turbo_loads_frames;   /* accelerated VBlanks so far */
extern int g_turbo_audio_sink_active;   /* the load-acceleration sink is in force */
extern int s_turbo_present_skip;        /* presentation phase while accelerated */
extern int s_fmv_skip_present_skip;     /* presentation phase while skipping a movie */

/* Step 3: the frame-rate readout (title, status line, stderr line). */
void host_fps_readout_step(void);
/* DisplayPerf: switch the readout on or off; whether it is on. */
void host_fps_readout_toggle(void);
int host_fps_readout_on(void);
/* Restart the measurement (snapshot load). */
void host_fps_readout_reset(void);

/* Step 6: drain the SDL event queue. 1 when the body must end now (netplay exit). */
int host_handle_events(void);
/* Step 6: the rewind browse loop, while the rewind view is open. */
void host_rewind_browse_loop(void);
/* The window was closed outside netplay: the ordered teardown, then the process ends with 0. */
#ifdef __cplusplus
[[noreturn]]
#endif
void host_quit_offline(void);
/* Opens or closes the save-state menu; key is the key code that asked, 0 for a pad chord. */
void host_savestate_menu_toggle(int32_t key);

/* Step 9: the port-0 motors to the player's gamepad. */
void update_controller_rumble(void);

/* Step 12: 1 when this VBlank is load-accelerated. */
int host_load_accel_step(void);
/* Its streak rule, given whether the game is loading this VBlank. */
int host_load_accel_update(int loading);
/* Step 13: 1 when this VBlank skips a movie. */
int host_movie_skip_step(void);
/* Its arming rule, given whether MDEC decoded since last VBlank and whether XA audio plays. */
int host_movie_skip_update(int progressed, int xa);
/* Step 14: the audio gate and the pump; skip and accelerated from steps 13 and 12. */
void sdl_audio_update(int skip_vblank, int accelerated);
/* 1 while the Turbo action is held and the window has input focus (or there is no window). */
int host_turbo_held(void);
/* Step 16: fast forward, given whether Turbo is held. 1 while it is; then *skip says whether
 * this VBlank goes unpresented and *paced whether it was paced already. */
int host_fast_forward_step(int held, int *skip, int *paced);
/* The fast-forward speed: 2..16, or -1 unlimited. */
int manual_fast_forward_multiplier(void);
/* Step 22: the display aspect that follows the window's shape. */
void host_adaptive_aspect_step(void);

/* The adaptive aspect for a w x h window with the given widest aspect. */
void host_adaptive_aspect_for(int w, int h, int max_num, int max_den, int *num, int *den);
/* Puts the steps' state back as at start (and the switches they read to unread). */
void host_vblank_steps_reset(void);

/* Tests: put every step's state back as at start. */
void host_vblank_reset_for_tests(void);

#ifdef __cplusplus
}

/* Mod frame hooks, called in order of registration at every presented VBlank. */
std::vector<void (*)()> &mod_frame_hooks();
#endif
#endif
