// The resampling audio buffer: windowed-sinc table, float ring, PI fill controller and fades.
#include "frontend/audio_resampler.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kFadeSeconds = 0.003; // a full fade in or out
constexpr double kMaxRingFrames = 1e10; // beyond this the ring cannot be allocated anyway
constexpr double kFarBand = 0.1;  // fill error (of the target) the bursts' jitter stays within
constexpr double kFarGain = 0.2;  // gain on the error beyond that band
constexpr double kDryShare = 0.25; // below this share of the target the ring counts as nearly dry
constexpr double kPropMax = 0.005; // the largest correction while it is

// Fills phases x taps coefficients: for phase p (read position p / phases past the centre) and tap k,
// a Blackman window over [-half, half] times a sinc of cut-off c, each phase scaled to unity at DC.
void build_table(float *table, int phases, int taps, int half, double c) {
  for (int p = 0; p < phases; p++) {
    const double f = (double)p / phases;
    float *row = table + (size_t)p * taps;
    double sum = 0;
    for (int k = 0; k < taps; k++) {
      const double x = (double)(k + 1 - half) - f; // distance of input k from the read position
      const double xn = x / half;
      double w = 0;
      if (xn > -1 && xn < 1) {
        const double a = kPi * (xn + 1);
        w = 0.42 - 0.5 * std::cos(a) + 0.08 * std::cos(2 * a);
      }
      const double s = std::fabs(x * c) < 1e-9 ? c : std::sin(kPi * x * c) / (kPi * x * c) * c;
      row[k] = (float)(w * s);
      sum += w * s;
    }
    if (sum > 1e-12) {
      const float g = (float)(1.0 / sum);
      for (int k = 0; k < taps; k++)
        row[k] *= g;
    }
  }
}

inline int16_t to_pcm(float sample, double gain) {
  double v = (double)sample * gain * 32768.0;
  v = std::min(v, 32767.0);
  v = std::max(v, -32768.0);
  return (int16_t)std::lrint(v);
}

// The filter's output at input position pos into l (and r with two channels).
void filter_at(const RabState *st, double pos, float *l, float *r) {
  const int taps = st->cfg.taps, phases = st->cfg.phases;
  const int64_t cap = st->capacity;
  const int64_t base = (int64_t)std::floor(pos);
  const double frac = pos - (double)base;
  const int phase = std::min((int)(frac * phases), phases - 1);
  const float *coef = st->table + (size_t)phase * taps;
  int64_t idx = (base - st->half_taps + 1) % cap;
  float sl = 0, sr = 0;
  if (st->cfg.channels == 2) {
    for (int k = 0; k < taps; k++) {
      const float *s = st->ring + idx * 2;
      sl += s[0] * coef[k];
      sr += s[1] * coef[k];
      if (++idx == cap)
        idx = 0;
    }
  } else {
    for (int k = 0; k < taps; k++) {
      sl += st->ring[idx] * coef[k];
      if (++idx == cap)
        idx = 0;
    }
  }
  *l = sl;
  *r = sr;
}

// A pending settle at the start of a pull: the read position moves on by the whole frames over
// the target (the fractional phase kept), the controller starts again from nominal, and the
// old position to crossfade from is returned (-1: nothing dropped).
double settle_now(RabState *st) {
  st->settle = 0;
  const double fill = (double)st->write_pos - st->read_pos;
  const double surplus = std::floor(fill - st->cfg.target_ms * st->cfg.in_rate / 1000.0);
  st->filtered_err = st->integ = st->corr = 0;
  st->stats.corr = 0;
  st->step = st->cfg.in_rate / st->cfg.out_rate;
  if (!st->primed || !(surplus > 0))
    return -1;
  // A ring the fast-forward kept full has overwritten the oldest frames of the filter's window:
  // the crossfade starts where the window is whole.
  const double whole = (double)st->write_pos - (double)st->capacity + st->half_taps - 1;
  const double from = std::max(st->read_pos, whole);
  st->read_pos += surplus;
  return from;
}

