// Stand-in for gpu/gpu_primitives (the GP0 primitive executor) until it is built: draws nothing.
#include "gpu/gpu_primitives.h"

extern "C" {
int32_t s_ws_fmv_frame_cache = -1;
int32_t s_ws_fmv_cached;
void gp0_execute_primitive(void) {}
}
