// The debug server's write commands: byte watchpoints, the write-trace range list, the four write
// traces and the call-focus ring with their statistics, dumps and the boot write summary.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/bus/memory.h"
#include "debug/debug_reply_text.h"
#include "debug/debug_server.h"
#include "debug/debug_server_cmd.h"
#include "debug/debug_stores.h"
#include "debug/diag_frame.h"
#include "platform/platform.h"

using namespace debugtext;

extern "C" {
// Keeps the stores for traced memory writes and calls, and answers the commands that set up,
// clear, count and dump them. Records enter through the append functions, which stamp each with a
// running sequence number; the dumps then walk a store by age, filter and format the records as
// JSON. Dumps refuse to run until debug_watch_stores_init and debug_watch_lists_init have
// allocated the stores, and the second must follow the first for the range counts to stand. Eight
// byte watchpoints work apart from the traces: they compare a byte with its last known value each
// time debug_server_check_watchpoints is called.
WriteTraceRecord *s_wtrace;
// The number the next record will get, and so also the count of records since the last clear; it
// does not wrap with the ring.
uint64_t s_wtrace_seq;
// The slot to write next. It moves in step with the sequence number, and the two have to be reset
// together.
uint32_t s_wtrace_head;
WriteTraceRecord *s_wtrace_boot;
// Counts each write offered, including those that come after the boot array is full.
uint64_t s_wtrace_boot_total;
// Writes actually stored; it stops at WTRACE_BOOT_SIZE, because this array keeps the first writes
// and does not wrap.
uint32_t s_wtrace_boot_count;
WriteAllRecord *s_wtrace_all;
uint64_t s_wtrace_all_seq;
uint32_t s_wtrace_all_head;
WriteTransRecord *s_wtrace_trans;
// This ring has no head: the slot is the sequence number modulo the size, so the number alone
// locates a record.
uint64_t s_wtrace_trans_seq;
CallFocusRecord *s_call_focus;
uint64_t s_call_focus_seq;
// Bounds are stored as physical addresses. The first s_wtrace_range_count entries are in use, with
// no gaps.
TraceRange s_wtrace_ranges[WTRACE_RANGES_MAX];
int s_wtrace_range_count;
}

namespace {

// Reported by the boot and transition statistics: 0 after the stores are set up, 1 after the lists
// are.
int s_wtrace_boot_range_count, s_wtrace_trans_range_count;

struct Watchpoint {
  uint32_t addr;
  // The value last reported or, for a fresh watchpoint, the value read when it was armed.
  uint8_t last;
  bool armed;
};
Watchpoint s_watchpoints[8];

// Loaded into the range list by debug_watch_lists_init, which also sets the live count to 22; a
// row added here has to be counted there.
constexpr TraceRange kDefaultRanges[22] = {
    {0x00079EB0, 0x00079EC0}, {0x00079DF0, 0x00079E04}, {0x0000E044, 0x0000E054}, {0x00066940, 0x00066954},
    {0x001B6810, 0x001B6830}, {0x00007514, 0x00007518}, {0x00007528, 0x00007530}, {0x0000755A, 0x0000755C},
    {0x00007520, 0x00007524}, {0x000074A4, 0x000074A8}, {0x000075C0, 0x000075C8}, {0x000074B8, 0x000074C0},
    {0x000072F0, 0x000072F4}, {0x0000B9D0, 0x0000B9F0}, {0x00066BC0, 0x00066BD0}, {0x00097420, 0x00097430},
    {0x000B4E2C, 0x000B4E40}, {0x000B4E50, 0x000B4E68}, {0x000B4ECC, 0x000B4ED4}, {0x000E3880, 0x000E3888},
    {0x0013AF50, 0x0013AF60}, {0x00007260, 0x00007270},
};

// Clears the top three address bits, so the cached and uncached views of a location compare equal:
// 0x80012345 and 0xA0012345 both become 0x00012345.
constexpr uint32_t kPhys = 0x1FFFFFFFu;

void ack(int id) { debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id); }
uint64_t min64(uint64_t a, uint64_t b) { return a < b ? a : b; }

template <typename T>
void take(T *&p, uint32_t n) {
  // Allocates only once. On a repeated start the old records stay in memory, but the counters are
  // set to 0, which puts them out of reach of the dumps.
  if (!p) p = (T *)plat_mem_zeroed(sizeof(T) * n);
}
template <typename T>
void rezero(T *p, uint32_t n) {
  // A store not yet allocated is skipped, so the clear commands also work before initialization.
  if (p) plat_mem_rezero(p, sizeof(T) * n);
}

// ---- watchpoints --------------------------------------------------------------------------------

void handle_watch(int id, const char *line) {
  uint32_t addr = 0;
  if (!debug_get_addr(line, "addr", &addr)) return debug_server_send_error(id, "missing addr");
  for (int i = 0; i < 8; ++i) {
    Watchpoint &w = s_watchpoints[i];
    if (w.armed) continue;
    w.addr = addr;
    w.last = (uint8_t)psx_read_byte(addr);
    w.armed = true;
    return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"addr\":\"0x%08X\"}", id, i, addr);
  }
  debug_server_send_error(id, "all watchpoint slots full (max 8)");
}

