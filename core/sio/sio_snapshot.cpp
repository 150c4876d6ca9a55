// Snapshot section 13 of the serial port: its record, the pad's and the card's parts and the
// timing flag, 545 bytes (537 in the older form without the rumble fields).
#include "core/sio/sio.h"

#include <cstring>
#include <initializer_list>

#include "core/sio/sio_card.h"
#include "core/sio/sio_pad.h"
#include "core/sio/sio_port.h"
#include "core/snapshot/pst_cursor.h"

namespace {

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
  s.port = sio_port;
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
  sio_port = s.port;
  g_sio_timing_active = s.timing_active;
  sio_trace_seq = s.port.irq_pending_byte_seq;
  pad_snapshot_set(s.pad, s.has_rumble);
  mc_snapshot_set(s.mc);
}

} // namespace

extern "C" {

int sio_snapshot_walk(PstCursor *c, int loading) {
  SioSnap live{};
  capture(live);
  return pst_walk_all_or_nothing(c, loading, live, walk_fields, [](SioSnap &next) {
    check(next);
    apply(next);
    return 1;
  });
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

} // extern "C"
