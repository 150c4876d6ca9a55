// Memory card on the serial port: read, write and identify with their checksums and FLAG byte,
// parked transactions, the card workarounds and the card diagnostics.
#include "core/env_switches.h"
#include "core/sio/sio_card.h"

#include <cstdlib>
#include <cstring>

#include "core/cpu/OpenBIOS_dispatch.h"
#include "core/irq/interrupts.h"
#include "core/sio/memcard.h"
#include "core/bus/memory.h"
#include "core/psx_abi.h"
#include "core/sio/sio.h"
#include "debug/card_trace.h"

namespace {

// 1024 frames of 128 bytes make a card of 128 KiB.
constexpr uint32_t kSectors = 1024;
constexpr uint64_t kVblankCycles = 564480;     // one guest frame: the shortest gap between two card file writes
// Ten guest frames without a new byte, after which a stalled transaction no longer holds the
// presentation.
constexpr uint64_t kPresentHoldCycles = 5644800;
// A thirty-second of a guest frame between two pulses, so the full 128 pulses take almost four
// frames at least.
constexpr uint64_t kUnstickCooldown = 17640;
constexpr int kUnstickMaxPulses = 128;

// These values are stored in CardTxn.end_reason and must keep the numbering documented there.
enum EndReason : uint8_t { kOpen = 0, kSuccess, kAbortReselect, kAbortReset, kAbortSlot, kAbortBadCmd, kAbortOther };
// The serial port code passes 5, 7 and 8 to mc_note_ack as plain numbers, so the order here must
// not change.
enum HandoffKind : uint8_t {
  kHoProbeAbort = 1, kHoB7Set, kHoB7Clear, kHoTx, kHoCardAck, kHoUnstick, kHoSelectFlushAck, kHoAckDeferred,
  kHoNestIrqPulse, kHoB7Hold
};

// A working copy, not a reference: changes reach the port's entry in mc_slots only through mc_park
// or, for the FLAG byte, mc_deselect.
McSlotState cur;       // the transaction being served
uint32_t mc_slot;      // its port
McSlotState mc_slots[2];

// Counters of the debug accessors.
int mc_probe_count, mc_ack_count, mc_cmd_count, mc_read_count, mc_read_done, mc_abort_count, mc_abort_state,
    mc_max_state;
uint16_t mc_abort_ctrl;
uint32_t mc_last_caller;

// Transaction log, allocated on its first record.
CardTxn *s_txns;
// s_txn_next wraps at the capacity, s_txn_closed counts every finished transaction, and s_txn_seq
// numbers them as they open.
uint32_t s_txn_next, s_txn_closed, s_txn_seq;
CardTxn s_live;
bool s_live_open;

// Hand-off ring.
CardHandoffEntry s_handoff[SIO_CARD_HANDOFF_CAP];
uint32_t s_handoff_total;
// Nothing is recorded until a card is addressed with select on, or a read probe is cut short.
bool s_handoff_armed;

// Unstick workaround and presentation hold.
int s_unstick_switch = -1; // -1 not read yet
bool s_unstick_pending;
int s_unstick_pulses;
uint64_t s_unstick_cooldown;
// Counts down the refusals left to sio_card_should_hold_imask_bit7.
int s_hold_counter = -1;   // -1: reset
bool s_present_noted;
uint32_t s_present_seq;
uint64_t s_present_cycle;
uint64_t s_card_ct_defer_until_cyc;

// Coalesced card file writes.
bool s_flush_pending[2];
bool s_flushed_before[2];
uint64_t s_last_flush_cycle[2];

uint64_t now() { return psx_get_cycle_count(); }

bool unstick_on() {
  if (s_unstick_switch < 0) {
    psx_env_on_reset([] { s_unstick_switch = -1; });
    // Only a value starting with '0' turns the workaround off.
    s_unstick_switch = psx_env_starts_with(PSX_ENV_KITE_CARD_UNSTICK, '0') ? 0 : 1;
  }
  return s_unstick_switch != 0;
}

uint32_t guest_word(uint32_t addr) {
  uint32_t v;
  // The mask turns a guest address into an aligned offset in the 2 MiB of RAM: 0x800A6C10 becomes
  // 0x0A6C10.
  std::memcpy(&v, memory_get_ram_ptr() + (addr & 0x1FFFFCu), 4);
  return v;
}
uint32_t word_a() { return guest_word(0x800A6C10u); }
uint32_t word_b() { return guest_word(0x800B4E30u); }
uint32_t word_c() { return guest_word(0x800B4E38u); }
bool unstick_condition() { return (int32_t)word_a() >= 0 && word_c() == 0; }

void handoff(uint8_t kind, uint8_t byte) {
  if (!s_handoff_armed)
    return;
  CardHandoffEntry &e = s_handoff[s_handoff_total % SIO_CARD_HANDOFF_CAP];
  e.kind = kind;
  e.byte = byte;
  e.imask = (uint16_t)i_mask;
  e.pc = g_debug_last_store_pc;
  e.func = g_debug_current_func_addr;
  e.a6c10 = word_a();
  e.b4e30 = word_b();
  e.b4e38 = word_c();
  e.cyc = now();
  s_handoff_total++;
}

// Bit 7 is unmasked and cleared first, so the raise sets it afresh even if an earlier request was
// still latched.
void irq7_pulse() {
  i_mask |= 0x80u;
  i_stat &= ~0x80u;
  psx_irq_raise(7, 0);
}

// Repeats the card interrupt while the guest words show that it is still waited for. It stays out
// of an open transaction and keeps the cooldown between pulses.
void unstick_check() {
  if (!s_unstick_pending || s_live_open || now() < s_unstick_cooldown)
    return;
  if (unstick_condition()) {
    if (word_b() != 0) {
      irq7_pulse();
      handoff(kHoUnstick, 0);
      s_unstick_cooldown = now() + kUnstickCooldown;
      // Gives up after 128 pulses, so a condition that does not resolve cannot cause interrupts
      // forever.
      if (++s_unstick_pulses >= kUnstickMaxPulses)
        s_unstick_pending = false;
    } else {
      s_unstick_pending = false;
    }
  } else {
    s_unstick_pending = false;
    s_unstick_pulses = 0;
  }
}

// ---- transaction log ------------------------------------------------------------------------

void txn_open() {
  // Called from within the address byte's step. mc_process_byte notes that byte afterwards, so the
  // 0x81 becomes tx[0].
  s_live = CardTxn{};
  s_live.txn_seq = s_txn_seq++;
  s_live.start_byte_seq = sio_get_seq();
  s_live.start_func = g_debug_current_func_addr;
  s_live.slot = (uint8_t)mc_slot;
  s_live_open = true;
}

void txn_note(uint8_t tx, const SioReply &r) {
  if (!s_live_open)
    return;
  // A full read takes 140 bytes and a full write 138, so both fit. Longer exchanges are still
  // counted, up to 65535, but their bytes past 256 are not kept.
  if (s_live.bytes < 256) {
    s_live.tx[s_live.bytes] = tx;
    s_live.rx[s_live.bytes] = r.rx;
  }
  if (s_live.bytes < 0xFFFF)
    s_live.bytes++;
  if (r.ack)
    s_live.acks++;
}

// Does nothing when no transaction is open, so the first reason given wins: after mc_deselect, the
// call in mc_clear_states adds no second entry. Command, sector and state are copied from cur, so
// it has to run before cur is replaced.
void txn_close(uint8_t reason, bool select_fell = false) {
  if (!s_live_open)
    return;
  // Cleared before the work below, because unstick_check returns at once while a transaction is
  // open.
  s_live_open = false;
  s_live.end_reason = reason;
  s_live.terminal_state = (uint8_t)cur.state;
  s_live.end_byte_seq = sio_get_seq();
  s_live.end_func = g_debug_current_func_addr;
  s_live.cmd = cur.cmd;
  s_live.sector = cur.sector;
  if (!s_txns)
    s_txns = static_cast<CardTxn *>(std::calloc(SIO_CARD_TXN_CAP, sizeof(CardTxn)));
  if (s_txns) {
    s_txns[s_txn_next] = s_live;
    s_txn_next = (s_txn_next + 1) % SIO_CARD_TXN_CAP;
  }
  s_txn_closed++;
  // A read probe cut short: select fell after exactly three bytes, the first two being 0x81 and
  // 0x52.
  const bool torn = select_fell && s_live.bytes == 3 && s_live.tx[0] == 0x81 && s_live.tx[1] == 0x52;
  if (torn) {
    s_handoff_armed = true;
    s_unstick_pulses = 0;
    handoff(kHoProbeAbort, 0x52);
    if (unstick_on() && unstick_condition())
      irq7_pulse();
  }
  if (unstick_on()) {
    s_unstick_pending = true;
    unstick_check();
  }
}

void count_abort(uint32_t state) {
  mc_abort_count++;
  mc_abort_state = (int)state;
  // After a port reset this records 0, since reset_port clears CTRL before it calls mc_reset.
  mc_abort_ctrl = sio_peek_ctrl();
}

// The FLAG byte belongs to the card rather than to the transaction, so it survives.
void clear_transaction(McSlotState &s) {
  const uint8_t flag = s.flag;
  s = McSlotState{};
  s.flag = flag;
}

// ---- card file writes -------------------------------------------------------------------------

// Writes a card's file at most once per guest frame: a save of many frames rewrites the file a
// few times instead of once per 128-byte frame. The last write follows within a frame.
void flush_if_due(uint32_t port) {
  if (!s_flush_pending[port])
    return;
  const uint64_t t = now();
  // A clock that reads earlier than the last write does not block the flush. Otherwise, after a
  // write at cycle 1000000 the next may happen from 1564480 on.
  if (s_flushed_before[port] && t >= s_last_flush_cycle[port] && t - s_last_flush_cycle[port] < kVblankCycles)
    return;
  s_flushed_before[port] = true;
  s_last_flush_cycle[port] = t;
  memcard_flush(port);
  // If the card is still dirty after the flush, the request stays and is tried again a frame
  // later.
  s_flush_pending[port] = memcard_is_dirty(port) != 0;
}

// ---- the state machine --------------------------------------------------------------------------

uint8_t xor_sum(const McSlotState &m) {
  // Covers the two sector bytes and the 128 data bytes: sector 0x0123 filled with zeros gives 0x01
  // ^ 0x23 = 0x22.
  uint8_t x = m.sector_msb ^ m.sector_lsb;
  for (uint8_t b : m.data)
    x ^= b;
  return x;
}

// The state says which byte is expected next. A read runs through 0 to 12, a write through 0 to 5
// and 13 to 18, an identify through 0 to 3 and 19 to 22. An acknowledge asks for another byte; the
// last byte, and any refused one, goes without and leaves the state at 0.
SioReply step(uint8_t b) {
  McSlotState &m = cur;
  switch (m.state) {
  case 0:
    if (b != 0x81)
      return {0xFF, false};
    mc_probe_count++;
    mc_last_caller = g_debug_current_func_addr;
    // A port without a card stays silent, and the probe is counted but not logged as a
    // transaction.
    if (!memcard_is_present(mc_slot))
      return {0xFF, false};
    mc_ack_count++;
    m.state = 1;
    txn_open();
    return {0xFF, true};
  case 1:
    mc_cmd_count++;
    m.cmd = b;
    if (b == 'R' || b == 'W' || b == 'S') {
      if (b == 'R')
        mc_read_count++;
      m.state = 2;
      // The FLAG byte is the answer to the command byte itself.
      return {m.flag, true};
    }
    m.state = 0;
    return {0xFF, false};
  case 2: m.state = 3; return {0x5A, true};
  case 3: m.state = m.cmd == 'S' ? 19 : 4; return {0x5D, true};
  case 4: m.sector_msb = b; m.state = 5; return {0x00, true};
  case 5:
    m.sector_lsb = b;
    m.sector = (uint16_t)((m.sector_msb << 8) | m.sector_lsb);
    m.data_idx = 0;
    if (m.cmd == 'R') {
      // A sector out of range or a failed read supplies 0xFF bytes, so no data from an earlier
      // transaction is sent.
      if (m.sector >= kSectors || memcard_read_sector(mc_slot, m.sector, m.data) != 0)
        std::memset(m.data, 0xFF, sizeof m.data);
      m.checksum = xor_sum(m);
      m.state = 6;
      return {0x00, true};
    }
    m.state = 13;
    return {m.sector_msb, true};
  case 6: m.state = 7; return {0x5C, true};
  case 7: m.state = 8; return {0x5D, true};
  case 8: m.state = 9; return {m.sector_msb, true};
  case 9: m.state = 10; m.data_idx = 0; return {m.sector_lsb, true};
  case 10: {
    // The mask keeps the access inside the buffer whatever index a loaded snapshot brings.
    const uint8_t v = m.data[m.data_idx++ & 127];
    if (m.data_idx >= 128)
      m.state = 11;
    return {v, true};
  }
  case 11: m.state = 12; return {m.checksum, true};
  case 12:
    m.state = 0;
    mc_read_done++;
    card_read_summary_record((uint8_t)mc_slot, m.cmd, m.sector, m.checksum, (uint8_t)m.data_idx, m.data);
    // 0x47 is the letter G, the protocol's end byte for a good transfer.
    return {(uint8_t)(m.sector < kSectors ? 0x47 : 0xFF), false};
  case 13:
    // The first data byte arrives here, while the low sector byte is echoed; state 14 takes the
    // other 127.
    m.data[0] = b;
    m.data_idx = 1;
    m.state = 14;
    return {m.sector_lsb, true};
  case 14:
    m.data[m.data_idx++ & 127] = b;
    if (m.data_idx >= 128)
      m.state = 15;
    return {0x00, true};
  case 15:
    // From here on the checksum field holds the end status that state 18 sends: 0xFF for a bad
    // sector, 0x47 for success, 0x4E for a wrong checksum. The sector is stored now, so a deselect
    // during the last three bytes does not undo it.
    if (m.sector >= kSectors) {
      m.checksum = 0xFF;
    } else if (b == xor_sum(m)) {
      memcard_write_sector(mc_slot, m.sector, m.data);
      // Must be set before the call below, which returns at once without a request.
      s_flush_pending[mc_slot] = true;
      flush_if_due(mc_slot);
      m.checksum = 0x47;
    } else {
      m.checksum = 0x4E;
    }
    m.state = 16;
    return {0x00, true};
  case 16: m.state = 17; return {0x5C, true};
  case 17: m.state = 18; return {0x5D, true};
  case 18: m.state = 0; m.flag = 0; return {m.checksum, false};
  // The identify answer is fixed: 0x0400 sectors, 1024, of 0x0080 bytes, 128.
  case 19: m.state = 20; return {0x04, true};
  case 20: m.state = 21; return {0x00, true};
  case 21: m.state = 22; return {0x00, true};
  case 22: m.state = 0; return {0x80, false};
  default: m.state = 0; return {0xFF, false};
  }
}

} // namespace

