// The debug server's CPU, BIOS and thread commands: dispatch misses and records, the
// function-entry trace, the server's own function entry and exit tracer, BIOS calls, the HLE
// ring, the BIOS image, the kernel-body bless counts and the thread traces.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/bios/bios_hle.h"
#include "core/bus/memory.h"
#include "core/cpu/OpenBIOS_dispatch.h"
#include "core/cpu/psx_fiber.h"
#include "core/env_switches.h"
#include "core/psx_bios_backend.h"
#include "debug/debug_commands.h"
#include "debug/debug_reply_text.h"
#include "debug/debug_server_cmd.h"
#include "debug/debug_stores.h"
#include "debug/dispatch_trace_internal.h"
#include "debug/fntrace.h"
#include "platform/platform.h"

using namespace debugtext;

extern "C" {
// Four rings share one scheme: a pointer to the slots, then a 64-bit number that the next record
// will take. Record s sits in slot s & (size - 1), which works as a wrap only while the size is a
// power of two: with 8 slots, record 10 would sit in slot 2. The newest record is number seq - 1,
// and once the ring has wrapped the oldest is seq minus the size.
FnEntryRecord *s_fn_entry;
uint64_t s_fn_entry_seq;
FnExitRecord *s_fn_exit;
uint64_t s_fn_exit_seq;
// Null until the first append, unlike the function rings, which debug_cpu_stores_init takes up
// front. A reader has to test the pointer before it indexes, even if the number is above zero.
ThreadTraceEntry *s_thread_trace;
uint64_t s_thread_trace_seq;
RestoreTraceEntry *s_restore_trace;
uint64_t s_restore_trace_seq;
}

namespace {

int s_fn_stack_top;
uint64_t s_fn_unmatched_returns, s_fn_stack_overflows, s_fn_tail_calls, s_fn_direct_seen, s_fn_direct_no_cpu,
    s_fn_direct_filtered;
uint32_t s_fn_trace_filter_lo = 0, s_fn_trace_filter_hi = 0xFFFFFFFFu;
int s_fn_trace_active;

constexpr uint32_t kDispatchSet = 4096;
// Open-addressed set of addresses. The slot comes from the address divided by 4, and a clash moves
// on to the next slot. Entries are not removed one by one, so an empty slot ends a search.
uint32_t s_dispatch_unique[kDispatchSet];  // 0: empty; nothing fills it in the product

void ack(int id) { debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id); }
uint64_t min64(uint64_t a, uint64_t b) { return a < b ? a : b; }
uint64_t max64(uint64_t a, uint64_t b) { return a > b ? a : b; }

// The thread and restore traces exist for the whole run; their memory is taken on first use.
template <typename T>
T *lazy(T *&p, uint32_t n) {
  // The pointer comes in by reference, so the global itself is set and later calls return the same
  // block. If no memory was had it stays null, the caller sees null, and the next call tries
  // again.
  if (!p) p = (T *)plat_mem_zeroed(sizeof(T) * n);
  return p;
}

// ---- dispatch records ---------------------------------------------------------------------------

void summary(int id, Text &t) {
  // The header is written before the table is torn down below, so the unique count is the one from
  // before the recount.
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"unique\":%d,\"summary\":[", id, (unsigned long long)s_unknown_seq,
        s_unknown_unique_count);
  // Selection by repeated maximum: each pass finds the largest count left, prints it and zeroes it
  // so that the next pass skips it. Counts 5, 9 and 2 come out as 9, 5, 2. On a tie the earlier
  // slot wins, because the test is strictly greater. The listing ends after 200 entries, when no
  // count is left, or 128 bytes before the end of the 2 MiB buffer.
  for (int listed = 0; listed < 200 && t.len <= 0x1FFF80; ++listed) {
    UnknownHitSlot *best = nullptr;
    for (UnknownHitSlot &s : s_unknown_unique)
      if (s.phys != 0 && s.count > 0 && (!best || s.count > best->count)) best = &s;
    if (!best) break;
    t.add("%s{\"phys\":\"0x%08X\",\"count\":%llu}", sep(listed == 0), best->phys, (unsigned long long)best->count);
    best->count = 0;
  }
  // The table is counted again from the records still in the ring.
  for (UnknownHitSlot &s : s_unknown_unique) s.phys = 0;
  // Listing has used up the counts, so the table is rebuilt. The unique count is set to 0 before
  // the recount and then to the number of records for which unknown_hit_count returned non-zero.
  // Asking for a summary therefore changes state: afterwards the counts cover the records still in
  // the ring, not the whole run.
  s_unknown_unique_count = 0;
  const uint64_t stored = min64(s_unknown_seq, UNKNOWN_RING_SIZE);
  int taken = 0;
  for (uint64_t n = s_unknown_seq - stored; n < s_unknown_seq; ++n)
    if (const UnknownDispatchRecord *r = unknown_record_at(n)) taken += unknown_hit_count(r->phys) ? 1 : 0;
  s_unknown_unique_count = taken;
  t.close("]}\n");
}

// Two replies in one command. With tail missing or below 1 it sends the summary by address; with a
// positive tail it lists that many of the newest records, oldest first.
void handle_unknown_dispatch_log(int id, const char *line) {
  const int tail = json_get_int(line, "tail", 0);
  // Capped by the ring size and by what has been recorded: tail 50 after 20 misses gives 20. It
  // must not exceed s_unknown_seq, because the loop below starts at s_unknown_seq - n in unsigned
  // arithmetic.
  const uint64_t n = tail < 1 ? 0 : min64(min64((uint64_t)tail, UNKNOWN_RING_SIZE), min64(s_unknown_seq, UNKNOWN_RING_SIZE));
  // A whole ring of entries (about 130 bytes each) does not fit 2 MiB: the buffer grows to hold
  // every entry asked for.
  const size_t size = n * 160 + 256 > (2u << 20) ? n * 160 + 256 : (2u << 20);
  // The loop stops starting entries 256 bytes before the end, which leaves room for one more entry
  // and the closing text.
  const size_t limit = size - 256;
  Text t;
  if (!t.alloc(size, 64)) return debug_server_send_error(id, "oom");
  if (tail < 1) {
    summary(id, t);
    return debug_server_send_line(t.buf);
  }
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"unique\":%d,\"tail\":%d,\"entries\":[", id,
        (unsigned long long)s_unknown_seq, s_unknown_unique_count, (int)n);
  for (uint64_t s = s_unknown_seq - n; s < s_unknown_seq && t.len <= limit; ++s) {
    const UnknownDispatchRecord *r = unknown_record_at(s);
    if (!r) break;
    t.add("%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"phys\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
          "\"frame\":%u}",
          sep(s == s_unknown_seq - n), (unsigned long long)r->seq, r->addr, r->phys, r->ra, r->a0, r->a1, r->frame);
  }
  t.close("]}\n");
  debug_server_send_line(t.buf);
}

