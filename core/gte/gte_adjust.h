/* What the GTE commands hand to the widescreen and geometry adjustments: the projected X before
 * it becomes a screen position, each new screen position, the NCLIP result, and the replay
 * sandbox in which projections leave no trace. */
#ifndef FERRULE_CORE_GTE_ADJUST_H
#define FERRULE_CORE_GTE_ADJUST_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Nonzero while any adjustment needs the GTE's projections: the commands then call the hooks
 * below, and otherwise run the console's arithmetic alone. One bit per reason. */
#define GTE_HOOK_NARROW  0x1u /* a display aspect narrows X, the dome expands it or its probe counts */
#define GTE_HOOK_GEOM    0x2u /* the geometry-correction cache records positions */
#define GTE_HOOK_PGXP    0x4u /* precise positions are kept (PGXP) */
#define GTE_HOOK_LISTEN  0x8u /* the widescreen engine counts projections (gte_ws_set_listening) */
extern uint32_t g_gte_hooks;
/* The widescreen engine counts projections (its mode is on, or its game mode follows the GTE). */
void gte_ws_set_listening(int32_t on);
/* After a change of what the bits above follow (pgxp_set_enabled calls it). */
void gte_hooks_update(void);

/* The call sites at which the widescreen dome expansion applies: the first 32, masked to 29 bits. */
void gte_ws_configure_dome_sites(const uint32_t *sites, int32_t n);
/* Drops every remembered precise position (snapshot load, timeline change). */
void gte_precision_timeline_invalidate(void);
/* SWC2 of data register index to address (declared in core/psx_abi.h as well). */
void gte_precision_store_word(uint32_t address, uint32_t index);
/* The display aspect the projection narrows X for: w:h gives the X ratio 4h : 3w (4:3 = none;
 * a non-positive side = none). */
void gte_set_display_aspect(int32_t w, int32_t h);

/* Widescreen controls: only near vertices narrowed, the far depth, the SZ statistics (read and
 * reset), the dome expansion of far vertices, and the probe of projecting callers. */
int32_t gte_ws_set_suppress(int32_t on);
void gte_ws_set_far_threshold(int32_t sz);
int32_t gte_ws_get_far_threshold(void);
void gte_ws_get_sz_stats(int32_t *min, int32_t *max, uint32_t *n, uint32_t *far);
void gte_ws_set_dome_expand(int32_t on, int32_t num, int32_t den);
void gte_dome_probe(int32_t on, int32_t threshold);
int32_t gte_dome_probe_dump(uint32_t *ras, uint32_t *counts, int32_t *max_sz, int32_t cap);

/* The geometry-correction cache: projected 16.16 positions by screen position. */
void gte_geometry_correction_set(int32_t on);
int32_t gte_geometry_correction_enabled(void);
uint32_t gte_geometry_correction_hits(void);
void gte_geometry_correction_stats(uint32_t *lookups, uint32_t *hits, uint32_t *miss_unrecorded,
                                   uint32_t *miss_ambiguous);
int32_t gte_geometry_correction_lookup(uint32_t word, int32_t *x, int32_t *y);

/* Speculative regions (nothing recorded or looked up, invalidation deferred to their end), the
 * replay sandbox (projections leave no trace), and the precise words the GPU asks for. */
void gte_precision_speculative_begin(void);
void gte_precision_speculative_end(void);
void gte_precision_tracking_set(int32_t on);
void gte_precision_invalidate_word(void);
int32_t gte_precision_load_word(uint32_t address, uint32_t word, int32_t *x, int32_t *y, uint16_t *z);
int32_t gte_replay_side_effects_begin(void);
void gte_replay_side_effects_end(void);

/* The sign bit of an NCLIP result, from the precise positions when they gave one for it. */
uint32_t gte_nclip_precise_bltz(uint32_t value);
void gte_nclip_precise_stats(uint32_t *hits, uint32_t *fallbacks, uint32_t *disagreements);

/* Diagnostics that are not kept: 0 and empty strings. */
uint64_t gte_get_exec_count(void);
uint32_t gte_rtp_ring_total(void);
uint32_t gte_latch_total(void);
uint32_t gte_intpl_ring_total(void);
int32_t gte_rtp_ring_dump_json(char *buf, size_t size, int32_t max);
int32_t gte_latch_dump_json(char *buf, size_t size, int32_t max);
int32_t gte_intpl_ring_dump_json(char *buf, size_t size, int32_t max);
int32_t gte_fstat_dump_json(char *buf, size_t size);

#ifdef __cplusplus
}

namespace Ferrule::GTE {

struct GTEState;

/* The guest return address at the latest command: that of the routine that projects, whose
 * call site (address - 8) the dome sites and the dome probe key on. */
extern uint32_t s_gte_caller_ra;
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
