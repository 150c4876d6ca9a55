/* The SPU's shadow mix: a floating-point Catmull-Rom re-mix of the dry voices from taps the
 * renderer records, whose frames replace the canonical output while the loudness verifier
 * (spu/audio_shadow.h) trusts it. Off unless switched on. Main thread only. Compiles as C and C++. */
#ifndef FERRULE_SPU_SPU_SHADOW_H
#define FERRULE_SPU_SPU_SHADOW_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SPU_SHADOW_TAP_FRAMES 2048u /* frames of a render call that get taps */

/* One voice in one frame. */
typedef struct SpuShadowTap {
  int16_t p0, p1, p2, p3; /* block samples at n - 1, n, n + 1, n + 2 (clamped to 0..27) */
  float t;                /* pitch counter / 4096: the position past sample n */
  int16_t env;            /* envelope level */
  int16_t vol_l, vol_r;   /* the current voice volumes, shifted right by one */
  uint8_t valid;          /* the voice was active in that frame */
} SpuShadowTap;

typedef struct SpuShadowTapFrame {
  SpuShadowTap voice[24];
  int16_t main_l, main_r; /* the current main volumes, shifted right by one */
  uint32_t spu_enabled;   /* SPUCNT bit 15 */
} SpuShadowTapFrame;

typedef struct SpuShadowInfo {
  uint32_t enabled;
  uint32_t trusted;
  uint64_t degrade_count;
  float last_correlation;
  float last_level_ratio;
  float gain;
  char reason[160]; /* the text of the last degrade */
} SpuShadowInfo;

/* ---- spu/spu_shadow.cpp ---- */

/* The default (the user's high-quality setting); the next query decides again. */
void spu_shadow_set_enabled(int enabled);
/* PSX_AUDIO_SHADOW by its first character (1, O, T, Y, o, t, y: on) when set, else the default;
 * cached until the next spu_shadow_set_enabled. */
int spu_shadow_enabled(void);
/* Back to the state after start-up (untrusted, not calibrated); called by spu_init. */
void spu_shadow_reset(void);
/* After each render call: mixes the recorded taps, lets the verifier judge them against the
 * call's count frames and, while it trusts the mix, replaces the first frames with it. */
void spu_shadow_process(int16_t *frames, int count);
void spu_shadow_get_info(SpuShadowInfo *out);
SpuShadowTapFrame *spu_shadow_tap_buffer(void);
uint32_t spu_shadow_tap_count(void);

/* What the renderer calls (spu/spu_render.cpp, spu/spu_voice.cpp). At the start of a call: takes
 * the decision and clears the call's tap frames; returns them (frame f at row f, f below 2048)
 * when taps are recorded, else null. */
SpuShadowTapFrame *spu_shadow_begin_call(int count);
/* Closes frame f's row with its main volumes and the enable flag. */
void spu_shadow_end_frame(SpuShadowTapFrame *row, int f, int32_t main_l, int32_t main_r, uint32_t enabled);

#ifdef __cplusplus
}
#endif
#endif
