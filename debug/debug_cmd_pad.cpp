// The debug server's controller-port, memory-card and input commands: the port's registers,
// pacing, byte and interrupt traces, card transactions and hand-offs, I_MASK writes; the cards
// and their debug records; the BIOS event-callback table; and injected pad input with its route.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/bus/memory.h"
#include "core/irq/interrupts.h"
#include "core/psx_abi.h"
#include "core/sio/memcard.h"
#include "core/sio/sio.h"
#include "debug/card_trace.h"
#include "debug/debug_cmd_devices.h"
#include "debug/debug_reply_text.h"
#include "debug/debug_server.h"
#include "debug/debug_server_cmd.h"
#include "debug/diag_frame.h"
#include "platform/platform.h"

using namespace debugtext;

namespace {

// The two acknowledgements differ only in the newline that ack_nl puts in its text. Each handler
// keeps to one of them, so swapping them changes the bytes a client receives.
void ack(int id) { debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id); }
void ack_nl(int id) { debug_server_send_fmt("{\"id\":%d,\"ok\":true}\n", id); }
const char *boolean(bool v) { return v ? "true" : "false"; }
// Works in 64 bits so that running totals and ring capacities can be compared without narrowing.
// Callers cast the result back to 32 bits only after a ring capacity has bounded it.
uint64_t min64(uint64_t a, uint64_t b) { return a < b ? a : b; }

// ---- injected input -------------------------------------------------------------------------
constexpr uint32_t kRouteMax = 4096;
// One leg of a scripted input sequence: hold this button word for this many calls of
// debug_server_get_input_override. handle_input_route_append refuses a frame count below 1, so a
// stored step lasts at least one call.
struct InputRouteStep {
  uint32_t frames;
  uint16_t buttons;
};
// A negative value means no override. Otherwise it is the button word that
// debug_server_get_input_override hands out whenever no route is running.
int32_t s_input_override = -1;
// Calls left before the override releases itself. Zero means no countdown, so the override stays
// until another command changes it.
int32_t s_input_frames;
bool s_axis_override;
// Stick bytes in the order lx, ly, rx, ry, where 128 is the value for a stick that was not given.
// They count only while s_axis_override is true.
uint8_t s_axis_st[4] = {128, 128, 128, 128};
InputRouteStep s_input_route[kRouteMax];
// Count is the number of steps appended, index the step being played, and remaining the calls left
// in that step. While a route is active, index stays below count and remaining is at least 1.
uint32_t s_input_route_count, s_input_route_index, s_input_route_remaining;
bool s_input_route_active;
bool s_turbo_enabled;

// ---- traces the server owns that nothing appends to -----------------------------------------
constexpr uint32_t kCtrlRegSize = 65536, kCardMgrSize = 65536, kEvcbRingSize = 4096, kEvcbEntries = 32;

// One write to the port's control register with the CPU state around it. The seq field equals the
// running number at the time of the append, so record s sits in slot s % kCtrlRegSize until it is
// overwritten.
struct SioCtrlRegRecord {
  uint64_t seq;
  uint32_t pc, func, value, byte_seq, cpu_pc, ra, sp, v0, v1, a0, a1, a2, a3, sr, epc, istat, imask;
  uint8_t width, in_exc, ctr;
};
// A record of the card manager trace. Its seq is compared with the number being looked up, so a
// slot holding another record is passed over. The words array follows the order of kCardMgrWords.
struct CardMgrRecord {
  uint64_t seq;
  uint32_t func, ra, pc, a0, a1, a2, a3, v0, t0, t1, frame;
  uint32_t words[24];
  uint32_t rep;
  uint8_t src;
};
// The JSON key for words[k] is kCardMgrWords[k], so both arrays must keep the same length and
// order. The loop in handle_card_mgr_trace runs over exactly 24 of them.
const char *const kCardMgrWords[24] = {"s9f20", "s9f24", "s9f28", "s9f2c", "s9f30", "s9f34", "s7258", "s725c",
                                       "s7264", "s74bc", "s7500", "s7504", "s7508", "s750c", "s7510", "s7514",
                                       "s7518", "s751c", "s7520", "s7528", "s752c", "s7558", "s7568", "s756c"};
// Seven 32-bit words, 28 bytes, in the order they lie in guest memory. handle_evcb_snapshot steps
// through the table by the same 28 bytes, so the layout and that stride must change together. The
// last two words are read but not printed.
struct EvcbEntry {
  uint32_t cls, status, spec, mode, fhandler, unused[2];
};
// The table's state at one moment, with a few registers and guest variables. Room for entries is
// fixed at kEvcbEntries, so entry_count must be limited before entries is filled; the emitter
// applies the limit again when it prints.
struct EvcbSnapshot {
  uint64_t seq, fn_entry_seq;
  uint8_t tag;  // 0 entry, else exit
  uint32_t evcb_base, evcb_total_bytes, entry_count;
  uint32_t a0, a1, v0;
  uint32_t counter_7514, flag_755A, flag_75C0;
  uint32_t frame;
  EvcbEntry entries[kEvcbEntries];
};

SioCtrlRegRecord *s_sio_ctrl_reg_trace;  // zero-filled on first use
// Counts every record since the last clear and is also the number of the next one. It keeps
// growing past the ring size; readers take it modulo kCtrlRegSize to find a slot and derive from
// it how many records are still held.
uint64_t s_sio_ctrl_reg_trace_seq;
CardMgrRecord *s_card_mgr_trace;
uint64_t s_card_mgr_trace_seq;
EvcbSnapshot *s_evcb_ring;  // allocated at the server's start
// The ring's running number, its separate entry and exit tallies, and the unwound tally.
// debug_pad_stores_init sets all four back to zero, and handle_evcb_walk_stats reports them even
// when the ring itself was not allocated.
uint64_t s_evcb_ring_seq, s_evcb_ring_entry_count, s_evcb_ring_exit_count, s_evcb_unwound_count;
bool s_evcb_pending_active;

// Allocates n zeroed items on the first call and returns the same block afterwards. The caller has
// to test the result for null. Readers of these rings do not call this, so they check the pointer
// themselves and a query does not allocate a trace.
template <typename T>
T *lazy(T *&p, uint32_t n) {
  if (!p) p = (T *)plat_mem_zeroed(sizeof(T) * n);
  return p;
}

// ---- the controller port ------------------------------------------------------------------

void handle_sio_state(int id, const char *) {
  // The arguments are matched to the format purely by position, seventeen values after the id. A
  // new field has to go into the text and into the argument list at the same place, or every later
  // value shifts to the wrong key.
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"sio_stat\":\"0x%04X\",\"sio_ctrl\":\"0x%04X\",\"sio_rx\":\"0x%02X\","
      "\"pad_buttons\":\"0x%04X\",\"mc_probes\":%d,\"mc_acks\":%d,\"mc_cmds\":%d,\"mc_reads\":%d,"
      "\"mc_read_done\":%d,\"mc_last_caller\":\"0x%08X\",\"mc_aborts\":%d,\"mc_abort_state\":%d,"
      "\"mc_abort_ctrl\":\"0x%04X\",\"mc_max_state\":%d,\"tx_writes\":%d,\"tx_gated\":%d,"
      "\"last_ctrl_on_tx\":\"0x%04X\"}",
      id, sio_peek_stat(), sio_peek_ctrl(), sio_peek_rx_data(), sio_get_pad_buttons(), sio_get_mc_probe_count(),
      sio_get_mc_ack_count(), sio_get_mc_cmd_count(), sio_get_mc_read_count(), sio_get_mc_read_done(),
      sio_get_mc_last_caller(), sio_get_mc_abort_count(), sio_get_mc_abort_state(), sio_get_mc_abort_ctrl(),
      sio_get_mc_max_state(), sio_get_tx_writes(), sio_get_tx_gated(), sio_get_last_ctrl_on_tx());
}

// Only 0, 1 and 2 have names. Any other value becomes "unknown", so an unexpected owner still
// yields valid JSON.
const char *bus_owner_name(uint64_t o) { return o == 0 ? "none" : o == 1 ? "card" : o == 2 ? "pad" : "unknown"; }