void handle_dispatch_stats(int id, const char *) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"static_hits\":%llu,\"miss_total\":%llu,\"miss_unique\":%d}", id,
                        (unsigned long long)g_dispatch_static_hits, (unsigned long long)s_unknown_seq,
                        s_unknown_unique_count);
}

// Looks an address up with the same probe order as debug_test_dispatch_set_add; the two must
// change together. For 0x80010004 the address divided by 4 is 0x20004001, and modulo 4096 that
// gives slot 1. 0x80014004 also starts at slot 1, so whichever was added second is found in slot
// 2, if that was free. A missing addr leaves 0, which is reported as not found.
void handle_dispatch_check(int id, const char *line) {
  unsigned long long v = 0;
  get_number_text(line, "addr", &v);
  const uint32_t addr = (uint32_t)v;
  bool found = false;
  // 0 marks an empty slot, so the address 0 is never held.
  for (uint32_t k = 0; addr != 0 && k < kDispatchSet; ++k) {
    const uint32_t held = s_dispatch_unique[((addr >> 2) + k) % kDispatchSet];
    // An empty slot proves the address absent, since an insert would have stopped here. Without
    // this test a miss would walk all 4096 slots.
    if (held == 0) break;
    if (held == addr) {
      found = true;
      break;
    }
  }
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"addr\":\"0x%08X\",\"found\":%s,\"total\":%llu}\n", id, addr,
                        found ? "true" : "false", 0ull);
}

void handle_dispatch_tail(int id, const char *line) {
  (void)json_get_int(line, "count", 0);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%d,\"addrs\":[", id, 0ull, 0);
  debug_server_send_line("]}\n");
}

// ---- function-entry trace -------------------------------------------------------------------------

void handle_fntrace_arm(int id, const char *line) {
  uint32_t target = 0;
  if (!debug_get_addr(line, "target", &target)) return debug_server_send_error(id, "missing target");
  // Target 0 is a request to disarm: it clears the armed targets and gets the plain reply, without
  // the target and armed fields.
  if (target == 0) {
    fntrace_arm_clear();
    return ack(id);
  }
  fntrace_arm(target);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"target\":\"0x%08X\",\"armed\":%u}", id, target, fntrace_arm_count());
}

void handle_fntrace_arm_clear(int id, const char *) {
  fntrace_arm_clear();
  ack(id);
}

void handle_fntrace_armed(int id, const char *) {
  Text t;
  if (!t.alloc(2048, 4)) return debug_server_send_error(id, "oom");
  const uint32_t n = fntrace_arm_count();
  t.add("{\"id\":%d,\"ok\":true,\"count\":%u,\"targets\":[", id, n);
  for (uint32_t i = 0; i < n; ++i) t.add("%s\"0x%08X\"", sep(i == 0), fntrace_arm_get(i));
  t.close("]}");
  debug_server_send_line(t.buf);
}

void handle_fntrace_clear(int id, const char *) {
  fntrace_clear();
  ack(id);
}

// Lists function entries whose target lies in a range. A sequence bound in the request selects a
// forward walk through that window; with neither bound the stored range is walked with the reverse
// flag set, so the count limit is spent on the newest matches.
void handle_fntrace_dump(int id, const char *line) {
  uint32_t target_lo = 0, target_hi = 0xFFFFFFFFu;
  debug_get_addr(line, "target_lo", &target_lo);
  debug_get_addr(line, "target_hi", &target_hi);
  unsigned long long seq_lo = 0, seq_hi = 0;
  const bool has_lo = get_number_text(line, "seq_lo", &seq_lo);
  const bool has_hi = get_number_text(line, "seq_hi", &seq_hi);
  const int count = clamp(json_get_int(line, "count", 256), 1, 4194304);
  // Read once, so that the header, the window and the walk agree on where the trace ends.
  const uint64_t total = g_fntrace_seq;
  const uint64_t available = min64(total, FNTRACE_RING_SIZE);
  const uint64_t oldest = total - available;
  const bool forward = has_lo || has_hi;
  uint64_t lo = 0, hi = 0;
  if (forward) {
    // An upper bound of 0 or beyond the total is replaced by the total. The lower bound is raised
    // to the oldest stored record and then held at or below hi. With 100 records, seq_lo 40 and
    // seq_hi 500 give 40 to 100, and seq_lo 150 gives an empty window at 100. Without bounds both
    // stay 0 in the reply, though the walk covers the stored range.
    hi = has_hi && seq_hi >= 1 && seq_hi <= total ? seq_hi : total;
    lo = min64(max64(has_lo ? seq_lo : 0, oldest), hi);
  }
  Text t;
  if (!t.alloc(4u << 20, 64)) return debug_server_send_error(id, "oom");
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"seq_lo\":%llu,\"seq_hi\":%llu,\"target_lo\":\"0x%08X\","
        "\"target_hi\":\"0x%08X\",\"armed\":%u,\"entries\":[",
        id, (unsigned long long)total, (unsigned long long)available, (unsigned long long)lo, (unsigned long long)hi,
        target_lo, target_hi, fntrace_arm_count());
  int emitted = 0;
  auto visit = [&](uint64_t s) {
    const FntraceEntry &e = g_fntrace_ring[s & (FNTRACE_RING_SIZE - 1)];
    // The range includes target_lo and excludes target_hi. Records that fail do not count towards
    // the limit, so a narrow range can search the whole window.
    if (e.target < target_lo || e.target >= target_hi) return;
    t.add("%s{\"seq\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\","
          "\"a3\":\"0x%08X\",\"s3\":\"0x%08X\",\"sp\":\"0x%08X\",\"frame\":%u}",
          sep(emitted == 0), (unsigned long long)s, e.target, e.ra, e.a0, e.a1, e.a2, e.a3, e.s3, e.sp, e.frame);
    ++emitted;
  };
  // The count may be as high as 4194304, but the text also has to fit: no entry is started within
  // the last 256 bytes of the 4 MiB buffer. The emitted figure at the end tells the client how
  // many it got.
  walk_numbers(forward ? lo : oldest, forward ? hi : total, !forward,
               [&] { return emitted < count && t.len <= 0x3FFF00; }, visit);
  char close[48];
  std::snprintf(close, sizeof close, "],\"emitted\":%d}\n", emitted);
  t.close(close);
  debug_server_send_line(t.buf);
}