void mc_init() {
  cur = McSlotState{};
  // FLAG bit 3 tells the guest that the card has not been written since it was inserted; state 18
  // clears it at the end of a write.
  cur.flag = 0x08;
  mc_slot = 0;
  for (McSlotState &s : mc_slots) {
    s = McSlotState{};
    s.flag = 0x08;
  }
  s_live_open = false;
  s_unstick_pending = false;
  s_unstick_pulses = 0;
  s_unstick_cooldown = 0;
  s_hold_counter = -1;
  s_present_noted = false;
  for (int p = 0; p < 2; p++)
    s_flush_pending[p] = s_flushed_before[p] = false;
}

SioReply mc_process_byte(uint8_t byte) {
  const uint32_t before = cur.state;
  SioReply r = step(byte);
  // A first byte that no card took opens no log entry and is left out.
  if (before != 0 || s_live_open)
    txn_note(byte, r);
  if ((int)cur.state > mc_max_state)
    mc_max_state = (int)cur.state;
  // Falling back to state 0 ends the transaction. From state 1 this means an unknown command; from
  // any later state it is logged as success, including a write that answered 0x4E or 0xFF.
  if (cur.state == 0 && before != 0)
    txn_close(before == 1 ? kAbortBadCmd : kSuccess);
  return r;
}

