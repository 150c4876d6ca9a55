// Controller and memory-card serial port: registers, byte and acknowledge timing, routing of the
// exchanged bytes to the pad or the card and diagnostic rings; the snapshot section is
// core/sio/sio_snapshot.cpp.
#include "core/env_switches.h"
#include "core/sio/sio.h"

#include <cstdlib>
#include <cstring>

#include "core/cpu/OpenBIOS_dispatch.h"
#include "core/irq/interrupts.h"
#include "core/bus/memory.h"
#include "core/psx_abi.h"
#include "core/sio/sio_card.h"
#include "core/sio/sio_pad.h"
#include "core/sio/sio_port.h"
#include "debug/debug_hooks.h"
#include "debug/debug_server.h"
#include "debug/event_ring.h"

extern "C" {
// sio_advance and sio_cycles_to_irq skip the shift and acknowledge counters while this is 0, so
// code that sets shift_active or pending_ack must raise it too.
int32_t g_sio_timing_active;
}

SioPort sio_port;
// Raised after the byte is recorded: the first byte has seq 0 in the trace, while complete_shift
// latches 1 for the interrupt entry of that same byte.
uint32_t sio_trace_seq;

namespace {

// The access functions compare the address unmasked, so only these exact values reach a register.
constexpr uint32_t kData = 0x1F801040u, kStat = 0x1F801044u, kMode = 0x1F801048u, kCtrl = 0x1F80104Au,
                   kBaud = 0x1F80104Eu;
// The length is fixed: a guest write to the baud register is stored but does not change it.
constexpr int32_t kByteCycles = 1088;     // one byte shifted out and in
constexpr int32_t kAckCycles = 170;       // a device's acknowledge after its byte
// 1088 + 170, so the acknowledge falls due as long after the data write as it would for a shifted
// byte.
constexpr int32_t kSyncAckCycles = 1258;  // the acknowledge of a byte exchanged at once
constexpr int32_t kAckRetryCycles = 16;   // a card acknowledge waiting for I_STAT bit 7 to clear
constexpr int kEventSourceSio = 28;       // event ring source of the port

// Set from the first byte after a select: 0x81 card, 0x01 pad, anything else other. kOwnerPad also
// keeps later bytes on the immediate path of write_data when no device is active.
enum Owner : uint32_t { kOwnerNone = 0, kOwnerCard = 1, kOwnerPad = 2, kOwnerOther = 3 };

// Counters.
uint32_t s_access_count;
// Gated writes are those made while CTRL bit 0 (transmit enable) is clear.
int s_tx_writes, s_tx_gated;
uint16_t s_last_ctrl_on_tx;
uint64_t s_tx_buffered_count, s_tx_dropped, s_promoted, s_promoted_during_card, s_pad_in_card_data;
CardArmAudit s_arm_audit;
uint32_t s_arm_countdown_after;
int s_sync_rx = -1; // PSX_SIO_PAD_SYNC_RX, read at the first enabled TX write

// Diagnostic rings, allocated on their first record.
SioTraceEntry *s_trace;
// Counts all records and picks the slot modulo the capacity. The capacity is a power of two, so
// the slots stay in sequence even when the 32-bit count wraps.
uint32_t s_trace_total;
SioIrqEntry *s_irq_ring;
uint32_t s_irq_total;

// Returns null when the allocation fails. The caller then skips its record, and the next record
// tries again because the ring pointer is still null.
template <typename T> T *ring_alloc(T *&ring, uint32_t cap) {
  if (!ring)
    ring = static_cast<T *>(std::calloc(cap, sizeof(T)));
  return ring;
}

uint32_t guest_word_7514() {
  uint32_t v;
  std::memcpy(&v, memory_get_ram_ptr() + 0x7514, 4);
  return v;
}

// The caller must sample I_STAT before it raises the interrupt, because the value afterwards is
// read here. Source, slot and card state come from the irq_pending fields latched when the byte
// completed; the active device and CTRL are those of the moment of firing.
void record_irq(uint32_t before) {
  if (!ring_alloc(s_irq_ring, SIO_IRQ_RING_CAP))
    return;
  SioIrqEntry &e = s_irq_ring[s_irq_total % SIO_IRQ_RING_CAP];
  e.seq = s_irq_total;
  e.byte_seq = sio_port.irq_pending_byte_seq;
  e.i_stat_before = before;
  e.i_stat_after = i_stat;
  e.mc_state = sio_port.irq_pending_mc_state;
  e.active_device = sio_port.active_device;
  e.ctrl = sio_port.ctrl;
  e.func = g_debug_current_func_addr;
  e.counter_7514 = guest_word_7514();
  e.src = sio_port.irq_pending_source;
  e.slot = sio_port.irq_pending_slot;
  e.delay = sio_port.irq_pending_delay;
  s_irq_total++;
}

// Must run after the reply is stored and before sio_trace_seq is raised. The states before the
// byte are passed in because routing has already changed them.
void record_byte(uint8_t tx, uint8_t mc_pre, uint8_t dev_pre) {
  if (!ring_alloc(s_trace, SIO_TRACE_CAP))
    return;
  SioTraceEntry &e = s_trace[s_trace_total % SIO_TRACE_CAP];
  McSnapshot mc;
  mc_snapshot_get(mc);
  e.seq = sio_trace_seq;
  e.tx = tx;
  e.rx = sio_port.rx_data;
  e.mc_pre = mc_pre;
  e.mc_post = (uint8_t)mc.cur.state;
  e.dev_pre = dev_pre;
  e.dev_post = (uint8_t)sio_port.active_device;
  e.ctrl = sio_port.ctrl;
  e.func = g_debug_current_func_addr;
  e.abort = (uint8_t)sio_get_mc_abort_count();
  e.irq_cd = (uint8_t)sio_port.irq_countdown;
  e.in_exc = (uint8_t)psx_get_in_exception();
  e.ctr = memory_get_ram_ptr()[0x7514];
  // COP0 register 12 is the status register.
  e.sr = debug_cpu_ptr ? debug_cpu_ptr->cop0[12] : 0;
  e.slot0 = (uint8_t)mc.parked[0].state;
  e.slot1 = (uint8_t)mc.parked[1].state;
  s_trace_total++;
}

// Derives the flag from the state again after an event, so the scheduler stops asking once nothing
// is left to time.
void update_timing() {
  g_sio_timing_active = (sio_port.shift_active || sio_port.tx_buffered || sio_port.pending_ack) ? 1 : 0;
}

// Drops the shifting byte, the waiting byte and the acknowledge without handing them to a device.
// STAT is not touched, so a caller that ends a transfer this way has to set the ready bits itself.
void clear_timing() {
  sio_port.shift_active = 0;
  sio_port.shift_remaining = 0;
  sio_port.tx_buffered = 0;
  sio_port.pending_ack = 0;
  sio_port.ack_remaining = 0;
  sio_port.pending_ack_irq_en = 0;
  g_sio_timing_active = 0;
}

// There is room for one acknowledge only: a new one replaces whatever was pending.
void schedule_ack(int32_t cycles, int32_t irq_en) {
  sio_port.pending_ack = 1;
  sio_port.ack_remaining = cycles;
  sio_port.pending_ack_irq_en = irq_en;
  g_sio_timing_active = 1;
}

// ---- byte routing --------------------------------------------------------------------------------

uint32_t ctrl_port() { return (sio_port.ctrl >> 13) & 1u; }

// Bits 0 and 2 report the transmitter ready, bit 1 a received byte, bit 7 the acknowledge line.
// The timed paths take bit 7 away again until the acknowledge falls due.
void answer(const SioReply &r) {
  sio_port.rx_data = r.rx;
  sio_port.stat |= (uint16_t)(7u | (r.ack ? 0x80u : 0u));
}

// An unanswered line reads as 0xFF. Bit 1 is left alone here; for a shifted byte complete_shift
// sets it afterwards.
void no_answer() {
  sio_port.rx_data = 0xFF;
  sio_port.stat |= 5;
}

// Hands one exchanged byte to the device it belongs to; true when the device acknowledged.
bool route_byte(uint8_t b) {
  const uint8_t mc_pre = (uint8_t)mc_current_state();
  const uint8_t dev_pre = (uint8_t)sio_port.active_device;
  SioReply r{0xFF, false};
  bool answered = true;
  switch (sio_port.active_device) {
  case kNone:
    // The port is latched from CTRL bit 13 at the first byte. The following pad bytes use the
    // latched value, so changing the bit during a transaction does not move it to the other port.
    sio_port.selected_slot = ctrl_port();
    if (b == 0x01) {
      // mc_resume looks only in the parked slots, so a running card transaction has to be copied
      // there before the pad takes the bus.
      if (mc_current_state() != 0)
        mc_park();
      sio_port.active_device = kPad;
      r = pad_process_byte(b, sio_port.selected_slot);
    } else if (b == 0x81) {
      sio_port.active_device = kCard;
      // mc_begin sets the state to 0, which makes the state machine take the 0x81 below as the
      // address byte.
      mc_begin(sio_port.selected_slot);
      // The byte is neither address, so it can only continue a parked card transaction on this
      // port; otherwise nobody answers.
      r = mc_process_byte(b);
    } else if (mc_resume(sio_port.selected_slot)) {
      sio_port.active_device = kCard;
      r = mc_process_byte(b);
    } else {
      answered = false;
    }
    break;
  // The pad keeps the bus until a deselect or reset: even 0x81 goes to it as an ordinary byte,
  // acknowledged or not.
  case kPad:
    if (mc_current_state() >= 10 && mc_current_state() <= 14)
      s_pad_in_card_data++;
    r = pad_process_byte(b, sio_port.selected_slot);
    break;
  case kCard:
    // During a transaction every byte belongs to the card, including a 0x01 or 0x81 inside sector
    // data. At state 0 the last transaction has ended, and only an address byte starts another.
    if (mc_current_state() != 0 || b == 0x81) {
      r = mc_process_byte(b);
    } else if (b == 0x01) {
      sio_port.active_device = kPad;
      sio_port.selected_slot = ctrl_port();
      r = pad_process_byte(b, sio_port.selected_slot);
    } else {
      sio_port.active_device = kNone;
      answered = false;
    }
    break;
  default:
    sio_port.active_device = kNone;
    answered = false;
    break;
  }
  if (answered)
    answer(r);
  else
    no_answer();
  record_byte(b, mc_pre, dev_pre);
  sio_trace_seq++;
  return answered && r.ack;
}

// ---- timing events -----------------------------------------------------------------------------

void start_shift(uint8_t b, int32_t irq_en) {
  sio_port.shift_active = 1;
  sio_port.shift_byte = b;
  sio_port.shift_remaining = kByteCycles;
  // The interrupt enable travels with the byte: it is the CTRL value at the write, not at the end
  // of the shift.
  sio_port.shift_ack_irq_en = irq_en;
  g_sio_timing_active = 1;
}

// The device sees the byte only when its shift ends, so rx_data keeps the previous answer until
// then. The irq_pending fields are latched after routing and describe the state that the byte led
// to.
void complete_shift() {
  const bool acked = route_byte(sio_port.shift_byte);
  sio_port.shift_active = 0;
  sio_port.shift_remaining = 0;
  // Everything that is not the card counts as pad, even when no device answered.
  sio_port.irq_pending_source = sio_port.active_device == kCard ? 1 : 2;
  sio_port.irq_pending_slot = (uint8_t)sio_port.selected_slot;
  sio_port.irq_pending_delay = (uint8_t)kAckCycles;
  sio_port.irq_pending_mc_state = (uint8_t)mc_current_state();
  sio_port.irq_pending_byte_seq = sio_trace_seq;
  // This must come before a waiting byte starts to shift, because start_shift overwrites
  // shift_ack_irq_en with that byte's own value. From then on the acknowledge and the next shift
  // run side by side.
  if (acked)
    schedule_ack(kAckCycles, sio_port.shift_ack_irq_en);
  if (!sio_port.tx_buffered) {
    // Bit 7 was set by answer, but on this path it may show only once fire_ack runs 170 cycles
    // later.
    sio_port.stat = (uint16_t)((sio_port.stat & ~0x80u) | 7u);
  } else {
    sio_port.tx_buffered = 0;
    start_shift(sio_port.tx_buffer, sio_port.tx_buffer_ack_irq_en);
    sio_port.stat = (uint16_t)((sio_port.stat & ~0x80u) | 6u);
    sio_port.bus_byte_index++;
    s_promoted++;
    if (sio_port.active_device == kCard)
      s_promoted_during_card++;
  }
  update_timing();
}

// The acknowledge falls due. from_tick: fired by the pacing rather than by a deselect.
void fire_ack(bool from_tick) {
  // Cleared first, so that the retry below can schedule the acknowledge anew and deselect can
  // recognise it by pending_ack being set again.
  sio_port.pending_ack = 0;
  sio_port.ack_remaining = 0;
  sio_port.stat |= 0x80;
  // Two status reads still show the acknowledge: the counter goes 2, 1, 0, the second read returns
  // bit 7 and then clears it, and the third no longer sees it.
  sio_port.ack_visible_reads = 2;
  // Either the enable latched with the byte or the present CTRL bit 12 is enough.
  if (sio_port.pending_ack_irq_en || (sio_port.ctrl & 0x1000)) {
    const bool card = sio_port.irq_pending_source == 1 || sio_port.active_device == kCard;
    if (card && (i_stat & 0x80u)) {
      // The guest has not acknowledged the previous card interrupt yet: try again shortly.
      schedule_ack(kAckRetryCycles, 1);
      mc_note_ack(8);
      return;
    }
    const uint32_t before = i_stat;
    // Bit 9 is the port's interrupt request. It stays set until the guest writes CTRL with bit 4,
    // or the port is reset.
    sio_port.stat |= 0x200;
    psx_irq_raise(7, 0);
    event_ring_record_aux(EV_DEQ, kEventSourceSio, from_tick ? 1u : 0u);
    record_irq(before);
    // The kinds are HandoffKind values of the card code: 5 for a timed acknowledge, 7 for one
    // delivered by a deselect and 8, above, for a deferred one.
    if (card)
      mc_note_ack(from_tick ? 5 : 7);
  }
  update_timing();
}

// One pacing step over n cycles: at most one event is handled, cycles beyond it are dropped.
void pace(uint32_t n) {
  // Widened so that a large n compares correctly with the signed 32-bit counters.
  const int64_t cycles = n;
  if (!sio_port.shift_active) {
    if (!sio_port.pending_ack)
      return;
    if (sio_port.ack_remaining <= cycles)
      fire_ack(true);
    else
      sio_port.ack_remaining -= (int32_t)cycles;
    return;
  }
  // A counter that has already run out fires at once and uses up no cycles; the shift goes before
  // the acknowledge.
  if (sio_port.shift_remaining <= 0) {
    complete_shift();
    return;
  }
  if (sio_port.pending_ack && sio_port.ack_remaining <= 0) {
    fire_ack(true);
    return;
  }
  const int64_t s = sio_port.shift_remaining;
  // With no acknowledge pending the shift always wins the comparison.
  const int64_t a = sio_port.pending_ack ? sio_port.ack_remaining : INT64_MAX;
  if (s <= a) {
    if (s <= cycles) {
      // Charged before complete_shift, which may replace the acknowledge with the one for the byte
      // just finished.
      if (sio_port.pending_ack)
        sio_port.ack_remaining -= (int32_t)s;
      sio_port.shift_remaining = 0;
      complete_shift();
      return;
    }
  } else if (a <= cycles) {
    // Example: with 960 left to shift, 42 to the acknowledge and n = 64, the shift drops to 918
    // and the acknowledge fires; the other 22 cycles are not counted.
    sio_port.shift_remaining -= (int32_t)a;
    sio_port.ack_remaining = 0;
    fire_ack(true);
    return;
  }
  // Nothing falls due here, so cycles is below both counters and the casts cannot overflow.
  sio_port.shift_remaining -= (int32_t)cycles;
  if (sio_port.pending_ack)
    sio_port.ack_remaining -= (int32_t)cycles;
}

// The access-counted interrupt path: only a loaded snapshot arms it.
void irq_countdown_step() {
  if (!sio_port.irq_pending || sio_port.irq_countdown <= 0)
    return;
  // This counts calls, not cycles: each register access and each tick takes one off.
  if (--sio_port.irq_countdown > 0)
    return;
  const uint32_t before = i_stat;
  sio_port.stat |= 0x285;
  sio_port.irq_pending = 0;
  sio_port.ack_visible_reads = 2;
  psx_irq_raise(7, 1);
  record_irq(before);
}

// sio_read runs this before it looks at the register, so an interrupt raised by the countdown is
// visible in that same read. sio_write runs it after the write has taken effect.
void end_steps() {
  irq_countdown_step();
  mc_end_step();
}

void count_access() {
  // Polls the debug server on every 1024th register access, so it still gets served while the
  // guest spins on the port.
  if ((++s_access_count & 1023u) == 0)
    debug_server_poll();
}

// ---- register writes -----------------------------------------------------------------------------

void audit_sync(uint16_t stat_pre, bool armed) {
  const int kind = sio_port.active_device == kCard ? 2 : sio_port.active_device == kPad ? 1 : 0;
  sio_card_arm_audit_record(kind, sio_port.ctrl, stat_pre, sio_port.stat, armed);
  if (kind == 2)
    s_arm_countdown_after = (uint32_t)sio_port.ack_remaining;
}

bool sync_rx_enabled() {
  if (s_sync_rx < 0) {
    // The callback puts the cached value back to -1 when the environment is reset, so the switch
    // is read again at the next enabled write.
    psx_env_on_reset([] { s_sync_rx = -1; });
    s_sync_rx = psx_env_starts_with(PSX_ENV_SIO_PAD_SYNC_RX, '1') ? 1 : 0;
  }
  return s_sync_rx != 0;
}

// A byte goes one of three ways: discarded while transmit is off, answered at once by the pad when
// the switch is on, or sent through the shifter and its one-byte buffer. Gated bytes are still
// counted and noted for the card diagnostics.
void write_data(uint8_t b) {
  s_tx_writes++;
  s_last_ctrl_on_tx = sio_port.ctrl;
  sio_port.tx_data = b;
  mc_note_tx(b, sio_port.ctrl);
  if (!(sio_port.ctrl & 1)) {
    s_tx_gated++;
    return;
  }
  // An active card always uses the shifter. The pad gets the byte if it is active, is being
  // addressed, or already owns the bus.
  if (sync_rx_enabled() && sio_port.active_device != kCard &&
      (sio_port.active_device == kPad || b == 0x01 || sio_port.bus_owner == kOwnerPad)) {
    // The pad answers at once; only its acknowledge is timed.
    const uint16_t stat_pre = sio_port.stat;
    // Writing the next byte drops an acknowledge still pending from the previous one.
    clear_timing();
    sio_port.bus_owner = kOwnerPad;
    sio_port.bus_byte_index++;
    const bool acked = route_byte(b);
    const bool armed = acked && (sio_port.ctrl & 0x1000);
    if (armed) {
      // Hides the acknowledge until fire_ack shows it. Bit 1 stays set, so the guest can read the
      // answer immediately.
      sio_port.stat &= (uint16_t)~0x85u;
      schedule_ack(kSyncAckCycles, 1);
      sio_port.irq_pending_source = 2;
      event_ring_record_aux(EV_ENQ, kEventSourceSio, (uint32_t)kSyncAckCycles);
    } else {
      sio_port.stat |= 5;
    }
    audit_sync(stat_pre, armed);
    return;
  }
  if (sio_port.bus_byte_index == 0)
    sio_port.bus_owner = b == 0x81 ? kOwnerCard : b == 0x01 ? kOwnerPad : kOwnerOther;
  sio_port.bus_byte_index++;
  // Latched now because CTRL may change before the byte has been shifted out.
  const int32_t irq_en = (sio_port.ctrl & 0x1000) ? 1 : 0;
  if (!sio_port.shift_active) {
    sio_port.stat &= (uint16_t)~5u;
    start_shift(b, irq_en);
  } else if (!sio_port.tx_buffered) {
    // One byte can wait behind the shifting one, and complete_shift starts it. A third byte
    // written meanwhile is dropped and only counted.
    sio_port.tx_buffered = 1;
    sio_port.tx_buffer = b;
    sio_port.tx_buffer_ack_irq_en = irq_en;
    sio_port.stat &= (uint16_t)~4u;
    s_tx_buffered_count++;
  } else {
    s_tx_dropped++;
  }
}

void cancel_work(bool reset_owner) {
  clear_timing();
  if (reset_owner)
    sio_port.bus_owner = sio_port.bus_byte_index = 0;
  // Nothing is being sent any more, so the transmitter reports ready and empty.
  sio_port.stat |= 5;
}

// A card's pending acknowledge is delivered now instead of being lost with the timing state. A
// pad's acknowledge, or a byte still part way through its shift, is dropped by clear_timing.
void deselect() {
  bool rescheduled = false;
  int32_t remaining = 0;
  if (sio_port.active_device == kCard) {
    if (sio_port.shift_active && sio_port.shift_remaining <= 0)
      complete_shift();
    if (sio_port.pending_ack) {
      fire_ack(false);
      // fire_ack leaves pending_ack set only if the previous card interrupt is still latched in
      // I_STAT. That retry has to outlive the clear_timing below, so its remaining cycles are
      // kept.
      rescheduled = sio_port.pending_ack != 0;
      remaining = sio_port.ack_remaining;
    }
    // Must precede mc_clear_states: it closes the log entry with the deselect as its reason and
    // saves the card's FLAG byte.
    mc_deselect();
  }
  mc_clear_states();
  pad_protocol_reset();
  sio_port.active_device = kNone;
  clear_timing();
  if (rescheduled) {
    schedule_ack(remaining > 0 ? remaining : kAckRetryCycles, 1);
    // No device is active any more, so the source is what tells fire_ack that this retry belongs
    // to a card.
    sio_port.irq_pending_source = 1;
  }
  sio_port.stat |= 5;
  mc_end_step();
}

// The received byte and the latched port survive a reset, as do the cards' FLAG bytes.
void reset_port() {
  sio_port.stat = 5;
  sio_port.mode = sio_port.ctrl = sio_port.baud = 0;
  pad_protocol_reset();
  mc_reset();
  clear_timing();
  sio_port.active_device = kNone;
  sio_port.bus_owner = sio_port.bus_byte_index = 0;
  sio_port.irq_pending = 0;
  sio_port.irq_countdown = 0;
  sio_port.ack_visible_reads = 0;
}

void write_ctrl(uint16_t v) {
  const uint16_t old = sio_port.ctrl;
  sio_port.ctrl = v;
  // Done before the select edge is handled, so that an acknowledge delivered by deselect in this
  // same write is not wiped out.
  if (v & 0x10) {
    sio_port.stat &= (uint16_t)~0x280u;
    sio_port.ack_visible_reads = 0;
  }
  if (v & 0x40)
    reset_port();
  // The edges are taken from v, because a reset above has already cleared sio_port.ctrl.
  const bool old_sel = old & 2, new_sel = v & 2;
  const bool tx_falls = (old & 1) && !(v & 1);
  const bool in_flight = sio_port.shift_active || sio_port.tx_buffered || sio_port.pending_ack;
  if (!old_sel) {
    if (new_sel)
      sio_port.bus_owner = sio_port.bus_byte_index = 0;
    if (tx_falls && in_flight)
      cancel_work(true);
  } else {
    // The order matters when both bits fall, as from 0x1003 to 0: the cancel removes the pending
    // acknowledge, so deselect finds none to deliver. From 0x1003 to 0x1001 only select falls, and
    // a card's acknowledge is delivered.
    if (tx_falls && in_flight)
      cancel_work(false);
    if (!new_sel)
      deselect();
  }
}

} // namespace

