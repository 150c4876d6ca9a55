// Stand-in for debug/selfcheck (the determinism self-check) until it is built: never configured.
#include "debug/selfcheck.h"

extern "C" {
// Answers 0 to every query and does nothing in every step, so no frame is replayed or locked; the
// mash override leaves its button word unwritten, which callers may read only after a 1.
int psx_selfcheck_enabled(void) { return 0; }
void psx_selfcheck_poll(CPUState *, uint32_t) {}
int psx_selfcheck_mash_override(uint16_t *) { return 0; }
int psx_selfcheck_replay_input(void) { return 0; }
int psx_selfcheck_input_locked(void) { return 0; }
int psx_selfcheck_resim_active(void) { return 0; }
void psx_selfcheck_note_pad(int, uint16_t, uint8_t, uint8_t, uint8_t, uint8_t, int) {}
void psx_selfcheck_finish_frame(int) {}
void psx_selfcheck_flush_load(void) {}
}


extern "C" void psx_selfcheck_init(CPUState *, uint32_t, uint32_t) {}