// Frees one slot per call, the first armed one with this exact address; an address watched twice
// needs two calls.
void handle_unwatch(int id, const char *line) {
  uint32_t addr = 0;
  if (!debug_get_addr(line, "addr", &addr)) return debug_server_send_error(id, "missing addr");
  for (Watchpoint &w : s_watchpoints)
    if (w.armed && w.addr == addr) {
      w.armed = false;
      return ack(id);
    }
  debug_server_send_error(id, "watchpoint not found");
}

// ---- the range list -------------------------------------------------------------------------------

void handle_wtrace_add(int id, const char *line) {
  if (s_wtrace_range_count >= WTRACE_RANGES_MAX) return debug_server_send_error(id, "max ranges reached");
  uint32_t lo = 0, hi = 0;
  if (!debug_get_addr(line, "lo", &lo)) return debug_server_send_error(id, "missing lo");
  if (!debug_get_addr(line, "hi", &hi)) return debug_server_send_error(id, "missing hi");
  const int slot = s_wtrace_range_count++;
  // Masked on entry, and the reply shows the masked values, so a client that sends 0x80007514
  // reads back 0x00007514.
  s_wtrace_ranges[slot] = TraceRange{lo & kPhys, hi & kPhys};
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id, slot,
                        s_wtrace_ranges[slot].lo, s_wtrace_ranges[slot].hi);
}

void handle_wtrace_del(int id, const char *line) {
  const int slot = json_get_int(line, "slot", -1);
  if (slot < 0 || slot >= s_wtrace_range_count) return debug_server_send_error(id, "invalid slot");
  // Closes the gap. Deleting slot 1 of 4 moves 4 - 1 - 1 = 2 entries down, so the old slot 2
  // becomes 1. Slot numbers a client got earlier are therefore stale after a delete.
  std::memmove(&s_wtrace_ranges[slot], &s_wtrace_ranges[slot + 1],
               sizeof(TraceRange) * (size_t)(s_wtrace_range_count - slot - 1));
  --s_wtrace_range_count;
  ack(id);
}

// Only the count is reset; entries beyond it are not read by the list commands.
void handle_wtrace_disarm_all(int id, const char *) {
  s_wtrace_range_count = 0;
  ack(id);
}

// Replaces the whole list, defaults included, with a single range, whereas wtrace_add extends it.
void handle_wtrace_range(int id, const char *line) {
  uint32_t lo = 0, hi = 0;
  if (!debug_get_addr(line, "lo", &lo)) return debug_server_send_error(id, "missing lo");
  if (!debug_get_addr(line, "hi", &hi)) return debug_server_send_error(id, "missing hi");
  s_wtrace_ranges[0] = TraceRange{lo & kPhys, hi & kPhys};
  // Equal bounds empty the list, which gives a client a way to switch tracing ranges off. The test
  // uses the masked values, so 0x80000000 and 0xA0000000 count as equal.
  s_wtrace_range_count = s_wtrace_ranges[0].lo != s_wtrace_ranges[0].hi ? 1 : 0;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id, s_wtrace_ranges[0].lo,
                        s_wtrace_ranges[0].hi);
}

void handle_wtrace_ranges(int id, const char *) {
  Text t;
  if (!t.alloc(WTRACE_RANGES_MAX * 64 + 128, 4)) return debug_server_send_error(id, "oom");
  t.add("{\"id\":%d,\"ok\":true,\"count\":%d,\"ranges\":[", id, s_wtrace_range_count);
  for (int i = 0; i < s_wtrace_range_count; ++i)
    t.add("%s{\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", sep(i == 0), i, s_wtrace_ranges[i].lo,
          s_wtrace_ranges[i].hi);
  t.close("]}");
  debug_server_send_line(t.buf);
}

// ---- clearing and statistics -----------------------------------------------------------------------

void handle_wtrace_clear(int id, const char *) {
  s_wtrace_seq = 0;
  // The head has to return to 0 with the sequence number, because walk_head starts at index 0 as
  // long as the ring has not filled.
  s_wtrace_head = 0;
  rezero(s_wtrace, WTRACE_SIZE);
  ack(id);
}
// Resetting the stored count also opens the array again: once full it takes no more writes until
// this runs.
void handle_wtrace_boot_clear(int id, const char *) {
  s_wtrace_boot_total = 0;
  s_wtrace_boot_count = 0;
  rezero(s_wtrace_boot, WTRACE_BOOT_SIZE);
  ack(id);
}
void handle_wtrace_all_reset(int id, const char *) {
  s_wtrace_all_seq = 0;
  s_wtrace_all_head = 0;
  rezero(s_wtrace_all, WTRACE_ALL_SIZE);
  ack(id);
}
void handle_wtrace_trans_reset(int id, const char *) {
  // The slot comes from this number, so no separate head needs resetting.
  s_wtrace_trans_seq = 0;
  rezero(s_wtrace_trans, WTRACE_TRANS_SIZE);
  ack(id);
}
void handle_call_focus_reset(int id, const char *) {
  s_call_focus_seq = 0;
  rezero(s_call_focus, CALL_FOCUS_SIZE);
  ack(id);
}

