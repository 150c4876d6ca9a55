// The debug server's probe commands: the MMIO read trace with its range list, the MMIO write
// trace, the probe and register traces, the cycle watch and the PC probe; and the trace-range
// text parser.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/env_switches.h"
#include "core/psx_abi.h"
#include "debug/debug_reply_text.h"
#include "debug/debug_server_cmd.h"
#include "debug/debug_stores.h"
#include "platform/platform.h"

using namespace debugtext;

extern "C" {
// Write-side MMIO ring of MMIO_TRACE_SIZE records. It stays null until debug_probe_stores_init
// allocates it, so the code that reads or clears it tests the pointer first.
MmioTraceRecord *s_mmio_trace;
// Count of records appended since the last clear, not an index. The newest record carries this
// value minus one.
uint64_t s_mmio_trace_seq;
// Next slot to be written. Once the ring has filled, this slot also holds the oldest record, which
// is where an oldest-first walk begins.
uint32_t s_mmio_trace_head;
// Read-side twin of the ring above, with its own sequence and head. The read trace additionally
// has the range list below.
MmioTraceRecord *s_mmio_rtrace;
uint64_t s_mmio_rtrace_seq;
uint32_t s_mmio_rtrace_head;
}

namespace {

// Drops the top three address bits so mirrored addresses compare equal: 0x80044580 and 0xA0044580
// both become 0x00044580.
constexpr uint32_t kPhys = 0x1FFFFFFFu;

// Bounds are stored already masked with kPhys. Entries from s_mmio_rtrace_range_count upward are
// not in use and may hold old values.
TraceRange s_mmio_rtrace_ranges[MMIO_RTRACE_RANGES_MAX];
int s_mmio_rtrace_range_count;

ProbeTraceRecord *s_probe_trace;  // taken on first use
uint64_t s_probe_trace_seq;
SregTraceRecord *s_sreg_trace;
uint64_t s_sreg_trace_seq;
SregTraceRecord s_sreg_last;

// One recorded hit. In region mode cycles is the elapsed time from anchor to end; in point mode it
// is the absolute cycle count at the anchor.
struct CycWatchHit {
  uint32_t hit_index, pc;
  uint64_t cycles;
};
// Filled from slot 0 and not wrapped. Its 1024 entries match the largest hit limit that
// handle_cyc_watch accepts.
CycWatchHit s_cyc_watch_ring[1024];
bool s_cyc_watch_armed, s_cyc_watch_in_region;
// The raw values exist for echoing in replies, while comparisons use the masked ones. A masked end
// of 0 selects point mode instead of region mode.
uint32_t s_cyc_watch_anchor_raw, s_cyc_watch_anchor_phys, s_cyc_watch_end_raw, s_cyc_watch_end_phys;
uint32_t s_cyc_watch_max_hits = 16, s_cyc_watch_hits;
uint64_t s_cyc_watch_region_start;
// Address and cycle of the last entry noted, used to drop repeats. All ones cannot equal a masked
// address, so the first entry after arming is not mistaken for a repeat.
uint32_t s_cyc_watch_last_phys = 0xFFFFFFFFu;
uint64_t s_cyc_watch_last_cycle = ~0ull;

// Running totals and last seen values for one probed address. The pc field is masked with kPhys.
struct PcProbeSlot {
  uint32_t pc;
  uint64_t count;
  uint32_t last_t0, last_fp, last_v0, last_mode, last_depth, last_ot_base, last_ot_index, last_frame, t0_zero,
      t0_nonzero;
};
struct PcProbeSample {
  uint32_t pc, frame, t0, fp, v0, mode, depth, ot_base, ot_index;
};
// The first s_pc_probe_n slots are in use; pc_probe_add keeps their addresses nonzero and free of
// duplicates.
PcProbeSlot s_pc_probe[16];
int s_pc_probe_n;
PcProbeSample s_pc_probe_samples[64];
// Sample limit: 32 until armed, 1 to 64 through the command, 48 when armed from the environment.
// It must not pass the 64 entries of s_pc_probe_samples.
uint32_t s_pc_probe_sample_n, s_pc_probe_sample_max = 32;
bool s_pc_probe_armed;

// Preset address lists, picked by a number from 1 to 5. Zeros pad the shorter rows and are skipped
// by pc_probe_add. A full row takes nine of the sixteen slots, leaving seven for addresses given
// by hand.
const uint32_t kIntroLists[5][9] = {
    {0x80044580, 0x80044C80, 0x80044CB0, 0x80044CDC, 0x80044D10, 0x80044D18, 0x80044DA4, 0x80044E58, 0x80044EC8},
    {0x80044580, 0x800440A0, 0x80044120, 0x80044154, 0x800441A8, 0x800441C0, 0x80044268, 0x80044DA4, 0},
    {0x8006A52C, 0x8006A564, 0x8006A57C, 0x8006A590, 0x8006A5B4, 0x8006A610, 0x8006A69C, 0x8006A6B8, 0},
    {0x8006A608, 0x80023094, 0x80053E10, 0x800440A0, 0x80044580, 0x800441A8, 0x80052F98, 0x800444EC, 0x80044DA4},
    {0x8006AAF0, 0x8006AB58, 0x8006ACE0, 0x8006A52C, 0x8006A608, 0x8006AE90, 0x8006AD20, 0x80044580, 0},
};
// Functions accepted by the yield_only filter of handle_sreg_trace_find. They are compared
// unmasked, so a record must hold the same 0x80000000-based form to match.
const uint32_t kYieldFuncs[3] = {0x800223E0, 0x800171D4, 0x8005B40C};

void ack(int id) { debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id); }
uint64_t min64(uint64_t a, uint64_t b) { return a < b ? a : b; }

