// The shadow mix's verifier: envelope followers, the per-window level ratio and lagged correlation,
// calibration, and the trust state with its strikes.
#include "spu/audio_shadow.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Judges whether a second mix still matches the reference one by comparing loudness curves, not
// samples. Each sample feeds four envelope followers, every 64th stores one point per signal, and
// the 1,024th point hands the window to analyse, which derives a level ratio and the best lagged
// correlation. The outcome goes through pass or fail, which move the trust state, or through
// calibration_sample, which sets the gain. All state lives in the caller's ShadowVerifier, which
// must be initialised before the first sample.
constexpr float kFollow = 0.0075f;      // envelope follower coefficient per sample
constexpr uint32_t kDecimation = 64;    // samples per history point
constexpr float kMinLevel = 0.002f;     // quieter windows get no verdict
// Equals the largest shift, 2 x 28, so kLagFrom - shift never drops below 0; more lags need a
// later start.
constexpr uint32_t kLagFrom = 56;       // first canon point compared
constexpr uint32_t kLags = 29;          // lags 0..28, two points each
constexpr uint32_t kMaxPassesNeeded = 16;

struct Means {
  double cl, cr, sl, sr;
};

Means means(const ShadowVerifier &v) {
  Means m{};
  for (uint32_t i = 0; i < SHADOW_HISTORY; i++) {
    m.cl += v.canon[i].l;
    m.cr += v.canon[i].r;
    m.sl += v.shadow[i].l;
    m.sr += v.shadow[i].r;
  }
  m.cl /= SHADOW_HISTORY;
  m.cr /= SHADOW_HISTORY;
  m.sl /= SHADOW_HISTORY;
  m.sr /= SHADOW_HISTORY;
  return m;
}

bool canon_flat(const ShadowVerifier &v, const Means &m) {
  double sum = 0;
  for (uint32_t i = 0; i < SHADOW_HISTORY; i++) {
    const double dl = v.canon[i].l - m.cl, dr = v.canon[i].r - m.cr;
    sum += dl * dl + dr * dr;
  }
  return sum / SHADOW_HISTORY <= 1e-10;
}

// Pearson correlation of canon points from..1023 with shadow points shifted back by shift; false when
// either side has (almost) no variance.
bool pearson(const ShadowVerifier &v, bool right, uint32_t shift, double &out) {
  // The same 968 canon points serve each lag, so the results are comparable.
  const uint32_t n = SHADOW_HISTORY - kLagFrom;
  double ma = 0, mb = 0;
  for (uint32_t i = 0; i < n; i++) {
    ma += right ? v.canon[kLagFrom + i].r : v.canon[kLagFrom + i].l;
    mb += right ? v.shadow[kLagFrom - shift + i].r : v.shadow[kLagFrom - shift + i].l;
  }
  ma /= n;
  mb /= n;
  double sab = 0, saa = 0, sbb = 0;
  for (uint32_t i = 0; i < n; i++) {
    const double a = (right ? v.canon[kLagFrom + i].r : v.canon[kLagFrom + i].l) - ma;
    const double b = (right ? v.shadow[kLagFrom - shift + i].r : v.shadow[kLagFrom - shift + i].l) - mb;
    sab += a * b;
    saa += a * a;
    sbb += b * b;
  }
  if (!(saa > 1e-12 && sbb > 1e-12))
    return false;
  out = sab / std::sqrt(saa * sbb);
  return true;
}

// The best over the lags of the channel-mean correlation; 0 when no lag could be measured.
double best_correlation(const ShadowVerifier &v) {
  double best = 0;
  // Lets a negative first result replace the initial 0, so a window that correlates below 0 at all
  // lags reports that value.
  bool any = false;
  for (uint32_t lag = 0; lag < kLags; lag++) {
    double sum = 0, c;
    int counted = 0;
    for (bool right : {false, true}) {
      if (pearson(v, right, 2 * lag, c)) {
        sum += c;
        counted++;
      }
    }
    if (!counted)
      continue;
    // A channel without variance is left out instead of counting as 0: 0.9 on one channel alone
    // gives 0.9, not 0.45.
    const double mean = sum / counted;
    if (!any || mean > best)
      best = mean;
    any = true;
  }
  return any ? best : 0;
}

