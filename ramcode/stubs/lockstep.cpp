// Stand-in for ramcode/lockstep (lockstep checkers) until it is built: never recording.
#include "ramcode/lockstep.h"

extern "C" {
uint32_t ls_read_hook(uint32_t, int, uint32_t value) { return value; }
void ls_write_hook(uint32_t, int, uint32_t) {}
void ls_note_exception_entry(void) {}
}