// Allocates n zeroed elements on the first call and returns the same block afterwards; n has no
// effect once the block exists. If the allocation gives null, the pointer stays null and the next
// call tries again.
template <typename T>
T *lazy(T *&p, uint32_t n) {
  if (!p) p = (T *)plat_mem_zeroed(sizeof(T) * n);
  return p;
}

// ---- MMIO traces --------------------------------------------------------------------------------

void handle_rtrace_arm(int id, const char *line) {
  if (s_mmio_rtrace_range_count >= MMIO_RTRACE_RANGES_MAX) return debug_server_send_error(id, "max ranges reached");
  uint32_t lo = 0, hi = 0;
  if (!debug_get_addr(line, "lo", &lo)) return debug_server_send_error(id, "missing lo");
  if (!debug_get_addr(line, "hi", &hi)) return debug_server_send_error(id, "missing hi");
  // The slot is claimed after both bounds have been read, so a request with a missing bound leaves
  // the list unchanged.
  const int slot = s_mmio_rtrace_range_count++;
  s_mmio_rtrace_ranges[slot] = TraceRange{lo & kPhys, hi & kPhys};
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id, slot,
                        lo & kPhys, hi & kPhys);
}

// The reply goes out in pieces: header, one item per range, then the closing brackets. Nothing may
// return between the first and last send, or the JSON would be left open.
void handle_rtrace_ranges(int id, const char *) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%d,\"ranges\":[", id, s_mmio_rtrace_range_count);
  for (int i = 0; i < s_mmio_rtrace_range_count; ++i) {
    if (i) debug_server_send_line(",");
    debug_server_send_fmt("{\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", i, s_mmio_rtrace_ranges[i].lo,
                          s_mmio_rtrace_ranges[i].hi);
  }
  debug_server_send_line("]}");
}

void handle_rtrace_stats(int id, const char *) {
  // Sequence numbers start at 0, so the newest is seq - 1. With a capacity of N and seq at N + 5,
  // the oldest is 5 and the newest N + 4. An empty ring reports 0 for both, and total tells that
  // apart from a single record.
  const uint64_t seq = s_mmio_rtrace_seq;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"capacity\":%d,\"oldest_seq\":%llu,\"newest_seq\":%llu,"
                        "\"ranges\":%d}",
                        id, (unsigned long long)seq, (int)MMIO_TRACE_SIZE,
                        (unsigned long long)(seq >= MMIO_TRACE_SIZE ? seq - MMIO_TRACE_SIZE : 0),
                        (unsigned long long)(seq ? seq - 1 : 0), s_mmio_rtrace_range_count);
}

// Shared by both MMIO dumps: scans the stored records in the chosen direction, applies the filters
// and collects the reply in one buffer. The caller passes ring, sequence and head of the same
// trace, since the slot arithmetic relies on them agreeing.
void mmio_walk(int id, const char *line, const MmioTraceRecord *ring, uint64_t seq, uint32_t head,
               const char *uninit) {
  if (!ring) return debug_server_send_error(id, uninit);
  uint32_t addr = 0;
  // The address filter is an exact match without masking, so the request must use the form in
  // which the record holds it.
  const bool has_addr = debug_get_addr(line, "addr", &addr);
  // A negative bound switches that side of the frame filter off. Both bounds are inclusive.
  const int frame_lo = json_get_int(line, "frame_lo", -1), frame_hi = json_get_int(line, "frame_hi", -1);
  // Limits the entries emitted, not the records scanned, so a narrow filter can still reach
  // through the whole ring.
  const int count = clamp(json_get_int(line, "count", 65536), 1, 262144);
  const bool newest = json_get_int(line, "newest", 0) != 0;
  const uint64_t stored = min64(seq, MMIO_TRACE_SIZE);
  // A full ring at the largest count passes the reply cap: the entries stop short of it.
  size_t size = (size_t)count * 400 + 256;
  if (size > DEBUG_REPLY_MAX - 4096) size = DEBUG_REPLY_MAX - 4096;
  Text t;
  if (!t.alloc(size, 48)) return debug_server_send_error(id, "oom");
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%u,\"entries\":[", id, (unsigned long long)seq,
        (uint32_t)stored);
  // Before the ring has filled, the oldest record is in slot 0; afterwards it is in the slot due
  // to be overwritten next.
  const uint32_t first = seq < MMIO_TRACE_SIZE ? 0 : head;
  unsigned emitted = 0;
  for (uint64_t i = 0; i < stored && emitted < (unsigned)count && !t.full; ++i) {
    // Newest first steps back from head - 1. Adding the ring size before subtracting keeps the
    // value from going below zero: with head 0 and i 0 the result is the last slot.
    const uint32_t idx = newest ? (uint32_t)((head + MMIO_TRACE_SIZE - 1 - (uint32_t)i) % MMIO_TRACE_SIZE)
                                : (uint32_t)((first + i) % MMIO_TRACE_SIZE);
    const MmioTraceRecord &r = ring[idx];
    if ((has_addr && r.addr != addr) || (frame_lo >= 0 && (int32_t)r.frame < frame_lo) ||
        (frame_hi >= 0 && (int32_t)r.frame > frame_hi))
      continue;
    // An entry counts only if the buffer accepted it, so emitted, which also decides the
    // separator, follows what the reply really contains.
    if (t.add("%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"val\":\"0x%08X\",\"func\":\"0x%08X\",\"pc\":\"0x%08X\","
              "\"cpu_pc\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
              "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"sr\":\"0x%08X\",\"epc\":\"0x%08X\",\"i_stat\":\"0x%08X\","
              "\"i_mask\":\"0x%08X\",\"frame\":%u,\"w\":%u}",
              sep(emitted == 0), (unsigned long long)r.seq, r.addr, r.val, r.func, r.pc, r.cpu_pc, r.ra, r.sp, r.a0,
              r.a1, r.a2, r.a3, r.sr, r.epc, r.i_stat, r.i_mask, r.frame, (unsigned)r.w))
      ++emitted;
  }
  send_emitted(t, emitted);
}

