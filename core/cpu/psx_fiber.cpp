// System calls and BIOS threads.
//
// ChangeThread switches threads in one of two ways. With the HLE thread scheduler on, the
// running thread's context goes into its control block and a jump to the run loop's escape
// point (core/psx_run) resumes the target from its block. With it off, every BIOS thread runs on
// a host fiber of the main thread and a switch is a fiber switch; the suspended thread's native
// frames stay on its own stack.
//
// Non-local jumps never cross fibers: the run loop's escape point and an interrupt delivery's
// jump point belong to the fiber that set them. A jump asked for on another fiber is parked and
// that fiber is switched to; it performs the jump where its ChangeThread resumes.
#include "core/cpu/psx_fiber.h"

#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/cpu/OpenBIOS_dispatch.h"
#include "core/cpu/interrupt_delivery.h"
#include "core/env_switches.h"
#include "core/irq/interrupts.h"
#include "core/cpu/psx_run.h"
#include "core/cpu/traps.h"
#include "debug/debug_hooks.h"
#include "debug/debug_server.h"
#include "debug/diag_frame.h"
#include "debug/parity_trace.h"
#include "platform/platform.h"
#include "core/exec_state.h"
#include "core/ramcode_hooks.h"
#include "core/services.h"

extern "C" {
int32_t g_pc0_reason;
int32_t g_sched_top_level_resume;
PsxThreadCtxRecord g_thread_ctx_ring[PSX_THREAD_RING_SIZE];
uint64_t g_thread_ctx_seq;
PsxThreadCtxRecord g_sched_escape_ring[PSX_THREAD_RING_SIZE];
uint64_t g_sched_escape_seq;
}

