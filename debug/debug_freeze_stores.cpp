// The debug server's stores as the freeze dumps show them: one JSON array per store, [] while the
// server has not started (its stores are null) or a store holds nothing to show.
#include "debug/debug_commands.h"
#include "debug/debug_server_cmd.h"
#include "debug/debug_stores.h"
#include "debug/freeze_dump_stores.h"

// Writes the debug server's in-memory rings to an open dump, each as one JSON array with at most
// cap records. The frame history and the function entries are walked by record number, and a slot
// is printed only if its stored number is the expected one, so these two loops track their own
// separator. The other four dumps pass a per-record printer to a shared template, which writes the
// brackets, picks the slots and hands over the comma. A null file makes each dump return without
// output.
extern "C" void debug_server_freeze_dump_frame_history_json(FreezeDumpFile *f, uint32_t cap) {
  if (!f) return;
  const FrameHistoryRecord *h = debug_frame_history();
  const uint64_t count = h ? debug_frame_history_count() : 0;
  // The opening bracket goes out before the store is examined, so a missing or empty history still
  // gives a complete array.
  freeze_dump_puts(f, "[");
  if (count && cap) {
    uint64_t first = 0;
    const uint64_t n = freeze_dump_numbered_window(count, FRAME_HISTORY_SIZE, cap, &first);
    // Stays empty until a record is actually printed. Testing i against first would not do,
    // because the first frames of the window may be skipped and the array would then begin with a
    // comma.
    const char *sep = "";
    // i is a frame number, not a slot: frame 36005 is read from slot 5.
    for (uint64_t i = first; i < first + n; ++i) {
      const FrameHistoryRecord &r = h[i % FRAME_HISTORY_SIZE];
      // The record keeps only the low 32 bits of its frame number, so i is cut to match: frame
      // 4294967301 is stored as 5.
      if (r.frame != (uint32_t)i) continue;  // a slot not (yet) holding frame i
      // Same size as the record's field, so at most 31 characters and the terminator are kept. The
      // bound also ends the copy if the field holds no terminator.
      char func[sizeof r.last_func];
      size_t k = 0;
      // The unsigned cast matters where char is signed: a byte such as 0xC3 would otherwise be
      // negative, count as below 0x20 and turn into '?'.
      for (; k + 1 < sizeof func && r.last_func[k]; ++k)  // a byte that would break the JSON shows as '?'
        func[k] = (r.last_func[k] == '"' || r.last_func[k] == '\\' || (unsigned char)r.last_func[k] < 0x20)
                      ? '?' : r.last_func[k];
      func[k] = '\0';
      // Hexadecimal values are quoted because JSON has no hexadecimal numbers. The general
      // registers, diff_count and the memory snapshots are not written.
      freeze_dump_printf(f,
                         "%s{\"frame\":%u,\"verify\":%d,\"sr\":\"0x%08X\",\"cause\":\"0x%08X\",\"epc\":\"0x%08X\","
                         "\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"pad\":\"0x%04X\",\"sio_stat\":\"0x%04X\","
                         "\"sio_ctrl\":\"0x%04X\",\"dispatch_count\":%u,\"total_dispatches\":%llu,"
                         "\"disp\":{\"x\":%u,\"y\":%u,\"w\":%u,\"h\":%u,\"off\":%u},\"last_func\":\"%s\"}",
                         sep, r.frame, r.verify, r.cop0_sr, r.cop0_cause, r.cop0_epc, r.i_stat, r.i_mask,
                         r.pad_buttons, r.sio_stat, r.sio_ctrl, r.dispatch_count,
                         (unsigned long long)r.total_dispatches, r.disp_x, r.disp_y, r.disp_w, r.disp_h,
                         (unsigned)r.disp_disabled, func);
      sep = ",";
    }
  }
  freeze_dump_puts(f, "]");
}