void handle_rtrace_dump(int id, const char *line) {
  mmio_walk(id, line, s_mmio_rtrace, s_mmio_rtrace_seq, s_mmio_rtrace_head, "rtrace not initialized");
}
void handle_mmio_dump(int id, const char *line) {
  mmio_walk(id, line, s_mmio_trace, s_mmio_trace_seq, s_mmio_trace_head, "mmio trace not initialized");
}

// Restarts numbering at 0 and empties the ring but keeps the allocation and the armed ranges.
void handle_rtrace_clear(int id, const char *) {
  s_mmio_rtrace_seq = 0;
  s_mmio_rtrace_head = 0;
  if (s_mmio_rtrace) plat_mem_rezero(s_mmio_rtrace, sizeof(MmioTraceRecord) * MMIO_TRACE_SIZE);
  ack(id);
}
void handle_mmio_clear(int id, const char *) {
  s_mmio_trace_seq = 0;
  s_mmio_trace_head = 0;
  if (s_mmio_trace) plat_mem_rezero(s_mmio_trace, sizeof(MmioTraceRecord) * MMIO_TRACE_SIZE);
  ack(id);
}

// ---- probe trace ----------------------------------------------------------------------------------

void handle_probe_trace(int id, const char *line) {
  // A count of 0 is allowed and returns the totals with an empty entry list.
  const uint64_t count = (uint64_t)clamp(json_get_int(line, "count", 200), 0, 65536);
  const uint64_t seq = s_probe_trace_seq;
  const uint64_t available = min64(seq, PROBE_TRACE_SIZE), n = min64(count, available);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id,
                        (unsigned long long)seq, (unsigned long long)available);
  // Sends the newest n records, oldest of them first: with seq 1000, at least 200 stored and count
  // 200, it runs from 800 to 999. The modulo finds the slot because debug_test_append_probe places
  // records the same way.
  for (uint64_t s = seq - n; s < seq && s_probe_trace; ++s) {
    const ProbeTraceRecord &r = s_probe_trace[s % PROBE_TRACE_SIZE];
    debug_server_send_fmt(
        "%s{\"seq\":%llu,\"pc\":\"0x%08X\",\"func\":\"0x%08X\",\"store_pc\":\"0x%08X\",\"byte_seq\":%u,\"ra\":\"0x%08X\","
        "\"sp\":\"0x%08X\",\"v0\":\"0x%08X\",\"v1\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\","
        "\"a3\":\"0x%08X\",\"sr\":\"0x%08X\",\"epc\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%08X\",\"frame\":%u,"
        "\"in_exc\":%u}",
        sep(s == seq - n), (unsigned long long)r.seq, r.pc, r.func, r.store_pc, r.byte_seq, r.ra, r.sp, r.v0, r.v1,
        r.a0, r.a1, r.a2, r.a3, r.sr, r.epc, r.istat, r.imask, r.frame, (unsigned)r.in_exc);
  }
  debug_server_send_line("]}\n");
}

void handle_probe_clear(int id, const char *) {
  if (s_probe_trace) plat_mem_rezero(s_probe_trace, sizeof(ProbeTraceRecord) * PROBE_TRACE_SIZE);
  s_probe_trace_seq = 0;
  ack(id);
}

// ---- register trace -------------------------------------------------------------------------------

void handle_sreg_trace_stats(int id, const char *) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"capacity\":%u}", id,
                        (unsigned long long)s_sreg_trace_seq,
                        (unsigned long long)min64(s_sreg_trace_seq, SREG_TRACE_SIZE), SREG_TRACE_SIZE);
}

void handle_sreg_trace_clear(int id, const char *) {
  if (s_sreg_trace) plat_mem_rezero(s_sreg_trace, sizeof(SregTraceRecord) * SREG_TRACE_SIZE);
  // The separate last-record copy is reset along with the ring, so no values from before the clear
  // remain in it.
  s_sreg_last = SregTraceRecord{};
  s_sreg_trace_seq = 0;
  ack(id);
}