uint32_t mc_current_state() { return cur.state; }
uint32_t mc_current_slot() { return mc_slot; }

void mc_begin(uint32_t port) {
  McSlotState &p = mc_slots[port & 1];
  if (p.state != 0)
    count_abort(p.state);
  // Closed while cur and mc_slot still describe the old transaction. A different port counts as a
  // slot change, the same one as a reselect.
  if (s_live_open)
    txn_close(s_live.slot != port ? kAbortSlot : kAbortReselect);
  // Brings in the FLAG byte of this port's card; the state is zeroed so that the coming 0x81 is
  // taken as an address.
  cur = p;
  cur.state = 0;
  clear_transaction(p);
  mc_slot = port & 1;
}

// Succeeds only for a transaction parked on the port that was served last. On failure cur has
// still been replaced by the parked copy, with its state at 0.
bool mc_resume(uint32_t port) {
  const bool same = mc_slot == port;
  cur = mc_slots[port & 1];
  if (cur.state != 0 && same)
    return true;
  cur.state = 0;
  return false;
}

void mc_park() { mc_slots[mc_slot] = cur; }

void mc_deselect() {
  txn_close(kAbortReselect, true);
  // Without this copy the next mc_begin would load the old FLAG byte and report a card just
  // written as unwritten.
  mc_slots[mc_slot].flag = cur.flag;
}

