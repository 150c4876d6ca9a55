/* Timed loads: the general path behind the inline RAM loads of core/psx_abi.h, for every region
 * and width, with the I/O wait and poll-proof switches. The load functions themselves are
 * declared in core/psx_abi.h. Compiles as C and C++. */
#ifndef FERRULE_CORE_LOAD_ACCEL_H
#define FERRULE_CORE_LOAD_ACCEL_H

#include <stdint.h>

#include "core/psx_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Access widths of a timed load. */
#define PSX_LOAD_BYTE 1u
#define PSX_LOAD_HALF 2u
#define PSX_LOAD_WORD 4u

/* Latency in cycles of a load of `width` bytes from `addr` (PSX_MMIO_WAIT decides the device
 * waits); the load's issue cycle and the 2 cycles of an unpipelined load are not included. */
uint32_t psx_load_latency(uint32_t addr, uint32_t width);

/* The whole access of a load from the BIOS ROM or an expansion region, in cycles with its issue
 * cycle, from the region's delay/size register and COM_DELAY (memory control, set by the BIOS):
 * the CPU waits it out, nothing overlaps it. 0 for every other address (and the mod memory in
 * expansion region 1), and with PSX_MMIO_WAIT off. */
uint32_t psx_bus_access_cycles(uint32_t addr, uint32_t width);

/* PSX_MMIO_WAIT: device wait cycles on unless the value begins with "0". */
int psx_mmio_wait_enabled(void);
/* PSX_POLL_PROOF: extra cycles of every timed RAM load (0 when unset or empty). */
uint32_t psx_poll_proof_cycles(void);

/* Forget the cached switches so that they are read again (tests). */
void psx_load_accel_reset_env(void);

#ifdef __cplusplus
}
#endif
#endif