void handle_sreg_trace_dump(int id, const char *line) {
  // Counts records that pass the filters; those skipped by visit do not use it up.
  const int count = clamp(json_get_int(line, "count", 256), 1, 4096);
  const bool newest = json_get_int(line, "newest", 0) != 0;
  unsigned long long seq_lo = 0, frame_lo = 0, frame_hi = 0xFFFFFFFFu;
  const bool has_seq = get_number_text(line, "seq_lo", &seq_lo);
  uint32_t tcb = 0, func_lo = 0, func_hi = 0xFFFFFFFFu;
  const bool has_tcb = debug_get_addr(line, "tcb", &tcb);
  debug_get_addr(line, "func_lo", &func_lo);
  debug_get_addr(line, "func_hi", &func_hi);
  get_number_text(line, "frame_lo", &frame_lo);
  get_number_text(line, "frame_hi", &frame_hi);
  const uint32_t flo = (uint32_t)frame_lo, fhi = (uint32_t)frame_hi;
  // True once a filter differs from its open default. The function range excludes func_hi, whereas
  // the frame range includes frame_hi.
  const bool filtering = has_tcb || func_lo != 0 || func_hi != 0xFFFFFFFFu || flo != 0 || fhi != 0xFFFFFFFFu;
  const uint64_t total = s_sreg_trace_seq, stored = min64(total, SREG_TRACE_SIZE), oldest = total - stored;
  uint64_t start;
  // An explicit seq_lo is clamped to what is stored; a value past the end gives an empty list.
  // With filters the scan starts at the oldest record, because matches may lie anywhere. Otherwise
  // it starts count records before the end: total 5000, all still stored, and count 256 gives
  // 4744.
  if (has_seq) start = seq_lo < oldest ? oldest : seq_lo > total ? total : seq_lo;
  else if (filtering) start = oldest;
  else start = (uint64_t)count < total ? (total - count > oldest ? total - count : oldest) : oldest;
  Text t;
  // Allows 1024 bytes per entry, so the largest request takes 4096 * 1024 + 256 = 4194560 bytes.
  if (!t.alloc((size_t)count * 1024 + 256, 48)) return debug_server_send_error(id, "oom");
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"oldest_seq\":%llu,\"entries\":[", id,
        (unsigned long long)total, (unsigned long long)stored, (unsigned long long)oldest);
  int emitted = 0;
  auto visit = [&](uint64_t s) {
    const SregTraceRecord &r = s_sreg_trace[s % SREG_TRACE_SIZE];
    // A slot is shared by all sequence numbers that differ by a multiple of the ring size. The
    // stored number must match, or the record belongs to another position.
    if (r.seq != s) return;
    if (filtering && ((has_tcb && r.tcb != tcb) || r.func < func_lo || r.func >= func_hi || r.frame < flo ||
                      r.frame > fhi))
      return;
    t.add("%s{\"seq\":%llu,\"tcb\":\"0x%08X\",\"func\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"s0\":\"0x%08X\","
          "\"s1\":\"0x%08X\",\"s2\":\"0x%08X\",\"s3\":\"0x%08X\",\"s4\":\"0x%08X\",\"s5\":\"0x%08X\",\"s6\":\"0x%08X\","
          "\"s7\":\"0x%08X\",\"prev_s0\":\"0x%08X\",\"prev_s1\":\"0x%08X\",\"prev_s2\":\"0x%08X\",\"prev_s3\":\"0x%08X\","
          "\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"stk10\":\"0x%08X\","
          "\"stk14\":\"0x%08X\",\"stk18\":\"0x%08X\",\"stk1c\":\"0x%08X\",\"stk20\":\"0x%08X\",\"stk28\":\"0x%08X\","
          "\"stk40\":\"0x%08X\",\"task_ptr\":\"0x%08X\",\"task_state\":\"0x%08X\",\"task_mode\":\"0x%08X\","
          "\"task_submode\":\"0x%08X\",\"frame\":%u,\"reason\":%u}",
          sep(emitted == 0), (unsigned long long)r.seq, r.tcb, r.func, r.ra, r.sp, r.s0, r.s1, r.s2, r.s3, r.s4, r.s5,
          r.s6, r.s7, r.prev_s0, r.prev_s1, r.prev_s2, r.prev_s3, r.a0, r.a1, r.a2, r.a3, r.stk10, r.stk14, r.stk18,
          r.stk1c, r.stk20, r.stk28, r.stk40, r.task_ptr, r.task_state, r.task_mode, r.task_submode, r.frame,
          (unsigned)r.reason);
    ++emitted;
  };
  // The walk is given a stop condition, so it can end once count entries have been written instead
  // of visiting the rest of the ring.
  if (s_sreg_trace) walk_numbers(start, total, newest, [&] { return emitted < count; }, visit);
  send_emitted(t, emitted);
}

