// OpenGL temporal frame blending: each new guest frame is captured, and the presents the host's
// schedule puts inside that guest interval show a cross-fade of the previous and the current
// capture, the renderer sleeping until each present's time.
#include <cstdint>
#include <cstdio>

#include "core/env_switches.h"
#include "render/gl_host.h"
#include "render/gl_internal.h"
#include "render/gl_renderer.h"
#include "render/render_backends.h"

namespace glr {
namespace {

// Kept apart so that suspending does not lose the configured rates; blending needs enabled set and
// suspended clear.
int32_t s_interp_enabled = 0, s_interp_suspended = 0;
double s_interp_source_hz = 0.0, s_interp_target_hz = 0.0, s_interp_host_hz = 0.0;
int32_t s_interp_blend_mode = 0;
// Width and height are in scaled pixels. valid counts usable captures (0, 1 or 2); cur and prev
// index s_interp_tex, and prev means something only when valid is 2.
int32_t s_interp_w = 0, s_interp_h = 0, s_interp_valid = 0, s_interp_cur = 0, s_interp_prev = 0;
int32_t s_interp_linear = 0, s_interp_force_4_3 = 0, s_interp_source_path = -1;
// Running totals that a reset leaves alone, because the cadence report works on differences
// between them.
uint64_t s_interp_captures = 0, s_interp_swaps = 0;
int32_t s_interp_diag = 0;

// The cadence report's last point.
bool s_cad_started = false;
uint64_t s_cad_time = 0, s_cad_swaps = 0, s_cad_captures = 0;

// Sleeps one millisecond short of the remaining whole milliseconds, then spins, since a sleep may
// overrun. With freq 1,000,000 and 5,500 ticks left, ms is 5, so it sleeps 4 and polls the counter
// for the rest.
void wait_until(uint64_t when, uint64_t freq) {
  if (!freq)
    return;
  for (;;) {
    const uint64_t now = gl_host.perf_counter();
    if (now >= when)
      return;
    const uint64_t ms = (when - now) * 1000 / freq;
    if (ms > 1)
      gl_host.sleep_ms((unsigned)(ms - 1));
  }
}

// The first call just sets the starting point. While the diagnostic is off that point stays put,
// so the first line printed after switching it on averages over the whole time since.
void cadence_report(uint64_t now, uint64_t freq) {
  if (!s_cad_started) {
    s_cad_started = true;
    s_cad_time = now;
    s_cad_swaps = s_interp_swaps;
    s_cad_captures = s_interp_captures;
    return;
  }
  // The test for now before s_cad_time keeps the unsigned subtraction from wrapping to a huge
  // interval.
  if (!s_interp_diag || now < s_cad_time || (now - s_cad_time) < 5 * freq)
    return;
  const double secs = (double)(now - s_cad_time) / (double)freq;
  std::printf("ferrule: GL temporal-blend cadence: %.2f captures/s, %.2f presents/s (single context)\n",
              (double)(s_interp_captures - s_cad_captures) / secs, (double)(s_interp_swaps - s_cad_swaps) / secs);
  std::fflush(stdout);
  s_cad_time = now;
  s_cad_swaps = s_interp_swaps;
  s_cad_captures = s_interp_captures;
}

} // namespace

bool blend_active() { return s_ctx && s_interp_enabled && !s_interp_suspended; }

// Clearing the size and path makes the next capture reallocate both textures. cur and prev can
// stay stale, because a capture with valid 0 picks texture 0 whatever they hold.
void blend_reset() {
  s_interp_valid = 0;
  s_interp_w = s_interp_h = 0;
  s_interp_source_path = -1;
  gl_host.schedule_reset();
}

void blend_forget() { blend_reset(); }

// Takes the rectangle in unscaled pixels and multiplies it by s_scale. A change of size, path or
// aspect discards the history, so unlike frames are never mixed; a change of filter does not, as
// filtering is set at present time.
void blend_capture(GLuint fbo, int32_t x, int32_t y, int32_t w, int32_t h, bool linear, bool force43, int32_t path) {
  const int32_t s = s_scale, tw = w * s, th = h * s;
  if (tw != s_interp_w || th != s_interp_h || path != s_interp_source_path || (int32_t)force43 != s_interp_force_4_3) {
    s_interp_w = tw;
    s_interp_h = th;
    s_interp_valid = s_interp_cur = s_interp_prev = 0;
    for (GLuint t : s_interp_tex) {
      gl.BindTexture(GL_TEXTURE_2D, t);
      gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, tw, th, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    }
  }
  // Overwrites the older capture once two exist, so successive frames go to textures 0, 1, 0, 1.
  // At the third, prev is 0 and cur is 1: index becomes 0, then prev becomes 1 and cur 0.
  const int32_t index = s_interp_valid == 0 ? 0 : s_interp_valid == 1 ? 1 - s_interp_cur : s_interp_prev;
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
  gl.BindTexture(GL_TEXTURE_2D, s_interp_tex[index]);
  gl.CopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, x * s, y * s, tw, th);
  gl.BindTexture(GL_TEXTURE_2D, 0);
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  if (s_interp_valid) {
    s_interp_prev = s_interp_cur;
    s_interp_valid = 2;
  } else {
    s_interp_valid = 1;
  }
  ++s_interp_captures;
  s_interp_linear = linear;
  s_interp_cur = index;
  s_interp_force_4_3 = force43;
  s_interp_source_path = path;
}

