// The frame-blending present schedule and the 60 FPS smoothing of repeated frames.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "frontend/frame_pacing.h"

namespace {

// The picture, hash and size count only while have_prev is set. prev and hash always describe a
// frame as it was delivered, before any blending.
struct Smooth60State {
  std::vector<uint32_t> prev;
  uint64_t hash = 0;
  uint32_t width = 0, height = 0;
  bool have_prev = false;
  bool armed = false;     // the last frame repeated its predecessor
  bool announced = false; // the log line was printed
};
Smooth60State g_smooth_60_state;

// Frames under 8192 pixels are sampled in full. A 640x480 frame has 307200 pixels, which gives a
// stride of 75 and 4096 samples.
uint64_t sample_stride(uint64_t n) { return n < 4096 ? 1 : n >> 12; }

// Covers only the sampled pixels, so equal hashes don't prove equal frames; smooth_60_present
// confirms a match with memcmp.
uint64_t frame_hash(const uint32_t *px, uint64_t n) {
  uint64_t h = 0x14650FB0739D0383ull;
  for (uint64_t i = 0, k = sample_stride(n); i < n; i += k)
    h = (h ^ px[i]) * 0x100000001B3ull;
  return (h ^ n) * 0x100000001B3ull;
}

// Similar enough to blend: not more than three quarters of the samples differ by over 320, or the
// mean difference is at most 360 (sum of the three channels' distances).
bool similar(const uint32_t *prev, const uint32_t *cur, uint64_t n) {
  uint64_t samples = 0, large = 0, sum = 0;
  for (uint64_t i = 0, k = sample_stride(n); i < n; i += k) {
    uint32_t a = prev[i], b = cur[i];
    int d = 0;
    for (int shift = 0; shift <= 16; shift += 8)
      d += std::abs((int)((a >> shift) & 0xFF) - (int)((b >> shift) & 0xFF));
    ++samples;
    sum += (uint64_t)d;
    large += d > 320;
  }
  // Both limits are multiplied out to stay in integers. With 4096 samples the frames pass when
  // large is at most 3072 or sum is at most 1474560.
  return 3 * samples >= 4 * large || 360 * samples >= sum;
}

// Stores pixels and hash only; the caller must set the size fields when they change.
void keep(const uint32_t *px, uint64_t n, uint64_t hash) {
  Smooth60State &s = g_smooth_60_state;
  s.prev.assign(px, px + n);
  s.hash = hash;
}

} // namespace

extern "C" {

// ---- the schedule ----------------------------------------------------------------------------------

void frame_interpolation_schedule_reset(FrameInterpolationSchedule *s) {
  if (s)
    *s = FrameInterpolationSchedule{};
}

// Each interval starts at the previous one's end instead of at now, so small delays in the calls
// don't add up to drift.
int frame_interpolation_schedule_begin(FrameInterpolationSchedule *s, uint64_t now, uint64_t tps, double guest_hz,
                                       double display_hz) {
  if (!s)
    return 0;
  bool bad = tps == 0 || !std::isfinite(guest_hz) || !std::isfinite(display_hz) || guest_hz < 1.0 ||
             guest_hz > display_hz || guest_hz > 1000.0 || display_hz > 1000.0;
  double g = bad ? 0.0 : (double)tps / guest_hz;
  double d = bad ? 0.0 : (double)tps / display_hz;
  if (bad || g < 1.0 || d < 1.0) {
    frame_interpolation_schedule_reset(s);
    return 0;
  }
  double t = (double)now;
  double start = s->next_guest_deadline;
  // A reset schedule, or a deadline more than one period ahead or four behind, restarts at now.
  // With g = 100 and t = 1000, starts from 600 to 1100 are kept.
  if (start <= 0.0 || start > t + g || start < t - 4.0 * g) {
    s->next_present = t + d;
    start = t;
  }
  s->interval_begin = start;
  s->interval_end = s->next_guest_deadline = start + g;
  s->present_period = d;
  // Skips missed presents by whole periods to stay on the grid: with d = 10, next_present = 100
  // and t = 135 it moves to 130.
  if (t >= s->next_present + d)
    s->next_present += std::floor((t - s->next_present) / d) * d;
  return 1;
}

int frame_interpolation_schedule_next(FrameInterpolationSchedule *s, uint64_t now, uint64_t *when, float *alpha) {
  // The half tick lets a present that rounding pushed just past the interval's end still belong to
  // it.
  if (!s || s->present_period <= 0.0 || s->next_present > s->interval_end + 0.5)
    return 0;
  double t = s->next_present;
  // Advanced before the clamping below, so a late call shifts this present only and not those
  // after it.
  s->next_present += s->present_period;
  t = std::max(t, (double)now);
  t = std::min(t, s->interval_end);
  double span = s->interval_end - s->interval_begin;
  // The factor is the clamped time's place in the interval: 25 ticks into a span of 100 gives
  // 0.25.
  double a = span > 0.0 ? (t - s->interval_begin) / span : 1.0;
  a = std::min(1.0, std::max(0.0, a));
  if (alpha)
    *alpha = (float)a;
  if (when)
    *when = (uint64_t)std::llround(t);
  return 1;
}

uint64_t frame_interpolation_schedule_end(const FrameInterpolationSchedule *s) {
  if (!s || s->interval_end <= 0.0)
    return 0;
  return (uint64_t)std::llround(s->interval_end);
}

// ---- 60 FPS smoothing ----------------------------------------------------------------------------

void smooth_60_reset(void) {
  Smooth60State &s = g_smooth_60_state;
  if (!s.have_prev)
    return;
  s.prev.clear();
  s.hash = 0;
  s.width = s.height = 0;
  // announced is left alone, so the log line appears once per run.
  s.have_prev = s.armed = false;
}

int psx_smooth_60fps_set(int on) {
  g_smooth_60fps = on != 0;
  return g_smooth_60fps;
}

// A first frame or a new size is only stored. An exact repeat arms the blend, and the next
// different frame uses it up, blended if similar enough.
void smooth_60_present(uint32_t *px, uint32_t w, uint32_t h, int enable) {
  Smooth60State &s = g_smooth_60_state;
  if (!enable || !px || !g_smooth_60fps) {
    smooth_60_reset();
    return;
  }
  uint64_t n = (uint64_t)w * h;
  if (n == 0)
    return;
  uint64_t hash = frame_hash(px, n);
  if (!s.have_prev || s.width != w || s.height != h) {
    keep(px, n, hash);
    s.width = w;
    s.height = h;
    s.have_prev = true;
    s.armed = false;
    return;
  }
  if (hash == s.hash && std::memcmp(px, s.prev.data(), n * sizeof *px) == 0) {
    s.armed = true;
    return;
  }
  if (s.armed && similar(s.prev.data(), px, n)) {
    s.armed = false;
    s.hash = hash;
    if (!s.announced) {
      std::fputs("ferrule: 60 FPS smoothing active (guest timing preserved)\n", stdout);
      s.announced = true;
    }
    for (uint64_t i = 0; i < n; ++i) {
      uint32_t cur = px[i];
      // The masks drop the bit each channel shifts into its neighbour, so the halves add without
      // carries: 255 and 1 give 127. Alpha is forced opaque.
      px[i] = (((s.prev[i] >> 1) & 0x7F7F7F) + ((cur >> 1) & 0x7F7F7F)) | 0xFF000000u;
      // Keeps the unblended pixel to match s.hash. Otherwise a repeat of this picture would not be
      // recognised and would not arm the next blend.
      s.prev[i] = cur;
    }
    return;
  }
  s.armed = false;
  keep(px, n, hash);
}

} // extern "C"
