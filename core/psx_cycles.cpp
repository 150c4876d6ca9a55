// Guest time: the cycle counter, the catch-up of the devices in their fixed order, the choice of
// the next service point, conservative stepping, the lockstep replay counter and the idle skip.
#include "core/env_switches.h"
#include "core/psx_cycles.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <cstdio>
#include <cstdlib>

#include "core/bus/memory.h"
#include "core/cpu/OpenBIOS_dispatch.h"
#include "core/device.h"
#include "core/snapshot/pst_cursor.h"
#include "core/irq/interrupts.h"
#include "debug/selfcheck.h"
#include "core/exec_state.h"
#include "core/ramcode_hooks.h"
#include "core/services.h"

extern "C" {
uint64_t psx_cycle_count;
uint64_t psx_next_service_cycle;
int32_t psx_in_device_service;
uint32_t g_psx_cyc_batch;
uint32_t g_psx_cyc_batch_limit;
int32_t g_psx_cyc_bb_defer;
uint32_t *g_psx_cyc_local_acc;
int32_t g_event_step_conservative;
uint32_t g_psx_last_fn_entry;
uint32_t g_debug_last_store_pc;
int32_t g_psx_sched_verify;
uint64_t g_psx_sched_verify_mismatches;

int32_t g_idle_skip_enabled = -1;
int32_t g_idle_note_suppress;
uint64_t g_idle_skip_cycles;
uint64_t g_idle_skip_count;
uint32_t g_idle_skip_last_pc;
uint32_t g_idle_skip_last_quantum;
}

static uint64_t s_devices_synced_cycle; // all devices have been advanced up to here
static uint64_t s_next_watchdog;        // next starvation watchdog check
static uint64_t s_next_pc_sample;       // next starvation pc sample
static int32_t s_cycle_replay_active;   // a replay counter is swapped in
static uint64_t s_cycle_replay_live;    // the real counter meanwhile

static constexpr uint64_t kWatchdogPeriod = 65536;
static constexpr uint64_t kPcSamplePeriod = 0x100000;

// ---- counter access ---------------------------------------------------------------------------

static inline uint64_t counter() { return PSX_RELAXED_LOAD(psx_cycle_count); }
static inline void set_counter(uint64_t v) { PSX_RELAXED_STORE(psx_cycle_count, v); }
static inline void add_counter(uint64_t n) { set_counter(counter() + n); }

// Adds n to the counter and services the devices when the service point is reached.
static inline void add_and_service(uint64_t n) {
  add_counter(n);
  if (!psx_in_device_service && counter() >= psx_next_service_cycle)
    psx_devices_service_to_now();
}

// ---- devices in their fixed order -------------------------------------------------------------

// The records' members in slot order (core/device.h), current whenever a slot changes.
static const PsxDeviceLists &s_device_lists = *psx_device_lists();
static inline const PsxDeviceLists &devices() { return s_device_lists; }

// The loops are unrolled so that every slot calls from a site of its own: each indirect call
// then has one target and is predicted like the direct call it replaces.
template <size_t... I> static inline void advance_each(std::index_sequence<I...>, uint32_t n) {
  const PsxDeviceLists &l = devices();
  const uint32_t count = l.advance_count;
  ((I < count ? l.advance[I](n) : void()), ...);
}

// The nearest of count next-event answers, each from a call site of its own.
template <size_t... I>
static inline uint32_t nearest_each(std::index_sequence<I...>, uint32_t (*const *next)(void), uint32_t count) {
  uint32_t d = PSX_NO_EVENT;
  ((d = I < count ? std::min(d, next[I]()) : d), ...);
  return d;
}

static void advance_devices(uint32_t n) { advance_each(std::make_index_sequence<PSX_DEV_SLOTS>{}, n); }

// Every device asked: cycles to the nearest event; PSX_NO_EVENT for none.
static inline uint32_t scan_events() {
  const PsxDeviceLists &l = devices();
  return nearest_each(std::make_index_sequence<PSX_DEV_SLOTS>{}, l.next_event, l.event_count);
}

