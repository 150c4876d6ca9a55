// RAM code dispatch: the fallback of the guest-address dispatcher for addresses without
// translated code. It offers the address to the overlay loader, else interprets a block of MIPS
// code until the block leaves dirty RAM, reaches the stop pc, ends in a transfer that leaves
// RAM code, or yields; around that the statistics, the execution phase and the interrupt pumps.
//
// Interrupt checks may leave this code by a non-local jump (a BIOS thread switch or an exception
// escape): nothing here owns a resource across a check.
#include "ramcode/dirty_ram.h"

#include <cstdlib>
#include <cstring>

#include "core/cpu/OpenBIOS_dispatch.h"
#include "core/cpu/interrupt_delivery.h"
#include "core/cpu/traps.h"
#include "core/env_switches.h"
#include "core/irq/interrupts.h"
#include "core/bus/memory.h"
#include "core/services.h"
#include "debug/crash_trace.h"
#include "debug/debug_hooks.h"
#include "debug/debug_server.h"
#include "debug/fntrace.h"
#include "ramcode/mips_interp.h"
#include "ramcode/overlay_loader.h"

extern "C" {
DirtyRamPcEntry g_dirty_ram_pc_table[DIRTY_RAM_PC_TABLE_SIZE];
uint32_t g_dirty_interp_chain_target;

uint64_t g_dirty_window_dispatches;
uint64_t g_dirty_ram_blocks_run;
uint64_t g_dirty_ram_native_handoffs;
uint64_t g_dirty_ram_guard_yields;
uint64_t g_dirty_ram_aborts;
uint64_t g_dirty_ram_unsupported_midblock;
uint64_t g_dirty_pump_count;
uint64_t g_dirty_pump_max_gap_insns;
uint64_t g_sentinel_reach_dirty;
uint64_t g_pczero_count;

const char *g_dirty_ram_last_unsupported_reason;
uint32_t g_dirty_ram_last_unsupported_insn;
uint32_t g_dirty_ram_last_unsupported_pc;
uint32_t g_dirty_ram_last_unsupported_insns;
uint32_t g_dirty_ram_last_unsupported_entry_sp;
uint32_t g_dirty_ram_last_unsupported_entry_ra;
uint32_t g_dirty_ram_last_unsupported_entry;

int32_t g_pczero_latched;
uint32_t g_pczero_addr, g_pczero_ra, g_pczero_in_exc, g_pczero_async_rfe, g_pczero_dirty_safe;
}

