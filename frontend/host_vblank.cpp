// The VBlank callback and its body: all host work of one emulated VBlank, in a fixed order.
// The guest runs on this thread and has no host loop of its own, so this is where events,
// pads, audio, pacing, mod hooks and the present happen.
#include "frontend/host_vblank.h"

#include <SDL3/SDL.h>

#include <cstdlib>

#include "cdrom/cdrom.h"
#include "core/cpu/psx_fiber.h"
#include "core/cpu/psx_run.h"
#include "core/env_switches.h"
#include "core/sio/sio.h"
#include "debug/diag_frame.h"
#include "debug/fntrace.h"
#include "debug/selfcheck.h"
#include "frontend/frame_pacing.h"
#include "frontend/host_input.h"
#include "frontend/host_game_menu.h"
#include "frontend/host_keymap.h"
#include "frontend/host_osd.h"
#include "frontend/host_present.h"
#include "frontend/latency_ring.h"
#include "frontend/psx_netplay.h"
#include "frontend/psx_rewind.h"
#include "frontend/psx_savestate_menu.h"
#include "gpu/gpu.h"
#include "gpu/mdec.h"
#include "ramcode/code_provider.h"
#include "ramcode/overlay_autocapture.h"
#include "render/gpu_render_backend.h"
#include "render/render_backends.h"

extern "C" {
SDL_Window *sdl_window;
SDL_Renderer *sdl_renderer;

int savestate_menu_open;
int savestate_menu_slot;
int32_t savestate_menu_open_key;
int savestate_menu_ignore_toggle_release;
uint64_t g_savestate_input_guard_min_until;
uint64_t g_savestate_input_guard_max_until;
}

namespace {

constexpr uint64_t kGuardMinMs = 90, kGuardMaxMs = 700; // pad input held back after the rewind view

int s_netplay_depth24_present_skip; // netplay movie thinning: VBlanks left before the next present
int s_net_fmv_div = -1;             // PSX_NET_FMV_PRESENT_DIV, -1 until read

// Edge detectors of the two pad chords.
int s_savestate_chord_was_down, s_rewind_chord_was_down;

bool savestate_menu_poll_toggle_buttons() {
  const int down = hotkey_pad_binding_down(g_hotkey_pad_save_state_menu);
  const bool edge = down && !s_savestate_chord_was_down;
  s_savestate_chord_was_down = down;
  return edge;
}

bool rewind_poll_toggle_buttons() {
  const int down = hotkey_pad_binding_down(g_hotkey_pad_rewind);
  const bool edge = down && !s_rewind_chord_was_down;
  s_rewind_chord_was_down = down;
  return edge;
}

// OpenGL frame blending paces its own presents.
bool gl_blending_owns_cadence() {
  return g_frame_interpolation && gr_backend() == 1 && gl_renderer_interpolation_owns_cadence();
}

void pace_frame(bool diag) {
  if (g_frame_period_ms <= 0)
    return;
  const uint64_t t0 = diag ? psx_host_perf_counter() : 0;
  frame_pacer_wait(&s_frame_pacer, g_frame_period_ms);
  if (diag)
    runtime_perf_diag_add(RUNTIME_PERF_PACER, psx_host_perf_counter() - t0);
}

// The pads from the self-check's word, from the host devices, or released when headless.
void offline_pads(bool headless) {
  uint16_t word = 0xFFFF;
  if (psx_selfcheck_mash_override(&word)) {
    apply_input_override_to_sio(word);
  } else if (headless) {
    sio_set_pad_state_slot(0, 0xFFFF);
    sio_set_pad_state_slot(1, 0xFFFF);
  } else {
    sample_pad_into_sio();
  }
}

int net_fmv_present_div() {
  if (s_net_fmv_div < 0) {
    psx_env_on_reset([] { s_net_fmv_div = -1; });
    const char *v = psx_env(PSX_ENV_NET_FMV_PRESENT_DIV);
    char *end = nullptr;
    const unsigned long d = v && *v ? std::strtoul(v, &end, 10) : 0;
    s_net_fmv_div = (v && *v && *end == '\0' && d >= 1 && d <= 8) ? (int)d : 2;
  }
  return s_net_fmv_div;
}

// 1 when this VBlank must go unpresented to thin a 24-bit movie in netplay.
bool netplay_movie_thinned(bool in_netplay) {
  GpuDisplayInfo info{};
  if (in_netplay)
    gpu_get_display_info(&info);
  if (!in_netplay || !info.depth24 || !mdec_recently_active(8)) {
    s_netplay_depth24_present_skip = 0;
    return false;
  }
  const int d = net_fmv_present_div();
  if (d < 2) {
    s_netplay_depth24_present_skip = 0;
    return false;
  }
  if (s_netplay_depth24_present_skip > 0) {
    --s_netplay_depth24_present_skip;
    return true;
  }
  s_netplay_depth24_present_skip = d - 1;
  return false;
}

} // namespace

