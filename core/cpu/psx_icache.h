/* Instruction cache model and execution latencies (multiply/divide, GTE). The per-instruction
 * helpers (psx_icache_fetch, psx_mult_latency_*, psx_muldiv_*) and the GTE timing prototypes are
 * in core/psx_abi.h. Compiles as C and C++. */
#ifndef FERRULE_CORE_PSX_ICACHE_H
#define FERRULE_CORE_PSX_ICACHE_H

#include <stdint.h>

#include "core/psx_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_ICACHE_WORDS 1024u
#define PSX_DIV_LATENCY  37u /* DIV and DIVU */

/* GTE command latency by function code (the low six bits of the command word). */
extern const uint8_t PSX_GTE_LAT_M1[64];

/* Decides the model from PSX_ICACHE (absent or not starting with "0": on) and invalidates all tags. */
void psx_icache_reset(void);
/* The same environment test. */
int psx_icache_enabled(void);
/* Lines refilled so far (every change of the tags but a reset or a snapshot load). */
uint64_t psx_icache_refills(void);
/* n more refills counted (the poll skip's periods that refilled lines to the tags they had). */
void psx_icache_repeat_refills(uint64_t n);

struct PstCursor;
/* Snapshot section 16: the 1024 tags as u32; a load takes exactly 4096 bytes. 1 on success. */
int psx_icache_snapshot_walk(struct PstCursor *c, int loading);

/* Lockstep shadow of the tags: record (1 when started), replay (1 when started), end, abort. */
int psx_icache_shadow_record_begin(void);
int psx_icache_shadow_replay_begin(void);
void psx_icache_shadow_replay_end(void);
void psx_icache_shadow_abort(void);

#ifdef __cplusplus
}
#endif
#endif