// disp_ring and sp_ring: the last n records of a ring of the function-entry trace, oldest first,
// in a buffer of per bytes an entry; no entry is started once n * per + margin bytes are written.
template <typename Entry>
void last_records(int id, uint64_t total, uint64_t n, size_t per, size_t margin, Entry entry) {
  // n must not exceed total, or total - n wraps; both callers take the minimum first. With total
  // 1000 and n 64 the records are 936 to 999. If n is 0 the loop does not run and the list is
  // empty.
  Text t;
  if (!t.alloc(n * per + 256, 4)) return debug_server_send_error(id, "oom");
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, (unsigned long long)total);
  for (uint64_t s = total - n; s < total && t.len < n * per + margin; ++s) entry(t, sep(s == total - n), s);
  t.close("]}");
  debug_server_send_line(t.buf);
}

void handle_disp_ring(int id, const char *line) {
  const uint64_t count = (uint64_t)clamp(json_get_int(line, "count", 64), 1, 128);
  const uint64_t total = g_disp_tail_seq;
  last_records(id, total, min64(min64(count, total), DISP_TAIL_SIZE), 130, 56, [](Text &t, const char *c, uint64_t s) {
    const DispatchTailEntry &e = g_disp_tail[s & (DISP_TAIL_SIZE - 1)];
    t.add("%s{\"seq\":%llu,\"cycle\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\"}", c,
          (unsigned long long)s, (unsigned long long)e.cycle, e.target, e.ra, e.sp);
  });
}

void handle_sp_ring(int id, const char *line) {
  const uint64_t count = (uint64_t)clamp(json_get_int(line, "count", 64), 1, 512);
  const uint64_t total = g_spdom_seq;
  last_records(id, total, min64(min64(count, total), SPDOM_RING_SIZE), 200, 0, [](Text &t, const char *c, uint64_t s) {
    const StackDomainEntry &e = g_spdom_ring[s & (SPDOM_RING_SIZE - 1)];
    t.add("%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"prev_sp\":\"0x%08X\",\"new_sp\":\"0x%08X\","
          "\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"tcb\":\"0x%08X\"}",
          c, (unsigned long long)e.seq, (unsigned long long)e.cycle, e.frame, e.prev_sp, e.new_sp, e.target, e.ra,
          e.tcb);
  });
}

// ---- the function tracer ---------------------------------------------------------------------------

void handle_fn_filter(int id, const char *line) {
  // The bounds are read straight into the live filter, so a bound left out of the request keeps
  // its earlier value. The tracer is marked active even when neither is given.
  debug_get_addr(line, "lo", &s_fn_trace_filter_lo);
  debug_get_addr(line, "hi", &s_fn_trace_filter_hi);
  s_fn_trace_active = 1;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"active\":%d}\n", id,
                        s_fn_trace_filter_lo, s_fn_trace_filter_hi, 1);
}

void handle_fn_disable(int id, const char *) {
  s_fn_trace_active = 0;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"active\":0}\n", id);
}

// Shared by fn_clear and the start-up code. Both sequence numbers go back to 0 together with the
// stack depth. The filter and the active flag are left alone.
void fn_counters_zero() {
  s_fn_entry_seq = s_fn_exit_seq = 0;
  s_fn_stack_top = 0;
  s_fn_unmatched_returns = s_fn_stack_overflows = s_fn_tail_calls = 0;
  s_fn_direct_seen = s_fn_direct_no_cpu = s_fn_direct_filtered = 0;
}

void handle_fn_clear(int id, const char *) {
  fn_counters_zero();
  // A ring that was not allocated gives a size of 0, so no bytes are asked to be cleared behind a
  // null pointer.
  plat_mem_rezero(s_fn_entry, sizeof(FnEntryRecord) * FN_TRACE_RING_SIZE * (s_fn_entry ? 1 : 0));
  plat_mem_rezero(s_fn_exit, sizeof(FnExitRecord) * FN_TRACE_RING_SIZE * (s_fn_exit ? 1 : 0));
  ack(id);
}

void handle_fn_stats(int id, const char *) {
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"entry_total\":%llu,\"exit_total\":%llu,\"stack_top\":%d,\"unmatched_returns\":%llu,"
      "\"stack_overflows\":%llu,\"tail_calls\":%llu,\"entry_capacity\":%llu,\"exit_capacity\":%llu,"
      "\"filter_lo\":\"0x%08X\",\"filter_hi\":\"0x%08X\",\"active\":%d,\"direct_seen\":%llu,\"direct_no_cpu\":%llu,"
      "\"direct_filtered\":%llu}\n",
      id, (unsigned long long)s_fn_entry_seq, (unsigned long long)s_fn_exit_seq, s_fn_stack_top,
      (unsigned long long)s_fn_unmatched_returns, (unsigned long long)s_fn_stack_overflows,
      (unsigned long long)s_fn_tail_calls, (unsigned long long)FN_TRACE_RING_SIZE,
      (unsigned long long)FN_TRACE_RING_SIZE, s_fn_trace_filter_lo, s_fn_trace_filter_hi, s_fn_trace_active,
      (unsigned long long)s_fn_direct_seen, (unsigned long long)s_fn_direct_no_cpu,
      (unsigned long long)s_fn_direct_filtered);
}