// Blocks the calling thread until the schedule has handed out its last present and any end time
// has passed. A zero frequency or a refused schedule_begin returns with nothing drawn.
void blend_present() {
  const uint64_t freq = gl_host.perf_frequency();
  uint64_t now = gl_host.perf_counter();
  if (!freq)
    return;
  if (!gl_host.schedule_begin(now, freq, s_interp_source_hz, s_interp_target_hz))
    return;
  uint64_t when = 0;
  float alpha = 0.0f;
  // The counter is read afresh each round, so the schedule sees the time already spent sleeping
  // and swapping.
  while (gl_host.schedule_next(gl_host.perf_counter(), &when, &alpha)) {
    wait_until(when, freq);
    gl_host.latency_mark(2);
    int32_t ww = 0, wh = 0;
    // Checked for every present; without a capture or a window size the slot is still waited for,
    // but nothing is drawn or counted as a swap.
    if (blend_active() && s_interp_valid && window_size(ww, wh)) {
      const Viewport v = letterbox(ww, wh, s_interp_force_4_3 != 0);
      // Bars are cleared and the bezel drawn only when the picture leaves part of the window
      // uncovered.
      if (v.w != ww || v.h != wh) {
        clear_window(ww, wh);
        draw_bezel(ww, wh);
      }
      gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
      gl.Viewport(v.x, v.y, v.w, v.h);
      gl.Disable(GL_BLEND);
      gl.Disable(GL_STENCIL_TEST);
      gl.Disable(GL_SCISSOR_TEST);
      const GLint f = s_interp_linear ? GL_LINEAR : GL_NEAREST;
      // With a single capture both units get the same texture, so there is no undefined previous
      // frame to fade from.
      const GLuint units[2] = {s_interp_tex[s_interp_valid == 2 ? s_interp_prev : s_interp_cur],
                               s_interp_tex[s_interp_cur]};
      for (int32_t i = 0; i < 2; ++i) {
        gl.ActiveTexture(GL_TEXTURE0 + i);
        gl.BindTexture(GL_TEXTURE_2D, units[i]);
        // Set on every present because the filter can change without reallocation; GL's default
        // minifying filter also expects mipmaps, which these textures lack.
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, f);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, f);
      }
      gl.UseProgram(s_interp_prog);
      gl.Uniform1i(s_interp_uPrev, 0);
      gl.Uniform1i(s_interp_uCurr, 1);
      gl.Uniform1f(s_interp_uAlpha, alpha);
      gl.Uniform1i(s_interp_uBlendMode, s_interp_blend_mode);
      gl.Uniform4f(s_interp_uUvRect, 0.0f, 0.0f, 1.0f, 1.0f);
      gl.BindVertexArray(s_present_vao);
      gl.DrawArrays(GL_TRIANGLES, 0, 3);
      gl.BindVertexArray(0);
      // Unit 1 is still active here; it is unbound first, then unit 0, which stays the active
      // unit.
      gl.BindTexture(GL_TEXTURE_2D, 0);
      gl.ActiveTexture(GL_TEXTURE0);
      gl.BindTexture(GL_TEXTURE_2D, 0);
      present_record(4, 0, 0, s_interp_w, s_interp_h, v);
      overlays_shot_swap();
      ++s_interp_swaps;
      ++s_probe_swap;
    }
    gl_host.latency_mark(3);
  }
  if (const uint64_t end = gl_host.schedule_end())
    wait_until(end, freq);
  now = gl_host.perf_counter();
  cadence_report(now, freq);
}

} // namespace glr

