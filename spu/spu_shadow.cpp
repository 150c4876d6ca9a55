// The shadow mix: the switch, the taps the renderer records, the Catmull-Rom re-mix of the dry
// voices, and the hand-over to the canonical output and back.
#include "spu/spu_shadow.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/env_switches.h"
#include "spu/audio_shadow.h"

namespace {

// Each render call passes through in a fixed order: spu_shadow_begin_call settles whether taps are
// recorded, spu_shadow_end_frame closes the rows, and spu_shadow_process mixes them, has each
// mixed frame judged and hands the mix over. These steps share one static tap buffer, its on flag
// and its frame count, so calls cannot overlap. Frames beyond the tapped ones keep their canonical
// samples.
int s_cfg;           // the default from the settings
int s_enabled = -1;  // the cached decision, -1 = not decided
SpuShadowTapFrame s_shadow_tap[SPU_SHADOW_TAP_FRAMES];
bool s_shadow_tap_on;       // taps are recorded in the current call
uint32_t s_shadow_tap_frame; // tap frames written in the current call
float shadow_l[SPU_SHADOW_TAP_FRAMES], shadow_r[SPU_SHADOW_TAP_FRAMES];
ShadowVerifier s_verifier;
SpuShadowInfo s_info;

void forget_decision() { s_enabled = -1; }

// One voice's re-interpolated sample (full scale 1.0) after its envelope.
inline float voice_sample(const SpuShadowTap &k) {
  // The cubic meets p1 at t = 0 and p2 at t = 1 but may overshoot between: 0, 1000, 1000, 0 at t =
  // 0.5 gives 1125.
  const float p0 = k.p0, p1 = k.p1, p2 = k.p2, p3 = k.p3, t = k.t;
  const float a = -0.5f * p0 + 1.5f * p1 - 1.5f * p2 + 0.5f * p3;
  const float b = p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3;
  const float c = 0.5f * (p2 - p0);
  const float y = ((a * t + b) * t + c) * t + p1;
  return (y / 32768.0f) * ((float)k.env / 32768.0f);
}

void mix(uint32_t n, float gain) {
  for (uint32_t f = 0; f < n; f++) {
    const SpuShadowTapFrame &fr = s_shadow_tap[f];
    if (!fr.spu_enabled) {
      shadow_l[f] = shadow_r[f] = 0;
      continue;
    }
    float left = 0, right = 0;
    for (const SpuShadowTap &k : fr.voice) {
      if (!k.valid)
        continue;
      const float v = voice_sample(k);
      // Tap volumes are already halved, so 16384 stands for full scale.
      left += v * (float)k.vol_l / 16384.0f;
      right += v * (float)k.vol_r / 16384.0f;
    }
    shadow_l[f] = (float)fr.main_l / 16384.0f * left * gain;
    shadow_r[f] = (float)fr.main_r / 16384.0f * right * gain;
  }
}

inline int16_t to_pcm(float x) {
  const float v = x * 32768.0f;
  // Limited before the cast because 1.0 scales to 32768, one more than int16_t holds; -1.0 fits
  // exactly.
  if (v > 32767.0f)
    return 0x7FFF;
  return (int16_t)std::max(v, -32768.0f);
}

} // namespace

extern "C" {

void spu_shadow_set_enabled(int enabled) {
  s_cfg = enabled != 0;
  s_enabled = -1;
}

int spu_shadow_enabled(void) {
  if (s_enabled >= 0)
    return s_enabled;
  psx_env_on_reset(forget_decision);
  // A set variable overrides the default even to turn it off. The v[0] test matters because strchr
  // also finds the terminator.
  if (const char *v = psx_env(PSX_ENV_AUDIO_SHADOW))
    s_enabled = v[0] && std::strchr("1OTYoty", v[0]) ? 1 : 0;
  else
    s_enabled = s_cfg;
  return s_enabled;
}

void spu_shadow_reset(void) {
  shadow_verifier_init(&s_verifier);
  std::memset(&s_info, 0, sizeof s_info);
  s_info.enabled = (uint32_t)spu_shadow_enabled();
  s_info.gain = 1.0f;
}

SpuShadowTapFrame *spu_shadow_begin_call(int count) {
  s_shadow_tap_on = spu_shadow_enabled() != 0;
  s_shadow_tap_frame = 0;
  if (!s_shadow_tap_on)
    return nullptr;
  // Clearing valid makes mix skip every voice not recorded in this call; only rows the call can
  // reach are cleared.
  if (count > 0)
    std::memset(s_shadow_tap, 0, sizeof(SpuShadowTapFrame) * std::min<size_t>((size_t)count, SPU_SHADOW_TAP_FRAMES));
  return s_shadow_tap;
}

void spu_shadow_end_frame(SpuShadowTapFrame *row, int f, int32_t main_l, int32_t main_r, uint32_t enabled) {
  row->main_l = (int16_t)(main_l >> 1);
  row->main_r = (int16_t)(main_r >> 1);
  row->spu_enabled = enabled;
  // A count rather than an index, so rows must be closed in ascending order from frame 0.
  s_shadow_tap_frame = (uint32_t)f + 1;
}

void spu_shadow_process(int16_t *frames, int count) {
  if (!s_shadow_tap_on || !frames || count <= 0 || !s_shadow_tap_frame)
    return;
  const uint32_t n = std::min(s_shadow_tap_frame, (uint32_t)count);
  // Uses the gain standing before this call is judged; a change made by the judging reaches the
  // next mix.
  mix(n, s_verifier.gain);
  const bool was_trusted = s_verifier.trusted != 0;
  // All frames are judged before any is replaced, so the comparison is against canonical samples.
  for (uint32_t f = 0; f < n; f++)
    shadow_verifier_judge(&s_verifier, frames[2 * f] / 32768.0f, frames[2 * f + 1] / 32768.0f, shadow_l[f],
                          shadow_r[f]);
  s_info.enabled = 1;
  s_info.trusted = s_verifier.trusted;
  s_info.degrade_count = s_verifier.degrade_count;
  s_info.last_correlation = s_verifier.last_correlation;
  s_info.last_level_ratio = s_verifier.last_ratio;
  s_info.gain = s_verifier.gain;
  // Reported only when trust is lost within this call; s_info keeps the text after the verifier's
  // copy is emptied.
  if (was_trusted && !s_verifier.trusted && s_verifier.reason[0]) {
    std::memcpy(s_info.reason, s_verifier.reason, sizeof s_info.reason);
    std::fprintf(stderr, "[spu_shadow] DEGRADED: reverting to canon SPU mix \xE2\x80\x94 %s\n", s_verifier.reason);
    s_verifier.reason[0] = 0;
  }
  // The final verdict covers the whole call: trust lost on the last frame leaves every frame
  // canonical.
  if (!s_verifier.trusted)
    return;
  for (uint32_t f = 0; f < n; f++) {
    frames[2 * f] = to_pcm(shadow_l[f]);
    frames[2 * f + 1] = to_pcm(shadow_r[f]);
  }
}

void spu_shadow_get_info(SpuShadowInfo *out) {
  if (out)
    *out = s_info;
}

SpuShadowTapFrame *spu_shadow_tap_buffer(void) { return s_shadow_tap; }
uint32_t spu_shadow_tap_count(void) { return s_shadow_tap_frame; }

} // extern "C"