// Works for any ring that keeps its last capacity records. With capacity + 3 records taken, the
// oldest number is 3 and the newest capacity + 2. An empty ring gives 0 for both, so total has to
// be read first. A null ranges pointer leaves that member out.
void stats(int id, uint64_t seq, uint32_t capacity, const int *ranges) {
  const unsigned long long oldest = seq >= capacity ? seq - capacity : 0, newest = seq ? seq - 1 : 0;
  if (ranges)
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"capacity\":%d,\"oldest_seq\":%llu,\"newest_seq\":%llu,"
                          "\"ranges\":%d}",
                          id, (unsigned long long)seq, (int)capacity, oldest, newest, *ranges);
  else
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"capacity\":%d,\"oldest_seq\":%llu,\"newest_seq\":%llu}",
                          id, (unsigned long long)seq, (int)capacity, oldest, newest);
}
void handle_wtrace_stats(int id, const char *) { stats(id, s_wtrace_seq, WTRACE_SIZE, &s_wtrace_range_count); }
void handle_wtrace_trans_stats(int id, const char *) {
  stats(id, s_wtrace_trans_seq, WTRACE_TRANS_SIZE, &s_wtrace_trans_range_count);
}
void handle_wtrace_all_stats(int id, const char *) { stats(id, s_wtrace_all_seq, WTRACE_ALL_SIZE, nullptr); }
void handle_call_focus_stats(int id, const char *) { stats(id, s_call_focus_seq, CALL_FOCUS_SIZE, nullptr); }
// The boot array keeps the first writes, so no oldest number is given. The newest number is taken
// from the total and, once the array is full, may belong to a write that was counted but not
// stored.
void handle_wtrace_boot_stats(int id, const char *) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"stored\":%u,\"capacity\":%d,\"newest_seq\":%llu,"
                        "\"ranges\":%d,\"full\":%s}",
                        id, (unsigned long long)s_wtrace_boot_total, s_wtrace_boot_count, (int)WTRACE_BOOT_SIZE,
                        (unsigned long long)(s_wtrace_boot_total ? s_wtrace_boot_total - 1 : 0),
                        s_wtrace_boot_range_count, s_wtrace_boot_count >= WTRACE_BOOT_SIZE ? "true" : "false");
}

// ---- dumps ----------------------------------------------------------------------------------------------

struct AddrFilter {
  // Without bounds in the request the filter spans 0 up to, but not including, 0xFFFFFFFF.
  uint32_t lo = 0, hi = 0xFFFFFFFFu;
  explicit AddrFilter(const char *line) {
    // Masked only when the request gives a bound, so the wide default for hi is not cut down.
    if (debug_get_addr(line, "addr_lo", &lo)) lo &= kPhys;
    if (debug_get_addr(line, "addr_hi", &hi)) hi &= kPhys;
  }
  // Half-open: addr_lo 0x7514 with addr_hi 0x7518 passes 0x7514 to 0x7517. Only a record's start
  // address is tested, so a wider write that begins below lo is not found.
  bool pass(uint32_t a) const { return a >= lo && a < hi; }
};

// The walk of a ring with head (or of the boot array, head = count and no wrap): at most stored
// records, oldest or newest first, each passing record an entry, until count entries.
template <typename Rec, typename Pass, typename Entry>
uint32_t walk_head(const Rec *ring, uint32_t capacity, uint64_t seq, uint32_t head, int count, bool newest, Pass pass,
                   Entry entry) {
  const uint64_t stored = min64(seq, capacity);
  // Until the ring has filled, the oldest record is at index 0; afterwards it is at the head, the
  // slot due to be overwritten next.
  const uint32_t first = seq < capacity ? 0 : head;
  uint32_t emitted = 0;
  // The count limits the entries written, not the records looked at, so a narrow filter may scan
  // the whole ring.
  for (uint64_t i = 0; i < stored && emitted < (uint32_t)count; ++i) {
    // For a ring of 8 with seq 10 and head 2, oldest first visits 2 to 7, then 0 and 1; newest
    // first starts at (2 + 8 - 1) % 8 = 1, then 0, then 7. Adding the capacity first keeps the
    // unsigned subtraction from going below zero.
    const uint32_t idx = newest ? (uint32_t)(((uint64_t)head + capacity - 1 - i % capacity) % capacity)
                                : (uint32_t)((first + i) % capacity);
    const Rec &r = ring[idx];
    if (!pass(r)) continue;
    // The separator depends on the entries written, not on i, so skipped records leave no stray
    // comma.
    entry(sep(emitted == 0), r);
    ++emitted;
  }
  return emitted;
}

// The full form adds s0 to s5 and the dma_ch member to the short one. The callers reserve 1024
// bytes per entry for either form.
void write_entry(Text &t, const char *s, const WriteTraceRecord &r, bool full) {
  if (full)
    t.add("%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"old\":\"0x%08X\",\"new\":\"0x%08X\",\"ra\":\"0x%08X\",\"func\":\"0x%08X\","
          "\"pc\":\"0x%08X\",\"cpu_pc\":\"0x%08X\",\"sp\":\"0x%08X\",\"v0\":\"0x%08X\",\"v1\":\"0x%08X\",\"a0\":\"0x%08X\","
          "\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"t0\":\"0x%08X\",\"t1\":\"0x%08X\",\"s0\":\"0x%08X\","
          "\"s1\":\"0x%08X\",\"s2\":\"0x%08X\",\"s3\":\"0x%08X\",\"s4\":\"0x%08X\",\"s5\":\"0x%08X\",\"frame\":%u,\"w\":%u,"
          "\"dma_ch\":%d}",
          s, (unsigned long long)r.seq, r.addr, r.old, r.new_, r.ra, r.func, r.pc, r.cpu_pc, r.sp, r.v0, r.v1, r.a0,
          r.a1, r.a2, r.a3, r.t0, r.t1, r.s0, r.s1, r.s2, r.s3, r.s4, r.s5, r.frame, (unsigned)r.w, (int)r.dma_ch);
  else
    t.add("%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"old\":\"0x%08X\",\"new\":\"0x%08X\",\"ra\":\"0x%08X\",\"func\":\"0x%08X\","
          "\"pc\":\"0x%08X\",\"cpu_pc\":\"0x%08X\",\"sp\":\"0x%08X\",\"v0\":\"0x%08X\",\"v1\":\"0x%08X\",\"a0\":\"0x%08X\","
          "\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"t0\":\"0x%08X\",\"t1\":\"0x%08X\",\"frame\":%u,\"w\":%u}",
          s, (unsigned long long)r.seq, r.addr, r.old, r.new_, r.ra, r.func, r.pc, r.cpu_pc, r.sp, r.v0, r.v1, r.a0,
          r.a1, r.a2, r.a3, r.t0, r.t1, r.frame, (unsigned)r.w);
}