struct FnWindow {
  uint64_t seq_lo, seq_hi;
  uint32_t addr_lo, addr_hi;
  int count;
};

FnWindow fn_dump_parse(const char *line, uint64_t total) {
  // By default the window covers the last 1048576 sequence numbers: total 2000000 starts at
  // 951424, total 500 starts at 0. The caller's own bounds are taken unchecked here, and fn_dump
  // fits them to the ring.
  FnWindow w{total >= 1048576 ? total - 1048576 : 0, total, 0, 0xFFFFFFFFu, 256};
  unsigned long long v;
  if (get_number_text(line, "seq_lo", &v)) w.seq_lo = v;
  if (get_number_text(line, "seq_hi", &v)) w.seq_hi = v;
  debug_get_addr(line, "addr_lo", &w.addr_lo);
  debug_get_addr(line, "addr_hi", &w.addr_hi);
  w.count = clamp(json_get_int(line, "count", 256), 1, 2048);
  return w;
}

// fn_entry_dump and fn_exit_dump: the window clamped to the stored records, one entry per slot
// whose function passes the address range.
template <typename Rec, typename Entry>
void fn_dump(int id, const char *line, const Rec *ring, uint64_t total, size_t per_entry, Entry entry) {
  if (!ring) return debug_server_send_error(id, "not initialized");
  FnWindow w = fn_dump_parse(line, total);
  const uint64_t oldest = total > FN_TRACE_RING_SIZE ? total - FN_TRACE_RING_SIZE : 0;
  // Numbers below oldest have been overwritten, and those from total on are not written yet, so
  // both ends are pulled in before a slot is read. A seq_lo above the total leaves lo above hi,
  // and the loop then yields an empty list.
  w.seq_lo = max64(w.seq_lo, oldest);
  w.seq_hi = min64(w.seq_hi, total);
  Text t;
  const size_t size = (size_t)w.count * per_entry + 256;
  if (!t.alloc(size, 4)) return debug_server_send_error(id, "oom");
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"seq_lo\":%llu,\"seq_hi\":%llu,\"entries\":[", id,
        (unsigned long long)total, (unsigned long long)oldest, (unsigned long long)w.seq_lo,
        (unsigned long long)w.seq_hi);
  int emitted = 0;
  // Runs oldest first and stops at the end of the window, at the requested count, or when less
  // than a full per_entry block is left. per_entry must therefore cover the longest text the entry
  // function writes. The extra 256 bytes in the size hold the header and the closing text.
  for (uint64_t s = w.seq_lo; s < w.seq_hi && emitted < w.count && t.len + per_entry < size; ++s) {
    const Rec &r = ring[s & (FN_TRACE_RING_SIZE - 1)];
    // addr_lo is included and addr_hi is not. A skipped record uses up none of the count.
    if (r.func < w.addr_lo || r.func >= w.addr_hi) continue;
    entry(t, sep(emitted == 0), r);
    ++emitted;
  }
  send_emitted(t, emitted);
}

void handle_fn_entry_dump(int id, const char *line) {
  fn_dump(id, line, s_fn_entry, s_fn_entry_seq, 640, [](Text &t, const char *s, const FnEntryRecord &r) {
    t.add("%s{\"seq\":%llu,\"func\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\","
          "\"a3\":\"0x%08X\",\"t1\":\"0x%08X\",\"s0\":\"0x%08X\",\"s1\":\"0x%08X\",\"s2\":\"0x%08X\",\"s3\":\"0x%08X\","
          "\"depth\":%u,\"frame\":%u,\"exit_seq\":%llu}",
          s, (unsigned long long)r.seq, r.func, r.ra, r.a0, r.a1, r.a2, r.a3, r.t1, r.s0, r.s1, r.s2, r.s3, r.depth,
          r.frame, (unsigned long long)r.exit_seq);
  });
}

void handle_fn_exit_dump(int id, const char *line) {
  fn_dump(id, line, s_fn_exit, s_fn_exit_seq, 512, [](Text &t, const char *s, const FnExitRecord &r) {
    t.add("%s{\"seq\":%llu,\"entry_seq\":%llu,\"func\":\"0x%08X\",\"v0\":\"0x%08X\",\"v1\":\"0x%08X\",\"depth\":%u,"
          "\"frame\":%u}",
          s, (unsigned long long)r.seq, (unsigned long long)r.entry_seq, r.func, r.v0, r.v1, r.depth, r.frame);
  });
}

// The short form of fn_entry_dump: the newest records without an address range or window, oldest
// first, and without the depth and exit_seq fields.
void handle_fn_entry_tail(int id, const char *line) {
  if (!s_fn_entry) return debug_server_send_error(id, "not initialized");
  const uint64_t count = (uint64_t)clamp(json_get_int(line, "count", 64), 1, 256);
  const uint64_t total = s_fn_entry_seq;
  const uint64_t oldest = total > FN_TRACE_RING_SIZE ? total - FN_TRACE_RING_SIZE : 0;
  // A count that covers the whole trace starts at 0, which also keeps total - count from wrapping.
  // Otherwise the start is total - count, but not before the oldest stored record: count 64 of
  // 1000 starts at 936.
  const uint64_t start = count >= total ? 0 : max64(total - count, oldest);
  Text t;
  if (!t.alloc(count * 512 + 256, 4)) return debug_server_send_error(id, "oom");
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, (unsigned long long)total);
  int emitted = 0;
  for (uint64_t s = start; s < total && t.len < count * 512 - 256; ++s) {
    const FnEntryRecord &r = s_fn_entry[s & (FN_TRACE_RING_SIZE - 1)];
    // Prints a slot only when the number stored in it is the one expected there, so a slot holding
    // some other record is left out and the reply can have fewer entries than asked for.
    if (r.seq != s) continue;
    t.add("%s{\"seq\":%llu,\"func\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\","
          "\"a3\":\"0x%08X\",\"t1\":\"0x%08X\",\"s0\":\"0x%08X\",\"s1\":\"0x%08X\",\"s2\":\"0x%08X\",\"s3\":\"0x%08X\","
          "\"frame\":%u}",
          sep(emitted == 0), (unsigned long long)r.seq, r.func, r.ra, r.a0, r.a1, r.a2, r.a3, r.t1, r.s0, r.s1, r.s2,
          r.s3, r.frame);
    ++emitted;
  }
  send_emitted(t, emitted);
}