namespace {

constexpr uint32_t kSentinelPc = 0x80000048u;
constexpr uint32_t kKernelEnd = 0x10000u; // the first 64 KiB of RAM
constexpr uint32_t kPumpGap = 4095u;      // instructions between interrupt checks

int32_t s_rec_limit;     // 0: not read yet
int32_t s_rec_guard;     // tripped
int32_t s_entry_poll_enabled = -1;
uint64_t s_interp_entry_poll;
uint64_t s_last_dirty_irq_pump_insns;

int32_t recursion_limit() {
  if (s_rec_limit == 0) {
    psx_env_on_reset([] { s_rec_limit = 0; });
    const char *v = psx_env(PSX_ENV_RECURSION_LIMIT);
    int32_t n = 256;
    if (v && *v) {
      n = (int32_t)std::strtol(v, nullptr, 10);
      if (n <= 31) n = 32;
    }
    s_rec_limit = n;
  }
  return s_rec_limit;
}

bool entry_poll_enabled() {
  if (s_entry_poll_enabled < 0) {
    psx_env_on_reset([] { s_entry_poll_enabled = -1; });
    s_entry_poll_enabled = !psx_env_starts_with(PSX_ENV_DIRTY_ENTRY_POLL, '0');
  }
  return s_entry_poll_enabled != 0;
}

DirtyRamPcEntry *claim_entry(uint32_t phys) {
  uint32_t slot = (phys * 0x9E3779B1u) & (DIRTY_RAM_PC_TABLE_SIZE - 1);
  for (uint32_t i = 0; i < DIRTY_RAM_PC_PROBE_MAX; ++i) {
    DirtyRamPcEntry &e = g_dirty_ram_pc_table[slot];
    if (e.pc == phys) return &e;
    if (e.pc == 0) {
      e.pc = phys;
      return &e;
    }
    slot = (slot + 1) & (DIRTY_RAM_PC_TABLE_SIZE - 1);
  }
  return nullptr;
}

inline bool same29(uint32_t a, uint32_t b) { return ((a ^ b) & 0x1FFFFFFFu) == 0; }

inline bool sw_interrupt_pending(const CPUState *cpu) {
  const uint32_t sr = cpu->cop0[PSX_COP0_SR];
  return (sr & cpu->cop0[PSX_COP0_CAUSE] & 0x300u) && (sr & 1u);
}

void leave_interpreted(CPUState *cpu) {
  mips_interp_ld_delay_apply(cpu->gpr);
  cpu->gpr[0] = 0;
}

// The fingerprint log of one dispatch.
struct FpMark {
  bool snapped = false;
  bool log_interp = false;
  OverlayRegsSnap before;
};

void fp_log_interp(const FpMark &fp, uint32_t pc, const CPUState *cpu) {
  if (fp.log_interp) overlay_fp_log(pc, &fp.before, cpu, 0);
}

// Ends the dispatch: the zero-pc check, then the end-of-dispatch pump.
int32_t finish(CPUState *cpu, uint32_t entry_pc, bool zero_check) {
  if (zero_check && cpu->pc == 0) {
    ++g_pczero_count;
    if (!g_pczero_latched) {
      g_pczero_latched = 1;
      g_pczero_addr = entry_pc;
      g_pczero_ra = cpu->gpr[31];
      g_pczero_in_exc = psx_get_in_exception();
      g_pczero_async_rfe = g_async_rfe_resume_pc;
      g_pczero_dirty_safe = g_dirty_safe_resume_pc;
    }
  }
  const uint64_t gap = g_dirty_ram_insns_run - s_last_dirty_irq_pump_insns;
  if (gap > g_dirty_pump_max_gap_insns) g_dirty_pump_max_gap_insns = gap;
  if (gap > kPumpGap) {
    s_last_dirty_irq_pump_insns = g_dirty_ram_insns_run;
    ++g_dirty_pump_count;
    const uint32_t saved = cpu->pc;
    dirty_ram_irq_check(cpu, saved, DIRTY_PUMP_END, 0);
    if (cpu->pc == 0 && saved != 0) {
      ++g_async_rfe_fire_count;
      cpu->pc = saved;
    }
  }
  return 1;
}

// An interrupt check at a block exit with resume pc next. Returns false when the check set the
// bail flag or moved the pc (the block then ends with that pc).
bool exit_check(CPUState *cpu, uint32_t next, int32_t site) {
  psx_cyc_batch_flush();
  cpu->pc = next;
  dirty_ram_note_pump();
  if (psx_interrupts_checked_at_current_cycle(next) || psx_irq_quiet_exit(cpu)) return true;
  dirty_ram_irq_check(cpu, next, site, 1);
  if (g_psx_call_bail) return false;
  if (cpu->pc == 0) {
    ++g_async_rfe_fire_count;
    cpu->pc = next;
    return true;
  }
  return same29(cpu->pc, next);
}

// The dirty test of the last transfer target's page, kept while nothing it depends on changed
// (the dirty bitmap's generation and the text bounds) and the bounds do not fall inside the page.
struct DirtyMemo {
  uint32_t page = 0xFFFFFFFFu, gen = 0, text_lo = 0, floor = 0;
  bool dirty = false;
  bool is_dirty(uint32_t phys) {
    const uint32_t p = phys >> 12;
    if (p == page && gen == g_dirty_ram_code_gen && text_lo == g_text_image_lo && floor == g_overlay_region_floor)
      return dirty;
    dirty = dirty_ram_is_dirty(phys) != 0;
    const bool whole = (g_text_image_lo >> 12) != p && (g_overlay_region_floor >> 12) != p;
    page = whole ? p : 0xFFFFFFFFu;
    gen = g_dirty_ram_code_gen;
    text_lo = g_text_image_lo;
    floor = g_overlay_region_floor;
    return dirty;
  }
};

// One interpreted block from pc. Returns 0 when its first instruction could not be run. A block
// of untranslated code (a dispatch miss) goes on until it reaches code that has a translated
// function, instead of until it leaves RAM code.
int32_t run_block(CPUState *cpu, uint32_t pc, uint32_t stop_pc, DirtyRamPcEntry *entry, bool entry_dirty,
                  const FpMark &fp, bool untranslated = false) {
  const bool kernel_variant = !untranslated && (pc & 0x1FFFFFFFu) < kKernelEnd;
  const uint32_t entry_sp = cpu->gpr[29], entry_ra = cpu->gpr[31];
  uint32_t count = 0;
  uint32_t cur = pc;
  uint32_t dirty_page = entry_dirty ? (pc >> 12) : 0xFFFFFFFFu;
  bool chain = true; // a bail or a native hand-off leaves the chain target alone
  DirtyMemo memo;
  // Cycles are batched as in a translated function: folded at every transfer and at the end.
  ++g_psx_cyc_bb_defer;
  for (;;) {
    // Instructions up to the first that needs one of the checks below; one at a time while a
    // fall-through must test each next page (untranslated code, an entry page not known dirty).
    MipsInterpRun run;
    const bool each = untranslated || (cur >> 12) != dirty_page;
    const int32_t res = mips_interp_run(cpu, cur, each ? 1u : DIRTY_RAM_INSN_GUARD - count, stop_pc, &run);
    const uint32_t w = run.word;
    uint32_t next = run.next;
    count += run.insns;
    if (PSX_UNLIKELY(g_unsupported_seen)) {
      psx_cyc_bb_defer_end();
      if (count == 0) return 0;
      g_dirty_ram_last_unsupported_reason = g_unsupported_reason;
      g_dirty_ram_last_unsupported_insn = g_unsupported_insn;
      g_dirty_ram_last_unsupported_pc = g_unsupported_pc;
      g_dirty_ram_last_unsupported_insns = count;
      g_dirty_ram_last_unsupported_entry_sp = entry_sp;
      g_dirty_ram_last_unsupported_entry_ra = entry_ra;
      g_dirty_ram_last_unsupported_entry = pc;
      ++g_dirty_ram_unsupported_midblock;
      cpu->pc = 0;
      leave_interpreted(cpu);
      fp_log_interp(fp, pc, cpu);
      return 1;
    }
    if (PSX_UNLIKELY((w & 0xFFE00000u) == 0x40800000u) && res == 0) {
      const uint32_t rd = (w >> 11) & 31u;
      if ((rd == PSX_COP0_SR || rd == PSX_COP0_CAUSE) && sw_interrupt_pending(cpu)) {
        const uint32_t resume = next ? next : run.pc + 4;
        cpu->pc = resume;
        const uint32_t prev = g_dirty_safe_resume_pc;
        g_dirty_safe_resume_pc = resume;
        leave_interpreted(cpu);
        psx_check_interrupts(cpu);
        g_dirty_safe_resume_pc = prev;
        cpu->pc = 0;
      }
    }
    if (res) {
      psx_cyc_batch_flush();
      if (g_psx_call_bail) {
        chain = false;
        break;
      }
      if (g_rfe_escape_pending) psx_rfe_escape_check(cpu);
      const uint32_t target = cpu->pc;
      if (target == 0) break;
      dirty_ram_note_pump();
      if (!psx_interrupts_checked_at_current_cycle(target) && !psx_irq_quiet_exit(cpu)) {
        dirty_ram_irq_check(cpu, target, DIRTY_PUMP_BRANCH, 1);
        if (g_psx_call_bail) {
          chain = false;
          break;
        }
        if (cpu->pc == 0) {
          ++g_async_rfe_fire_count;
        } else if (!same29(cpu->pc, target)) {
          break;
        }
      }
      cpu->pc = target;
      if (kernel_variant) break;
      const uint32_t tphys = target & 0x1FFFFFFFu;
      if (untranslated ? (target == stop_pc || psx_dispatch_native_at(target))
                       : (target == stop_pc || tphys < kKernelEnd || !memo.is_dirty(tphys)))
        break;
      if (overlay_loader_is_candidate(tphys) && overlay_loader_dispatch(cpu, target)) {
        ++g_dirty_ram_native_handoffs;
        chain = false;
        break;
      }
      if ((count & 0xFFFu) == 0) {
        debug_server_poll();
        debug_server_wait_if_paused();
      }
      cur = target;
      dirty_page = target >> 12;
    } else {
      if (stop_pc && next == stop_pc) {
        if (!exit_check(cpu, next, DIRTY_PUMP_STOP)) chain = !g_psx_call_bail;
        break;
      }
      if (untranslated) {
        if (psx_dispatch_native_at(next)) {
          if (!exit_check(cpu, next, DIRTY_PUMP_CLEAN)) chain = !g_psx_call_bail;
          break;
        }
      } else if ((next >> 12) != dirty_page) {
        if (!dirty_ram_is_dirty(next & 0x1FFFFFFFu)) {
          if (!exit_check(cpu, next, DIRTY_PUMP_CLEAN)) chain = !g_psx_call_bail;
          break;
        }
        dirty_page = next >> 12;
      }
      cur = next;
    }
    if (PSX_UNLIKELY(count >= DIRTY_RAM_INSN_GUARD)) {
      // Yield; the guest goes on at cur on the next dispatch.
      psx_cyc_bb_defer_end();
      cpu->pc = cur;
      ++g_dirty_ram_guard_yields;
      ++g_dirty_ram_blocks_run;
      g_dirty_ram_last_unsupported_reason = "instruction guard";
      g_dirty_ram_last_unsupported_insn = mips_interp_fetch(cur);
      g_dirty_ram_last_unsupported_pc = cur;
      if (entry) entry->insns += DIRTY_RAM_INSN_GUARD;
      g_dirty_interp_chain_target = cur;
      leave_interpreted(cpu);
      if (g_dirty_ram_insns_run - s_last_dirty_irq_pump_insns > kPumpGap) {
        dirty_ram_note_pump();
        dirty_ram_irq_check(cpu, cur, DIRTY_PUMP_GUARD, 0);
        if (cpu->pc == 0) {
          ++g_async_rfe_fire_count;
          cpu->pc = cur;
        }
      }
      fp_log_interp(fp, pc, cpu);
      return 1;
    }
  }
  psx_cyc_bb_defer_end();
  ++g_dirty_ram_blocks_run;
  if (entry) entry->insns += count;
  if (chain) g_dirty_interp_chain_target = cpu->pc;
  leave_interpreted(cpu);
  fp_log_interp(fp, pc, cpu);
  return 1;
}

// The entries whose statistics changed since the poll fast-forward's last ledger: a period's.
constexpr uint32_t kJournal = 4;
DirtyRamPcEntry *s_journal[kJournal];
uint32_t s_journal_n;
bool s_journal_full;

void journal(DirtyRamPcEntry *entry) {
  for (uint32_t i = 0; i < s_journal_n; ++i)
    if (s_journal[i] == entry) return;
  if (s_journal_n < kJournal) s_journal[s_journal_n++] = entry;
  else s_journal_full = true;
}

// The bookkeeping of an interpreted entry: the unsupported flag cleared, the mods' entry hook,
// the per-address statistics and the dispatch bitmap; the chain target is used up.
DirtyRamPcEntry *note_entry(CPUState *cpu, uint32_t pc, uint32_t phys) {
  g_unsupported_seen = 0;
  psx_services.psx_mod_function_entry(cpu->gpr, pc);
  DirtyRamPcEntry *entry = claim_entry(phys);
  if (entry) {
    ++entry->dispatches;
    if (pc != g_dirty_interp_chain_target) ++entry->unchained;
    journal(entry);
  }
  if (phys < PSX_RAM_SIZE) g_dirty_ram_dispatch_pc_bitmap[phys >> 7] |= 1u << ((phys >> 2) & 31u);
  g_dirty_interp_chain_target = 0;
  return entry;
}

struct PhaseSave {
  int32_t active, phase;
  void restore() const {
    g_dirty_interp_active = active;
    g_exec_phase = phase;
  }
};

} // namespace