void handle_wtrace_dump(int id, const char *line) {
  if (!s_wtrace) return debug_server_send_error(id, "trace not initialized");
  const AddrFilter af(line);
  // Both frame bounds are inclusive and a negative one is open. Frames are compared as signed
  // 32-bit numbers.
  const int frame_lo = json_get_int(line, "frame_lo", -1), frame_hi = json_get_int(line, "frame_hi", -1);
  const int count = clamp(json_get_int(line, "count", 256), 1, 2048);
  const bool newest = json_get_int(line, "newest", 0) != 0;
  Text t;
  // Sized from the clamped count, so a large number in the request cannot drive the allocation.
  if (!t.alloc((size_t)count * 1024 + 256, 48)) return debug_server_send_error(id, "oom");
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%u,\"entries\":[", id, (unsigned long long)s_wtrace_seq,
        (uint32_t)min64(s_wtrace_seq, WTRACE_SIZE));
  const uint32_t n = walk_head(
      s_wtrace, WTRACE_SIZE, s_wtrace_seq, s_wtrace_head, count, newest,
      [&](const WriteTraceRecord &r) {
        return af.pass(r.addr) && (frame_lo < 0 || (int32_t)r.frame >= frame_lo) &&
               (frame_hi < 0 || (int32_t)r.frame <= frame_hi);
      },
      [&](const char *s, const WriteTraceRecord &r) { write_entry(t, s, r, true); });
  send_emitted(t, n);
}

// Reads the boot array through the same walk as the rings, passing the stored count as both
// sequence number and head. Newest first then starts at count - 1, and a full array still starts
// at index 0, since capacity % capacity is 0.
void handle_wtrace_boot_dump(int id, const char *line) {
  if (!s_wtrace_boot) return debug_server_send_error(id, "boot trace not initialized");
  const AddrFilter af(line);
  const int count = clamp(json_get_int(line, "count", 256), 1, 1024);
  const bool newest = json_get_int(line, "newest", 0) != 0;
  Text t;
  if (!t.alloc((size_t)count * 1024 + 256, 48)) return debug_server_send_error(id, "oom");
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"stored\":%u,\"entries\":[", id,
        (unsigned long long)s_wtrace_boot_total, s_wtrace_boot_count);
  // The array fills once from index 0: the walk of a ring that never wrapped.
  const uint32_t n = walk_head(
      s_wtrace_boot, WTRACE_BOOT_SIZE, s_wtrace_boot_count, s_wtrace_boot_count, count, newest,
      [&](const WriteTraceRecord &r) { return af.pass(r.addr); },
      [&](const char *s, const WriteTraceRecord &r) { write_entry(t, s, r, false); });
  send_emitted(t, n);
}

// These records carry no old value and few registers, so 256 bytes per entry are enough here.
void handle_wtrace_all_dump(int id, const char *line) {
  if (!s_wtrace_all) return debug_server_send_error(id, "wtrace_all not initialized");
  const AddrFilter af(line);
  const int count = clamp(json_get_int(line, "count", 256), 1, 2048);
  const bool newest = json_get_int(line, "newest", 0) != 0;
  Text t;
  if (!t.alloc((size_t)count * 256 + 256, 48)) return debug_server_send_error(id, "oom");
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%u,\"entries\":[", id,
        (unsigned long long)s_wtrace_all_seq, (uint32_t)min64(s_wtrace_all_seq, WTRACE_ALL_SIZE));
  const uint32_t n = walk_head(
      s_wtrace_all, WTRACE_ALL_SIZE, s_wtrace_all_seq, s_wtrace_all_head, count, newest,
      [&](const WriteAllRecord &r) { return af.pass(r.addr); },
      [&](const char *s, const WriteAllRecord &r) {
        t.add("%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"new\":\"0x%08X\",\"pc\":\"0x%08X\",\"ra\":\"0x%08X\",\"frame\":%u,"
              "\"w\":%u}",
              s, (unsigned long long)r.seq, r.addr, r.new_, r.pc, r.ra, r.frame, (unsigned)r.w);
      });
  send_emitted(t, n);
}