// The devices without a kept next event asked.
static inline uint32_t asked_events() {
  const PsxDeviceLists &l = devices();
  return nearest_each(std::make_index_sequence<PSX_DEV_SLOTS>{}, l.asked_event, l.asked_count);
}

// ---- the kept next events ------------------------------------------------------------------------
//
// The records with event_kept answer once; the cycle their event falls on is kept until the
// device says it moved (g_psx_dev_event_dirty), a catch-up step reaches it, or a reset or a
// register access of theirs. The others are asked at every look. A look is only made where the
// counter is the devices' own time; elsewhere every device is asked, as before.

static constexpr uint64_t kNever = UINT64_MAX;
static uint64_t s_kept_at[PSX_DEV_SLOTS]; // per kept_event entry: the cycle of its event
static uint64_t s_kept_min = kNever;      // the nearest of them
static uint32_t s_last_asked;             // the others' nearest event at the last look, from it
static uint64_t s_access_look_at = kNever; // the counter when the service point was chosen for a register access

static inline uint32_t distance(uint64_t at, uint64_t now) {
  if (at <= now)
    return 0;
  const uint64_t d = at - now;
  return d >= PSX_NO_EVENT ? PSX_NO_EVENT : (uint32_t)d;
}

static inline uint64_t event_cycle(uint32_t d, uint64_t now) { return d == PSX_NO_EVENT ? kNever : now + d; }

// Asks the kept devices whose slots are marked again.
static void refresh_kept(uint64_t now) {
  const PsxDeviceLists &l = devices();
  const uint32_t dirty = g_psx_dev_event_dirty;
  g_psx_dev_event_dirty = 0;
  uint64_t m = kNever;
  for (uint32_t i = 0; i < l.kept_count; ++i) {
    if (dirty & (1u << l.kept_slot[i]))
      s_kept_at[i] = event_cycle(l.kept_event[i](), now);
    m = std::min(m, s_kept_at[i]);
  }
  s_kept_min = m;
}

static void verify_mismatch(const char *what, uint32_t slot, uint64_t now, uint32_t kept, uint32_t asked) {
  const uint64_t n = ++g_psx_sched_verify_mismatches;
  if (n <= 8)
    std::fprintf(stderr, "[SCHED] %s next event late or early at cycle %llu: kept %u, asked %u (slot %u)\n", what,
                 (unsigned long long)now, kept, asked, slot);
}

// Verification: every kept answer against the device asked now; the device's answer is used.
static uint32_t verify_kept(uint64_t now, uint32_t d) {
  const PsxDeviceLists &l = devices();
  for (uint32_t i = 0; i < l.kept_count; ++i) {
    const uint32_t asked = l.kept_event[i]();
    const uint32_t kept = distance(s_kept_at[i], now);
    if (asked != kept) {
      const PsxDevice *dev = psx_device_at(l.kept_slot[i]);
      verify_mismatch(dev ? dev->name : "?", l.kept_slot[i], now, kept, asked);
    }
  }
  const uint32_t all = scan_events();
  if (all != d)
    verify_mismatch("nearest", PSX_DEV_SLOTS, now, d, all);
  return all;
}

// Cycles to the nearest device event at dev_now, the devices' own time; PSX_NO_EVENT for none.
static inline uint32_t nearest_event(uint64_t dev_now) {
  if (PSX_UNLIKELY(counter() != dev_now)) {
    // Charges during a catch-up moved the counter past the devices: every device asked, and
    // the kept answers taken again at the next look.
    psx_device_events_changed();
    return scan_events();
  }
  if (PSX_UNLIKELY(g_psx_dev_event_dirty))
    refresh_kept(dev_now);
  s_last_asked = asked_events();
  const uint32_t d = std::min(distance(s_kept_min, dev_now), s_last_asked);
  if (PSX_UNLIKELY(g_psx_sched_verify))
    return verify_kept(dev_now, d);
  return d;
}

