// Rewind is off in this build: every operation is empty or answers "closed, nothing to show".
#include "frontend/psx_rewind.h"

extern "C" {

// Nothing here keeps state, so the calls may come in any order, and psx_rewind_enabled answers 0
// even after psx_rewind_set_enabled(1).
void psx_rewind_set_enabled(int) {}
void psx_rewind_set_depth(uint32_t) {}
void psx_rewind_set_interval(uint32_t) {}
void psx_rewind_configure(uint32_t, uint32_t) {}
void psx_rewind_shutdown(void) {}
int psx_rewind_enabled(void) { return 0; }
int psx_rewind_is_open(void) { return 0; }
int psx_rewind_needs_present(void) { return 0; }
void psx_rewind_note_frame(void) {}
void psx_rewind_poll(CPUState *, uint32_t) {}
int psx_rewind_toggle(void) { return 0; }
int psx_rewind_cancel(void) { return 0; }
int psx_rewind_accept(void) { return 0; }
void psx_rewind_move(void) {}
void psx_rewind_nav_held(int, int, int, int) {}
void psx_rewind_present_tick(uint32_t) {}

// The outputs are cleared, not left alone, so a caller that reads them without testing the result
// finds a null image of size 0 x 0.
int psx_rewind_overlay_image(const uint32_t **pixels, int *width, int *height) {
  if (pixels)
    *pixels = nullptr;
  if (width)
    *width = 0;
  if (height)
    *height = 0;
  return 0;
}

float psx_rewind_slide(void) { return 0.0f; }

} // extern "C"