extern "C" {

// Diagnostic counters, rings and sio_trace_seq are not reset, so their numbering runs on across a
// new start.
void sio_init(void) {
  sio_port.tx_data = 0;
  sio_port.rx_data = 0xFF;
  sio_port.stat = 5;
  sio_port.mode = sio_port.baud = sio_port.ctrl = 0;
  clear_timing();
  sio_port.shift_byte = sio_port.tx_buffer = 0;
  sio_port.shift_ack_irq_en = sio_port.tx_buffer_ack_irq_en = 0;
  sio_port.ack_visible_reads = 0;
  sio_port.bus_owner = sio_port.bus_byte_index = 0;
  sio_port.active_device = kNone;
  sio_port.selected_slot = 0;
  sio_port.irq_pending = sio_port.irq_countdown = 0;
  sio_port.irq_pending_source = sio_port.irq_pending_slot = sio_port.irq_pending_mc_state = 0;
  sio_port.irq_pending_delay = (uint8_t)kAckCycles;
  sio_port.irq_pending_byte_seq = 0;
  pad_init();
  mc_init();
}

uint16_t sio_read(uint32_t address) {
  count_access();
  end_steps();
  switch (address) {
  case kData: {
    const uint8_t v = sio_port.rx_data;
    // Reading takes the byte from the status only; rx_data stays, and a second read returns the
    // same value.
    sio_port.stat &= (uint16_t)~2u;
    if (sio_port.active_device == kCard)
      mc_note_data_read(v);
    return v;
  }
  case kStat: {
    // Copied before the clearing below, so the read that uses up the count still returns bit 7.
    const uint16_t v = sio_port.stat;
    if (sio_port.ack_visible_reads > 0 && --sio_port.ack_visible_reads == 0)
      sio_port.stat &= (uint16_t)~0x80u;
    return v;
  }
  case kMode: return sio_port.mode;
  case kCtrl: return sio_port.ctrl;
  case kBaud: return sio_port.baud;
  default: return 0;
  }
}

void sio_write(uint32_t address, uint32_t value) {
  count_access();
  debug_server_log_sio_write(address, value, 4);
  switch (address) {
  case kData: write_data((uint8_t)value); break;
  case kMode: sio_port.mode = (uint16_t)value; break;
  case kCtrl: write_ctrl((uint16_t)value); break;
  case kBaud: sio_port.baud = (uint16_t)value; break;
  default: break;
  }
  end_steps();
}

// A tick of 0 moves no timers but still runs the countdown and the card's housekeeping.
void sio_tick(int32_t cycles) {
  if (cycles > 0)
    pace((uint32_t)cycles);
  end_steps();
}

// 64 cycles per call, the quantum that sio_get_pace_state reports.
void sio_tick_quantum(void) {
  pace(64);
  irq_countdown_step();
  mc_end_step();
}

// Moves only the shift and acknowledge timers; the countdown and the card's housekeeping are left
// to ticks and register accesses.
void sio_advance(uint32_t n) {
  if (n == 0 || !g_sio_timing_active)
    return;
  pace(n);
}

uint32_t sio_cycles_to_irq(uint32_t mask) {
  if (!(mask & 0x80u))
    return 0xFFFFFFFFu;
  uint32_t d = 0xFFFFFFFFu;
  // Counters at zero or below are ignored. With 1088 left to shift and 170 to an acknowledge the
  // answer is 170.
  auto take = [&d](int32_t v) {
    if (v > 0 && (uint32_t)v < d)
      d = (uint32_t)v;
  };
  if (sio_port.irq_pending)
    take(sio_port.irq_countdown);
  if (g_sio_timing_active) {
    if (sio_port.pending_ack)
      take(sio_port.ack_remaining);
    // The end of a shift raises no interrupt itself, but it may schedule the acknowledge that
    // does, so the scheduler has to stop there.
    if (sio_port.shift_active)
      take(sio_port.shift_remaining);
  }
  return d;
}

// Inlined whole: the scheduler calls it at every step.
__attribute__((flatten)) uint32_t sio_cycles_to_event(void) { return sio_cycles_to_irq(0xFFFFFFFFu); }

void sio_reset_env(void) {
  psx_env_reset();
  s_sync_rx = -1;
  mc_reset_env();
}

int sio_netplay_canonicalize_session_pads(int) {
  pad_canonicalize();
  // Only a pad transaction is abandoned; an active card keeps the bus.
  if (sio_port.active_device == kPad)
    sio_port.active_device = kNone;
  sio_port.selected_slot = 0;
  return -1;
}

// ---- diagnostics ------------------------------------------------------------------------------------

uint16_t sio_peek_stat(void) { return sio_port.stat; }
uint16_t sio_peek_ctrl(void) { return sio_port.ctrl; }
uint8_t sio_peek_rx_data(void) { return sio_port.rx_data; }
uint32_t sio_get_seq(void) { return sio_trace_seq; }

void sio_get_freeze_diag(int *irq_pending, uint32_t *irq_countdown, uint16_t *stat, uint16_t *ctrl, int *card_active) {
  if (irq_pending)
    *irq_pending = sio_port.irq_pending;
  if (irq_countdown)
    *irq_countdown = (uint32_t)sio_port.irq_countdown;
  if (stat)
    *stat = sio_port.stat;
  if (ctrl)
    *ctrl = sio_port.ctrl;
  if (card_active)
    *card_active = sio_card_protocol_active();
}

void sio_get_pace_state(SioPaceState *out) {
  if (!out)
    return;
  *out = SioPaceState{};
  out->model = 1;
  out->quantum_cycles = 64;
  out->shift_active = (uint64_t)sio_port.shift_active;
  // Clamped because a negative counter would turn into a huge unsigned value.
  out->shift_remaining = (uint64_t)(sio_port.shift_remaining > 0 ? sio_port.shift_remaining : 0);
  out->tx_buffered = (uint64_t)sio_port.tx_buffered;
  out->ack_active = (uint64_t)sio_port.pending_ack;
  out->ack_remaining = (uint64_t)(sio_port.ack_remaining > 0 ? sio_port.ack_remaining : 0);
  out->bus_owner = sio_port.bus_owner;
  out->bus_byte_index = sio_port.bus_byte_index;
  out->tx_writes_buffered = s_tx_buffered_count;
  out->tx_writes_dropped_busy = s_tx_dropped;
  out->tx_buffer_promoted = s_promoted;
  out->tx_buffer_promoted_during_card = s_promoted_during_card;
  out->pad_byte_processed_in_card_data = s_pad_in_card_data;
}

void sio_get_burst_stats(SioBurstStats *out) {
  if (out)
    *out = SioBurstStats{};
}

void sio_get_card_arm_audit(CardArmAudit *out) {
  if (out)
    *out = s_arm_audit;
}

uint32_t sio_get_card_arm_countdown_after(void) { return s_arm_countdown_after; }

void sio_card_arm_audit_record(int kind, uint16_t ctrl, uint16_t stat_pre, uint16_t stat_post, int armed) {
  CardArmAuditGroup &g = kind == 2 ? s_arm_audit.card : kind == 1 ? s_arm_audit.pad : s_arm_audit.none;
  g.tx_total++;
  // Without an armed interrupt, STAT bit 7 tells the cases apart: clear means the device did not
  // acknowledge, set means it did but the interrupt was not enabled in CTRL.
  if (armed)
    g.armed++;
  else if (!(stat_post & 0x80))
    g.no_ack++;
  else
    g.no_ackirqen++;
  g.ctrl_last = ctrl;
  g.stat_pre_last = stat_pre;
  g.stat_post_last = stat_post;
}

// The result counts every byte ever recorded and can exceed the capacity; the ring then holds the
// latest SIO_TRACE_CAP entries, the oldest at next_slot.
uint32_t sio_get_trace(const SioTraceEntry **ring, uint32_t *next_slot) {
  if (ring)
    *ring = s_trace;
  if (next_slot)
    *next_slot = s_trace_total % SIO_TRACE_CAP;
  return s_trace_total;
}

uint32_t sio_get_irq_ring(const SioIrqEntry **ring, uint32_t *next_slot) {
  if (ring)
    *ring = s_irq_ring;
  if (next_slot)
    *next_slot = s_irq_total % SIO_IRQ_RING_CAP;
  return s_irq_total;
}

int sio_get_tx_writes(void) { return s_tx_writes; }
int sio_get_tx_gated(void) { return s_tx_gated; }
uint16_t sio_get_last_ctrl_on_tx(void) { return s_last_ctrl_on_tx; }

} // extern "C"
