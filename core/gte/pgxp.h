/* Precise geometry tracking: shadows of screen positions in 16.16 fixed point beside the GTE's
 * integer ones. What the GTE reports to it. */
#ifndef FERRULE_CORE_PGXP_H
#define FERRULE_CORE_PGXP_H

#include <stdint.h>

#include "core/psx_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Tracking enabled and not suppressed: every hook tests it first. */
extern int32_t g_pgxp_active;

/* After each projected vertex: the precise x and y (16.16), its depth and the new SXY2 word. */
void pgxp_gte_push_sxy(int32_t x, int32_t y, uint16_t z, uint32_t value);
/* A GTE data register was written with a plain value. */
void pgxp_gte_reg_written(uint32_t index, uint32_t value);

#ifdef __cplusplus
}
#endif
#endif