extern "C" {

int32_t dirty_ram_word_decodable(uint32_t w) {
  if (w == 0xFFFFFFFFu || w == 0xFFFFFFFDu) return 0;
  const uint32_t op = w >> 26;
  if (op == 0) return (int32_t)((0xCFF0F0F33DDull >> (w & 63u)) & 1u);
  if (op == 1) {
    const uint32_t rt = (w >> 16) & 31u;
    return rt == 0 || rt == 1 || rt == 16 || rt == 17;
  }
  return (int32_t)((0x5054F7F0005FFFCull >> op) & 1u);
}

void dirty_ram_note_pump(void) { s_last_dirty_irq_pump_insns = g_dirty_ram_insns_run; }

void dirty_ram_irq_check(CPUState *cpu, uint32_t resume, int32_t site, int32_t keep_resume) {
  const uint32_t prev_pc = g_dirty_safe_resume_pc;
  const int32_t prev_site = g_cosim_dirty_pump_site;
  g_dirty_safe_resume_pc = resume;
  g_cosim_dirty_pump_site = site;
  cpu->pc = resume;
  psx_check_interrupts(cpu);
  g_cosim_dirty_pump_site = prev_site;
  g_dirty_safe_resume_pc = keep_resume ? prev_pc : 0;
}

const DirtyRamPcEntry *dirty_ram_pc_entry(uint32_t phys) {
  uint32_t slot = (phys * 0x9E3779B1u) & (DIRTY_RAM_PC_TABLE_SIZE - 1);
  for (uint32_t i = 0; i < DIRTY_RAM_PC_PROBE_MAX; ++i) {
    const DirtyRamPcEntry &e = g_dirty_ram_pc_table[slot];
    if (e.pc == phys && phys != 0) return &e;
    if (e.pc == 0) return nullptr;
    slot = (slot + 1) & (DIRTY_RAM_PC_TABLE_SIZE - 1);
  }
  return nullptr;
}

int32_t dirty_ram_dispatch(CPUState *cpu, uint32_t pc, uint32_t stop_pc) {
  if (!s_rec_guard && g_psx_dispatch_depth > recursion_limit()) {
    s_rec_guard = 1;
    psx_fatal_halt("dispatch recursion guard tripped — runaway self-call (see dispatch_depth + "
                   "dirty_block cycle for the recursing PC)");
  }
  fntrace_maybe_mark_game_started(cpu, pc);
  const PhaseSave saved{g_dirty_interp_active, g_exec_phase};
  g_dirty_interp_active = 1;
  g_exec_phase = EXEC_PHASE_RAMCODE;

  if (pc == 0x8001A954u || pc == 0x80046264u) {
    dirty_ram_site_note_dispatch(pc);
  } else if (pc == kSentinelPc) {
    const bool in_exc = psx_get_in_exception() != 0;
    ++g_sentinel_reach_dirty;
    if (!in_exc) ++g_sentinel_reach_traps;
    cpu->pc = 0;
    g_sentinel_reach_async = g_async_rfe_resume_pc;
    if (in_exc) psx_exception_longjmp();
    if (g_async_rfe_resume_pc) {
      ++g_async_rfe_fire_count;
      cpu->pc = g_async_rfe_resume_pc;
      finish(cpu, pc, false);
    } else {
      finish(cpu, pc, true);
    }
    saved.restore();
    return 1;
  }

  // Native first.
  const uint32_t phys = pc & 0x1FFFFFFFu;
  FpMark fp;
  if (PSX_UNLIKELY(overlay_fp_enabled()) &&
      (phys < kKernelEnd || phys >= g_overlay_region_floor || dirty_ram_is_dirty(phys)) &&
      overlay_loader_is_candidate(phys)) {
    overlay_regs_snap(cpu, &fp.before);
    fp.snapped = true;
    if (g_insn_freeze_addr == phys && ++g_insn_freeze_count == g_insn_freeze_nth) g_insn_log_frozen = 1;
  }
  if (overlay_loader_dispatch(cpu, pc)) {
    if (fp.snapped) overlay_fp_log(pc, &fp.before, cpu, 1);
    finish(cpu, pc, true);
    saved.restore();
    return 1;
  }
  fp.log_interp = fp.snapped;

  // Interpret only RAM code.
  const int dirty = dirty_ram_is_dirty(phys);
  if (!dirty) {
    const bool region = (phys >= kKernelEnd && phys < g_text_image_lo) || phys >= g_overlay_region_floor;
    if (phys < PSX_RAM_SIZE && region && dirty_ram_word_decodable(mips_interp_fetch(pc))) {
      dirty_ram_mark_executable_range(phys, 4);
    } else {
      saved.restore();
      return 0;
    }
  }

  // Entry bookkeeping.
  if (phys < kKernelEnd || phys >= g_overlay_region_floor || dirty) ++g_dirty_window_dispatches;
  DirtyRamPcEntry *entry = note_entry(cpu, pc, phys);
  const bool entry_dirty = dirty_ram_is_dirty(phys) != 0;

  // Entry poll: take a pending interrupt before the block.
  if (entry_poll_enabled()) {
    const uint32_t sr = cpu->cop0[PSX_COP0_SR];
    bool poll = (i_stat & i_mask) && !psx_get_in_exception() && (sr & 1u) && (sr & 0x400u);
    if (!poll) poll = (++s_interp_entry_poll & 63u) == 0;
    if (poll) {
      cpu->pc = pc;
      dirty_ram_note_pump();
      psx_check_interrupts_at(cpu, pc);
      if (cpu->pc == 0) {
        cpu->pc = pc;
      } else if (!same29(cpu->pc, pc)) {
        ++g_dirty_ram_blocks_run;
        g_dirty_interp_chain_target = cpu->pc;
        leave_interpreted(cpu);
        fp_log_interp(fp, pc, cpu);
        finish(cpu, pc, false);
        saved.restore();
        return 1;
      }
    }
  }

  if (!run_block(cpu, pc, stop_pc, entry, entry_dirty, fp)) {
    saved.restore();
    return 0;
  }
  finish(cpu, pc, true);
  saved.restore();
  return 1;
}

// A period of a poll loop that ran interpreted repeats through these: what the interpreter
// counts, with the entry poll every 64 entries falling where it would, the entries of the period,
// and the rest of what it records, which a period that only polls leaves as it was.
void dirty_ram_poll_ledger(PsxPollLedger *l) {
  psx_poll_ledger_count(l, &g_dirty_ram_insns_run, 0);
  psx_poll_ledger_count(l, &g_dirty_ram_blocks_run, 0);
  psx_poll_ledger_count(l, &g_dirty_window_dispatches, 0);
  psx_poll_ledger_count(l, &s_last_dirty_irq_pump_insns, 0);
  psx_poll_ledger_count(l, &s_interp_entry_poll, 64);
  for (uint32_t i = 0; i < s_journal_n; ++i) {
    psx_poll_ledger_count(l, &s_journal[i]->dispatches, 0);
    psx_poll_ledger_count(l, &s_journal[i]->insns, 0);
    psx_poll_ledger_count(l, &s_journal[i]->unchained, 0);
  }
  overlay_loader_poll_ledger(l);
  psx_poll_ledger_still(l, g_dirty_ram_insns_run - s_last_dirty_irq_pump_insns); // the pump's gap
  psx_poll_ledger_still(l, g_dirty_interp_chain_target);
  psx_poll_ledger_still(l, g_dirty_pump_count + g_dirty_pump_max_gap_insns);
  psx_poll_ledger_still(l, g_dirty_ram_native_handoffs + g_dirty_ram_guard_yields);
  psx_poll_ledger_still(l, g_dirty_ram_aborts + g_dirty_ram_unsupported_midblock + g_pczero_count);
  psx_poll_ledger_still(l, g_async_rfe_fire_count + g_sentinel_reach_dirty);
  if (s_journal_full || psx_services.psx_mod_function_entry_hooks()) l->refuse = 1;
  s_journal_n = 0;
  s_journal_full = false;
}

int32_t dirty_ram_run_untranslated(CPUState *cpu, uint32_t pc, uint32_t stop_pc) {
  // Every address an instruction can be fetched from runs here: a word that is no instruction
  // raises its exception as the CPU does.
  const uint32_t phys = pc & 0x1FFFFFFFu;
  if ((pc & 3u) || psx_fetch_bus_error(pc))
    return 0;
  const PhaseSave saved{g_dirty_interp_active, g_exec_phase};
  g_dirty_interp_active = 1;
  g_exec_phase = EXEC_PHASE_RAMCODE;
  ++g_dirty_window_dispatches;
  DirtyRamPcEntry *entry = note_entry(cpu, pc, phys);
  const FpMark fp{};
  const int32_t ran = run_block(cpu, pc, stop_pc, entry, false, fp, true);
  if (ran) finish(cpu, pc, true);
  saved.restore();
  return ran;
}

int32_t psx_exec_phase(void) { return g_exec_phase; }
int dirty_ram_interp_is_active(void) { return g_dirty_interp_active; }

uint32_t dirty_ram_ld_delay_flush(uint32_t *gpr) { return mips_interp_ld_delay_apply(gpr); }
void dirty_ram_ld_delay_discard(void) { mips_interp_ld_delay_forget(); }

void dirty_ram_irq_ambient_resync_after_restore(void) {
  s_interp_entry_poll = 0;
  s_last_dirty_irq_pump_insns = g_dirty_ram_insns_run;
}

void dirty_ram_reset_env(void) {
  psx_env_reset();
  s_rec_limit = 0;
  s_rec_guard = 0;
  s_entry_poll_enabled = -1;
}

} // extern "C"
