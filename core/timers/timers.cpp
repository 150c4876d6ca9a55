// Root counters. The scheduler advances them lazily with the cycles elapsed since the last
// service; a call counts target and wrap events one after another so that none is skipped, and
// timers_cycles_to_irq tells the scheduler where the next interrupt event lies.
#include "core/timers/timers.h"

#include <algorithm>

#include "core/device.h"
#include "core/irq/interrupts.h"
#include "core/timers/timers_internal.h"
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

// System cycles per tick of counter n's current clock source.
uint32_t divider(int n) {
  const uint32_t mode = timers_state.counter[n].mode;
  switch (n) {
  case 0: return (mode & TIMER_MODE_SRC_BIT8) ? TIMER_DOT_CLOCK_DIV : 1u;
  case 1: return (mode & TIMER_MODE_SRC_BIT8) ? TIMER_HBLANK_CYCLES : 1u;
  default: return (mode & TIMER_MODE_SRC_BIT9) ? TIMER_SYSCLK8_DIV : 1u;
  }
}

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

// Cycles until the first counter reaches its target or wraps; at least 1.
uint64_t cycles_to_first_crossing() {
  uint64_t best = UINT64_MAX;
  for (int n = 0; n < 3; n++) {
    const RootCounter &t = timers_state.counter[n];
    const uint64_t ticks = std::min(ticks_to_target(t), ticks_to_wrap(t));
    const uint64_t span = ticks * divider(n);
    const uint64_t frac = timers_state.frac[n];
    best = std::min(best, span > frac ? span - frac : 1);
  }
  return best;
}

void advance_counter(int n, uint32_t cycles) {
  const uint32_t div = divider(n);
  uint64_t ticks = cycles;
  if (div != 1) {
    const uint64_t r = (uint64_t)timers_state.frac[n] + cycles;
    timers_state.frac[n] = (uint32_t)(r % div);
    ticks = r / div;
  }
  if (ticks && !count_short(timers_state.counter[n], ticks))
    count_ticks(n, ticks);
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
    const uint32_t mode = t.mode;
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
  switch (reg) {
  case 0x0: return divider(n) - timers_state.frac[n]; // the read settled the counters
  case 0x8: return PSX_NO_EVENT;
  default: return 0;
  }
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
  for (uint64_t left = owed; left > 0;) {
    const uint32_t step = (uint32_t)std::min<uint64_t>(left, UINT32_MAX);
    for (int n = 0; n < 3; n++)
      advance_counter(n, step);
    left -= step;
  }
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
  for (int n = 0; n < 3; n++)
    advance_counter(n, cycles);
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
    const uint64_t span = (uint64_t)events * divider(n);
    const uint64_t cycles = timers_state.frac[n] >= span ? 0 : span - timers_state.frac[n];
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
