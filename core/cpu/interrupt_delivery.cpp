// Interrupt delivery at the block-end safe point.
//
// The handler of a delivered interrupt runs inside psx_check_interrupts, by a nested dispatch on
// the host stack. It is left through exception_jmpbuf: the handler's RFE (psx_rfe_escape_check),
// the end of the handler at the exception-return sentinel (psx_exception_longjmp) and a thread
// context loaded by a system call (psx_restore_state_escape) jump back to run_handler below. The
// frames between the jump point and the jumps (translated functions, the dispatch loop, the
// interpreter) own nothing; the overlay loader's clean-up runs before every jump, and the
// delivery saves and restores every piece of state the skipped frames would have restored.
#include "core/cpu/interrupt_delivery.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/cpu/OpenBIOS_dispatch.h"
#include "core/device.h"
#include "core/dma/dma.h"
#include "core/env_switches.h"
#include "core/irq/interrupts.h"
#include "core/bus/memory.h"
#include "core/psx_cycles.h"
#include "core/cpu/poll_skip.h"
#include "core/cpu/psx_fiber.h"
#include "core/cpu/psx_run.h"
#include "core/services.h"
#include "core/sio/sio.h"
#include "core/snapshot/savestate.h"
#include "core/cpu/traps.h"
#include "debug/crash_trace.h"
#include "debug/debug_hooks.h"
#include "debug/debug_server.h"
#include "debug/diag_frame.h"
#include "debug/event_ring.h"
#include "debug/selfcheck.h"
#include "core/exec_state.h"
#include "core/ramcode_hooks.h"

extern "C" {
jmp_buf exception_jmpbuf;
uint64_t g_exc_setjmp_epoch;
void *g_exception_owner_fiber;
int32_t g_pending_exception_longjmp;
uint32_t g_exception_real_epc;
int32_t g_exc_escape_reason;
int32_t g_rfe_escape_pending;
uint64_t g_psx_bail_anomaly;
uint64_t g_irq_deliver_count, g_vblank_deliver_count, g_cdrom_deliver_count;
uint64_t g_nestgate_depth, g_nestgate_rfepend, g_nestgate_escreason, g_nestgate_iec;
IrqCtxRecord g_irqctx_ring[IRQCTX_RING_SIZE];
uint64_t g_irqctx_seq;
uint32_t g_psx_irq_quiet_left;
}

