// Diagnostics of RAM code execution: the per-frame dispatch records of two fixed addresses, the
// cross-boundary probe of calls from native overlay code into translated code, the log marker.
#include "ramcode/dirty_ram_diag.h"

#include <cstdlib>
#include <cstring>

#include "core/diag_json.h"
#include "core/env_switches.h"
#include "core/psx_cycles.h"
#include "debug/crash_trace.h"
#include "debug/diag_frame.h"
#include "platform/platform.h"

namespace {

// kNone means "no frame yet" in the frame fields. kA954 is compared with the unmasked call target,
// so the same code reached through another segment does not add to the a954 count.
constexpr uint32_t kNone = 0xFFFFFFFFu, kA954 = 0x8001A954u;
constexpr int kWatchMax = 32, kSumN = 512, kDetN = 16384;

// Totals of one frame that had watched calls. push_summary fills it by position, so the field
// order matters.
struct Summary {
  uint32_t frame, crossings, a954;
  int32_t depth_max;
  uint32_t stk_kb;
  uint64_t cycles;
};

// One watched call event. ds holds gpr 4 before the call and gpr 2 after it, op indexes kOps, and
// ist and imk are i_stat and i_mask at that moment.
struct Detail {
  uint32_t frame;
  uint64_t cycle;
  uint32_t ret_pc, target, ds, sp, ra, stk_kb, ist, imk;
  uint16_t depth;
  uint8_t op, site;
};

// Physical addresses: parse_watch and watched both mask with 0x1FFFFFFF, so one entry matches a
// target in any of the mirrored segments.
uint32_t s_xprobe_watch[kWatchMax];
int32_t s_xprobe_watch_n, s_xprobe_watch_env_done;
int32_t g_xprobe_frame_trip, g_xprobe_stk_kb, g_xprobe_warmup, g_xprobe_env_done, s_xprobe_tripped;
uint32_t s_xf_frame = kNone, s_xf_crossings, s_xf_a954, s_xf_stk_max_kb;
int32_t s_xf_depth_max;
uint64_t s_xf_cyc_start;
uint32_t s_xf_first_depth_frame = kNone;
uint64_t s_xf_first_depth_cycle;
// The summary and detail rings share one scheme: seq counts every record written so far, the slot
// is seq modulo the size, and the newest min(seq, size) records are readable.
Summary g_xsum[kSumN];
uint64_t g_xsum_seq;
Detail g_xdet[kDetN];
uint64_t g_xdet_seq;
uint64_t s_xf_first_det_seq; // the first detail record of the current frame

const char *const kOps[] = {"JAL", "JALR", "JR", "J", "DD", "BR", "RES"};

inline uint32_t frame32() { return (uint32_t)s_frame_count; }

// C notation: 0x hexadecimal, leading 0 octal, else decimal.
void parse_watch(const char *p) {
  // Appends to the list until it is full or a token does not start with a digit. "0x8001A954,
  // 4096;x,5" stores 0x0001A954 and 0x1000, then stops at x, so the 5 is not read.
  while (p && *p && s_xprobe_watch_n < kWatchMax) {
    while (*p == ' ' || *p == '\t' || *p == ',' || *p == ';')
      ++p;
    if (*p < '0' || *p > '9')
      return;
    char *end = nullptr;
    const unsigned long v = std::strtoul(p, &end, 0);
    if (end == p)
      return;
    s_xprobe_watch[s_xprobe_watch_n++] = (uint32_t)v & 0x1FFFFFFFu;
    p = end;
  }
}

int32_t s_watch_from_env; // the list came from the environment (forgotten with it)

void watch_from_env() {
  if (s_xprobe_watch_env_done)
    return;
  s_xprobe_watch_env_done = 1;
  s_watch_from_env = 1;
  // Only a list taken from the environment is dropped on a reset; one given to
  // dirty_ram_xprobe_watch_set clears s_watch_from_env and so survives.
  psx_env_on_reset([] {
    if (s_watch_from_env)
      s_xprobe_watch_env_done = s_xprobe_watch_n = s_watch_from_env = 0;
  });
  parse_watch(psx_env_text(PSX_ENV_XPROBE_WATCH));
}

bool watched(uint32_t target) {
  watch_from_env();
  const uint32_t phys = target & 0x1FFFFFFFu;
  for (int32_t i = 0; i < s_xprobe_watch_n; ++i)
    if (s_xprobe_watch[i] == phys)
      return true;
  return false;
}

void push_summary() {
  // The cycles run from the frame's first watched call to this push, not from one frame boundary
  // to the next. The running totals are copied, not cleared.
  g_xsum[g_xsum_seq % kSumN] = Summary{s_xf_frame, s_xf_crossings, s_xf_a954, s_xf_depth_max, s_xf_stk_max_kb,
                                       psx_cycle_count_now() - s_xf_cyc_start};
  ++g_xsum_seq;
}

// Host stack in use on the running stack (thread or fiber), in KiB; its region is looked up again
// only when the stack position leaves the one found last.
uint32_t host_stack_kb() {
  // The empty range 0..0 forces a lookup on a thread's first call, and a switch to another fiber's
  // stack falls outside the cached range and forces another. A failed lookup gives 0, which cannot
  // exceed a stack threshold.
  thread_local uint64_t lo = 0, hi = 0;
  volatile char here = 0;
  const uint64_t sp = (uint64_t)(uintptr_t)&here;
  if (sp < lo || sp >= hi) {
    plat_mem_region r{};
    if (!plat_mem_map_snapshot() || !plat_mem_query(sp, &r))
      return 0;
    lo = r.start, hi = r.end;
  }
  // The stack grows down from hi, so the distance up to hi is what is in use; 10300 bytes give 10.
  return (uint32_t)((hi - sp) / 1024u);
}

void read_trip_env() {
  if (g_xprobe_env_done)
    return;
  g_xprobe_env_done = 1;
  psx_env_on_reset([] { g_xprobe_env_done = 0; });
  if (const char *v = psx_env_text(PSX_ENV_XPROBE_FRAME_TRIP))
    g_xprobe_frame_trip = std::atoi(v);
  if (const char *v = psx_env_text(PSX_ENV_XPROBE_STK_KB))
    g_xprobe_stk_kb = std::atoi(v);
  if (const char *v = psx_env_text(PSX_ENV_XPROBE_WARMUP))
    g_xprobe_warmup = std::atoi(v);
}

// op_max is the highest op printed by name: op 6 reads "RES" with a limit of 6 and "?" with 5.
void detail_json(DiagJson &j, const Detail &d, bool first, bool with_irq, int op_max) {
  j.add("%s{\"f\":%u,\"cyc\":%llu,\"op\":\"%s\",\"site\":%u,\"src\":\"0x%08X\",\"tgt\":\"0x%08X\",\"ds\":\"0x%08X\","
        "\"sp\":\"0x%08X\",\"ra\":\"0x%08X\",\"d\":%u,\"stk\":%u",
        first ? "" : ",", d.frame, (unsigned long long)d.cycle, d.op <= op_max ? kOps[d.op] : "?", (unsigned)d.site,
        d.ret_pc, d.target, d.ds, d.sp, d.ra, (unsigned)d.depth, d.stk_kb);
  if (with_irq)
    j.add(",\"ist\":\"0x%X\",\"imk\":\"0x%X\"", d.ist, d.imk);
  j.add("}");
}

// A frame's count is stored only when a later frame has its first hit. Three hits in frame 10 and
// one in frame 12 leave the record {10, 3} and a running count of 1; frame 11 leaves none, and
// max_per_frame does not yet cover frame 12.
void site_note(DispatchSiteRecord &r) {
  const uint32_t f = frame32();
  if (f == r.cur_frame) {
    ++r.cur_count;
    return;
  }
  if (r.cur_frame != kNone) {
    auto &h = r.history[r.seq & 31u];
    h.frame = r.cur_frame, h.count = r.cur_count, h.cycle = psx_cycle_count_now();
    ++r.seq;
    if (r.cur_count > r.max_per_frame)
      r.max_per_frame = r.cur_count;
  }
  r.cur_frame = f;
  r.cur_count = 1;
}

} // namespace