void handle_pace_state(int id, const char *) {
  // Value-initialised, so a field the getter does not set prints as 0 and not as stack contents.
  SioPaceState p{};
  sio_get_pace_state(&p);
  // The casts to unsigned long long are needed because uint64_t is a different type on some
  // platforms, while %llu accepts only that one in a variadic call.
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"sio_model\":\"%s\",\"sio_quantum_cycles\":%llu,\"timing_active\":%d,"
      "\"shift_active\":%llu,\"shift_remaining\":%llu,\"tx_buffered\":%llu,\"ack_active\":%llu,"
      "\"ack_remaining\":%llu,\"bus_owner\":\"%s\",\"bus_byte_index\":%llu,\"tx_writes_buffered\":%llu,"
      "\"tx_writes_dropped_busy\":%llu,\"tx_writes_dropped_cross_device\":%llu,\"tx_buffer_promoted\":%llu,"
      "\"tx_buffer_promoted_during_card\":%llu,\"pad_byte_processed_in_card_data\":%llu,"
      "\"cross_device_pad_during_card\":%llu}\n",
      id, p.model ? "cycle_paced" : "access_legacy", (unsigned long long)p.quantum_cycles, (int)g_sio_timing_active,
      (unsigned long long)p.shift_active, (unsigned long long)p.shift_remaining, (unsigned long long)p.tx_buffered,
      (unsigned long long)p.ack_active, (unsigned long long)p.ack_remaining, bus_owner_name(p.bus_owner),
      (unsigned long long)p.bus_byte_index, (unsigned long long)p.tx_writes_buffered,
      (unsigned long long)p.tx_writes_dropped_busy, (unsigned long long)p.tx_writes_dropped_cross_device,
      (unsigned long long)p.tx_buffer_promoted, (unsigned long long)p.tx_buffer_promoted_during_card,
      (unsigned long long)p.pad_byte_processed_in_card_data, (unsigned long long)p.cross_device_pad_during_card);
}

void handle_sio_burst_stats(int id, const char *) {
  SioBurstStats b{};
  sio_get_burst_stats(&b);
  // Reasons 1, 2 and 3 match the three break counters printed before it. Anything else, including
  // the zero of a fresh structure, is shown as "n/a".
  const uint64_t r = b.last_break_reason;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"calls\":%llu,\"iters_total\":%llu,\"iter_max\":%llu,"
                        "\"break_idle\":%llu,\"break_mode_clear\":%llu,\"break_capped\":%llu,\"fires_in_burst\":%llu,"
                        "\"last_iters\":%llu,\"last_break_reason\":\"%s\"}\n",
                        id, (unsigned long long)b.calls, (unsigned long long)b.iters_total,
                        (unsigned long long)b.iter_max, (unsigned long long)b.break_idle,
                        (unsigned long long)b.break_mode_clear, (unsigned long long)b.break_capped,
                        (unsigned long long)b.fires_in_burst, (unsigned long long)b.last_iters,
                        r == 1 ? "idle" : r == 2 ? "mode_clear" : r == 3 ? "capped" : "n/a");
}

// The reply goes out in several pieces: the head opens two objects, each device group adds a
// member, and the last piece closes both. An early return in between would leave the client with
// broken JSON.
void handle_sio_arm_audit(int id, const char *) {
  CardArmAudit a{};
  sio_get_card_arm_audit(&a);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"countdown_after_last_card\":%d,\"by_device\":{", id,
                        (int)sio_get_card_arm_countdown_after());
  // The groups are paired with names by index, so the two arrays must keep the same order.
  const CardArmAuditGroup *groups[3] = {&a.card, &a.pad, &a.none};
  static const char *const names[3] = {"card", "pad", "none"};
  for (int i = 0; i < 3; ++i) {
    if (i) debug_server_send_line(",");
    const CardArmAuditGroup &g = *groups[i];
    // %04X sets only a minimum width, so the masks with 0xFFFF are what hold the control and
    // status values to four digits.
    debug_server_send_fmt("\"%s\":{\"tx_total\":%u,\"armed\":%u,\"no_ack\":%u,\"no_ackirqen\":%u,"
                          "\"ctrl_last\":\"0x%04X\",\"stat_pre_last\":\"0x%04X\",\"stat_post_last\":\"0x%04X\"}",
                          names[i], g.tx_total, g.armed, g.no_ack, g.no_ackirqen, g.ctrl_last & 0xFFFFu,
                          g.stat_pre_last & 0xFFFFu, g.stat_post_last & 0xFFFFu);
  }
  debug_server_send_line("}}\n");
}

// Lists the newest I_MASK writes, oldest first. The only_b7c filter is applied after the newest n
// entries have been chosen, so "count" can exceed the number of entries in the list.
void handle_imask_trace(int id, const char *line) {
  const uint32_t count = (uint32_t)clamp(json_get_int(line, "count", 64), 1, (int)IMASK_TRACE_SIZE);
  const bool only_b7c = json_get_int(line, "only_b7c", 0) != 0;
  int32_t head = 0, total = 0;
  const ImaskTraceEntry *ring = memory_get_imask_trace(&head, &total);
  // A total that is zero or negative gives n = 0. Otherwise n is the smallest of the request, the
  // writes recorded and the ring size, so no slot is listed twice and no unwritten one is shown.
  const uint32_t n = (uint32_t)min64(min64(count, total > 0 ? (uint64_t)total : 0), IMASK_TRACE_SIZE);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"bit7_sets\":%d,\"bit7_clears\":%d,\"total\":%d,\"count\":%d,"
                        "\"entries\":[",
                        id, (int)memory_get_imask_bit7_set_count(), (int)memory_get_imask_bit7_clear_count(), total,
                        (int)n);
  bool first = true;
  for (uint32_t i = 0; ring && i < n; ++i) {
    // Here head is the slot after the newest entry, so the walk starts n slots behind it. Adding
    // the ring size first keeps the unsigned sum from dropping below zero: with head 2 and n 5, it
    // visits size-3, size-2, size-1, 0 and 1.
    const ImaskTraceEntry &e = ring[((uint32_t)head + IMASK_TRACE_SIZE - n + i) % IMASK_TRACE_SIZE];
    if (only_b7c && !e.bit7_cleared) continue;
    debug_server_send_fmt("%s{\"old\":\"0x%03X\",\"new\":\"0x%03X\",\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"w\":%d,"
                          "\"b7s\":%d,\"b7c\":%d,\"exc\":%d}",
                          sep(first), e.old_mask, e.new_mask, e.func, e.store_pc, e.width, e.bit7_set, e.bit7_cleared,
                          e.in_exception);
    // Cleared only once an entry has been sent, so entries the filter skips do not leave a leading
    // comma.
    first = false;
  }
  debug_server_send_line("]}\n");
}

// ---- controller-port traces -----------------------------------------------------------------

void send_byte(const SioTraceEntry &e, bool first) {
  // Both byte-trace commands send their entries through here, so a client can parse either reply
  // the same way. The caller says whether this is the first entry, which decides the separator.
  debug_server_send_fmt("%s{\"seq\":%u,\"tx\":\"0x%02X\",\"rx\":\"0x%02X\",\"mc_pre\":%d,\"mc_post\":%d,"
                        "\"dev_pre\":%d,\"dev_post\":%d,\"ctrl\":\"0x%04X\",\"func\":\"0x%08X\",\"abort\":%d,"
                        "\"irq_cd\":%d,\"in_exc\":%d,\"ctr\":%d,\"sr\":\"0x%08X\",\"slot0\":%d,\"slot1\":%d}",
                        sep(first), e.seq, e.tx, e.rx, e.mc_pre, e.mc_post, e.dev_pre, e.dev_post, e.ctrl, e.func,
                        e.abort, e.irq_cd, e.in_exc, e.ctr, e.sr, e.slot0, e.slot1);
}

