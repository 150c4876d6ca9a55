// The video clock: field and scanline lengths, the beam's position by CPU cycle, and the dot
// clock, horizontal and vertical blanks the root counters count and synchronise to.
#include "core/timers/video_clock.h"

#include <algorithm>

#include "core/device.h"
#include "core/irq/interrupts.h"
#include "core/psx_abi.h"
#include "core/timers/timers.h"
#include "core/timers/timers_internal.h"

namespace {

// Time is counted in units of 1/kDen of a half video cycle: a CPU cycle is kNum[region] units.
// The video clock over the CPU clock (33.8688 MHz) is 715,909 / 451,584 on an NTSC console
// (53.693175 MHz) and 709,379 / 451,584 on a PAL one (53.203425 MHz).
constexpr uint64_t kDen = 451584;
constexpr uint64_t kNum[2] = {2 * 715909, 2 * 709379};
// A scanline in half video cycles: 3412.5 cycles in NTSC mode, 3405 in PAL mode.
constexpr uint32_t kLine2[2] = {6825, 6810};
// Lines of a field, not interlaced, and of the first of two interlaced fields (the second has
// one fewer): NTSC 263 and 262.5 a field, PAL 314 and 312.5.
constexpr uint32_t kLines[2] = {263, 314};
constexpr uint32_t kInterlacedLines[2] = {263, 313};

// GPU reset: display range 200h..C00h, lines 10h..100h, 256 pixels.
constexpr uint32_t kResetX1 = 0x200, kResetX2 = 0xC00, kResetY1 = 0x10, kResetY2 = 0x100, kResetDivider = 10;
constexpr uint32_t kNever32 = 0xFFFFFFFFu;
constexpr uint64_t kNever = UINT64_MAX;

struct Clock {
  uint32_t console_pal = 0;
  // The current field, as latched at its start.
  uint32_t field_pal = 0, field_interlaced = 0, parity = 0;
  uint32_t line2 = kLine2[0], lines = kLines[0];
  uint64_t start = 0;   // the field's first cycle
  uint64_t phase = 0;   // units past the field's start on that cycle
  uint32_t cycles = 0;  // the field's length
  // What the next field takes.
  uint32_t next_pal = 0, next_interlaced = 0;
  // The display: horizontal blank from hb_start to hb_end (half cycles into a line), the lines of
  // vertical blank at the field's start, the dot clock's ticks a line.
  uint32_t x1 = kResetX1, x2 = kResetX2, y1 = kResetY1, y2 = kResetY2, divider = kResetDivider;
  uint32_t hb_start = 0, hb_end = 0, vblank_lines = 0, dots = 0;
  bool hblank_edges = true;
};

void compute_display(Clock &k) {
  k.hblank_edges = k.x1 < k.x2;
  k.hb_start = std::min(2 * k.x2, k.line2 - 1);
  k.hb_end = std::min(2 * k.x1, k.hb_start);
  const uint32_t visible = k.y1 < k.y2 ? std::min(k.y2 - k.y1, k.lines) : 0;
  k.vblank_lines = k.lines - visible;
  // Timer 0 drops the fraction of a line's dots, except that 425.75 (320 pixels, PAL) rounds up.
  k.dots = k.line2 / (2 * k.divider) + (k.field_pal && k.divider == 8 ? 1 : 0);
  if (k.dots == 0)
    k.dots = 1;
}

// The first field after the start, before any reset: NTSC, the GPU's reset display.
Clock s_clock = [] {
  Clock k;
  compute_display(k);
  k.cycles = PSX_VIDEO_NTSC_FIELD_CYCLES;
  return k;
}();

uint64_t num() { return kNum[s_clock.console_pal]; }

uint32_t field_lines(uint32_t pal, uint32_t interlaced, uint32_t parity) {
  if (!interlaced)
    return kLines[pal];
  return kInterlacedLines[pal] - parity;
}

uint64_t ceil_div(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

// Half video cycles from the field's start through cycle c.
uint64_t position(uint64_t c) {
  const Clock &k = s_clock;
  if (c < k.start)
    return 0;
  return ((c - k.start) * num() + k.phase) / kDen;
}

// The first cycle at which the position reaches g.
uint64_t cycle_at(uint64_t g) {
  const Clock &k = s_clock;
  const uint64_t units = g * kDen;
  return units <= k.phase ? k.start : k.start + ceil_div(units - k.phase, num());
}

void compute_field_cycles() {
  Clock &k = s_clock;
  const uint64_t units = (uint64_t)k.lines * k.line2 * kDen;
  k.cycles = (uint32_t)(units > k.phase ? ceil_div(units - k.phase, num()) : 1);
  vblank_cycles = k.cycles;
  psx_device_event_changed(irq_event_bit);
}

void latch_field() {
  Clock &k = s_clock;
  k.field_pal = k.next_pal;
  k.field_interlaced = k.next_interlaced;
  if (!k.field_interlaced)
    k.parity = 0;
  k.line2 = kLine2[k.field_pal];
  k.lines = field_lines(k.field_pal, k.field_interlaced, k.parity);
  compute_display(k);
  compute_field_cycles();
}

} // namespace

extern "C" {

void psx_video_clock_reset(void) {
  Clock &k = s_clock;
  k.parity = 0;
  k.phase = 0;
  k.start = PSX_RELAXED_LOAD(psx_cycle_count);
  latch_field();
}

void psx_video_set_console_pal(int pal) {
  s_clock.console_pal = pal ? 1 : 0;
  compute_field_cycles();
}

int psx_video_console_pal(void) { return (int)s_clock.console_pal; }

void psx_video_set_mode(int pal, int interlaced) {
  s_clock.next_pal = pal ? 1 : 0;
  s_clock.next_interlaced = interlaced ? 1 : 0;
}

void psx_video_set_display(uint32_t x1, uint32_t x2, uint32_t y1, uint32_t y2, uint32_t dot_divider) {
  Clock &k = s_clock;
  if (k.x1 == x1 && k.x2 == x2 && k.y1 == y1 && k.y2 == y2 && k.divider == dot_divider)
    return;
  timers_settle();
  k.x1 = x1;
  k.x2 = x2;
  k.y1 = y1;
  k.y2 = y2;
  k.divider = dot_divider ? dot_divider : kResetDivider;
  compute_display(k);
  psx_device_event_changed(timers_event_bit);
}

uint32_t psx_video_field_cycles(void) { return s_clock.cycles; }
uint64_t psx_video_field_start(void) { return s_clock.start; }
uint32_t psx_video_field_lines(void) { return s_clock.lines; }
uint32_t psx_video_line_cycles(void) { return (uint32_t)(s_clock.line2 * kDen / num()); }

void psx_video_next_field(void) {
  Clock &k = s_clock;
  timers_settle();
  const uint64_t elapsed = (uint64_t)k.cycles * num() + k.phase, field = (uint64_t)k.lines * k.line2 * kDen;
  k.phase = elapsed > field ? elapsed - field : 0;
  k.start += k.cycles;
  k.parity ^= 1u;
  latch_field();
  psx_device_event_changed(timers_event_bit);
}

uint64_t psx_video_dots(uint64_t c) {
  const Clock &k = s_clock;
  if (c < k.start)
    return 0;
  const uint64_t g = position(c);
  const uint64_t line = g / k.line2, p = g % k.line2;
  return line * k.dots + ((p + 1) * k.dots - 1) / k.line2 + 1;
}

uint64_t psx_video_dot_cycle(uint64_t n) {
  const Clock &k = s_clock;
  if (n == 0)
    return k.start;
  const uint64_t i = n - 1, line = i / k.dots, j = i % k.dots;
  return cycle_at(line * k.line2 + j * k.line2 / k.dots);
}

uint64_t psx_video_hblanks(uint64_t c) {
  const Clock &k = s_clock;
  if (c < k.start || !k.hblank_edges)
    return 0;
  const uint64_t g = position(c);
  return g >= k.hb_start ? (g - k.hb_start) / k.line2 + 1 : 0;
}

uint64_t psx_video_hblank_cycle(uint64_t n) {
  const Clock &k = s_clock;
  if (!k.hblank_edges)
    return kNever;
  if (n == 0)
    return k.start;
  return cycle_at((n - 1) * k.line2 + k.hb_start);
}

int psx_video_in_hblank(uint64_t c) {
  const Clock &k = s_clock;
  if (!k.hblank_edges)
    return 1;
  const uint64_t p = position(c) % k.line2;
  return p >= k.hb_start || p < k.hb_end;
}

uint64_t psx_video_hblank_change(uint64_t c) {
  const Clock &k = s_clock;
  if (!k.hblank_edges)
    return kNever;
  const uint64_t g = position(c), base = g - g % k.line2, p = g % k.line2;
  uint64_t next;
  if (p < k.hb_end)
    next = base + k.hb_end;
  else if (p < k.hb_start)
    next = base + k.hb_start;
  else
    next = base + k.line2 + k.hb_end;
  if (next == g) // hb_end 0: the blank ends with the line
    next = base + k.hb_start;
  return std::max(cycle_at(next), c + 1);
}

int psx_video_in_vblank(uint64_t c) {
  const Clock &k = s_clock;
  uint64_t line = position(c) / k.line2;
  if (line >= k.lines) // a VBlank held late: the next field's lines
    line -= k.lines;
  return line < k.vblank_lines;
}

uint64_t psx_video_vblank_change(uint64_t c) {
  const Clock &k = s_clock;
  const uint64_t line = position(c) / k.line2;
  const uint64_t field = line >= k.lines ? k.lines : 0, in_field = line - field;
  uint64_t next_line;
  if (in_field < k.vblank_lines)
    next_line = field + k.vblank_lines;
  else
    next_line = field + k.lines;
  if (k.vblank_lines == 0)
    return kNever;
  return std::max(cycle_at(next_line * k.line2), c + 1);
}

void psx_video_get_state(uint32_t *phase, uint32_t *flags) {
  const Clock &k = s_clock;
  if (phase)
    *phase = (uint32_t)k.phase;
  if (flags)
    *flags = k.parity | k.field_pal << 1 | k.field_interlaced << 2;
}

int psx_video_state_valid(uint32_t phase, uint32_t flags) { return phase < num() && flags <= 7; }

int psx_video_set_state(uint32_t phase, uint32_t flags, uint32_t cycles_since_field) {
  if (!psx_video_state_valid(phase, flags))
    return 0;
  Clock &k = s_clock;
  k.phase = phase;
  k.parity = flags & 1u;
  const uint32_t next_pal = k.next_pal, next_interlaced = k.next_interlaced; // the GPU's mode
  k.next_pal = (flags >> 1) & 1u;
  k.next_interlaced = (flags >> 2) & 1u;
  const uint64_t now = PSX_RELAXED_LOAD(psx_cycle_count);
  k.start = now > cycles_since_field ? now - cycles_since_field : 0;
  latch_field();
  k.next_pal = next_pal;
  k.next_interlaced = next_interlaced;
  return 1;
}

} // extern "C"

static_assert(kNever32 == PSX_NO_EVENT, "no event");
