// Shadow comparison of native shard functions against the interpreter: the call is interpreted
// for real while its memory traffic is recorded, the native function is replayed on a copy of the
// start state against that record, and the two final states are compared. A function that
// diverges runs interpreted for the rest of the run; each divergence is recorded for the debug
// server.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/cpu/OpenBIOS_dispatch.h"
#include "core/cpu/interrupt_delivery.h"
#include "core/cpu/psx_icache.h"
#include "core/diag_context.h"
#include "core/diag_json.h"
#include "core/env_switches.h"
#include "core/exec_state.h"
#include "core/gte/gte_adjust.h"
#include "core/psx_cycles.h"
#include "core/ramcode_hooks.h"
#include "ramcode/lockstep.h"
#include "ramcode/overlay_loader.h"
#include "ramcode/overlay_shards.h"

namespace {

// At most 512 divergences are kept, 16 of them per entry address, so that one bad function cannot
// fill the table. A replay follows at most 8192 onward dispatches, which ends a native run that
// never gets back to its caller.
constexpr int kRecords = 512, kPerEntry = 16, kReplaySteps = 8192;
// Number of matching comparisons after which a function is no longer selected, unless a diff
// address is set.
constexpr uint32_t kPassLimit = 32;

// One kept divergence. The native side comes from the replay, the interp side from the run that
// really happened.
struct Record {
  uint64_t seq;
  uint32_t addr;
  // kind 1 to 15 is the first difference compare() found, 16 a replay that failed or left the
  // recorded traffic, 18 a thread switch attempted during the replay. index is the differing array
  // element, or -1.
  int32_t kind, index;
  // Cycles spent since the start of the call, not absolute counts.
  uint64_t cycle_native, cycle_interp;
  // Operations in the recording, and the position the replay had reached in it when it ended.
  uint32_t trace_ops, replay_ops;
  int32_t trace_kind;
  uint32_t trace_pc, trace_addr, trace_expected, trace_actual;
  // Register number for kind 2, otherwise -1 with both values left at 0.
  int32_t reg;
  uint32_t reg_native, reg_interp;
  // Flags, not values: 1 when the two sides differ in that register.
  int32_t hi, lo;
  int64_t ram_off;
  uint32_t ram_native, ram_interp;
};

// s_in_shadow is set from the start of run_shadow_diff to its end or an escape, and keeps a nested
// call from starting a second comparison over the same statics.
int32_t s_in_shadow, s_shadow_scheduler_bail;
uint32_t s_diff_addr;
// Set just while native code is being replayed. The escape clean-up and the thread-switch bail use
// it to tell the replay from the interpreted run.
OverlayCandidate *s_shadow_cand;
// Exception epoch in which the comparison began; an escape to an older or equal epoch abandons it.
uint64_t s_shadow_epoch;
// Saved at the start, restored at the end or on an escape.
int32_t s_shadow_saved_supp, s_shadow_saved_native_exec, s_shadow_saved_mmio_watch, s_shadow_saved_exec_phase,
    s_shadow_saved_call_bail;
uint32_t s_shadow_saved_debug_func, s_shadow_saved_irq_calls;
uint64_t s_shadow_saved_irq_supp;
uint64_t s_shadow_calls, s_shadow_divs, s_shadow_skipped_dev;
uint32_t s_shadow_escapes, s_shadow_escapes_native;
Record s_sdiv[kRecords];
int32_t s_sdiv_n;
int32_t s_detail_captured;
uint32_t s_detail_addr, s_detail_nat_gpr[32], s_detail_int_gpr[32], s_detail_nat_hi, s_detail_int_hi,
    s_detail_nat_lo, s_detail_int_lo;
int32_t s_env_done;

const char *const kRegNames[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
                                   "t3",   "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
                                   "s6",   "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};

// What the replay reported; kind 16 when it could not be set up or did not match.
struct ReplayResult {
  bool ok = false;
  uint64_t cycle_end = 0;
  uint32_t position = 0, pc = 0, addr = 0, expected = 0, actual = 0;
  int32_t kind = 0;
};

// The first index at which two arrays differ, or -1.
template <typename T> int first_diff(const T *a, const T *b, int n) {
  for (int k = 0; k < n; ++k)
    if (a[k] != b[k]) return k;
  return -1;
}

// The first difference of the final states in the order of the kinds; 0 when none.
int32_t compare(const CPUState &n, const CPUState &i, uint64_t cyc_n, uint64_t cyc_i, int32_t *index) {
  *index = -1;
  if (n.pc != i.pc) return 1;
  if ((*index = first_diff(n.gpr, i.gpr, 32)) >= 0) return 2;
  if (n.hi != i.hi) return 3;
  if (n.lo != i.lo) return 4;
  if ((*index = first_diff(n.cop0, i.cop0, 32)) >= 0) return 5;
  if ((*index = first_diff(n.gte_data, i.gte_data, 32)) >= 0) return 6;
  if ((*index = first_diff(n.gte_ctrl, i.gte_ctrl, 32)) >= 0) return 7;
  if (n.muldiv_ready_cycle != i.muldiv_ready_cycle) return 8;
  if (n.gte_ready_cycle != i.gte_ready_cycle) return 9;
  if ((*index = first_diff(n.load_countdown, i.load_countdown, 33)) >= 0) return 10;
  if (n.interlock_reg != i.interlock_reg) return 11;
  if (n.last_load_target != i.last_load_target) return 12;
  if (n.pending_load_target != i.pending_load_target) return 13;
  if (n.pending_load_delay != i.pending_load_delay) return 14;
  if (cyc_n != cyc_i) return 15;
  return 0;
}

// Counts the divergence and takes the function off native execution first; those steps must come
// before the early returns below, which drop just the table record.
void record_divergence(OverlayCandidate &c, int32_t kind, int32_t index, const CPUState &n, const CPUState &i,
                       uint64_t cyc_n, uint64_t cyc_i, uint32_t trace_ops, const ReplayResult &rr) {
  ++s_shadow_divs;
  c.diff_passes = 0;
  c.device_touch = 1; // never native again
  // A native function that tried to switch threads is also blacklisted (state 2). The state test
  // keeps s_valid_count from being lowered twice for one candidate.
  if (s_shadow_scheduler_bail && c.state != 2) {
    c.state = 2;
    if (s_valid_count > 0) --s_valid_count;
    overlay_loader_msg("blacklist shadow scheduler divergence 0x%08X", c.entry);
  }
  // The full register sets are kept for the first divergence alone; later ones must not overwrite
  // it.
  if (!s_detail_captured) {
    s_detail_captured = 1;
    s_detail_addr = c.entry;
    std::memcpy(s_detail_nat_gpr, n.gpr, sizeof s_detail_nat_gpr);
    std::memcpy(s_detail_int_gpr, i.gpr, sizeof s_detail_int_gpr);
    s_detail_nat_hi = n.hi, s_detail_int_hi = i.hi, s_detail_nat_lo = n.lo, s_detail_int_lo = i.lo;
  }
  if (s_sdiv_n >= kRecords) return;
  int same = 0;
  for (int32_t k = 0; k < s_sdiv_n; ++k)
    if (s_sdiv[k].addr == c.entry) ++same;
  if (same >= kPerEntry) return;
  Record &r = s_sdiv[s_sdiv_n++];
  r = Record{};
  // s_shadow_calls was already raised for this call, so seq is its number counting from 1.
  r.seq = s_shadow_calls, r.addr = c.entry, r.kind = kind, r.index = index;
  r.cycle_native = cyc_n, r.cycle_interp = cyc_i;
  r.trace_ops = trace_ops, r.replay_ops = rr.position;
  r.trace_kind = rr.kind, r.trace_pc = rr.pc, r.trace_addr = rr.addr, r.trace_expected = rr.expected,
  r.trace_actual = rr.actual;
  r.reg = kind == 2 ? index : -1;
  if (kind == 2) r.reg_native = n.gpr[index], r.reg_interp = i.gpr[index];
  r.hi = n.hi != i.hi, r.lo = n.lo != i.lo;
  r.ram_off = -1;
}

// The values go into statics, not locals, because an escape jumps over the frames of this
// comparison and restore_all must still find them.
void save_state() {
  s_shadow_saved_supp = g_overlay_shadow_active;
  g_overlay_shadow_active = 1; // no interrupt checks from shard code meanwhile
  s_shadow_saved_native_exec = overlay_loader_get_native_exec();
  overlay_loader_set_native_exec(0); // nested dispatches interpret
  s_shadow_scheduler_bail = 0;
  s_shadow_saved_mmio_watch = g_shadow_mmio_watch;
  s_shadow_saved_exec_phase = g_exec_phase;
  s_shadow_saved_call_bail = g_psx_call_bail;
  s_shadow_saved_debug_func = g_debug_current_func_addr;
  s_shadow_saved_irq_calls = s_irq_callcount;
  s_shadow_saved_irq_supp = s_irq_suppressed;
}

// For escapes only. A comparison that ends normally puts back just the first two, since what the
// interpreted run did to the others is real.
void restore_all() {
  g_overlay_shadow_active = s_shadow_saved_supp;
  overlay_loader_set_native_exec(s_shadow_saved_native_exec);
  g_shadow_mmio_watch = s_shadow_saved_mmio_watch;
  g_exec_phase = s_shadow_saved_exec_phase;
  g_psx_call_bail = s_shadow_saved_call_bail;
  g_debug_current_func_addr = s_shadow_saved_debug_func;
  s_irq_callcount = s_shadow_saved_irq_calls;
  s_irq_suppressed = s_shadow_saved_irq_supp;
}

// The native replay on copy from the start state against the recorded traffic.
ReplayResult replay_native(OverlayCandidate &c, CPUState &copy, uint32_t pc, uint32_t ret, uint64_t start_cycle) {
  ReplayResult rr;
  // Each replay begins only if the one before it did, so a zero cy covers a failure of any of the
  // three and the branch below unwinds what was started.
  const int ls = ls_shadow_replay_begin();
  const int ic = ls ? psx_icache_shadow_replay_begin() : 0;
  const int cy = ic ? psx_cycle_replay_begin(start_cycle) : 0;
  if (!cy) {
    if (ic) psx_icache_shadow_replay_end();
    ls_shadow_abort();
    psx_icache_shadow_abort();
    rr.kind = 16;
    return rr;
  }
  const int gte = gte_replay_side_effects_begin();
  if (gte) {
    // The replay may change these globals. They are put back afterwards because the interpreted
    // run has already given them their real values.
    const uint32_t func = g_debug_current_func_addr, calls = s_irq_callcount;
    const uint64_t supp = s_irq_suppressed;
    const int32_t bail = g_psx_call_bail;
    s_shadow_cand = &c;
    copy.pc = 0;
    overlay_shadow_call_native(&copy, &c);
    // Native code can stop with a successor in pc, which is dispatched until the call returns. The
    // mask ignores the address segment: pc 0x80012340 and ret 0x00012340 differ by 0x80000000,
    // which masks to 0, so the call is over. A bail or the step limit also ends it.
    for (int steps = 0; copy.pc != 0 && !g_psx_call_bail && steps < kReplaySteps &&
                        ((copy.pc ^ ret) & 0x1FFFFFFFu) != 0;
         ++steps) {
      const uint32_t next = copy.pc;
      copy.pc = 0;
      const int32_t phase = g_exec_phase;
      g_exec_phase = EXEC_PHASE_STATIC_CALL;
      psx_dispatch_call(&copy, next, ret);
      g_exec_phase = phase;
    }
    s_shadow_cand = nullptr;
    gte_replay_side_effects_end();
    g_debug_current_func_addr = func, s_irq_callcount = calls, s_irq_suppressed = supp, g_psx_call_bail = bail;
  }
  (void)pc;
  rr.cycle_end = psx_cycle_replay_end();
  psx_icache_shadow_replay_end();
  const int matched = ls_shadow_replay_end(&rr.position, &rr.kind, &rr.pc, &rr.addr, &rr.expected, &rr.actual);
  psx_icache_shadow_abort();
  // When the GTE replay could not begin, the native code never ran, so a matching trace alone is
  // not enough.
  rr.ok = matched && gte;
  if (!rr.ok) rr.kind = rr.kind ? rr.kind : 16;
  return rr;
}

} // namespace

extern "C" {

int32_t s_diff_mode;
uint64_t s_diffgate_interp;

void overlay_shadow_read_env(void) {
  if (s_env_done) return;
  s_env_done = 1;
  if (psx_env_on(PSX_ENV_OVERLAY_DIFF)) {
    s_diff_mode = 1;
    overlay_loader_msg("PSX_OVERLAY_DIFF set: native/interp shadow diff ON from boot");
  }
  // Base 0 accepts decimal and 0x forms. Text that is not a number gives 0, which means no
  // restriction.
  if (const char *v = psx_env_text(PSX_ENV_OVERLAY_DIFF_ADDR)) s_diff_addr = (uint32_t)std::strtoul(v, nullptr, 0);
}

// Clearing s_env_done lets the next overlay_shadow_read_env apply the switches again.
void overlay_shadow_reset(void) {
  s_diff_mode = 0, s_diff_addr = 0, s_env_done = 0, s_in_shadow = 0, s_shadow_cand = nullptr;
  s_shadow_calls = s_shadow_divs = s_shadow_skipped_dev = s_diffgate_interp = 0;
  s_shadow_escapes = s_shadow_escapes_native = 0;
  s_sdiv_n = 0;
  s_detail_captured = 0, s_detail_addr = 0;
}

// Physical addresses up to 0xFFFF are left out: 0x8000FFFC is refused, 0x80010000 accepted. A set
// diff address lifts the pass limit, so that function is compared on every call. The range search
// is the costly part and stands last.
int32_t overlay_shadow_selects(const OverlayCandidate *c, uint32_t pc) {
  return !s_in_shadow && (pc & 0x1FFFFFFFu) > 0xFFFFu && (s_diff_addr != 0 || c->diff_passes < kPassLimit) &&
         cand_selected_for_diff(c);
}

// With a diff address set, a candidate qualifies if it starts there, if its ranges contain the
// address, or if its code overlaps that of a candidate starting there.
int cand_selected_for_diff(const OverlayCandidate *c) {
  if (s_diff_addr == 0) return 1;
  const uint32_t a = s_diff_addr & 0x1FFFFFFFu;
  if (c->entry == a) return 1;
  // Subtracting before comparing avoids the overflow that start plus length could have.
  for (int r = 0; r < c->nranges; ++r)
    if (a >= c->range_start[r] && a - c->range_start[r] < c->range_len[r]) return 1;
  // The chain can hold other entries, hence the check. Ranges are half-open: 0x1000 length 0x100
  // overlaps 0x10F0 length 0x20, but not a range starting at 0x1100.
  for (int32_t n = overlay_candidate_find(a); n >= 0; n = s_cand[n].next) {
    const OverlayCandidate &o = s_cand[n];
    if (o.entry != a) continue;
    for (int r = 0; r < c->nranges; ++r)
      for (int q = 0; q < o.nranges; ++q)
        if (c->range_start[r] < o.range_start[q] + o.range_len[q] && o.range_start[q] < c->range_start[r] + c->range_len[r])
          return 1;
  }
  return 0;
}

int overlay_loader_set_diff_mode(int flag) { return s_diff_mode = flag ? 1 : 0; }
void overlay_loader_set_diff_addr(uint32_t address) { s_diff_addr = address; }

// On return cpu holds the interpreted result whatever the comparison says; the native result lives
// in a copy and is thrown away.
void run_shadow_diff(CPUState *cpu, OverlayCandidate *cand, uint32_t pc) {
  OverlayCandidate &c = *cand;
  s_in_shadow = 1;
  s_shadow_epoch = g_exc_setjmp_epoch;
  save_state();
  // Taken before the interpreter changes anything, as the replay must begin from the same
  // registers and cycle.
  const CPUState start = *cpu;
  const uint32_t ret = cpu->gpr[31];
  const uint64_t start_cycle = psx_cycle_count_now();

  // Both recordings, or neither: abort whichever began.
  const int ic = psx_icache_shadow_record_begin();
  const int ls = ic ? ls_shadow_record_begin() : 0;
  if (!ic || !ls) {
    if (ic) psx_icache_shadow_abort();
    // The guest still needs the call to happen, so it is interpreted without a comparison and
    // counted as skipped.
    dirty_ram_dispatch(cpu, pc, ret);
    if (cpu->pc == 0) cpu->pc = ret;
    ++s_shadow_calls;
    ++s_shadow_skipped_dev;
  } else {
    dirty_ram_dispatch(cpu, pc, ret);
    if (cpu->pc == 0) cpu->pc = ret; // returned to r31
    uint32_t ops = 0;
    int32_t saw_exception = 0;
    const int complete = ls_shadow_record_end(&ops, &saw_exception);
    ++s_shadow_calls;
    const CPUState interp = *cpu;
    const uint64_t interp_cycles = psx_cycle_count_now() - start_cycle;
    // An incomplete recording or one with an exception cannot be replayed. The function is neither
    // blamed nor credited with a pass.
    if (!complete || saw_exception) {
      ++s_shadow_skipped_dev;
      ls_shadow_abort();
      psx_icache_shadow_abort();
    } else {
      CPUState native = start;
      const ReplayResult rr = replay_native(c, native, pc, ret, start_cycle);
      // Both sides are elapsed cycles from the same start: a replay clock going from 1000 to 1250
      // gives 250.
      const uint64_t native_cycles = rr.cycle_end - start_cycle;
      int32_t index = -1;
      // A failed replay takes precedence, because the final native state means little once the
      // traffic has diverged.
      const int32_t kind = !rr.ok ? 16 : compare(native, interp, native_cycles, interp_cycles, &index);
      if (kind != 0)
        record_divergence(c, kind, kind == 16 ? -1 : index, native, interp, native_cycles, interp_cycles, ops, rr);
      else if (s_shadow_scheduler_bail)
        record_divergence(c, 18, -1, native, interp, native_cycles, interp_cycles, ops, rr);
      else if (c.diff_passes < kPassLimit)
        ++c.diff_passes;
    }
  }
  g_overlay_shadow_active = s_shadow_saved_supp;
  overlay_loader_set_native_exec(s_shadow_saved_native_exec);
  s_in_shadow = 0;
}

static void escape_cleanup() {
  // Native code that left by a jump cannot be compared, so the function is kept off native
  // execution. An escape during the interpreted run finds no candidate here and blames nobody.
  if (s_shadow_cand) {
    s_shadow_cand->diff_passes = 0;
    s_shadow_cand->device_touch = 1;
  }
  gte_replay_side_effects_end();
  psx_cycle_replay_end();
  psx_icache_shadow_abort();
  ls_shadow_abort();
  ++s_shadow_escapes;
  // Must come before the candidate is cleared, as it counts escapes out of the replay.
  if (s_shadow_cand) ++s_shadow_escapes_native;
  s_in_shadow = 0;
  s_shadow_cand = nullptr;
  restore_all();
}

void overlay_loader_shadow_escape_fixup(uint64_t epoch, uint64_t) {
  overlay_flush_pending_clear();
  overlay_irq_cdrom_restore();
  // A comparison begun in an earlier epoch than the delivery's is left running: one from epoch 5
  // survives an escape with epoch 6. The two calls above apply to every escape, comparison or not.
  if (s_in_shadow && s_shadow_epoch >= epoch) escape_cleanup();
}

void overlay_loader_shadow_scheduler_escape_fixup(void) {
  overlay_flush_pending_clear();
  overlay_irq_cdrom_restore();
  // No epoch test here: control returns to the run loop, so no comparison in progress can
  // continue.
  if (s_in_shadow) escape_cleanup();
}

// During the interpreted run no candidate is set and the answer is 0, so the real thread switch
// goes ahead. In the replay the raised bail flag stops the dispatch loop, and the noted bail makes
// the call count as a divergence.
int overlay_loader_shadow_native_thread_switch_bail(void) {
  if (!s_in_shadow || !s_shadow_cand) return 0;
  s_shadow_scheduler_bail = 1;
  g_psx_call_bail = 1;
  return 1;
}

void overlay_loader_get_shadow_summary(uint64_t *calls, uint64_t *divergences, uint32_t *detail_addr) {
  if (calls) *calls = s_shadow_calls;
  if (divergences) *divergences = s_shadow_divs;
  if (detail_addr) *detail_addr = s_detail_captured ? s_detail_addr : 0;
}

int overlay_loader_dump_shadow(char *buf, int size) {
  DiagJson j(buf, size);
  j.add("{\"diff_mode\":%d,\"shadow_calls\":%llu,\"divergences\":%llu,\"skipped_device\":%llu,\"interior_gated\":%llu,"
        "\"in_shadow\":%d,\"native_exec\":%d,\"escapes\":%u,\"escapes_native\":%u,\"records\":[",
        s_diff_mode, (unsigned long long)s_shadow_calls, (unsigned long long)s_shadow_divs,
        (unsigned long long)s_shadow_skipped_dev, (unsigned long long)s_diffgate_interp, s_in_shadow,
        overlay_loader_get_native_exec(), s_shadow_escapes, s_shadow_escapes_native);
  // No new record is started within 200 characters of the buffer's end.
  for (int32_t k = 0; k < s_sdiv_n && j.n < size - 200; ++k) {
    const Record &r = s_sdiv[k];
    j.add("%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"kind\":%d,\"index\":%d,\"reg\":%d,\"reg_native\":\"0x%08X\","
          "\"reg_interp\":\"0x%08X\",\"hi\":%d,\"lo\":%d,\"ram_off\":%lld,\"ram_native\":\"0x%08X\","
          "\"ram_interp\":\"0x%08X\",\"cycle_native\":%llu,\"cycle_interp\":%llu,\"trace_ops\":%u,\"replay_ops\":%u,"
          "\"trace_kind\":%d,\"trace_pc\":\"0x%08X\",\"trace_addr\":\"0x%08X\",\"trace_expected\":\"0x%08X\","
          "\"trace_actual\":\"0x%08X\"}",
          k ? "," : "", (unsigned long long)r.seq, r.addr, r.kind, r.index, r.reg, r.reg_native, r.reg_interp, r.hi,
          r.lo, (long long)r.ram_off, r.ram_native, r.ram_interp, (unsigned long long)r.cycle_native,
          (unsigned long long)r.cycle_interp, r.trace_ops, r.replay_ops, r.trace_kind, r.trace_pc, r.trace_addr,
          r.trace_expected, r.trace_actual);
  }
  j.add("]}");
  return j.n;
}

// Lists just the registers that differ, while hi and lo are written in any case.
int overlay_loader_dump_shadow_detail(char *buf, int size) {
  DiagJson j(buf, size);
  j.add("{\"captured\":%d,\"addr\":\"0x%08X\",\"regs\":[", s_detail_captured, s_detail_addr);
  // The comma cannot depend on r, since equal registers are skipped.
  bool first = true;
  for (int r = 0; r < 32; ++r) {
    if (s_detail_nat_gpr[r] == s_detail_int_gpr[r]) continue;
    j.add("%s{\"r\":%d,\"name\":\"%s\",\"native\":\"0x%08X\",\"interp\":\"0x%08X\"}", first ? "" : ",", r,
          kRegNames[r], s_detail_nat_gpr[r], s_detail_int_gpr[r]);
    first = false;
  }
  j.add("],\"hi\":{\"native\":\"0x%08X\",\"interp\":\"0x%08X\"},\"lo\":{\"native\":\"0x%08X\",\"interp\":\"0x%08X\"}}",
        s_detail_nat_hi, s_detail_int_hi, s_detail_nat_lo, s_detail_int_lo);
  return j.n;
}

} // extern "C"
