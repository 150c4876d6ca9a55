// The cadence rule, the present mode, the wall-clock pacer and the host clock.
#include "frontend/frame_pacing.h"

#include <algorithm>
#include <cmath>

#include <SDL3/SDL.h>

#include "frontend/host_present.h"
#include "frontend/host_settings.h"
#include "frontend/host_vblank.h"
#include "frontend/latency_ring.h"
#include "frontend/psx_netplay.h"
#include "platform/platform.h"
#include "render/render_backends.h"

extern "C" {

int g_video_vsync = kHostConfigBuiltIn.g_video_vsync;
double g_frame_period_ms = 1000.0 / 59.94;
double g_host_refresh_hz;
int g_frame_interpolation = kHostConfigBuiltIn.g_frame_interpolation;
int g_frame_interpolation_fps = kHostConfigBuiltIn.g_frame_interpolation_fps;
int g_present_vsync_disabled;
int g_smooth_60fps = kHostConfigBuiltIn.g_smooth_60fps;

FramePacer s_frame_pacer;

} // extern "C"

namespace {

uint64_t host_counter(void *) { return plat_time_ns(); }
uint64_t host_frequency(void *) { return 1000000000ull; }
void host_sleep(void *, unsigned ms) { psx_host_sleep_ms(ms); }

const PacerClock kHostClock = {host_counter, host_frequency, host_sleep, nullptr};
// Only frame_pacer_wait reads this; the psx_host functions below use the platform clock whatever
// is set here.
PacerClock s_clock = kHostClock;

// A pacer wait is never asked to cover more than twelve periods, so a period this long is a
// setting gone wrong; it is kept below the point where the tick arithmetic could overflow.
constexpr double kMaxPeriodMs = 3600.0 * 1000.0;

} // namespace

extern "C" {

// ---- cadence ---------------------------------------------------------------------------------

int present_vsync_owns_cadence(void) {
  // Written as a negated comparison so that a NaN period is refused as well.
  if (!g_video_vsync || !(g_frame_period_ms > 0.0))
    return 0;
  if (g_present_vsync_disabled || g_frame_interpolation || g_netplay_vsync_forced_off || psx_netplay_active())
    return 0;
  if (!(g_host_refresh_hz > 0.0))
    return 0;
  double guest_hz = 1000.0 / g_frame_period_ms;
  // At a guest rate of 59.94 Hz the margin is about 1.2 Hz, so a 60 Hz display passes and a 75 Hz
  // one does not.
  return std::fabs(g_host_refresh_hz - guest_hz) <= 0.02 * guest_hz;
}

int psx_present_vsync_owns_cadence(void) { return present_vsync_owns_cadence(); }

int present_effective_swap_interval(void) {
  if (g_netplay_vsync_forced_off)
    return 0;
  return present_vsync_owns_cadence() ? g_video_vsync : 0;
}

// OpenGL takes precedence over Vulkan, while the SDL renderer is set on its own whenever it
// exists. SDL gets only 0 or 1; the others receive the mode unchanged.
void present_apply_mode(int mode) {
  if (g_gl_active)
    gl_renderer_set_swap_interval(mode);
  else if (g_vk_active)
    vk_renderer_set_present_mode(mode);
  if (sdl_renderer)
    SDL_SetRenderVSync(sdl_renderer, mode != 0 ? 1 : 0);
  latency_ring_set_present_mode(mode);
}

void apply_present_cadence(void) { present_apply_mode(present_effective_swap_interval()); }

// ---- the pacer -----------------------------------------------------------------------------------

void frame_pacer_set_clock(const PacerClock *clock) { s_clock = clock ? *clock : kHostClock; }

unsigned frame_pacing_sleep_ms(uint64_t now, uint64_t deadline, uint64_t frequency, uint64_t cap) {
  if (now >= deadline || frequency == 0)
    return 0;
  // The cap bounds the value before it is multiplied by 1000. With 5.4 ms left m is 5 and the
  // result 4, leaving a margin for a sleep that overruns.
  uint64_t m = std::min(cap, deadline - now) * 1000 / frequency;
  return m > 1 ? (unsigned)std::min<uint64_t>(m - 1, 0xFFFFFFFFu) : 0;
}

void frame_pacer_wait(FramePacer *pacer, double period_ms) {
  if (!pacer || !(period_ms > 0.0))
    return;
  period_ms = std::min(period_ms, kMaxPeriodMs);
  void *ctx = s_clock.ctx;
  uint64_t f = s_clock.frequency(ctx);
  uint64_t p = (uint64_t)(period_ms / 1000.0 * (double)f);
  uint64_t now = s_clock.counter(ctx);
  uint64_t &d = pacer->deadline;
  // Take p = 100 and a deadline of 1000. At 950 the call waits and moves the deadline to 1100. At
  // 1500 it returns at once, also with 1100, so late frames catch up without waiting. At 2200 it
  // gives up the backlog and sets 2300.
  if (d == 0 || now >= d + 12 * p) {
    d = now + p;
    return;
  }
  if (now >= d) {
    d += p;
    return;
  }
  // The clock is read again after each sleep, so one that ends early or late is corrected by the
  // next round.
  for (;;) {
    unsigned ms = frame_pacing_sleep_ms(s_clock.counter(ctx), d, f, p);
    if (ms == 0)
      break;
    s_clock.sleep_ms(ctx, ms);
  }
  // Spins through the remainder that is too short to sleep, then advances from the deadline and
  // not from now, so overshoot doesn't build up.
  while (s_clock.counter(ctx) < d) {
  }
  d += p;
}

// ---- host time -----------------------------------------------------------------------------------

uint64_t psx_host_perf_counter(void) { return plat_time_ns(); }
uint64_t psx_host_perf_frequency(void) { return 1000000000ull; }
uint64_t psx_host_mono_ms(void) { return plat_time_ms(); }

void psx_host_sleep_ms(unsigned ms) {
  if (ms == 0)
    return;
  // Capped at 1000 seconds. The cast comes before the multiplication because the product, up to
  // 10^12, doesn't fit in 32 bits.
  plat_sleep_precise_ns((uint64_t)std::min(ms, 1000000u) * 1000000ull);
}

void psx_host_sleep_micros(unsigned us) {
  if (us == 0)
    return;
  // The same limit of 1000 seconds, here expressed in microseconds.
  plat_sleep_precise_ns((uint64_t)std::min(us, 1000000000u) * 1000ull);
}

} // extern "C"