// The controller: measures the fill, low-passes its error and sets the step for this pull.
void control(RabState *st, int count) {
  const RabConfig &k = st->cfg;
  const double fill_ms = rab_fill_ms(st);
  st->stats.fill_ms = fill_ms;
  if (!st->primed && fill_ms >= k.target_ms)
    st->primed = 1;
  if (!st->primed)
    return; // nothing is read yet: the rate stays nominal
  const double dt = std::clamp(count * 1000.0 / k.out_rate, 0.1, 100.0);
  const double dt_s = dt / 1000.0;
  double err = 0;
  if (!(fill_ms > k.target_ms - k.deadband_ms && fill_ms < k.target_ms + k.deadband_ms))
    err = (fill_ms - k.target_ms) / k.target_ms;
  st->filtered_err += dt / (k.filter_ms + dt) * (err - st->filtered_err);
  const double fe = st->filtered_err;
  // Within the bursts' jitter band the gain is kp; beyond it a device clock well off the nominal
  // rate is followed with kFarGain on the excess, so the fill stays within the ring. A ring nearly
  // dry, or refilling after it ran dry, is a host behind the game, no clock to follow: there kp
  // alone acts, as far as kPropMax, and the ring refills at little more than the nominal pitch.
  const double excess = std::fabs(fe) > kFarBand ? (std::fabs(fe) - kFarBand) * (fe < 0 ? -1 : 1) : 0;
  if (fill_ms >= k.target_ms * (1 - kFarBand))
    st->refilling = 0;
  const bool dry = st->refilling || fill_ms < kDryShare * k.target_ms;
  const double u = dry && fe < 0 ? std::clamp(k.kp * fe, -kPropMax, kPropMax) + st->integ
                                 : k.kp * fe + kFarGain * excess + st->integ;
  // Anti-windup: the integral moves only when it does not push a saturated output further.
  if ((u >= -k.max_corr && u <= k.max_corr) || (u > k.max_corr && fe < 0) || (u < -k.max_corr && fe > 0))
    st->integ = std::clamp(st->integ + k.ki * dt_s * fe, -k.max_corr, k.max_corr);
  const double wanted = std::clamp(u, -k.max_corr, k.max_corr);
  const double slew = k.slew_pct_per_s / 100.0 * dt_s;
  st->corr += std::clamp(wanted - st->corr, -slew, slew);
  st->stats.corr = st->corr;
  st->step = k.in_rate / k.out_rate * (1 + st->corr);
}

} // namespace

