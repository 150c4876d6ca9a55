// Stand-in for frontend/psx_savestate_menu (the save-state menu) until it is built: the menu
// closes as soon as its pause loop runs.
#include "frontend/psx_savestate_menu.h"

#include "frontend/host_vblank.h"
#include "frontend/stubs/stub_calls.h"

extern "C" {
void psx_savestate_menu_set_state(int open, int) { frontend_stub_note(open ? "menu_open" : "menu_closed"); }
void savestate_menu_host_pause_loop(void) {
  frontend_stub_note("menu_loop");
  savestate_menu_open = 0;
}
}