void mc_clear_states() {
  txn_close(kAbortOther);
  cur.state = 0;
  for (McSlotState &s : mc_slots)
    clear_transaction(s);
}

// A card file write still due is not cancelled by a port reset.
void mc_reset() {
  if (cur.state != 0)
    count_abort(cur.state);
  txn_close(kAbortReset);
  clear_transaction(cur);
  for (McSlotState &s : mc_slots)
    clear_transaction(s);
}

void mc_note_data_read(uint8_t byte) {
  // States 10 to 12 are the part of a read in which the guest collects the sector data and its
  // checksum.
  if (cur.state >= 10 && cur.state <= 12)
    card_data_writes_arm(byte, (uint16_t)cur.state, (uint8_t)cur.data_idx, (uint8_t)mc_slot);
}

void mc_note_tx(uint8_t byte, uint16_t ctrl) {
  if (byte == 0x81 && (ctrl & 2))
    s_handoff_armed = true;
  // Besides the card address these are the read, identify and write commands. The check looks at
  // the value alone, so a data byte with the same value is recorded as well.
  if (byte == 0x81 || byte == 0x52 || byte == 0x53 || byte == 0x57)
    handoff(kHoTx, byte);
}

void mc_note_ack(int kind) { handoff((uint8_t)kind, 0); }