// Used by both interrupt commands. Source 1 is the card and 2 the pad; these are also the numbers
// a client passes as "src" to filter.
void send_irq(const SioIrqEntry &e, bool first) {
  debug_server_send_fmt("%s{\"seq\":%u,\"src\":\"%s\",\"slot\":%u,\"delay\":%u,\"byte_seq\":%u,\"mc_state\":%u,"
                        "\"active_device\":%u,\"ctrl\":\"0x%04X\",\"func\":\"0x%08X\",\"counter_7514\":%u,"
                        "\"i_stat_before\":\"0x%08X\",\"i_stat_after\":\"0x%08X\"}",
                        sep(first), e.seq, e.src == 1 ? "card" : e.src == 2 ? "pad" : "unknown", e.slot, e.delay,
                        e.byte_seq, e.mc_state, e.active_device, e.ctrl & 0xFFFFu, e.func, e.counter_7514,
                        e.i_stat_before, e.i_stat_after);
}

void handle_sio_trace(int id, const char *line) {
  const uint32_t count = (uint32_t)clamp(json_get_int(line, "count", 64), 1, (int)SIO_TRACE_CAP);
  const SioTraceEntry *ring = nullptr;
  uint32_t next = 0;
  // The call returns the running total and fills in the ring and its next write slot. The total
  // can be larger than the ring, so it is limited by SIO_TRACE_CAP before it is used as a number
  // of entries.
  const uint32_t total = sio_get_trace(&ring, &next);
  const uint32_t n = ring ? (uint32_t)min64(min64(count, total), SIO_TRACE_CAP) : 0;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%u,\"count\":%d,\"entries\":[", id, total, (int)n);
  // Sends the last n bytes from oldest to newest. With next at 10 and n at 4, in a ring of more
  // than 10 slots, the slots are 6, 7, 8 and 9.
  for (uint32_t i = 0; i < n; ++i) send_byte(ring[(next + SIO_TRACE_CAP - n + i) % SIO_TRACE_CAP], i == 0);
  debug_server_send_line("]}\n");
}

// Shows the bytes around one sequence number. With seq 100, before 8, after 16, a total of 110 and
// nothing overwritten yet, the wanted range 92 to 116 is cut at the newest record, so 92 to 109
// are sent.
void handle_sio_trace_window(int id, const char *line) {
  const int seq = json_get_int(line, "seq", -1);
  if (seq < 0) return debug_server_send_error(id, "missing seq");
  int before = json_get_int(line, "before", 8);
  const int after = json_get_int(line, "after", 16);
  if (before < 0) before = 0;
  const SioTraceEntry *ring = nullptr;
  const uint32_t total = sio_get_trace(&ring, nullptr);
  // The lowest number still in the ring. Once the total has passed the capacity, each new byte
  // overwrites the oldest, so the held range is the last SIO_TRACE_CAP numbers.
  const int64_t oldest = total >= SIO_TRACE_CAP ? (int64_t)total - SIO_TRACE_CAP : 0;
  // The sum is made in 64 bits so that a large "after" cannot overflow an int. A negative "after"
  // ends the window at seq itself.
  int64_t last = after < 0 ? seq : (int64_t)seq + after;
  // With an empty trace this makes last -1, so the loop below does not run and the reply is an
  // empty list.
  if (last > (int64_t)total - 1) last = (int64_t)total - 1;
  // The window starts at the oldest held record when "before" reaches back past it. If seq itself
  // has already been overwritten, first can lie beyond last, and the list is then empty.
  const int64_t first = before < seq && (int64_t)seq - before >= oldest ? (int64_t)seq - before : oldest;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%u,\"oldest\":%lld,\"seq\":%d,\"entries\":[", id, total,
                        (long long)oldest, seq);
  int emitted = 0;
  for (int64_t s = first; ring && s <= last; ++s) {
    const SioTraceEntry &e = ring[(uint64_t)s % SIO_TRACE_CAP];
    // A slot counts only if it still carries the number looked for. Another number means the slot
    // belongs to a different byte, which would be out of place in this window.
    if (e.seq != (uint32_t)s) continue;
    send_byte(e, emitted == 0);
    ++emitted;
  }
  // The number sent is known only after the skips, so it follows the array instead of standing in
  // the head of the reply.
  debug_server_send_fmt("],\"emitted\":%d}\n", emitted);
}

// Picks the newest "count" interrupts first and filters them by source afterwards. "shown" is
// therefore the number examined and "emitted" the number sent; asking for one source does not
// reach further back to fill the list.
void handle_sio_irq_dump(int id, const char *line) {
  const uint32_t count = (uint32_t)clamp(json_get_int(line, "count", 64), 1, (int)SIO_IRQ_RING_CAP);
  // Any negative value, including the default, means no filter. The value is echoed as src_filter.
  const int src = json_get_int(line, "src", -1);
  const SioIrqEntry *ring = nullptr;
  uint32_t next = 0;
  const uint32_t total = sio_get_irq_ring(&ring, &next);
  const uint32_t n = ring ? (uint32_t)min64(min64(count, total), SIO_IRQ_RING_CAP) : 0;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%u,\"shown\":%d,\"src_filter\":%d,\"entries\":[", id,
                        total, (int)n, src);
  int emitted = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const SioIrqEntry &e = ring[(next + SIO_IRQ_RING_CAP - n + i) % SIO_IRQ_RING_CAP];
    if (src >= 0 && e.src != (uint32_t)src) continue;
    send_irq(e, emitted == 0);
    ++emitted;
  }
  debug_server_send_fmt("],\"emitted\":%d}\n", emitted);
}

// The window [byte_seq - before, byte_seq + after] (low end 0 when before >= byte_seq, high end
// byte_seq for a negative after; a negative before counts as 0), compared unsigned.
struct ByteWindow {
  uint64_t low, high;
  // Both ends belong to the window, so before 0 and after 0 still match the byte itself.
  bool holds(uint64_t v) const { return low <= v && v <= high; }
};
// Callers must reject a negative byte_seq first, since it is converted to unsigned here. For
// byte_seq 100, before 8 and after 16 the window is 92 to 116; for byte_seq 5 and before 8 it is 0
// to 21.
ByteWindow byte_window(int byte_seq, int before, int after) {
  if (before < 0) before = 0;
  ByteWindow w;
  w.low = before < byte_seq ? (uint64_t)(byte_seq - before) : 0;
  // Both operands are widened before the addition, so the largest int values cannot overflow.
  w.high = after < 0 ? (uint64_t)byte_seq : (uint64_t)byte_seq + (uint64_t)after;
  return w;
}

// Finds interrupts by the port byte they belong to, not by their own number. Interrupts and bytes
// are numbered separately, so there is no slot to jump to and every held entry is examined.
void handle_sio_irq_window(int id, const char *line) {
  const int byte_seq = json_get_int(line, "byte_seq", -1);
  if (byte_seq < 0) return debug_server_send_error(id, "missing byte_seq");
  const ByteWindow w = byte_window(byte_seq, json_get_int(line, "before", 8), json_get_int(line, "after", 16));
  const int src = json_get_int(line, "src", -1);
  const SioIrqEntry *ring = nullptr;
  uint32_t next = 0;
  const uint32_t total = sio_get_irq_ring(&ring, &next);
  const uint32_t avail = ring ? (uint32_t)min64(total, SIO_IRQ_RING_CAP) : 0;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%u,\"available\":%u,\"byte_seq\":%d,\"src_filter\":%d,"
                        "\"entries\":[",
                        id, total, avail, byte_seq, src);
  int emitted = 0;
  for (uint32_t i = 0; i < avail; ++i) {
    // With avail as the length, the walk begins at the oldest entry still held: slot 0 before the
    // ring has filled, and the next write slot once it has.
    const SioIrqEntry &e = ring[(next + SIO_IRQ_RING_CAP - avail + i) % SIO_IRQ_RING_CAP];
    if (!w.holds(e.byte_seq) || (src >= 0 && e.src != (uint32_t)src)) continue;
    send_irq(e, emitted == 0);
    ++emitted;
  }
  debug_server_send_fmt("],\"emitted\":%d}\n", emitted);
}

// Formats one control-register record for both the trace and the window command, so their entries
// have identical fields.
void send_ctrl_reg(const SioCtrlRegRecord &r, bool first) {
  debug_server_send_fmt("%s{\"seq\":%llu,\"pc\":\"0x%08X\",\"func\":\"0x%08X\",\"value\":\"0x%08X\",\"byte_seq\":%u,"
                        "\"cpu_pc\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"v0\":\"0x%08X\",\"v1\":\"0x%08X\","
                        "\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"sr\":\"0x%08X\","
                        "\"epc\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%08X\",\"width\":%u,\"in_exc\":%u,"
                        "\"ctr\":%u}",
                        sep(first), (unsigned long long)r.seq, r.pc, r.func, r.value, r.byte_seq, r.cpu_pc, r.ra, r.sp,
                        r.v0, r.v1, r.a0, r.a1, r.a2, r.a3, r.sr, r.epc, r.istat, r.imask, r.width, r.in_exc, r.ctr);
}