namespace {

constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
constexpr uint32_t kSrIEc = 0x1u;          // current interrupt enable
constexpr uint32_t kSrIM2 = 0x400u;        // interrupt mask bit of the controller's line (IP2)
constexpr uint32_t kSrBEV = 1u << 22;      // exception vectors in ROM
constexpr uint32_t kSwIrqBits = 0x300u;    // software interrupts in CAUSE and their mask in SR
constexpr uint32_t kRomHandler = 0xBFC00180u;
constexpr uint32_t kRamVector = 0x80000080u;
constexpr uint32_t kProbeWord = 0x80079D44u;
constexpr uint32_t kTcbInUse = 0x4000u;
constexpr uint32_t kPollEvery = 0x3FFFu;   // polls and the debug-server poll: every 16384th time
constexpr uint32_t kUnstickEvery = 0xFFu;  // the card-unstick pump: every 256th full evaluation
constexpr uint64_t kCooldownUnacked = 8192; // the handler acknowledged nothing
constexpr uint64_t kCooldownAcked = 128;
constexpr uint32_t kSioLine = 0x80u;      // the controller/memory-card line keeps its timing

// Hardware-event codes of the decisions.
constexpr uint32_t kDecDeliver = 0x100, kDecNested = 0x201, kDecCooldown = 0x202, kDecMasked = 0x203,
                   kDecNotEnabled = 0x204;

// ---- state ----
int32_t in_exception;
int32_t exception_nest_depth;
uint64_t exception_entries_total, exception_reentry_blocks;
uint64_t post_exception_cooldown_until;

uint32_t s_compiled_interrupt_resume_pc;
uint32_t s_last_interrupt_check_pc;
uint64_t s_last_interrupt_check_cycle = ~0ull;

int32_t s_defer_switch_pending;
uint32_t s_defer_switch_from, s_defer_switch_target;

uint64_t total_checks;
uint64_t s_check_calls; // calls of psx_check_interrupts
uint32_t s_fast_maintenance;
void (*s_delivery_observer)(CPUState *cpu);
uint32_t s_quiet_granted; // the last grant of quiet block ends (g_psx_irq_quiet_left counts it down)
uint32_t s_last_decision;
uint32_t s_last_recorded_istat;
// Exceptions an instruction raised inside the running interrupt handler and not yet left by
// their handler's RFE: such an RFE returns from that exception, not from the interrupt handler.
uint32_t s_sync_nest;

// Path counters: entries, fast exits masked, fast exits idle, full evaluations.
uint64_t s_path_entries, s_path_fast_masked, s_path_fast_idle, s_path_evaluations;
// Decision counters of psx_interrupt_delivery_needed.
uint64_t s_need_defer, s_need_irq, s_need_no_pending, s_need_masked, s_need_cooldown, s_need_nested;

// Settings, read once: -2 until read.
int32_t s_clear_resume_latch = -2;
int32_t s_same_thread_restore = -2;
int32_t s_defer_switch_setting = -2;

int32_t clear_resume_latch_setting() {
  if (s_clear_resume_latch == -2) {
    psx_env_on_reset([] { s_clear_resume_latch = -2; });
    const char *v = psx_env(PSX_ENV_EXC_CLEAR_RESUME_LATCH);
    s_clear_resume_latch = (v && v[0]) ? std::atoi(v) : 1;
  }
  return s_clear_resume_latch;
}

int32_t same_thread_restore_setting() {
  if (s_same_thread_restore == -2) {
    psx_env_on_reset([] { s_same_thread_restore = -2; });
    const char *v = psx_env(PSX_ENV_SAME_THREAD_RESTORE);
    int32_t p = (v && v[0]) ? std::atoi(v) : -1;
    s_same_thread_restore = (p < -1 || p > 3) ? -1 : p;
  }
  return s_same_thread_restore;
}

bool defer_switch_setting() {
  if (s_defer_switch_setting == -2) {
    psx_env_on_reset([] { s_defer_switch_setting = -2; });
    s_defer_switch_setting = psx_env_starts_with(PSX_ENV_DEFER_SWITCH, '0') ? 0 : 1;
  }
  return s_defer_switch_setting > 0;
}

inline uint32_t pending_lines() { return i_stat & i_mask; }
inline uint32_t sr_of(const CPUState *cpu) { return cpu->cop0[PSX_COP0_SR]; }
inline uint32_t soft_pending(const CPUState *cpu) {
  return cpu->cop0[PSX_COP0_CAUSE] & cpu->cop0[PSX_COP0_SR] & kSwIrqBits;
}
// The interpreter's resume pc takes precedence over the compiled one.
inline uint32_t latched_pc() { return g_dirty_safe_resume_pc ? g_dirty_safe_resume_pc : s_compiled_interrupt_resume_pc; }
inline bool same_phys(uint32_t a, uint32_t b) { return ((a ^ b) & kPhysMask) == 0; }

inline void lower_pause(int &raised) {
  if (raised) {
    raised = 0;
    if (g_ls_suppress_record > 0)
      --g_ls_suppress_record;
  }
}

void run_polls(CPUState *cpu, uint32_t pc, bool with_debug_server) {
  savestate_poll(cpu, pc);
  psx_services.psx_netplay_poll_snap(cpu, pc);
  psx_selfcheck_poll(cpu, pc);
  psx_services.psx_rewind_poll(cpu, pc);
  if (with_debug_server)
    debug_server_poll();
}

void fast_exit(CPUState *cpu) {
  if ((++s_fast_maintenance & kPollEvery) == 0)
    run_polls(cpu, s_compiled_interrupt_resume_pc, true);
}

// Quiet block ends taken since the last grant: idle fast exits the safe point did not see.
inline uint32_t quiet_taken() { return s_quiet_granted - PSX_RELAXED_LOAD(g_psx_irq_quiet_left); }

// Counts the quiet block ends as the idle exits they stand for, and ends the grant.
inline void settle_quiet() {
  if (const uint32_t n = quiet_taken()) {
    s_path_entries += n;
    s_path_fast_idle += n;
    s_fast_maintenance += n;
  }
  s_quiet_granted = 0;
  g_psx_irq_quiet_left = 0;
}

// After an idle exit that ran no poll: the block ends up to the one before the next poll may
// leave without the safe point (psx_irq_quiet_exit tests what else would stop them).
inline void grant_quiet() {
  const uint32_t n = kPollEvery - (s_fast_maintenance & kPollEvery);
  if (n != kPollEvery) { // a poll just ran: the next call grants
    s_quiet_granted = n;
    g_psx_irq_quiet_left = n;
  }
}

// Start of an evaluation (steps shared by the short and the full one).
void begin_evaluation(int &raised) {
  s_last_interrupt_check_pc = latched_pc();
  s_last_interrupt_check_cycle = psx_get_cycle_count();
  ++g_ls_suppress_record;
  raised = 1;
  ++total_checks;
}

void note_decision(uint32_t code) {
  if (code != s_last_decision && code >= kDecNested)
    event_ring_record(EV_IRQ_GATE, (int)(code & 0xFFu));
  s_last_decision = code;
}

// Leaves for the run loop, which resumes the new current thread.
[[noreturn]] void switch_thread(uint32_t target, int &raised) {
  s_compiled_interrupt_resume_pc = 0;
  g_dirty_interp_active = 0;
  lower_pause(raised);
  psx_scheduler_escape(PSX_ESC_THREAD_SWITCH, target, 0);
}

// A switch deferred by an earlier delivery, carried out where no native frames are nested.
// Returns false when the safe point must exit at once.
bool deferred_switch(CPUState *cpu, int &raised) {
  if (!psx_hle_scheduler_enabled())
    return true;
  const uint32_t from = s_defer_switch_from, target = s_defer_switch_target;
  if (!from || !target || psx_sched_current_tcb(cpu) != from) {
    s_defer_switch_pending = 0;
    s_defer_switch_from = s_defer_switch_target = 0;
    debug_server_log_thread_event(33, cpu, from, target, s_last_interrupt_check_pc);
    return true;
  }
  const uint32_t pc = s_last_interrupt_check_pc;
  if (!pc || (pc & 3u) || !psx_is_dispatchable(pc) || g_cosim_dirty_pump_site != 0)
    return true; // stays pending
  if (psx_services.overlay_loader_shadow_native_thread_switch_bail())
    return false;
  s_defer_switch_pending = 0;
  s_defer_switch_from = s_defer_switch_target = 0;
  psx_sched_save_context(cpu, from, pc);
  psx_sched_set_current_tcb(cpu, target);
  debug_server_log_thread_event(32, cpu, from, target, pc);
  switch_thread(target, raised);
}

// Runs the handler until it is left; the jump point of the delivery is set here. A restore
// escape (code 2) sets it again and runs on from the pc the BIOS code loaded.
void run_handler(CPUState *cpu, uint32_t handler, IrqCtxRecord *rec) {
  volatile uint32_t start = handler;
  for (;;) {
    switch (setjmp(exception_jmpbuf)) {
    case 0:
      psx_dispatch(cpu, start);
      return;
    case 2:
      ++rec->restores;
      g_psx_dispatch_depth = 0;
      debug_server_log_restore_event(3, cpu->pc, 2);
      start = cpu->pc;
      continue;
    case 1:
      g_psx_dispatch_depth = 0;
      debug_server_log_restore_event(4, cpu->pc, 1);
      return;
    default:
      g_psx_dispatch_depth = 0;
      return;
    }
  }
}

bool resume_pc_valid(uint32_t r) {
  if ((r & 3u) || !psx_is_dispatchable(r))
    return false;
  const uint32_t phys = r & kPhysMask;
  return (phys >= 0x1FC00000u && phys <= 0x1FC7FFFFu) || (r & 0x1FE00000u) == 0;
}

// Delivers the pending interrupt into the BIOS exception handler. Returns when the interrupted
// code continues; a thread switch leaves for the run loop instead.
void deliver(CPUState *cpu, uint32_t pend, int &raised) {
  uint32_t *sr = &cpu->cop0[PSX_COP0_SR];
  uint32_t *cause = &cpu->cop0[PSX_COP0_CAUSE];

  if (s_delivery_observer)
    s_delivery_observer(cpu);
  note_decision(kDecDeliver);
  event_ring_record_aux(EV_IRQ_DELIVER, 0, latched_pc());
  ++g_irq_deliver_count;
  if (pend & 1u)
    ++g_vblank_deliver_count;
  if (pend & 4u)
    ++g_cdrom_deliver_count;

  IrqCtxRecord *rec = &g_irqctx_ring[g_irqctx_seq % IRQCTX_RING_SIZE];
  std::memset(rec, 0, sizeof *rec);
  rec->seq = g_irqctx_seq;
  rec->cycle = psx_get_cycle_count();
  rec->frame = diag_frame32();
  rec->i_stat = i_stat;
  rec->i_mask = i_mask;
  rec->sr = *sr;
  rec->probe = cpu->read32(kProbeWord);
  rec->cdrom_dma = (uint32_t)dma_cdrom_transfer_active();
  rec->vblank_pending = pend & 1u;
  rec->dma_depth = (uint32_t)g_dma_exec_depth;
  ++g_irqctx_seq;

  psx_services.ls_note_exception_entry();

  const int32_t prev = in_exception;
  const uint32_t istat_entry = i_stat;
  const uint32_t sync_nest = s_sync_nest;
  s_sync_nest = 0;
  in_exception = 1;
  ++exception_nest_depth;
  ++exception_entries_total;

  // Exception code 0 (interrupt); IP2 follows the controller.
  *cause = (*cause & ~(0x7Cu | PSX_CAUSE_IP2)) | ((pending_lines() & PSX_IRQ_LINES_MASK) ? PSX_CAUSE_IP2 : 0u);
  const uint32_t sr0 = *sr;
  g_rfe_escape_pending = 0;
  // Push the kernel/user and interrupt-enable pairs: kernel mode, interrupts off.
  *sr = (*sr & ~0x3Fu) | ((*sr << 2) & 0x3Cu);

  uint32_t r = latched_pc();
  if (!r && psx_scheduler_top_level_resume_active() && cpu->pc && !(cpu->pc & 3u))
    r = cpu->pc;
  if (resume_pc_valid(r)) {
    cpu->cop0[PSX_COP0_EPC] = r;
    g_exc_escape_reason = PSX_EXC_REASON_NONE;
  } else {
    cpu->write32(PSX_EXC_SENTINEL_PC, 0); // a no-op where the handler's return lands
    cpu->cop0[PSX_COP0_EPC] = PSX_EXC_SENTINEL_PC;
    g_exc_escape_reason = PSX_EXC_REASON_SENTINEL;
  }
  g_exception_real_epc = cpu->cop0[PSX_COP0_EPC];
  rec->latched_pc = r;
  rec->epc = g_exception_real_epc;
  rec->sp_entry = cpu->gpr[29];
  rec->resume_site = (uint32_t)g_cosim_dirty_pump_site;

  uint32_t gpr0[32];
  std::memcpy(gpr0, cpu->gpr, sizeof gpr0);
  const uint32_t hi0 = cpu->hi, lo0 = cpu->lo;
  const uint32_t tcb_before = psx_sched_current_tcb(cpu);

  // The handler: the ROM vector, or the LUI/ADDIU pair the BIOS installed at the RAM vector.
  uint32_t handler = kRomHandler;
  if (!(sr0 & kSrBEV)) {
    const uint32_t w0 = cpu->read32(kRamVector), w1 = cpu->read32(kRamVector + 4);
    handler = (w0 << 16) + (uint32_t)(int32_t)(int16_t)(w1 & 0xFFFFu);
    const uint32_t rt = (w1 >> 16) & 31u;
    if (rt)
      cpu->gpr[rt] = handler;
  }

  void *const owner0 = g_exception_owner_fiber;
  const int32_t parked0 = g_pending_exception_longjmp;
  g_exception_owner_fiber = psx_fiber_current();
  g_pending_exception_longjmp = 0;
  if (g_psx_call_bail) {
    g_psx_call_bail = 0;
    ++g_psx_bail_anomaly;
  }
  const int32_t interp0 = g_dirty_interp_active;
  g_dirty_interp_active = 0;
  const bool clear_latch = clear_resume_latch_setting() != 0;
  const uint32_t safe_resume0 = g_dirty_safe_resume_pc;
  if (clear_latch)
    g_dirty_safe_resume_pc = 0;
  jmp_buf outer;
  std::memcpy(outer, exception_jmpbuf, sizeof outer);
  const int32_t phase0 = g_exec_phase;
  const int32_t depth0 = g_psx_dispatch_depth;
  const int32_t bb_defer0 = g_psx_cyc_bb_defer; // the handler's skipped function exits leave it raised
  g_exec_phase = EXEC_PHASE_STATIC_CALL;
  g_psx_dispatch_depth = 0;
  ++g_exc_setjmp_epoch;

  run_handler(cpu, handler, rec);

  std::memcpy(exception_jmpbuf, outer, sizeof outer);
  g_exception_owner_fiber = owner0;
  g_pending_exception_longjmp = parked0;
  g_dirty_interp_active = interp0;
  if (clear_latch)
    g_dirty_safe_resume_pc = safe_resume0;
  g_exec_phase = phase0;
  g_psx_dispatch_depth = depth0;
  g_psx_cyc_bb_defer = bb_defer0;

  // Which register state the interrupted code resumes with.
  const uint32_t tcb_after = psx_sched_current_tcb(cpu);
  int32_t policy = same_thread_restore_setting();
  if (policy < 0)
    policy = (psx_services.psx_netplay_active() || psx_selfcheck_enabled()) ? 3 : 1;
  const int32_t reason = g_exc_escape_reason;
  const bool same = tcb_before != 0 && tcb_before == tcb_after;
  const bool at_epc = same_phys(cpu->pc, g_exception_real_epc);
  const bool escaped = reason == PSX_EXC_REASON_RFE || reason == PSX_EXC_REASON_RESTORE;
  bool restore;
  if (g_exception_real_epc == PSX_EXC_SENTINEL_PC && same && escaped) {
    if (psx_scheduler_top_level_resume_active()) {
      const uint32_t pc = s_compiled_interrupt_resume_pc ? s_compiled_interrupt_resume_pc : s_last_interrupt_check_pc;
      if (pc)
        cpu->pc = pc;
    } else {
      cpu->pc = 0;
    }
    restore = true;
  } else {
    const bool sentinel = reason == PSX_EXC_REASON_SENTINEL;
    switch (policy) {
    case 0: restore = sentinel; break;
    case 2: restore = sentinel || (at_epc && same); break;
    case 3: restore = sentinel || (escaped && same); break;
    default: restore = sentinel || at_epc; break;
    }
  }
  rec->exit_pc = cpu->pc;
  rec->exit_reason = (uint32_t)reason;
  rec->same_thread = same;
  rec->restored = restore;
  rec->v0_exit = cpu->gpr[2];
  rec->v1_exit = cpu->gpr[3];
  rec->ra_exit = cpu->gpr[31];
  rec->v0_entry = gpr0[2];
  rec->v1_entry = gpr0[3];
  rec->ra_entry = gpr0[31];
  if (restore) {
    std::memcpy(cpu->gpr, gpr0, sizeof gpr0);
    cpu->hi = hi0;
    cpu->lo = lo0;
  }

  g_rfe_escape_pending = 0;
  g_exc_escape_reason = PSX_EXC_REASON_NONE;
  if (!(*sr & kSrIEc)) // the handler did not return through RFE: pop as RFE does
    *sr = (*sr & ~0xFu) | ((*sr >> 2) & 0xFu);

  in_exception = prev;
  s_sync_nest = sync_nest;
  if (exception_nest_depth > 0)
    --exception_nest_depth;

  const uint32_t pend_now = pending_lines();
  const uint64_t now = psx_get_cycle_count();
  if (pend_now && i_stat == istat_entry)
    post_exception_cooldown_until = now + kCooldownUnacked;
  else if (((istat_entry & ~i_stat) | pend_now) & kSioLine)
    post_exception_cooldown_until = 0;
  else
    post_exception_cooldown_until = now + kCooldownAcked;

  lower_pause(raised);
  if (prev)
    return;

  // The handler left another thread current.
  if (!psx_hle_scheduler_enabled() || !tcb_before || !tcb_after || tcb_before == tcb_after ||
      cpu->read32(tcb_after) != kTcbInUse)
    return;
  if (psx_services.overlay_loader_shadow_native_thread_switch_bail())
    return;
  const uint32_t epc = g_exception_real_epc;
  if (defer_switch_setting() && (epc & 0x1FFF0000u) && (g_psx_dispatch_depth || g_call_unit_depth) && !(epc & 3u) &&
      psx_is_dispatchable(epc)) {
    std::memcpy(cpu->gpr, gpr0, sizeof gpr0);
    cpu->hi = hi0;
    cpu->lo = lo0;
    *sr = sr0;
    cpu->pc = epc;
    psx_sched_set_current_tcb(cpu, tcb_before);
    s_defer_switch_from = tcb_before;
    s_defer_switch_target = tcb_after;
    s_defer_switch_pending = 1;
    s_compiled_interrupt_resume_pc = 0;
    debug_server_log_thread_event(31, cpu, tcb_before, tcb_after, epc);
    return;
  }
  debug_server_log_thread_event(30, cpu, tcb_before, tcb_after, epc);
  switch_thread(tcb_after, raised);
}

// The decision after an evaluation; full marks a full evaluation.
void decide(CPUState *cpu, bool full, int &raised) {
  if (full && i_stat != s_last_recorded_istat) {
    s_last_recorded_istat = i_stat;
    event_ring_record(EV_ISTAT_CHANGE, 0);
  }
  const uint32_t pend = pending_lines();
  const uint32_t sr = sr_of(cpu);
  if (!pend && !soft_pending(cpu)) {
    s_last_decision = 0;
    return;
  }
  if (in_exception) {
    bool refuse = false;
    if (exception_nest_depth > 1) {
      ++g_nestgate_depth;
      refuse = true;
    } else if (g_rfe_escape_pending) {
      ++g_nestgate_rfepend;
      refuse = true;
    } else if (g_exc_escape_reason) {
      ++g_nestgate_escreason;
      refuse = true;
    } else if (!(sr & kSrIEc)) {
      ++g_nestgate_iec;
      refuse = true;
    }
    if (refuse) {
      ++exception_reentry_blocks;
      note_decision(kDecNested);
      return;
    }
  }
  if (post_exception_cooldown_until) {
    if (psx_get_cycle_count() < post_exception_cooldown_until) {
      note_decision(kDecCooldown);
      return;
    }
    post_exception_cooldown_until = 0;
  }
  if (!(sr & kSrIEc)) {
    note_decision(kDecMasked);
    return;
  }
  if ((pend && (sr & kSrIM2)) || soft_pending(cpu)) {
    deliver(cpu, pend, raised);
    return;
  }
  note_decision(kDecNotEnabled);
}

void short_evaluation(CPUState *cpu, int &raised) {
  begin_evaluation(raised);
  if ((total_checks & kPollEvery) == 0)
    run_polls(cpu, s_last_interrupt_check_pc, true);
  decide(cpu, false, raised);
}

void full_evaluation(CPUState *cpu, int &raised) {
  begin_evaluation(raised);
  ++s_path_evaluations;
  if ((total_checks & kPollEvery) == 0)
    debug_server_poll();
  if ((total_checks & kUnstickEvery) == 0)
    sio_kite_card_unstick_pump();
  interrupts_note_sio_progress();
  if (!in_exception) {
    interrupts_service_scheduled_events();
    if (!pending_lines())
      psx_idle_note_check(cpu, s_last_interrupt_check_pc);
    const uint32_t pc = s_last_interrupt_check_pc;
    savestate_poll(cpu, pc);
    psx_services.psx_netplay_poll_snap(cpu, pc);
    psx_selfcheck_poll(cpu, pc);
    psx_services.psx_rewind_poll(cpu, pc);
    if (s_defer_switch_pending && !deferred_switch(cpu, raised))
      return;
    ++dispatch_count;
  } else if (!pending_lines()) {
    psx_idle_note_check(cpu, s_last_interrupt_check_pc);
  }
  decide(cpu, true, raised);
}

// Steps 3 to 9 of the safe point; every return is an exit.
void evaluate(CPUState *cpu, bool netplay, int &raised) {
  if (in_exception) {
    ++s_path_entries;
    if (sr_of(cpu) & kSrIEc)
      full_evaluation(cpu, raised);
    return;
  }
  uint32_t pend = pending_lines();
  if (netplay && pend == 1u && (s_last_interrupt_check_pc == 0x8006CD54u || s_last_interrupt_check_pc == 0x800768C8u))
    return;
  ++s_path_entries;
  if (!s_defer_switch_pending && pend && (sr_of(cpu) & (kSrIEc | kSrIM2)) != (kSrIEc | kSrIM2)) {
    ++s_path_fast_masked;
    fast_exit(cpu);
    return;
  }
  if (g_idle_skip_enabled < 0)
    psx_idle_skip_is_enabled();
  if (!pend && !soft_pending(cpu) && !s_defer_switch_pending) {
    if (g_idle_skip_enabled > 0) {
      s_last_interrupt_check_pc = latched_pc();
      s_last_interrupt_check_cycle = psx_get_cycle_count();
      psx_idle_note_check(cpu, s_last_interrupt_check_pc);
      pend = pending_lines();
    }
    if (!pend) {
      ++s_path_fast_idle;
      fast_exit(cpu);
      return;
    }
    short_evaluation(cpu, raised);
    return;
  }
  if (pend && !s_defer_switch_pending)
    short_evaluation(cpu, raised);
  else
    full_evaluation(cpu, raised);
}

// Everything after the cycle fold but the common block end.
__attribute__((noinline)) void check_slow(CPUState *cpu) {
  int n = 0;
  const bool netplay = psx_services.psx_netplay_active() != 0;
  if (PSX_UNLIKELY(netplay)) {
    const uint32_t l = latched_pc();
    if (l)
      s_last_interrupt_check_pc = l;
    if (!in_exception && !s_defer_switch_pending) {
      psx_devices_present();
      n = psx_interrupt_delivery_needed(cpu);
    }
  }
  int raised = 0;
  evaluate(cpu, netplay, raised);
  lower_pause(raised);
  if (n && !s_defer_switch_pending)
    psx_devices_present();
}

} // namespace

