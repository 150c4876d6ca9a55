// Calls from interpreted code. The callee runs natively when it can: an overlay shard function,
// else translated code through a nested dispatch that returns to the instruction after the
// call; a callee that is itself dirty RAM code is interpreted in line as a plain jump.
#include "ramcode/interp_calls.h"

#include "core/cpu/OpenBIOS_dispatch.h"
#include "core/cpu/interrupt_delivery.h"
#include "core/irq/interrupts.h"
#include "core/bus/memory.h"
#include "core/cpu/traps.h"
#include "debug/diag_frame.h"
#include "ramcode/dirty_ram.h"
#include "ramcode/lockstep.h"
#include "ramcode/mips_interp.h"
#include "ramcode/overlay_loader.h"

extern "C" {
int32_t g_nl_exit_code;
uint32_t g_callret_lo;
uint32_t g_callret_hi;
uint64_t g_callret_seq;
CallRetRecord g_callret_ring[CALLRET_RING_SIZE];
}

namespace {

inline bool same29(uint32_t a, uint32_t b) { return ((a ^ b) & 0x1FFFFFFFu) == 0; }

constexpr uint32_t kKernelEnd = 0x10000u;

uint32_t freeze_dispatches() {
  int32_t n = 0;
  psx_get_freeze_diag(nullptr, &n, nullptr, nullptr, nullptr, nullptr);
  return (uint32_t)n;
}

// After a callee returned to ret: the interrupt check of the return site. 0 with *next = ret
// when the interpreter goes on there, 1 when the check set the bail flag or moved the pc.
int32_t after_return(CPUState *cpu, uint32_t ret, uint32_t *next) {
  cpu->pc = ret;
  dirty_ram_note_pump();
  if (!psx_interrupts_checked_at_current_cycle(ret)) {
    dirty_ram_irq_check(cpu, ret, DIRTY_PUMP_CALL_RET, 1);
    if (g_psx_call_bail) return 1;
    if (cpu->pc == 0) {
      if (ret) ++g_async_rfe_fire_count;
    } else if (!same29(cpu->pc, ret)) {
      return 1;
    }
  }
  cpu->pc = 0;
  *next = ret;
  return 0;
}

// The interpreted block leaves its batching level for the duration of a call, as a translated
// function ends at a call: the callee then folds its cycles where it would from translated code.
int32_t leave_batch() {
  const int32_t level = g_psx_cyc_bb_defer;
  if (level > 0) {
    psx_cyc_batch_flush();
    g_psx_cyc_bb_defer = level - 1;
  }
  return level;
}
void reenter_batch(int32_t level) { g_psx_cyc_bb_defer = level; }

} // namespace