void handle_wtrace_trans_dump(int id, const char *line) {
  if (!s_wtrace_trans) return debug_server_send_error(id, "wtrace_trans not initialized");
  const AddrFilter af(line);
  const int count = clamp(json_get_int(line, "count", 256), 1, 2048);
  const bool newest = json_get_int(line, "newest", 0) != 0;
  // The ring holds the numbers from oldest up to seq - 1. The sequence number is read once, so the
  // reply's totals and the walk agree with each other.
  const uint64_t seq = s_wtrace_trans_seq, stored = min64(seq, WTRACE_TRANS_SIZE), oldest = seq - stored;
  unsigned long long seq_lo = oldest;
  // A start outside the held numbers is moved to the nearest end. With oldest 100 and seq 500, 20
  // becomes 100, and 900 becomes 500, one past the newest record.
  if (get_number_text(line, "seq_lo", &seq_lo)) seq_lo = seq_lo < oldest ? oldest : seq_lo > seq ? seq : seq_lo;
  Text t;
  if (!t.alloc((size_t)count * 640 + 256, 48)) return debug_server_send_error(id, "oom");
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id, (unsigned long long)seq,
        (unsigned long long)stored);
  int emitted = 0;
  auto visit = [&](uint64_t s) {
    // The number gives the slot directly, which is why this dump walks sequence numbers instead of
    // using walk_head.
    const WriteTransRecord &r = s_wtrace_trans[s % WTRACE_TRANS_SIZE];
    if (!af.pass(r.addr)) return;
    t.add("%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"old\":\"0x%08X\",\"new\":\"0x%08X\",\"pc\":\"0x%08X\",\"func\":\"0x%08X\","
          "\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"s0\":\"0x%08X\",\"s1\":\"0x%08X\",\"s2\":\"0x%08X\",\"s3\":\"0x%08X\","
          "\"stk20\":\"0x%08X\",\"stk40\":\"0x%08X\",\"frame\":%u,\"w\":%u}",
          sep(emitted == 0), (unsigned long long)r.seq, r.addr, r.old, r.new_, r.pc, r.func, r.ra, r.sp, r.s0, r.s1,
          r.s2, r.s3, r.stk20, r.stk40, r.frame, (unsigned)r.w);
    ++emitted;
  };
  // seq_lo matters only when reading forward, for example to continue from where the last dump
  // ended; newest first works over all held numbers.
  walk_numbers(newest ? oldest : seq_lo, seq, newest, [&] { return emitted < count; }, visit);
  send_emitted(t, emitted);
}

void handle_call_focus_dump(int id, const char *line) {
  if (!s_call_focus) return debug_server_send_error(id, "call_focus not initialized");
  const uint64_t seq = s_call_focus_seq, stored = min64(seq, CALL_FOCUS_SIZE), oldest = seq - stored;
  // Brings a requested number into the range from oldest to seq, so the walk does not start at
  // records that have been overwritten.
  auto clamp_seq = [&](unsigned long long v) -> uint64_t { return v < oldest ? oldest : v > seq ? seq : v; };
  unsigned long long v;
  const uint64_t lo = get_number_text(line, "seq_lo", &v) ? clamp_seq(v) : oldest;
  const uint64_t hi = get_number_text(line, "seq_hi", &v) ? clamp_seq(v) : seq;
  uint32_t func_lo = 0, func_hi = 0xFFFFFFFFu, func = 0;
  // One exact function is expressed as the half-open range from func to func + 1, so the visitor
  // needs a single test. When "func" is given, func_lo and func_hi are ignored.
  if (debug_get_addr(line, "func", &func)) {
    func_lo = func;
    func_hi = func + 1;
  } else {
    debug_get_addr(line, "func_lo", &func_lo);
    debug_get_addr(line, "func_hi", &func_hi);
  }
  // Unlike in wtrace_dump, frame_hi is exclusive here: to list frame 100 alone, send frame_lo 100
  // and frame_hi 101.
  unsigned long long frame_lo = 0, frame_hi = 0xFFFFFFFFu;
  get_number_text(line, "frame_lo", &frame_lo);
  get_number_text(line, "frame_hi", &frame_hi);
  const int count = clamp(json_get_int(line, "count", 128), 1, 512);
  const bool newest = json_get_int(line, "newest", 0) != 0;
  Text t;
  if (!t.alloc((size_t)count * 2048 + 512, 48)) return debug_server_send_error(id, "oom");
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"oldest\":%llu,\"seq_lo\":%llu,\"seq_hi\":%llu,"
        "\"entries\":[",
        id, (unsigned long long)seq, (unsigned long long)stored, (unsigned long long)oldest, (unsigned long long)lo,
        (unsigned long long)hi);
  int emitted = 0;
  auto visit = [&](uint64_t s) {
    const CallFocusRecord &r = s_call_focus[s % CALL_FOCUS_SIZE];
    // The slot must carry the number asked for; one that now holds a different record is passed
    // over instead of being listed under the wrong number.
    if (r.seq != s || r.func < func_lo || r.func >= func_hi || r.frame < (uint32_t)frame_lo ||
        r.frame >= (uint32_t)frame_hi)
      return;
    t.add("%s{\"seq\":%llu,\"func\":\"0x%08X\",\"ra\":\"0x%08X\",\"pc\":\"0x%08X\",\"frame\":%u,\"sp\":\"0x%08X\","
          "\"v0\":\"0x%08X\",\"v1\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\","
          "\"t0\":\"0x%08X\",\"t1\":\"0x%08X\",\"s0\":\"0x%08X\",\"s1\":\"0x%08X\",\"s2\":\"0x%08X\",\"s3\":\"0x%08X\","
          "\"stk10\":\"0x%08X\",\"stk14\":\"0x%08X\",\"stk18\":\"0x%08X\",\"stk20\":\"0x%08X\",\"stk40\":\"0x%08X\","
          "\"obj\":\"0x%08X\",\"obj10\":\"0x%08X\",\"obj14\":\"0x%08X\",\"obj18\":\"0x%08X\",\"obj30\":\"0x%08X\","
          "\"obj30_0\":%u,\"obj30_1\":%u,\"obj34\":%u,\"obj35\":%u,\"obj36\":%u,\"obj37\":%u,\"obj38\":%u,"
          "\"obj3c\":\"0x%08X\",\"obj40\":\"0x%08X\",\"obj44\":%u,\"obj45\":%u,\"obj46\":%u,\"obj49\":%u,\"obj4a\":%u,"
          "\"obj50\":%u,\"obje0\":%u,\"obje3\":%u,\"obje4\":%u,\"obje5\":%u,\"obje6\":%u,\"obje8\":%u,\"obje9\":%u,"
          "\"objea\":%u}",
          sep(emitted == 0), (unsigned long long)r.seq, r.func, r.ra, r.pc, r.frame, r.sp, r.v0, r.v1, r.a0, r.a1,
          r.a2, r.a3, r.t0, r.t1, r.s0, r.s1, r.s2, r.s3, r.stk10, r.stk14, r.stk18, r.stk20, r.stk40, r.obj, r.obj10,
          r.obj14, r.obj18, r.obj30, r.obj30_0, r.obj30_1, r.obj34, r.obj35, r.obj36, r.obj37, r.obj38, r.obj3c,
          r.obj40, r.obj44, r.obj45, r.obj46, r.obj49, r.obj4a, r.obj50, r.obje0, r.obje3, r.obje4, r.obje5, r.obje6,
          r.obje8, r.obje9, r.objea);
    ++emitted;
  };
  walk_numbers(lo, hi, newest, [&] { return emitted < count; }, visit);
  send_emitted(t, emitted);
}