namespace {

// A ring with a head: the window freeze_dump_ring_window gives, in ring order.
template <typename Rec, typename Write>
void ring_with_head(FreezeDumpFile *f, const Rec *ring, uint64_t counter, uint64_t slots, uint64_t head, uint32_t cap,
                    Write write) {
  if (!f) return;
  freeze_dump_puts(f, "[");
  if (ring) {
    uint64_t first = 0;
    const uint64_t n = freeze_dump_ring_window(counter, slots, head, cap, &first);
    // The window may run past the end of the ring: with 8 slots, first 6 and n 4, the slots read
    // are 6, 7, 0, 1. Choosing the comma by i requires write to print something for each record it
    // gets.
    for (uint64_t i = 0; i < n; ++i) write(ring[(first + i) % slots], i ? "," : "");
  }
  freeze_dump_puts(f, "]");
}

// Numbered records counter - n .. counter - 1 (n the smallest of counter, slots and cap), slot =
// number mod slots.
template <typename Rec, typename Write>
void last_numbers(FreezeDumpFile *f, const Rec *ring, uint64_t counter, uint64_t slots, uint32_t cap, Write write) {
  if (!f) return;
  freeze_dump_puts(f, "[");
  if (ring) {
    // With counter 10, 8 slots and cap 3, n is 3 and records 7, 8, 9 come from slots 7, 0, 1.
    // Since n never exceeds counter, the subtraction below cannot wrap.
    uint64_t n = counter < slots ? counter : slots;
    if (cap < n) n = cap;
    // Oldest first. The stored number is not compared with the expected one here, so each slot in
    // the window is printed.
    for (uint64_t i = 0; i < n; ++i) write(ring[(counter - n + i) % slots], i ? "," : "");
  }
  freeze_dump_puts(f, "]");
}

}  // namespace