namespace {

constexpr uint32_t kRegSlot = offsetof(PsxTcb, gpr);
constexpr uint32_t kTcbPc = offsetof(PsxTcb, pc);
constexpr uint32_t kTcbHi = offsetof(PsxTcb, hi);
constexpr uint32_t kTcbLo = offsetof(PsxTcb, lo);
constexpr uint32_t kTcbSr = offsetof(PsxTcb, sr);
constexpr uint32_t kTcbCause = offsetof(PsxTcb, cause);
constexpr uint32_t kK0 = 26, kSp = 29, kRa = 31, kV0 = 2, kA0 = 4, kA1 = 5;
constexpr uint32_t kRamVector = 0x80000080u;
constexpr uint32_t kRomVector = 0xBFC00180u;
constexpr uint32_t kSrBEV = 1u << 22;
constexpr uint32_t kCauseSyscall = 8u << 2;
constexpr uint32_t kDefaultStackKb = 1024, kMinStackKb = 256;

// Thread events of the debug server's log.
enum : uint32_t {
  kEvSave = 1, kEvRestore = 2, kEvChecked = 3, kEvInvalid = 4, kEvSame = 5, kEvCurNotInUse = 6,
  kEvTargetNotInUse = 7, kEvSwitch = 8, kEvBack = 9, kEvFiberStart = 10, kEvCodeReturned = 11,
  kEvReturnSwitch = 12, kEvCodeEnded = 13, kEvCodeEndedInHandler = 26, kEvEntered = 20,
  kEvEnteredInHandler = 24
};

PsxHostThread s_host_threads[PSX_HOST_THREAD_SLOTS];
void *s_main_fiber;
// A run-loop escape asked for on a thread fiber, performed by the main fiber.
bool s_parked_sched_escape;

int32_t s_sched_env = -2; // -2 unread, -1 unset, else the setting
int32_t s_sched_default = 1;
uint32_t s_stack_kb;      // 0 until read

inline uint32_t push_sr(uint32_t sr) { return (sr & ~0x3Fu) | ((sr << 2) & 0x3Cu); }
inline uint32_t pop_sr(uint32_t s) { return (s & ~0xFu) | ((s >> 2) & 0xFu); }

[[noreturn]] __attribute__((format(printf, 1, 2))) void fatal(const char *fmt, ...) {
  static char text[256];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  trap_crash(text);
}

[[noreturn]] void sentinel_fatal(uint32_t tcb, const char *where) {
  fatal("fatal: exception sentinel 0x%08X persisted in TCB 0x%08X resume PC (%s)", PSX_EXC_SENTINEL_PC, tcb, where);
}

void ring_note(PsxThreadCtxRecord *ring, uint64_t &seq, const CPUState *cpu, uint32_t tcb, uint32_t pc,
               uint8_t op = 0) {
  PsxThreadCtxRecord &r = ring[seq++ % PSX_THREAD_RING_SIZE];
  r.op = op;
  r.frame = diag_frame32();
  r.cycle = psx_get_cycle_count();
  r.tcb = tcb;
  r.pc = pc;
  r.sp = cpu->gpr[kSp];
  r.ra = cpu->gpr[kRa];
  r.sr = cpu->cop0[PSX_COP0_SR];
  r.epc = cpu->cop0[PSX_COP0_EPC];
}

inline void log_event(uint32_t ev, CPUState *cpu, uint32_t a, uint32_t b, uint32_t pc) {
  debug_server_log_thread_event(ev, cpu, a, b, pc);
}

inline bool valid_tcb(CPUState *cpu, uint32_t tcb) { return psx_tcb_address_valid(cpu, tcb) != 0; }
inline bool in_use(CPUState *cpu, uint32_t tcb) { return cpu->read32(tcb) == PSX_TCB_IN_USE; }

void save_context(CPUState *cpu, uint32_t tcb, uint32_t resume_pc) {
  if (resume_pc == PSX_EXC_SENTINEL_PC)
    sentinel_fatal(tcb, "save_context_to_tcb");
  for (uint32_t r = 1; r < 32; ++r)
    if (r != kK0)
      cpu->write32(tcb + kRegSlot + 4u * r, cpu->gpr[r]);
  cpu->write32(tcb + kTcbPc, resume_pc);
  cpu->write32(tcb + kTcbHi, cpu->hi);
  cpu->write32(tcb + kTcbLo, cpu->lo);
  cpu->write32(tcb + kTcbSr, push_sr(cpu->cop0[PSX_COP0_SR]));
  cpu->write32(tcb + kTcbCause, cpu->cop0[PSX_COP0_CAUSE]);
  ring_note(g_thread_ctx_ring, g_thread_ctx_seq, cpu, tcb, resume_pc);
  log_event(kEvSave, cpu, tcb, 0, resume_pc);
}

uint32_t restore_context(CPUState *cpu, uint32_t tcb, const char *where) {
  for (uint32_t r = 1; r < 32; ++r)
    if (r != kK0)
      cpu->gpr[r] = cpu->read32(tcb + kRegSlot + 4u * r);
  cpu->hi = cpu->read32(tcb + kTcbHi);
  cpu->lo = cpu->read32(tcb + kTcbLo);
  cpu->cop0[PSX_COP0_SR] = pop_sr(cpu->read32(tcb + kTcbSr));
  cpu->cop0[PSX_COP0_CAUSE] = cpu->read32(tcb + kTcbCause);
  psx_irq_refresh_cause_ip2();
  const uint32_t pc = cpu->read32(tcb + kTcbPc);
  cpu->gpr[kK0] = pc;
  if (pc == PSX_EXC_SENTINEL_PC)
    sentinel_fatal(tcb, where);
  ring_note(g_thread_ctx_ring, g_thread_ctx_seq, cpu, tcb, pc, 1);
  log_event(kEvRestore, cpu, tcb, 0, pc);
  return pc;
}

// Before falling back outside a handler: a running thread's context is saved first, so the
// fallback resumes it where ChangeThread was called from.
void save_if_running(CPUState *cpu, uint32_t cur) {
  if (valid_tcb(cpu, cur) && in_use(cpu, cur))
    save_context(cpu, cur, cpu->gpr[kRa]);
}

// No switch: the current thread continues from its control block. Inside a handler this leaves
// the handler (does not return).
uint32_t fallback(CPUState *cpu, bool in_handler) {
  uint32_t &sr = cpu->cop0[PSX_COP0_SR];
  const uint32_t t = psx_sched_current_tcb(cpu);
  if (!t) {
    if (!in_handler) { // no thread context to resume: back to the caller
      cpu->pc = 0;
      return 0;
    }
    sr = pop_sr(sr);
    cpu->pc = cpu->cop0[PSX_COP0_EPC];
    return 1;
  }
  for (uint32_t r = 1; r < 32; ++r)
    cpu->gpr[r] = cpu->read32(t + kRegSlot + 4u * r);
  cpu->hi = cpu->read32(t + kTcbHi);
  cpu->lo = cpu->read32(t + kTcbLo);
  cpu->pc = cpu->read32(t + kTcbPc);
  sr = pop_sr(cpu->read32(t + kTcbSr));
  if (in_handler) {
    g_exc_escape_reason = PSX_EXC_REASON_RESTORE;
    g_rfe_escape_pending = 0;
    psx_exception_longjmp();
  }
  return 1;
}

uint32_t parity_read(void *ctx, uint32_t addr) { return static_cast<CPUState *>(ctx)->read32(addr); }

// The checks both ways of switching start with. True when the call is over: invalid blocks fall
// back, a switch to the running thread switches nothing; *result is its result then.
bool switch_refused(CPUState *cpu, uint32_t cur, uint32_t target, bool fibers, uint32_t *result) {
  const uint32_t pc = cpu->pc;
  log_event(kEvChecked, cpu, cur, target, pc);
  if (!valid_tcb(cpu, cur) || !valid_tcb(cpu, target)) {
    log_event(kEvInvalid, cpu, cur, target, pc);
    save_if_running(cpu, cur);
    *result = fallback(cpu, false);
    return true;
  }
  if (target != cur)
    return false;
  log_event(kEvSame, cpu, cur, target, pc);
  if (fibers) {
    g_pc0_reason = PSX_PC0_SAME_THREAD;
    cpu->pc = 0;
  }
  *result = 0;
  return true;
}

uint32_t change_thread_run_loop(CPUState *cpu, uint32_t cur, uint32_t target) {
  const uint32_t pc = cpu->pc;
  uint32_t result;
  if (switch_refused(cpu, cur, target, false, &result))
    return result;
  if (!in_use(cpu, target)) {
    log_event(kEvTargetNotInUse, cpu, cur, target, pc);
    save_if_running(cpu, cur);
    return fallback(cpu, false);
  }
  if (psx_services.overlay_loader_shadow_native_thread_switch_bail())
    return 1;
  if (in_use(cpu, cur))
    save_context(cpu, cur, cpu->gpr[kRa]);
  psx_sched_set_current_tcb(cpu, target);
  g_sched_return_tcb = cur;
  ring_note(g_sched_escape_ring, g_sched_escape_seq, cpu, target, pc);
  log_event(kEvSwitch, cpu, cur, target, pc);
  if (parity_trace_is_armed())
    parity_trace_record(PARITY_YIELD, pc, cpu->gpr[kRa], cpu->gpr[kSp], target, parity_read, cpu);
  psx_scheduler_escape(PSX_ESC_THREAD_SWITCH, target, 0);
}

// ---- thread fibers ----

// What the native frames of a fiber's stack keep in globals: every switch keeps it with the
// fiber it belongs to.
struct StackState {
  int32_t dispatch_depth, bb_defer, exec_phase, interp_active, call_unit_depth;
};

StackState take_stack_state() {
  return StackState{g_psx_dispatch_depth, g_psx_cyc_bb_defer, g_exec_phase, g_dirty_interp_active, g_call_unit_depth};
}

void put_stack_state(const StackState &s) {
  g_psx_dispatch_depth = s.dispatch_depth;
  g_psx_cyc_bb_defer = s.bb_defer;
  g_exec_phase = s.exec_phase;
  g_dirty_interp_active = s.interp_active;
  g_call_unit_depth = s.call_unit_depth;
}

PsxHostThread *slot_of(uint32_t tcb) {
  for (PsxHostThread &s : s_host_threads)
    if (s.in_use && s.tcb == tcb)
      return &s;
  return nullptr;
}

PsxHostThread *take_free_slot() {
  for (PsxHostThread &s : s_host_threads)
    if (!s.in_use) {
      s = PsxHostThread{};
      s.in_use = 1;
      return &s;
    }
  trap_crash("BIOS thread fiber table full");
}

void create_fiber(PsxHostThread *s, uint32_t tcb, CPUState *cpu) {
  s->tcb = tcb;
  s->cpu = cpu;
  s->return_fiber = nullptr;
  s->switched_from = 0;
  s->owned = 1;
  s->released = 0;
  s->fiber = psx_fiber_create((size_t)psx_fiber_stack_kb() * 1024u, psx_thread_fiber_entry, s);
  if (!s->fiber)
    trap_crash("psx_fiber_create failed for BIOS thread");
}

// Jumps that another fiber parked for this one: to the run loop's escape point (taken before
// anything changes the guest state) and to the interrupt delivery's jump point.
void take_parked_escape() {
  if (s_parked_sched_escape && psx_fiber_current() == s_main_fiber) {
    s_parked_sched_escape = false;
    longjmp(g_scheduler_jmpbuf, 1);
  }
}

void take_parked_exception_jump() {
  if (g_pending_exception_longjmp && psx_fiber_current() == g_exception_owner_fiber) {
    const int code = g_pending_exception_longjmp;
    g_pending_exception_longjmp = 0;
    psx_services.overlay_loader_shadow_escape_fixup(g_exc_setjmp_epoch, (uint64_t)psx_get_in_exception());
    longjmp(exception_jmpbuf, code);
  }
}

uint32_t change_thread_fiber(CPUState *cpu, uint32_t cur, uint32_t target) {
  const uint32_t pc = cpu->pc;
  psx_services.ds_note_thread_switch();
  uint32_t result;
  if (switch_refused(cpu, cur, target, true, &result))
    return result;
  if (psx_services.overlay_loader_shadow_native_thread_switch_bail())
    return 1;
  if (!s_main_fiber) {
    s_main_fiber = psx_fiber_convert_thread();
    if (!s_main_fiber)
      trap_crash("psx_fiber_convert_thread failed");
  }

  void *const self = psx_fiber_current();
  PsxHostThread *from = slot_of(cur);
  if (!from)
    from = take_free_slot();
  from->fiber = self;
  from->tcb = cur;
  from->cpu = cpu;
  from->in_use = 1;
  from->owned = self != s_main_fiber;
  from->released = 0;

  const uint32_t status = cpu->read32(cur);
  const bool saved = status == PSX_TCB_IN_USE;
  if (saved) {
    save_context(cpu, cur, cpu->gpr[kRa]);
  } else {
    if (status == PSX_TCB_FREE)
      from->released = 1;
    log_event(kEvCurNotInUse, cpu, cur, target, pc);
  }

  PsxHostThread *to = slot_of(target);
  if (!valid_tcb(cpu, target) || !in_use(cpu, target)) {
    log_event(kEvTargetNotInUse, cpu, cur, target, pc);
    return fallback(cpu, false);
  }
  if (!to) {
    to = take_free_slot();
    create_fiber(to, target, cpu);
  } else if (!to->fiber) {
    create_fiber(to, target, cpu);
  } else if (to->released) {
    if (to->owned && to->fiber != self)
      psx_fiber_destroy(to->fiber);
    create_fiber(to, target, cpu);
  }
  to->return_fiber = from->fiber;
  to->switched_from = cur;
  psx_sched_set_current_tcb(cpu, target);
  restore_context(cpu, target, "restore_context_from_tcb");
  log_event(kEvSwitch, cpu, cur, target, pc);

  const StackState mine = take_stack_state();
  psx_fiber_switch(to->fiber);
  put_stack_state(mine);

  // This thread runs again: another thread switched back to it, or its target's code ended.
  take_parked_escape();
  if (saved && valid_tcb(cpu, cur)) {
    psx_sched_set_current_tcb(cpu, cur);
    restore_context(cpu, cur, "restore_context_from_tcb");
  }
  take_parked_exception_jump();
  log_event(kEvBack, cpu, cur, target, pc);
  g_pc0_reason = PSX_PC0_FIBER_RETURN;
  cpu->pc = 0;
  return 0;
}

uint32_t change_thread(CPUState *cpu, uint32_t target) {
  const uint32_t cur = psx_sched_current_tcb(cpu);
  const bool in_handler = psx_get_in_exception() != 0;
  log_event(in_handler ? kEvEnteredInHandler : kEvEntered, cpu, cur, target, cpu->pc);
  if (in_handler)
    return fallback(cpu, true);
  if (psx_hle_scheduler_enabled())
    return change_thread_run_loop(cpu, cur, target);
  return change_thread_fiber(cpu, cur, target);
}

// Any other system call: the SYSCALL exception into the BIOS handler's translated code, whatever
// the vector holds.
uint32_t raise_syscall(CPUState *cpu) {
  const uint32_t sr = cpu->cop0[PSX_COP0_SR];
  cpu->cop0[PSX_COP0_EPC] = cpu->pc;
  cpu->cop0[PSX_COP0_CAUSE] = (cpu->cop0[PSX_COP0_CAUSE] & ~0x7Cu) | kCauseSyscall;
  cpu->cop0[PSX_COP0_SR] = push_sr(sr);
  // The handler runs in call mode until it returns past the SYSCALL, and the caller then
  // continues there from the dispatcher: a plain nested dispatch would run the rest of the guest
  // inside it, one more host frame for every such call, until the stack overflowed.
  const uint32_t resume = cpu->cop0[PSX_COP0_EPC] + 4u;
  psx_dispatch_call(cpu, (sr & kSrBEV) ? kRomVector : kRamVector, resume);
  if (cpu->pc == 0)
    cpu->pc = resume;
  return 1;
}

} // namespace

