// The VBlank body's steps that keep state between VBlanks: SDL events and hotkey actions, the
// rewind browse loop, the frame-rate readout, rumble, load acceleration, the movie skip, the
// audio gate, fast forward and the adaptive aspect.
#include "frontend/host_vblank.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <string>

#include "cdrom/cdrom.h"
#include "core/bios/bios_hle.h"
#include "core/bus/memory.h"
#include "core/psx_cycles.h"
#include "core/env_switches.h"
#include "core/sio/sio.h"
#include "debug/audio_trace.h"
#include "debug/crash_trace.h"
#include "debug/diag_frame.h"
#include "debug/fntrace.h"
#include "debug/selfcheck.h"
#include "frontend/controller_map.h"
#include "frontend/frame_pacing.h"
#include "frontend/host_input.h"
#include "frontend/host_game_menu.h"
#include "frontend/host_keymap.h"
#include "frontend/host_osd.h"
#include "frontend/host_present.h"
#include "frontend/latency_ring.h"
#include "frontend/psx_keybinds.h"
#include "frontend/psx_netplay.h"
#include "frontend/psx_rewind.h"
#include "frontend/psx_savestate_menu.h"
#include "frontend/psx_sdl_audio.h"
#include "frontend/startup_hooks.h"
#include "gpu/mdec.h"
#include "render/gpu_render_backend.h"
#include "render/render_backends.h"
#include "spu/spu.h"

extern "C" {
int g_ws_adaptive_max_num = 16, g_ws_adaptive_max_den = 9;
int g_logical_w = 640;

uint64_t g_turbo_loads_frames;
int g_turbo_audio_sink_active;
int s_turbo_present_skip;
int s_fmv_skip_present_skip;
}

