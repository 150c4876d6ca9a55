// Stand-in for core/savestate (save-state slots) until it is built: nothing is ever queued.
#include "core/stubs/pending_decls.h"

extern "C" void savestate_poll(CPUState *, uint32_t) {}
