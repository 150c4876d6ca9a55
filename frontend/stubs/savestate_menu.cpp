// Stand-in for frontend/savestate_menu (the save-state menu's host half) until it is built: no message, no resync.
#include "core/snapshot_hooks.h"

extern "C" {
void psx_frontend_on_savestate_notify(int, int, int) {}
void psx_frontend_on_savestate_loaded(void) {}
}