extern "C" {

void debug_server_freeze_dump_wtrace_all_json(FreezeDumpFile *f, uint32_t cap) {
  ring_with_head(f, s_wtrace_all, s_wtrace_all_seq, WTRACE_ALL_SIZE, s_wtrace_all_head, cap,
                 [f](const WriteAllRecord &r, const char *sep) {
                   // The field is new_ because new is a C++ keyword; the JSON key drops the
                   // underscore.
                   freeze_dump_printf(f,
                                      "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"new\":\"0x%08X\",\"pc\":\"0x%08X\","
                                      "\"ra\":\"0x%08X\",\"frame\":%u,\"w\":%u}",
                                      sep, (unsigned long long)r.seq, r.addr, r.new_, r.pc, r.ra, r.frame,
                                      (unsigned)r.w);
                 });
}

void debug_server_freeze_dump_wtrace_json(FreezeDumpFile *f, uint32_t cap) {
  ring_with_head(f, s_wtrace, s_wtrace_seq, WTRACE_SIZE, s_wtrace_head, cap,
                 [f](const WriteTraceRecord &r, const char *sep) {
                   // Arguments must stay in the order of the keys, so a new key needs its argument
                   // at the same position.
                   freeze_dump_printf(
                       f,
                       "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"old\":\"0x%08X\",\"new\":\"0x%08X\",\"ra\":\"0x%08X\","
                       "\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"cpu_pc\":\"0x%08X\",\"sp\":\"0x%08X\",\"v0\":\"0x%08X\","
                       "\"v1\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\","
                       "\"t0\":\"0x%08X\",\"t1\":\"0x%08X\",\"frame\":%u,\"w\":%u}",
                       sep, (unsigned long long)r.seq, r.addr, r.old, r.new_, r.ra, r.func, r.pc, r.cpu_pc, r.sp, r.v0,
                       r.v1, r.a0, r.a1, r.a2, r.a3, r.t0, r.t1, r.frame, (unsigned)r.w);
                 });
}

void debug_server_freeze_dump_thread_trace_json(FreezeDumpFile *f, uint32_t cap) {
  last_numbers(f, s_thread_trace, s_thread_trace_seq, THREAD_TRACE_SIZE, cap,
               [f](const ThreadTraceEntry &r, const char *sep) {
                 // The kind is written both as a number and as a name. The name goes between the
                 // quotes unescaped, so thread_kind_name must return text that is valid inside a
                 // JSON string.
                 freeze_dump_printf(
                     f,
                     "%s{\"seq\":%llu,\"kind\":%u,\"name\":\"%s\",\"current_tcb\":\"0x%08X\",\"target_tcb\":\"0x%08X\","
                     "\"current_state\":\"0x%08X\",\"target_state\":\"0x%08X\",\"target_pc\":\"0x%08X\","
                     "\"func\":\"0x%08X\",\"store_pc\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"a0\":\"0x%08X\","
                     "\"a1\":\"0x%08X\",\"sr\":\"0x%08X\",\"epc\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%08X\","
                     "\"frame\":%u,\"in_exc\":%u}",
                     sep, (unsigned long long)r.seq, r.kind, thread_kind_name(r.kind), r.current_tcb, r.target_tcb,
                     r.current_state, r.target_state, r.target_pc, r.func, r.store_pc, r.ra, r.sp, r.a0, r.a1, r.sr,
                     r.epc, r.istat, r.imask, r.frame, (unsigned)r.in_exc);
               });
}

void debug_server_freeze_dump_restore_trace_json(FreezeDumpFile *f, uint32_t cap) {
  last_numbers(f, s_restore_trace, s_restore_trace_seq, RESTORE_TRACE_SIZE, cap,
               [f](const RestoreTraceEntry &r, const char *sep) {
                 // As in the thread trace, the name from restore_kind_name is not escaped.
                 freeze_dump_printf(
                     f,
                     "%s{\"seq\":%llu,\"kind\":%u,\"name\":\"%s\",\"jmp\":%u,\"target\":\"0x%08X\",\"cpu_pc\":\"0x%08X\","
                     "\"func\":\"0x%08X\",\"store_pc\":\"0x%08X\",\"byte_seq\":%u,\"ra\":\"0x%08X\",\"sp\":\"0x%08X\","
                     "\"sr\":\"0x%08X\",\"epc\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%08X\",\"frame\":%u,"
                     "\"in_exc\":%u}",
                     sep, (unsigned long long)r.seq, r.kind, restore_kind_name(r.kind), r.jmp, r.target, r.cpu_pc,
                     r.func, r.store_pc, r.byte_seq, r.ra, r.sp, r.sr, r.epc, r.istat, r.imask, r.frame,
                     (unsigned)r.in_exc);
               });
}

void debug_server_freeze_dump_fn_entry_json(FreezeDumpFile *f, uint32_t cap) {
  if (!f) return;
  freeze_dump_puts(f, "[");
  // An absent ring, no entries or a zero cap skips the window calculation and leaves an empty
  // array.
  if (s_fn_entry && s_fn_entry_seq && cap) {
    uint64_t first = 0;
    const uint64_t n = freeze_dump_numbered_window(s_fn_entry_seq, FN_TRACE_RING_SIZE, cap, &first);
    const char *sep = "";
    for (uint64_t i = first; i < first + n; ++i) {
      const FnEntryRecord &r = s_fn_entry[i % FN_TRACE_RING_SIZE];
      // seq is compared at full width, without the cast the frame history needs. A skipped entry
      // leaves sep alone, so the commas stay right.
      if (r.seq != i) continue;
      freeze_dump_printf(f,
                         "%s{\"seq\":%llu,\"func\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
                         "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"t1\":\"0x%08X\",\"frame\":%u}",
                         sep, (unsigned long long)r.seq, r.func, r.ra, r.a0, r.a1, r.a2, r.a3, r.t1, r.frame);
      sep = ",";
    }
  }
  freeze_dump_puts(f, "]");
}

}  // extern "C"