extern "C" {

// dirty_ram_dispatch compares this with the physical entry address while overlay fingerprints are
// logged; the nth match sets g_insn_log_frozen, after which dirty_ram_log_marker writes nothing.
uint32_t g_insn_freeze_addr;
uint32_t g_insn_freeze_nth;
uint32_t g_insn_freeze_count;
DirtyRamBlockLogEntry g_dirty_ram_block_log;
uint64_t g_dirty_ram_block_log_seq;
DirtyRamInsnLogEntry g_dirty_ram_insn_log;
uint64_t g_dirty_ram_insn_log_seq;
int32_t g_mixed_depth;

// With kNone as the current frame, the first hit opens a frame without storing a record for one
// that never ran.
DispatchSiteRecord g_site_dd954 = {{}, 0, 0, kNone, 0};
DispatchSiteRecord g_site_dd264 = {{}, 0, 0, kNone, 0};
DispatchSiteRecord g_site_interp = {{}, 0, 0, kNone, 0};

void dirty_ram_site_note_dispatch(uint32_t pc) {
  if (pc == 0x8001A954u)
    site_note(g_site_dd954);
  else if (pc == 0x80046264u)
    site_note(g_site_dd264);
}

// Writes a fragment that ends in a comma, so the caller must add another key after it. Records go
// from oldest to newest: with seq 40, n is 32 and the first slot read is 8.
int site_json(char *buf, int size, const char *name, const DispatchSiteRecord *rec) {
  DiagJson j(buf, size);
  j.add("  \"%s\": {\"max_per_frame\":%u,\"cur_frame\":%u,\"cur_count\":%u,\"history\":[", name, rec->max_per_frame,
        rec->cur_frame, rec->cur_count);
  const uint64_t n = rec->seq < 32 ? rec->seq : 32;
  for (uint64_t i = 0; i < n && j.left() > 96; ++i) {
    const auto &h = rec->history[(rec->seq - n + i) & 31u];
    j.add("%s{\"f\":%u,\"n\":%u,\"cyc\":%llu}", i ? "," : "", h.frame, h.count, (unsigned long long)h.cycle);
  }
  j.add("]},\n");
  return j.n;
}

int dirty_ram_re954_json(char *buf, int size) {
  DiagJson j(buf, size);
  const struct {
    const char *name;
    const DispatchSiteRecord *rec;
  } sites[] = {{"reentry_interp_8001A954", &g_site_interp},
               {"dispatch_8001A954", &g_site_dd954},
               {"dispatch_80046264", &g_site_dd264}};
  for (const auto &s : sites)
    if (j.left() > 0)
      j.n += site_json(buf + j.n, size - j.n, s.name, s.rec);
  return j.n;
}

// Clearing the latch lets the probe trip again. A threshold of 0 or less turns that test off; the
// watch list and the rings stay as they are.
void dirty_ram_xprobe_arm(int32_t frame_trip, int32_t stk_kb, int32_t warmup) {
  s_xprobe_tripped = 0;
  g_xprobe_frame_trip = frame_trip, g_xprobe_stk_kb = stk_kb, g_xprobe_warmup = warmup;
}

void dirty_ram_xprobe_watch_set(const char *text) {
  // Marked as done so that a later lookup does not append the environment's list to this one. A
  // null text leaves the list empty.
  s_xprobe_watch_env_done = 1;
  s_watch_from_env = 0;
  s_xprobe_watch_n = 0;
  parse_watch(text);
}

int32_t dirty_ram_xprobe_watch_get(int32_t index, uint32_t *out) {
  watch_from_env();
  if (index < 0 || index >= s_xprobe_watch_n)
    return 0;
  if (out)
    *out = s_xprobe_watch[index];
  return 1;
}

int32_t dirty_ram_xprobe_watch_count(void) {
  watch_from_env();
  return s_xprobe_watch_n;
}

// Called on both sides of a call, and each side counts as one crossing. The order is: roll the
// frame over, update its maxima, store the detail record, then test the thresholds, so the ring
// already holds the call that trips.
void dirty_ram_xprobe_call_note(const CPUState *cpu, uint32_t target, uint32_t ret_pc, int32_t after) {
  if (!watched(target))
    return;
  const uint32_t f = frame32();
  const uint64_t now = psx_cycle_count_now();
  const bool a954 = target == kA954;
  if (f == s_xf_frame) {
    ++s_xf_crossings;
    if (a954)
      ++s_xf_a954;
    if (g_mixed_depth > s_xf_depth_max)
      s_xf_depth_max = g_mixed_depth;
  } else {
    if (s_xf_frame != kNone)
      push_summary();
    s_xf_frame = f;
    s_xf_crossings = 1;
    s_xf_a954 = a954 ? 1 : 0;
    s_xf_depth_max = 0;
    s_xf_stk_max_kb = 0;
    // The depth restarts with the frame's first watched call, so an imbalance left by an earlier
    // frame does not carry over.
    g_mixed_depth = 0;
    s_xf_cyc_start = now;
    s_xf_first_det_seq = g_xdet_seq;
  }
  if (g_mixed_depth > 0 && s_xf_first_depth_frame == kNone)
    s_xf_first_depth_frame = f, s_xf_first_depth_cycle = now;
  const uint32_t stk = host_stack_kb();
  if (stk > s_xf_stk_max_kb)
    s_xf_stk_max_kb = stk;
  Detail &d = g_xdet[g_xdet_seq % kDetN];
  d.frame = f, d.cycle = now, d.ret_pc = ret_pc, d.target = target;
  d.ds = cpu ? cpu->gpr[after ? 2 : 4] : 0;
  d.sp = cpu ? cpu->gpr[29] : 0, d.ra = cpu ? cpu->gpr[31] : 0;
  d.stk_kb = stk, d.ist = i_stat, d.imk = i_mask;
  // Clamped to 16 bits instead of wrapped: -1 is stored as 0 and 70000 as 65535.
  d.depth = (uint16_t)(g_mixed_depth < 0 ? 0 : g_mixed_depth > 0xFFFF ? 0xFFFF : g_mixed_depth);
  d.op = 6, d.site = after ? 21 : 20;
  ++g_xdet_seq;
  read_trip_env();
  // Compared as signed 64-bit values, so a negative warmup means no wait; as an unsigned 32-bit
  // value, -1 would hold the probe off for nearly the whole frame range.
  if (s_xprobe_tripped || (int64_t)f < (int64_t)g_xprobe_warmup)
    return;
  // Both limits must be exceeded, not just reached: a frame trip of 100 fires on the frame's 101st
  // crossing.
  if ((g_xprobe_frame_trip > 0 && s_xf_crossings > (uint32_t)g_xprobe_frame_trip) ||
      (g_xprobe_stk_kb > 0 && stk > (uint32_t)g_xprobe_stk_kb)) {
    s_xprobe_tripped = 1;
    psx_fatal_halt("xprobe: interp<->compiled boundary onset trip (per-frame crossings/host-stack over armed "
                   "threshold \xE2\x80\x94 see xprobe rings)");
  }
}

int dirty_ram_xprobe_json(char *buf, int size) {
  watch_from_env();
  // Pushes the unfinished frame so that the summary includes it. Its totals keep running, so the
  // same frame can appear again later with higher counts.
  if (s_xf_frame != kNone)
    push_summary();
  DiagJson j(buf, size);
  j.add("{\"tripped\": %d, \"trip_frame\": %u, \"mixed_depth_now\": %d,\n", s_xprobe_tripped, frame32(),
        g_mixed_depth);
  j.add("    \"first_depth_frame\": %u, \"first_depth_cycle\": %llu,\n", s_xf_first_depth_frame,
        (unsigned long long)s_xf_first_depth_cycle);
  j.add("    \"frame_trip\": %d, \"stk_kb_trip\": %d, \"warmup\": %d,\n", g_xprobe_frame_trip, g_xprobe_stk_kb,
        g_xprobe_warmup);
  const uint64_t dn = g_xdet_seq < (uint64_t)kDetN ? g_xdet_seq : (uint64_t)kDetN;
  j.add("    \"watched\": [");
  bool first = true;
  // The space held back fits a whole record and the closing text. As the walk starts at the oldest
  // record, a small buffer loses the newest ones.
  for (uint64_t i = g_xdet_seq - dn; i < g_xdet_seq && j.left() > 240; ++i) {
    const Detail &d = g_xdet[i % kDetN];
    if (d.op != 6 && !watched(d.target))
      continue;
    detail_json(j, d, first, false, 6);
    first = false;
  }
  j.add("],\n");
  const uint64_t sn = g_xsum_seq < (uint64_t)kSumN ? g_xsum_seq : (uint64_t)kSumN;
  j.add("    \"summary\": [");
  for (uint64_t i = g_xsum_seq - sn; i < g_xsum_seq && j.left() > 160; ++i) {
    const Summary &s = g_xsum[i % kSumN];
    j.add("%s{\"f\":%u,\"cr\":%u,\"a954\":%u,\"dmax\":%d,\"stk\":%u,\"cyc\":%llu}", i == g_xsum_seq - sn ? "" : ",",
          s.frame, s.crossings, s.a954, s.depth_max, s.stk_kb, (unsigned long long)s.cycles);
  }
  j.add("],\n");
  // From 24 records before the current frame's first (the last 24 when it has none) to the newest.
  const uint64_t oldest = g_xdet_seq - dn;
  const uint64_t anchor = s_xf_frame != kNone && s_xf_first_det_seq < g_xdet_seq ? s_xf_first_det_seq : g_xdet_seq;
  // With 100 records and the frame's first at 60, this starts at 36. The comparison adds 24 to
  // oldest because anchor - 24 would wrap below zero for an anchor of 10; that case starts at the
  // oldest record still held.
  uint64_t from = anchor >= oldest + 24 ? anchor - 24 : oldest;
  j.add("    \"detail\": [");
  for (uint64_t i = from; i < g_xdet_seq && j.left() > 240; ++i)
    detail_json(j, g_xdet[i % kDetN], i == from, true, 5);
  j.add("]\n  }");
  return j.n;
}

// Returns 1 and leaves the entry alone while the log is frozen, else 0. There is a single entry,
// so each marker replaces the one before and only seq tells how many were written.
uint64_t dirty_ram_log_marker(uint32_t pc, uint32_t value, uint32_t tag) {
  if (g_insn_log_frozen)
    return 1;
  g_dirty_ram_insn_log = DirtyRamInsnLogEntry{};
  g_dirty_ram_insn_log.seq = g_dirty_ram_insn_log_seq++;
  g_dirty_ram_insn_log.pc = pc;
  g_dirty_ram_insn_log.target = value;
  g_dirty_ram_insn_log.frame = frame32();
  // Stored relative to 0x38 and cut to 8 bits: tag 0x39 gives 1, and 0x37 wraps to 255.
  g_dirty_ram_insn_log.transferred = (uint8_t)(tag - 0x38u);
  return 0;
}

} // extern "C"
