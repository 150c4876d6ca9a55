// The exact fast-forward of an idle poll loop: a period proven between two "not ready" answers
// of TestEvent, or between two watched block ends at the same successor, is skipped whole, as
// often as it provably repeats unchanged.
//
// Why a repeat is exact: the period touched no RAM, scratchpad or I/O, reached no safe point,
// serviced no device, took no interrupt, interpreted nothing (at a TestEvent answer: nothing but
// what the interpreter's ledger repeats) and refilled no cache line, and it began and ended with
// the same register file. Code that starts from the same registers and memory then runs the same
// instructions again, and everything it changes outside the register file is listed in Mark's
// repeating part below or in the ledger; nothing else outside changes it. The interpreter decides
// nothing from its counters but its entry poll every 64 entries, which the ledger's modulus keeps
// where it falls.
// The next period can only differ through time: a device's service point (the services fall on
// the same cycles only if none lies inside a skipped period; the batch margin keeps the charging
// rule's near-service branch out of them too) and the block-end grant (it must last the skipped
// periods). Both bound the number of periods skipped.
//
// At a watched block end the period reaches the safe point, but only at its block ends and only
// through the idle exit, which touches nothing but its counters (repeated, and bounded so that
// its periodic poll falls where it would); a refill that leaves the tags as they were, a unit
// started as far from the period's end, and a native run of a blessed kernel body change nothing
// the next period depends on but what is repeated.
#include "core/cpu/poll_skip.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "core/bios/bios_hle.h"
#include "core/bus/memory.h"
#include "core/device.h"
#include "core/cpu/OpenBIOS_dispatch.h"
#include "core/cpu/interrupt_delivery.h"
#include "core/cpu/psx_icache.h"
#include "core/env_switches.h"
#include "core/exec_state.h"
#include "core/irq/interrupts.h"
#include "core/psx_cycles.h"
#include "core/ramcode_hooks.h"
#include "core/services.h"
#include "debug/dispatch_trace.h"
#include "debug/fntrace.h"
#include "debug/parity_trace.h"
#include "debug/selfcheck.h"