// After a catch-up step to dev_now that reached the event r cycles after the look: the kept
// devices whose event it was are asked again; every one when an asked device's event was
// reached too (its event may have moved another device's, as a sector does a DMA's).
static inline void note_reached(uint64_t dev_now, uint32_t stepped) {
  if (stepped >= s_last_asked) {
    psx_device_events_changed();
    return;
  }
  const PsxDeviceLists &l = devices();
  for (uint32_t i = 0; i < l.kept_count; ++i)
    if (s_kept_at[i] <= dev_now)
      g_psx_dev_event_dirty |= 1u << l.kept_slot[i];
}

// Raises what fell due at the current cycle (the interrupt controller's VBlank).
static void service_devices() {
  const PsxDeviceLists &l = devices();
  for (uint32_t i = 0; i < l.service_count; ++i)
    l.service[i]();
}

// Cycles to the nearest event of the serviced records (the VBlank); PSX_NO_EVENT for none.
static uint32_t nearest_serviced_event() {
  const PsxDeviceLists &l = devices();
  uint32_t d = PSX_NO_EVENT;
  for (uint32_t i = 0; i < l.service_count; ++i)
    if (l.service_event[i])
      d = std::min(d, l.service_event[i]());
  return d;
}

// Cycles to the nearest event the guest could observe with I_MASK = mask; PSX_NO_EVENT for none.
static uint32_t nearest_observable(uint32_t mask) {
  const PsxDeviceLists &l = devices();
  uint32_t d = PSX_NO_EVENT;
  for (uint32_t i = 0; i < l.irq_count; ++i)
    d = std::min(d, l.next_irq[i](mask));
  return d;
}

static void choose_next_service() {
  uint32_t d = std::clamp(nearest_event(s_devices_synced_cycle), 1u, PSX_SERVICE_MAX_AHEAD);
  psx_next_service_cycle = counter() + d;
}

// Advances counter and devices together by n and raises what fell due.
static void step_devices(uint32_t n) {
  add_counter(n);
  advance_devices(n);
  service_devices();
  psx_device_events_changed();
}

// ---- the starvation diagnostic ring: not recorded in this system -------------------------------

static void starvation_watchdog_check() {}
static void starvation_pc_sample() {}

extern "C" {
void starvation_watchdog_heartbeat(void) {}
uint64_t starvation_ring_total(void) { return 0; }
int starvation_ring_get(uint64_t, StarvationRingEntry *) { return 0; }
}

// ---- advancing the counter --------------------------------------------------------------------

extern "C" uint64_t psx_get_cycle_count(void) { return psx_cycle_count_now(); }

// The whole charging rule; psx_cyc_charge inlines only its common case.
extern "C" void psx_cyc_charge_full(uint32_t n) {
  if (PSX_UNLIKELY(psx_cyc_slow_mode())) {
    psx_advance_cycles(n);
    return;
  }
  if (PSX_UNLIKELY(psx_in_device_service)) {
    PSX_RELAXED_ADD(psx_cycle_count, (uint64_t)n);
    return;
  }
  uint32_t *acc = PSX_RELAXED_LOAD(g_psx_cyc_local_acc);
  if (PSX_UNLIKELY(acc != nullptr)) {
    psx_cyc_local_acc_charge(acc, n);
    return;
  }
  const uint32_t batch = PSX_RELAXED_LOAD(g_psx_cyc_batch);
  const uint32_t sum = batch + n;
  if (PSX_UNLIKELY(sum < batch)) {
    psx_advance_cycles(n); // folds the batch in first
    return;
  }
  if (g_psx_cyc_bb_defer > 0) {
    PSX_RELAXED_STORE(g_psx_cyc_batch, sum);
    return;
  }
  if (batch == 0) {
    const uint64_t now = PSX_RELAXED_LOAD(psx_cycle_count);
    if (now >= psx_next_service_cycle) {
      g_psx_cyc_batch_limit = 1;
      psx_advance_cycles(n);
      return;
    }
    const uint64_t dist = psx_next_service_cycle - now;
    if (dist >= 64) {
      // Stored whole, even beyond the service point: the next charge or flush folds it in.
      g_psx_cyc_batch_limit = 64;
      PSX_RELAXED_STORE(g_psx_cyc_batch, sum);
      return;
    }
    g_psx_cyc_batch_limit = (uint32_t)dist;
  }
  if (sum >= g_psx_cyc_batch_limit) {
    psx_advance_cycles(n);
    return;
  }
  PSX_RELAXED_STORE(g_psx_cyc_batch, sum);
}