// Finds the first record that meets the conditions, in the chosen direction, and replies with it
// and its neighbours. Finding nothing is a normal reply with found false, not an error.
void handle_sreg_trace_find(int id, const char *line) {
  const uint64_t total = s_sreg_trace_seq;
  if (total == 0)
    return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"found\":false,\"total\":0,\"entries\":[]}", id);
  uint32_t tcb = 0;
  const bool has_tcb = debug_get_addr(line, "tcb", &tcb);
  unsigned long long frame_lo = 0, frame_hi = 0xFFFFFFFFu;
  get_number_text(line, "frame_lo", &frame_lo);
  get_number_text(line, "frame_hi", &frame_hi);
  // Both conditions are on by default: a plain request looks for a record of one of the
  // kYieldFuncs in which s0 and s1 are both zero.
  const bool zero = json_get_int(line, "zero", 1) != 0, yield_only = json_get_int(line, "yield_only", 1) != 0;
  const bool newest = json_get_int(line, "newest", 0) != 0;
  // Neighbours wanted on each side of the match, so up to 161 records at the limit of 80.
  const uint64_t window = (uint64_t)clamp(json_get_int(line, "window", 24), 0, 80);
  const uint64_t stored = min64(total, SREG_TRACE_SIZE), oldest = total - stored;
  auto at = [](uint64_t s) -> const SregTraceRecord & { return s_sreg_trace[s % SREG_TRACE_SIZE]; };
  // Tests one sequence number, cheapest conditions first. The record's own number is checked
  // before its contents are believed.
  auto matches = [&](uint64_t s) {
    const SregTraceRecord &r = at(s);
    if (r.seq != s || (has_tcb && r.tcb != tcb) || r.frame < (uint32_t)frame_lo || r.frame > (uint32_t)frame_hi)
      return false;
    if (yield_only && r.func != kYieldFuncs[0] && r.func != kYieldFuncs[1] && r.func != kYieldFuncs[2]) return false;
    return !zero || (r.s0 == 0 && r.s1 == 0);
  };
  bool found = false;
  uint64_t m = 0;
  for (uint64_t i = 0; s_sreg_trace && i < stored && !found; ++i) {
    // Covers each stored number once, from either end. m keeps the last number tested, so it is
    // the match when the loop ends with found set.
    m = newest ? total - 1 - i : oldest + i;
    found = matches(m);
  }
  Text t;
  // Room for the match and both sides at 900 bytes each: the default window of 24 gives 49 * 900 +
  // 512 = 44612 bytes.
  if (!t.alloc((2 * window + 1) * 900 + 512, 8)) return debug_server_send_error(id, "oom");
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"oldest_seq\":%llu,\"found\":%s", id,
        (unsigned long long)total, (unsigned long long)stored, (unsigned long long)oldest, found ? "true" : "false");
  if (!found) {
    t.close(",\"entries\":[]}");
    return debug_server_send_line(t.buf);
  }
  t.add(",\"match_seq\":%llu,\"match_frame\":%u,\"entries\":[", (unsigned long long)m, at(m).frame);
  // Comparing the distance to oldest first avoids an unsigned wrap near the start. With oldest 0,
  // match 10, window 24 and a total of at least 35, the range is 0 up to but not including 35.
  const uint64_t lo = m - oldest > window ? m - window : oldest, hi = min64(m + window + 1, total);
  bool first = true;
  for (uint64_t s = lo; s < hi; ++s) {
    const SregTraceRecord &r = at(s);
    // Neighbours are held to the tcb filter alone. The zero, yield and frame conditions pick the
    // match, and applying them here would hide the context around it.
    if (r.seq != s || (has_tcb && r.tcb != tcb)) continue;
    t.add("%s{\"seq\":%llu,\"frame\":%u,\"tcb\":\"0x%08X\",\"func\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\","
          "\"s0\":\"0x%08X\",\"s1\":\"0x%08X\",\"s2\":\"0x%08X\",\"s3\":\"0x%08X\",\"prev_s0\":\"0x%08X\","
          "\"prev_s1\":\"0x%08X\",\"stk10\":\"0x%08X\",\"stk14\":\"0x%08X\",\"stk18\":\"0x%08X\",\"stk1c\":\"0x%08X\","
          "\"stk20\":\"0x%08X\",\"stk40\":\"0x%08X\",\"task_state\":\"0x%08X\",\"task_mode\":\"0x%08X\",\"reason\":%u}",
          sep(first), (unsigned long long)r.seq, r.frame, r.tcb, r.func, r.ra, r.sp, r.s0, r.s1, r.s2, r.s3, r.prev_s0,
          r.prev_s1, r.stk10, r.stk14, r.stk18, r.stk1c, r.stk20, r.stk40, r.task_state, r.task_mode,
          (unsigned)r.reason);
    first = false;
  }
  t.close("]}");
  debug_server_send_line(t.buf);
}

// ---- cycle watch ------------------------------------------------------------------------------------

// "key" read as an address into a 64-byte buffer: 1 when present.
int get_addr64(const char *line, const char *key, uint32_t *out) {
  char text[64];
  if (!json_get_str(line, key, text, sizeof text)) return 0;
  const char *p = text;
  // The text is read as hexadecimal with or without the prefix, so 80010000 and 0x80010000 agree.
  // Text without hex digits gives 0 and still counts as present.
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
  *out = (uint32_t)std::strtoul(p, nullptr, 16);
  return 1;
}

void handle_cyc_watch(int id, const char *line) {
  uint32_t pc = 0, end = 0;
  // Checked before any state changes, so a refused request leaves a running watch as it was.
  if (!get_addr64(line, "pc", &pc)) return debug_server_send_error(id, "cyc_watch requires pc");
  const int n = clamp(json_get_int(line, "n", 16), 1, 1024);
  // The result is ignored on purpose of the format: a missing end stays 0 and selects point mode.
  get_addr64(line, "end", &end);
  s_cyc_watch_anchor_raw = pc;
  s_cyc_watch_anchor_phys = pc & kPhys;
  s_cyc_watch_end_raw = end;
  s_cyc_watch_end_phys = end & kPhys;
  s_cyc_watch_max_hits = (uint32_t)n;
  // The watch stays disarmed while its state is replaced and is armed as the last step, once
  // anchor, end and limit belong together.
  s_cyc_watch_armed = s_cyc_watch_in_region = false;
  s_cyc_watch_region_start = 0;
  s_cyc_watch_hits = 0;
  // Without resetting this pair, an entry at the same address in the same cycle as the last one
  // noted would be dropped from the new watch.
  s_cyc_watch_last_phys = 0xFFFFFFFFu;
  s_cyc_watch_last_cycle = ~0ull;
  std::memset(s_cyc_watch_ring, 0, sizeof s_cyc_watch_ring);
  s_cyc_watch_armed = true;
  // The region flag follows the masked end, the same test debug_cyc_watch_note uses. An end of
  // 0x80000000 masks to 0 and is therefore reported, and treated, as point mode.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"anchor\":\"0x%08X\",\"anchor_phys\":\"0x%08X\",\"end\":\"0x%08X\","
                        "\"end_phys\":\"0x%08X\",\"region\":%d,\"max_hits\":%u}",
                        id, s_cyc_watch_anchor_raw, s_cyc_watch_anchor_phys, s_cyc_watch_end_raw, s_cyc_watch_end_phys,
                        s_cyc_watch_end_phys != 0 ? 1 : 0, s_cyc_watch_max_hits);
}

