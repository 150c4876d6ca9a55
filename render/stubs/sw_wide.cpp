// Stand-in for render/sw_wide (native-wide surfaces and display readout) until it is built: no
// surface is ever current and nothing is read out.
#include "render/sw_renderer.h"

extern "C" {
int32_t sw_render_display(uint32_t *, int32_t, int32_t, int32_t, int32_t, int32_t) { return 0; }
int32_t sw_render_display_hires(uint32_t *, int32_t, int32_t, int32_t, int32_t, int32_t) { return 0; }
void sw_wide_configure(int32_t, int32_t) {}
int32_t sw_wide_set_target(int32_t) { return 0; }
void sw_wide_disable_target(void) {}
int32_t sw_wide_clear(int32_t, int32_t, int32_t, uint32_t) { return 0; }
void sw_wide_clear_margins(int32_t, int32_t, int32_t, uint32_t, int32_t) {}
int32_t sw_render_wide_display(uint32_t *, int32_t, int32_t, int32_t, int32_t) { return 0; }
int32_t sw_wide_dump_full(uint32_t *, int32_t, int32_t *, int32_t *, int32_t) { return 0; }
}