namespace {

constexpr int kFadeFrames = 1764;      // 40 ms at 44100 Hz
constexpr int kMuteHangover = 8;       // VBlanks to stay silent once the skip stops
constexpr uint32_t kLoadRunCap = 1048576;
constexpr int kXaSkipHold = 4;         // VBlanks a decode with XA keeps the skip armed
constexpr uint16_t kPadStart = 0xFFF7; // button word with Start pressed
constexpr int16_t kStickNav = 16000;   // stick travel that counts as left or right in the rewind view

// Fast forward.
int turbo_was_down, turbo_skip;
int s_ff_multiplier = -2; // -2 not read yet, -1 unlimited, else 2..16

// Load acceleration.
uint32_t load_run, release_run;

// Movie skip.
int s_fmv_skip_hold;
uint64_t s_fmv_skip_last_mdec;

// Audio gate.
bool muted, sink_was_active;
int hangover;

// Frame-rate readout.
int s_fps_telemetry_enabled = -1;
uint64_t s_fps_last_time, s_fps_last_frame;
std::string s_fps_base_title;

// Rumble trace switch, -1 until read.
int s_rumble_trace = -1;

bool read_fps_switch() { return psx_env_on(PSX_ENV_FPS_TELEMETRY) != 0; }

bool ctrl_held(int mods) { return (mods & SDL_KMOD_CTRL) != 0; }

void cd_reinsert() {
  std::printf("ferrule: the disc is taken out and put back (Ctrl+C)\n");
  std::fflush(stdout);
  debug_force_cd_reinsert();
  host_osd_push("Disc taken out and put back", 1500);
}

void toggle_fullscreen() {
  if (!sdl_window)
    return;
  if (SDL_GetWindowFlags(sdl_window) & SDL_WINDOW_FULLSCREEN) {
    SDL_SetWindowFullscreen(sdl_window, false);
    host_osd_push("Windowed", 1500);
  } else {
    SDL_SetWindowFullscreen(sdl_window, true);
    host_osd_push("Fullscreen", 1500);
  }
}

// A removed gamepad that is the player's own is released as close_player does.
void on_gamepad_removed(SDL_JoystickID which) {
  if (g_players.gamepad && g_players.joystick_id >= 0 && (SDL_JoystickID)g_players.joystick_id == which)
    close_player();
  refresh_player_devices();
}


// One key-down event; the first action that matches consumes it. 1 when the body must end.
int on_key_down(const SDL_KeyboardEvent &key) {
  const int k = (int)key.key, s = (int)key.scancode, m = (int)key.mod;
  if (key.key == SDLK_ESCAPE && psx_netplay_active()) {
    netplay_soft_exit("netplay_escape");
    return 1;
  }
  const bool is_ctrl_c = key.key == SDLK_C && ctrl_held(m);
  if (!key.repeat) {
    if (host_keymap_match_event(HOST_ACTION_QUIT, k, s, m))
      host_quit_offline();
    if (host_keymap_match_event(HOST_ACTION_MENU, k, s, m)) {
      host_menu_request_open();
      return 0;
    }
    if (host_keymap_match_event(HOST_ACTION_PAUSE, k, s, m) || host_keymap_match_event(HOST_ACTION_PAUSE_DIMMED, k, s, m)) {
      host_pause_request();
      return 0;
    }
    if (host_keymap_match_event(HOST_ACTION_RESET, k, s, m)) {
      host_reset_request();
      return 0;
    }
    if (host_keymap_match_event(HOST_ACTION_SCREENSHOT, k, s, m)) {
      host_screenshot_request();
      return 0;
    }
    if (host_keymap_match_event(HOST_ACTION_REWIND, k, s, m)) {
      psx_rewind_toggle();
      return 0;
    }
    if (host_keymap_match_event(HOST_ACTION_SAVE_STATE_MENU, k, s, m)) {
      if (!psx_rewind_is_open())
        host_savestate_menu_toggle(k);
      return 0;
    }
    if (is_ctrl_c) {
      cd_reinsert();
      return 0;
    }
    if (host_keymap_match_event(HOST_ACTION_DISPLAY_PERF, k, s, m)) {
      host_fps_readout_toggle();
      return 0;
    }
  } else if (is_ctrl_c) {
    cd_reinsert();
    return 0;
  }
  if (host_keymap_match_event(HOST_ACTION_VOLUME_UP, k, s, m)) {
    host_volume_adjust(+5);
    return 0;
  }
  if (host_keymap_match_event(HOST_ACTION_VOLUME_DOWN, k, s, m)) {
    host_volume_adjust(-5);
    return 0;
  }
  if (!key.repeat && host_keymap_match_event(HOST_ACTION_FULLSCREEN, k, s, m))
    toggle_fullscreen();
  return 0;
}

int fast_forward_parse(const char *v) {
  if (!v || !*v)
    return 4;
  if (!std::strcmp(v, "max") || !std::strcmp(v, "MAX") || !std::strcmp(v, "0"))
    return -1;
  char *end = nullptr;
  const long n = std::strtol(v, &end, 10);
  return (*end == '\0' && n >= 2 && n <= 16) ? (int)n : 4;
}

void rumble_send(uint8_t small, uint8_t large, uint32_t ms) {
  const Uint16 low = (Uint16)(large * 257), high = small ? 0xFFFF : 0;
  if (!SDL_RumbleGamepad(g_players.gamepad, low, high, ms) && !g_players.rumble_rejected) {
    std::fprintf(stderr, "ferrule runtime: controller for slot %d rejected rumble: %s\n", 1, SDL_GetError());
    g_players.rumble_rejected = 1;
  }
}

} // namespace