// ---- the boot write summary -------------------------------------------------------------------------------

struct BootWriteSummary {
  bool used;
  uint32_t addr;
  // Each first_ member is set when the address is first seen, and each last_ member is overwritten
  // by every later write to it.
  uint64_t writes, first_seq, last_seq;
  // The min, max and or values cover the new values of all writes to the address; a bit that is 0
  // in or_new was not set by any of them.
  uint32_t first_new, last_new, first_pc, last_pc, first_ra, last_ra, first_func, last_func, first_frame, last_frame,
      first_w, last_w, nonzero_writes, min_new, max_new, or_new;
  bool has_ff, has_ffff;
  // These first_nonzero members mean something only if nonzero_writes is above 0; the reply leaves
  // them out otherwise.
  uint64_t first_nonzero_seq;
  uint32_t first_nonzero_new, first_nonzero_pc, first_nonzero_frame, transition_count;
  // Holds the first 8 values in a run of changes. transition_count goes on counting past 8, so it
  // must not be used as an index without a limit.
  uint32_t transitions[8];
};

// Folds the stored boot writes into one row per address, in order of first appearance. Writes 0,
// 0, 5, 5, 0 to one address give 5 writes, 2 of them nonzero, min 0, max 5, and transitions 0, 5,
// 0 with a count of 3.
void handle_wtrace_boot_summary(int id, const char *line) {
  if (!s_wtrace_boot) return debug_server_send_error(id, "boot trace not initialized");
  const AddrFilter af(line);
  const int max_addrs = clamp(json_get_int(line, "max_addrs", 256), 1, 1024);
  // Zeroed memory is needed: the write counters, the flags and the nonzero count of a new row are
  // not set one by one.
  BootWriteSummary *e = (BootWriteSummary *)std::calloc((size_t)max_addrs, sizeof(BootWriteSummary));
  if (!e) return debug_server_send_error(id, "oom");
  int distinct = 0;
  bool overflow = false;
  for (uint32_t i = 0; i < s_wtrace_boot_count; ++i) {
    const WriteTraceRecord &r = s_wtrace_boot[i];
    if (!af.pass(r.addr)) continue;
    BootWriteSummary *s = nullptr;
    // A linear search over the rows found so far, so the work grows with stored writes times
    // distinct addresses; max_addrs, at most 1024, bounds it.
    for (int k = 0; k < distinct && !s; ++k)
      if (e[k].addr == r.addr) s = &e[k];
    if (s) {
      // Compares with the previous write to this address and has to run before last_new is updated
      // below. Repeats of the same value are not transitions.
      if (r.new_ != s->last_new) {
        if (s->transition_count < 8) s->transitions[s->transition_count] = r.new_;
        ++s->transition_count;
      }
    } else if (distinct >= max_addrs) {
      // With the table full, a new address is dropped and flagged, but the loop goes on so that
      // the rows already present still take in their later writes.
      overflow = true;
      continue;
    } else {
      s = &e[distinct++];
      s->used = true;
      s->addr = r.addr;
      s->first_seq = r.seq;
      s->first_new = r.new_;
      s->first_pc = r.pc;
      s->first_ra = r.ra;
      s->first_func = r.func;
      s->first_frame = r.frame;
      s->first_w = r.w;
      // Seeded from the first value; starting min_new at the zero of the fresh row would make
      // every minimum 0.
      s->min_new = s->max_new = s->or_new = r.new_;
      // The first value counts as transition 1, so a location written only with one value reports
      // a count of 1.
      s->transitions[0] = r.new_;
      s->transition_count = 1;
    }
    ++s->writes;
    s->last_seq = r.seq;
    s->last_new = r.new_;
    s->last_pc = r.pc;
    s->last_ra = r.ra;
    s->last_func = r.func;
    s->last_frame = r.frame;
    s->last_w = r.w;
    if (r.new_ < s->min_new) s->min_new = r.new_;
    if (r.new_ > s->max_new) s->max_new = r.new_;
    s->or_new |= r.new_;
    // Matches the whole value: 0xFF sets this flag, while 0x12FF and 0xFFFF do not.
    if (r.new_ == 0xFF) s->has_ff = true;
    if (r.new_ == 0xFFFF) s->has_ffff = true;
    if (r.new_ != 0) {
      // Tested before the counter is raised, so it is true just for the first nonzero write.
      if (s->nonzero_writes == 0) {
        s->first_nonzero_seq = r.seq;
        s->first_nonzero_new = r.new_;
        s->first_nonzero_pc = r.pc;
        s->first_nonzero_frame = r.frame;
      }
      ++s->nonzero_writes;
    }
  }
  Text t;
  // Sized from the rows found, not from max_addrs. With none found there is still room for the
  // head and an empty list.
  if (!t.alloc((size_t)distinct * 1280 + 256, 8)) {
    // The table is plain calloc memory, so this early return has to free it by hand.
    std::free(e);
    return debug_server_send_error(id, "oom");
  }
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"stored\":%u,\"distinct\":%d,\"overflow\":%s,\"entries\":[", id,
        (unsigned long long)s_wtrace_boot_total, s_wtrace_boot_count, distinct, overflow ? "true" : "false");
  for (int k = 0; k < distinct; ++k) {
    const BootWriteSummary &s = e[k];
    t.add("%s{\"addr\":\"0x%08X\",\"writes\":%llu,\"first_seq\":%llu,\"last_seq\":%llu,\"first_new\":\"0x%08X\","
          "\"last_new\":\"0x%08X\",\"first_pc\":\"0x%08X\",\"last_pc\":\"0x%08X\",\"first_ra\":\"0x%08X\","
          "\"last_ra\":\"0x%08X\",\"first_func\":\"0x%08X\",\"last_func\":\"0x%08X\",\"first_frame\":%u,"
          "\"last_frame\":%u,\"first_w\":%u,\"last_w\":%u,\"nonzero_writes\":%u,\"min_new\":\"0x%08X\","
          "\"max_new\":\"0x%08X\",\"or_new\":\"0x%08X\",\"has_ff\":%s,\"has_ffff\":%s",
          sep(k == 0), s.addr, (unsigned long long)s.writes, (unsigned long long)s.first_seq,
          (unsigned long long)s.last_seq, s.first_new, s.last_new, s.first_pc, s.last_pc, s.first_ra, s.last_ra,
          s.first_func, s.last_func, s.first_frame, s.last_frame, s.first_w, s.last_w, s.nonzero_writes, s.min_new,
          s.max_new, s.or_new, s.has_ff ? "true" : "false", s.has_ffff ? "true" : "false");
    if (s.nonzero_writes > 0)
      t.add(",\"first_nonzero_seq\":%llu,\"first_nonzero_new\":\"0x%08X\",\"first_nonzero_pc\":\"0x%08X\","
            "\"first_nonzero_frame\":%u",
            (unsigned long long)s.first_nonzero_seq, s.first_nonzero_new, s.first_nonzero_pc, s.first_nonzero_frame);
    t.add(",\"transitions\":[");
    // Stops at the stored values even if more changes were counted; a transition_count above 8
    // tells the client that the list is cut.
    for (uint32_t i = 0; i < s.transition_count && i < 8; ++i) t.add("%s\"0x%08X\"", sep(i == 0), s.transitions[i]);
    t.add("],\"transition_count\":%u}", s.transition_count);
  }
  // Freed only after the last row has been written, since the loop reads the rows in place.
  std::free(e);
  t.close("]}");
  debug_server_send_line(t.buf);
}

