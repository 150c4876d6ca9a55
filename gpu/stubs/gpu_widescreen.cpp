// Stand-in for gpu/gpu_widescreen (the widescreen engine's frame state) until it is built: projections are not counted, linked lists are not inspected.
#include "gpu/gpu_widescreen.h"

extern "C" {
void psx_ws_note_gte_project(uint32_t) {}
void gpu_ws_begin_linked_list(void) {}
void gpu_ws_end_linked_list(void) {}
void gpu_ws_prepass_linked_list(uint32_t) {}
void gpu_ws_restore_linked_list_rank(uint16_t) {}
void gpu_set_gp0_linked_list_node(uint32_t, uint32_t) {}
}