extern "C" {

void psx_check_interrupts(CPUState *cpu) {
  ++s_check_calls;
  settle_quiet();
  // Ctrl-C and SIGTERM end the run here, between two blocks, with the exit hooks run.
  psx_soft_exit_check();
  // Fold the pending cycles as psx_advance_cycles does.
  if (uint32_t *acc = PSX_RELAXED_LOAD(g_psx_cyc_local_acc))
    psx_cyc_local_acc_drain(acc);
  if (PSX_RELAXED_LOAD(g_psx_cyc_batch) || PSX_RELAXED_LOAD(psx_cycle_count) >= psx_next_service_cycle)
    psx_advance_cycles(0);

  // The common block end, nothing deliverable and nothing deferred: the evaluation's own fast
  // exits, counted the same, without the rest of it.
  if (PSX_LIKELY(!in_exception && !s_defer_switch_pending && g_idle_skip_enabled == 0)) {
    const uint32_t pend = pending_lines();
    const bool masked = (sr_of(cpu) & (kSrIEc | kSrIM2)) != (kSrIEc | kSrIM2);
    if ((pend ? masked : !soft_pending(cpu)) && !psx_services.psx_netplay_active()) {
      ++s_path_entries;
      ++(pend ? s_path_fast_masked : s_path_fast_idle);
      fast_exit(cpu);
      // A poll loop being watched comes back at every block end: no quiet exits meanwhile.
      if (!pend && !psx_poll_skip_block_end(cpu, s_compiled_interrupt_resume_pc))
        grant_quiet();
      return;
    }
  }
  check_slow(cpu);
}

void psx_check_interrupts_at(CPUState *cpu, uint32_t resume_pc) {
  const uint32_t saved = s_compiled_interrupt_resume_pc;
  s_compiled_interrupt_resume_pc = resume_pc;
  psx_check_interrupts(cpu);
  s_compiled_interrupt_resume_pc = saved;
}

void psx_check_interrupts_dispatch_entry(CPUState *cpu, uint32_t pc) {
  if (psx_interrupts_checked_at_current_cycle(pc))
    return;
  psx_check_interrupts_at(cpu, pc);
}

int psx_interrupts_checked_at_current_cycle(uint32_t pc) {
  return psx_get_cycle_count() == s_last_interrupt_check_cycle && same_phys(pc, s_last_interrupt_check_pc);
}

int psx_interrupt_delivery_needed(CPUState *cpu) {
  if (s_defer_switch_pending) {
    ++s_need_defer;
    return 1;
  }
  if (!pending_lines()) {
    ++s_need_no_pending;
    return 0;
  }
  if ((sr_of(cpu) & (kSrIEc | kSrIM2)) != (kSrIEc | kSrIM2)) {
    ++s_need_masked;
    return 0;
  }
  if (post_exception_cooldown_until && psx_get_cycle_count() < post_exception_cooldown_until) {
    ++s_need_cooldown;
    return 0;
  }
  if (in_exception && (exception_nest_depth > 1 || g_rfe_escape_pending || g_exc_escape_reason)) {
    ++s_need_nested;
    return 0;
  }
  ++s_need_irq;
  return 1;
}

void psx_irq_arm_compiled_resume_pc(uint32_t pc) {
  if (pc && !(pc & 3u)) {
    s_compiled_interrupt_resume_pc = pc;
    s_last_interrupt_check_pc = pc;
  }
}

void psx_irq_clear_resume_latches(void) {
  s_compiled_interrupt_resume_pc = 0;
  s_last_interrupt_check_pc = 0;
  s_last_interrupt_check_cycle = ~0ull;
}

void psx_rfe_mark_escape(void) {
  if (!in_exception)
    return;
  if (s_sync_nest) {
    --s_sync_nest;
    return;
  }
  g_rfe_escape_pending = 1;
  if (g_exc_escape_reason != PSX_EXC_REASON_SENTINEL)
    g_exc_escape_reason = PSX_EXC_REASON_RFE;
}

void psx_rfe_escape_check(CPUState *cpu) {
  if (PSX_LIKELY(!g_rfe_escape_pending))
    return;
  if (!in_exception || cpu->pc == PSX_EXC_SENTINEL_PC || psx_fiber_current() != g_exception_owner_fiber)
    return;
  g_rfe_escape_pending = 0;
  if (g_exc_escape_reason == PSX_EXC_REASON_SENTINEL)
    g_exc_escape_reason = PSX_EXC_REASON_RFE;
  psx_services.overlay_loader_shadow_escape_fixup(g_exc_setjmp_epoch, (uint64_t)in_exception);
  longjmp(exception_jmpbuf, 1);
}

void deferred_exception_longjmp(int code, uint64_t detail) {
  // Outside a handler the jump point belongs to no running delivery.
  if (!in_exception)
    trap_crash("exception escape outside an interrupt handler");
  psx_services.overlay_loader_shadow_escape_fixup(g_exc_setjmp_epoch, detail);
  if (g_exception_owner_fiber && psx_fiber_current() != g_exception_owner_fiber) {
    g_pending_exception_longjmp = code;
    psx_fiber_switch(g_exception_owner_fiber); // the owner performs the jump when it resumes
  }
  longjmp(exception_jmpbuf, code);
}

void psx_exception_longjmp(void) {
  debug_server_log_restore_event(2, debug_cpu_ptr ? debug_cpu_ptr->pc : 0u, 1);
  deferred_exception_longjmp(1, (uint64_t)in_exception);
}

void psx_restore_state_escape(void) {
  if (!in_exception)
    return;
  debug_server_log_restore_event(1, debug_cpu_ptr ? debug_cpu_ptr->pc : 0u, 2);
  deferred_exception_longjmp(2, (uint64_t)in_exception);
}

uint32_t psx_get_in_exception(void) { return (uint32_t)in_exception; }

void psx_note_instruction_exception(void) {
  if (in_exception)
    ++s_sync_nest;
}

uint64_t psx_exception_setjmp_epoch(void) { return g_exc_setjmp_epoch; }
uint32_t psx_last_irq_check_pc(void) { return s_last_interrupt_check_pc; }
uint32_t psx_compiled_irq_resume_pc(void) { return s_compiled_interrupt_resume_pc; }
uint64_t psx_last_irq_check_cycle(void) { return s_last_interrupt_check_cycle; }
uint64_t psx_interrupt_total_checks(void) { return PSX_RELAXED_LOAD(total_checks); }
void psx_interrupt_set_delivery_observer(void (*fn)(CPUState *cpu)) { s_delivery_observer = fn; }
uint64_t psx_interrupt_check_calls(void) { return s_check_calls; }
uint32_t psx_irq_idle_exits_before_poll(void) { return kPollEvery - (s_fast_maintenance & kPollEvery); }
void psx_irq_repeat_idle_exits(uint32_t n) {
  s_check_calls += n;
  s_path_entries += n;
  s_path_fast_idle += n;
  s_fast_maintenance += n;
}
uint32_t psx_irq_quiet_granted(void) { return s_quiet_granted; }
uint32_t psx_interrupt_fast_maintenance(void) { return PSX_RELAXED_LOAD(s_fast_maintenance) + quiet_taken(); }

int32_t psx_irq_resume_context_snapshot_site(void) { return g_cosim_dirty_pump_site; }
uint32_t psx_irq_resume_context_snapshot_pc(void) { return g_dirty_safe_resume_pc; }

int psx_irq_resume_context_snapshot_safe_at(uint32_t pc) {
  const int32_t site = g_cosim_dirty_pump_site;
  if (!site)
    return 1;
  if (g_psx_dispatch_depth > 1 || pc == 0)
    return 0;
  if (in_exception || g_call_unit_depth || (pc & 3u))
    return 0;
  const bool site_ok = site == 1 || site == 2 || site == 3 || site == 4 || site == 6;
  return g_dirty_safe_resume_pc && same_phys(g_dirty_safe_resume_pc, pc) && site_ok;
}

int psx_irq_resume_context_snapshot_safe(void) {
  return g_dirty_safe_resume_pc ? psx_irq_resume_context_snapshot_safe_at(g_dirty_safe_resume_pc) : 0;
}

void psx_get_freeze_diag(uint64_t *checks, int32_t *dispatches, uint32_t *in_exc, uint64_t *cooldown_left,
                         uint64_t *entries, uint64_t *reentry_blocks) {
  const uint64_t now = PSX_RELAXED_LOAD(psx_cycle_count);
  const uint64_t until = PSX_RELAXED_LOAD(post_exception_cooldown_until);
  if (checks) *checks = PSX_RELAXED_LOAD(total_checks);
  if (dispatches) *dispatches = PSX_RELAXED_LOAD(dispatch_count);
  if (in_exc) *in_exc = (uint32_t)PSX_RELAXED_LOAD(in_exception);
  if (cooldown_left) *cooldown_left = until > now ? until - now : 0;
  if (entries) *entries = PSX_RELAXED_LOAD(exception_entries_total);
  if (reentry_blocks) *reentry_blocks = PSX_RELAXED_LOAD(exception_reentry_blocks);
}

void psx_interrupt_delivery_diag(uint64_t *defer_needs, uint64_t *irq_needs, uint64_t *no_pending, uint64_t *sr_masked,
                                 uint64_t *cooldown, uint64_t *nested) {
  if (defer_needs) *defer_needs = s_need_defer;
  if (irq_needs) *irq_needs = s_need_irq;
  if (no_pending) *no_pending = s_need_no_pending;
  if (sr_masked) *sr_masked = s_need_masked;
  if (cooldown) *cooldown = s_need_cooldown;
  if (nested) *nested = s_need_nested;
}

void psx_interrupt_check_path_diag(uint64_t *entries, uint64_t *fast_masked, uint64_t *fast_idle, uint64_t *checks,
                                   uint64_t *evaluations, uint64_t *deliveries) {
  const uint32_t quiet = quiet_taken();
  if (entries) *entries = s_path_entries + quiet;
  if (fast_masked) *fast_masked = s_path_fast_masked;
  if (fast_idle) *fast_idle = s_path_fast_idle + quiet;
  if (checks) *checks = total_checks;
  if (evaluations) *evaluations = s_path_evaluations;
  if (deliveries) *deliveries = g_irq_deliver_count;
}

void interrupts_log_last_vblank_irqctx(const char *label) {
  const uint64_t seq = g_irqctx_seq;
  const uint64_t span = seq < IRQCTX_RING_SIZE ? seq : IRQCTX_RING_SIZE;
  for (uint64_t i = 1; i <= span; ++i) {
    const IrqCtxRecord &r = g_irqctx_ring[(seq - i) % IRQCTX_RING_SIZE];
    if (!r.vblank_pending)
      continue;
    std::fprintf(stderr,
                 "ferrule: rb irqctx %s vb seq=%llu cyc=%llu restored=%u same_thr=%u reason=%u exit_pc=%08x epc=%08x "
                 "v0_exit=%08x v0_saved=%08x v1_exit=%08x v1_saved=%08x\n",
                 label ? label : "?", (unsigned long long)r.seq, (unsigned long long)r.cycle, r.restored, r.same_thread,
                 r.exit_reason, r.exit_pc, r.epc, r.v0_exit, r.v0_entry, r.v1_exit, r.v1_entry);
    return;
  }
}

void psx_interrupt_delivery_reset(void) {
  settle_quiet();
  s_sync_nest = 0;
  psx_poll_skip_forget();
  in_exception = 0;
  exception_nest_depth = 0;
  g_psx_dispatch_depth = 0;
  post_exception_cooldown_until = 0;
  total_checks = 0;
  exception_entries_total = 0;
  exception_reentry_blocks = 0;
  s_defer_switch_pending = 0;
  s_defer_switch_from = s_defer_switch_target = 0;
  s_compiled_interrupt_resume_pc = 0;
  s_last_interrupt_check_pc = 0;
  s_last_interrupt_check_cycle = ~0ull;
  g_dirty_safe_resume_pc = 0;
  g_exception_real_epc = 0;
  g_exc_escape_reason = 0;
  g_rfe_escape_pending = 0;
  g_pending_exception_longjmp = 0;
  s_fast_maintenance = 0;
}

void psx_interrupt_delivery_resync_after_restore(void) {
  settle_quiet();
  s_sync_nest = 0;
  psx_poll_skip_forget();
  post_exception_cooldown_until = 0;
  in_exception = 0;
  exception_nest_depth = 0;
  s_defer_switch_pending = 0;
  s_defer_switch_from = s_defer_switch_target = 0;
  g_dirty_safe_resume_pc = 0;
  g_exception_real_epc = 0;
  g_exc_escape_reason = 0;
  g_rfe_escape_pending = 0;
  g_pending_exception_longjmp = 0;
  s_compiled_interrupt_resume_pc = 0;
  s_last_interrupt_check_pc = 0;
  s_fast_maintenance = 0;
  total_checks = 0;
  g_ls_suppress_record = 0;
  s_last_interrupt_check_cycle = ~0ull;
}

void psx_interrupt_delivery_reset_env(void) {
  settle_quiet();
  psx_env_reset();
  s_clear_resume_latch = s_same_thread_restore = s_defer_switch_setting = -2;
  s_last_decision = 0;
  s_last_recorded_istat = 0;
  s_path_entries = s_path_fast_masked = s_path_fast_idle = s_path_evaluations = 0;
  s_need_defer = s_need_irq = s_need_no_pending = s_need_masked = s_need_cooldown = s_need_nested = 0;
  g_irq_deliver_count = g_vblank_deliver_count = g_cdrom_deliver_count = 0;
  g_nestgate_depth = g_nestgate_rfepend = g_nestgate_escreason = g_nestgate_iec = 0;
  g_psx_bail_anomaly = 0;
}
}