namespace {

constexpr size_t kStill = 25;

// What is noted at a "not ready" answer or a watched block end.
struct Mark {
  CPUState cpu;
  uint64_t cycle;
  uint32_t pc; // a block end's successor (0 at a TestEvent answer)
  // Equal at both ends of a period: what would have changed had the period done more than poll.
  uint64_t still[kStill];
  // Repeating: what one period adds.
  uint64_t hle_folds, tail_seq, trace_seq, static_hits, refills, bless_hits;
  uint32_t idle_exits; // the safe point's idle exits so far
  uint32_t quiet_left;
  uint64_t mmio, io_seq; // register accesses so far, and the log's count of them
  uint64_t stores;       // stores through the bus so far
  // The service point, and the devices' next event: a period without register accesses keeps the
  // one (it serviced nothing), one with them the other (their catch-ups move the service point
  // with the time while no event is near, but no event fell due).
  uint64_t next_service, next_event;
  bool store_log;        // RAM stores were being logged (a watch)
  PsxPollLedger ledger; // at a TestEvent answer while a ledger is set
};

Mark s_prev;
bool s_have_prev;
int s_forced = -1; // a test's setting, -1 none
int s_env = -1;    // PSX_POLL_SKIP: -1 not read yet
uint64_t s_skips, s_periods;
PsxPollSkipObserver s_observer;
PsxPollLedgerFill s_ledger;

// The register accesses of the periods being compared: entry n of the log in slot n % kIoLog.
struct IoAccess {
  uint32_t addr;
  bool ok;        // a load that holds, or a store that changes nothing
  bool store;     // a store: to a register, or to RAM (mem)
  bool mem;
  uint64_t cycle; // of a load
  uint64_t until; // the load's value holds before this cycle (UINT64_MAX: to the service point)
};
constexpr uint32_t kIoLog = 32;
IoAccess s_io[kIoLog];
uint64_t s_io_seq;
// Consecutive notes that proved no repeat, and answers left unnoted because of them: a loop that
// never repeats (interpreted, or one that stores or reads a device) is only sampled.
uint32_t s_misses, s_unnoted;
constexpr uint32_t kMaxBackoff = 6; // at most 63 answers in a row unnoted

// The most periods one skip stands for (the HLE ring's repeat count is 32 bits).
constexpr uint64_t kMaxPeriods = 1u << 20;

void forget_env() { s_env = -1; }

// The block-end watch: while on, every idle exit of the safe point is a note (the safe point then
// grants no quiet block ends). A watch ends after kWatchSpan notes without a skip, or after kRing
// notes none of which came back to the place of an earlier one. The next begins kWatchGap cycles
// later at the soonest, and from the same place only after a wait (in idle exits there) that
// doubles with each watch that skipped nothing.
constexpr uint32_t kWatchSpan = 48;
constexpr uint64_t kWatchGap = 131072; // cycles from a watch's end to the next one's start
constexpr uint32_t kRing = 16;            // notes kept: loops of up to fifteen block ends
constexpr uint32_t kMaxWatchBackoff = 4;  // a wait of at most 15 idle exits
constexpr uint32_t kMaxPollSpan = 0x3FFF; // idle exits one period may take
Mark s_ring[kRing];
uint32_t s_ring_tags[kRing][PSX_ICACHE_WORDS]; // the instruction cache's tags at a note
bool s_ring_has_tags[kRing];
bool s_watch_looped; // a note of this watch came back to the place of one before it
uint32_t s_ring_count, s_ring_next;
uint32_t s_watch_left, s_watch_wait, s_watch_misses;
uint32_t s_watch_pc;     // where the last watch began
uint64_t s_watch_after;  // the cycle from which the next may begin
uint64_t s_answers, s_answers_seen; // TestEvent answers noted (that loop is noted there)
uint64_t s_insns_seen;              // instructions interpreted at the last idle exit

void store_log(bool on) { memory_set_diag_hook(BUS_DIAG_POLL_STORES, on); }

void watch_end(bool missed) {
  store_log(false);
  s_watch_after = psx_cycle_count_now() + kWatchGap;
  s_watch_left = 0;
  s_ring_count = s_ring_next = 0;
  if (missed)
    s_watch_misses = std::min(s_watch_misses + 1, kMaxWatchBackoff);
  s_watch_wait = (1u << s_watch_misses) - 1u;
}

// Everything here must be unchanged across a period; a change means it did more than poll. At
// watched block ends every call of the safe point must have been an idle exit (they repeat).
void note_still(uint64_t (&s)[kStill], bool block_end) {
  const uint64_t v[] = {
      g_bus_diag_hooks & BUS_DIAG_POLL_STORES ? 0 : PSX_RELAXED_LOAD(g_guest_store_count), // else the log's
      g_dirty_ram_code_gen,
      g_psx_poll_io_watch ? 0 : PSX_RELAXED_LOAD(g_mmio_access_count), // else the log's to prove
      g_io_openbus_reads,
      g_io_openbus_writes,
      g_psx_poll_io_watch ? 0 : psx_next_service_cycle, // every service moves it past where it was
      psx_interrupt_check_calls() - (block_end ? psx_interrupt_fast_maintenance() : 0),
      psx_irq_quiet_granted(),
      g_irq_deliver_count,
      (uint64_t)i_stat << 32 | i_mask,
      block_end ? 0 : psx_icache_refills(), // at block ends: the tags themselves are compared
      psx_hle_ring_seq(),
      psx_hle_ring_last_hit(),
      g_spdom_seq,
      g_psx_bail_first,
      g_psx_bail_resolved,
      g_psx_bail_flattened,
      block_end || !s_ledger ? g_dirty_ram_insns_run : 0, // else the ledger's to repeat
      g_psx_cyc_batch_limit,
      (uint64_t)g_psx_last_fn_entry << 32 | g_debug_current_func_addr,
      (uint64_t)(uint32_t)g_psx_cyc_bb_defer << 32 | (uint32_t)g_psx_dispatch_depth,
      (uint64_t)(uint32_t)g_insn_log_frozen << 32 | g_debug_last_store_pc,
      psx_kernel_bless_events() - (block_end ? psx_kernel_bless_native_hits() : 0),
      (uint64_t)fntrace_is_game_started(),
      crash_trace_unknown_seq_get(), // a miss records: that period is never skipped
  };
  static_assert(sizeof v == sizeof s, "one slot a value");
  std::memcpy(s, v, sizeof s);
}

void note(Mark &m, const CPUState *cpu, uint32_t pc) {
  std::memcpy(&m.cpu, cpu, sizeof m.cpu);
  m.cycle = psx_cycle_count_now();
  m.pc = pc;
  note_still(m.still, pc != 0);
  m.hle_folds = psx_hle_ring_folds();
  m.tail_seq = g_disp_tail_seq;
  m.trace_seq = g_fntrace_seq;
  m.static_hits = g_dispatch_static_hits;
  m.idle_exits = psx_interrupt_fast_maintenance();
  m.refills = psx_icache_refills();
  m.bless_hits = psx_kernel_bless_native_hits();
  m.quiet_left = g_psx_irq_quiet_left;
  m.next_service = psx_next_service_cycle;
  m.next_event = g_psx_poll_io_watch ? psx_devices_next_event_at() : 0;
  m.mmio = PSX_RELAXED_LOAD(g_mmio_access_count);
  m.stores = PSX_RELAXED_LOAD(g_guest_store_count);
  m.store_log = (g_bus_diag_hooks & BUS_DIAG_POLL_STORES) != 0;
  m.io_seq = s_io_seq;
  m.ledger.counters = m.ledger.stills = 0;
  m.ledger.refuse = 0;
  if (pc == 0 && s_ledger)
    s_ledger(&m.ledger);
}

// Every register access and store from a to b logged, each load holding and each store changing
// nothing. Stores are logged only during a watch, from its first note on.
bool io_repeats(const Mark &a, const Mark &b) {
  const uint64_t io = b.mmio - a.mmio, stores = b.stores - a.stores, n = b.io_seq - a.io_seq;
  if (io == 0 ? a.next_service != b.next_service : a.next_event != b.next_event)
    return false;
  if (io == 0 && stores == 0)
    return true;
  if ((io && !g_psx_poll_io_watch) || (stores && !(a.store_log && b.store_log)) || n > kIoLog ||
      s_io_seq - a.io_seq > kIoLog)
    return false;
  uint64_t logged_io = 0, logged_stores = 0;
  for (uint64_t i = a.io_seq; i < b.io_seq; ++i) {
    const IoAccess &e = s_io[i % kIoLog];
    if (!e.ok)
      return false;
    logged_io += !e.mem;
    logged_stores += e.store;
  }
  return logged_io == io && logged_stores == stores;
}

// The same counters in the same order and the same still words, and nothing refused.
bool same_ledger(const PsxPollLedger &a, const PsxPollLedger &b) {
  if (b.refuse || a.counters != b.counters || a.stills != b.stills)
    return false;
  return std::memcmp(a.counter, b.counter, a.counters * sizeof a.counter[0]) == 0 &&
         std::memcmp(a.modulus, b.modulus, a.counters * sizeof a.modulus[0]) == 0 &&
         std::memcmp(a.still, b.still, a.stills * sizeof a.still[0]) == 0;
}

// Idle exits of the safe point itself from a to b (a TestEvent answer's period: none counted).
uint32_t idle_exits(const Mark &a, const Mark &b) { return b.pc == 0 ? 0u : (uint32_t)(b.idle_exits - a.idle_exits); }

// A ready cycle (multiply/divide unit, GTE) at both ends of a period: the same and passed before
// it began (no wait ahead), or, at a block end, the same distance from each end (the period
// started the unit as far from its end as the one before).
bool same_ready(uint64_t a, uint64_t b, const Mark &ma, const Mark &mb) {
  if (a == b && b <= ma.cycle)
    return true;
  return mb.pc != 0 && b - mb.cycle == a - ma.cycle && b > a;
}

// A note at the same place as m with the same registers and nothing else changed; at a block end
// the instruction cache's tags (m_tags, noted with m) may have been refilled to what they were.
bool repeats(const Mark &m, const Mark &cur, const uint32_t *m_tags) {
  constexpr size_t kReady = offsetof(CPUState, muldiv_ready_cycle), kAfter = offsetof(CPUState, load_countdown);
  static_assert(kAfter == kReady + 2 * sizeof(uint64_t), "the two ready cycles side by side");
  const auto *a = reinterpret_cast<const uint8_t *>(&m.cpu), *b = reinterpret_cast<const uint8_t *>(&cur.cpu);
  if (m.pc != cur.pc || std::memcmp(a, b, kReady) != 0 || std::memcmp(a + kAfter, b + kAfter, sizeof(CPUState) - kAfter) != 0 ||
      !same_ready(m.cpu.muldiv_ready_cycle, cur.cpu.muldiv_ready_cycle, m, cur) ||
      !same_ready(m.cpu.gte_ready_cycle, cur.cpu.gte_ready_cycle, m, cur) ||
      std::memcmp(cur.still, m.still, sizeof cur.still) != 0 || !same_ledger(m.ledger, cur.ledger) ||
      !io_repeats(m, cur))
    return false;
  if (cur.refills == m.refills)
    return true;
  return m_tags && std::memcmp(m_tags, g_psx_icache_tv, sizeof g_psx_icache_tv) == 0;
}

// Nothing but the loop may decide what happens next: no pending or software interrupt, no
// handler running, no exit asked for, no cycles outside the counter, and none of the modes that
// change how a period runs or what watches it.
bool quiet_now(const CPUState *cpu) {
  return (i_stat & i_mask) == 0 && (cpu->cop0[PSX_COP0_CAUSE] & cpu->cop0[PSX_COP0_SR] & 0x300u) == 0 &&
         !psx_get_in_exception() && !g_psx_soft_exit_pending && PSX_RELAXED_LOAD(g_psx_cyc_batch) == 0 &&
         PSX_RELAXED_LOAD(g_psx_cyc_local_acc) == nullptr && !psx_cyc_slow_mode() && !psx_in_device_service &&
         !g_psx_call_bail && !g_rfe_escape_pending && g_idle_skip_enabled == 0 && !g_ls_mode && !g_ds_recording &&
         !g_precise_mode && !parity_trace_is_armed() && !psx_services.psx_netplay_active() && !psx_selfcheck_enabled() &&
         // the mod runtime's and text translation's dispatch hooks count the dispatches they see
         !(g_fntrace_needs & (FNTRACE_NEED_MODS | FNTRACE_NEED_XLATE));
}

// Periods that provably repeat from here, given one period that took p cycles, q grants, tail
// and trace records.
uint64_t periods_left(const Mark &a, const Mark &b, uint64_t now) {
  const uint64_t p = b.cycle - a.cycle;
  const uint32_t q = a.quiet_left - b.quiet_left;
  const uint64_t tail = b.tail_seq - a.tail_seq, trace = b.trace_seq - a.trace_seq;
  const uint32_t exits = idle_exits(a, b);
  const uint64_t folds = b.hle_folds - a.hle_folds;
  // A TestEvent answer's period folds its one call into the HLE ring (its idle exits are all
  // quiet block ends, counted by the grant); a block end's folds one or none, takes no quiet block
  // end and at least one idle exit (its own).
  if (p == 0 || b.cycle <= a.cycle || a.quiet_left < b.quiet_left || folds > 1 || (b.pc == 0 && folds != 1) ||
      (b.pc != 0 && (exits == 0 || q != 0)) || exits > kMaxPollSpan || tail > DISP_TAIL_SIZE || trace > 64)
    return 0;
  // Every charge of a skipped period stays more than a batch short of the service point.
  const uint64_t next = psx_next_service_cycle;
  if (next <= now + PSX_CYC_BATCH_MAX)
    return 0;
  uint64_t k = (next - now - PSX_CYC_BATCH_MAX - 1) / p;
  if (q)
    k = std::min<uint64_t>(k, b.quiet_left / q);
  // The safe point's periodic poll falls where it would have.
  if (exits)
    k = std::min<uint64_t>(k, psx_irq_idle_exits_before_poll() / exits);
  // Every load of the last skipped period still reads what the period read.
  for (uint64_t i = a.io_seq; i < b.io_seq; ++i) {
    const IoAccess &e = s_io[i % kIoLog];
    if (e.until != UINT64_MAX)
      k = std::min<uint64_t>(k, e.until > e.cycle ? (e.until - e.cycle - 1) / p : 0);
  }
  // So does what the ledger's counters make happen at their multiples.
  for (uint32_t i = 0; i < b.ledger.counters; ++i) {
    const uint64_t step = b.ledger.value[i] - a.ledger.value[i], mod = b.ledger.modulus[i];
    if (mod && step)
      k = std::min<uint64_t>(k, (mod - 1 - b.ledger.value[i] % mod) / step);
  }
  return std::min(k, kMaxPeriods);
}

// Applies k more periods like the one from a to b, and moves b to where the last leaves: the
// repeating part of the note by k periods (its registers and unchanged part stay as they are).
void skip(CPUState *cpu, const Mark &a, Mark &b, uint64_t k) {
  const uint64_t p = b.cycle - a.cycle, tail = b.tail_seq - a.tail_seq, trace = b.trace_seq - a.trace_seq,
                 hits = b.static_hits - a.static_hits;
  const uint32_t q = a.quiet_left - b.quiet_left;
  const uint32_t exits = idle_exits(a, b);
  const uint64_t folds = b.hle_folds - a.hle_folds;
  PSX_RELAXED_STORE(psx_cycle_count, PSX_RELAXED_LOAD(psx_cycle_count) + k * p);
  g_psx_irq_quiet_left -= (uint32_t)k * q;
  g_dispatch_static_hits += k * hits;
  if (b.pc == 0) {
    psx_hle_ring_repeat_last((uint32_t)k, psx_cycle_count_now());
  } else if (folds) {
    // The period's fold fell as far before its end as the one just made.
    const PsxHleRingEntry *e = psx_hle_ring_entry(psx_hle_ring_last_hit());
    psx_hle_ring_repeat_last((uint32_t)k, e ? e->last_cycle + k * p : psx_cycle_count_now());
  }
  if (exits)
    psx_irq_repeat_idle_exits((uint32_t)k * exits);
  if (b.refills != a.refills)
    psx_icache_repeat_refills(k * (b.refills - a.refills));
  if (b.bless_hits != a.bless_hits)
    psx_kernel_bless_repeat_native_hits(k * (b.bless_hits - a.bless_hits));
  // A unit the period started stays as far ahead of the last skipped period's end.
  if (b.cpu.muldiv_ready_cycle > a.cpu.muldiv_ready_cycle)
    b.cpu.muldiv_ready_cycle = cpu->muldiv_ready_cycle += k * p;
  if (b.cpu.gte_ready_cycle > a.cpu.gte_ready_cycle)
    b.cpu.gte_ready_cycle = cpu->gte_ready_cycle += k * p;
  fntrace_repeat_periods(tail, trace, k, p);
  if (b.mmio != a.mmio) {
    PSX_RELAXED_ADD(g_mmio_access_count, k * (b.mmio - a.mmio));
    b.mmio += k * (b.mmio - a.mmio);
  }
  if (b.stores != a.stores) {
    PSX_RELAXED_ADD(g_guest_store_count, k * (b.stores - a.stores));
    b.stores += k * (b.stores - a.stores);
  }
  for (uint32_t i = 0; i < b.ledger.counters; ++i) {
    const uint64_t step = b.ledger.value[i] - a.ledger.value[i];
    *b.ledger.counter[i] += k * step;
    b.ledger.value[i] += k * step;
  }
  b.cycle += k * p;
  b.hle_folds += k * folds;
  b.tail_seq += k * tail;
  b.trace_seq += k * trace;
  b.static_hits += k * hits;
  b.idle_exits += (uint32_t)k * exits;
  b.refills += k * (b.refills - a.refills);
  b.bless_hits += k * (b.bless_hits - a.bless_hits);
  b.quiet_left -= (uint32_t)k * q;
  ++s_skips;
  s_periods += k;
}

} // namespace

