// Precise slices: one block of RAM code run by the interpreter instruction by instruction, with
// an interrupt check before the first instruction and after each one whenever an interrupt is
// deliverable, so that it is taken at the exact instruction.
#include "ramcode/precise_slice.h"

#include <cstdlib>

#include "core/cpu/OpenBIOS_dispatch.h"
#include "core/cpu/interrupt_delivery.h"
#include "core/env_switches.h"
#include "core/irq/interrupts.h"
#include "core/bus/memory.h"
#include "ramcode/dirty_ram.h"
#include "ramcode/mips_interp.h"

extern "C" {
// Runs a block through the interpreter one instruction at a time when an interrupt is deliverable
// or could fall due within the block's cycle budget. A cheap test at entry declines most of the
// work by returning 0, before any CPU state is changed. Otherwise the loop runs until an interrupt
// check, a taken transfer, a bail, an unsupported instruction or the instruction cap, and leaves
// the address to continue at in cpu->pc. The globals record the last slice's start, check and exit
// for diagnosis.
int32_t g_psx_precise_slice;
uint64_t g_slice_fired;
uint64_t g_slice_irq_taken;
int32_t g_slice_entry_deliverable;
uint32_t g_slice_last_block, g_slice_last_first_pc, g_slice_last_first_insn;
uint32_t g_slice_last_committed, g_slice_last_istat, g_slice_last_imask, g_slice_last_sr;
int32_t g_slice_exit_pc, g_slice_exit_reason, g_slice_exit_iter, g_slice_exit_want;
int32_t g_slice_exit_dispatchable, g_slice_exit_dirty, g_slice_exit_in_text;
}

namespace {

// -1 means not read yet, which is why the margin may never be stored as a negative number.
int32_t s_slice_always = -1;
int32_t s_slice_margin = -1;

void read_env() {
  if (s_slice_always < 0) {
    psx_env_on_reset([] { s_slice_always = s_slice_margin = -1; });
    s_slice_always = psx_env_starts_with(PSX_ENV_PRECISE_ALWAYS, '1');
  }
  if (s_slice_margin < 0) {
    const char *v = psx_env(PSX_ENV_PRECISE_MARGIN);
    long m = v && *v ? std::strtol(v, nullptr, 10) : 0;
    // Clamped to 0..0x7FFFFFFF: -5 becomes 0, as does text without a number.
    s_slice_margin = m < 0 ? 0 : (int32_t)(m > 0x7FFFFFFF ? 0x7FFFFFFF : m);
  }
}

bool deliverable(const CPUState *cpu) {
  const uint32_t sr = cpu->cop0[PSX_COP0_SR];
  // Software interrupts count only when both raised in Cause and enabled in SR, bits 8 and 9.
  // Hardware ones need SR bit 10, and both kinds need bit 0. With i_stat and i_mask both 1, SR
  // 0x401 delivers and SR 0x001 does not.
  const uint32_t sw = sr & cpu->cop0[PSX_COP0_CAUSE] & 0x300u;
  const uint32_t pending = (i_stat & i_mask) | sw;
  return pending && !psx_get_in_exception() && (sr & 1u) && ((sr & 0x400u) || sw);
}

int32_t dirty_at(uint32_t pc) { return dirty_ram_is_dirty(pc & 0x1FFFFFFFu); }

// The slice's interrupt check at pc; returns the pc to continue at.
uint32_t slice_check(CPUState *cpu, uint32_t pc, uint32_t block_pc) {
  cpu->pc = pc;
  // Recorded before the check, which may change these registers.
  g_slice_last_committed = pc;
  g_slice_last_istat = i_stat;
  g_slice_last_imask = i_mask;
  g_slice_last_sr = cpu->cop0[PSX_COP0_SR];
  dirty_ram_note_pump();
  dirty_ram_irq_check(cpu, pc, DIRTY_PUMP_SLICE, 0);
  uint32_t out = cpu->pc;
  // A zero pc after the check means resuming at the interrupted instruction, except for a block at
  // address 0, where zero can be a real address.
  if (out == 0 && block_pc != 0) {
    ++g_async_rfe_fire_count;
    out = pc;
  }
  ++g_slice_irq_taken;
  return out;
}

} // namespace

