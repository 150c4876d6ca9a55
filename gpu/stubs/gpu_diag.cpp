// Stand-in for gpu/gpu_diag (the GPU diagnostics) until it is built: nothing is counted or recorded.
#include "gpu/gpu_diag.h"

extern "C" {
uint64_t gp0_write_count;
int32_t a0_capture_slot = -1;
void gpu_diag_count_opcode(uint8_t) {}
void gpu_diag_count_class(uint8_t) {}
void gp0_ring_record(const uint32_t *, int32_t) {}
void split_trace_note_draw_area(void) {}
void gpu_diag_note_draw_offset_y(int32_t) {}
void gpu_diag_a0_begin(uint32_t, uint32_t, uint32_t, uint32_t) {}
void gpu_diag_a0_word(uint32_t) {}
void gpu_diag_c0_begin(uint32_t, uint32_t, uint32_t, uint32_t) {}
void gpu_diag_c0_result(uint32_t, int32_t) {}
void gpu_diag_vblank(void) {}
void gpu_diag_reset_split_trace(void) {}
uint8_t split_recent_left_age = 255;
uint8_t split_recent_right_age = 255;
}