// Reading changes nothing: a running watch goes on, and the hits of a finished one remain readable
// until it is cleared or armed again.
void handle_cyc_watch_dump(int id, const char *) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"anchor\":\"0x%08X\",\"anchor_phys\":\"0x%08X\",\"end\":\"0x%08X\","
                        "\"end_phys\":\"0x%08X\",\"region\":%d,\"armed\":%d,\"max_hits\":%u,\"hits\":%u,\"entries\":[",
                        id, s_cyc_watch_anchor_raw, s_cyc_watch_anchor_phys, s_cyc_watch_end_raw, s_cyc_watch_end_phys,
                        s_cyc_watch_end_phys != 0 ? 1 : 0, s_cyc_watch_armed ? 1 : 0, s_cyc_watch_max_hits,
                        s_cyc_watch_hits);
  for (uint32_t i = 0; i < s_cyc_watch_hits && i < 1024; ++i)
    debug_server_send_fmt("%s{\"hit_index\":%u,\"pc\":\"0x%08X\",\"cycles\":%llu}", sep(i == 0),
                          s_cyc_watch_ring[i].hit_index, s_cyc_watch_ring[i].pc,
                          (unsigned long long)s_cyc_watch_ring[i].cycles);
  debug_server_send_line("]}");
}

// The hit limit and the repeat check keep their values; they have no effect while disarmed, and
// handle_cyc_watch sets them again.
void handle_cyc_watch_clear(int id, const char *) {
  s_cyc_watch_armed = false;
  s_cyc_watch_hits = 0;
  s_cyc_watch_anchor_raw = s_cyc_watch_anchor_phys = s_cyc_watch_end_raw = s_cyc_watch_end_phys = 0;
  s_cyc_watch_in_region = false;
  s_cyc_watch_region_start = 0;
  std::memset(s_cyc_watch_ring, 0, sizeof s_cyc_watch_ring);
  ack(id);
}

// ---- PC probe ------------------------------------------------------------------------------------------

void pc_probe_reset() {
  // Leaves s_pc_probe_sample_max alone, so callers that want another limit set it after this call.
  s_pc_probe_armed = false;
  s_pc_probe_n = 0;
  s_pc_probe_sample_n = 0;
  std::memset(s_pc_probe, 0, sizeof s_pc_probe);
  std::memset(s_pc_probe_samples, 0, sizeof s_pc_probe_samples);
}

void pc_probe_add(uint32_t pc) {
  pc &= kPhys;
  // Zero and anything beyond sixteen addresses are dropped without a report; the n_pcs field of
  // the arm reply shows how many were kept.
  if (pc == 0 || s_pc_probe_n >= 16) return;
  // Compared after masking, so 0x80044580 and 0x00044580 share one slot.
  for (int i = 0; i < s_pc_probe_n; ++i)
    if (s_pc_probe[i].pc == pc) return;
  s_pc_probe[s_pc_probe_n] = PcProbeSlot{};
  s_pc_probe[s_pc_probe_n++].pc = pc;
}

void pc_probe_add_intro(int which) {
  // Numbers outside 2 to 5 fall back to the first list, so the row index below stays between 0 and
  // 4.
  const int list = which >= 2 && which <= 5 ? which : 1;
  for (uint32_t pc : kIntroLists[list - 1]) pc_probe_add(pc);
}

void pc_probe_parse_list(const char *text) {
  char buf[512];
  // strtok writes into the text it splits, so it works on a copy. The copy holds 511 characters,
  // and longer input is cut there.
  std::snprintf(buf, sizeof buf, "%s", text);
  // Base 0 takes the base from the prefix: 0x10 is 16, 10 is ten and 010 is 8. A token that is not
  // a number becomes 0, which pc_probe_add drops.
  for (char *tok = std::strtok(buf, ", \t\n"); tok; tok = std::strtok(nullptr, ", \t\n"))
    pc_probe_add((uint32_t)std::strtoul(tok, nullptr, 0));
}

void handle_pc_probe_arm(int id, const char *line) {
  // The old probe is discarded before the request is checked, so a request that yields no address
  // leaves the probe empty and disarmed.
  pc_probe_reset();
  s_pc_probe_sample_max = (uint32_t)clamp(json_get_int(line, "n", 32), 1, 64);
  const int intro = json_get_int(line, "lumen_intro", 0);
  // The preset goes in first and so takes its slots ahead of the listed addresses when the two
  // together exceed sixteen.
  if (intro != 0) pc_probe_add_intro(intro);
  char pcs[512];
  if (json_get_str(line, "pcs", pcs, sizeof pcs) && pcs[0]) pc_probe_parse_list(pcs);
  if (s_pc_probe_n == 0) return debug_server_send_error(id, "pc_probe_arm needs pcs=... and/or lumen_intro=1..5");
  s_pc_probe_armed = true;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":1,\"n_pcs\":%d,\"sample_max\":%u,\"lumen_intro\":%d}", id,
                        s_pc_probe_n, s_pc_probe_sample_max, intro);
}

