// Stand-in for frontend/psx_netplay_rb (netplay rollback) until it is built: never recovers a
// stopped guest.
#include "core/stubs/pending_decls.h"

extern "C" int psx_netplay_rb_recover_null_pc(CPUState *, uint32_t *) { return 0; }