// ---- BIOS ------------------------------------------------------------------------------------------

void handle_bioscall_dump(int id, const char *line) {
  const int tail = json_get_int(line, "tail", 0);
  const int index = json_get_int(line, "index", -1);
  unsigned long long table = 0;
  const bool any_table = !get_number_text(line, "table", &table);
  auto match = [&](uint32_t tb, uint32_t ix) {
    // A negative or missing index matches every function, and a missing table matches every table.
    // Table 0 given in the request is a real filter, which is why its presence is kept apart from
    // its value.
    return (index < 0 || (uint32_t)index == ix) && (any_table || (uint32_t)table == tb);
  };
  Text t;
  if (!t.alloc(2u << 20, 64)) return debug_server_send_error(id, "oom");
  if (tail < 1) {
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"unique\":%d,\"counts\":[", id, (unsigned long long)s_bioscall_seq,
          s_bioscall_unique_count);
    bool first = true;
    for (const BiosCallHitSlot &s : s_bioscall_unique) {
      if (s.count == 0 || !match(s.table, s.index)) continue;
      if (t.len > 0x1FFF00) break;
      t.add("%s{\"table\":\"0x%08X\",\"index\":%u,\"count\":%llu}", sep(first), s.table, s.index,
            (unsigned long long)s.count);
      first = false;
    }
  } else {
    // The tail is cut out before the filter is applied. Tail 100 with an index looks at the last
    // 100 calls and lists those that match, which may be none.
    const uint64_t n = min64(min64((uint64_t)tail, BIOSCALL_RING_SIZE), min64(s_bioscall_seq, BIOSCALL_RING_SIZE));
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"tail\":%d,\"entries\":[", id, (unsigned long long)s_bioscall_seq,
          (int)n);
    bool first = true;
    for (uint64_t s = s_bioscall_seq - n; s < s_bioscall_seq && s_bioscall_ring; ++s) {
      const BiosCallRecord &r = s_bioscall_ring[s & (BIOSCALL_RING_SIZE - 1)];
      if (!match(r.table, r.index)) continue;
      // Tested after the filter and before writing, so the last 512 bytes stay free for one entry
      // and the closing text. The counts form above keeps 256 bytes, as its entries are shorter.
      if (t.len > 0x1FFE00) break;
      t.add("%s{\"seq\":%llu,\"table\":\"0x%08X\",\"index\":%u,\"func\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
            "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"ra\":\"0x%08X\",\"current_func\":\"0x%08X\",\"in_exc\":%u,"
            "\"frame\":%u}",
            sep(first), (unsigned long long)r.seq, r.table, r.index, r.func, r.a0, r.a1, r.a2, r.a3, r.ra,
            r.current_func, (unsigned)r.in_exc, r.frame);
      first = false;
    }
  }
  t.close("]}\n");
  debug_server_send_line(t.buf);
}

void handle_bios_info(int id, const char *) {
  const PsxBiosImage &b = psx_bios_image;
  char name[1024], sha[1024];
  json_escape_string(name, b.name);
  json_escape_string(sha, b.sha256);
  // The checksum of the BIOS now in memory. It is compared with the word sum in the image
  // description, and match is 1 when they are equal; both values are sent so that a mismatch can
  // be seen.
  const uint32_t loaded = memory_get_bios_checksum();
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"image_id\":\"%s\",\"sha256\":\"%s\",\"crc32\":\"%08X\",\"size\":%u,\"bundled\":%d,"
      "\"kbless_ram_lo\":\"0x%X\",\"kbless_ram_hi\":\"0x%X\",\"kbless_rom_off\":\"0x%X\",\"shell_entry_phys\":\"0x%X\","
      "\"deliver_event_ret\":\"0x%X\",\"image_wordsum\":\"%08X\",\"loaded_wordsum\":\"%08X\",\"match\":%d}\n",
      id, name, sha, b.second_checksum, b.rom_size, (int)b.built_in, b.kernel_window_start, b.kernel_window_end,
      b.kernel_rom_offset, b.shell_entry, b.deliver_event_anchor, b.rom_word_sum, loaded,
      b.rom_word_sum == loaded ? 1 : 0);
}

// Without a positive tail this reports the backend and boot settings, even if since, fn or route
// is given. A client that polls with since must send a tail as well, though its value then does
// not limit the list.
void handle_hle_dump(int id, const char *line) {
  const int tail = json_get_int(line, "tail", 0);
  const int fn = json_get_int(line, "fn", -1);
  const int route = json_get_int(line, "route", -1);
  const int since = json_get_int(line, "since", -1);
  const uint64_t total = psx_hle_ring_seq();
  if (tail <= 0) {
    char backend[1024];
    json_escape_string(backend, psx_bios_hle_backend_name());
    return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"backend\":\"%s\",\"boot_skip\":%d,\"boot_turbo_active\":%d,"
                                 "\"total\":%llu}\n",
                                 id, backend, (int)psx_bios_hle_boot_skip_enabled(), psx_bios_hle_boot_turbo_active(),
                                 (unsigned long long)total);
  }
  uint64_t start;
  // Three cases. Without since, the last tail entries are taken. A since that has already fallen
  // out of the ring is moved up to the oldest entry held. Any other since is used as it is, and
  // one at or beyond the total gives an empty list. A client can pass the last total as its next
  // since to go on where it stopped.
  if (since < 0) start = total - min64(min64(total, PSX_HLE_RING_SIZE), (uint64_t)tail);
  else if ((uint64_t)since + PSX_HLE_RING_SIZE < total) start = total - PSX_HLE_RING_SIZE;
  else start = (uint64_t)since;
  Text t;
  if (!t.alloc(8u << 20, 64)) return debug_server_send_error(id, "oom");
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"start\":%llu,\"entries\":[", id, (unsigned long long)total,
        (unsigned long long)start);
  int truncated = 0;
  bool first = true;
  for (uint64_t s = start; s < total; ++s) {
    const PsxHleRingEntry *e = psx_hle_ring_entry(s);
    // Entries the ring does not return are skipped along with those that fail the fn or route
    // filter, so the listed numbers can have gaps.
    if (!e || (fn >= 0 && (uint32_t)fn != e->function) || (route >= 0 && route != e->outcome)) continue;
    // Reached for matching entries, so truncated is set to 1 only if an entry that belonged in the
    // reply was left out, not merely because the buffer is nearly full.
    if (t.len > 0x7FFE00) {
      truncated = 1;
      break;
    }
    t.add("%s{\"seq\":%llu,\"cycle\":%llu,\"cycle_last\":%llu,\"vec\":\"0x%X\",\"fn\":\"0x%02X\",\"a0\":\"0x%08X\","
          "\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"ra\":\"0x%08X\",\"v0\":\"0x%08X\",\"repeat\":%u,"
          "\"tcb\":\"0x%08X\",\"exc\":%u,\"route\":%u}",
          sep(first), (unsigned long long)e->seq, (unsigned long long)e->first_cycle,
          (unsigned long long)e->last_cycle, e->vector, e->function, e->a0, e->a1, e->a2, e->a3, e->ra, e->result,
          e->repeat, e->tcb, (unsigned)e->in_handler, (unsigned)e->outcome);
    first = false;
  }
  char close[48];
  std::snprintf(close, sizeof close, "],\"truncated\":%d}\n", truncated);
  t.close(close);
  debug_server_send_line(t.buf);
}