// Each loss of trust doubles the passes needed to regain it: 1, 2, 4, 8, then 16 at most. Gain and
// calibration stay.
void degrade(ShadowVerifier &v) {
  std::snprintf(v.reason, sizeof v.reason,
                "shadow/canon correlation %.2f, level ratio %.2f (driver variant or unsupported feature)",
                (double)v.last_correlation, (double)v.last_ratio);
  v.passes_needed = std::min(2 * v.passes_needed, kMaxPassesNeeded);
  v.trusted = 0;
  v.passes = 0;
  v.strikes = 0;
  v.degrade_count++;
}

int pass(ShadowVerifier &v) {
  if (v.trusted) {
    if (v.strikes)
      v.strikes--;
  } else if (++v.passes >= v.passes_needed) {
    v.trusted = 1;
    v.strikes = 0;
  }
  return SHADOW_PASS;
}

// Strikes count only under trust, and a pass takes one back: fail, fail, pass, fail leaves 2.
// Without trust, a fail restarts the count of passes.
int fail(ShadowVerifier &v) {
  if (v.trusted) {
    if (++v.strikes >= 3)
      degrade(v);
  } else {
    v.passes = 0;
  }
  return SHADOW_FAIL;
}

// Takes one level ratio toward the calibration; three that agree within 10% set the gain.
void calibration_sample(ShadowVerifier &v, float ratio) {
  v.calib_ratio[v.calib_count % 3] = ratio;
  v.calib_count++;
  if (v.calib_count < 3)
    return;
  const float m = (v.calib_ratio[0] + v.calib_ratio[1] + v.calib_ratio[2]) / 3;
  for (float r : v.calib_ratio)
    if (!(std::fabs(r / m - 1) < 0.1f))
      return;
  // Ratios 0.48, 0.50 and 0.52 average 0.5, so a gain of 1 becomes 2.
  v.gain = std::clamp(v.gain / m, 0.25f, 4.0f);
  v.calibrated = 1;
  v.strikes = 0;
}

int analyse(ShadowVerifier &v) {
  const Means m = means(v);
  const double level = (m.cl + m.cr) / 2;
  // Also keeps the division below away from a zero level; trust and strikes stay untouched.
  if (level < kMinLevel)
    return SHADOW_NO_VERDICT;
  const float ratio = (float)(((m.sl + m.sr) / 2) / level);
  const bool flat = canon_flat(v, m);
  // A steady canon has no variance to correlate, so the level ratio alone decides.
  const float corr = flat ? 1.0f : (float)best_correlation(v);
  // Stored before pass or fail runs, because degrade prints both values.
  v.last_correlation = corr;
  v.last_ratio = ratio;
  const bool in_range = ratio >= 0.55f && ratio <= 1.6f;
  // Poor correlation bars a window from calibrating: at 0.6 and ratio 1.2 it passes here, at 0.4
  // it fails.
  if (v.calibrated || corr < 0.7f) {
    if (!in_range)
      return fail(v);
    return corr >= 0.5f ? pass(v) : fail(v);
  }
  if (ratio >= 0.85f && ratio <= 1.15f)
    return pass(v);
  if (ratio < 0.2f || ratio > 5.0f)
    return fail(v);
  // Six windows at most may calibrate; after that the wider range decides.
  if (v.calib_count < 6) {
    calibration_sample(v, ratio);
    return SHADOW_NO_VERDICT;
  }
  return in_range ? pass(v) : fail(v);
}

} // namespace

extern "C" {

void shadow_verifier_init(ShadowVerifier *v) {
  if (!v)
    return;
  std::memset(v, 0, sizeof *v);
  v->gain = 1.0f;
  // Must not be 0: degrade doubles it, and 0 would stay 0.
  v->passes_needed = 1;
}

int shadow_verifier_judge(ShadowVerifier *v, float canon_left, float canon_right, float shadow_left,
                          float shadow_right) {
  if (!v)
    return SHADOW_NO_VERDICT;
  const float x[4] = {canon_left, canon_right, shadow_left, shadow_right};
  // Closes 0.75% of the gap per sample, a time constant of about 133 samples; the envelopes carry
  // over between windows.
  for (int i = 0; i < 4; i++)
    v->env[i] += (std::fabs(x[i]) - v->env[i]) * kFollow;
  if (++v->decimation < kDecimation)
    return SHADOW_NO_VERDICT;
  v->decimation = 0;
  v->canon[v->history_count] = {v->env[0], v->env[1]};
  v->shadow[v->history_count] = {v->env[2], v->env[3]};
  if (++v->history_count < SHADOW_HISTORY)
    return SHADOW_NO_VERDICT;
  // Windows do not overlap: the next one overwrites these points from slot 0.
  v->history_count = 0;
  return analyse(*v);
}

} // extern "C"