extern "C" void psx_cyc_local_acc_charge(uint32_t *acc, uint32_t n) {
  const uint32_t old = PSX_RELAXED_LOAD(*acc);
  const uint32_t sum = old + n;
  if (sum >= old && sum <= 0x0FFFFFFFu) {
    PSX_RELAXED_STORE(*acc, sum);
    return;
  }
  PSX_RELAXED_STORE(*acc, 0u);
  PSX_RELAXED_STORE(g_psx_cyc_local_acc, (uint32_t *)nullptr);
  psx_advance_cycles(old);
  PSX_RELAXED_STORE(g_psx_cyc_local_acc, acc);
  PSX_RELAXED_STORE(*acc, n);
}

extern "C" void psx_cyc_local_acc_drain(uint32_t *acc) {
  const uint32_t v = PSX_RELAXED_LOAD(*acc);
  if (!v)
    return;
  PSX_RELAXED_STORE(*acc, 0u);
  PSX_RELAXED_STORE(g_psx_cyc_local_acc, (uint32_t *)nullptr);
  psx_advance_cycles(v);
  PSX_RELAXED_STORE(g_psx_cyc_local_acc, acc);
}

extern "C" void psx_advance_cycles(uint32_t n) {
  uint32_t batch = PSX_RELAXED_LOAD(g_psx_cyc_batch);
  if (batch) {
    PSX_RELAXED_STORE(g_psx_cyc_batch, 0u);
    g_psx_cyc_batch_limit = 0;
    uint32_t sum = n + batch;
    if (sum < n)
      add_and_service(batch); // would overflow: the batch goes in on its own
    else
      n = sum;
  }
  if (psx_cyc_slow_mode()) {
    psx_advance_cycles_slow(n);
    return;
  }
  add_and_service(n);
}

extern "C" void psx_advance_cycles_slow(uint32_t n) {
  if (g_ls_replay_active) {
    if (s_cycle_replay_active)
      add_counter(n);
    return;
  }
  if (n == 0)
    return;
  if (!g_event_step_conservative) {
    add_and_service(n);
    return;
  }
  service_devices();
  uint32_t rem = n;
  for (;;) {
    while (g_event_step_conservative && rem > 1) {
      step_devices(1);
      --rem;
    }
    uint32_t v = nearest_serviced_event();
    if (v == 0 || v >= rem)
      break;
    step_devices(v);
    rem -= v;
  }
  step_devices(rem);
  psx_next_service_cycle = 0;
  s_devices_synced_cycle = counter();
}

// ---- catch-up -----------------------------------------------------------------------------------

extern "C" void psx_devices_service_to_now(void) {
  if (psx_in_device_service)
    return;
  const uint64_t target = counter();
  psx_in_device_service = 1;
  if (s_devices_synced_cycle < target) {
    uint64_t dev_now = s_devices_synced_cycle;
    set_counter(dev_now);
    service_devices();
    while (counter() < target) {
      uint32_t t = (uint32_t)target - (uint32_t)counter();
      if (t == 0)
        t = 1;
      uint32_t r = std::max(nearest_event(dev_now), 1u);
      uint32_t n = std::min(r, t);
      if (n == 1 || t < r) {
        add_counter(n);
        advance_devices(n);
      } else {
        // The event lies within reach: its own cycle is a step of its own.
        add_counter(r - 1);
        advance_devices(r - 1);
        add_counter(1);
        advance_devices(1);
        n = r;
      }
      dev_now += n;
      if (n >= r)
        note_reached(dev_now, n);
      service_devices();
    }
    s_devices_synced_cycle = target;
  }
  uint32_t d = std::clamp(nearest_event(s_devices_synced_cycle), 1u, PSX_SERVICE_MAX_AHEAD);
  psx_in_device_service = 0;
  psx_next_service_cycle = counter() + d;

  if (target >= s_next_watchdog) {
    s_next_watchdog = target + kWatchdogPeriod;
    starvation_watchdog_check();
  }
  if (target >= s_next_pc_sample) {
    s_next_pc_sample = target + kPcSamplePeriod;
    starvation_pc_sample();
  }
}

