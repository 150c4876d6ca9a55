// The interrupt controller's record: its register window (I_STAT acknowledge, the I_MASK write
// with its ring) and its scheduled VBlank; its snapshot walk is core/irq/irq_snapshot.cpp.
#include "core/bus/memory.h"
#include "core/diag_context.h"
#include "core/device.h"
#include "core/irq/interrupts.h"
#include "core/sio/sio.h"

namespace {

constexpr uint32_t kIStat = 0x1F801070u;
constexpr uint32_t kIMask = 0x1F801074u;
constexpr uint32_t kIrqLines = 0x7FFu; // I_STAT and I_MASK bits that take part in decisions

ImaskTraceEntry s_imask_trace[IMASK_TRACE_SIZE];
int32_t s_imask_trace_idx;
int32_t s_imask_trace_count;
uint32_t s_imask_bit7_set_count;
uint32_t s_imask_bit7_clear_count;

// I_STAT acknowledge: bits 0-10 that are 0 in the written value (outside the lane: 1) clear.
void istat_ack(uint32_t written) {
  const uint32_t before = i_stat;
  i_stat = before & (written | ~kIrqLines);
  if ((before & 1u) && !(i_stat & 1u))
    PSX_RELAXED_ADD(g_vblank_ack_count, 1u);
  psx_irq_refresh_cause_ip2();
}

uint32_t read(uint32_t p, uint32_t w) {
  if (p - kIStat < 4) {
    sio_tick(0); // the port's pending interrupt is made visible first
    return w == 4 ? i_stat : psx_lane_of(i_stat, p, w);
  }
  return w == 4 ? i_mask : psx_lane_of(i_mask, p, w);
}

// I_STAT changes only as devices raise lines (at their events) and as stores acknowledge them;
// I_MASK only by stores.
uint32_t read_holds(uint32_t, uint32_t) { return PSX_NO_EVENT; }

void write(uint32_t p, uint32_t v, uint32_t w) {
  // A narrow store latches the whole bus word, as a word store would.
  if (p - kIStat < 4) {
    istat_ack(psx_bus_word(v, p, w));
    return;
  }
  interrupt_write_mask_masked(psx_bus_word(v, p, w), 0xFFFFFFFFu, (uint8_t)(8 * w));
}

// The VBlank is observable whatever I_MASK says (GPUSTAT and the frame counters follow it).
uint32_t vblank_irq(uint32_t) { return interrupts_cycles_to_vblank(); }

} // namespace

extern "C" {

uint32_t irq_event_bit;

void interrupt_write_mask_masked(uint32_t value, uint32_t lane_mask, uint8_t width) {
  const uint32_t old = i_mask;
  uint32_t now = ((old & ~lane_mask) | (value & lane_mask)) & kIrqLines;
  uint8_t set = 0, cleared = 0;
  if (old & 0x80u) {
    if (!(now & 0x80u)) {
      // The serial port may keep its line enabled through a card transfer; it is then made pending.
      if (sio_card_should_hold_imask_bit7()) {
        now |= 0x80u;
        if (!(i_stat & 0x80u))
          i_stat |= 0x80u;
      } else {
        cleared = 1;
      }
    }
  } else {
    set = (now & 0x80u) ? 1 : 0;
  }
  i_mask = now;

  ImaskTraceEntry &e = s_imask_trace[s_imask_trace_idx];
  e.old_mask = old;
  e.new_mask = now;
  e.func = g_debug_current_func_addr;
  e.store_pc = g_debug_last_store_pc;
  e.width = width;
  e.bit7_set = set;
  e.bit7_cleared = cleared;
  e.in_exception = psx_get_in_exception() ? 1 : 0;
  if (set)
    ++s_imask_bit7_set_count;
  if (cleared)
    ++s_imask_bit7_clear_count;
  ++s_imask_trace_count;
  s_imask_trace_idx = (s_imask_trace_idx + 1) % (int32_t)IMASK_TRACE_SIZE;

  sio_card_handoff_on_imask(old, i_mask);
  psx_irq_refresh_cause_ip2();
}

const ImaskTraceEntry *memory_get_imask_trace(int32_t *index_out, int32_t *count_out) {
  if (index_out)
    *index_out = s_imask_trace_idx;
  if (count_out)
    *count_out = s_imask_trace_count;
  return s_imask_trace;
}

uint32_t memory_get_imask_bit7_set_count(void) { return s_imask_bit7_set_count; }
uint32_t memory_get_imask_bit7_clear_count(void) { return s_imask_bit7_clear_count; }

const PsxDevice irq_device = {
    .name = "irq",
    .advance = interrupts_advance_cycles,
    .next_event = interrupts_cycles_to_vblank,
    .next_irq = vblank_irq,
    .reset = interrupts_init,
    .resync = interrupts_resync_after_restore,
    .walk = irq_snapshot_walk,
    .base = kIStat,
    .size = 8,
    .read = read,
    .write = write,
    .service = interrupts_service_scheduled_events,
    .event_kept = 1,
    .event_bit = &irq_event_bit,
    .read_holds = read_holds,
};

} // extern "C"
