// What the GTE does beyond the console's arithmetic: narrowing projected X for a wide display, the
// sky-dome expansion, the geometry-correction cache of projected positions, the precise NCLIP
// sign, and the speculative regions and replay sandbox in which projections leave no trace.
#include "core/gte/gte_adjust.h"

#include <cstdlib>
#include <cstring>

#include "core/gte/gte.h"
#include "core/gte/pgxp.h"

extern "C" {
// Rescales each projected X between the perspective division and the screen offset, remembers the
// unrounded positions that result, and answers sign tests on NCLIP results from precise
// coordinates. The settings functions write plain file-level globals without locking, and those
// that feed the hook mask then call gte_hooks_update, because the commands test only that mask
// before calling in here. Projection fills the correction cache, which later lookups read by
// packed screen position until a new generation makes it stale. Speculative regions nest and must
// be closed in pairs; the replay sandbox does not nest, and it keeps the X results identical while
// skipping the counters.
int32_t gpu_ws_present_native_43(void);
int32_t gpu_ws_precise_nclip_enabled(void);
void gpu_pgxp_rederive_enable(void);
}

namespace Ferrule::GTE {
namespace {

// ---- widescreen and dome -----------------------------------------------------------------------

int64_t s_ws_xnum = 1, s_ws_xden = 1;
// Nonzero limits the narrowing to vertices nearer than s_ws_far_threshold; it does not switch
// narrowing off.
int32_t s_ws_suppress = 0;
int32_t s_ws_far_threshold = 900;
// The starting values are sentinels, so the first sample replaces both; a reader must check
// s_ws_sz_n before using the minimum.
int32_t s_ws_sz_min = 0x7FFFFFFF, s_ws_sz_max = 0;
uint32_t s_ws_sz_n = 0, s_ws_sz_far = 0;
int32_t s_ws_dome_on = 0;
int64_t s_ws_dome_num = 1, s_ws_dome_den = 1;
constexpr int32_t kDomeSites = 32;
uint32_t s_ws_dome_call_sites[kDomeSites];
int32_t s_ws_dome_call_sites_n = 0;
uint32_t s_saved_caller_ra = 0;

struct DomeProbeRecord {
  uint32_t ra;
  // Zero marks a free slot, so the return address needs no reserved value.
  uint32_t count;
  int32_t max_sz;
};
constexpr int32_t kDomeProbeEntries = 48;
int32_t s_dome_probe_on = 0;
int32_t s_dome_probe_thr = 4000;
DomeProbeRecord s_dome_probe[kDomeProbeEntries];

// ---- geometry-correction cache -----------------------------------------------------------------

struct GeometryCorrectionEntry {
  int32_t x, y;
  // The entry is valid only while this equals s_geom_generation, which lets the whole table be
  // dropped without touching it.
  uint32_t generation;
  // Set once two different precise positions have landed on the same pixel; it stays set until the
  // generation changes.
  uint32_t ambiguous;
};
// One cell for each coordinate from -1024 to 1023 on both axes. At 16 bytes an entry the table
// takes 64 MiB, which is why it is allocated only on first use.
constexpr int32_t kGeomSide = 2048;
int32_t s_geom_enabled = 0;
GeometryCorrectionEntry *s_geom_cache = nullptr;
uint32_t s_geom_generation = 1;
uint32_t s_geom_lookups, s_geom_hits, s_geom_miss_unrec, s_geom_miss_ambig;

// ---- timeline, sandbox, NCLIP ------------------------------------------------------------------

int32_t s_spec_depth = 0;
// Remembers that an invalidation arrived inside a speculative region, so that the outermost end
// can carry it out on the cache.
int32_t s_spec_invalidated = 0;
int32_t s_sandbox = 0;
int32_t s_nclip_last_mac0 = 0;
int32_t s_nclip_sign = 0;
int32_t s_nclip_valid = 0;
uint32_t s_nclip_hits, s_nclip_fallbacks, s_nclip_disagree;
int32_t s_ws_listening = 0;

// A new generation of the cache: every entry is stale; on wrap the table is cleared.
void geom_bump() {
  if (++s_geom_generation == 0) {
    if (s_geom_cache)
      std::memset(s_geom_cache, 0, sizeof(GeometryCorrectionEntry) * kGeomSide * kGeomSide);
    // Generation 0 is skipped because zeroed entries carry it and must read as stale.
    s_geom_generation = 1;
  }
}

void geom_zero_counters() { s_geom_lookups = s_geom_hits = s_geom_miss_unrec = s_geom_miss_ambig = 0; }

// Multiplies before dividing to keep precision, and the division truncates toward zero: -5 scaled
// by 3/4 is -15/4, giving -3.
inline int64_t scale(int64_t x, int64_t a, int64_t b) { return x * a / b; }

void sz_stats(int32_t sz) {
  if (sz < s_ws_sz_min) s_ws_sz_min = sz;
  if (sz > s_ws_sz_max) s_ws_sz_max = sz;
  ++s_ws_sz_n;
}

void dome_probe_note(int32_t sz) {
  if (!s_dome_probe_on || sz < s_dome_probe_thr) return;
  DomeProbeRecord *slot = nullptr;
  for (DomeProbeRecord &e : s_dome_probe) {
    if (e.count && e.ra == s_gte_caller_ra) {
      slot = &e;
      break;
    }
    // Keeps the first free slot but goes on looking for a match. With all 48 slots taken, a new
    // caller finds none and is dropped.
    if (!e.count && !slot) slot = &e;
  }
  if (!slot) return;
  slot->ra = s_gte_caller_ra;
  ++slot->count;
  if (sz > slot->max_sz) slot->max_sz = sz;
}

bool dome_site() {
  if (s_ws_dome_call_sites_n <= 0) return false;
  // A MIPS call returns to the address after its delay slot, 8 past the call itself. The mask
  // removes the segment bits, so a return address of 0x80012348 becomes site 0x00012340, in the
  // same form as the stored sites.
  const uint32_t site = (s_gte_caller_ra - 8u) & 0x1FFFFFFFu;
  for (int32_t i = 0; i < s_ws_dome_call_sites_n; ++i)
    if (s_ws_dome_call_sites[i] == site) return true;
  return false;
}

// The dome step and what follows it (steps 5 to 7 of the adjustment).
int64_t dome_step(int64_t x, int32_t sz) {
  if (s_ws_dome_num != s_ws_dome_den && !gpu_ws_present_native_43()) {
    // The sandbox takes the same scaling decision as the path below but leaves before any
    // statistic or probe record changes.
    if (s_sandbox) return sz >= s_ws_far_threshold ? scale(x, s_ws_dome_num, s_ws_dome_den) : x;
    sz_stats(sz);
    if (sz >= s_ws_far_threshold) {
      ++s_ws_sz_far;
      x = scale(x, s_ws_dome_num, s_ws_dome_den);
    }
  }
  if (!s_sandbox) dome_probe_note(sz);
  return x;
}

// Steps 4 to 7: no narrowing applies.
int64_t unnarrowed(int64_t x, int32_t sz) {
  if (s_ws_dome_on) return dome_step(x, sz);
  if (!s_sandbox) dome_probe_note(sz);
  return x;
}

}  // namespace

uint32_t s_gte_caller_ra = 0;

bool gte_replay_sandbox_active() { return s_sandbox != 0; }

// Settles which scale applies. A 4:3 ratio, a listed dome site or native 4:3 presentation bypasses
// the narrowing; otherwise vertices are narrowed, or only the near ones when s_ws_suppress is set.
// At 16:9 the factor is 3/4, so an X of 1000 becomes 750. Depths equal to the threshold count as
// far.
int64_t gte_ws_adjust_x(int64_t x, uint16_t sz16) {
  const int32_t sz = sz16;
  if (s_ws_xnum == s_ws_xden || dome_site() || gpu_ws_present_native_43()) return unnarrowed(x, sz);
  if (!s_ws_suppress) {
    x = scale(x, s_ws_xnum, s_ws_xden);
    if (!s_sandbox) dome_probe_note(sz);
    return x;
  }
  // Mirrors the near and far choice below without counting, so that a replay gets the same X as
  // the original run.
  if (s_sandbox) {
    if (sz < s_ws_far_threshold) return scale(x, s_ws_xnum, s_ws_xden);
    return s_ws_dome_on ? dome_step(x, sz) : x;
  }
  sz_stats(sz);
  if (sz < s_ws_far_threshold) {
    x = scale(x, s_ws_xnum, s_ws_xden);
    dome_probe_note(sz);
    return x;
  }
  ++s_ws_sz_far;
  if (s_ws_dome_on) return dome_step(x, sz);
  dome_probe_note(sz);
  return x;
}

void gte_geometry_correction_record(uint32_t sxy, int64_t x, int64_t y) {
  if (!s_geom_enabled || !s_geom_cache || s_spec_depth) return;
  const int32_t sx = (int16_t)(sxy & 0xFFFFu), sy = (int16_t)(sxy >> 16);
  // The projection clamps to -1024..1023, so the two border values may stand for points far off
  // screen and are not recorded. Inside the border the 16.16 positions fit in 32 bits, and the
  // casts below lose nothing.
  if (sx < -1023 || sx > 1022 || sy < -1023 || sy > 1022) return;
  GeometryCorrectionEntry &e = s_geom_cache[(sy + 1024) * kGeomSide + (sx + 1024)];
  const int32_t px = (int32_t)x, py = (int32_t)y;
  if (e.generation != s_geom_generation) {
    // The first position in this generation claims the cell and clears any ambiguity left from an
    // older one.
    e = {px, py, s_geom_generation, 0};
  } else if (e.x != px || e.y != py) {
    // For example, X values 0x58000 and 0x5C000 both fall on pixel 5. Neither can be preferred, so
    // lookups refuse the cell; recording an identical position again does no harm.
    e.ambiguous = 1;
  }
}

void gte_nclip_precise_note(const GTEState &s) {
  s_nclip_last_mac0 = s.MAC[0];
  // Cleared before the early returns, so that a failed attempt cannot leave the previous
  // triangle's sign in force.
  s_nclip_valid = 0;
  if (s_spec_depth || s_sandbox || !gpu_ws_precise_nclip_enabled()) return;
  int32_t x[3], y[3];
  for (uint32_t i = 0; i < 3; ++i) {
    if (!pgxp_get_gte_sxy_checked(i, s.SXY[i], 1, &x[i], &y[i])) {
      if (gpu_ws_precise_nclip_enabled()) ++s_nclip_fallbacks;
      return;
    }
  }
  ++s_nclip_hits;
  // The same determinant that NCLIP computes, rearranged around vertex 0. Points (0,0), (10,0) and
  // (0,10) give 100, a positive sign. Widening before the subtraction keeps the differences from
  // overflowing 32 bits.
  const int64_t cross = ((int64_t)x[1] - x[0]) * ((int64_t)y[2] - y[0]) - ((int64_t)y[1] - y[0]) * ((int64_t)x[2] - x[0]);
  s_nclip_sign = cross < 0 ? -1 : (cross > 0 ? 1 : 0);
  s_nclip_valid = 1;
  // A rounded result of zero counts as a disagreement when the precise sign is not zero, but a
  // precise zero is not counted.
  if ((s_nclip_sign == -1 && s.MAC[0] >= 0) || (s_nclip_sign == 1 && s.MAC[0] <= 0)) ++s_nclip_disagree;
}

}  // namespace Ferrule::GTE

