// The exact fast-forward of an idle poll loop: a period proven between two "not ready" answers
// of TestEvent is skipped whole, as often as it provably repeats unchanged.
//
// Why a repeat is exact: the period touched no RAM, scratchpad or I/O, reached no safe point,
// serviced no device, took no interrupt, interpreted nothing and refilled no cache line, and it
// began and ended with the same register file. Translated code that starts from the same
// registers and memory then runs the same instructions again, and everything it changes outside
// the register file is listed in Mark's repeating part below; nothing else outside changes it.
// The next period can only differ through time: a device's service point (the services fall on
// the same cycles only if none lies inside a skipped period; the batch margin keeps the charging
// rule's near-service branch out of them too) and the block-end grant (it must last the skipped
// periods). Both bound the number of periods skipped.
#include "core/cpu/poll_skip.h"

#include <algorithm>
#include <cstring>

#include "core/bios/bios_hle.h"
#include "core/bus/memory.h"
#include "core/cpu/OpenBIOS_dispatch.h"
#include "core/cpu/interrupt_delivery.h"
#include "core/cpu/psx_icache.h"
#include "core/env_switches.h"
#include "core/exec_state.h"
#include "core/irq/interrupts.h"
#include "core/psx_cycles.h"
#include "core/ramcode_hooks.h"
#include "core/services.h"
#include "debug/fntrace.h"
#include "debug/parity_trace.h"
#include "debug/selfcheck.h"

namespace {

constexpr size_t kStill = 24;

// What is noted at a "not ready" answer.
struct Mark {
  CPUState cpu;
  uint64_t cycle;
  // Equal at both ends of a period: what would have changed had the period done more than poll.
  uint64_t still[kStill];
  // Repeating: what one period adds.
  uint64_t hle_folds, tail_seq, trace_seq, static_hits;
  uint32_t quiet_left;
};

Mark s_prev;
bool s_have_prev;
int s_forced = -1; // a test's setting, -1 none
int s_env = -1;    // PSX_POLL_SKIP: -1 not read yet
uint64_t s_skips, s_periods;
PsxPollSkipObserver s_observer;
// Consecutive notes that proved no repeat, and answers left unnoted because of them: a loop that
// never repeats (interpreted, or one that stores or reads a device) is only sampled.
uint32_t s_misses, s_unnoted;
constexpr uint32_t kMaxBackoff = 6; // at most 63 answers in a row unnoted

// The most periods one skip stands for (the HLE ring's repeat count is 32 bits).
constexpr uint64_t kMaxPeriods = 1u << 20;

void forget_env() { s_env = -1; }

// Everything here must be unchanged across a period; a change means it did more than poll.
void note_still(uint64_t (&s)[kStill]) {
  const uint64_t v[] = {
      PSX_RELAXED_LOAD(g_guest_store_count),
      g_dirty_ram_code_gen,
      PSX_RELAXED_LOAD(g_mmio_access_count),
      g_io_openbus_reads,
      g_io_openbus_writes,
      psx_next_service_cycle, // every service moves it past where it was
      psx_interrupt_check_calls(),
      psx_irq_quiet_granted(),
      g_irq_deliver_count,
      (uint64_t)i_stat << 32 | i_mask,
      psx_icache_refills(),
      psx_hle_ring_seq(),
      psx_hle_ring_last_hit(),
      g_spdom_seq,
      g_psx_bail_first,
      g_psx_bail_resolved,
      g_psx_bail_flattened,
      g_dirty_ram_insns_run,
      g_psx_cyc_batch_limit,
      (uint64_t)g_psx_last_fn_entry << 32 | g_debug_current_func_addr,
      (uint64_t)(uint32_t)g_psx_cyc_bb_defer << 32 | (uint32_t)g_psx_dispatch_depth,
      (uint64_t)(uint32_t)g_insn_log_frozen << 32 | g_debug_last_store_pc,
      psx_kernel_bless_events(),
      (uint64_t)fntrace_is_game_started(),
  };
  static_assert(sizeof v == sizeof s, "one slot a value");
  std::memcpy(s, v, sizeof s);
}

void note(Mark &m, const CPUState *cpu) {
  std::memcpy(&m.cpu, cpu, sizeof m.cpu);
  m.cycle = psx_cycle_count_now();
  note_still(m.still);
  m.hle_folds = psx_hle_ring_folds();
  m.tail_seq = g_disp_tail_seq;
  m.trace_seq = g_fntrace_seq;
  m.static_hits = g_dispatch_static_hits;
  m.quiet_left = g_psx_irq_quiet_left;
}

// Nothing but the loop may decide what happens next: no pending or software interrupt, no
// handler running, no exit asked for, no cycles outside the counter, and none of the modes that
// change how a period runs or what watches it.
bool quiet_now(const CPUState *cpu) {
  return (i_stat & i_mask) == 0 && (cpu->cop0[PSX_COP0_CAUSE] & cpu->cop0[PSX_COP0_SR] & 0x300u) == 0 &&
         !psx_get_in_exception() && !g_psx_soft_exit_pending && PSX_RELAXED_LOAD(g_psx_cyc_batch) == 0 &&
         PSX_RELAXED_LOAD(g_psx_cyc_local_acc) == nullptr && !psx_cyc_slow_mode() && !psx_in_device_service &&
         !g_psx_call_bail && !g_rfe_escape_pending && g_idle_skip_enabled == 0 && !g_ls_mode && !g_ds_recording &&
         !g_precise_mode && !parity_trace_is_armed() && !psx_services.psx_netplay_active() && !psx_selfcheck_enabled();
}

// Periods that provably repeat from here, given one period that took p cycles, q grants, tail
// and trace records.
uint64_t periods_left(const Mark &a, const Mark &b, uint64_t now) {
  const uint64_t p = b.cycle - a.cycle;
  const uint32_t q = a.quiet_left - b.quiet_left;
  const uint64_t tail = b.tail_seq - a.tail_seq, trace = b.trace_seq - a.trace_seq;
  if (p == 0 || b.cycle <= a.cycle || a.quiet_left < b.quiet_left || b.hle_folds - a.hle_folds != 1 ||
      tail > DISP_TAIL_SIZE || trace > 64)
    return 0;
  // Every charge of a skipped period stays more than a batch short of the service point.
  const uint64_t next = psx_next_service_cycle;
  if (next <= now + PSX_CYC_BATCH_MAX)
    return 0;
  uint64_t k = (next - now - PSX_CYC_BATCH_MAX - 1) / p;
  if (q)
    k = std::min<uint64_t>(k, b.quiet_left / q);
  return std::min(k, kMaxPeriods);
}

// Applies k more periods like the one from a to b, and moves b to where the last leaves: the
// repeating part of the note by k periods (its registers and unchanged part stay as they are).
void skip(const Mark &a, Mark &b, uint64_t k) {
  const uint64_t p = b.cycle - a.cycle, tail = b.tail_seq - a.tail_seq, trace = b.trace_seq - a.trace_seq,
                 hits = b.static_hits - a.static_hits;
  const uint32_t q = a.quiet_left - b.quiet_left;
  PSX_RELAXED_STORE(psx_cycle_count, PSX_RELAXED_LOAD(psx_cycle_count) + k * p);
  g_psx_irq_quiet_left -= (uint32_t)k * q;
  g_dispatch_static_hits += k * hits;
  psx_hle_ring_repeat_last((uint32_t)k, psx_cycle_count_now());
  fntrace_repeat_periods(tail, trace, k, p);
  b.cycle += k * p;
  b.hle_folds += k;
  b.tail_seq += k * tail;
  b.trace_seq += k * trace;
  b.static_hits += k * hits;
  b.quiet_left -= (uint32_t)k * q;
  ++s_skips;
  s_periods += k;
}

} // namespace

