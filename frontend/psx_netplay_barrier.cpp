// The netplay tick barrier: after each VBlank of a session the host waits here until the session
// admits the next tick, staging the local input, watching for stalls and ending the session when
// the peer goes away. No session starts in this build, so the barrier is never entered; a test
// session drives it on a clock of its own.
#include <SDL3/SDL.h>

#include <cstdio>

#include "core/cpu/psx_run.h"
#include "core/psx_cycles.h"
#include "core/env_switches.h"
#include "frontend/frame_pacing.h"
#include "frontend/host_input.h"
#include "frontend/host_present.h"
#include "frontend/host_vblank.h"
#include "frontend/psx_lobby_client.h"
#include "frontend/psx_netplay.h"
#include "frontend/psx_netplay_session.h"

extern "C" {
// Holds the main thread in one loop that pumps the session, tests the ways it can end, stages the
// local pad and asks for admission, until the tick is admitted or a return to the lobby is
// pending. Each ending goes through netplay_soft_exit, after which the code asks
// psx_return_to_lobby_requested whether to leave. The counters outlive a call, so the time between
// one admission and the next entry is kept apart from the time spent waiting here.
int s_np_timing_enabled = -1;
uint64_t s_np_last_admit_end, s_np_guest_ticks, s_np_admit_ticks, s_np_timing_frames;
}

namespace {

// The three stall limits are tested with > on whole milliseconds, so an admit stall ends the
// session at 20000 ms; the log interval is tested with >=.
constexpr uint64_t kStateStallMs = 89999, kLinkStallMs = 89999, kAdmitStallMs = 19999, kWaitLogMs = 2000;

struct WaitInfo {
  char stall[64];
  uint32_t sim = 0;
  int lead = 0;
};

// The empty initial value leaves "?", 0 and 0 to print when the session reports nothing.
WaitInfo wait_info() {
  WaitInfo w{};
  psx_netplay_admit_wait_info(w.stall, sizeof w.stall, &w.sim, &w.lead);
  if (!w.stall[0])
    std::snprintf(w.stall, sizeof w.stall, "?");
  return w;
}

// The format must take %u, %s and %d in that order; the line end is added here.
void stall_exit(const char *format, const char *reason) {
  const WaitInfo w = wait_info();
  std::fprintf(stderr, format, w.sim, w.stall, w.lead);
  std::fputc('\n', stderr);
  netplay_soft_exit(reason);
}

void stage_local(int word) {
  NetplayLocalPad pad{};
  if (g_headless)
    pad = NetplayLocalPad{0xFFFF, 0x80, 0x80, 0x80, 0x80, 1, 1};
  else
    netplay_sample_local_pad(&pad, word);
  // Normalising comes before the trace and the staging so that both see the same pad.
  psx_netplay_normalize_pad(&pad);
  psx_netplay_pad_trace_dev(0, pad.buttons, pad.analog);
  // Buttons are active low, so the test is inverted: 0xFFF7 has bit 0x8 clear and logs 1, 0xFFFF
  // logs 0.
  if (psx_start_bisect_enabled())
    psx_start_bisect_log("cap", psx_netplay_sim_tick(), g_headless ? 0 : host_player_start_held(),
                         !(pad.buttons & 0x8), -1, -1, 0, psx_netplay_rb_tip_holding(), psx_netplay_is_resimulating());
  psx_netplay_stage_local(&pad);
}

// 1 when the barrier must return (a return to the lobby is pending).
bool drain_events() {
  SDL_Event ev;
  while (SDL_PollEvent(&ev)) {
    if (ev.type == SDL_EVENT_QUIT)
      netplay_soft_exit("sdl_window_close");
    else if (ev.type == SDL_EVENT_KEY_DOWN && ev.key.key == SDLK_ESCAPE)
      netplay_soft_exit("netplay_barrier_escape");
    else if (ev.type == SDL_EVENT_GAMEPAD_ADDED || ev.type == SDL_EVENT_GAMEPAD_REMOVED)
      refresh_player_devices();
    else
      continue;
    if (psx_return_to_lobby_requested())
      return true;
  }
  return false;
}

} // namespace

