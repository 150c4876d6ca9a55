/* What the GTE commands hand to the widescreen and geometry adjustments: the projected X before
 * it becomes a screen position, each new screen position, the NCLIP result, and the replay
 * sandbox in which projections leave no trace. */
#ifndef FERRULE_CORE_GTE_ADJUST_H
#define FERRULE_CORE_GTE_ADJUST_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The call sites at which the widescreen dome expansion applies: the first 32, masked to 29 bits. */
void gte_ws_configure_dome_sites(const uint32_t *sites, int32_t n);
/* Drops every remembered precise position (snapshot load, timeline change). */
void gte_precision_timeline_invalidate(void);
/* SWC2 of data register index to address (declared in core/psx_abi.h as well). */
void gte_precision_store_word(uint32_t address, uint32_t index);
/* The display aspect the projection widens to (4:3 = none). */
void gte_set_display_aspect(int32_t num, int32_t den);

#ifdef __cplusplus
}

namespace Ferrule::GTE {

struct GTEState;

/* Nonzero while a replay runs in the sandbox: no projection counts, no precise shadows. */
bool gte_replay_sandbox_active();
/* The projected X = IR1 * N (before OFX) of a vertex at depth sz; returns the X to use. */
int64_t gte_ws_adjust_x(int64_t x, uint16_t sz);
/* A vertex projected to sxy (SXY2) from the unclipped 16.16 positions x and y (OFX, OFY added). */
void gte_geometry_correction_record(uint32_t sxy, int64_t x, int64_t y);
/* After NCLIP has set MAC0 from SXY0..SXY2. */
void gte_nclip_precise_note(const GTEState &s);

}  // namespace Ferrule::GTE
#endif
#endif