void handle_sio_ctrl_reg_trace(int id, const char *line) {
  // Zero is allowed here, unlike in most of the other dumps. It returns the totals with an empty
  // list.
  const uint64_t count = (uint64_t)clamp(json_get_int(line, "count", 200), 0, (int)kCtrlRegSize);
  const uint64_t total = s_sio_ctrl_reg_trace_seq, avail = min64(total, kCtrlRegSize), n = min64(count, avail);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id,
                        (unsigned long long)total, (unsigned long long)avail);
  // Walks absolute numbers and reduces them to slots only on access. With a total of 65540 and a
  // count of 200, s runs from 65340 to 65539, and the last record is in slot 3. The pointer test
  // covers a ring that was never allocated.
  for (uint64_t s = total - n; s < total && s_sio_ctrl_reg_trace; ++s)
    send_ctrl_reg(s_sio_ctrl_reg_trace[s % kCtrlRegSize], s == total - n);
  debug_server_send_line("]}\n");
}

void handle_sio_ctrl_reg_window(int id, const char *line) {
  const int byte_seq = json_get_int(line, "byte_seq", -1);
  if (byte_seq < 0) return debug_server_send_error(id, "missing byte_seq");
  const ByteWindow w = byte_window(byte_seq, json_get_int(line, "before", 8), json_get_int(line, "after", 16));
  const uint64_t total = s_sio_ctrl_reg_trace_seq, avail = min64(total, kCtrlRegSize);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"byte_seq\":%d,\"entries\":[", id,
                        (unsigned long long)total, (unsigned long long)avail, byte_seq);
  int emitted = 0;
  // Scans everything held, because byte_seq is a field of the record and not its position. There
  // is no "count" parameter, so a wide window can return the whole ring.
  for (uint64_t s = total - avail; s < total && s_sio_ctrl_reg_trace; ++s) {
    const SioCtrlRegRecord &r = s_sio_ctrl_reg_trace[s % kCtrlRegSize];
    if (!w.holds(r.byte_seq)) continue;
    send_ctrl_reg(r, emitted == 0);
    ++emitted;
  }
  debug_server_send_fmt("],\"emitted\":%d}\n", emitted);
}

// The block stays allocated and is zeroed in place. Numbering restarts at 0, so a client that
// remembers sequence numbers has to forget them after this command.
void handle_sio_ctrl_reg_clear(int id, const char *) {
  if (s_sio_ctrl_reg_trace) plat_mem_rezero(s_sio_ctrl_reg_trace, sizeof(SioCtrlRegRecord) * kCtrlRegSize);
  s_sio_ctrl_reg_trace_seq = 0;
  ack(id);
}

// Answers with zero totals and an empty list whatever the request says, in the same shape as the
// other traces, so a client can read it with the same code.
void handle_sio_pc_trace(int id, const char *) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[", id);
  debug_server_send_line("]}\n");
}

// The reply is a fixed empty window, but byte_seq is still required and echoed, as in the other
// window commands.
void handle_sio_pc_window(int id, const char *line) {
  const int byte_seq = json_get_int(line, "byte_seq", -1);
  if (byte_seq < 0) return debug_server_send_error(id, "missing byte_seq");
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"byte_seq\":%d,\"entries\":[", id,
                        byte_seq);
  debug_server_send_line("],\"emitted\":0}\n");
}

// Also a fixed empty reply, sent here as one piece without a trailing newline.
void handle_chain_trace(int id, const char *) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[]}", id);
}

// ---- memory cards ---------------------------------------------------------------------------

void handle_mc_status(int id, const char *) {
  // Each slot's object is composed first and inserted whole. 2400 bytes hold the escaped path and
  // the escaped magic at their buffer limit of 1023 characters each, plus the fixed text.
  char slot[2][2400];
  for (uint32_t s = 0; s < 2; ++s) {
    const char *path = nullptr;
    uint8_t h[2] = {0, 0};
    int32_t present = 0, dirty = 0;
    memcard_debug_info(s, &path, h, &present, &dirty);
    char epath[1024], magic[3], emagic[1024];
    json_escape_string(epath, path);
    for (int i = 0; i < 2; ++i) magic[i] = h[i] >= 32 && h[i] <= 126 ? (char)h[i] : '?';
    magic[2] = '\0';
    json_escape_string(emagic, magic);  // a quote or backslash in the image stays valid JSON
    std::snprintf(slot[s], sizeof slot[s],
                  "{\"present\":%s,\"dirty\":%s,\"path\":\"%s\",\"magic\":\"%s\",\"magic_hex\":\"%02X%02X\"}",
                  boolean(present != 0), boolean(dirty != 0), epath, emagic, h[0], h[1]);
  }
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot0\":%s,\"slot1\":%s}", id, slot[0], slot[1]);
}

void handle_card_buffer_dump(int id, const char *line) {
  const int slot = json_get_int(line, "slot", 0), offset = json_get_int(line, "offset", 0);
  int len = json_get_int(line, "len", 256);
  // The cast turns a negative slot into a large number, so one comparison rejects both ends. The
  // offset check below works the same way.
  if ((uint32_t)slot > 1) return debug_server_send_error(id, "bad slot");
  // An offset equal to the card size passes this test. The length is then cut to 0, nothing is
  // read, and the request ends in the "slot empty or read failed" reply.
  if ((uint32_t)offset > MEMCARD_SIZE) return debug_server_send_error(id, "bad offset");
  if (len <= 0) return debug_server_send_error(id, "bad len");
  // The length is limited before it is added to the offset, so the sum in the next test is at most
  // twice the card size and does not wrap. An offset 16 bytes before the end with the default
  // length of 256 then yields 16.
  if ((uint32_t)len > MEMCARD_SIZE) len = (int)MEMCARD_SIZE;
  if ((uint32_t)offset + (uint32_t)len > MEMCARD_SIZE) len = (int)(MEMCARD_SIZE - (uint32_t)offset);
  Text t;
  // The extra byte keeps the vector from being empty when the length has been cut to zero.
  std::vector<uint8_t> bytes((size_t)len + 1);
  // Two hex digits per byte, and 256 more for the head of the reply and its closing characters.
  // The digit loop has no bounds check of its own and relies on this size and on n not exceeding
  // len.
  if (!t.alloc(2 * (size_t)len + 256, 0)) return debug_server_send_error(id, "alloc failed");
  const uint32_t n = len ? memcard_debug_read_buffer((uint32_t)slot, (uint32_t)offset, (uint32_t)len, bytes.data()) : 0;
  if (!memcard_is_present((uint32_t)slot) || n == 0) return debug_server_send_error(id, "slot empty or read failed");
  int p = std::snprintf(t.buf, t.cap, "{\"id\":%d,\"ok\":true,\"slot\":%d,\"offset\":%d,\"len\":%d,\"hex\":\"", id,
                        slot, offset, (int)n);
  static const char d[] = "0123456789abcdef";
  for (uint32_t i = 0; i < n; ++i) {
    t.buf[p++] = d[bytes[i] >> 4];
    t.buf[p++] = d[bytes[i] & 15];
  }
  // The digits were stored without a terminator. This adds the closing characters and the zero
  // byte, so it has to run before the text is sent.
  std::snprintf(t.buf + p, t.cap - (size_t)p, "\"}");
  debug_server_send_line(t.buf);
}

// The index is unsigned, so a single upper check protects the table. A new reason needs both a
// name and a higher limit.
const char *txn_end_reason(uint8_t r) {
  static const char *const names[] = {"open",         "success",      "abort_reselect", "abort_reset",
                                      "abort_slot",   "abort_bad_cmd", "abort_other"};
  return r <= 6 ? names[r] : "unknown";
}