extern "C" void psx_devices_mmio_sync(void) {
  psx_cyc_batch_flush();
  if (psx_in_device_service)
    return; // a device touching registers during its own advance: the outer catch-up goes on
  g_psx_dev_asked_touched = 1;
  if (counter() != s_devices_synced_cycle)
    psx_devices_service_to_now();
  else
    choose_next_service(); // devices are current, but the access about to happen may move an event
  s_access_look_at = counter();
}

// After a register write: the write may have created or moved an event (a counter target, a DMA
// start, an I_MASK bit), so the service point is chosen again rather than left up to 16384
// cycles past it; unless the write said it moved nothing (the CD-ROM's index) and no device
// marked its event since the choice just before the write.
extern "C" void psx_devices_mmio_written(void) {
  if (psx_in_device_service)
    return;
  const uint64_t now = counter();
  if (!g_psx_dev_asked_touched && !g_psx_dev_event_dirty && now == s_devices_synced_cycle &&
      now == s_access_look_at) {
    if (PSX_LIKELY(!g_psx_sched_verify))
      return;
    const uint64_t kept = psx_next_service_cycle;
    choose_next_service();
    if (psx_next_service_cycle != kept)
      verify_mismatch("quiet write", PSX_DEV_SLOTS, now, (uint32_t)(kept - now), (uint32_t)(psx_next_service_cycle - now));
    return;
  }
  choose_next_service();
}

extern "C" uint64_t psx_devices_next_event_at(void) {
  const uint64_t dev_now = s_devices_synced_cycle;
  if (counter() != dev_now)
    return event_cycle(scan_events(), dev_now); // the kept answers are only taken at the devices' time
  if (g_psx_dev_event_dirty)
    refresh_kept(dev_now);
  const uint32_t asked = asked_events();
  return std::min(s_kept_min, event_cycle(asked, dev_now));
}

// ---- lockstep replay counter, switches --------------------------------------------------------

extern "C" int psx_cycle_replay_begin(uint64_t replay_counter) {
  if (!g_ls_replay_active || s_cycle_replay_active)
    return 0;
  s_cycle_replay_live = counter();
  set_counter(replay_counter);
  s_cycle_replay_active = 1;
  psx_device_events_changed();
  return 1;
}

extern "C" uint64_t psx_cycle_replay_end(void) {
  uint64_t v = counter();
  if (s_cycle_replay_active) {
    set_counter(s_cycle_replay_live);
    s_cycle_replay_active = 0;
    psx_device_events_changed();
  }
  return v;
}

extern "C" void psx_event_step_conservative_env_init(void) {
  if (psx_env_starts_with(PSX_ENV_EVENT_STEP_CONSERVATIVE, '1'))
    g_event_step_conservative = 1;
}

// ---- idle skip ----------------------------------------------------------------------------------

