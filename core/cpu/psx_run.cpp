// The guest run loop and its escape point.
//
// g_scheduler_jmpbuf is set in psx_scheduler_run. Every jump to it comes from code running beneath
// the loop on the main thread: translated functions, the dispatch loop, the interrupt safe point,
// the interpreter and the system-call handler, none of which owns anything a jump would leak.
// Code that holds native resources across guest code releases them in the repair step.
#include "core/cpu/psx_run.h"

#include "core/cpu/OpenBIOS_dispatch.h"
#include "core/cpu/interrupt_delivery.h"
#include "core/cpu/psx_fiber.h"
#include "core/cpu/traps.h"
#include "debug/crash_trace.h"
#include "core/exec_state.h"
#include "core/services.h"
#include "core/ramcode_hooks.h"

extern "C" {
jmp_buf g_scheduler_jmpbuf;
PsxSchedEscape g_sched_escape;
int32_t g_in_scheduler_run;
uint32_t g_sched_return_tcb;
int32_t g_return_to_lobby_req;
}

namespace {

constexpr uint32_t kTcbSize = sizeof(PsxTcb);

// What a jump to the escape point skipped.
void repair_after_escape() {
  psx_services.overlay_loader_shadow_scheduler_escape_fixup();
  g_psx_call_bail = 0;
  g_psx_dispatch_depth = 0;
  psx_in_device_service = 0;
  g_call_unit_depth = 0;
  if (uint32_t *acc = g_psx_cyc_local_acc) {
    *acc = 0;
    g_psx_cyc_local_acc = nullptr;
  }
  g_psx_cyc_bb_defer = 0;
  g_psx_cyc_batch = 0; // the producers folded it before they jumped
}

[[noreturn]] void fatal_line(const char *text) {
  g_in_scheduler_run = 0;
  trap_crash(text);
}

} // namespace

extern "C" {

int psx_tcb_address_valid(CPUState *cpu, uint32_t tcb) {
  const uint32_t base = cpu->read32(PSX_BIOS_TCB_ARRAY), size = cpu->read32(PSX_BIOS_TCB_ARRAY + 4);
  if (!base || !size)
    return 0;
  const uint32_t off = tcb - base;
  return off < size && off % kTcbSize == 0;
}

int psx_scheduler_run(CPUState *cpu) {
  g_in_scheduler_run = 1;
  g_sched_escape.mode = PSX_ESC_RESUME;
  if (setjmp(g_scheduler_jmpbuf))
    repair_after_escape();
  for (;;) {
    psx_soft_exit_check();
    const uint32_t mode = g_sched_escape.mode;
    if (mode == PSX_ESC_STOPPED || mode == PSX_ESC_LOBBY) {
      g_in_scheduler_run = 0;
      return (int)mode;
    }
    if (mode == PSX_ESC_FATAL)
      fatal_line("scheduler: structured FATAL escape");
    if (mode == PSX_ESC_RESUME_AT && g_sched_escape.pc) {
      g_sched_escape.mode = PSX_ESC_RESUME;
      cpu->pc = g_sched_escape.pc;
      psx_irq_arm_compiled_resume_pc(cpu->pc);
    } else {
      const uint32_t tcb = psx_sched_current_tcb(cpu);
      if (tcb && psx_tcb_address_valid(cpu, tcb)) {
        // A resume pc of 0 is the guest's jump to address 0 (the restore itself stops on the
        // exception-return sentinel).
        cpu->pc = psx_restore_context_from_tcb(cpu, tcb);
      }
      g_sched_escape.mode = PSX_ESC_RESUME;
    }

    psx_dispatch(cpu, cpu->pc);

    // The running code stopped: switch back to the thread a ChangeThread came from.
    const uint32_t back = g_sched_return_tcb;
    if (back && psx_tcb_address_valid(cpu, back) && back != psx_sched_current_tcb(cpu)) {
      g_sched_return_tcb = 0;
      psx_sched_set_current_tcb(cpu, back);
      g_sched_escape.mode = PSX_ESC_THREAD_SWITCH;
      continue;
    }
    uint32_t pc = 0;
    if (psx_services.psx_netplay_rb_recover_null_pc(cpu, &pc) && pc) {
      g_sched_escape = PsxSchedEscape{PSX_ESC_RESUME_AT, 0, pc};
      continue;
    }
    g_sched_escape.mode = PSX_ESC_STOPPED;
    g_in_scheduler_run = 0;
    return 0;
  }
}

void psx_scheduler_escape(uint32_t mode, uint32_t arg, uint32_t pc) {
  if (!g_in_scheduler_run) // no escape point is armed
    trap_crash("scheduler escape outside the run loop");
  // Fold what is still charged into the counter; the jump skips the folds of the frames it leaves.
  if (uint32_t *acc = g_psx_cyc_local_acc) {
    PSX_RELAXED_ADD(psx_cycle_count, (uint64_t)*acc);
    *acc = 0;
  }
  if (const uint32_t batch = g_psx_cyc_batch) {
    PSX_RELAXED_ADD(psx_cycle_count, (uint64_t)batch);
    PSX_RELAXED_STORE(g_psx_cyc_batch, 0u);
    g_psx_cyc_batch_limit = 0;
  }
  g_sched_escape = PsxSchedEscape{mode, arg, pc};
  psx_fiber_leave_for_main(); // the escape point is the main fiber's
  longjmp(g_scheduler_jmpbuf, 1);
}

void psx_request_return_to_lobby(void) {
  g_return_to_lobby_req = 1;
  if (g_in_scheduler_run)
    psx_scheduler_escape(PSX_ESC_LOBBY, 0, 0);
}

int psx_return_to_lobby_requested(void) { return g_return_to_lobby_req != 0; }

void psx_clear_return_to_lobby(void) { g_return_to_lobby_req = 0; }
}