void handle_kernel_bless(int id, const char *) {
  // Zeroed first, so a field the call does not fill in is reported as 0.
  KernelBlessStats k{};
  psx_kernel_bless_stats(&k);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"entries\":%llu,\"clean\":%llu,\"mismatch\":%llu,\"native_hits\":%llu,"
                        "\"verifies\":%llu,\"invalidations\":%llu}",
                        id, (unsigned long long)k.entries, (unsigned long long)k.clean,
                        (unsigned long long)k.mismatch, (unsigned long long)k.native_hits,
                        (unsigned long long)k.verifies, (unsigned long long)k.invalidations);
}

// ---- BIOS threads ------------------------------------------------------------------------------------

void handle_thread_trace(int id, const char *line) {
  const int count = clamp(json_get_int(line, "count", 200), 0, 2048);
  const int newest = json_get_int(line, "newest", 0);
  unsigned long long seq_lo = 0, frame_lo = 0, frame_hi = 0xFFFFFFFFu, kind = 0, cur = 0, tgt = 0, tcb = 0;
  const bool has_seq = get_number_text(line, "seq_lo", &seq_lo);
  get_number_text(line, "frame_lo", &frame_lo);
  get_number_text(line, "frame_hi", &frame_hi);
  const bool has_kind = get_number_text(line, "kind", &kind);
  const bool has_cur = get_number_text(line, "current_tcb", &cur);
  const bool has_tgt = get_number_text(line, "target_tcb", &tgt);
  const bool has_tcb = get_number_text(line, "tcb", &tcb);
  const uint32_t flo = (uint32_t)frame_lo, fhi = (uint32_t)frame_hi;
  // Any filter widens the search below to the whole ring. If only the last count records were
  // searched, a filter could return nothing although older matches are stored.
  const bool filtered = has_kind || has_cur || has_tgt || has_tcb || flo != 0 || fhi != 0xFFFFFFFFu;
  const uint64_t total = s_thread_trace_seq;
  const uint64_t available = min64(total, THREAD_TRACE_SIZE);
  const uint64_t oldest = total - available;
  uint64_t n = min64((uint64_t)count, available);
  uint64_t start;
  if (has_seq) {
    // The start is held between the oldest record and the total, so total - start cannot wrap.
    // With 500 records, seq_lo 480 and count 200, n becomes 20 and the buffer is sized for that.
    start = min64(max64(seq_lo, oldest), total);
    n = min64(n, total - start);
  } else {
    start = filtered ? oldest : total - n;
  }
  Text t;
  const size_t size = n * 1152 + 256;
  if (!t.alloc(size, 64)) return debug_server_send_error(id, "oom");
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id, (unsigned long long)total,
        (unsigned long long)available);
  uint64_t emitted = 0;
  auto visit = [&](uint64_t s) {
    const ThreadTraceEntry &e = s_thread_trace[s & (THREAD_TRACE_SIZE - 1)];
    // Both frame bounds are included, unlike the address ranges of the function dumps, which leave
    // out their upper end.
    if (e.frame < flo || e.frame > fhi) return;
    if ((has_kind && e.kind != (uint32_t)kind) || (has_cur && e.current_tcb != (uint32_t)cur) ||
        (has_tgt && e.target_tcb != (uint32_t)tgt) ||
        (has_tcb && e.current_tcb != (uint32_t)tcb && e.target_tcb != (uint32_t)tcb))
      return;
    t.len = append_thread_entry(t.buf, t.len, size - 64, &e, emitted == 0);
    ++emitted;
  };
  if (s_thread_trace && n > 0) {
    // This is size - 1152, so an entry is started only with a full entry's space left. The n > 0
    // test above is needed, because the subtraction would wrap for n of 0.
    const size_t limit = n * 1152 - 896;
    // newest sets the reverse flag. Together with seq_lo it keeps the same window but spends the
    // count from its recent end.
    walk_numbers(newest ? max64(start, oldest) : start, total, newest != 0,
                 [&] { return emitted < n && t.len <= limit; }, visit);
  }
  char close[96];
  std::snprintf(close, sizeof close, "],\"emitted\":%d,\"oldest_seq\":%llu}", (int)emitted, (unsigned long long)oldest);
  t.close(close);
  debug_server_send_line(t.buf);
}

void handle_thread_trace_clear(int id, const char *) {
  // The memory is kept and cleared in place, with size 0 if no trace was ever taken. The number
  // restarts at 0, so sequence numbers a client remembers from before no longer apply.
  plat_mem_rezero(s_thread_trace, s_thread_trace ? sizeof(ThreadTraceEntry) * THREAD_TRACE_SIZE : 0);
  s_thread_trace_seq = 0;
  ack(id);
}