// One transaction object, one line per piece.
void emit_card_txn_json(const CardTxn &t, bool live, bool first) {
  debug_server_send_fmt("%s{\"txn_seq\":%u,\"slot\":%u,\"cmd\":\"0x%02X\",\"sector\":\"0x%04X\",\"bytes\":%u,"
                        "\"acks\":%u,\"start_byte_seq\":%u,\"end_byte_seq\":%u,\"start_func\":\"0x%08X\","
                        "\"end_func\":\"0x%08X\",\"end_reason\":\"%s\",\"terminal_state\":%u,\"live\":%s,",
                        sep(first), t.txn_seq, t.slot, t.cmd, t.sector, t.bytes, t.acks, t.start_byte_seq,
                        t.end_byte_seq, t.start_func, t.end_func, txn_end_reason(t.end_reason), t.terminal_state,
                        boolean(live));
  // "bytes" reports the full length of the transaction, while each array lists at most its first
  // 256. A transaction of 300 bytes shows 300 and two lists of 256.
  const uint32_t n = t.bytes < 256 ? t.bytes : 256;
  // The first pass sends the transmitted bytes and ends with a comma; the second sends the
  // received ones and closes the transaction object. The order matters because only the second
  // pass writes the closing brace.
  for (int arr = 0; arr < 2; ++arr) {
    const uint8_t *b = arr ? t.rx : t.tx;
    std::string text = arr ? "\"rx\":[" : "\"tx\":[";
    for (uint32_t i = 0; i < n; ++i) {
      // Eight characters are an exact fit for the longest item: a comma, two quotes, 0x, two
      // digits and the terminator.
      char h[8];
      std::snprintf(h, sizeof h, "%s\"0x%02X\"", i ? "," : "", b[i]);
      text += h;
    }
    text += arr ? "]}" : "],";
    debug_server_send_line(text.c_str());
  }
}

void handle_card_txn_dump(int id, const char *line) {
  const uint32_t count = (uint32_t)clamp(json_get_int(line, "count", 16), 1, (int)SIO_CARD_TXN_CAP);
  const int slot = json_get_int(line, "slot", -1);
  const CardTxn *ring = nullptr;
  uint32_t next = 0;
  int open = 0;
  const int total = sio_get_card_txns(&ring, &next, &open);
  // The total is signed, so it is floored at zero before the unsigned comparison. It covers closed
  // transactions only; the one in progress is handled after the loop.
  const uint32_t n = ring ? (uint32_t)min64(min64(count, total > 0 ? (uint64_t)total : 0), SIO_CARD_TXN_CAP) : 0;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total_closed\":%d,\"open\":%s,\"slot_filter\":%d,\"count\":%d,"
                        "\"entries\":[",
                        id, total, boolean(open != 0), slot, (int)n);
  int emitted = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const CardTxn &t = ring[(next + SIO_CARD_TXN_CAP - n + i) % SIO_CARD_TXN_CAP];
    if (slot >= 0 && t.slot != (uint32_t)slot) continue;
    emit_card_txn_json(t, false, emitted == 0);
    ++emitted;
  }
  // The transaction in progress comes last, passes the same slot filter and is marked live. It is
  // not part of "count", so with a count of 2 and no filter "emitted" can be 3.
  if (const CardTxn *live = sio_get_card_txn_live())
    if (slot < 0 || live->slot == (uint32_t)slot) {
      emit_card_txn_json(*live, true, emitted == 0);
      ++emitted;
    }
  debug_server_send_fmt("],\"emitted\":%d}\n", emitted);
}

// Kind 0 and kinds above 10 both read "?". The array has eleven names, and the limit in the return
// line must follow it if one is added.
const char *handoff_kind(uint8_t k) {
  static const char *const names[] = {"?",       "probe_abort",      "b7_set",
                                      "b7_clear", "tx",              "card_ack",
                                      "unstick", "select_flush_ack", "ack_deferred_istat7",
                                      "nest_irq_pulse", "b7_hold"};
  return k <= 10 ? names[k] : "?";
}

void handle_card_handoff(int id, const char *line) {
  const int count = json_get_int(line, "count", 64);
  uint32_t next = 0, total = 0;
  const CardHandoffEntry *ring = sio_get_card_handoff(&next, &total);
  // The capacity is asked for at run time instead of being a constant, and the slot calculation
  // below depends on it.
  const int cap = sio_card_handoff_cap();
  int n = count < cap ? count : cap;
  if ((int64_t)n > (int64_t)total) n = (int)total;
  // A negative count from the request or a missing ring ends up as zero entries. The loop then
  // does not run and the ring is not touched.
  if (n < 0 || !ring) n = 0;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%d,\"total\":%d,\"count\":%d,\"entries\":[", id,
                        sio_card_handoff_armed(), (int)total, n);
  for (int i = 0; i < n; ++i) {
    // The same walk as in the other rings, from n slots behind the next write position. The
    // capacity is added before n is taken away, so the unsigned value does not fall below zero.
    const CardHandoffEntry &e = ring[(next + (uint32_t)cap - (uint32_t)n + (uint32_t)i) % (uint32_t)cap];
    debug_server_send_fmt("%s{\"kind\":\"%s\",\"byte\":\"0x%02X\",\"imask\":\"0x%03X\",\"pc\":\"0x%08X\","
                          "\"func\":\"0x%08X\",\"a6c10\":\"0x%08X\",\"b4e30\":\"0x%08X\",\"b4e38\":\"0x%08X\","
                          "\"cyc\":%llu}",
                          sep(i == 0), handoff_kind(e.kind), e.byte, e.imask, e.pc, e.func, e.a6c10, e.b4e30, e.b4e38,
                          (unsigned long long)e.cyc);
  }
  debug_server_send_line("]}\n");
}

void handle_card_trace_dump(int id, const char *line) {
  int count = json_get_int(line, "count", 200);
  if (count > 65536) count = 65536;
  char text[64];
  // Only the presence of a bound matters here; its text is not used afterwards. The answer appears
  // as "filtered" next to an empty list.
  const bool filtered = json_get_str(line, "addr_lo", text, sizeof text) || json_get_str(line, "addr_hi", text, sizeof text);
  Text t;
  if (!t.alloc(2 * 1024 * 1024, 0)) return debug_server_send_error(id, "oom");
  std::snprintf(t.buf, t.cap, "{\"id\":%d,\"ok\":true,\"total\":0,\"count\":%d,\"filtered\":%d,\"entries\":[]}\n", id,
                count, filtered ? 1 : 0);
  debug_server_send_line(t.buf);
}

void handle_card_read_summary(int id, const char *) {
  const CardReadSummaryEntry *e = nullptr;
  const uint32_t n = card_read_summary_get(&e);
  Text t;
  if (!t.alloc(16 * 1024, 8)) return debug_server_send_error(id, "oom");
  t.add("{\"id\":%d,\"ok\":true,\"count\":%u,\"cap\":%d,\"entries\":[", id, n, (int)CARD_READ_SUMMARY_MAX);
  // The reply buffer is 16384 bytes and the loop stops at 15872, which leaves the last 512 for the
  // entry being added and the closing brackets. When that limit is hit the list is shorter than
  // "count".
  for (uint32_t i = 0; e && i < n && t.len < 15872; ++i) {
    char peek[33];
    static const char d[] = "0123456789ABCDEF";
    // Sixteen bytes become 32 digits, high nibble first, and the array's 33rd place takes the
    // terminator. A byte 4D is written as the characters 4 and D.
    for (int k = 0; k < 16; ++k) {
      peek[2 * k] = d[e[i].data_peek[k] >> 4];
      peek[2 * k + 1] = d[e[i].data_peek[k] & 15];
    }
    peek[32] = '\0';
    t.add("%s{\"seq\":%llu,\"cyc\":%llu,\"slot\":%u,\"cmd\":\"0x%02X\",\"sector\":%u,\"checksum\":\"0x%02X\","
          "\"data_idx\":%u,\"current_func\":\"0x%08X\",\"last_store_pc\":\"0x%08X\",\"dest_ram\":\"0x%08X\","
          "\"data_peek\":\"%s\"}",
          sep(i == 0), (unsigned long long)e[i].seq, (unsigned long long)e[i].cyc, e[i].slot, e[i].cmd, e[i].sector,
          e[i].checksum, e[i].data_idx, e[i].current_func, e[i].last_store_pc, e[i].dest_ram, peek);
  }
  t.close("]}");
  // The finished text is passed as an argument and not as the format, so a percent sign in it
  // would not be interpreted.
  debug_server_send_fmt("%s", t.buf);
}

