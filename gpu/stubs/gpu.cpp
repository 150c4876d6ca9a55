// Stand-in for gpu/gpu (GPU command processor) until it is built: GP0 words are dropped, GPUREAD reads 0.
#include "gpu/gpu.h"

extern "C" {
void gpu_write_gp0(uint32_t) {}
void gpu_set_gp0_source(uint32_t) {}
uint32_t gpu_read_gpuread(void) { return 0; }
uint32_t gpu_read_gpustat(void) { return 0; }
void gpu_write_gp1(uint32_t) {}
void gpu_vblank_tick(void) {}
void gpu_vblank_clear_deferred_present(void) {}
void gpu_vblank_flush_present(void) {}
}