std::vector<void (*)()> &mod_frame_hooks() {
  static std::vector<void (*)()> hooks;
  return hooks;
}

extern "C" {

void sdl_vblank_present_body(VblankBodyResult *result) {
  result->in_netplay = 0;
  result->skip_pacing = 0;
  result->barrier_frame = -1;
  psx_scheduler_top_level_resume_clear();
  ++s_frame_count;

  const bool diag = runtime_perf_diag_vblank_begin() != 0;
  runtime_perf_diag_tick();

  if (!psx_netplay_in_load_barrier())
    host_fps_readout_step();

  stack_profile_vblank();

  uint64_t t0 = diag ? psx_host_perf_counter() : 0;
  overlay_autocapture_tick();
  if (diag)
    runtime_perf_diag_add(RUNTIME_PERF_AUTOCAPTURE, psx_host_perf_counter() - t0);
  if (const CodeProvider *provider = code_provider_active(); provider && provider->poll_main) {
    t0 = diag ? psx_host_perf_counter() : 0;
    provider->poll_main();
    if (diag)
      runtime_perf_diag_add(RUNTIME_PERF_PROVIDER_POLL, psx_host_perf_counter() - t0);
  }

  const bool headless = g_headless != 0;
  int accelerated = 0, presented = 0;
  bool paced = false;

  if (!headless) {
    if (host_handle_events())
      goto end;
    if (savestate_menu_poll_toggle_buttons() && !psx_rewind_is_open())
      host_savestate_menu_toggle(0);
    if (rewind_poll_toggle_buttons() && !psx_rewind_is_open())
      psx_rewind_toggle();
    psx_rewind_note_frame();
    psx_rewind_present_tick((uint32_t)SDL_GetTicks());
    if (savestate_menu_open)
      savestate_menu_host_pause_loop();
    host_game_menu_step();
    if (psx_rewind_is_open()) {
      host_rewind_browse_loop();
      const uint64_t now = SDL_GetTicks();
      g_savestate_input_guard_min_until = now + kGuardMinMs;
      g_savestate_input_guard_max_until = now + kGuardMaxMs;
    }
  }

  result->in_netplay = psx_netplay_active() ? 1 : 0;
  if (result->in_netplay) {
    psx_netplay_finish_frame();
  } else {
    if (g_offline_pad_count > 2 && fntrace_is_game_started() && !sio_get_multitap())
      sio_set_multitap(1);
    if (sio_pad_on_multitap(0) && !sio_get_multitap_analog()) {
      sio_set_pad_config_capable(0, 0);
      sio_set_pad_analog(0, 0, 128, 128, 128, 128);
    }
    if (!psx_selfcheck_replay_input())
      offline_pads(headless);
    psx_selfcheck_finish_frame(g_offline_pad_count > 2 && !sio_get_multitap() ? 1 : 0);
  }

  if (!headless)
    update_controller_rumble();

  latency_ring_frame_begin();

  {
    const bool resim = psx_netplay_is_resimulating() || psx_selfcheck_resim_active();
    if (!resim)
      cdrom_savestate_boost_vblank();

    accelerated = host_load_accel_step();

    const int movie_skip = g_auto_skip_fmv && !result->in_netplay && !psx_selfcheck_resim_active()
                               ? host_movie_skip_step()
                               : 0;

    if (!resim)
      sdl_audio_update(movie_skip, accelerated);

    if (headless) {
      result->skip_pacing = 1;
      goto end;
    }

    int ff_skip = 0, ff_paced = 0;
    if (host_fast_forward_step(host_turbo_held(), &ff_skip, &ff_paced)) {
      if (ff_skip) {
        result->skip_pacing = 1;
        goto end;
      }
      paced = ff_paced != 0;
    }

    if (accelerated) {
      ++g_turbo_loads_frames;
      if (g_turbo_load_wall_multiplier > 1 && g_frame_period_ms > 0) {
        frame_pacer_wait(&s_frame_pacer, g_frame_period_ms / g_turbo_load_wall_multiplier);
        latency_ring_mark(1);
        paced = true;
      }
      s_turbo_present_skip = (s_turbo_present_skip + 1) % 30;
      if (s_turbo_present_skip != 0) {
        result->skip_pacing = 1;
        goto end;
      }
    }

    if (movie_skip) {
      s_fmv_skip_present_skip = (s_fmv_skip_present_skip + 1) % 30;
      if (s_fmv_skip_present_skip != 0) {
        result->skip_pacing = 1;
        goto end;
      }
    }

    if (netplay_movie_thinned(result->in_netplay != 0))
      goto end;

    if (!result->in_netplay && !resim) {
      if (!paced && !gl_blending_owns_cadence()) {
        pace_frame(diag);
        latency_ring_mark(1);
      }
      if (g_low_latency_input && !psx_selfcheck_input_locked()) {
        SDL_UpdateGamepads();
        SDL_PumpEvents();
        offline_pads(false);
        latency_ring_restamp_input();
      }
    }
  }

  {
    auto &hooks = mod_frame_hooks();
    const size_t n = hooks.size();
    for (size_t i = 0; i < n; ++i)
      hooks[i]();
  }

  host_adaptive_aspect_step();
  presented = host_present_step();

end:
  if (diag)
    runtime_perf_diag_vblank_end();
  post_load_probe_on_vblank(accelerated, presented);
}

void sdl_vblank_present(void) {
  VblankBodyResult r;
  sdl_vblank_present_body(&r);
  psx_selfcheck_flush_load();
  if (!r.in_netplay)
    return;
  if (!psx_return_to_lobby_requested() && psx_netplay_active())
    netplay_barrier_admit(r.barrier_frame);
  psx_netplay_rb_flush_resume();
  if (r.skip_pacing || psx_return_to_lobby_requested() || psx_netplay_is_resimulating() ||
      psx_netplay_rb_tip_holding())
    return;
  GpuDisplayInfo info{};
  gpu_get_display_info(&info);
  if (!info.depth24 && psx_netplay_catchup_budget() > 0) {
    psx_netplay_catchup_consume_frame();
    return;
  }
  if (!gl_blending_owns_cadence())
    pace_frame(runtime_perf_diag_enabled() != 0);
  latency_ring_mark(1);
}

void host_vblank_reset_for_tests(void) {
  savestate_menu_open = savestate_menu_slot = savestate_menu_ignore_toggle_release = 0;
  savestate_menu_open_key = 0;
  g_savestate_input_guard_min_until = g_savestate_input_guard_max_until = 0;
  s_netplay_depth24_present_skip = 0;
  s_savestate_chord_was_down = s_rewind_chord_was_down = 0;
  host_vblank_steps_reset();
}

} // extern "C"