void handle_thread_ctx_ring(int id, const char *line) {
  const uint64_t count = (uint64_t)clamp(json_get_int(line, "count", 64), 0, 256);
  const uint64_t total = g_thread_ctx_seq;
  const uint64_t available = min64(total, PSX_THREAD_RING_SIZE);
  const uint64_t n = min64(count, available);
  Text t;
  if (!t.alloc(n * 240 + 256, 8)) return debug_server_send_error(id, "oom");
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id, (unsigned long long)total,
        (unsigned long long)available);
  // There is no length test in this loop: the longest entry is about 170 bytes and 240 are
  // reserved for each. A new field must stay within that or raise the figure.
  for (uint64_t s = total - n; s < total; ++s) {
    const PsxThreadCtxRecord &r = g_thread_ctx_ring[s & (PSX_THREAD_RING_SIZE - 1)];
    // The sequence number is cut to 32 bits here, while total in the header keeps its full width.
    // Any op other than 0 is shown as a restore.
    t.add("%s{\"seq\":%u,\"frame\":%u,\"op\":\"%s\",\"tcb\":\"0x%08X\",\"resume_pc\":\"0x%08X\",\"sp\":\"0x%08X\","
          "\"ra\":\"0x%08X\",\"sr\":\"0x%08X\",\"epc\":\"0x%08X\"}",
          sep(s == total - n), (uint32_t)s, r.frame, r.op == 0 ? "save" : "restore", r.tcb, r.pc, r.sp, r.ra, r.sr,
          r.epc);
  }
  t.close("]}\n");
  debug_server_send_line(t.buf);
}

// Common to restore_trace and restore_trace_window, so both replies have the same fields. Their
// buffer margins allow 512 bytes for an entry, which a new field must respect.
void restore_entry(Text &t, const char *s, const RestoreTraceEntry &r) {
  t.add("%s{\"seq\":%llu,\"kind\":%u,\"name\":\"%s\",\"jmp\":%u,\"target\":\"0x%08X\",\"cpu_pc\":\"0x%08X\","
        "\"func\":\"0x%08X\",\"store_pc\":\"0x%08X\",\"byte_seq\":%u,\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"v0\":\"0x%08X\","
        "\"v1\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"s0\":\"0x%08X\","
        "\"s1\":\"0x%08X\",\"sr\":\"0x%08X\",\"epc\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%08X\",\"frame\":%u,"
        "\"in_exc\":%u}",
        s, (unsigned long long)r.seq, r.kind, restore_kind_name(r.kind), r.jmp, r.target, r.cpu_pc, r.func, r.store_pc,
        r.byte_seq, r.ra, r.sp, r.v0, r.v1, r.a0, r.a1, r.a2, r.a3, r.s0, r.s1, r.sr, r.epc, r.istat, r.imask, r.frame,
        (unsigned)r.in_exc);
}

void handle_restore_trace(int id, const char *line) {
  const uint64_t count = (uint64_t)clamp(json_get_int(line, "count", 200), 0, 65536);
  const uint64_t total = s_restore_trace_seq;
  const uint64_t stored = min64(total, RESTORE_TRACE_SIZE);
  const uint64_t n = min64(count, stored);
  Text t;
  if (!t.alloc(n * 512 + 256, 4)) return debug_server_send_error(id, "oom");
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id, (unsigned long long)total,
        (unsigned long long)stored);
  // Stops when fewer than 512 bytes are left. For n of 0 the limit wraps to a huge value, which
  // does no harm because s < total is already false. The full 65536 entries take a buffer of 32
  // MiB.
  for (uint64_t s = total - n; s < total && s_restore_trace && t.len <= n * 512 - 256; ++s)
    restore_entry(t, sep(s == total - n), s_restore_trace[s & (RESTORE_TRACE_SIZE - 1)]);
  t.close("]}");
  debug_server_send_line(t.buf);
}

// Finds the restores around one byte_seq value. It searches every stored record by its byte_seq
// field, not by its place in the ring, and lists the matches oldest first.
void handle_restore_trace_window(int id, const char *line) {
  const int byte_seq = json_get_int(line, "byte_seq", -1);
  if (byte_seq < 0) return debug_server_send_error(id, "missing byte_seq");
  const int before = json_get_int(line, "before", 8);
  const int after = json_get_int(line, "after", 16);
  // Worked out in 64 bits with a sign, so that going below zero can be seen and cut to 0. With
  // byte_seq 5 and the defaults 8 and 16, the low end is -3 and becomes 0, and the high end is 21.
  // Both ends are included, and a negative before or after counts as 0.
  const int64_t lo64 = (int64_t)byte_seq - (before < 0 ? 0 : before);
  const uint64_t lo = lo64 < 0 ? 0 : (uint64_t)lo64;
  const uint64_t hi = (uint64_t)byte_seq + (uint64_t)(after < 0 ? 0 : after);
  const uint64_t total = s_restore_trace_seq;
  const uint64_t stored = min64(total, RESTORE_TRACE_SIZE);
  Text t;
  if (!t.alloc(4u << 20, 64)) return debug_server_send_error(id, "oom");
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"byte_seq\":%d,\"entries\":[", id,
        (unsigned long long)total, (unsigned long long)stored, byte_seq);
  int emitted = 0;
  for (uint64_t s = total - stored; s < total && s_restore_trace && t.len <= 0x3FFE00; ++s) {
    const RestoreTraceEntry &r = s_restore_trace[s & (RESTORE_TRACE_SIZE - 1)];
    if (r.byte_seq < lo || r.byte_seq > hi) continue;
    restore_entry(t, sep(emitted == 0), r);
    ++emitted;
  }
  send_emitted(t, emitted);
}

void handle_restore_trace_clear(int id, const char *) {
  plat_mem_rezero(s_restore_trace, s_restore_trace ? sizeof(RestoreTraceEntry) * RESTORE_TRACE_SIZE : 0);
  s_restore_trace_seq = 0;
  ack(id);
}