extern "C" {

int psx_poll_skip_enabled(void) {
  if (s_forced >= 0)
    return s_forced;
  if (s_env < 0) {
    psx_env_on_reset(forget_env);
    s_env = psx_env_starts_with(PSX_ENV_POLL_SKIP, '0') ? 0 : 1;
  }
  return s_env;
}

void psx_poll_skip_set_enabled(int on) {
  s_forced = on < 0 ? -1 : (on != 0);
  psx_poll_skip_forget();
}

void psx_poll_skip_note(CPUState *cpu) {
  if (s_unnoted) {
    --s_unnoted;
    return;
  }
  if (!psx_poll_skip_enabled() || !quiet_now(cpu)) {
    s_have_prev = false;
    return;
  }
  const uint64_t now = psx_cycle_count_now();
  // Loads and the multiply/divide unit and GTE waits end before the period: a repeat waits for none.
  Mark cur;
  note(cur, cpu);
  const bool repeat = s_have_prev && cpu->muldiv_ready_cycle <= s_prev.cycle && cpu->gte_ready_cycle <= s_prev.cycle &&
                      std::memcmp(&cur.cpu, &s_prev.cpu, sizeof cur.cpu) == 0 &&
                      std::memcmp(cur.still, s_prev.still, sizeof cur.still) == 0;
  if (repeat) {
    s_misses = 0;
    if (const uint64_t k = periods_left(s_prev, cur, now)) {
      skip(s_prev, cur, k);
      if (s_observer)
        s_observer(cpu, k);
    }
  } else if (s_have_prev) {
    s_unnoted = (1u << std::min(s_misses++, kMaxBackoff)) - 1u;
    if (s_unnoted) {
      s_have_prev = false;
      return;
    }
  }
  s_prev = cur;
  s_have_prev = true;
}

void psx_poll_skip_forget(void) {
  s_have_prev = false;
  s_misses = s_unnoted = 0;
}

void psx_poll_skip_set_observer(PsxPollSkipObserver fn) { s_observer = fn; }

uint64_t psx_poll_skip_count(void) { return s_skips; }
uint64_t psx_poll_skip_periods(void) { return s_periods; }
}
