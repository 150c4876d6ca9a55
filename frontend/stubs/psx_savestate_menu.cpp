// Stand-in for frontend/psx_savestate_menu (the save-state menu and its host half) until it is
// built: the menu closes as soon as its pause loop runs and draws no overlay; no message, no resync
// after a load.
#include "frontend/psx_savestate_menu.h"

#include "frontend/host_vblank.h"
#include "frontend/stubs/stub_calls.h"

extern "C" {
void psx_savestate_menu_set_state(int open, int) { frontend_stub_note(open ? "menu_open" : "menu_closed"); }
int psx_savestate_menu_needs_present(void) { return 0; }
int psx_savestate_menu_overlay_image(const uint32_t **pixels, int *width, int *height) {
  if (pixels)
    *pixels = nullptr;
  if (width)
    *width = 0;
  if (height)
    *height = 0;
  return 0;
}
void savestate_menu_host_pause_loop(void) {
  frontend_stub_note("menu_loop");
  savestate_menu_open = 0;
}
void psx_frontend_on_savestate_notify(int, int, int) {}
void psx_frontend_on_savestate_loaded(void) {}
}