extern "C" {

uint32_t psx_syscall(CPUState *cpu, uint32_t) {
  uint32_t &sr = cpu->cop0[PSX_COP0_SR];
  const uint32_t a0 = cpu->gpr[kA0];
  switch (a0) {
  case PSX_SYSCALL_ENTER_CRITICAL:
    cpu->gpr[kV0] = sr & 1u;
    sr &= ~1u;
    g_pc0_reason = PSX_PC0_CRITICAL;
    cpu->pc = 0;
    return 0;
  case PSX_SYSCALL_EXIT_CRITICAL:
    sr |= 0x401u;
    cpu->gpr[kV0] = 0;
    g_pc0_reason = PSX_PC0_CRITICAL;
    cpu->pc = 0;
    return 0;
  case PSX_SYSCALL_CHANGE_THREAD:
    return change_thread(cpu, cpu->gpr[kA1]);
  default:
    return raise_syscall(cpu);
  }
}

void psx_save_context_to_tcb(CPUState *cpu, uint32_t tcb, uint32_t resume_pc) { save_context(cpu, tcb, resume_pc); }

void psx_sched_save_context(CPUState *cpu, uint32_t tcb, uint32_t pc) { save_context(cpu, tcb, pc); }

uint32_t psx_restore_context_from_tcb(CPUState *cpu, uint32_t tcb) {
  return restore_context(cpu, tcb, "restore_context_from_tcb");
}

uint32_t psx_sched_current_tcb(CPUState *cpu) {
  const uint32_t pcb = cpu->read32(PSX_BIOS_PCB_POINTER);
  return pcb ? cpu->read32(pcb) : 0u;
}

void psx_sched_set_current_tcb(CPUState *cpu, uint32_t tcb) {
  if (const uint32_t pcb = cpu->read32(PSX_BIOS_PCB_POINTER))
    cpu->write32(pcb, tcb);
}

void psx_hle_scheduler_set_default(int on) { s_sched_default = on ? 1 : 0; }

uint32_t psx_hle_scheduler_enabled(void) {
  if (s_sched_env == -2) {
    psx_env_on_reset([] { s_sched_env = -2; });
    const char *v = psx_env(PSX_ENV_HLE_SCHEDULER);
    s_sched_env = (v && v[0]) ? (v[0] != '0') : -1;
  }
  return (uint32_t)(s_sched_env >= 0 ? s_sched_env : s_sched_default);
}

uint32_t psx_fiber_stack_kb(void) {
  if (!s_stack_kb) {
    psx_env_on_reset([] { s_stack_kb = 0; });
    const char *v = psx_env(PSX_ENV_FIBER_STACK_KB);
    if (!v || !v[0]) {
      s_stack_kb = kDefaultStackKb;
    } else {
      char *end = nullptr;
      const long long n = std::strtoll(v, &end, 10);
      if (end == v || n < (long long)kMinStackKb)
        s_stack_kb = kMinStackKb;
      else
        s_stack_kb = n > 0xFFFFFFFFll ? 0xFFFFFFFFu : (uint32_t)n;
    }
  }
  return s_stack_kb;
}

uint32_t psx_scheduler_top_level_resume_active(void) { return g_sched_top_level_resume != 0; }

void psx_scheduler_top_level_resume_clear(void) { g_sched_top_level_resume = 0; }

void psx_scheduler_resume_at(uint32_t pc) {
  if (!psx_is_dispatchable(pc))
    fatal("savestate restore: non-dispatchable resume PC 0x%08X", pc);
  g_sched_top_level_resume = 1;
  psx_irq_arm_compiled_resume_pc(pc);
  psx_scheduler_escape(PSX_ESC_RESUME_AT, 0, pc);
}

void psx_thread_fiber_entry(void *param) {
  PsxHostThread *slot = static_cast<PsxHostThread *>(param);
  CPUState *cpu = slot->cpu;
  put_stack_state(StackState{}); // a fresh stack: no native frames below
  log_event(kEvFiberStart, cpu, slot->tcb, 0, cpu->pc);
  psx_sched_set_current_tcb(cpu, slot->tcb);
  const uint32_t pc = restore_context(cpu, slot->tcb, "thread_fiber_entry dispatch");
  g_pc0_reason = PSX_PC0_FIBER_START;
  if (pc)
    psx_dispatch(cpu, pc);

  // The thread's code returned.
  log_event(psx_get_in_exception() ? kEvCodeEndedInHandler : kEvCodeEnded, cpu, slot->tcb, 0, cpu->pc);
  log_event(kEvCodeReturned, cpu, slot->tcb, slot->switched_from, cpu->pc);
  slot->released = 1;
  if (!slot->return_fiber)
    trap_crash("BIOS thread fiber returned with no scheduler target");
  if (valid_tcb(cpu, slot->switched_from)) {
    psx_sched_set_current_tcb(cpu, slot->switched_from);
    restore_context(cpu, slot->switched_from, "restore_context_from_tcb");
  }
  log_event(kEvReturnSwitch, cpu, slot->tcb, slot->switched_from, cpu->pc);
  psx_fiber_switch(slot->return_fiber);
  trap_crash("BIOS thread fiber returned with no scheduler target"); // a released fiber resumed
}

void *psx_fiber_convert_thread(void) { return plat_fiber_convert_thread(); }

void *psx_fiber_current(void) { return plat_fiber_current(); }

void *psx_fiber_create(size_t stack_bytes, void (*entry)(void *), void *param) {
  return plat_fiber_create(stack_bytes, entry, param);
}

void psx_fiber_switch(void *fiber) { plat_fiber_switch(static_cast<plat_fiber *>(fiber)); }

void psx_fiber_destroy(void *fiber) {
  if (fiber)
    plat_fiber_delete(static_cast<plat_fiber *>(fiber));
}

void psx_fiber_leave_for_main(void) {
  if (!s_main_fiber || psx_fiber_current() == s_main_fiber)
    return;
  s_parked_sched_escape = true;
  psx_fiber_switch(s_main_fiber);
  trap_crash("scheduler escape parked for the main fiber resumed on a thread fiber");
}

const PsxHostThread *psx_host_thread_slots(void) { return s_host_threads; }

void psx_fiber_reset(void) {
  void *self = psx_fiber_current();
  for (PsxHostThread &s : s_host_threads) {
    if (s.in_use && s.owned && s.fiber && s.fiber != self) {
      // Another slot may share the fiber (the BIOS changed threads without ChangeThread).
      for (PsxHostThread &o : s_host_threads)
        if (&o != &s && o.fiber == s.fiber)
          o.fiber = nullptr;
      psx_fiber_destroy(s.fiber);
    }
    s = PsxHostThread{};
  }
  s_parked_sched_escape = false;
  s_sched_env = -2;
  s_sched_default = 1;
  s_stack_kb = 0;
  g_pc0_reason = 0;
  g_sched_top_level_resume = 0;
}
}