void handle_card_read_summary_reset(int id, const char *) {
  card_read_summary_reset();
  ack_nl(id);
}

void handle_card_data_writes(int id, const char *line) {
  const uint32_t count = (uint32_t)clamp(json_get_int(line, "count", 256), 1, (int)CARD_DATA_WRITES_MAX);
  const CardDataWriteEntry *ring = nullptr;
  uint64_t total = 0;
  uint32_t head = 0;
  const uint32_t avail = card_data_writes_get(&ring, &total, &head);
  // The request has already been limited to the ring size; here it is also limited to what has
  // been recorded, and to zero when there is no ring.
  const uint32_t n = ring ? (count < avail ? count : avail) : 0;
  Text t;
  if (!t.alloc(64 * 1024, 8)) return debug_server_send_error(id, "oom");
  t.add("{\"id\":%d,\"ok\":true,\"total_seq\":%llu,\"avail\":%u,\"count\":%d,\"entries\":[", id,
        (unsigned long long)total, avail, (int)n);
  // Stops 512 bytes short of the 65536-byte buffer, for the same reason as the read summary.
  // Entries go oldest first, so it is the newest ones that are left out when space runs short.
  for (uint32_t i = 0; i < n && t.len < 65024; ++i) {
    const CardDataWriteEntry &e = ring[(head + CARD_DATA_WRITES_MAX - n + i) % CARD_DATA_WRITES_MAX];
    t.add("%s{\"seq\":%llu,\"cyc\":%llu,\"addr\":\"0x%08X\",\"value\":\"0x%08X\",\"width\":%u,\"mc_state\":%u,"
          "\"mc_idx\":%u,\"slot\":%u,\"store_pc\":\"0x%08X\",\"func\":\"0x%08X\"}",
          sep(i == 0), (unsigned long long)e.seq, (unsigned long long)e.cyc, e.addr, e.value, e.width, e.mc_state,
          e.mc_idx, e.slot, e.store_pc, e.func);
  }
  t.close("]}");
  debug_server_send_fmt("%s", t.buf);
}

void handle_card_data_writes_reset(int id, const char *) {
  card_data_writes_reset();
  ack_nl(id);
}

// Pages through the trace. "before" is an exclusive upper bound: with a total of 1000, before 600
// and a count of 256, records 344 to 599 are chosen. Passing the lowest number received as the
// next "before" continues further back.
void handle_card_mgr_trace(int id, const char *line) {
  const uint64_t count = (uint64_t)clamp(json_get_int(line, "count", 256), 1, (int)kCardMgrSize);
  const bool newest = json_get_int(line, "newest", 0) != 0;
  const int before = json_get_int(line, "before", -1);
  const uint64_t total = s_card_mgr_trace_seq;
  const uint64_t oldest = total >= kCardMgrSize ? total - kCardMgrSize : 0;
  // A missing, negative or too large "before" means the end of the trace.
  uint64_t bound = before >= 0 && (uint64_t)before < total ? (uint64_t)before : total;
  // When the bound has already been overwritten it is raised to the oldest record, which makes n
  // zero. Without this the subtraction below would wrap to a huge number.
  if (bound < oldest) bound = oldest;
  const uint64_t n = min64(bound - oldest, count);
  Text t;
  if (!t.alloc((size_t)n * 688 + 256, 0)) return debug_server_send_error(id, "oom");
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"entries\":[", id, (unsigned long long)total,
        (unsigned long long)oldest);
  bool first = true;
  // "newest" is passed on to select the walking order, while the range of numbers stays the same.
  // The condition holds as long as 688 bytes of the buffer remain and the trace has been
  // allocated.
  walk_numbers(bound - n, bound, newest, [&] { return t.cap - t.len >= 688 && s_card_mgr_trace; },
               [&](uint64_t s) {
                 const CardMgrRecord &r = s_card_mgr_trace[s % kCardMgrSize];
                 // Skips a slot whose stored number is not the one being visited, so a record from
                 // another round of the ring is not reported under this number.
                 if (r.seq != s) return;
                 std::string text;
                 char part[640];
                 std::snprintf(part, sizeof part,
                               "%s{\"seq\":%llu,\"src\":%u,\"rep\":%u,\"frame\":%u,\"func\":\"0x%08X\",\"pc\":\"0x%08X\","
                               "\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\","
                               "\"v0\":\"0x%08X\",\"t0\":\"0x%08X\",\"t1\":\"0x%08X\"",
                               sep(first), (unsigned long long)r.seq, r.src, r.rep, r.frame, r.func, r.pc, r.ra, r.a0,
                               r.a1, r.a2, r.a3, r.v0, r.t0, r.t1);
                 text = part;
                 for (int k = 0; k < 24; ++k) {
                   std::snprintf(part, sizeof part, ",\"%s\":\"0x%08X\"", kCardMgrWords[k], r.words[k]);
                   text += part;
                 }
                 text += "}";
                 // The record is composed on its own and offered to the reply in a single add. The
                 // first flag changes only if that add succeeded, so the separator stays correct
                 // after a failed one.
                 if (t.add("%s", text.c_str())) first = false;
               });
  t.close("]}");
  debug_server_send_line(t.buf);
}

// Keeps the allocation, wipes it and restarts the numbering at 0. The null test allows the command
// before any trace exists.
void handle_card_mgr_clear(int id, const char *) {
  if (s_card_mgr_trace) plat_mem_rezero(s_card_mgr_trace, sizeof(CardMgrRecord) * kCardMgrSize);
  s_card_mgr_trace_seq = 0;
  ack(id);
}

// ---- BIOS event callbacks -------------------------------------------------------------------

uint32_t guest_word(uint32_t addr) {
  // Builds a little-endian word from single bytes, highest address first, so it also works on
  // unaligned addresses. Bytes 78 56 34 12 in memory give 0x12345678.
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | psx_read_byte(addr + (uint32_t)i);
  return v;
}

void emit_evcb_snapshot_json(const EvcbSnapshot &s) {
  // The object carries no id and no line ending, because it is embedded in other replies: as a
  // single value by evcb_snapshot and as an array element by evcb_walk_dump.
  debug_server_send_fmt("{\"seq\":%llu,\"fn_entry_seq\":%llu,\"tag\":\"%s\",\"evcb_base\":\"0x%08X\","
                        "\"evcb_total_bytes\":%u,\"entry_count\":%u,\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
                        "\"v0\":\"0x%08X\",\"counter_7514\":%u,\"flag_755A\":\"0x%08X\",\"flag_75C0\":\"0x%08X\","
                        "\"frame\":%u,\"entries\":[",
                        (unsigned long long)s.seq, (unsigned long long)s.fn_entry_seq, s.tag ? "exit" : "entry",
                        s.evcb_base, s.evcb_total_bytes, s.entry_count, s.a0, s.a1, s.v0, s.counter_7514, s.flag_755A,
                        s.flag_75C0, s.frame);
  for (uint32_t i = 0; i < s.entry_count && i < kEvcbEntries; ++i) {
    const EvcbEntry &e = s.entries[i];
    debug_server_send_fmt("%s{\"i\":%u,\"class\":\"0x%08X\",\"status\":\"0x%08X\",\"spec\":\"0x%08X\","
                          "\"mode\":\"0x%08X\",\"fhandler\":\"0x%08X\"}",
                          sep(i == 0), i, e.cls, e.status, e.spec, e.mode, e.fhandler);
  }
  debug_server_send_line("]}");
}