namespace {

constexpr int32_t kProgressUnknown = -2;
constexpr int32_t kProgressNone = -1;
constexpr uint32_t kStreakMax = 1000000;
constexpr uint32_t kStreakToSkip = 3; // skip once more identical iterations than this were seen

struct IdleCandidate {
  uint32_t pc = 0;
  bool have_snap = false;
  uint32_t gpr[32] = {};
  uint32_t hi = 0, lo = 0;
  uint64_t last_cycle = 0;
  uint64_t last_stores = 0;
  uint64_t last_mmio = 0;
  uint32_t quantum = 0;
  int32_t progress_reg = kProgressUnknown;
  int32_t progress_delta = 0;
  uint32_t streak = 0;
};

IdleCandidate s_idle;

void idle_forget() {
  s_idle.pc = 0;
  s_idle.streak = 0;
  s_idle.have_snap = false;
  s_idle.progress_reg = kProgressUnknown;
}

void idle_snapshot(const CPUState *cpu, uint64_t now) {
  std::copy(cpu->gpr + 1, cpu->gpr + 32, s_idle.gpr + 1);
  s_idle.hi = cpu->hi;
  s_idle.lo = cpu->lo;
  s_idle.last_cycle = now;
  s_idle.last_stores = PSX_RELAXED_LOAD(g_guest_store_count);
  s_idle.last_mmio = PSX_RELAXED_LOAD(g_mmio_access_count);
  s_idle.have_snap = true;
}

// Cycles to the next event the guest could observe with the current I_MASK; at least 1.
uint32_t idle_observable_distance() { return std::max(nearest_observable(i_mask), 1u); }

} // namespace

extern "C" int psx_idle_skip_is_enabled(void) {
  if (psx_services.psx_netplay_active() || psx_selfcheck_enabled())
    return 0;
  if (g_idle_skip_enabled < 0)
    g_idle_skip_enabled = psx_env_starts_with(PSX_ENV_IDLE_SKIP, '1') ? 1 : 0;
  return g_idle_skip_enabled;
}

extern "C" void psx_idle_note_check(CPUState *cpu, uint32_t pc) {
  if (g_ls_replay_active || !psx_idle_skip_is_enabled() || g_idle_note_suppress)
    return;
  if (pc == 0 || psx_get_in_exception() || g_psx_call_bail || g_precise_mode || g_ls_mode) {
    idle_forget();
    return;
  }
  const uint64_t now = psx_get_cycle_count();
  const uint64_t stores = PSX_RELAXED_LOAD(g_guest_store_count);
  const uint64_t mmio = PSX_RELAXED_LOAD(g_mmio_access_count);

  if (pc != s_idle.pc || stores != s_idle.last_stores || mmio != s_idle.last_mmio) {
    s_idle.pc = pc;
    s_idle.streak = 0;
    s_idle.quantum = 0;
    s_idle.progress_delta = 0;
    s_idle.progress_reg = kProgressUnknown;
    s_idle.have_snap = false;
    s_idle.last_cycle = now;
    s_idle.last_stores = stores;
    s_idle.last_mmio = mmio;
    return;
  }
  if (!s_idle.have_snap) {
    idle_snapshot(cpu, now);
    s_idle.streak = 0;
    s_idle.quantum = 0;
    s_idle.progress_reg = kProgressUnknown;
    s_idle.progress_delta = 0;
    return;
  }

  int changed = 0, changed_reg = 0;
  for (int r = 1; r < 32; ++r) {
    if (cpu->gpr[r] != s_idle.gpr[r]) {
      ++changed;
      changed_reg = r;
    }
  }
  const uint64_t elapsed = now - s_idle.last_cycle;
  int32_t reg = kProgressUnknown, delta = 0;
  bool match = cpu->hi == s_idle.hi && cpu->lo == s_idle.lo && elapsed >= 1 && elapsed <= PSX_IDLE_QUANTUM_MAX;
  if (match && changed == 0) {
    reg = kProgressNone;
  } else if (match && changed == 1 && cpu->gpr[changed_reg] == s_idle.gpr[changed_reg] - 1) {
    reg = changed_reg;
    delta = -1;
  } else {
    match = false;
  }
  if (match) {
    if (elapsed == s_idle.quantum && reg == s_idle.progress_reg && delta == s_idle.progress_delta) {
      s_idle.streak = std::min(s_idle.streak + 1, kStreakMax);
    } else {
      s_idle.quantum = (uint32_t)elapsed;
      s_idle.progress_reg = reg;
      s_idle.progress_delta = delta;
      s_idle.streak = 1;
    }
  } else {
    s_idle.progress_reg = kProgressUnknown;
    s_idle.streak = 0;
    s_idle.quantum = 0;
    s_idle.progress_delta = 0;
  }
  idle_snapshot(cpu, now);

  if (s_idle.streak <= kStreakToSkip)
    return;
  const uint64_t q = s_idle.quantum;
  const uint64_t d = idle_observable_distance();
  if (q >= d)
    return;
  const uint64_t k = (d + q - 1) / q; // iterations until the event
  uint64_t skip;
  if (s_idle.progress_reg == kProgressNone) {
    skip = q * k;
    if (skip > PSX_IDLE_SKIP_MAX)
      return;
  } else {
    const int r = s_idle.progress_reg;
    const uint32_t c = cpu->gpr[r];
    if (c < 2)
      return;
    const uint64_t m = std::min<uint64_t>(c - 1, k);
    skip = q * m;
    if (skip > PSX_IDLE_SKIP_MAX)
      return; // nothing changes, the counter register included
    cpu->gpr[r] = c - (uint32_t)m;
  }
  PSX_RELAXED_ADD(g_idle_skip_cycles, skip);
  PSX_RELAXED_ADD(g_idle_skip_count, 1u);
  PSX_RELAXED_STORE(g_idle_skip_last_pc, pc);
  PSX_RELAXED_STORE(g_idle_skip_last_quantum, (uint32_t)q);
  psx_advance_cycles((uint32_t)skip);
  s_idle.streak = 0;
  idle_snapshot(cpu, psx_get_cycle_count());
}