extern "C" {

void rab_config_defaults(RabConfig *cfg) {
  if (!cfg)
    return;
  *cfg = RabConfig{};
  cfg->channels = 2;
  cfg->in_rate = 48000;
  cfg->out_rate = 48000;
  cfg->taps = 32;
  cfg->phases = 512;
  cfg->target_ms = 180;
  cfg->max_ms = 280;
  cfg->kp = 0.02;
  cfg->ki = 0.0;
  cfg->max_corr = 0.04;
  cfg->filter_ms = 75;
  cfg->slew_pct_per_s = 0.75;
  cfg->deadband_ms = 1.0;
}

int rab_init(RabState *st, const RabConfig *cfg) {
  if (!st || !cfg)
    return RAB_ERR_NULL;
  if (cfg->channels != 1 && cfg->channels != 2)
    return RAB_ERR_CHANNELS;
  if (cfg->taps < 4 || (cfg->taps & 1))
    return RAB_ERR_TAPS;
  if (cfg->phases < 16)
    return RAB_ERR_PHASES;
  if (!(cfg->in_rate > 0) || !(cfg->out_rate > 0))
    return RAB_ERR_RATE;
  std::memset(st, 0, sizeof *st);
  st->cfg = *cfg;
  st->half_taps = cfg->taps / 2;
  const double c = cfg->in_rate > cfg->out_rate ? 0.92 * cfg->out_rate / cfg->in_rate : 0.92;

  st->table = static_cast<float *>(std::malloc(sizeof(float) * (size_t)cfg->phases * (size_t)cfg->taps));
  if (!st->table)
    return RAB_ERR_TABLE;
  build_table(st->table, cfg->phases, cfg->taps, st->half_taps, c);

  double frames = std::trunc(std::max(cfg->target_ms + 40, cfg->max_ms) * cfg->in_rate / 1000);
  if (!(frames >= 0))
    frames = 0;
  if (frames > kMaxRingFrames) {
    std::free(st->table);
    st->table = nullptr;
    return RAB_ERR_RING;
  }
  st->capacity = (int64_t)frames + cfg->taps + 2;
  st->ring = static_cast<float *>(std::calloc((size_t)st->capacity * (size_t)cfg->channels, sizeof(float)));
  if (!st->ring) {
    std::free(st->table);
    st->table = nullptr;
    return RAB_ERR_RING;
  }
  st->read_pos = st->half_taps - 1;
  st->step = cfg->in_rate / cfg->out_rate;
  return RAB_OK;
}

void rab_free(RabState *st) {
  if (!st)
    return;
  std::free(st->table);
  std::free(st->ring);
  st->table = nullptr;
  st->ring = nullptr;
}

void rab_push(RabState *st, const int16_t *frames, int count) {
  if (!st || !st->ring || !frames || count <= 0)
    return;
  const int ch = st->cfg.channels;
  const uint64_t cap = (uint64_t)st->capacity;
  double fill = (double)st->write_pos - st->read_pos;
  uint64_t idx = st->write_pos % cap;
  for (int i = 0; i < count; i++) {
    if (fill >= (double)(st->capacity - 1)) {
      st->read_pos += 1;
      st->stats.overflow_drops++;
      fill -= 1;
    }
    float *dst = st->ring + idx * (uint64_t)ch;
    for (int c = 0; c < ch; c++)
      dst[c] = (float)frames[(size_t)i * ch + c] / 32768.0f;
    fill += 1;
    if (++idx == cap)
      idx = 0;
  }
  st->write_pos += (uint64_t)count;
  st->stats.frames_pushed += (uint64_t)count;
}

void rab_pull(RabState *st, int16_t *out, int count) {
  if (!st || !out || count <= 0)
    return;
  const int ch = st->cfg.channels;
  if (!st->ring || !st->table) {
    std::memset(out, 0, sizeof(int16_t) * (size_t)count * ch);
    return;
  }
  double old_pos = st->settle ? settle_now(st) : -1;
  control(st, count);
  const int half = st->half_taps;
  const double inc = 1.0 / (st->cfg.out_rate * kFadeSeconds);
  // The crossfade ends within this block.
  const int xfade = old_pos >= 0 ? std::clamp((int)(st->cfg.out_rate * kFadeSeconds), 1, count) : 0;
  const bool primed = st->primed != 0;
  for (int i = 0; i < count; i++) {
    const int64_t base = (int64_t)std::floor(st->read_pos);
    double target = 0;
    if (primed && (int64_t)st->write_pos > base + half) {
      float l, r;
      filter_at(st, st->read_pos, &l, &r);
      if (i < xfade) {
        // From the dropped frames' sound to the kept frames' over the first frames of the block.
        float ol, orr;
        filter_at(st, old_pos, &ol, &orr);
        old_pos += st->step;
        const float a = (float)(i + 1) / (float)(xfade + 1);
        l = ol + (l - ol) * a;
        r = orr + (r - orr) * a;
      }
      st->last_l = l;
      st->last_r = r;
      st->read_pos += st->step;
      target = 1;
    } else if (primed) {
      st->stats.starved_frames++;
      st->refilling = 1;
    }
    if (st->gain < target)
      st->gain = std::min(st->gain + inc, target);
    else if (st->gain > target)
      st->gain = std::max(st->gain - inc, target);
    out[(size_t)i * ch] = to_pcm(st->last_l, st->gain);
    if (ch == 2)
      out[(size_t)i * ch + 1] = to_pcm(st->last_r, st->gain);
  }
  st->stats.frames_pulled += (uint64_t)count;
}

void rab_settle(RabState *st) {
  if (st)
    st->settle = 1;
}

double rab_fill_ms(const RabState *st) {
  if (!st || !(st->cfg.in_rate > 0))
    return 0;
  return std::max(0.0, (double)st->write_pos - st->read_pos) * 1000.0 / st->cfg.in_rate;
}

void rab_get_stats(const RabState *st, RabStats *out) {
  if (st && out)
    *out = st->stats;
}

} // extern "C"