void mc_end_step() {
  unstick_check();
  // A flush put off by flush_if_due is picked up here, which is how the last sectors of a save
  // reach the file once the guest stops writing.
  flush_if_due(0);
  flush_if_due(1);
}

void mc_reset_env() { s_unstick_switch = -1; }

bool mc_any_active() { return cur.state != 0 || mc_slots[0].state != 0 || mc_slots[1].state != 0; }

void mc_snapshot_get(McSnapshot &s) {
  s.cur = cur;
  s.slot = mc_slot;
  s.parked[0] = mc_slots[0];
  s.parked[1] = mc_slots[1];
}

void mc_snapshot_set(const McSnapshot &s) {
  cur = s.cur;
  mc_slot = s.slot & 1;
  mc_slots[0] = s.parked[0];
  mc_slots[1] = s.parked[1];
  // The open log entry belongs to the state before the load and is dropped without being recorded.
  s_live_open = false;
}

extern "C" {

int sio_card_protocol_active(void) { return mc_any_active() ? 1 : 0; }

int sio_hold_present_for_card(void) {
  if (!mc_any_active()) {
    s_present_noted = false;
    return 0;
  }
  const uint32_t seq = sio_get_seq();
  // Every new byte on the port restarts the ten-frame limit, so only an exchange that has stalled
  // runs into it.
  if (!s_present_noted || seq != s_present_seq) {
    s_present_noted = true;
    s_present_seq = seq;
    s_present_cycle = now();
    return 1;
  }
  return now() - s_present_cycle < kPresentHoldCycles ? 1 : 0;
}

int sio_card_should_hold_imask_bit7(void) {
  if (!unstick_on() || (!s_handoff_armed && !s_unstick_pending) || !unstick_condition()) {
    s_hold_counter = -1;
    return 0;
  }
  // Allows 32 refusals in a row: the first sets 31, the next 31 count down to 0, then the guest's
  // write goes through. The count starts over only after the condition has failed once.
  if (s_hold_counter < 0)
    s_hold_counter = 31;
  else if (s_hold_counter > 0)
    s_hold_counter--;
  else
    return 0;
  handoff(kHoB7Hold, 0);
  return 1;
}

void sio_card_handoff_on_imask(uint32_t old_mask, uint32_t new_mask) {
  if (!s_handoff_armed)
    return;
  const bool was = old_mask & 0x80u, is = new_mask & 0x80u;
  if (!was && is) {
    handoff(kHoB7Set, 0);
  } else if (was && !is) {
    handoff(kHoB7Clear, 0);
    // The guest has just masked the card interrupt, so a pending pulse is tried right away instead
    // of at the next end step.
    if (unstick_on() && s_unstick_pending && !s_live_open)
      unstick_check();
  }
}

int sio_should_defer_thread_switch(void) {
  return (mc_any_active() || s_live_open || now() < s_card_ct_defer_until_cyc) ? 1 : 0;
}

void sio_kite_card_unstick_pump(void) { mc_end_step(); }

int sio_get_card_txns(const CardTxn **ring, uint32_t *next_slot, int *open) {
  if (ring)
    *ring = s_txns;
  if (next_slot)
    *next_slot = s_txn_next;
  if (open)
    *open = s_live_open ? 1 : 0;
  return (int)s_txn_closed;
}

const CardTxn *sio_get_card_txn_live(void) {
  if (!s_live_open)
    return nullptr;
  // These fields are otherwise filled in only when the transaction closes. The pointer refers to
  // the one live record, which changes with the next byte.
  s_live.cmd = cur.cmd;
  s_live.sector = cur.sector;
  s_live.terminal_state = (uint8_t)cur.state;
  return &s_live;
}

const CardHandoffEntry *sio_get_card_handoff(uint32_t *next_slot, uint32_t *total) {
  if (next_slot)
    *next_slot = s_handoff_total % SIO_CARD_HANDOFF_CAP;
  if (total)
    *total = s_handoff_total;
  return s_handoff;
}

int sio_card_handoff_cap(void) { return SIO_CARD_HANDOFF_CAP; }
int sio_card_handoff_armed(void) { return s_handoff_armed ? 1 : 0; }
int sio_get_mc_probe_count(void) { return mc_probe_count; }
int sio_get_mc_ack_count(void) { return mc_ack_count; }
int sio_get_mc_cmd_count(void) { return mc_cmd_count; }
int sio_get_mc_read_count(void) { return mc_read_count; }
int sio_get_mc_read_done(void) { return mc_read_done; }
uint32_t sio_get_mc_last_caller(void) { return mc_last_caller; }
int sio_get_mc_abort_count(void) { return mc_abort_count; }
int sio_get_mc_abort_state(void) { return mc_abort_state; }
uint16_t sio_get_mc_abort_ctrl(void) { return mc_abort_ctrl; }
int sio_get_mc_max_state(void) { return mc_max_state; }

} // extern "C"
