// Stand-in for the debug self-check and RAM read watch until debug/ provides them: both off.
#include "debug/stubs/diag_stubs.h"

extern "C" {
int32_t g_ram_read_watch_active;
int psx_selfcheck_enabled(void) { return 0; }
}
