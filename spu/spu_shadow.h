/* The SPU's shadow mix and its verifier: what the renderer calls of it. Compiles as C and C++. */
#ifndef FERRULE_SPU_SPU_SHADOW_H
#define FERRULE_SPU_SPU_SHADOW_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Back to the state after start-up (untrusted, not calibrated); called by spu_init. */
void spu_shadow_reset(void);
/* Whether the taps are recorded in this render call. */
int spu_shadow_enabled(void);
/* May replace the count frames of the call's output with the verified shadow mix. */
void spu_shadow_process(int16_t *frames, int count);

#ifdef __cplusplus
}
#endif
#endif
