// Stand-in for frontend/psx_rewind (the rewind interface) until it is built: rewind is off.
#include "core/stubs/pending_decls.h"

extern "C" void psx_rewind_poll(CPUState *, uint32_t) {}