void handle_pc_probe_dump(int id, const char *) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%d,\"n_pcs\":%d,\"sample_max\":%u,\"samples_n\":%u,\"slots\":[",
                        id, s_pc_probe_armed ? 1 : 0, s_pc_probe_n, s_pc_probe_sample_max, s_pc_probe_sample_n);
  for (int i = 0; i < s_pc_probe_n; ++i) {
    const PcProbeSlot &s = s_pc_probe[i];
    debug_server_send_fmt("%s{\"pc\":\"0x%08X\",\"count\":%llu,\"t0_zero\":%u,\"t0_nonzero\":%u,\"last_t0\":\"0x%08X\","
                          "\"last_fp\":\"0x%08X\",\"last_v0\":\"0x%08X\",\"last_mode\":\"0x%08X\",\"last_depth\":\"0x%08X\","
                          "\"last_ot_base\":\"0x%08X\",\"last_ot_index\":\"0x%08X\",\"last_frame\":%u}",
                          sep(i == 0), s.pc, (unsigned long long)s.count, s.t0_zero, s.t0_nonzero, s.last_t0, s.last_fp,
                          s.last_v0, s.last_mode, s.last_depth, s.last_ot_base, s.last_ot_index, s.last_frame);
  }
  debug_server_send_line("],\"samples\":[");
  // Samples are listed in slot order, and the second bound keeps the read inside the array
  // whatever the counter says.
  for (uint32_t i = 0; i < s_pc_probe_sample_n && i < 64; ++i) {
    const PcProbeSample &s = s_pc_probe_samples[i];
    debug_server_send_fmt("%s{\"pc\":\"0x%08X\",\"frame\":%u,\"t0\":\"0x%08X\",\"fp\":\"0x%08X\",\"v0\":\"0x%08X\","
                          "\"mode\":\"0x%08X\",\"depth\":\"0x%08X\",\"ot_base\":\"0x%08X\",\"ot_index\":\"0x%08X\"}",
                          sep(i == 0), s.pc, s.frame, s.t0, s.fp, s.v0, s.mode, s.depth, s.ot_base, s.ot_index);
  }
  debug_server_send_line("]}");
}

void handle_pc_probe_clear(int id, const char *) {
  pc_probe_reset();
  ack(id);
}

// Stops at the terminator. The cast matters because isspace is undefined for negative values,
// which a plain char can hold for bytes above 0x7F.
const char *skip_ws(const char *p) {
  while (*p && std::isspace((unsigned char)*p)) ++p;
  return p;
}

// One number of a range: automatic base, no sign.
bool range_number(const char *&p, uint32_t &out) {
  // strtoull would itself skip blanks and accept a sign, turning -1 into a huge value, so the
  // first character has to be a digit.
  if (*p == '-' || *p == '+' || !std::isdigit((unsigned char)*p)) return false;
  char *end = nullptr;
  const unsigned long long v = std::strtoull(p, &end, 0);
  // A number too large for 64 bits comes back as the maximum and fails this test as well. The
  // cursor and the output change only on success.
  if (end == p || v > 0xFFFFFFFFull) return false;
  p = end;
  out = (uint32_t)v;
  return true;
}

}  // namespace