extern "C" {

// ---- SDL events (step 6) -----------------------------------------------------------------------

void host_quit_offline(void) {
  psx_crash_trace_set_exit_origin("sdl_window_close");
  shutdown_runtime();
  std::exit(0);
}

void host_savestate_menu_toggle(int32_t key) {
  if (!savestate_menu_open) {
    savestate_menu_open = 1;
    savestate_menu_open_key = key;
    savestate_menu_ignore_toggle_release = 1;
    psx_savestate_menu_set_state(1, savestate_menu_slot);
  } else {
    savestate_menu_open = 0;
    psx_savestate_menu_set_state(0, savestate_menu_slot);
    host_osd_push("Save states closed", 800);
  }
}

int host_handle_events(void) {
  SDL_Event ev;
  while (SDL_PollEvent(&ev)) {
    switch (ev.type) {
    case SDL_EVENT_QUIT:
      if (!psx_netplay_active())
        host_quit_offline();
      netplay_soft_exit("sdl_window_close");
      return 1;
    case SDL_EVENT_GAMEPAD_ADDED:
      refresh_player_devices();
      break;
    case SDL_EVENT_GAMEPAD_REMOVED:
      on_gamepad_removed(ev.gdevice.which);
      break;
    case SDL_EVENT_KEY_DOWN:
      if (on_key_down(ev.key))
        return 1;
      break;
    default:
      break;
    }
  }
  return 0;
}

void host_rewind_browse_loop(void) {
  while (psx_rewind_is_open()) {
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
      if (ev.type == SDL_EVENT_QUIT)
        host_quit_offline();
      if (ev.type == SDL_EVENT_GAMEPAD_ADDED)
        refresh_player_devices();
      else if (ev.type == SDL_EVENT_GAMEPAD_REMOVED)
        on_gamepad_removed(ev.gdevice.which);
      else if (ev.type == SDL_EVENT_KEY_DOWN && !ev.key.repeat &&
               host_keymap_match_event(HOST_ACTION_REWIND, (int)ev.key.key, (int)ev.key.scancode, (int)ev.key.mod))
        psx_rewind_toggle();
    }
    if (!psx_rewind_is_open())
      break;
    const bool *keys = SDL_GetKeyboardState(nullptr);
    bool left = keys[SDL_SCANCODE_LEFT], right = keys[SDL_SCANCODE_RIGHT];
    bool confirm = keys[SDL_SCANCODE_RETURN] || keys[SDL_SCANCODE_SPACE] || keys[SDL_SCANCODE_Z] || keys[SDL_SCANCODE_A];
    bool cancel = keys[SDL_SCANCODE_ESCAPE] || keys[SDL_SCANCODE_BACKSPACE] || keys[SDL_SCANCODE_X] || keys[SDL_SCANCODE_B];
    int word = 0xFFFF;
    if (g_players.device_mode == 1)
      word = psx_keybinds_pad_word(keys, 1);
    else if (g_players.device_mode == 2)
      word = controller_pad_buttons(controller_map_for(g_players), g_players.gamepad, true, g_players.deadzone);
    left |= !(word & 0x80);
    right |= !(word & 0x20);
    confirm |= !(word & 0x4000);
    cancel |= !(word & 0x2000) || !(word & 0x4) || !(word & 0x1);
    if (SDL_Gamepad *pad = g_players.gamepad) {
      const int x = SDL_GetGamepadAxis(pad, SDL_GAMEPAD_AXIS_LEFTX);
      left |= SDL_GetGamepadButton(pad, SDL_GAMEPAD_BUTTON_DPAD_LEFT) || x < -kStickNav;
      right |= SDL_GetGamepadButton(pad, SDL_GAMEPAD_BUTTON_DPAD_RIGHT) || x > kStickNav;
      confirm |= SDL_GetGamepadButton(pad, SDL_GAMEPAD_BUTTON_SOUTH);
      cancel |= SDL_GetGamepadButton(pad, SDL_GAMEPAD_BUTTON_EAST) || SDL_GetGamepadButton(pad, SDL_GAMEPAD_BUTTON_BACK) ||
                SDL_GetGamepadButton(pad, SDL_GAMEPAD_BUTTON_RIGHT_STICK);
    }
    psx_rewind_nav_held(left, right, confirm, cancel);
    rewind_pause_present();
    starvation_watchdog_heartbeat();
    psx_host_sleep_ms(8);
  }
}

// ---- frame-rate readout (step 3) ---------------------------------------------------------------

