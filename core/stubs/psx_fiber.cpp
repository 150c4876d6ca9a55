// Stand-in for core/psx_fiber (system calls and BIOS threads) until it is built: every system
// call continues after the SYSCALL; the thread control blocks are saved and loaded as the BIOS
// lays them out; the HLE thread scheduler is on, so no fibers are used.
#include "core/interrupts.h"
#include "core/stubs/pending_decls.h"

namespace {
constexpr uint32_t kPcbPointer = 0x108u;
constexpr uint32_t kTcbPc = 0x88u, kTcbHi = 0x8Cu, kTcbLo = 0x90u, kTcbSr = 0x94u, kTcbCause = 0x98u;
uint32_t reg_slot(uint32_t tcb, uint32_t r) { return tcb + 8u + 4u * r; }
}  // namespace

extern "C" {
int32_t g_pc0_reason;

uint32_t psx_syscall(CPUState *, uint32_t) { return 0; }

uint32_t psx_sched_current_tcb(CPUState *cpu) {
  const uint32_t pcb = cpu->read32(kPcbPointer);
  return pcb ? cpu->read32(pcb) : 0u;
}

void psx_sched_set_current_tcb(CPUState *cpu, uint32_t tcb) {
  if (const uint32_t pcb = cpu->read32(kPcbPointer))
    cpu->write32(pcb, tcb);
}

void psx_sched_save_context(CPUState *cpu, uint32_t tcb, uint32_t pc) {
  for (uint32_t r = 1; r < 32; ++r)
    if (r != 26)
      cpu->write32(reg_slot(tcb, r), cpu->gpr[r]);
  const uint32_t sr = cpu->cop0[12];
  cpu->write32(tcb + kTcbPc, pc);
  cpu->write32(tcb + kTcbHi, cpu->hi);
  cpu->write32(tcb + kTcbLo, cpu->lo);
  cpu->write32(tcb + kTcbSr, (sr & ~0x3Fu) | ((sr << 2) & 0x3Cu));
  cpu->write32(tcb + kTcbCause, cpu->cop0[13]);
}

uint32_t psx_restore_context_from_tcb(CPUState *cpu, uint32_t tcb) {
  for (uint32_t r = 1; r < 32; ++r)
    if (r != 26)
      cpu->gpr[r] = cpu->read32(reg_slot(tcb, r));
  cpu->hi = cpu->read32(tcb + kTcbHi);
  cpu->lo = cpu->read32(tcb + kTcbLo);
  const uint32_t s = cpu->read32(tcb + kTcbSr);
  cpu->cop0[12] = (s & ~0xFu) | ((s >> 2) & 0xFu);
  cpu->cop0[13] = cpu->read32(tcb + kTcbCause);
  psx_irq_refresh_cause_ip2();
  const uint32_t pc = cpu->read32(tcb + kTcbPc);
  cpu->gpr[26] = pc;
  return pc;
}

uint32_t psx_hle_scheduler_enabled(void) { return 1; }
uint32_t psx_scheduler_top_level_resume_active(void) { return 0; }
void *psx_fiber_current(void) { return nullptr; }
void psx_fiber_switch(void *) {}
}
