// Controller and memory-card serial port: registers, byte and acknowledge timing, routing of the
// exchanged bytes to the pad or the card, snapshot section and diagnostic rings.
#include "core/env_switches.h"
#include "core/sio/sio.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "core/cpu/OpenBIOS_dispatch.h"
#include "core/irq/interrupts.h"
#include "core/bus/memory.h"
#include "core/psx_abi.h"
#include "core/pst_cursor.h"
#include "core/sio/sio_card.h"
#include "core/sio/sio_pad.h"
#include "debug/debug_hooks.h"
#include "debug/debug_server.h"
#include "debug/event_ring.h"

extern "C" {
int32_t g_sio_timing_active;
}

namespace {

constexpr uint32_t kData = 0x1F801040u, kStat = 0x1F801044u, kMode = 0x1F801048u, kCtrl = 0x1F80104Au,
                   kBaud = 0x1F80104Eu;
constexpr int32_t kByteCycles = 1088;     // one byte shifted out and in
constexpr int32_t kAckCycles = 170;       // a device's acknowledge after its byte
constexpr int32_t kSyncAckCycles = 1258;  // the acknowledge of a byte exchanged at once
constexpr int32_t kAckRetryCycles = 16;   // a card acknowledge waiting for I_STAT bit 7 to clear
constexpr int kEventSourceSio = 28;       // event ring source of the port

enum Device : uint32_t { kNone = 0, kPad = 1, kCard = 2 };
enum Owner : uint32_t { kOwnerNone = 0, kOwnerCard = 1, kOwnerPad = 2, kOwnerOther = 3 };

// The port's registers and timing: everything its snapshot section saves but the pad's and the
// card's parts (sio_pad, sio_card) and g_sio_timing_active.
struct SioPort {
  // Registers.
  uint8_t tx_data;
  uint8_t rx_data;
  uint16_t stat, mode, baud, ctrl;
  // Byte and acknowledge timing.
  int32_t shift_active;
  uint8_t shift_byte;
  int32_t shift_remaining;
  int32_t tx_buffered;
  uint8_t tx_buffer;
  int32_t shift_ack_irq_en, tx_buffer_ack_irq_en;
  int32_t pending_ack, ack_remaining, pending_ack_irq_en;
  int32_t ack_visible_reads;
  uint32_t bus_owner, bus_byte_index;
  uint32_t active_device, selected_slot;
  // The interrupt a byte's acknowledge raises after its delay.
  int32_t irq_pending, irq_countdown;
  uint8_t irq_pending_source, irq_pending_slot, irq_pending_delay, irq_pending_mc_state;
  uint32_t irq_pending_byte_seq;
};
SioPort s_port;

// Counters, not saved.
uint32_t sio_trace_seq;

// Counters.
uint32_t s_access_count;
int s_tx_writes, s_tx_gated;
uint16_t s_last_ctrl_on_tx;
uint64_t s_tx_buffered_count, s_tx_dropped, s_promoted, s_promoted_during_card, s_pad_in_card_data;
CardArmAudit s_arm_audit;
uint32_t s_arm_countdown_after;
int s_sync_rx = -1; // PSX_SIO_PAD_SYNC_RX, read at the first enabled TX write

// Diagnostic rings, allocated on their first record.
SioTraceEntry *s_trace;
uint32_t s_trace_total;
SioIrqEntry *s_irq_ring;
uint32_t s_irq_total;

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

void record_irq(uint32_t before) {
  if (!ring_alloc(s_irq_ring, SIO_IRQ_RING_CAP))
    return;
  SioIrqEntry &e = s_irq_ring[s_irq_total % SIO_IRQ_RING_CAP];
  e.seq = s_irq_total;
  e.byte_seq = s_port.irq_pending_byte_seq;
  e.i_stat_before = before;
  e.i_stat_after = i_stat;
  e.mc_state = s_port.irq_pending_mc_state;
  e.active_device = s_port.active_device;
  e.ctrl = s_port.ctrl;
  e.func = g_debug_current_func_addr;
  e.counter_7514 = guest_word_7514();
  e.src = s_port.irq_pending_source;
  e.slot = s_port.irq_pending_slot;
  e.delay = s_port.irq_pending_delay;
  s_irq_total++;
}

void record_byte(uint8_t tx, uint8_t mc_pre, uint8_t dev_pre) {
  if (!ring_alloc(s_trace, SIO_TRACE_CAP))
    return;
  SioTraceEntry &e = s_trace[s_trace_total % SIO_TRACE_CAP];
  McSnapshot mc;
  mc_snapshot_get(mc);
  e.seq = sio_trace_seq;
  e.tx = tx;
  e.rx = s_port.rx_data;
  e.mc_pre = mc_pre;
  e.mc_post = (uint8_t)mc.cur.state;
  e.dev_pre = dev_pre;
  e.dev_post = (uint8_t)s_port.active_device;
  e.ctrl = s_port.ctrl;
  e.func = g_debug_current_func_addr;
  e.abort = (uint8_t)sio_get_mc_abort_count();
  e.irq_cd = (uint8_t)s_port.irq_countdown;
  e.in_exc = (uint8_t)psx_get_in_exception();
  e.ctr = memory_get_ram_ptr()[0x7514];
  e.sr = debug_cpu_ptr ? debug_cpu_ptr->cop0[12] : 0;
  e.slot0 = (uint8_t)mc.parked[0].state;
  e.slot1 = (uint8_t)mc.parked[1].state;
  s_trace_total++;
}

void update_timing() { g_sio_timing_active = (s_port.shift_active || s_port.tx_buffered || s_port.pending_ack) ? 1 : 0; }

void clear_timing() {
  s_port.shift_active = 0;
  s_port.shift_remaining = 0;
  s_port.tx_buffered = 0;
  s_port.pending_ack = 0;
  s_port.ack_remaining = 0;
  s_port.pending_ack_irq_en = 0;
  g_sio_timing_active = 0;
}

void schedule_ack(int32_t cycles, int32_t irq_en) {
  s_port.pending_ack = 1;
  s_port.ack_remaining = cycles;
  s_port.pending_ack_irq_en = irq_en;
  g_sio_timing_active = 1;
}

// ---- byte routing --------------------------------------------------------------------------------

uint32_t ctrl_port() { return (s_port.ctrl >> 13) & 1u; }

void answer(const SioReply &r) {
  s_port.rx_data = r.rx;
  s_port.stat |= (uint16_t)(7u | (r.ack ? 0x80u : 0u));
}

void no_answer() {
  s_port.rx_data = 0xFF;
  s_port.stat |= 5;
}

// Hands one exchanged byte to the device it belongs to; true when the device acknowledged.
bool route_byte(uint8_t b) {
  const uint8_t mc_pre = (uint8_t)mc_current_state();
  const uint8_t dev_pre = (uint8_t)s_port.active_device;
  SioReply r{0xFF, false};
  bool answered = true;
  switch (s_port.active_device) {
  case kNone:
    s_port.selected_slot = ctrl_port();
    if (b == 0x01) {
      if (mc_current_state() != 0)
        mc_park();
      s_port.active_device = kPad;
      r = pad_process_byte(b, s_port.selected_slot);
    } else if (b == 0x81) {
      s_port.active_device = kCard;
      mc_begin(s_port.selected_slot);
      r = mc_process_byte(b);
    } else if (mc_resume(s_port.selected_slot)) {
      s_port.active_device = kCard;
      r = mc_process_byte(b);
    } else {
      answered = false;
    }
    break;
  case kPad:
    if (mc_current_state() >= 10 && mc_current_state() <= 14)
      s_pad_in_card_data++;
    r = pad_process_byte(b, s_port.selected_slot);
    break;
  case kCard:
    if (mc_current_state() != 0 || b == 0x81) {
      r = mc_process_byte(b);
    } else if (b == 0x01) {
      s_port.active_device = kPad;
      s_port.selected_slot = ctrl_port();
      r = pad_process_byte(b, s_port.selected_slot);
    } else {
      s_port.active_device = kNone;
      answered = false;
    }
    break;
  default:
    s_port.active_device = kNone;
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
  s_port.shift_active = 1;
  s_port.shift_byte = b;
  s_port.shift_remaining = kByteCycles;
  s_port.shift_ack_irq_en = irq_en;
  g_sio_timing_active = 1;
}

void complete_shift() {
  const bool acked = route_byte(s_port.shift_byte);
  s_port.shift_active = 0;
  s_port.shift_remaining = 0;
  s_port.irq_pending_source = s_port.active_device == kCard ? 1 : 2;
  s_port.irq_pending_slot = (uint8_t)s_port.selected_slot;
  s_port.irq_pending_delay = (uint8_t)kAckCycles;
  s_port.irq_pending_mc_state = (uint8_t)mc_current_state();
  s_port.irq_pending_byte_seq = sio_trace_seq;
  if (acked)
    schedule_ack(kAckCycles, s_port.shift_ack_irq_en);
  if (!s_port.tx_buffered) {
    s_port.stat = (uint16_t)((s_port.stat & ~0x80u) | 7u);
  } else {
    s_port.tx_buffered = 0;
    start_shift(s_port.tx_buffer, s_port.tx_buffer_ack_irq_en);
    s_port.stat = (uint16_t)((s_port.stat & ~0x80u) | 6u);
    s_port.bus_byte_index++;
    s_promoted++;
    if (s_port.active_device == kCard)
      s_promoted_during_card++;
  }
  update_timing();
}

// The acknowledge falls due. from_tick: fired by the pacing rather than by a deselect.
void fire_ack(bool from_tick) {
  s_port.pending_ack = 0;
  s_port.ack_remaining = 0;
  s_port.stat |= 0x80;
  s_port.ack_visible_reads = 2;
  if (s_port.pending_ack_irq_en || (s_port.ctrl & 0x1000)) {
    const bool card = s_port.irq_pending_source == 1 || s_port.active_device == kCard;
    if (card && (i_stat & 0x80u)) {
      // The guest has not acknowledged the previous card interrupt yet: try again shortly.
      schedule_ack(kAckRetryCycles, 1);
      mc_note_ack(8);
      return;
    }
    const uint32_t before = i_stat;
    s_port.stat |= 0x200;
    psx_irq_raise(7, 0);
    event_ring_record_aux(EV_DEQ, kEventSourceSio, from_tick ? 1u : 0u);
    record_irq(before);
    if (card)
      mc_note_ack(from_tick ? 5 : 7);
  }
  update_timing();
}

// One pacing step over n cycles: at most one event is handled, cycles beyond it are dropped.
void pace(uint32_t n) {
  const int64_t cycles = n;
  if (!s_port.shift_active) {
    if (!s_port.pending_ack)
      return;
    if (s_port.ack_remaining <= cycles)
      fire_ack(true);
    else
      s_port.ack_remaining -= (int32_t)cycles;
    return;
  }
  if (s_port.shift_remaining <= 0) {
    complete_shift();
    return;
  }
  if (s_port.pending_ack && s_port.ack_remaining <= 0) {
    fire_ack(true);
    return;
  }
  const int64_t s = s_port.shift_remaining;
  const int64_t a = s_port.pending_ack ? s_port.ack_remaining : INT64_MAX;
  if (s <= a) {
    if (s <= cycles) {
      if (s_port.pending_ack)
        s_port.ack_remaining -= (int32_t)s;
      s_port.shift_remaining = 0;
      complete_shift();
      return;
    }
  } else if (a <= cycles) {
    s_port.shift_remaining -= (int32_t)a;
    s_port.ack_remaining = 0;
    fire_ack(true);
    return;
  }
  s_port.shift_remaining -= (int32_t)cycles;
  if (s_port.pending_ack)
    s_port.ack_remaining -= (int32_t)cycles;
}

// The access-counted interrupt path: only a loaded snapshot arms it.
void irq_countdown_step() {
  if (!s_port.irq_pending || s_port.irq_countdown <= 0)
    return;
  if (--s_port.irq_countdown > 0)
    return;
  const uint32_t before = i_stat;
  s_port.stat |= 0x285;
  s_port.irq_pending = 0;
  s_port.ack_visible_reads = 2;
  psx_irq_raise(7, 1);
  record_irq(before);
}

void end_steps() {
  irq_countdown_step();
  mc_end_step();
}

void count_access() {
  if ((++s_access_count & 1023u) == 0)
    debug_server_poll();
}

// ---- register writes -----------------------------------------------------------------------------

void audit_sync(uint16_t stat_pre, bool armed) {
  const int kind = s_port.active_device == kCard ? 2 : s_port.active_device == kPad ? 1 : 0;
  sio_card_arm_audit_record(kind, s_port.ctrl, stat_pre, s_port.stat, armed);
  if (kind == 2)
    s_arm_countdown_after = (uint32_t)s_port.ack_remaining;
}

bool sync_rx_enabled() {
  if (s_sync_rx < 0) {
    psx_env_on_reset([] { s_sync_rx = -1; });
    s_sync_rx = psx_env_starts_with(PSX_ENV_SIO_PAD_SYNC_RX, '1') ? 1 : 0;
  }
  return s_sync_rx != 0;
}

void write_data(uint8_t b) {
  s_tx_writes++;
  s_last_ctrl_on_tx = s_port.ctrl;
  s_port.tx_data = b;
  mc_note_tx(b, s_port.ctrl);
  if (!(s_port.ctrl & 1)) {
    s_tx_gated++;
    return;
  }
  if (sync_rx_enabled() && s_port.active_device != kCard &&
      (s_port.active_device == kPad || b == 0x01 || s_port.bus_owner == kOwnerPad)) {
    // The pad answers at once; only its acknowledge is timed.
    const uint16_t stat_pre = s_port.stat;
    clear_timing();
    s_port.bus_owner = kOwnerPad;
    s_port.bus_byte_index++;
    const bool acked = route_byte(b);
    const bool armed = acked && (s_port.ctrl & 0x1000);
    if (armed) {
      s_port.stat &= (uint16_t)~0x85u;
      schedule_ack(kSyncAckCycles, 1);
      s_port.irq_pending_source = 2;
      event_ring_record_aux(EV_ENQ, kEventSourceSio, (uint32_t)kSyncAckCycles);
    } else {
      s_port.stat |= 5;
    }
    audit_sync(stat_pre, armed);
    return;
  }
  if (s_port.bus_byte_index == 0)
    s_port.bus_owner = b == 0x81 ? kOwnerCard : b == 0x01 ? kOwnerPad : kOwnerOther;
  s_port.bus_byte_index++;
  const int32_t irq_en = (s_port.ctrl & 0x1000) ? 1 : 0;
  if (!s_port.shift_active) {
    s_port.stat &= (uint16_t)~5u;
    start_shift(b, irq_en);
  } else if (!s_port.tx_buffered) {
    s_port.tx_buffered = 1;
    s_port.tx_buffer = b;
    s_port.tx_buffer_ack_irq_en = irq_en;
    s_port.stat &= (uint16_t)~4u;
    s_tx_buffered_count++;
  } else {
    s_tx_dropped++;
  }
}

void cancel_work(bool reset_owner) {
  clear_timing();
  if (reset_owner)
    s_port.bus_owner = s_port.bus_byte_index = 0;
  s_port.stat |= 5;
}

void deselect() {
  bool rescheduled = false;
  int32_t remaining = 0;
  if (s_port.active_device == kCard) {
    if (s_port.shift_active && s_port.shift_remaining <= 0)
      complete_shift();
    if (s_port.pending_ack) {
      fire_ack(false);
      rescheduled = s_port.pending_ack != 0;
      remaining = s_port.ack_remaining;
    }
    mc_deselect();
  }
  mc_clear_states();
  pad_protocol_reset();
  s_port.active_device = kNone;
  clear_timing();
  if (rescheduled) {
    schedule_ack(remaining > 0 ? remaining : kAckRetryCycles, 1);
    s_port.irq_pending_source = 1;
  }
  s_port.stat |= 5;
  mc_end_step();
}

void reset_port() {
  s_port.stat = 5;
  s_port.mode = s_port.ctrl = s_port.baud = 0;
  pad_protocol_reset();
  mc_reset();
  clear_timing();
  s_port.active_device = kNone;
  s_port.bus_owner = s_port.bus_byte_index = 0;
  s_port.irq_pending = 0;
  s_port.irq_countdown = 0;
  s_port.ack_visible_reads = 0;
}

void write_ctrl(uint16_t v) {
  const uint16_t old = s_port.ctrl;
  s_port.ctrl = v;
  if (v & 0x10) {
    s_port.stat &= (uint16_t)~0x280u;
    s_port.ack_visible_reads = 0;
  }
  if (v & 0x40)
    reset_port();
  const bool old_sel = old & 2, new_sel = v & 2;
  const bool tx_falls = (old & 1) && !(v & 1);
  const bool in_flight = s_port.shift_active || s_port.tx_buffered || s_port.pending_ack;
  if (!old_sel) {
    if (new_sel)
      s_port.bus_owner = s_port.bus_byte_index = 0;
    if (tx_falls && in_flight)
      cancel_work(true);
  } else {
    if (tx_falls && in_flight)
      cancel_work(false);
    if (!new_sel)
      deselect();
  }
}

// ---- snapshot -------------------------------------------------------------------------------------

// Everything section 13 holds: the port's record, the pad's and the card's parts, and the timing
// flag. A load reads into one of these, checks it, then gives it to the port as a whole.
struct SioSnap {
  SioPort port;
  PadSnapshot pad;
  McSnapshot mc;
  int32_t timing_active;
  bool has_rumble;
};

int walk_card(PstCursor *c, int ld, McSlotState &s, uint32_t *port) {
  return pst_rw_u32(c, ld, &s.state) && (!port || pst_rw_u32(c, ld, port)) && pst_rw_u8(c, ld, &s.cmd) &&
         pst_rw_u16(c, ld, &s.sector) && pst_rw_u8(c, ld, &s.sector_msb) && pst_rw_u8(c, ld, &s.sector_lsb) &&
         pst_rw_bytes(c, ld, s.data, sizeof s.data) && pst_rw_u32(c, ld, &s.data_idx) &&
         pst_rw_u8(c, ld, &s.checksum) && pst_rw_u8(c, ld, &s.flag);
}

int walk_u16_of_i16(PstCursor *c, int ld, int16_t *v) {
  uint16_t u = (uint16_t)*v;
  if (!pst_rw_u16(c, ld, &u))
    return 0;
  *v = (int16_t)u;
  return 1;
}

// The payload in order (545 bytes; 537 in the older form without the rumble fields).
int walk_fields(PstCursor *c, int ld, SioSnap &s) {
  PadSnapshot &pad = s.pad;
  SioPort &p = s.port;
  const int ok =
      pst_rw_u8(c, ld, &p.tx_data) && pst_rw_u8(c, ld, &p.rx_data) && pst_rw_u16(c, ld, &p.stat) &&
      pst_rw_u16(c, ld, &p.mode) && pst_rw_u16(c, ld, &p.ctrl) && pst_rw_u16(c, ld, &p.baud) &&
      pst_rw_u8(c, ld, &pad.analog) && pst_rw_u8(c, ld, &pad.connected) && pst_rw_u32(c, ld, &pad.state) &&
      pst_rw_u32(c, ld, &p.selected_slot) && pst_rw_bytes(c, ld, pad.response, sizeof pad.response) &&
      pst_rw_u8(c, ld, &pad.response_len) && pst_rw_u8(c, ld, &pad.response_idx) && pst_rw_u8(c, ld, &pad.cmd) &&
      pst_rw_u8(c, ld, &pad.in_config) && walk_u16_of_i16(c, ld, &pad.type_req) &&
      walk_card(c, ld, s.mc.cur, &s.mc.slot) && walk_card(c, ld, s.mc.parked[0], nullptr) &&
      walk_card(c, ld, s.mc.parked[1], nullptr) && pst_rw_u32(c, ld, &p.active_device) &&
      pst_rw_i32(c, ld, &s.timing_active) && pst_rw_i32(c, ld, &p.shift_active) &&
      pst_rw_u8(c, ld, &p.shift_byte) && pst_rw_i32(c, ld, &p.shift_remaining) &&
      pst_rw_i32(c, ld, &p.tx_buffered) && pst_rw_u8(c, ld, &p.tx_buffer) &&
      pst_rw_i32(c, ld, &p.shift_ack_irq_en) && pst_rw_i32(c, ld, &p.tx_buffer_ack_irq_en) &&
      pst_rw_i32(c, ld, &p.pending_ack) && pst_rw_i32(c, ld, &p.ack_remaining) &&
      pst_rw_i32(c, ld, &p.pending_ack_irq_en) && pst_rw_u32(c, ld, &p.bus_owner) &&
      pst_rw_u32(c, ld, &p.bus_byte_index) && pst_rw_i32(c, ld, &p.irq_pending) &&
      pst_rw_i32(c, ld, &p.irq_countdown) && pst_rw_i32(c, ld, &p.ack_visible_reads) &&
      pst_rw_u8(c, ld, &p.irq_pending_source) && pst_rw_u8(c, ld, &p.irq_pending_slot) &&
      pst_rw_u8(c, ld, &p.irq_pending_delay) && pst_rw_u8(c, ld, &p.irq_pending_mc_state) &&
      pst_rw_u32(c, ld, &p.irq_pending_byte_seq);
  if (!ok)
    return 0;
  // The rumble fields came later: a load without them keeps the older form.
  if (ld) {
    s.has_rumble = pst_left(c) != 0;
    if (!s.has_rumble)
      return 1;
  }
  return pst_rw_bytes(c, ld, pad.rumble_map, sizeof pad.rumble_map) && pst_rw_u8(c, ld, &pad.rumble_small) &&
         pst_rw_u8(c, ld, &pad.rumble_large) && (!ld || pst_left(c) == 0);
}

void capture(SioSnap &s) {
  s.port = s_port;
  pad_snapshot_get(s.pad);
  mc_snapshot_get(s.mc);
  s.timing_active = g_sio_timing_active;
  s.has_rumble = true;
}

// Values out of range are brought back to a state the port can run from.
void check(SioSnap &s) {
  for (McSlotState *m : {&s.mc.cur, &s.mc.parked[0], &s.mc.parked[1]}) {
    if (m->state > 22)
      m->state = 0;
    if (m->data_idx > 128)
      m->data_idx = 128;
  }
  s.pad.active_port = s.port.selected_slot > 1 ? -1 : (int32_t)s.port.selected_slot;
  if (s.port.selected_slot > 1)
    s.port.selected_slot = 0;
  if (s.port.active_device > kCard)
    s.port.active_device = kNone;
}

void apply(const SioSnap &s) {
  s_port = s.port;
  g_sio_timing_active = s.timing_active;
  sio_trace_seq = s.port.irq_pending_byte_seq;
  pad_snapshot_set(s.pad, s.has_rumble);
  mc_snapshot_set(s.mc);
}

} // namespace

extern "C" {

void sio_init(void) {
  s_port.tx_data = 0;
  s_port.rx_data = 0xFF;
  s_port.stat = 5;
  s_port.mode = s_port.baud = s_port.ctrl = 0;
  clear_timing();
  s_port.shift_byte = s_port.tx_buffer = 0;
  s_port.shift_ack_irq_en = s_port.tx_buffer_ack_irq_en = 0;
  s_port.ack_visible_reads = 0;
  s_port.bus_owner = s_port.bus_byte_index = 0;
  s_port.active_device = kNone;
  s_port.selected_slot = 0;
  s_port.irq_pending = s_port.irq_countdown = 0;
  s_port.irq_pending_source = s_port.irq_pending_slot = s_port.irq_pending_mc_state = 0;
  s_port.irq_pending_delay = (uint8_t)kAckCycles;
  s_port.irq_pending_byte_seq = 0;
  pad_init();
  mc_init();
}

uint16_t sio_read(uint32_t address) {
  count_access();
  end_steps();
  switch (address) {
  case kData: {
    const uint8_t v = s_port.rx_data;
    s_port.stat &= (uint16_t)~2u;
    if (s_port.active_device == kCard)
      mc_note_data_read(v);
    return v;
  }
  case kStat: {
    const uint16_t v = s_port.stat;
    if (s_port.ack_visible_reads > 0 && --s_port.ack_visible_reads == 0)
      s_port.stat &= (uint16_t)~0x80u;
    return v;
  }
  case kMode: return s_port.mode;
  case kCtrl: return s_port.ctrl;
  case kBaud: return s_port.baud;
  default: return 0;
  }
}

void sio_write(uint32_t address, uint32_t value) {
  count_access();
  debug_server_log_sio_write(address, value, 4);
  switch (address) {
  case kData: write_data((uint8_t)value); break;
  case kMode: s_port.mode = (uint16_t)value; break;
  case kCtrl: write_ctrl((uint16_t)value); break;
  case kBaud: s_port.baud = (uint16_t)value; break;
  default: break;
  }
  end_steps();
}

void sio_tick(int32_t cycles) {
  if (cycles > 0)
    pace((uint32_t)cycles);
  end_steps();
}

void sio_tick_quantum(void) {
  pace(64);
  irq_countdown_step();
  mc_end_step();
}

void sio_advance(uint32_t n) {
  if (n == 0 || !g_sio_timing_active)
    return;
  pace(n);
}

uint32_t sio_cycles_to_irq(uint32_t mask) {
  if (!(mask & 0x80u))
    return 0xFFFFFFFFu;
  uint32_t d = 0xFFFFFFFFu;
  auto take = [&d](int32_t v) {
    if (v > 0 && (uint32_t)v < d)
      d = (uint32_t)v;
  };
  if (s_port.irq_pending)
    take(s_port.irq_countdown);
  if (g_sio_timing_active) {
    if (s_port.pending_ack)
      take(s_port.ack_remaining);
    if (s_port.shift_active)
      take(s_port.shift_remaining);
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
  if (s_port.active_device == kPad)
    s_port.active_device = kNone;
  s_port.selected_slot = 0;
  return -1;
}

// ---- snapshot -------------------------------------------------------------------------------------

int sio_snapshot_walk(PstCursor *c, int loading) {
  SioSnap s{};
  if (!loading) {
    capture(s);
    return walk_fields(c, 0, s);
  }
  if (!walk_fields(c, 1, s))
    return 0;
  check(s);
  apply(s);
  return 1;
}

uint32_t sio_snapshot_bytes(void) { return SIO_SNAPSHOT_BYTES; }

void sio_snapshot_write(uint8_t *out) {
  PstCursor c = pst_cursor(out, SIO_SNAPSHOT_BYTES);
  sio_snapshot_walk(&c, 0);
}

int sio_snapshot_read(const uint8_t *data, uint32_t size) {
  if (!data || (size != SIO_SNAPSHOT_BYTES && size != SIO_SNAPSHOT_BYTES_LEGACY))
    return 0;
  PstCursor c = pst_cursor(const_cast<uint8_t *>(data), size);
  return sio_snapshot_walk(&c, 1);
}

void sio_snapshot_section_ends(uint32_t out[5]) {
  static const uint32_t ends[5] = {10, 34, 471, 529, 545};
  std::memcpy(out, ends, sizeof ends);
}

// ---- diagnostics ------------------------------------------------------------------------------------

uint16_t sio_peek_stat(void) { return s_port.stat; }
uint16_t sio_peek_ctrl(void) { return s_port.ctrl; }
uint8_t sio_peek_rx_data(void) { return s_port.rx_data; }
uint32_t sio_get_seq(void) { return sio_trace_seq; }

void sio_get_freeze_diag(int *irq_pending, uint32_t *irq_countdown, uint16_t *stat, uint16_t *ctrl, int *card_active) {
  if (irq_pending)
    *irq_pending = s_port.irq_pending;
  if (irq_countdown)
    *irq_countdown = (uint32_t)s_port.irq_countdown;
  if (stat)
    *stat = s_port.stat;
  if (ctrl)
    *ctrl = s_port.ctrl;
  if (card_active)
    *card_active = sio_card_protocol_active();
}

void sio_get_pace_state(SioPaceState *out) {
  if (!out)
    return;
  *out = SioPaceState{};
  out->model = 1;
  out->quantum_cycles = 64;
  out->shift_active = (uint64_t)s_port.shift_active;
  out->shift_remaining = (uint64_t)(s_port.shift_remaining > 0 ? s_port.shift_remaining : 0);
  out->tx_buffered = (uint64_t)s_port.tx_buffered;
  out->ack_active = (uint64_t)s_port.pending_ack;
  out->ack_remaining = (uint64_t)(s_port.ack_remaining > 0 ? s_port.ack_remaining : 0);
  out->bus_owner = s_port.bus_owner;
  out->bus_byte_index = s_port.bus_byte_index;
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