void host_fps_readout_step(void) {
  if (s_fps_telemetry_enabled < 0)
    s_fps_telemetry_enabled = read_fps_switch() ? 1 : 0;
  if (!s_fps_telemetry_enabled)
    return;
  const uint64_t now = psx_host_perf_counter(), freq = psx_host_perf_frequency();
  if (s_fps_last_time == 0) {
    s_fps_last_time = now;
    s_fps_last_frame = s_frame_count;
    if (sdl_window && s_fps_base_title.empty()) {
      const char *t = SDL_GetWindowTitle(sdl_window);
      s_fps_base_title = t ? t : "";
    }
    return;
  }
  if (freq == 0 || now - s_fps_last_time < freq)
    return;
  const double secs = (double)(now - s_fps_last_time) / (double)freq;
  const double game = (double)(s_frame_count - s_fps_last_frame) / secs;
  const double speed = game / 59.94;
  double display = 0;
  if (g_frame_interpolation && gr_backend() == 1)
    display = g_frame_interpolation_fps >= 1 ? g_frame_interpolation_fps : g_host_refresh_hz > 0 ? g_host_refresh_hz : 0;
  if (!g_headless) {
    if (sdl_window) {
      char title[256];
      if (display > 0)
        std::snprintf(title, sizeof title, "%s  [Game %.0f fps %.2fx | Display %.0f fps]", s_fps_base_title.c_str(), game,
                      speed, display);
      else
        std::snprintf(title, sizeof title, "%s  [Game %.0f fps %.2fx]", s_fps_base_title.c_str(), game, speed);
      SDL_SetWindowTitle(sdl_window, title);
    }
    char status[96];
    if (display > 0)
      std::snprintf(status, sizeof status, "Game %.0f FPS  %.2fx | Display %.0f FPS", game, speed, display);
    else
      std::snprintf(status, sizeof status, "Game %.0f FPS  %.2fx", game, speed);
    host_osd_set_status(status);
  }
  const unsigned long long frames = (unsigned long long)s_frame_count;
  const uint64_t n = s_np_timing_frames;
  if (psx_env_on(PSX_ENV_NETPLAY_TIMING) && n > 0) {
    uint32_t gaps[128];
    const int k = netplay_present_gaps_take(gaps, 128);
    std::sort(gaps, gaps + k);
    const unsigned p95 = k ? gaps[(95 * (k - 1)) / 100] : 0, max = k ? gaps[k - 1] : 0;
    const double replay = (double)psx_netplay_rb_take_replay_ticks() * 100.0 / (double)n;
    const double per = freq ? 1000.0 / (double)freq / (double)n : 0;
    std::fprintf(stderr,
                 "[FPS] game: %.1f fps (%.2fx) | frames: %llu | guest=%.2f ms/f admit=%.2f ms/f replay=%.0f%% "
                 "present_gap_p95=%u ms max=%u ms (n=%llu)\n",
                 game, speed, frames, (double)s_np_guest_ticks * per, (double)s_np_admit_ticks * per, replay, p95, max,
                 (unsigned long long)n);
    s_np_timing_frames = s_np_guest_ticks = s_np_admit_ticks = 0;
  } else {
    std::fprintf(stderr, "[FPS] game: %.1f fps (%.2fx) | frames: %llu\n", game, speed, frames);
  }
  std::fflush(stderr);
  s_fps_last_time = now;
  s_fps_last_frame = s_frame_count;
}

void host_fps_readout_toggle(void) {
  if (s_fps_telemetry_enabled < 0)
    s_fps_telemetry_enabled = read_fps_switch() ? 1 : 0;
  s_fps_telemetry_enabled = !s_fps_telemetry_enabled;
  s_fps_last_time = 0;
  if (!s_fps_telemetry_enabled) {
    if (sdl_window && !s_fps_base_title.empty())
      SDL_SetWindowTitle(sdl_window, s_fps_base_title.c_str());
    host_osd_set_status(nullptr);
  }
  s_fps_base_title.clear();
  host_osd_push(s_fps_telemetry_enabled ? "FPS readout on" : "FPS readout off", 1500);
}

int host_fps_readout_on(void) {
  if (s_fps_telemetry_enabled < 0)
    s_fps_telemetry_enabled = read_fps_switch() ? 1 : 0;
  return s_fps_telemetry_enabled;
}

void host_fps_readout_reset(void) {
  s_fps_last_time = 0;
  s_fps_base_title.clear();
}

// ---- rumble (step 9) ---------------------------------------------------------------------------

void update_controller_rumble(void) {
  uint8_t small = 0, large = 0;
  sio_get_pad_rumble(0, &small, &large);
  PlayerInput &p = g_players;
  const bool changed = !p.rumble_known || small != p.rumble_small || large != p.rumble_large;
  if (s_rumble_trace < 0)
    s_rumble_trace = psx_env_on(PSX_ENV_RUMBLE_TRACE) ? 1 : 0;
  if (p.gamepad) {
    const bool on = small || large;
    if (changed && (p.rumble_known || on)) {
      if (on)
        rumble_send(small, large, 100);
      else
        rumble_send(0, 0, 0);
    } else if (!changed && on) {
      rumble_send(small, large, 100);
    }
  }
  if (changed && s_rumble_trace) {
    std::printf("ferrule rumble: slot=%d small=%u large=%u\n", 1, (unsigned)small, (unsigned)large);
    std::fflush(stdout);
  }
  p.rumble_small = small;
  p.rumble_large = large;
  p.rumble_known = 1;
}

// ---- load acceleration (step 12) ---------------------------------------------------------------

