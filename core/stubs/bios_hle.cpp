// Stand-in for core/bios_hle (BIOS high-level hooks) until it is built: both hooks stay off.
#include "core/OpenBIOS_dispatch.h"
#include "core/stubs/pending_decls.h"

extern "C" void psx_bios_hle_configure(int, int) { g_psx_bios_hle_hook = nullptr; }