using namespace glr;

extern "C" {

// A positive fps wins over the host rate, and the result is raised to at least the guest rate: fps
// 0 on a 144 Hz host gives 144, while fps 30 with a 60 Hz guest gives 60.
void gl_renderer_set_interpolation(int enable, double host_hz, int fps, double guest_hz, int mode) {
  const double requested = (double)fps;
  double rate = requested > 0.0 ? requested : host_hz;
  if (rate < guest_hz)
    rate = guest_hz;
  // Rates outside these bounds turn blending off even when enable is set; a NaN does too, as it
  // fails the comparisons.
  const int32_t on = enable && guest_hz >= 1.0 && guest_hz <= 1000.0 && rate >= guest_hz && rate <= 1000.0;
  s_interp_diag = psx_env_on(PSX_ENV_GL_INTERP_DIAG);
  // Runs before the new values are stored, since it compares against the old ones. A change of
  // blend mode alone keeps the captures and applies from the next present.
  if (on != s_interp_enabled || guest_hz != s_interp_source_hz || rate != s_interp_target_hz)
    blend_reset();
  s_interp_enabled = on;
  s_interp_host_hz = host_hz;
  s_interp_blend_mode = mode == 1;
  if (on) {
    s_interp_source_hz = guest_hz;
    s_interp_target_hz = rate;
    std::printf("ferrule: GL temporal frame blending enabled: %.1f presents/s from %.3f guest frames/s on the "
                "render thread (%s blend; no motion vectors)\n",
                rate, guest_hz, s_interp_blend_mode ? "change-adaptive" : "linear");
  } else {
    s_interp_source_hz = s_interp_target_hz = 0.0;
    std::printf("ferrule: GL temporal frame blending disabled (host %.1f Hz)\n", host_hz);
  }
}

// Resets on both edges, so resuming never fades from a frame captured before the suspension.
void gl_renderer_set_interpolation_suspended(int suspended) {
  const int32_t on = suspended != 0;
  if (on != s_interp_suspended)
    blend_reset();
  s_interp_suspended = on;
}

int gl_renderer_interpolation_owns_cadence(void) { return blend_active() ? 1 : 0; }

void gl_renderer_interpolation_diag(uint32_t *enabled, uint32_t *suspended, int32_t *valid, double *host_hz,
                                    uint64_t *rate_bits, uint64_t *swaps) {
  if (enabled)
    *enabled = (uint32_t)s_interp_enabled;
  if (suspended)
    *suspended = (uint32_t)s_interp_suspended;
  if (valid)
    *valid = s_interp_valid;
  if (host_hz)
    *host_hz = s_interp_host_hz;
  if (rate_bits) {
    uint64_t bits;
    static_assert(sizeof bits == sizeof s_interp_target_hz);
    // Passes the target rate, not the host rate, as the raw bits of the double: 60.0 arrives as
    // 0x404E000000000000, and 0 means blending is off.
    __builtin_memcpy(&bits, &s_interp_target_hz, sizeof bits);
    *rate_bits = bits;
  }
  if (swaps)
    *swaps = s_interp_swaps;
}

} // extern "C"