extern "C" {

int32_t psx_precise_slice_init_from_env(void) {
  g_psx_precise_slice = psx_env_starts_with(PSX_ENV_PRECISE_SLICE, '1');
  return g_psx_precise_slice;
}

// Makes the next slice read its two settings again; the main switch changes only through
// psx_precise_slice_init_from_env.
void psx_precise_slice_reset_env(void) {
  psx_env_reset();
  s_slice_always = -1;
  s_slice_margin = -1;
}

int32_t psx_slice_block_impl(CPUState *cpu, uint32_t block_pc, uint32_t budget, int32_t force) {
  if (!g_psx_precise_slice || g_precise_mode || psx_get_in_exception()) return 0;
  read_env();
  const uint32_t next_event = cycles_to_next_event();
  const uint32_t limit = budget + (uint32_t)s_slice_margin;
  // The sum can wrap: budget 0xFFFFFFF0 with margin 0x20 gives 0x10. A wrapped limit would look
  // short of the next event, so it forces the slice.
  const bool wrapped = limit < budget;
  const bool deliver = deliverable(cpu);
  // With budget 20 and margin 0, an event 100 cycles away returns 0, while one at 20 or nearer
  // runs the slice.
  if (!deliver && !s_slice_always && !wrapped && limit < next_event && !force) return 0;

  g_slice_entry_deliverable = deliver;
  // Every exit from the loop below is a break, so the restore at the end is reached.
  const int32_t saved_mode = g_precise_mode, saved_active = g_dirty_interp_active, saved_phase = g_exec_phase;
  g_precise_mode = 1;
  g_dirty_interp_active = 1;
  g_exec_phase = EXEC_PHASE_RAMCODE;
  ++g_slice_fired;
  cpu->pc = block_pc;
  g_slice_last_block = block_pc;
  g_slice_last_first_pc = block_pc;
  g_slice_last_first_insn = mips_interp_fetch(block_pc);
  g_slice_exit_pc = 0;
  g_slice_exit_reason = SLICE_EXIT_NONE;
  g_slice_exit_iter = 0;
  g_slice_exit_want = 0;
  g_slice_exit_dispatchable = 0;
  g_slice_exit_in_text = 0;
  g_slice_exit_dirty = dirty_at(block_pc);

  uint32_t pc = block_pc;
  int32_t reason = SLICE_EXIT_NONE;
  int32_t iter = 0;
  bool want = false; // ended at an interrupt check or a taken transfer
  for (;; ++iter) {
    if (deliverable(cpu)) {
      pc = slice_check(cpu, pc, block_pc);
      want = true;
      reason = SLICE_EXIT_BLOCK_END;
      break;
    }
    // Cleared per instruction, so a set flag belongs to the one just run.
    g_unsupported_seen = 0;
    uint32_t next = pc + 4;
    const int32_t res = exec_one_fetched(cpu, pc, mips_interp_fetch(pc), &next);
    ++g_dirty_ram_insns_run;
    // pc has not moved yet, so the slice ends pointing at the unsupported instruction itself.
    if (g_unsupported_seen) {
      reason = SLICE_EXIT_UNSUPPORTED;
      break;
    }
    pc = res ? cpu->pc : next;
    // Comes before the bail and transfer tests, so an interrupt due right after a taken transfer
    // is checked at its target.
    if (deliverable(cpu)) {
      pc = slice_check(cpu, pc, block_pc);
      want = true;
      reason = g_psx_call_bail ? SLICE_EXIT_BAIL : SLICE_EXIT_BLOCK_END;
      break;
    }
    cpu->pc = pc;
    if (g_psx_call_bail) {
      reason = SLICE_EXIT_BAIL;
      break;
    }
    if (res) {
      want = true;
      reason = SLICE_EXIT_BLOCK_END;
      break;
    }
    if (iter + 1 >= SLICE_INSN_CAP) {
      // Counts the instruction just run. The other exits skip this, so a transfer taken by the
      // third instruction records 2.
      ++iter;
      reason = SLICE_EXIT_CAP;
      break;
    }
  }

  g_slice_exit_reason = reason;
  g_slice_exit_iter = iter;
  g_slice_exit_want = want;
  cpu->pc = pc;
  g_slice_exit_pc = (int32_t)pc;
  g_slice_exit_dispatchable = 1;
  g_slice_exit_in_text = 0;
  g_slice_exit_dirty = dirty_at(pc);
  g_precise_mode = saved_mode;
  g_dirty_interp_active = saved_active;
  g_exec_phase = saved_phase;
  return 1;
}

} // extern "C"