extern "C" {

// Pairs each command name with its handler. The null pair ends the table and must stay last.
const DebugCommand g_debug_probe_commands[] = {
    {"rtrace_arm", handle_rtrace_arm},
    {"rtrace_ranges", handle_rtrace_ranges},
    {"rtrace_stats", handle_rtrace_stats},
    {"rtrace_dump", handle_rtrace_dump},
    {"mmio_dump", handle_mmio_dump},
    {"rtrace_clear", handle_rtrace_clear},
    {"mmio_clear", handle_mmio_clear},
    {"probe_trace", handle_probe_trace},
    {"probe_clear", handle_probe_clear},
    {"sreg_trace_stats", handle_sreg_trace_stats},
    {"sreg_trace_clear", handle_sreg_trace_clear},
    {"sreg_trace_dump", handle_sreg_trace_dump},
    {"sreg_trace_find", handle_sreg_trace_find},
    {"cyc_watch", handle_cyc_watch},
    {"cyc_watch_dump", handle_cyc_watch_dump},
    {"cyc_watch_clear", handle_cyc_watch_clear},
    {"pc_probe_arm", handle_pc_probe_arm},
    {"pc_probe_dump", handle_pc_probe_dump},
    {"pc_probe_clear", handle_pc_probe_clear},
    {nullptr, nullptr},
};

// Parses "lo,hi" pairs separated by semicolons and returns how many were stored: "0x100,0x200;
// 0x300,0x400" gives 2. Blank text gives 0, malformed text -1 and too many ranges -2. Ranges ahead
// of an error have already been written to out, so the caller must go by the result.
int psx_debug_parse_trace_ranges(const char *text, TraceRange *out, int max) {
  if (!text || !out || max < 0) return -1;
  const char *p = skip_ws(text);
  if (!*p) return 0;
  int n = 0;
  for (;;) {
    uint32_t lo = 0, hi = 0;
    p = skip_ws(p);
    if (!*p || !range_number(p, lo)) return -1;
    p = skip_ws(p);
    if (*p != ',') return -1;
    p = skip_ws(p + 1);
    if (!*p || !range_number(p, hi)) return -1;
    lo &= kPhys;
    hi &= kPhys;
    // Tested after masking, so empty and reversed ranges fail, and so does 0x0,0x20000000, whose
    // upper bound masks to 0.
    if (lo >= hi) return -1;
    // The limit is checked after the range has been parsed, so a malformed range past the limit
    // gives -1, not -2.
    if (n >= max) return -2;
    out[n++] = TraceRange{lo, hi};
    p = skip_ws(p);
    if (!*p) return n;
    if (*p != ';') return -1;
    p = skip_ws(p + 1);
    // A semicolon promises another range, so a trailing one is an error.
    if (!*p) return -1;
  }
}

void debug_pc_probe_arm_from_env(void) {
  const char *intro = psx_env_text(PSX_ENV_LUMEN_INTRO_PROBE);
  // The first character decides: a value starting with 0 turns the preset off. Otherwise 3 picks
  // the third list, and a word such as yes converts to 0 and so picks the first.
  const bool intro_on = intro && intro[0] != '0';
  const char *pcs = psx_env_text(PSX_ENV_PC_PROBE);
  // With neither setting present the probe state is left untouched.
  if (!intro_on && !pcs) return;
  pc_probe_reset();
  s_pc_probe_sample_max = 48;
  if (intro_on) pc_probe_add_intro((int)std::strtol(intro, nullptr, 0));
  if (pcs) pc_probe_parse_list(pcs);
  // Both sources may contribute no usable address; the probe then stays disarmed and nothing is
  // printed.
  if (s_pc_probe_n > 0) {
    s_pc_probe_armed = true;
    std::printf("ferrule: pc_probe armed (%d pcs)\n", s_pc_probe_n);
    std::fflush(stdout);
  }
}

// May be called again: the rings are kept and only their counters restart. Old records left in
// them are not dumped, since mmio_walk reads no more slots than the sequence count allows.
void debug_probe_stores_init(void) {
  lazy(s_mmio_trace, MMIO_TRACE_SIZE);
  s_mmio_trace_seq = 0;
  s_mmio_trace_head = 0;
  lazy(s_mmio_rtrace, MMIO_TRACE_SIZE);
  s_mmio_rtrace_seq = 0;
  s_mmio_rtrace_head = 0;
  // Slots 0 and 1 are preset, replacing whatever was armed there, so the next rtrace_arm gets slot
  // 2.
  s_mmio_rtrace_ranges[0] = TraceRange{0x1F801800, 0x1F801804};
  s_mmio_rtrace_ranges[1] = TraceRange{0x1F801070, 0x1F801078};
  s_mmio_rtrace_range_count = 2;
}

void debug_test_append_mmio(int read_ring, const MmioTraceRecord *r) {
  MmioTraceRecord *ring = read_ring ? s_mmio_rtrace : s_mmio_trace;
  uint64_t &seq = read_ring ? s_mmio_rtrace_seq : s_mmio_trace_seq;
  uint32_t &head = read_ring ? s_mmio_rtrace_head : s_mmio_trace_head;
  if (!ring || !r) return;
  // Overwrites the oldest record once the ring is full. The copy brings the caller's seq along, so
  // the real number has to be stamped afterwards.
  ring[head] = *r;
  ring[head].seq = seq++;
  // Head and sequence move together from 0, which keeps the head equal to the sequence modulo the
  // ring size, as mmio_walk needs.
  head = (head + 1) % MMIO_TRACE_SIZE;
}

void debug_test_append_probe(const ProbeTraceRecord *r) {
  // The ring is allocated by the first append, even one with a null record, unlike the MMIO rings,
  // which need the init call.
  if (!lazy(s_probe_trace, PROBE_TRACE_SIZE) || !r) return;
  ProbeTraceRecord &d = s_probe_trace[s_probe_trace_seq % PROBE_TRACE_SIZE];
  d = *r;
  d.seq = s_probe_trace_seq++;
}

void debug_test_append_sreg(const SregTraceRecord *r) {
  if (!lazy(s_sreg_trace, SREG_TRACE_SIZE) || !r) return;
  // The slot is the sequence modulo the ring size. The dump and find commands rely on this and
  // compare the stamped seq to confirm it.
  SregTraceRecord &d = s_sreg_trace[s_sreg_trace_seq % SREG_TRACE_SIZE];
  d = *r;
  d.seq = s_sreg_trace_seq++;
}

// One interpreted block entry for the cycle watch: a repeated call for the same address in the
// same cycle counts once; region mode times anchor to end, point mode stamps each anchor entry.
void debug_cyc_watch_note(uint32_t pc) {
  if (!s_cyc_watch_armed) return;
  const uint32_t phys = pc & kPhys;
  const uint64_t now = psx_get_cycle_count();
  // Address and cycle must both match to be dropped; the same address in a later cycle counts
  // again.
  if (phys == s_cyc_watch_last_phys && now == s_cyc_watch_last_cycle) return;
  s_cyc_watch_last_phys = phys;
  s_cyc_watch_last_cycle = now;
  if (s_cyc_watch_hits >= s_cyc_watch_max_hits) {
    s_cyc_watch_armed = false;
    return;
  }
  if (s_cyc_watch_end_phys != 0) {
    // The end is tested before the anchor, which makes equal addresses work: entries at cycles
    // 100, 250 and 400 open a region, close it with 150, then open the next.
    if (s_cyc_watch_in_region && phys == s_cyc_watch_end_phys) {
      if (s_cyc_watch_hits < 1024)
        s_cyc_watch_ring[s_cyc_watch_hits] = CycWatchHit{s_cyc_watch_hits, phys, now - s_cyc_watch_region_start};
      s_cyc_watch_in_region = false;
      ++s_cyc_watch_hits;
    } else if (!s_cyc_watch_in_region && phys == s_cyc_watch_anchor_phys) {
      // An anchor met again inside an open region does not restart the clock: anchors at 1000 and
      // 1200 with the end at 1500 record 500.
      s_cyc_watch_region_start = now;
      s_cyc_watch_in_region = true;
    }
  } else if (phys == s_cyc_watch_anchor_phys) {
    if (s_cyc_watch_hits < 1024) s_cyc_watch_ring[s_cyc_watch_hits] = CycWatchHit{s_cyc_watch_hits, phys, now};
    ++s_cyc_watch_hits;
  }
  // Disarms on the very entry that reaches the limit, so later calls return at the first test
  // while the hits stay available to the dump.
  if (s_cyc_watch_hits >= s_cyc_watch_max_hits) s_cyc_watch_armed = false;
}

}  // extern "C"
