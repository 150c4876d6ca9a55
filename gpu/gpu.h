/* GPU command processor: the GP0/GP1 ports and GPUREAD. Compiles as C and C++. */
#ifndef FERRULE_GPU_GPU_H
#define FERRULE_GPU_GPU_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One GP0 word, exactly as a CPU store to 0x1F801810 would write it. */
void gpu_write_gp0(uint32_t word);
/* The guest address the next GP0 word came from. */
void gpu_set_gp0_source(uint32_t address);
/* The next GPUREAD word, as a CPU load from 0x1F801810 returns it. */
uint32_t gpu_read_gpuread(void);

/* GPUSTAT, as a CPU load from 0x1F801814 returns it; one GP1 display-control command. */
uint32_t gpu_read_gpustat(void);
void gpu_write_gp1(uint32_t word);
/* The GPU's work at each VBlank (it raises line 0 and runs the host's VBlank callback). */
void gpu_vblank_tick(void);
/* Drops a pending deferred presentation and clears its re-entry guard. */
void gpu_vblank_clear_deferred_present(void);
/* Runs the host VBlank callback for each deferred presentation (the block-end safe point). */
void gpu_vblank_flush_present(void);
#ifdef __cplusplus
}
#endif
#endif