template <typename Rec>
void append_head(Rec *ring, uint32_t capacity, uint64_t &seq, uint32_t &head, const Rec *r) {
  // A missing ring or record is ignored and uses up no sequence number.
  if (!ring || !r) return;
  Rec &d = ring[head];
  d = *r;
  // The number comes from the ring's own counter and replaces whatever the caller had put in the
  // record.
  d.seq = seq++;
  head = (head + 1) % capacity;
}

template <typename Rec>
void append_seq(Rec *ring, uint32_t capacity, uint64_t &seq, const Rec *r) {
  if (!ring || !r) return;
  // The slot must be derived before the number is advanced; the dumps find the record again by the
  // same modulo.
  Rec &d = ring[seq % capacity];
  d = *r;
  d.seq = seq++;
}

}  // namespace

extern "C" {

// Some handlers are listed under two names: arm and add, disarm and del, reset and clear. The row
// of nulls marks the end and has to stay last.
const DebugCommand g_debug_watch_commands[] = {
    {"watch", handle_watch},
    {"unwatch", handle_unwatch},
    {"wtrace_arm", handle_wtrace_add},
    {"wtrace_add", handle_wtrace_add},
    {"wtrace_disarm", handle_wtrace_del},
    {"wtrace_del", handle_wtrace_del},
    {"wtrace_disarm_all", handle_wtrace_disarm_all},
    {"wtrace_range", handle_wtrace_range},
    {"wtrace_ranges", handle_wtrace_ranges},
    {"wtrace_reset", handle_wtrace_clear},
    {"wtrace_clear", handle_wtrace_clear},
    {"wtrace_boot_reset", handle_wtrace_boot_clear},
    {"wtrace_all_reset", handle_wtrace_all_reset},
    {"wtrace_trans_reset", handle_wtrace_trans_reset},
    {"call_focus_reset", handle_call_focus_reset},
    {"wtrace_stats", handle_wtrace_stats},
    {"wtrace_trans_stats", handle_wtrace_trans_stats},
    {"wtrace_all_stats", handle_wtrace_all_stats},
    {"call_focus_stats", handle_call_focus_stats},
    {"wtrace_boot_stats", handle_wtrace_boot_stats},
    {"wtrace_dump", handle_wtrace_dump},
    {"wtrace_boot_dump", handle_wtrace_boot_dump},
    {"wtrace_all_dump", handle_wtrace_all_dump},
    {"wtrace_trans_dump", handle_wtrace_trans_dump},
    {"call_focus_dump", handle_call_focus_dump},
    {"wtrace_boot_summary", handle_wtrace_boot_summary},
    {nullptr, nullptr},
};

void debug_server_check_watchpoints(void) {
  // Nothing is compared while the server is quiet or no client is connected. The old baselines
  // stay, so a byte that differs at the next active check is reported then, once.
  if (debug_server_fmv_quiet() || !debug_server_is_connected()) return;
  for (Watchpoint &w : s_watchpoints) {
    if (!w.armed) continue;
    // This is polling: several writes between two checks show as one change, and a byte that
    // returns to its old value in between shows none.
    const uint8_t now = (uint8_t)psx_read_byte(w.addr);
    if (now == w.last) continue;
    debug_server_send_fmt("{\"event\":\"watchpoint\",\"addr\":\"0x%08X\",\"old\":\"0x%02X\",\"new\":\"0x%02X\","
                          "\"frame\":%llu}",
                          w.addr, w.last, now, (unsigned long long)s_frame_count);
    // Updated after the event is sent, because the event reports the old value as well.
    w.last = now;
  }
}

// Allocates the four write stores and empties them. The call-focus ring is left to
// debug_watch_lists_init.
void debug_watch_stores_init(void) {
  take(s_wtrace, WTRACE_SIZE);
  take(s_wtrace_boot, WTRACE_BOOT_SIZE);
  take(s_wtrace_all, WTRACE_ALL_SIZE);
  take(s_wtrace_trans, WTRACE_TRANS_SIZE);
  s_wtrace_seq = s_wtrace_head = 0;
  s_wtrace_boot_total = s_wtrace_boot_count = 0;
  s_wtrace_all_seq = s_wtrace_all_head = 0;
  s_wtrace_trans_seq = 0;
  s_wtrace_boot_range_count = s_wtrace_trans_range_count = 0;
}

// Puts the default ranges back, discarding what a client had set up. It has to run after
// debug_watch_stores_init, which sets the two range counts to 0.
void debug_watch_lists_init(void) {
  take(s_call_focus, CALL_FOCUS_SIZE);
  s_call_focus_seq = 0;
  // Copies all 22 rows, so WTRACE_RANGES_MAX may not be lower than that.
  std::memcpy(s_wtrace_ranges, kDefaultRanges, sizeof kDefaultRanges);
  s_wtrace_range_count = 22;
  s_wtrace_boot_range_count = s_wtrace_trans_range_count = 1;
}

// Clearing all bytes also clears each armed flag, so every slot is free again.
void debug_watch_points_clear(void) { std::memset(s_watchpoints, 0, sizeof s_watchpoints); }

void debug_test_append_wtrace(const WriteTraceRecord *r) {
  append_head(s_wtrace, WTRACE_SIZE, s_wtrace_seq, s_wtrace_head, r);
}
// The first writes are the ones kept. The total rises even when the array is full, so total minus
// stored is the number of writes that were dropped.
void debug_test_append_wtrace_boot(const WriteTraceRecord *r) {
  if (!s_wtrace_boot || !r) return;
  // Taken from the total before it is raised, so stored records are numbered from 0 without gaps
  // and each number equals the array index.
  const uint64_t n = s_wtrace_boot_total++;
  if (s_wtrace_boot_count >= WTRACE_BOOT_SIZE) return;
  WriteTraceRecord &d = s_wtrace_boot[s_wtrace_boot_count++];
  d = *r;
  d.seq = n;
}
void debug_test_append_wtrace_all(const WriteAllRecord *r) {
  append_head(s_wtrace_all, WTRACE_ALL_SIZE, s_wtrace_all_seq, s_wtrace_all_head, r);
}
void debug_test_append_wtrace_trans(const WriteTransRecord *r) {
  append_seq(s_wtrace_trans, WTRACE_TRANS_SIZE, s_wtrace_trans_seq, r);
}
void debug_test_append_call_focus(const CallFocusRecord *r) {
  append_seq(s_call_focus, CALL_FOCUS_SIZE, s_call_focus_seq, r);
}

}  // extern "C"
