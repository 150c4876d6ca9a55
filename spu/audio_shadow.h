/* The shadow mix's verifier: follows the loudness envelopes of the canonical and the shadow
 * signal, and every 65,536 samples judges their level ratio and correlation; it calibrates a gain
 * once, grants trust after enough passing windows and withdraws it after three strikes.
 * Compiles as C and C++. */
#ifndef FERRULE_SPU_AUDIO_SHADOW_H
#define FERRULE_SPU_AUDIO_SHADOW_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SHADOW_HISTORY 1024u /* envelope points of one window, one every 64 samples */

typedef struct ShadowPoint {
  float l, r;
} ShadowPoint;

typedef struct ShadowVerifier {
  float env[4]; /* canon left, canon right, shadow left, shadow right */
  ShadowPoint canon[SHADOW_HISTORY];
  ShadowPoint shadow[SHADOW_HISTORY];
  uint32_t history_count;
  uint32_t decimation;
  uint32_t strikes;
  float gain;
  uint8_t calibrated;
  float calib_ratio[3];
  uint32_t calib_count;
  uint8_t trusted;
  uint32_t passes_needed;
  uint32_t passes;
  uint64_t degrade_count;
  char reason[160];
  float last_correlation;
  float last_ratio;
} ShadowVerifier;

enum { SHADOW_NO_VERDICT = 0, SHADOW_PASS = 1, SHADOW_FAIL = 2 };

/* ---- spu/audio_shadow.cpp ---- */

/* All zero, then gain 1 and one pass needed. */
void shadow_verifier_init(ShadowVerifier *v);
/* One sample of each signal in full-scale units: 0 (no verdict), 1 (pass) or 2 (fail). */
int shadow_verifier_judge(ShadowVerifier *v, float canon_left, float canon_right, float shadow_left,
                          float shadow_right);

#ifdef __cplusplus
}
#endif
#endif