extern "C" void netplay_barrier_admit(int word) {
  // Pumping first brings pending system events into the queue, so the flush also drops a quit that
  // arrived before this entry.
  SDL_PumpEvents();
  SDL_FlushEvent(SDL_EVENT_QUIT);
  const NetplaySession *session = psx_netplay_session();
  const uint64_t t0 = session->now_ms();
  // -1 means the switch has not been read; the first entry settles it to 0 or 1.
  if (s_np_timing_enabled < 0)
    s_np_timing_enabled = psx_env_on(PSX_ENV_NETPLAY_TIMING) ? 1 : 0;
  uint64_t c = 0;
  if (s_np_timing_enabled) {
    c = psx_host_perf_counter();
    // Zero means no admission has been timed yet; the second test keeps the unsigned subtraction
    // from wrapping.
    if (s_np_last_admit_end && s_np_last_admit_end <= c) {
      ++s_np_timing_frames;
      s_np_guest_ticks += c - s_np_last_admit_end;
    }
  }
  // These are set afresh on each entry, so the stall limits measure one wait and not the whole
  // session.
  uint64_t last_log = t0, running_since = 0;
  bool first = true, desync_logged = false;
  for (;;) {
    const uint64_t now = session->now_ms();
    const bool running = psx_netplay_is_running() != 0;
    psx_netplay_pump();
    if (first)
      psx_netplay_touch_peer_liveness();
    first = false;
    if (running && running_since == 0)
      running_since = now;
    const bool load_barrier = psx_netplay_in_load_barrier() != 0;
    const uint32_t timeout = running && !load_barrier ? psx_netplay_running_liveness_timeout_ms() : 0;

    if (psx_netplay_peer_disconnected(timeout)) {
      netplay_soft_exit("netplay_peer_disconnect");
      if (psx_return_to_lobby_requested())
        return;
    } else if (psx_netplay_consume_load_apply_failed()) {
      netplay_soft_exit("netplay_load_failed");
      if (psx_return_to_lobby_requested())
        return;
    }

    // The load barrier limit and the linking limit count from entry, the admit limit from the
    // first pass that saw the session running. If that came 5000 ms after entry, the admit stall
    // ends the wait 25000 ms after entry.
    bool ended = true;
    if (load_barrier && now - t0 > kStateStallMs)
      stall_exit("ferrule: netplay state barrier timeout sim=%u stall=%s lead=%d \xE2\x80\x94 returning to lobby",
                 "netplay_load_stall");
    else if (!running && now - t0 > kLinkStallMs)
      stall_exit("ferrule: netplay link stall timeout sim=%u stall=%s lead=%d \xE2\x80\x94 returning to lobby",
                 "netplay_link_stall");
    else if (running && !load_barrier && now - running_since > kAdmitStallMs)
      stall_exit("ferrule: netplay admit stall timeout sim=%u stall=%s lead=%d \xE2\x80\x94 returning to lobby",
                 "netplay_admit_stall");
    else {
      ended = false;
      if (now - last_log >= kWaitLogMs) {
        const WaitInfo w = wait_info();
        const uint64_t since = running ? now - running_since : now - t0;
        std::fprintf(stderr, "ferrule: netplay admit waiting sim=%u stall=%s lead=%d (%llums%s)\n", w.sim, w.stall,
                     w.lead, (unsigned long long)since, running ? "" : ", linking");
        last_log = now;
      }
    }
    if (ended && psx_return_to_lobby_requested())
      return;

    psx_lobby_pump();

    uint32_t tick = 0, local = 0, remote = 0;
    // A desync pass stages and admits nothing, but the liveness and stall tests above still run on
    // the next one, so a lasting desync ends by their limits.
    if (psx_netplay_input_desync(&tick, &local, &remote)) {
      if (!desync_logged) {
        std::printf("ferrule: netplay INPUT desync tick=%u local=%08x remote=%08x \xE2\x80\x94 stalled\n", tick, local,
                    remote);
        std::fflush(stdout);
        desync_logged = true;
      }
      session->sleep_ms(16);
      continue;
    }

    // The pad is staged before psx_netplay_poll_admit is asked, so the answer can take this pass's
    // input into account.
    if (psx_netplay_needs_local_sample() ||
        (psx_netplay_rb_tip_holding() && !psx_start_bisect_no_tiphold_capture())) {
      stage_local(word);
    } else if (psx_start_bisect_spin_log() && !g_headless) {
      const int sdl = psx_netplay_input_player() < 1 ? host_player_start_held() : 0;
      const int tip = psx_netplay_rb_tip_holding();
      psx_start_bisect_log("spin", psx_netplay_sim_tick(), sdl, -1, -1, -1, tip ? 0 : 1, tip,
                           psx_netplay_is_resimulating());
    }

    if (psx_netplay_poll_admit()) {
      desync_logged = false;
      if (s_np_timing_enabled) {
        const uint64_t end = psx_host_perf_counter();
        if (end >= c)
          s_np_admit_ticks += end - c;
        // The counter is read again so that the accounting above is not charged to the guest's
        // time.
        s_np_last_admit_end = psx_host_perf_counter();
      }
      return;
    }

    psx_netplay_rb_flush_resume();
    if (!g_headless) {
      if (drain_events())
        return;
      if (!psx_start_bisect_no_gc_update_in_admit())
        SDL_UpdateGamepads();
    }
    if (psx_return_to_lobby_requested())
      return;

    if (psx_netplay_rb_tip_holding() || psx_netplay_rb_media_kf_busy() ||
        (psx_netplay_rb_fmv_media_active() && psx_netplay_rb_active() && !psx_netplay_rb_is_resimulating()))
      netplay_hold_last_present_tick();
    psx_netplay_wait_recv(1);
    starvation_watchdog_heartbeat();
  }
}
