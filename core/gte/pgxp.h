/* Precise geometry tracking: shadows of screen positions in 16.16 fixed point beside the GTE's
 * integer ones, followed through registers and memory, for the renderers' sub-pixel vertices. */
#ifndef FERRULE_CORE_PGXP_H
#define FERRULE_CORE_PGXP_H

#include <stdint.h>

#include "core/psx_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Tracking enabled and not suppressed: every hook tests it first. */
extern int32_t g_pgxp_active;

/* The counters the diagnostics report, in this order. */
typedef struct PgxpStats {
  uint64_t lookups, dataflow_hit, fallback_hit, native, value_mismatch, trunc_reject, tolerance_reject, w_valid,
      produced, swc2_stores;
} PgxpStats;

/* Control. Enabling allocates the RAM shadow on first use (failure: tracking stays off); every
 * switch invalidates all shadows. Suppression nests and defers invalidation to its end. */
void pgxp_set_enabled(int32_t on);
int32_t pgxp_enabled(void);
int32_t pgxp_set_cpu_mode(int32_t on);
int32_t pgxp_cpu_mode(void);
void pgxp_set_tolerance(float tolerance);
float pgxp_tolerance(void);
void pgxp_suppress_begin(void);
void pgxp_suppress_end(void);
void pgxp_invalidate_all(void);
void pgxp_get_stats(PgxpStats *out);

/* After each projected vertex: the precise x and y (16.16), its depth and the new SXY2 word. */
void pgxp_gte_push_sxy(int32_t x, int32_t y, uint16_t z, uint32_t value);
/* A GTE data register was written with a plain value. */
void pgxp_gte_reg_written(uint32_t index, uint32_t value);
/* SWC2 of a screen register: its current shadow goes to the word at address. */
void pgxp_store_gte_reg(uint32_t address, uint32_t index);
/* SXY0..SXYP (index 0..3): 1 with the precise position when it is current (and, with check, its
 * value is value). */
int32_t pgxp_get_gte_sxy(uint32_t index, int32_t *x, int32_t *y);
int32_t pgxp_get_gte_sxy_checked(uint32_t index, uint32_t value, int32_t check, int32_t *x, int32_t *y);

/* The precise position of a GPU vertex word read at address (0xFFFFFFFF: none) with raw sx, sy:
 * 2 from the data flow, 1 from the geometry-correction cache, 0 none (x, y = sx, sy << 16). */
int32_t pgxp_get_precise_vertex(uint32_t address, uint32_t word, int32_t sx, int32_t sy, int32_t *x, int32_t *y,
                                uint16_t *z);
/* The precise position of a memory word; 1 only when a depth came with it. */
int32_t pgxp_load_precise_word(uint32_t address, uint32_t word, int32_t *x, int32_t *y, uint16_t *z);

/* Test hooks. */
void pgxp_test_seed_gte_sxy(uint32_t index, uint32_t value, int32_t x, int32_t y, uint16_t z, int32_t is_current);
int32_t pgxp_test_get_gte_sxy(uint32_t index, uint32_t *value, int32_t *x, int32_t *y, uint16_t *z);
uint32_t pgxp_test_generation(void);
void pgxp_test_set_generation(uint32_t generation);
int32_t pgxp_test_suppress_depth(void);
int32_t pgxp_test_active(void);

#ifdef __cplusplus
}
#endif
#endif
