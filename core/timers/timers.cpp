// Root counters. The scheduler advances them lazily with the cycles elapsed since the last
// service; a call counts target and wrap events one after another so that none is skipped, and
// timers_cycles_to_irq tells the scheduler where the next interrupt event lies. The dot clock and
// the horizontal blank come from the video clock, by the cycles the counters are counted through;
// so do the blanks the synchronised modes follow.
#include "core/timers/timers.h"

#include <algorithm>

#include "core/device.h"
#include "core/irq/interrupts.h"
#include "core/timers/timers_internal.h"
#include "core/timers/video_clock.h"
#include "debug/event_ring.h"

extern "C" {
uint64_t g_timer_irq_fired[3];
}

TimersState timers_state;

namespace {

constexpr uint32_t kBase = 0x1F801100u;
constexpr uint32_t kEnd = 0x1F801130u;
constexpr uint32_t kFullTurn = 0x10000u;

// Hardware event kinds and sources of the event ring.
constexpr int kEvEnqueue = 9;
constexpr int kEvDequeue = 10;
constexpr int kEvSourceCounter0 = 24;

constexpr uint32_t timer_irq[3] = {4, 5, 6};

// Counter n's clock: the system clock, a divided system clock, or the video clock's dot clock
// and horizontal blanks (core/timers/video_clock.h).
enum Source { kSysclk, kSysclk8, kDots, kHblanks };

Source source(int n) {
  const uint32_t mode = timers_state.counter[n].mode;
  switch (n) {
  case 0: return (mode & TIMER_MODE_SRC_BIT8) ? kDots : kSysclk;
  case 1: return (mode & TIMER_MODE_SRC_BIT8) ? kHblanks : kSysclk;
  default: return (mode & TIMER_MODE_SRC_BIT9) ? kSysclk8 : kSysclk;
  }
}

constexpr uint64_t kNever = UINT64_MAX;

// The cycle the counters are counted up to (the cycles timers_advance banks come after it).
uint64_t s_counted_to;

// Ticks of counter n's clock in the cycles (t0, t1]; a divided system clock banks its fraction.
uint64_t clock_ticks(int n, uint64_t t0, uint64_t t1) {
  switch (source(n)) {
  case kSysclk: return t1 - t0;
  case kSysclk8: {
    const uint64_t r = (uint64_t)timers_state.frac[n] + (t1 - t0);
    timers_state.frac[n] = (uint32_t)(r % TIMER_SYSCLK8_DIV);
    return r / TIMER_SYSCLK8_DIV;
  }
  case kDots: return psx_video_dots(t1) - psx_video_dots(t0);
  default: return psx_video_hblanks(t1) - psx_video_hblanks(t0);
  }
}

// Cycles after t until counter n's clock has ticked k more times; kNever for never.
uint64_t cycles_for_ticks(int n, uint64_t t, uint64_t k) {
  switch (source(n)) {
  case kSysclk: return k;
  case kSysclk8: {
    const uint64_t span = k * TIMER_SYSCLK8_DIV, frac = timers_state.frac[n];
    return span > frac ? span - frac : 1;
  }
  case kDots: {
    const uint64_t c = psx_video_dot_cycle(psx_video_dots(t) + k);
    return c > t ? c - t : 1;
  }
  default: {
    const uint64_t c = psx_video_hblank_cycle(psx_video_hblanks(t) + k);
    return c == kNever ? kNever : c > t ? c - t : 1;
  }
  }
}

// Synchronisation (mode bit 0, mode bits 1-2): counter 0 to the horizontal blank, counter 1 to
// the vertical blank; counter 2's modes 0 and 3 stop it.
bool synced(int n) { return (timers_state.counter[n].mode & TIMER_MODE_SYNC_ON) != 0; }
uint32_t sync_mode(int n) { return (timers_state.counter[n].mode >> 1) & 3u; }
bool in_blank(int n, uint64_t c) { return n == 0 ? psx_video_in_hblank(c) : psx_video_in_vblank(c); }
uint64_t blank_change(int n, uint64_t c) { return n == 0 ? psx_video_hblank_change(c) : psx_video_vblank_change(c); }

// Ticks to the target; a count already at the target reaches it again only after a full turn.
uint32_t ticks_to_target(const RootCounter &t) {
  const uint32_t d = (uint32_t)(t.target - t.count) & 0xFFFFu;
  return d ? d : kFullTurn;
}
uint32_t ticks_to_wrap(const RootCounter &t) { return kFullTurn - t.count; }

void fire(int n) {
  RootCounter &t = timers_state.counter[n];
  g_timer_irq_fired[n]++;
  if (t.mode & TIMER_MODE_TOGGLE) {
    t.toggle_latch ^= 1u;
    if (t.toggle_latch) {
      t.mode &= ~TIMER_MODE_NO_REQUEST;
      psx_irq_raise(timer_irq[n], (uint32_t)n);
    } else {
      t.mode |= TIMER_MODE_NO_REQUEST;
    }
  } else {
    // A pulse: the request is visible only for the instant of the raise.
    t.mode &= ~TIMER_MODE_NO_REQUEST;
    psx_irq_raise(timer_irq[n], (uint32_t)n);
    t.mode |= TIMER_MODE_NO_REQUEST;
  }
  if (!(t.mode & TIMER_MODE_REPEAT))
    t.mode &= ~(TIMER_MODE_IRQ_TARGET | TIMER_MODE_IRQ_WRAP);
  event_ring_record_aux(kEvDequeue, kEvSourceCounter0 + n, t.count);
}

// Short of the target and the wrap only the count moves: true when it did.
inline bool count_short(RootCounter &t, uint64_t ticks) {
  if (ticks >= ticks_to_target(t) || ticks >= ticks_to_wrap(t))
    return false;
  t.count = (uint16_t)(t.count + ticks);
  return true;
}

// Counts counter n forward by ticks, stopping at every target and wrap on the way.
void count_ticks(int n, uint64_t ticks) {
  RootCounter &t = timers_state.counter[n];
  if (count_short(t, ticks))
    return;
  while (ticks > 0) {
    const uint32_t to_target = ticks_to_target(t);
    const uint32_t to_wrap = ticks_to_wrap(t);
    const uint32_t step = (uint32_t)std::min<uint64_t>(ticks, std::min(to_target, to_wrap));
    const uint32_t reached = t.count + step;
    t.count = (uint16_t)reached;
    ticks -= step;
    if (step == to_target || reached == kFullTurn) {
      // A reset at the target moves the wrap a wrap interrupt waits for, interrupt or not.
      psx_device_event_changed(timers_event_bit);
    }
    if (step == to_target) {
      t.mode |= TIMER_MODE_REACHED_TGT;
      if (t.mode & TIMER_MODE_IRQ_TARGET)
        fire(n);
      if (t.mode & TIMER_MODE_RESET_TARGET) {
        t.count = 0;
        // With no interrupt left to fire, whole periods 0 -> target change nothing more.
        if (t.target != 0 && !(t.mode & (TIMER_MODE_IRQ_TARGET | TIMER_MODE_IRQ_WRAP)))
          ticks %= t.target;
      }
    }
    if (reached == kFullTurn) {
      t.mode |= TIMER_MODE_REACHED_WRAP;
      if (t.mode & TIMER_MODE_IRQ_WRAP)
        fire(n);
    }
  }
}

// Cycles the counters are owed: timers_advance banks them while no counter can reach its target
// or wrap within them, and timers_settle counts them in before anything reads or changes the
// counters. Counting a and then b cycles equals counting a + b at once short of those points.
uint64_t s_owed;
uint64_t s_owed_limit; // owed cycles stay below this (0: nothing may be banked yet)

// Cycles until the first counter reaches its target or wraps (as if it ran freely: a counter
// that a blank pauses or resets gets there later, if at all); at least 1.
uint64_t cycles_to_first_crossing() {
  uint64_t best = kNever;
  for (int n = 0; n < 3; n++) {
    const RootCounter &t = timers_state.counter[n];
    const uint64_t ticks = std::min(ticks_to_target(t), ticks_to_wrap(t));
    best = std::min(best, std::max<uint64_t>(cycles_for_ticks(n, s_counted_to, ticks), 1));
  }
  return best;
}

// Counter n through the cycles (t0, t1] of a synchronised mode, in stretches between the blank's
// edges: paused in or out of the blank, reset where it starts, or held until it first does.
void advance_synced(int n, uint64_t t0, uint64_t t1) {
  RootCounter &r = timers_state.counter[n];
  const uint32_t m = sync_mode(n);
  if (n == 2) {
    if (m == 1 || m == 2)
      count_ticks(n, clock_ticks(n, t0, t1));
    return; // modes 0 and 3 stop the counter
  }
  bool was = in_blank(n, t0);
  for (uint64_t t = t0; t < t1;) {
    const bool now = in_blank(n, t + 1);
    if (now && !was) { // the blank starts on cycle t + 1
      if (m == 1 || m == 2) {
        r.count = 0;
        psx_device_event_changed(timers_event_bit);
      } else if (m == 3) {
        r.mode = (r.mode & ~TIMER_MODE_SYNC_ON) | TIMER_MODE_RELEASED; // free running from here
        count_ticks(n, clock_ticks(n, t, t1));
        return;
      }
    }
    const uint64_t end = std::min(blank_change(n, t + 1) - 1, t1);
    const bool counts = m == 0 ? !now : m == 2 ? now : m == 1;
    if (counts)
      count_ticks(n, clock_ticks(n, t, end));
    else if (source(n) == kSysclk8)
      clock_ticks(n, t, end); // the fraction goes on
    was = now;
    t = end;
  }
  psx_device_event_changed(timers_event_bit); // paused or reset: the next event moved
}

void advance_counter(int n, uint64_t t0, uint64_t t1) {
  if (synced(n)) {
    advance_synced(n, t0, t1);
    return;
  }
  const uint64_t ticks = clock_ticks(n, t0, t1);
  if (ticks && !count_short(timers_state.counter[n], ticks))
    count_ticks(n, ticks);
}

// Counts all three counters through the cycles after s_counted_to, in the order 0, 1, 2.
void count_cycles(uint64_t cycles) {
  const uint64_t t0 = s_counted_to, t1 = t0 + cycles;
  for (int n = 0; n < 3; n++)
    advance_counter(n, t0, t1);
  s_counted_to = t1;
}

// Counter index and register offset of a register address; false outside the block.
bool decode(uint32_t address, int &n, uint32_t &reg) {
  if (address < kBase || address >= kEnd)
    return false;
  n = (int)((address - kBase) >> 4);
  reg = address & 0xFu;
  return true;
}

} // namespace