int host_load_accel_update(int loading) {
  if (!g_turbo_loads_enabled || psx_netplay_active() || psx_selfcheck_resim_active()) {
    load_run = release_run = 0;
    return 0;
  }
  const uint32_t release = (uint32_t)std::max(g_turbo_load_release_frames, 0);
  if (loading) {
    if (load_run >= kLoadRunCap) {
      release_run = release;
      return 1;
    }
    ++load_run;
    if (load_run > 3 || release_run > 0) {
      release_run = release;
      return 1;
    }
    return 0;
  }
  load_run = 0;
  if (release_run > 0) {
    --release_run;
    return 1;
  }
  return 0;
}

int host_load_accel_step(void) {
  const bool loading = fntrace_is_game_started() && (cdrom_load_in_progress() || cdrom_savestate_cd_wait_active());
  int accelerated = host_load_accel_update(loading);
  if (psx_bios_hle_boot_turbo_active())
    accelerated = 1;
  load_transition_note(cdrom_data_read_active(), loading, accelerated, load_run);
  return accelerated;
}

// ---- movie skip (step 13) ----------------------------------------------------------------------

int host_movie_skip_update(int progressed, int xa) {
  if (progressed && xa) {
    s_fmv_skip_hold = kXaSkipHold;
    return 1;
  }
  if (progressed) {
    if (g_fmv_skip_no_xa) {
      s_fmv_skip_hold = (int)std::min<uint32_t>(g_fmv_skip_no_xa_hold, 1u << 30);
      return s_fmv_skip_hold > 0;
    }
    if (s_fmv_skip_hold > 0)
      --s_fmv_skip_hold;
    return 0;
  }
  if (s_fmv_skip_hold > 0) {
    --s_fmv_skip_hold;
    return s_fmv_skip_hold > 0 && (xa || g_fmv_skip_no_xa);
  }
  return 0;
}

int host_movie_skip_step(void) {
  const uint64_t n = mdec_get_decode_count();
  const bool progressed = n != s_fmv_skip_last_mdec;
  s_fmv_skip_last_mdec = n;
  if (!host_movie_skip_update(progressed, cdrom_xa_stream_active()))
    return 0;
  if (g_fmv_skip_total_table) {
    // The game sees the movie as finished.
    const uint32_t id = psx_read_byte(g_fmv_skip_movie_id) & 0xFFu;
    psx_write_half(g_fmv_skip_total_table + 2 * id, g_fmv_skip_end_total & 0xFFFFu);
  } else {
    sio_set_pad_state_slot(0, kPadStart);
  }
  return 1;
}

// ---- audio gate (step 14) ----------------------------------------------------------------------

void sdl_audio_update(int skip_vblank, int accelerated) {
  audio_trace_note_frame((uint32_t)s_frame_count);
  if (skip_vblank) {
    if (!muted) {
      const double g0 = (1.0 - (double)sdl_audio_fadein_left / kFadeFrames) * (host_volume_get() / 100.0);
      sdl_audio_fadein_left = 0;
      spu_render(sdl_audio_buf, kFadeFrames);
      for (int i = 0; i < kFadeFrames; ++i) {
        const double g = g0 - i * g0 / kFadeFrames;
        sdl_audio_buf[2 * i] = (int16_t)(sdl_audio_buf[2 * i] * g);
        sdl_audio_buf[2 * i + 1] = (int16_t)(sdl_audio_buf[2 * i + 1] * g);
      }
      audio_trace_event(5, kFadeFrames, 0);
      if (sdl_audio_device) {
        if (audio_legacy_mode()) {
          audio_trace_pcm(2, sdl_audio_buf, kFadeFrames);
          psx_sdl_audio_queue(sdl_audio_device, sdl_audio_buf, kFadeFrames * 4);
        } else if (s_drc_ready) {
          psx_sdl_audio_lock(sdl_audio_device);
          rab_push(&s_drc, sdl_audio_buf, kFadeFrames);
          psx_sdl_audio_unlock(sdl_audio_device);
        }
      }
      muted = true;
    }
    s_audio_gate = 1;
    hangover = kMuteHangover;
    return;
  }
  if (muted) {
    if (hangover > 0) {
      --hangover;
      return;
    }
    muted = false;
    sdl_audio_fadein_left = kFadeFrames;
    audio_trace_event(6, kFadeFrames, 0);
    g_audio_unmute_resync = 1;
  }
  if (accelerated && g_turbo_audio_sink_enabled) {
    if (!sink_was_active)
      audio_trace_event(5, 0, 2);
    sink_was_active = true;
    g_turbo_audio_sink_active = 1;
    s_audio_gate = 2;
    sdl_audio_pump(true);
    return;
  }
  g_turbo_audio_sink_active = 0;
  if (sink_was_active) {
    sdl_audio_fadein_left = kFadeFrames;
    audio_trace_event(6, kFadeFrames, 2);
    g_audio_unmute_resync = 1;
  }
  sink_was_active = false;
  s_audio_gate = 0;
  sdl_audio_pump(false);
}

