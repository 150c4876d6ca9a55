/* Emulator state digests: CRC-32 values of the machine's parts, so that two runs can be compared
 * frame by frame without keeping whole snapshots. Each device payload is written into a reusable
 * buffer that grows to the largest payload seen and is never freed. All of it runs on the
 * emulation thread. Compiles as C and C++. */
#ifndef FERRULE_DEBUG_STATE_DIGEST_H
#define FERRULE_DEBUG_STATE_DIGEST_H

#include <stdint.h>

#include "core/psx_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The core parts: "cpu", "clk", "tim", "ram", "dirty" and the combined core digest. */
typedef struct CoreDigestParts {
  uint32_t cpu, clk, tim, ram, dirty, core;
} CoreDigestParts;

/* One value per part of the controller-port payload (parts 0 to 4). */
typedef struct SioDigestParts {
  uint32_t part[5];
} SioDigestParts;

/* Clears out (when given); with a CPU context computes the core parts into it. */
void netplay_core_digest_parts(const CPUState *cpu, CoreDigestParts *out);
/* The combined core digest; 0 without a CPU context. */
uint32_t netplay_core_digest(const CPUState *cpu);
/* "av": the GPU payload followed by VRAM; 0 when the buffer cannot grow. */
uint32_t netplay_av_digest(void);
/* "cd": the CD-ROM payload; 0 when empty or the buffer cannot grow (as for the others below). */
uint32_t netplay_cdrom_digest(void);
uint32_t netplay_spu_regs_digest(void);
/* The SPU register digest followed by SPU RAM, unless PSX_RB_SPU_DIG_REGS_ONLY is exactly "1". */
uint32_t netplay_spu_digest(void);
uint32_t netplay_mdec_digest(void);
/* "aux": the SPU digest and the MDEC payload digest. */
uint32_t netplay_aux_digest(void);
/* "spad": the 1,024 scratchpad bytes; 0 without a scratchpad. */
uint32_t netplay_spad_digest(void);
/* "dma": the DMA payload. */
uint32_t netplay_dma_digest(void);
/* With a null out only the controller-port payload's size; otherwise its five part digests (all
 * 0 when the part boundaries do not add up) and that size. */
uint32_t netplay_sio_digest_parts(SioDigestParts *out);
/* The controller-port payload up to the end of part 3, or whole when the boundaries do not add
 * up. */
uint32_t netplay_sio_digest(void);
/* aux, CD-ROM, scratchpad, DMA and controller port. */
uint32_t netplay_baseline_ext_digest(void);
/* The combined core digest and the CD-ROM digest; 0 without a CPU context. */
uint32_t netplay_master_digest(const CPUState *cpu);

/* Payload buffers that could not grow since start-up: a digest made then reads 0. */
uint64_t netplay_digest_buffer_failures(void);

/* The controller-port split over a written payload and its boundaries {e0, e1, e2, e3, end}:
 * the parts digest and the single digest. */
void state_digest_sio_split(const uint8_t *payload, uint32_t size, const uint32_t ends[5], SioDigestParts *out);
uint32_t state_digest_sio_single(const uint8_t *payload, uint32_t size, const uint32_t ends[5]);

/* Tests: nonzero makes every payload buffer growth fail, as an exhausted heap would. */
void state_digest_test_fail_growth(int fail);

#ifdef __cplusplus
}
#endif
#endif
