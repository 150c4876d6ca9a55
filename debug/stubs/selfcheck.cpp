// Stand-in for debug/selfcheck (the determinism self-check) until it is built: never configured.
#include "debug/selfcheck.h"

extern "C" {
int psx_selfcheck_enabled(void) { return 0; }
void psx_selfcheck_poll(CPUState *, uint32_t) {}
}


extern "C" void psx_selfcheck_init(CPUState *, uint32_t, uint32_t) {}
