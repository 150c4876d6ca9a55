// Snapshot section 5 of the root counters: the field arrays one after another (count, mode,
// target, toggle latch, fraction), 48 bytes; a load takes exactly that many.
#include "core/timers/timers.h"

#include "core/device.h"
#include "core/snapshot/pst_cursor.h"
#include "core/timers/timers_internal.h"

namespace {

// One field walk serves both directions, so a save and a load share the same layout. Reading the
// state out first counts in the banked cycles, as the stored counts lag behind them until then.
// Replacing the state drops those cycles and then signals that the timers' next event may have
// moved.
int walk(PstCursor *c, int ld, TimersState &s) {
  for (RootCounter &r : s.counter)
    if (!pst_rw_u16(c, ld, &r.count))
      return 0;
  for (RootCounter &r : s.counter)
    if (!pst_rw_u32(c, ld, &r.mode))
      return 0;
  for (RootCounter &r : s.counter)
    if (!pst_rw_u16(c, ld, &r.target))
      return 0;
  for (RootCounter &r : s.counter)
    if (!pst_rw_u32(c, ld, &r.toggle_latch))
      return 0;
  for (uint32_t &f : s.frac)
    if (!pst_rw_u32(c, ld, &f))
      return 0;
  // The five arrays take 6 + 12 + 6 + 12 + 12 = 48 bytes. A save succeeds here, while a load fails
  // if bytes are left over.
  return !ld || pst_left(c) == 0;
}

} // namespace

extern "C" {

int timers_snapshot_walk(PstCursor *c, int loading) {
  timers_settle();
  return pst_walk_all_or_nothing(c, loading, timers_state, walk, [](TimersState &next) {
    timers_owed_forget();
    timers_state = next;
    psx_device_event_changed(timers_event_bit);
    return 1;
  });
}

void timers_get_snapshot(uint16_t count[3], uint32_t mode[3], uint16_t target[3], uint32_t latch[3],
                         uint32_t frac[3]) {
  timers_settle();
  for (int n = 0; n < 3; n++) {
    count[n] = timers_state.counter[n].count;
    mode[n] = timers_state.counter[n].mode;
    target[n] = timers_state.counter[n].target;
    latch[n] = timers_state.counter[n].toggle_latch;
    frac[n] = timers_state.frac[n];
  }
}

void timers_set_snapshot(const uint16_t count[3], const uint32_t mode[3], const uint16_t target[3],
                         const uint32_t latch[3], const uint32_t frac[3]) {
  // Cycles still owed belong to the counts about to be overwritten; kept, they would be added to
  // the new ones.
  timers_owed_forget();
  for (int n = 0; n < 3; n++) {
    timers_state.counter[n].count = count[n];
    timers_state.counter[n].mode = mode[n];
    timers_state.counter[n].target = target[n];
    timers_state.counter[n].toggle_latch = latch[n];
    timers_state.frac[n] = frac[n];
  }
  psx_device_event_changed(timers_event_bit);
}

} // extern "C"