// ---- snapshot load and boot -------------------------------------------------------------------

static void detach_local_acc() {
  if (uint32_t *acc = PSX_RELAXED_LOAD(g_psx_cyc_local_acc))
    PSX_RELAXED_STORE(*acc, 0u);
  PSX_RELAXED_STORE(g_psx_cyc_local_acc, (uint32_t *)nullptr);
}

extern "C" int psx_cycles_snapshot_walk(PstCursor *c, int loading) {
  uint64_t live = counter();
  auto walk = [](PstCursor *cur, int ld, uint64_t &v) {
    return pst_rw_u64(cur, ld, &v) && (!ld || pst_left(cur) == 0);
  };
  return pst_walk_all_or_nothing(c, loading, live, walk, [](uint64_t &next) {
    set_counter(next);
    return 1;
  });
}

extern "C" void psx_cycles_resync_after_restore(CPUState *cpu) {
  detach_local_acc();
  PSX_RELAXED_STORE(g_psx_cyc_batch, 0u);
  g_psx_cyc_batch_limit = 0;
  g_psx_cyc_bb_defer = 0;
  psx_next_service_cycle = 0;
  psx_in_device_service = 0;
  idle_forget();
  psx_device_events_changed();
  s_access_look_at = kNever;
  const uint64_t now = counter();
  s_devices_synced_cycle = now;
  s_idle.last_cycle = now;
  if (cpu) {
    std::fill(std::begin(cpu->load_countdown), std::end(cpu->load_countdown), uint8_t{0});
    cpu->interlock_reg = 0;
    cpu->last_load_target = (uint8_t)PSX_NO_LOAD;
    cpu->pending_load_target = (uint8_t)PSX_NO_LOAD;
    cpu->pending_load_delay = 0;
    cpu->muldiv_ready_cycle = now;
    cpu->gte_ready_cycle = now;
  }
  psx_services.dirty_ram_ld_delay_discard();
  psx_services.dirty_ram_irq_ambient_resync_after_restore();
}

extern "C" void psx_cycles_reset_for_boot(void) {
  detach_local_acc();
  PSX_RELAXED_STORE(g_psx_cyc_batch, 0u);
  g_psx_cyc_batch_limit = 0;
  g_psx_cyc_bb_defer = 0;
  set_counter(0);
  s_devices_synced_cycle = 0;
  psx_next_service_cycle = 0;
  psx_in_device_service = 0;
  s_next_watchdog = 0;
  s_next_pc_sample = 0;
  psx_device_events_changed();
  s_access_look_at = kNever;
}
