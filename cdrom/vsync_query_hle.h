/* The native replacement of the game's VSync(-1) query routine: configuration from the game's
 * translated code, the entry check, the event horizon while the drive loads, switches, site lists
 * and counters. Main thread only. Compiles as C and C++. */
#ifndef FERRULE_CDROM_VSYNC_QUERY_HLE_H
#define FERRULE_CDROM_VSYNC_QUERY_HLE_H

#include <stdint.h>

#include "core/psx_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The routine's entry and the four variables its mode -1 path reads. func 0: not configured. */
void psx_vsync_query_hle_configure(uint32_t func, uint32_t counter_addr, uint32_t gpustat_ptr_addr,
                                   uint32_t timer1_ptr_addr, uint32_t timer1_cache_addr);
/* At a call of pc: 1 when the configured routine was answered natively (registers, stack, cycles
 * and pc = ra as after the routine), 0 when the caller runs it. */
int psx_vsync_query_hle_try(CPUState *cpu, uint32_t pc);
/* The same check with explicit addresses. */
int psx_vsync_query_hle_enter(CPUState *cpu, uint32_t func, uint32_t counter_addr, uint32_t gpustat_ptr_addr,
                              uint32_t timer1_ptr_addr, uint32_t timer1_cache_addr);
/* Switches; each returns the new value (flag != 0). */
int psx_vsync_query_hle_set_enabled(int flag);
int psx_vsync_query_hle_set_horizon_enabled(int flag);
int psx_vsync_query_hle_set_extra_horizon_enabled(int flag);
int psx_vsync_query_hle_set_horizon_any(int flag);
/* Adds a caller address to the site list, or to its extra list; 0 and duplicates are ignored, at
 * most 48 each. */
void psx_vsync_query_hle_add_event_horizon_site(uint32_t addr);
void psx_vsync_query_hle_add_extra_event_horizon_site(uint32_t addr);
/* The counters as JSON members without braces; returns what snprintf returns. */
int psx_vsync_query_hle_stats_json(char *buf, int size);
/* Skips and skipped cycles of both lists together; a null pointer is skipped. */
void psx_vsync_query_hle_horizon_totals(uint64_t *hits_out, uint64_t *cycles_out);

#ifdef __cplusplus
}
#endif
#endif