extern "C" {

int32_t g_psx_poll_io_watch;

int psx_poll_skip_enabled(void) {
  if (s_forced >= 0)
    return s_forced;
  if (s_env < 0) {
    psx_env_on_reset(forget_env);
    s_env = psx_env_starts_with(PSX_ENV_POLL_SKIP, '0') ? 0 : 1;
    g_psx_poll_io_watch = s_forced >= 0 ? s_forced : s_env;
  }
  return s_env;
}

void psx_poll_skip_set_enabled(int on) {
  s_forced = on < 0 ? -1 : (on != 0);
  g_psx_poll_io_watch = s_forced >= 0 ? s_forced : s_env > 0;
  psx_poll_skip_forget();
}

void psx_poll_skip_store(int plain) {
  IoAccess &e = s_io[s_io_seq++ % kIoLog];
  e.addr = 0;
  e.ok = plain != 0;
  e.store = e.mem = true;
  e.cycle = psx_cycle_count_now();
  e.until = UINT64_MAX;
}

void psx_poll_skip_io(uint32_t phys, uint32_t width, int store, uint32_t value) {
  IoAccess &e = s_io[s_io_seq++ % kIoLog];
  const PsxDevice *d = psx_device_for_address(phys);
  e.addr = phys;
  e.store = store != 0;
  e.mem = false;
  e.cycle = psx_cycle_count_now();
  e.until = UINT64_MAX;
  if (store) {
    e.ok = d && d->write_idle && d->write_idle(phys, value, width);
    return;
  }
  // Plain storage outside the devices holds; an open-bus load is counted and so never repeats.
  const uint32_t holds = !d ? PSX_NO_EVENT : d->read_holds ? d->read_holds(phys, width) : 0;
  e.ok = holds != 0;
  if (holds != PSX_NO_EVENT)
    e.until = e.cycle + holds;
}

void psx_poll_skip_note(CPUState *cpu) {
  ++s_answers;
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
  note(cur, cpu, 0);
  const bool repeat = s_have_prev && repeats(s_prev, cur, nullptr);
  if (repeat) {
    s_misses = 0;
    if (const uint64_t k = periods_left(s_prev, cur, now)) {
      skip(cpu, s_prev, cur, k);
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

// A watched block end: the note is compared with the last one at the same successor among the
// watch's recent ones; a repeat skips periods as at a TestEvent answer.
int psx_poll_skip_block_end(CPUState *cpu, uint32_t pc) {
  if (!s_watch_left) {
    // A loop elsewhere is watched at once; the one that was watched in vain waits its turn.
    if (s_watch_wait && pc == s_watch_pc) {
      --s_watch_wait;
      return 0;
    }
    // Not while TestEvent answers are noted, nor while the interpreter runs, nor sooner than
    // kWatchGap cycles after the last watch.
    const uint64_t insns = g_dirty_ram_insns_run;
    const uint64_t now = psx_cycle_count_now();
    const bool start = s_answers == s_answers_seen && insns == s_insns_seen && pc != 0 && now >= s_watch_after &&
                       psx_poll_skip_enabled();
    s_answers_seen = s_answers;
    s_insns_seen = insns;
    if (!start)
      return 0;
    s_watch_left = kWatchSpan;
    s_watch_pc = pc;
    s_watch_looped = false;
    s_ring_count = 0;
    store_log(true);
  }
  if (!quiet_now(cpu) || pc == 0 || s_answers != s_answers_seen) {
    watch_end(false);
    return 0;
  }
  const uint64_t now = psx_cycle_count_now();
  Mark &cur = s_ring[s_ring_next];
  note(cur, cpu, pc);
  // The tags are kept where the block ends since the note before refilled lines: a period that
  // refills is compared from such a note.
  const uint32_t prev = (s_ring_next + kRing - 1) % kRing;
  s_ring_has_tags[s_ring_next] = s_ring_count > 0 && s_ring[prev].refills != cur.refills;
  if (s_ring_has_tags[s_ring_next])
    std::memcpy(s_ring_tags[s_ring_next], g_psx_icache_tv, sizeof g_psx_icache_tv);
  bool skipped = false;
  for (uint32_t i = 1; i <= s_ring_count; ++i) {
    const uint32_t at = (s_ring_next + kRing - i) % kRing;
    Mark &m = s_ring[at];
    if (m.pc != pc)
      continue;
    s_watch_looped = true;
    if (repeats(m, cur, s_ring_has_tags[at] ? s_ring_tags[at] : nullptr)) {
      if (const uint64_t k = periods_left(m, cur, now)) {
        skip(cpu, m, cur, k);
        skipped = true;
        if (s_observer)
          s_observer(cpu, k);
      }
    }
    break;
  }
  if (skipped) {
    // The loop goes on from here: one note left to compare the next period with.
    if (s_ring_next != 0) {
      s_ring[0] = cur;
      s_ring_has_tags[0] = s_ring_has_tags[s_ring_next];
      if (s_ring_has_tags[0])
        std::memcpy(s_ring_tags[0], g_psx_icache_tv, sizeof g_psx_icache_tv);
    }
    s_ring_next = 1 % kRing;
    s_ring_count = 1;
    s_watch_left = kWatchSpan;
    s_watch_misses = 0;
    return 1;
  }
  s_ring_next = (s_ring_next + 1) % kRing;
  s_ring_count = std::min(s_ring_count + 1, kRing - 1);
  // Code that came back to no block end within the ring's reach is no short loop.
  if (--s_watch_left == 0 || (!s_watch_looped && kWatchSpan - s_watch_left >= kRing))
    watch_end(true);
  return 1;
}

void psx_poll_skip_forget(void) {
  store_log(false);
  s_have_prev = false;
  s_misses = s_unnoted = 0;
  s_watch_left = s_watch_wait = s_watch_misses = 0;
  s_watch_after = 0;
  s_ring_count = s_ring_next = 0;
}

void psx_poll_skip_set_observer(PsxPollSkipObserver fn) { s_observer = fn; }

void psx_poll_skip_set_ledger(PsxPollLedgerFill fill) {
  s_ledger = fill;
  psx_poll_skip_forget();
}

void psx_poll_ledger_count(PsxPollLedger *ledger, uint64_t *counter, uint64_t modulus) {
  if (ledger->counters == PSX_POLL_LEDGER_COUNTERS) {
    ledger->refuse = 1;
    return;
  }
  ledger->counter[ledger->counters] = counter;
  ledger->value[ledger->counters] = *counter;
  ledger->modulus[ledger->counters++] = modulus;
}

void psx_poll_ledger_still(PsxPollLedger *ledger, uint64_t value) {
  if (ledger->stills == PSX_POLL_LEDGER_STILLS) {
    ledger->refuse = 1;
    return;
  }
  ledger->still[ledger->stills++] = value;
}

uint64_t psx_poll_skip_count(void) { return s_skips; }
uint64_t psx_poll_skip_periods(void) { return s_periods; }
}