using namespace Ferrule::GTE;

namespace {
int64_t gcd(int64_t a, int64_t b) {
  while (b) {
    const int64_t t = a % b;
    a = b;
    b = t;
  }
  return a;
}
template <class T> void put(T *p, T v) {
  if (p) *p = v;
}
// Leaves a terminated empty string when there is room for one, and reports a length of zero.
int32_t empty_json(char *buf, size_t size) {
  if (buf && size) buf[0] = 0;
  return 0;
}
}  // namespace

extern "C" {

uint32_t g_gte_hooks;

// Rebuilds the mask from current state, so it must run after a change to anything read here. The
// suppress flag and far threshold are absent because they only modify a narrowing that is already
// hooked.
void gte_hooks_update(void) {
  const bool narrow = s_ws_xnum != s_ws_xden || s_ws_dome_on || s_dome_probe_on || s_ws_dome_call_sites_n > 0;
  g_gte_hooks = (narrow ? GTE_HOOK_NARROW : 0u) | (s_geom_enabled ? GTE_HOOK_GEOM : 0u) |
                (pgxp_enabled() ? GTE_HOOK_PGXP : 0u) | (s_ws_listening ? GTE_HOOK_LISTEN : 0u);
  if (!g_gte_hooks)
    s_nclip_valid = 0; // NCLIP results are no longer noted
}

void gte_ws_set_listening(int32_t on) {
  s_ws_listening = on != 0;
  gte_hooks_update();
}

// ---- widescreen ----------------------------------------------------------------------------------

void gte_set_display_aspect(int32_t w, int32_t h) {
  // Reduced, a ratio past 65535 : 65535 is no display's: no squash then, and none overflows the
  // projected x (33 bits) times the factor.
  const int64_t r = w > 0 && h > 0 ? gcd(w, h) : 1;
  if (w <= 0 || h <= 0 || w / r > 65535 || h / r > 65535) {
    s_ws_xnum = s_ws_xden = 1;
  } else {
    // The factor is 4h : 3w, reduced: 16:9 gives 36 and 48, hence 3/4. Displays narrower than 4:3
    // give a factor above 1 and widen X instead.
    const int64_t a = 4 * (h / r), b = 3 * (w / r), g = gcd(a, b);
    s_ws_xnum = a / g;
    s_ws_xden = b / g;
  }
  gte_hooks_update();
}

int32_t gte_ws_set_suppress(int32_t on) { return s_ws_suppress = on != 0; }
void gte_ws_set_far_threshold(int32_t sz) { s_ws_far_threshold = sz; }
int32_t gte_ws_get_far_threshold(void) { return s_ws_far_threshold; }

void gte_ws_get_sz_stats(int32_t *min, int32_t *max, uint32_t *n, uint32_t *far) {
  // Without samples the minimum is reported as 0 rather than its sentinel. The reset below happens
  // even when the pointers are null, so each read covers the time since the last one.
  put(min, s_ws_sz_n ? s_ws_sz_min : 0);
  put(max, s_ws_sz_max);
  put(n, s_ws_sz_n);
  put(far, s_ws_sz_far);
  s_ws_sz_min = 0x7FFFFFFF;
  s_ws_sz_max = 0;
  s_ws_sz_n = s_ws_sz_far = 0;
}

void gte_ws_set_dome_expand(int32_t on, int32_t num, int32_t den) {
  s_ws_dome_on = on != 0;
  // The inverse of the aspect factor: 16 and 9 give 48/36, widening by 4/3. The unsigned products
  // avoid undefined signed overflow, and a ratio that would not widen falls back to 1:1.
  const int32_t a = (int32_t)(4u * (uint32_t)den), b = (int32_t)(3u * (uint32_t)num);
  if (a > 0 && a < b) {
    s_ws_dome_num = b;
    s_ws_dome_den = a;
  } else {
    s_ws_dome_num = s_ws_dome_den = 1;
  }
  gte_hooks_update();
}

void gte_ws_configure_dome_sites(const uint32_t *sites, int32_t n) {
  s_ws_dome_call_sites_n = 0;
  if (sites && n > 0) {
    const int32_t k = n < kDomeSites ? n : kDomeSites;
    for (int32_t i = 0; i < k; ++i) s_ws_dome_call_sites[i] = sites[i] & 0x1FFFFFFFu;
    s_ws_dome_call_sites_n = k;
  }
  gte_hooks_update();
}

void gte_dome_probe(int32_t on, int32_t threshold) {
  if (on) {
    s_dome_probe_on = 1;
    // Records are cleared on switching on, not off, so a finished probe can still be dumped.
    std::memset(s_dome_probe, 0, sizeof s_dome_probe);
  } else {
    s_dome_probe_on = 0;
  }
  if (threshold > 0) s_dome_probe_thr = threshold;
  gte_hooks_update();
}

int32_t gte_dome_probe_dump(uint32_t *ras, uint32_t *counts, int32_t *max_sz, int32_t cap) {
  if (cap < 1) return 0;
  int32_t n = 0;
  for (const DomeProbeRecord &e : s_dome_probe) {
    if (!e.count) continue;
    if (n >= cap) break;
    put(ras ? ras + n : nullptr, e.ra);
    put(counts ? counts + n : nullptr, e.count);
    put(max_sz ? max_sz + n : nullptr, e.max_sz);
    ++n;
  }
  return n;
}

// ---- geometry correction -------------------------------------------------------------------------

void gte_geometry_correction_set(int32_t on) {
  geom_zero_counters();
  if (on) {
    if (!s_geom_cache)
      s_geom_cache = static_cast<GeometryCorrectionEntry *>(
          std::calloc((size_t)kGeomSide * kGeomSide, sizeof(GeometryCorrectionEntry)));
    // A failed allocation leaves the correction off. The table is kept when switched off, and the
    // new generation below makes its old contents stale.
    s_geom_enabled = s_geom_cache != nullptr;
  } else {
    s_geom_enabled = 0;
  }
  geom_bump();
  gte_hooks_update();
  gpu_pgxp_rederive_enable();
}

int32_t gte_geometry_correction_enabled(void) { return s_geom_enabled; }
uint32_t gte_geometry_correction_hits(void) { return s_geom_hits; }

void gte_geometry_correction_stats(uint32_t *lookups, uint32_t *hits, uint32_t *miss_unrecorded,
                                   uint32_t *miss_ambiguous) {
  put(lookups, s_geom_lookups);
  put(hits, s_geom_hits);
  put(miss_unrecorded, s_geom_miss_unrec);
  put(miss_ambiguous, s_geom_miss_ambig);
}

int32_t gte_geometry_correction_lookup(uint32_t word, int32_t *x, int32_t *y) {
  if (s_spec_depth || !s_geom_enabled || !s_geom_cache) return 0;
  const int32_t sx = (int16_t)(word & 0xFFFFu), sy = (int16_t)(word >> 16);
  // Border positions are accepted here though never recorded, so they count as unrecorded misses.
  if (sx < -1024 || sx > 1023 || sy < -1024 || sy > 1023) return 0;
  ++s_geom_lookups;
  const GeometryCorrectionEntry &e = s_geom_cache[(sy + 1024) * kGeomSide + (sx + 1024)];
  if (e.generation != s_geom_generation) {
    ++s_geom_miss_unrec;
    return 0;
  }
  if (e.ambiguous) {
    ++s_geom_miss_ambig;
    return 0;
  }
  ++s_geom_hits;
  put(x, e.x);
  put(y, e.y);
  return 1;
}

// ---- precision timeline and replay ---------------------------------------------------------------

void gte_precision_timeline_invalidate(void) {
  pgxp_invalidate_all();
  if (s_spec_depth)
    s_spec_invalidated = 1;
  else
    geom_bump();
}

void gte_precision_speculative_begin(void) {
  if (s_spec_depth++ == 0) s_spec_invalidated = 0;
  pgxp_suppress_begin();
}

void gte_precision_speculative_end(void) {
  // An unmatched end is ignored, which keeps the PGXP suppression calls balanced.
  if (s_spec_depth == 0) return;
  pgxp_suppress_end();
  if (--s_spec_depth == 0 && s_spec_invalidated) {
    geom_bump();
    s_spec_invalidated = 0;
  }
}

void gte_precision_tracking_set(int32_t on) { pgxp_set_enabled(on); }

void gte_precision_store_word(uint32_t address, uint32_t index) {
  // Data registers 12 to 15 are the screen XY FIFO and its mirror, the only ones stored with a
  // precise position here.
  if (!s_sandbox && index >= 12 && index <= 15) pgxp_store_gte_reg(address, index);
}

void gte_precision_invalidate_word(void) {}

int32_t gte_precision_load_word(uint32_t address, uint32_t word, int32_t *x, int32_t *y, uint16_t *z) {
  if (s_spec_depth) return 0;
  return pgxp_load_precise_word(address, word, x, y, z);
}

// Returns 1 only to the caller that opened the sandbox. One that gets 0 must not call the end
// function, since that would close the outer sandbox.
int32_t gte_replay_side_effects_begin(void) {
  if (s_sandbox) return 0;
  s_sandbox = 1;
  s_saved_caller_ra = s_gte_caller_ra;
  pgxp_suppress_begin();
  return 1;
}

void gte_replay_side_effects_end(void) {
  if (!s_sandbox) return;
  pgxp_suppress_end();
  s_sandbox = 0;
  // Commands run during the replay overwrite the caller address, so the value from before it is
  // put back.
  s_gte_caller_ra = s_saved_caller_ra;
}

// ---- precise NCLIP -------------------------------------------------------------------------------

uint32_t gte_nclip_precise_bltz(uint32_t value) {
  // The precise sign is used only when the tested value equals the latest noted MAC0; any other
  // value is judged by its own sign bit.
  if (s_nclip_valid && (int32_t)value == s_nclip_last_mac0) return s_nclip_sign == -1 ? 1u : 0u;
  return value >> 31;
}

void gte_nclip_precise_stats(uint32_t *hits, uint32_t *fallbacks, uint32_t *disagreements) {
  put(hits, s_nclip_hits);
  put(fallbacks, s_nclip_fallbacks);
  put(disagreements, s_nclip_disagree);
}

// ---- diagnostics that are not kept ---------------------------------------------------------------

uint64_t gte_get_exec_count(void) { return 0; }
uint32_t gte_rtp_ring_total(void) { return 0; }
uint32_t gte_latch_total(void) { return 0; }
uint32_t gte_intpl_ring_total(void) { return 0; }
int32_t gte_rtp_ring_dump_json(char *buf, size_t size, int32_t) { return empty_json(buf, size); }
int32_t gte_latch_dump_json(char *buf, size_t size, int32_t) { return empty_json(buf, size); }
int32_t gte_intpl_ring_dump_json(char *buf, size_t size, int32_t) { return empty_json(buf, size); }
int32_t gte_fstat_dump_json(char *buf, size_t size) { return empty_json(buf, size); }

}  // extern "C"
