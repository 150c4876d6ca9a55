// Stand-ins for the widescreen engine's parts not built yet: the automatic UI squash's linked-list
// pre-pass and rank, background streaming, native-wide presentation (offset and target) and the
// netplay local viewport.
#include "gpu/gpu_widescreen.h"
#include "gpu/gpu_ws_state.h"

extern "C" {
// Automatic UI squash: no pre-pass, no rank.
void gpu_ws_set_auto_ui_squash(int32_t on) { ws_auto_ui_squash = on != 0; }
void gpu_ws_begin_linked_list(void) {}
void gpu_ws_end_linked_list(void) {}
void gpu_ws_prepass_linked_list(uint32_t) {}
void gpu_ws_restore_linked_list_rank(uint16_t) {}
void gpu_set_gp0_linked_list_node(uint32_t, uint32_t) {}

// Background streaming: no layout.
void gpu_ws_bg2d_configure(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}

// Native-wide presentation: the margin of a widening frame in mode 2, no wide target, no extra
// presented width.
int32_t ws_nw_offset(void) {
  if (ws_mode != 2 || 3 * ws_cfg_num <= 4 * ws_cfg_den || !ws_native_wide_active()) return 0;
  return (4 * ws_cfg_den + (3 * ws_cfg_num - 4 * ws_cfg_den) * ws_disp_w()) / (8 * ws_cfg_den);
}
void ws_nw_sync_target(void) {}
int32_t ws_nw_extra(void) { return 0; }

// Netplay local viewport: never applies.
int32_t ws_local_viewport_layout(int32_t *, int32_t *, int32_t *, int32_t *) { return 0; }
}