extern "C" {

int32_t callret_armed(void) { return g_callret_lo < g_callret_hi; }

uint32_t callret_begin(const CPUState *cpu, uint32_t pc, uint32_t target) {
  const uint32_t slot = (uint32_t)(g_callret_seq & (CALLRET_RING_SIZE - 1));
  ++g_callret_seq;
  CallRetRecord &r = g_callret_ring[slot];
  r = CallRetRecord{};
  r.cycle = psx_get_cycle_count();
  r.frame = diag_frame32();
  r.call_pc = pc;
  r.target = target;
  r.sp = cpu->gpr[29];
  r.ra = cpu->gpr[31];
  r.s0 = cpu->gpr[16];
  r.s3 = cpu->gpr[19];
  r.static_hits = (uint32_t)g_dispatch_static_hits;
  r.interp_blocks = (uint32_t)g_dirty_ram_blocks_run;
  r.dispatches = freeze_dispatches();
  return slot;
}

void callret_end(uint32_t slot, const CPUState *cpu, uint32_t exit_code) {
  CallRetRecord &r = g_callret_ring[slot & (CALLRET_RING_SIZE - 1)];
  r.exit_code = exit_code;
  r.exit_pc = cpu->pc;
  r.exit_ra = cpu->gpr[31];
  r.exit_sp = cpu->gpr[29];
  r.exit_s0 = cpu->gpr[16];
  r.exit_s3 = cpu->gpr[19];
  r.exit_v0 = cpu->gpr[2];
  r.exit_bail = (uint32_t)g_psx_call_bail;
  r.exit_rfe_pending = (uint32_t)g_rfe_escape_pending;
  r.exit_escape_reason = (uint32_t)g_exc_escape_reason;
  r.exit_in_exception = psx_get_in_exception();
  r.static_hits = (uint32_t)g_dispatch_static_hits - r.static_hits;
  r.interp_blocks = (uint32_t)g_dirty_ram_blocks_run - r.interp_blocks;
  r.dispatches = freeze_dispatches() - r.dispatches;
  r.exit_func_addr = g_debug_current_func_addr;
}

int32_t dispatch_nonlocal_call(CPUState *cpu, uint32_t target, uint32_t ret, uint32_t *next) {
  const int32_t phase = g_exec_phase;
  g_exec_phase = EXEC_PHASE_STATIC_CALL;
  cpu->pc = 0;
  const int32_t level = leave_batch();
  psx_dispatch_call(cpu, target, ret);
  reenter_batch(level);
  g_exec_phase = phase;
  if (g_psx_call_bail) {
    g_nl_exit_code = 11;
    return 1;
  }
  if (cpu->pc != 0) {
    g_nl_exit_code = 12;
    return 1;
  }
  g_nl_exit_code = 13;
  return after_return(cpu, ret, next);
}

int32_t interp_call(CPUState *cpu, uint32_t pc, uint32_t target, int32_t is_jalr, uint32_t link_reg,
                    uint32_t *next) {
  const bool watched = is_jalr && callret_armed() && pc >= g_callret_lo && pc < g_callret_hi;
  const uint32_t slot = watched ? callret_begin(cpu, pc, target) : 0;
  uint32_t code;
  int32_t res;
  const uint32_t ret = pc + 8;

  if (g_precise_mode || g_ls_replay_active) {
    cpu->pc = target;
    code = CALL_EXIT_TRANSFER;
    res = 1;
  } else {
    const uint32_t sp0 = cpu->gpr[29];
    cpu->pc = 0;
    const int32_t level = leave_batch();
    const int native = overlay_loader_call_native(cpu, target);
    reenter_batch(level);
    if (native) {
      if (g_psx_call_bail) {
        code = CALL_EXIT_NATIVE_BAIL;
        res = 1;
      } else if (cpu->pc != 0) {
        code = CALL_EXIT_NATIVE_PC;
        res = 1;
      } else if (link_reg == 31 && (cpu->gpr[29] != sp0 || !same29(cpu->gpr[31], ret))) {
        // The callee broke the convention: unwind to a caller that can resume.
        g_psx_call_bail = 1;
        ++g_psx_bail_first;
        psx_bail_record(ret, sp0, cpu->gpr[31], cpu->gpr[29]);
        cpu->pc = cpu->gpr[31];
        code = CALL_EXIT_NATIVE_BROKEN;
        res = 1;
      } else {
        res = after_return(cpu, ret, next);
        code = res ? CALL_EXIT_NATIVE_MOVED : CALL_EXIT_NATIVE_RET;
      }
    } else {
      const uint32_t tphys = target & 0x1FFFFFFFu;
      const bool inline_dirty = tphys >= kKernelEnd && dirty_ram_is_dirty(tphys) &&
                                (is_jalr || dirty_ram_word_decodable(mips_interp_fetch(target)));
      if (inline_dirty) {
        cpu->pc = target;
        code = CALL_EXIT_INLINE;
        res = 1;
      } else {
        res = dispatch_nonlocal_call(cpu, target, ret, next);
        code = (uint32_t)g_nl_exit_code;
        if (code == 13 && res) code |= CALL_EXIT_MOVED_FLAG;
      }
    }
  }
  if (watched) callret_end(slot, cpu, code);
  return res;
}

} // extern "C"