// PSX_FN_FILTER: "low sep high" with sep one of : ; , - and blanks around it.
void fn_filter_from_env() {
  // A value that does not parse leaves the filter and the active flag as they were. Base 0 lets
  // the numbers be decimal, 0x hexadecimal or octal with a leading 0: "0x80010000-0x80020000" sets
  // those two bounds and turns the tracer on. Text after the second number is ignored.
  const char *v = psx_env_text(PSX_ENV_FN_FILTER);
  if (!v || !*v) return;
  char *end = nullptr;
  const unsigned long lo = std::strtoul(v, &end, 0);
  if (end == v) return;
  const char *p = end;
  while (*p == ' ' || *p == '\t') ++p;
  // A separator is required; two numbers with just a blank between them are rejected.
  if (*p != ':' && *p != ';' && *p != ',' && *p != '-') return;
  ++p;
  while (*p == ' ' || *p == '\t') ++p;
  const char *hs = p;
  const unsigned long hi = std::strtoul(hs, &end, 0);
  // An empty or reversed range is refused as well. The globals are written after this last check,
  // so a bad value cannot leave half a filter behind.
  if (end == hs || lo >= hi) return;
  s_fn_trace_filter_lo = (uint32_t)lo;
  s_fn_trace_filter_hi = (uint32_t)hi;
  s_fn_trace_active = 1;
}

}  // namespace

extern "C" {

// The handlers have internal linkage, so this table is how code outside reaches them; a new
// handler needs a row here. The table carries no length, and the pair of nulls marks its end, so
// it must stay last.
const DebugCommand g_debug_cpu_commands[] = {
    {"unknown_dispatch_log", handle_unknown_dispatch_log},
    {"dispatch_stats", handle_dispatch_stats},
    {"dispatch_check", handle_dispatch_check},
    {"dispatch_tail", handle_dispatch_tail},
    {"fntrace_arm", handle_fntrace_arm},
    {"fntrace_arm_clear", handle_fntrace_arm_clear},
    {"fntrace_armed", handle_fntrace_armed},
    {"fntrace_clear", handle_fntrace_clear},
    {"fntrace_dump", handle_fntrace_dump},
    {"disp_ring", handle_disp_ring},
    {"sp_ring", handle_sp_ring},
    {"fn_filter", handle_fn_filter},
    {"fn_disable", handle_fn_disable},
    {"fn_clear", handle_fn_clear},
    {"fn_stats", handle_fn_stats},
    {"fn_entry_dump", handle_fn_entry_dump},
    {"fn_entry_tail", handle_fn_entry_tail},
    {"fn_exit_dump", handle_fn_exit_dump},
    {"bioscall_dump", handle_bioscall_dump},
    {"bios_info", handle_bios_info},
    {"hle_dump", handle_hle_dump},
    {"kernel_bless", handle_kernel_bless},
    {"thread_trace", handle_thread_trace},
    {"thread_trace_clear", handle_thread_trace_clear},
    {"thread_ctx_ring", handle_thread_ctx_ring},
    {"restore_trace", handle_restore_trace},
    {"restore_trace_window", handle_restore_trace_window},
    {"restore_trace_clear", handle_restore_trace_clear},
    {nullptr, nullptr},
};

const char *restore_kind_name(uint32_t kind) {
  switch (kind) {
  case 1: return "restore_escape";
  case 2: return "rfe_escape";
  case 3: return "restore_resume";
  case 4: return "rfe_resume";
  default: return "unknown";
  }
}

// May be called again: rings that exist are kept and not cleared. Their old records drop out of
// reach, because the numbers return to 0 and readers stop at them. If a ring could not be
// allocated, its dump commands answer "not initialized".
void debug_cpu_stores_init(void) {
  if (!s_fn_entry) s_fn_entry = (FnEntryRecord *)plat_mem_zeroed(sizeof(FnEntryRecord) * FN_TRACE_RING_SIZE);
  if (!s_fn_exit) s_fn_exit = (FnExitRecord *)plat_mem_zeroed(sizeof(FnExitRecord) * FN_TRACE_RING_SIZE);
  fn_counters_zero();
  s_fn_trace_filter_lo = 0;
  s_fn_trace_filter_hi = 0xFFFFFFFFu;
  s_fn_trace_active = 0;
  // Has to come after the defaults, which would otherwise overwrite the range and active flag
  // taken from the environment.
  fn_filter_from_env();
}

// Adds a record as the tracer would number it. The number is set after the copy, so whatever seq
// the caller passed is replaced; the first record gets 0. Without a ring or a record nothing
// changes.
void debug_test_append_fn_entry(const FnEntryRecord *r) {
  if (!s_fn_entry || !r) return;
  FnEntryRecord &d = s_fn_entry[s_fn_entry_seq & (FN_TRACE_RING_SIZE - 1)];
  d = *r;
  d.seq = s_fn_entry_seq++;
}

void debug_test_append_fn_exit(const FnExitRecord *r) {
  if (!s_fn_exit || !r) return;
  FnExitRecord &d = s_fn_exit[s_fn_exit_seq & (FN_TRACE_RING_SIZE - 1)];
  d = *r;
  d.seq = s_fn_exit_seq++;
}

void debug_test_append_thread(const ThreadTraceEntry *r) {
  // The ring is taken before r is tested, so a null record still allocates it but adds no entry.
  if (!lazy(s_thread_trace, THREAD_TRACE_SIZE) || !r) return;
  ThreadTraceEntry &d = s_thread_trace[s_thread_trace_seq & (THREAD_TRACE_SIZE - 1)];
  d = *r;
  d.seq = s_thread_trace_seq++;
}

void debug_test_append_restore(const RestoreTraceEntry *r) {
  if (!lazy(s_restore_trace, RESTORE_TRACE_SIZE) || !r) return;
  RestoreTraceEntry &d = s_restore_trace[s_restore_trace_seq & (RESTORE_TRACE_SIZE - 1)];
  d = *r;
  d.seq = s_restore_trace_seq++;
}

// Inserts with the probe that dispatch_check follows. An address already held is not added twice,
// 0 is ignored because it marks an empty slot, and when all 4096 slots are taken a new address is
// dropped without notice.
void debug_test_dispatch_set_add(uint32_t addr) {
  for (uint32_t k = 0; addr && k < kDispatchSet; ++k) {
    uint32_t &s = s_dispatch_unique[((addr >> 2) + k) % kDispatchSet];
    if (s == addr) return;
    if (s == 0) {
      s = addr;
      return;
    }
  }
}

}  // extern "C"
