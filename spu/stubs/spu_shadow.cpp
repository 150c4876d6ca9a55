// Stand-in for spu/spu_shadow (shadow mix and verifier) until it is built: off, output untouched.
#include "spu/spu_shadow.h"

extern "C" {
void spu_shadow_reset(void) {}
int spu_shadow_enabled(void) { return 0; }
void spu_shadow_process(int16_t *, int) {}
}


extern "C" void spu_shadow_set_enabled(int) {}