// Reads the callback table from guest memory at the moment of the request and sends it at once.
// Nothing is stored in the ring, and the walk counters do not change.
void handle_evcb_snapshot(int id, const char *) {
  if (!debug_cpu_ptr) return debug_server_send_error(id, "no cpu ptr");
  EvcbSnapshot s{};
  // All ones marks a snapshot without a place in the ring. It prints as 18446744073709551615, so
  // clients need a 64-bit unsigned type for these fields.
  s.seq = s.fn_entry_seq = ~0ull;
  s.tag = 0;
  // The table's address and its size in bytes are themselves read from guest memory, at 0x120 and
  // 0x124. The guest may hold anything there, which is why both are limited below before they are
  // used.
  s.evcb_base = guest_word(0x120);
  s.evcb_total_bytes = guest_word(0x124);
  // Under the MIPS calling convention registers 4 and 5 are a0 and a1, and register 2 is v0.
  s.a0 = debug_cpu_ptr->gpr[4];
  s.a1 = debug_cpu_ptr->gpr[5];
  s.v0 = debug_cpu_ptr->gpr[2];
  s.counter_7514 = guest_word(0x7514);
  // Read as a single byte, unlike its neighbours, although it is printed with eight digits; the
  // upper six are therefore zero.
  s.flag_755A = psx_read_byte(0x755A);
  s.flag_75C0 = guest_word(0x75C0);
  s.frame = diag_frame32();
  // An entry takes 28 bytes, so a table of 448 bytes has 16 entries. Larger tables are cut to the
  // 32 that the snapshot can hold, and a remainder of less than one entry is dropped.
  s.entry_count = s.evcb_total_bytes / 28 < kEvcbEntries ? s.evcb_total_bytes / 28 : kEvcbEntries;
  // Removes the segment bits, so the cached and uncached views of an address meet at the same RAM
  // offset: 0xA000E028 becomes 0x0000E028. The bounds check in the loop needs this plain offset.
  const uint32_t base = s.evcb_base & 0x1FFFFFu;
  for (uint32_t i = 0; i < s.entry_count; ++i) {
    const uint32_t at = base + 28 * i;
    if (at + 28 > 0x200000u) break;  // the table runs past the 2 MiB of RAM: the rest stays zero
    uint32_t w[7];
    for (int k = 0; k < 7; ++k) w[k] = guest_word(at + 4u * (uint32_t)k);
    s.entries[i] = EvcbEntry{w[0], w[1], w[2], w[3], w[4], {w[5], w[6]}};
  }
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"snapshot\":", id);
  emit_evcb_snapshot_json(s);
  debug_server_send_line("}\n");
}

void handle_evcb_walk_dump(int id, const char *line) {
  // The ring is allocated by debug_pad_stores_init, so that has to have run, and succeeded, before
  // this command can answer.
  if (!s_evcb_ring) return debug_server_send_error(id, "evcb ring not allocated");
  const uint64_t count = (uint64_t)clamp(json_get_int(line, "count", 8), 1, (int)kEvcbRingSize);
  const uint64_t total = s_evcb_ring_seq, n = min64(min64(count, total), kEvcbRingSize);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entry_count\":%llu,\"exit_count\":%llu,\"shown\":%d,"
                        "\"snapshots\":[",
                        id, (unsigned long long)total, (unsigned long long)s_evcb_ring_entry_count,
                        (unsigned long long)s_evcb_ring_exit_count, (int)n);
  for (uint64_t s = total - n; s < total; ++s) {
    // The snapshot emitter does not know its position in a list, so the comma is sent here, before
    // every element except the first.
    if (s != total - n) debug_server_send_line(",");
    emit_evcb_snapshot_json(s_evcb_ring[s % kEvcbRingSize]);
  }
  debug_server_send_line("]}\n");
}

void handle_evcb_walk_stats(int id, const char *) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entry_count\":%llu,\"exit_count\":%llu,"
                        "\"unwound_count\":%llu,\"pending_active\":%d,\"ring_cap\":%u,\"max_entries\":%u}\n",
                        id, (unsigned long long)s_evcb_ring_seq, (unsigned long long)s_evcb_ring_entry_count,
                        (unsigned long long)s_evcb_ring_exit_count, (unsigned long long)s_evcb_unwound_count,
                        s_evcb_pending_active ? 1 : 0, kEvcbRingSize, kEvcbEntries);
}

// ---- injected input -----------------------------------------------------------------------

// The stick values of set_input and press: the override holds when any of the four is given.
void take_sticks(const char *line) {
  static const char *const keys[4] = {"lx", "ly", "rx", "ry"};
  // Set as soon as one key has a value of zero or more. A request without sticks therefore
  // switches an earlier stick override off and puts all four back to 128.
  bool any = false;
  for (int i = 0; i < 4; ++i) {
    const int v = json_get_int(line, keys[i], -1);
    any = any || v >= 0;
    // Missing or negative means 128, and larger values stop at 255. With only lx given as 300 the
    // result is 255, 128, 128, 128.
    s_axis_st[i] = (uint8_t)(v < 0 ? 128 : v > 255 ? 255 : v);
  }
  s_axis_override = any;
}

// Here buttons is a string of hex digits, with or without 0x, whereas press takes a number. "FFFE"
// and "0xFFFE" both give 65534, and text without any hex digit gives 0. A running route still
// takes precedence over the value set here.
void handle_set_input(int id, const char *line) {
  char text[32];
  if (!json_get_str(line, "buttons", text, sizeof text)) return debug_server_send_error(id, "missing buttons");
  const char *p = text;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
  s_input_override = (int32_t)std::strtoul(p, nullptr, 16);
  // Cancels the countdown of an earlier press, which would otherwise release the new value after a
  // few calls.
  s_input_frames = 0;
  take_sticks(line);
  ack(id);
}

void handle_press(int id, const char *line) {
  const int buttons = json_get_int(line, "buttons", -1);
  if (buttons < 0) return debug_server_send_error(id, "missing buttons");
  s_input_override = buttons;
  // The default of 2 releases the buttons after two calls. Zero or a negative number starts no
  // countdown, so the press then holds like set_input.
  s_input_frames = json_get_int(line, "frames", 2);
  take_sticks(line);
  ack(id);
}

// Releases everything being injected, including a running route, but leaves the route's steps in
// place, so input_route_start can play them again. input_route_clear is the command that drops
// them.
void handle_clear_input(int id, const char *) {
  s_input_route_active = false;
  s_input_route_index = 0;
  s_input_route_remaining = 0;
  s_input_override = -1;
  s_input_frames = 0;
  s_axis_override = false;
  std::memset(s_axis_st, 128, sizeof s_axis_st);
  ack(id);
}

void handle_input_route_append(int id, const char *line) {
  const int frames = json_get_int(line, "frames", -1), buttons = json_get_int(line, "buttons", -1);
  // Steps may be added only while the route is stopped, so its length cannot change during
  // playback.
  if (s_input_route_active) return debug_server_send_error(id, "input route is active");
  if (frames <= 0) return debug_server_send_error(id, "frames must be positive");
  // The cast makes a missing value, which defaults to -1, fail the same test as one that is too
  // large.
  if ((uint32_t)buttons > 0xFFFFu) return debug_server_send_error(id, "buttons must be a 16-bit pad word");
  if (s_input_route_count >= kRouteMax) return debug_server_send_error(id, "input route is full");
  s_input_route[s_input_route_count++] = InputRouteStep{(uint32_t)frames, (uint16_t)buttons};
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"steps\":%u}\n", id, s_input_route_count);
}

// Drops any override and stick values, then plays from the first step. It may also be called
// during playback, which restarts the route.
void handle_input_route_start(int id, const char *) {
  if (s_input_route_count == 0) return debug_server_send_error(id, "input route is empty");
  s_input_override = -1;
  s_input_frames = 0;
  s_axis_override = false;
  s_input_route_index = 0;
  // Loaded before the route becomes active, because the getter treats an active step with nothing
  // remaining as one that does not advance.
  s_input_route_remaining = s_input_route[0].frames;
  s_input_route_active = true;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"steps\":%u,\"start_frame\":%llu}\n", id, s_input_route_count,
                        (unsigned long long)s_frame_count);
}

// Keeps both the steps and the index, so input_route_status still shows where playback ended.
// There is no resume; the next start goes back to step 0. An override set separately is left as it
// is.
void handle_input_route_stop(int id, const char *) {
  s_input_route_active = false;
  s_input_route_remaining = 0;
  ack(id);
}

// Setting the count to zero is enough to empty the route; the old steps stay in the array and are
// overwritten by later appends. The override is not affected.
void handle_input_route_clear(int id, const char *) {
  s_input_route_active = false;
  s_input_route_count = s_input_route_index = s_input_route_remaining = 0;
  ack(id);
}

