// Snapshot section 4 of the interrupt controller: I_STAT, I_MASK, the cycles since the last
// VBlank and the video clock's phase and field (20 bytes); a load also takes the older 12-byte
// form without the last two (the field starts on a whole half video cycle, NTSC, first field)
// and the 8-byte form without the cycles either.
#include "core/irq/interrupts.h"

#include "core/snapshot/pst_cursor.h"
#include "core/timers/video_clock.h"

namespace {

struct IrqSection {
  uint32_t stat, mask, since, phase, field;
};

// The video clock's part, applied by the resync once the cycle counter is loaded too.
IrqSection s_loaded_video;
bool s_video_loaded;

int walk(PstCursor *c, int ld, IrqSection &s) {
  if (!pst_rw_u32(c, ld, &s.stat) || !pst_rw_u32(c, ld, &s.mask))
    return 0;
  if (!ld)
    return pst_w_u32(c, s.since) && pst_w_u32(c, s.phase) && pst_w_u32(c, s.field);
  s.since = s.phase = s.field = 0;
  if (pst_left(c) == 0)
    return 1;
  if (!pst_r_u32(c, &s.since))
    return 0;
  if (pst_left(c) == 0)
    return 1;
  return pst_r_u32(c, &s.phase) && pst_r_u32(c, &s.field) && pst_left(c) == 0;
}

} // namespace

extern "C" int irq_snapshot_walk(PstCursor *c, int loading) {
  IrqSection live = {i_stat, i_mask, interrupts_get_cycles_since_vblank(), 0, 0};
  psx_video_get_state(&live.phase, &live.field);
  return pst_walk_all_or_nothing(c, loading, live, walk, [](IrqSection &next) {
    if (!psx_video_state_valid(next.phase, next.field))
      return 0; // a state the video clock cannot take is refused with the section
    i_stat = next.stat;
    i_mask = next.mask;
    interrupts_set_cycles_since_vblank(next.since);
    s_loaded_video = next;
    s_video_loaded = true;
    return 1;
  });
}

extern "C" void interrupts_apply_video_state(void) {
  if (!s_video_loaded)
    return;
  s_video_loaded = false;
  psx_video_set_state(s_loaded_video.phase, s_loaded_video.field, interrupts_get_cycles_since_vblank());
}
