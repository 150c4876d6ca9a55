// Stand-in for frontend/host_main (the per-VBlank host work) until it is built: nothing per frame, no stack samples.
#include "frontend/stubs/pending_decls.h"

extern "C" {
StackProfSample g_stack_prof[512];
uint32_t g_stack_prof_seq;
uint32_t g_stack_frame_now;
uint32_t g_stack_used_now_kb;
uint32_t g_stack_used_max_kb;
void sdl_vblank_present(void) {}
}