// After a route has run to its end, active is false, index equals steps and remaining is 0. A
// stopped route can be told apart by an index below steps.
void handle_input_route_status(int id, const char *) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"active\":%s,\"steps\":%u,\"index\":%u,\"remaining\":%u}\n", id,
                        boolean(s_input_route_active), s_input_route_count, s_input_route_index,
                        s_input_route_remaining);
}

void handle_pad_status(int id, const char *) {
  // Without a host a default state takes its place. Each callback is tested before it is called,
  // so a host that supplies only some of them is fine too.
  const DebugHostState &h = g_debug_host ? *g_debug_host : DebugHostState{};
  char slot[2][256];
  for (uint32_t s = 0; s < 2; ++s) {
    uint8_t st[4] = {0, 0, 0, 0};
    sio_get_pad_sticks(s, st);
    std::snprintf(slot[s], sizeof slot[s],
                  "{\"buttons\":\"0x%04X\",\"connected\":%s,\"host_open\":%s,\"analog\":%s,\"sticks\":[%u,%u,%u,%u]}",
                  sio_get_pad_buttons_slot(s), boolean(sio_get_pad_connected(s) != 0),
                  boolean(h.gamepad_open && h.gamepad_open((int)s) != 0), boolean(sio_get_pad_analog(s) != 0), st[0], st[1],
                  st[2], st[3]);
  }
  // "pad" repeats the button word of slot 0. The override fields show the stored values as they
  // are, and reading them here does not use up a call of a timed press.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"pad\":\"0x%04X\",\"slot0\":%s,\"slot1\":%s,\"host_joysticks\":%d,"
                        "\"builtin_mapping_status\":%d,\"override\":%d,\"override_frames\":%d,"
                        "\"override_axes\":[%u,%u,%u,%u],\"override_axes_valid\":%s}\n",
                        id, sio_get_pad_buttons_slot(0), slot[0], slot[1], h.joystick_count ? h.joystick_count() : 0,
                        h.builtin_mapping_status ? h.builtin_mapping_status() : 0, s_input_override, s_input_frames, s_axis_st[0],
                        s_axis_st[1], s_axis_st[2], s_axis_st[3], boolean(s_axis_override));
}

void handle_turbo(int id, const char *line) {
  int v = json_get_int(line, "enabled", -1);
  // "on" is accepted as a second spelling and is consulted only when "enabled" is missing or
  // negative.
  if (v < 0) v = json_get_int(line, "on", -1);
  if (v < 0) return debug_server_send_error(id, "missing enabled");
  s_turbo_enabled = v != 0;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d}", id, s_turbo_enabled ? 1 : 0);
}

void handle_turbo_state(int id, const char *) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d}", id, s_turbo_enabled ? 1 : 0);
}

}  // namespace

extern "C" {

// Returns the button word to inject, or a negative value for none. Reading also advances the
// state: each call uses up one frame of the route or the timed press, so a second call within one
// frame would make both run twice as fast.
int32_t debug_server_get_input_override(void) {
  if (s_input_route_active && s_input_route_index < s_input_route_count) {
    // Taken before the index can move on, so the last call of a step still returns that step's
    // buttons. Steps of 2 frames A and 1 frame B give A, A, B, after which the override decides
    // again.
    const int32_t buttons = s_input_route[s_input_route_index].buttons;
    // Guards the decrement below: with an unsigned zero it would wrap to a very large count.
    if (s_input_route_remaining == 0) return buttons;
    if (--s_input_route_remaining == 0) {
      if (++s_input_route_index < s_input_route_count)
        s_input_route_remaining = s_input_route[s_input_route_index].frames;
      else
        s_input_route_active = false;
    }
    return buttons;
  }
  const int32_t value = s_input_override;
  // The value was saved beforehand, so the call that ends the countdown still returns it. A press
  // with 2 frames gives its buttons on two calls and -1 on the third.
  if (value >= 0 && s_input_frames > 0 && --s_input_frames == 0) s_input_override = -1;
  return value;
}

// Returns 0 and leaves out untouched when there is no stick override. Otherwise it copies the four
// bytes in the order lx, ly, rx, ry; a null out only asks whether the override is active.
int debug_server_get_axis_override(uint32_t *out) {
  if (!s_axis_override) return 0;
  if (out) std::memcpy(out, s_axis_st, sizeof s_axis_st);
  return 1;
}

int debug_server_turbo_enabled(void) { return s_turbo_enabled ? 1 : 0; }

// May run more than once: the ring is allocated only the first time, while the counters are reset
// on each call. Old snapshots are not wiped, but handle_evcb_walk_dump goes by the running number
// and so no longer lists them.
void debug_pad_stores_init(void) {
  if (!s_evcb_ring) s_evcb_ring = (EvcbSnapshot *)plat_mem_zeroed(sizeof(EvcbSnapshot) * kEvcbRingSize);
  s_evcb_ring_seq = s_evcb_ring_entry_count = s_evcb_ring_exit_count = s_evcb_unwound_count = 0;
  s_evcb_pending_active = false;
}

// Adds a control-register record with just these two values, and allocates the ring if this is the
// first. If that fails, nothing is recorded and the number does not move.
void debug_test_append_sio_ctrl_reg(uint32_t byte_seq, uint32_t value) {
  if (!lazy(s_sio_ctrl_reg_trace, kCtrlRegSize)) return;
  SioCtrlRegRecord &r = s_sio_ctrl_reg_trace[s_sio_ctrl_reg_trace_seq % kCtrlRegSize];
  // Clears whatever an earlier round left in the slot, so the fields not set below read as zero.
  r = SioCtrlRegRecord{};
  r.seq = s_sio_ctrl_reg_trace_seq++;
  r.byte_seq = byte_seq;
  r.value = value;
}

// Pairs each command name with its handler. The null pair marks the end of the table, so new
// commands belong above it.
const DebugCommand g_debug_pad_commands[] = {
    {"sio_state", handle_sio_state},
    {"pace_state", handle_pace_state},
    {"sio_burst_stats", handle_sio_burst_stats},
    {"sio_arm_audit", handle_sio_arm_audit},
    {"imask_trace", handle_imask_trace},
    {"sio_trace", handle_sio_trace},
    {"sio_trace_window", handle_sio_trace_window},
    {"sio_irq_dump", handle_sio_irq_dump},
    {"sio_irq_window", handle_sio_irq_window},
    {"sio_ctrl_reg_trace", handle_sio_ctrl_reg_trace},
    {"sio_ctrl_reg_window", handle_sio_ctrl_reg_window},
    {"sio_ctrl_reg_clear", handle_sio_ctrl_reg_clear},
    {"sio_pc_trace", handle_sio_pc_trace},
    {"sio_pc_window", handle_sio_pc_window},
    {"chain_trace", handle_chain_trace},
    {"mc_status", handle_mc_status},
    {"card_buffer_dump", handle_card_buffer_dump},
    {"card_txn_dump", handle_card_txn_dump},
    {"card_handoff", handle_card_handoff},
    {"card_trace_dump", handle_card_trace_dump},
    {"card_read_summary", handle_card_read_summary},
    {"card_read_summary_reset", handle_card_read_summary_reset},
    {"card_data_writes", handle_card_data_writes},
    {"card_data_writes_reset", handle_card_data_writes_reset},
    {"card_mgr_trace", handle_card_mgr_trace},
    {"card_mgr_clear", handle_card_mgr_clear},
    {"evcb_snapshot", handle_evcb_snapshot},
    {"evcb_walk_dump", handle_evcb_walk_dump},
    {"evcb_walk_stats", handle_evcb_walk_stats},
    {"set_input", handle_set_input},
    {"press", handle_press},
    {"clear_input", handle_clear_input},
    {"input_route_append", handle_input_route_append},
    {"input_route_start", handle_input_route_start},
    {"input_route_stop", handle_input_route_stop},
    {"input_route_clear", handle_input_route_clear},
    {"input_route_status", handle_input_route_status},
    {"pad_status", handle_pad_status},
    {"turbo", handle_turbo},
    {"turbo_state", handle_turbo_state},
    {nullptr, nullptr},
};

}  // extern "C"
