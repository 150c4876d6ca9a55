// Stand-in for core/gte_adjust (GTE widescreen and geometry adjustments) until it is built: no sandbox, X unchanged, nothing recorded.
#include "core/gte/gte_adjust.h"

extern "C" {
void gte_ws_configure_dome_sites(const uint32_t *, int32_t) {}
void gte_precision_timeline_invalidate(void) {}
void gte_precision_store_word(uint32_t, uint32_t) {}
void gte_set_display_aspect(int32_t, int32_t) {}
}

namespace Ferrule::GTE {
bool gte_replay_sandbox_active() { return false; }
int64_t gte_ws_adjust_x(int64_t x, uint16_t) { return x; }
void gte_geometry_correction_record(uint32_t, int64_t, int64_t) {}
void gte_nclip_precise_note(const GTEState &) {}
}  // namespace Ferrule::GTE


extern "C" void gte_geometry_correction_set(int) {}
