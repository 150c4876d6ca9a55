// Stand-in for frontend/host_present (the presentation paths) until it is built: presents nothing.
#include "frontend/host_present.h"

#include "frontend/stubs/stub_calls.h"

extern "C" {
int host_present_step(void) {
  frontend_stub_note("present");
  return 1;
}
void rewind_pause_present(void) {}
void refresh_widescreen_projection(void) { frontend_stub_note("refresh_widescreen_projection"); }
int netplay_present_gaps_take(uint32_t *, int) { return 0; }
}
