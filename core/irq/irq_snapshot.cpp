// Snapshot section 4 of the interrupt controller: I_STAT, I_MASK and the cycles since the last
// VBlank; a load also takes the older 8-byte form, without the last.
#include "core/irq/interrupts.h"

#include "core/snapshot/pst_cursor.h"

namespace {

struct IrqSection {
  uint32_t stat, mask, since;
};

int walk(PstCursor *c, int ld, IrqSection &s) {
  if (!pst_rw_u32(c, ld, &s.stat) || !pst_rw_u32(c, ld, &s.mask))
    return 0;
  if (!ld)
    return pst_w_u32(c, s.since);
  if (pst_left(c) == 0) {
    s.since = 0;
    return 1;
  }
  return pst_r_u32(c, &s.since) && pst_left(c) == 0;
}

} // namespace

extern "C" int irq_snapshot_walk(PstCursor *c, int loading) {
  IrqSection live = {i_stat, i_mask, interrupts_get_cycles_since_vblank()};
  return pst_walk_all_or_nothing(c, loading, live, walk, [](IrqSection &next) {
    i_stat = next.stat;
    i_mask = next.mask;
    interrupts_set_cycles_since_vblank(next.since);
    return 1;
  });
}