// ---- fast forward (step 16) --------------------------------------------------------------------

int manual_fast_forward_multiplier(void) {
  if (s_ff_multiplier == -2)
    s_ff_multiplier = fast_forward_parse(psx_env(PSX_ENV_FAST_FORWARD_SPEED));
  return s_ff_multiplier;
}

int host_turbo_held(void) {
  if (sdl_window && !(SDL_GetWindowFlags(sdl_window) & SDL_WINDOW_INPUT_FOCUS))
    return 0;
  return host_keymap_down(HOST_ACTION_TURBO, SDL_GetKeyboardState(nullptr), (int)SDL_GetModState());
}

int host_fast_forward_step(int held, int *skip, int *paced) {
  *skip = 0;
  *paced = 0;
  if (!held) {
    if (turbo_was_down)
      sdl_audio_settle(); // the sound the fast-forward queued goes at once
    turbo_skip = 0;
    turbo_was_down = 0;
    return 0;
  }
  const int v = manual_fast_forward_multiplier();
  // Shown for as long as the key is held (a present is skipped now and then: each VBlank renews
  // it), and gone a moment after it is let go.
  char text[32];
  if (v > 0)
    std::snprintf(text, sizeof text, "Fast forward: %dx", v);
  else
    std::snprintf(text, sizeof text, "Fast forward: max");
  host_osd_push(text, turbo_was_down ? 300 : 900);
  turbo_was_down = 1;
  const int modulus = (v > 0 && v <= 4) ? 2 : 4;
  if (v > 0 && g_frame_period_ms > 0) {
    frame_pacer_wait(&s_frame_pacer, g_frame_period_ms / v);
    latency_ring_mark(1);
  }
  turbo_skip = (turbo_skip + 1) % modulus;
  *skip = turbo_skip != 0;
  *paced = !*skip;
  return 1;
}

// ---- adaptive aspect (step 22) -----------------------------------------------------------------

void host_adaptive_aspect_for(int w, int h, int max_num, int max_den, int *num, int *den) {
  if (3LL * (w - 1) <= 4LL * h) {
    *num = 4;
    *den = 3;
  } else if ((long long)w * max_den < (long long)h * max_num) {
    const int g = std::gcd(w, h);
    *num = w / g;
    *den = h / g;
  } else {
    *num = max_num;
    *den = max_den;
  }
}

void host_adaptive_aspect_step(void) {
  if (!g_ws_adaptive_view || !sdl_window)
    return;
  int w = 0, h = 0;
  if (!SDL_GetWindowSize(sdl_window, &w, &h) || w <= 0 || h <= 0)
    return;
  int num = 4, den = 3;
  host_adaptive_aspect_for(w, h, g_ws_adaptive_max_num, g_ws_adaptive_max_den, &num, &den);
  if (num == g_video_aspect_num && den == g_video_aspect_den)
    return;
  g_video_aspect_num = num;
  g_video_aspect_den = den;
  gl_renderer_set_display_aspect(num, den);
  if (gr_backend() == 0) {
    g_logical_w = num * g_video_scale * 480 / den;
    if (sdl_renderer)
      SDL_SetRenderLogicalPresentation(sdl_renderer, g_logical_w, g_video_scale * 480, SDL_LOGICAL_PRESENTATION_LETTERBOX);
  }
  refresh_widescreen_projection();
}

void host_vblank_steps_reset(void) {
  turbo_was_down = turbo_skip = 0;
  s_ff_multiplier = -2;
  load_run = release_run = 0;
  s_turbo_present_skip = s_fmv_skip_present_skip = 0;
  g_turbo_loads_frames = 0;
  g_turbo_audio_sink_active = 0;
  s_fmv_skip_hold = 0;
  s_fmv_skip_last_mdec = 0;
  muted = sink_was_active = false;
  hangover = 0;
  s_fps_telemetry_enabled = -1;
  s_fps_last_time = s_fps_last_frame = 0;
  s_fps_base_title.clear();
  s_rumble_trace = -1;
}

} // extern "C"