extern "C" {

void timers_init(void) {
  timers_owed_forget();
  timers_state = TimersState{};
  s_counted_to = PSX_RELAXED_LOAD(psx_cycle_count);
  psx_device_event_changed(timers_event_bit);
}

void timers_resync(void) {
  timers_owed_forget();
  s_counted_to = PSX_RELAXED_LOAD(psx_cycle_count);
  psx_device_event_changed(timers_event_bit);
}

uint32_t timers_read(uint32_t address) {
  int n;
  uint32_t reg;
  if (!decode(address, n, reg))
    return 0;
  timers_settle();
  RootCounter &t = timers_state.counter[n];
  psx_device_event_changed(timers_event_bit);
  switch (reg) {
  case 0x0: return t.count;
  case 0x4: {
    const uint32_t mode = t.mode & ~TIMER_MODE_RELEASED;
    t.mode &= ~(TIMER_MODE_REACHED_TGT | TIMER_MODE_REACHED_WRAP);
    return mode;
  }
  case 0x8: return t.target;
  default: return 0;
  }
}

uint32_t timers_read_holds(uint32_t address) {
  int n;
  uint32_t reg;
  if (!decode(address, n, reg))
    return PSX_NO_EVENT;
  if (reg == 0x8)
    return PSX_NO_EVENT;
  if (reg != 0x0)
    return 0; // a mode read clears its flags
  // The read counted the counters up to now: the count holds until its clock's next tick, and a
  // synchronised one also until its blank next starts or ends.
  const uint64_t t = s_counted_to;
  uint64_t holds = cycles_for_ticks(n, t, 1);
  if (synced(n) && n != 2)
    holds = std::min<uint64_t>(holds, blank_change(n, t) - t);
  return holds >= PSX_NO_EVENT ? PSX_NO_EVENT : (uint32_t)holds;
}

void timers_write(uint32_t address, uint32_t value) {
  int n;
  uint32_t reg;
  if (!decode(address, n, reg))
    return;
  timers_settle();
  RootCounter &t = timers_state.counter[n];
  psx_device_event_changed(timers_event_bit);
  switch (reg) {
  case 0x0: t.count = (uint16_t)value; break;
  case 0x4:
    t.mode = (value & 0x3FFu) | TIMER_MODE_NO_REQUEST;
    t.count = 0;
    timers_state.frac[n] = 0;
    t.toggle_latch = 0;
    event_ring_record_aux(kEvEnqueue, kEvSourceCounter0 + n, t.target);
    break;
  case 0x8: t.target = (uint16_t)value; break;
  default: break;
  }
}

void timers_settle(void) {
  const uint64_t owed = s_owed;
  s_owed = 0;
  s_owed_limit = 0;
  if (owed)
    count_cycles(owed);
}

void timers_owed_forget(void) {
  s_owed = 0;
  s_owed_limit = 0;
}

void timers_advance(uint32_t cycles) {
  if (cycles == 0)
    return;
  if (s_owed + cycles < s_owed_limit) {
    s_owed += cycles;
    return;
  }
  timers_settle();
  count_cycles(cycles);
  s_owed_limit = cycles_to_first_crossing();
}

void timers_tick(int n) {
  timers_settle();
  psx_device_event_changed(timers_event_bit); // counted outside the scheduler's steps
  if (timers_state.counter[1].mode & TIMER_MODE_SRC_BIT8)
    count_ticks(1, 263);
  if (n <= 0)
    return;
  if (!(timers_state.counter[0].mode & TIMER_MODE_SRC_BIT8))
    count_ticks(0, (uint64_t)n);
  if (!(timers_state.counter[1].mode & TIMER_MODE_SRC_BIT8))
    count_ticks(1, (uint64_t)n);
  count_ticks(2, (timers_state.counter[2].mode & TIMER_MODE_SRC_BIT9) ? (uint64_t)(n / 8) : (uint64_t)n);
}

uint32_t timers_cycles_to_irq(uint32_t imask) {
  timers_settle();
  uint32_t best = 0xFFFFFFFFu;
  for (int n = 0; n < 3; n++) {
    const RootCounter &t = timers_state.counter[n];
    if (!(imask & (1u << timer_irq[n])) || !(t.mode & (TIMER_MODE_IRQ_TARGET | TIMER_MODE_IRQ_WRAP)))
      continue;
    const uint32_t to_target = ticks_to_target(t);
    const uint32_t to_wrap = ticks_to_wrap(t);
    uint32_t events = to_wrap;
    if (t.mode & TIMER_MODE_IRQ_TARGET)
      events = ((t.mode & TIMER_MODE_IRQ_WRAP) && to_wrap <= to_target) ? to_wrap : to_target;
    const uint64_t cycles = cycles_for_ticks(n, s_counted_to, events);
    if (cycles < best)
      best = (uint32_t)cycles;
  }
  return best;
}

// Inlined whole: the scheduler calls it at every step.
__attribute__((flatten)) uint32_t timers_cycles_to_event(void) { return timers_cycles_to_irq(0xFFFFFFFFu); }

void timers_get_debug(uint32_t n, uint16_t *count, uint16_t *target, uint32_t *mode, uint64_t *fired) {
  if (n > 2)
    return;
  timers_settle();
  timers_peek_debug(n, count, target, mode, fired);
}

void timers_peek_debug(uint32_t n, uint16_t *count, uint16_t *target, uint32_t *mode, uint64_t *fired) {
  if (n > 2)
    return;
  if (count)
    *count = timers_state.counter[n].count;
  if (target)
    *target = timers_state.counter[n].target;
  if (mode)
    *mode = timers_state.counter[n].mode;
  if (fired)
    *fired = g_timer_irq_fired[n];
}

} // extern "C"
