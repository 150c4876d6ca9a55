// The runtime services that shards reach through OverlayCallbacks: the table itself, the loader's
// own services (calls back into guest code, the bad-entry report, the cycle advance) and the
// interrupt checks shard code makes at its safe points, with the switches that thin them out.
#include <cstring>

#include "core/cpu/OpenBIOS_dispatch.h"
#include "core/cpu/interrupt_delivery.h"
#include "core/env_switches.h"
#include "core/exec_state.h"
#include "core/psx_cycles.h"
#include "ramcode/dirty_ram_diag.h"
#include "ramcode/overlay_shards.h"
#include "ramcode/precise_slice.h"

extern "C" {
OverlayCallbacks g_overlay_callbacks;
int32_t g_native_bad_entry = 0;
uint32_t s_bad_entry_count = 0, s_bad_entry_owner = 0, s_bad_entry_pc = 0;

int32_t s_suppress_irq = 0;
uint32_t s_irq_ratelimit = 0, s_irq_callcount = 0, s_irq_budget_cycles = 0;
uint64_t s_irq_suppressed = 0, s_irq_last_check_cycle = ~0ull;
int32_t s_irq_suppress_cdrom_only = 0, s_irq_defer_cdrom = 0, s_irq_post_dispatch_pump = 0;
uint64_t s_ci_enter = 0, s_ci_skip_unit = 0, s_ci_skip_supp = 0, s_ci_skip_none = 0, s_ci_skip_sr = 0,
         s_ci_skip_deliv = 0;
int32_t g_overlay_shadow_active = 0;
}

namespace {

constexpr uint32_t kIrqCdrom = 1u << 2;

// Out-of-line forms of the calling convention's inline helpers, for the table.
void muldiv_set(CPUState *cpu, uint32_t n) { psx_muldiv_set(cpu, n); }
void muldiv_stall(CPUState *cpu) { psx_muldiv_stall(cpu); }
uint32_t mult_latency_s(uint32_t x) { return psx_mult_latency_s(x); }
uint32_t mult_latency_u(uint32_t x) { return psx_mult_latency_u(x); }
int restore_state_escape(void) {
  psx_restore_state_escape();
  return 0;
}

// The widescreen slots: the engine's hooks as start-up hands them over; stand-ins that leave
// every value as the game computed it and widen by no margin (the engine while it is off) for the
// ones not handed over.
int32_t ws_same(int32_t v) { return v; }
int32_t ws_no_margin(void) { return 0; }
int32_t ws_backdrop_value(int32_t value, int32_t, int32_t) { return value; }
OverlayWsHooks s_ws_hooks;
template <typename F> F or_standin(F hook, F standin) { return hook ? hook : standin; }

const OverlayPgxpHooks kPgxpHooks = {psx_pgxp_load, psx_pgxp_store, psx_pgxp_alu, psx_pgxp_muldiv, psx_pgxp_cop2};

// Step 3 of the gate: at most one check per budget of guest cycles.
bool budget_allows() {
  if (!s_irq_budget_cycles) return true;
  const uint64_t now = psx_get_cycle_count();
  if (s_irq_last_check_cycle != ~0ull && now - s_irq_last_check_cycle < s_irq_budget_cycles) return false;
  s_irq_last_check_cycle = now;
  return true;
}

// The gate common to slots 1 and 2: true when the check is to run.
bool gate(CPUState *cpu) {
  if (g_call_unit_depth > 0) {
    ++s_ci_skip_unit;
    return false;
  }
  const bool supp = g_overlay_shadow_active ||
                    (s_suppress_irq && (s_irq_ratelimit == 0 || ++s_irq_callcount % s_irq_ratelimit != 0)) ||
                    (s_irq_suppress_cdrom_only && (i_stat & i_mask) == kIrqCdrom);
  if (supp || !budget_allows()) {
    ++s_ci_skip_supp;
    ++s_irq_suppressed;
    return false;
  }
  if ((i_stat & i_mask) == 0) {
    ++s_ci_skip_none;
    return false;
  }
  if ((cpu->cop0[PSX_COP0_SR] & 0x401u) != 0x401u) {
    ++s_ci_skip_sr;
    return false;
  }
  if (!psx_interrupt_delivery_needed(cpu)) {
    ++s_ci_skip_deliv;
    return false;
  }
  return true;
}

// The CD-ROM interrupt hidden for the duration of a check from native code, when asked. The
// check may leave by a jump to the run loop or the safe point; the escape clean-ups put the bit
// back then (overlay_irq_cdrom_restore), so the interrupt stays pending either way.
int32_t s_cdrom_hidden = 0;

void cdrom_hide() {
  if (s_irq_defer_cdrom && (i_stat & kIrqCdrom)) {
    i_stat &= ~kIrqCdrom;
    s_cdrom_hidden = 1;
  }
}

}  // namespace

extern "C" {

void overlay_dispatch_call_probed(CPUState *cpu, uint32_t target, uint32_t ret) {
  dirty_ram_xprobe_call_note(cpu, target, ret, 0);
  const int32_t phase = g_exec_phase;
  g_exec_phase = EXEC_PHASE_STATIC_CALL;
  psx_dispatch_call(cpu, target, ret);
  g_exec_phase = phase;
  dirty_ram_xprobe_call_note(cpu, target, ret, 1);
}

void psx_native_bad_entry(CPUState *, uint32_t owner_entry, uint32_t pc) {
  ++s_bad_entry_count;
  g_native_bad_entry = 1;
  s_bad_entry_owner = owner_entry;
  s_bad_entry_pc = pc;
}

// The machine core's fast cycle advance, kept here so that shards call it directly.
void overlay_loader_advance_cycles(uint32_t n) {
  const uint32_t batch = PSX_RELAXED_LOAD(g_psx_cyc_batch);
  if (batch) {
    PSX_RELAXED_STORE(g_psx_cyc_batch, 0u);
    g_psx_cyc_batch_limit = 0;
    const uint32_t sum = batch + n;
    if (sum < n)
      overlay_loader_advance_cycles(batch);  // would overflow: the batch goes in first
    else
      n = sum;
  }
  if (n == 0) return;
  if (psx_cyc_slow_mode()) {
    psx_advance_cycles_slow(n);
    return;
  }
  const uint64_t now = PSX_RELAXED_LOAD(psx_cycle_count) + n;
  PSX_RELAXED_STORE(psx_cycle_count, now);
  if (!psx_in_device_service && now >= psx_next_service_cycle) psx_devices_service_to_now();
}

void overlay_callbacks_fill(void) {
  OverlayCallbacks &t = g_overlay_callbacks;
  memset(&t, 0, sizeof t);
  t.dispatch_call = overlay_dispatch_call_probed;
  t.check_interrupts = overlay_ci_wrapper;
  t.check_interrupts_at = overlay_ci_at_wrapper;
  t.advance_cycles = overlay_loader_advance_cycles;
  t.gte_execute = gte_execute;
  t.syscall = psx_syscall;
  t.unknown_dispatch = psx_unknown_dispatch;
  t.reserved7 = nullptr;
  t.restore_state_escape = restore_state_escape;
  t.call_bail = &g_psx_call_bail;
  t.bail_first = &g_psx_bail_first;
  t.bail_resolved = &g_psx_bail_resolved;
  t.ws_backdrop_x = or_standin(s_ws_hooks.backdrop_x, ws_same);
  t.ws_x_margin = or_standin(s_ws_hooks.x_margin, ws_no_margin);
  t.ws_sprite_tag = ws_same;
  t.ws_backdrop_value = or_standin(s_ws_hooks.backdrop_value, ws_backdrop_value);
  t.native_bad_entry = psx_native_bad_entry;
  t.load_word = psx_cyc_load_word_slow;
  t.load_half = psx_cyc_load_half_slow;
  t.load_byte = psx_cyc_load_byte;
  t.lwc2_read = psx_cyc_lwc2_read;
  t.icache_fetch = psx_icache_fetch_fn;
  t.muldiv_set = muldiv_set;
  t.muldiv_stall = muldiv_stall;
  t.mult_latency_s = mult_latency_s;
  t.mult_latency_u = mult_latency_u;
  t.gte_stall = psx_gte_stall;
  t.gte_read = psx_gte_read;
  t.slice_block = psx_slice_block_impl;
  t.gte_read_data = gte_read_data;
  t.gte_read_ctrl = gte_read_ctrl;
  t.gte_write_data = gte_write_data;
  t.gte_write_ctrl = gte_write_ctrl;
  t.rfe_mark_escape = psx_rfe_mark_escape;
  t.ws_player_x_bound = or_standin(s_ws_hooks.player_x_bound, ws_same);
  t.gte_precision_store_word = gte_precision_store_word;
  t.ws_depth_bound = or_standin(s_ws_hooks.depth_bound, ws_same);
  t.ws_plane_nx = or_standin(s_ws_hooks.plane_nx, ws_same);
  t.ws_xclip_bound = or_standin(s_ws_hooks.xclip_bound, ws_same);
  t.ws_cull_keep_result = ws_same;
  t.ws_aspect_cone_result = ws_same;
  t.ws_angle_widen = or_standin(s_ws_hooks.angle_widen, ws_same);
  t.pgxp_hooks = &kPgxpHooks;
}

void overlay_callbacks_set_ws(const OverlayWsHooks *hooks) {
  s_ws_hooks = hooks ? *hooks : OverlayWsHooks{};
  overlay_callbacks_fill();
}

void overlay_ci_wrapper(CPUState *cpu) {
  if (!gate(cpu)) return;
  ++s_ci_enter;
  cdrom_hide();
  psx_check_interrupts(cpu);
  overlay_irq_cdrom_restore();
}

void overlay_ci_at_wrapper(CPUState *cpu, uint32_t pc) {
  if (!gate(cpu)) return;
  ++s_ci_enter;
  cdrom_hide();
  // A resume at the return address is the function's own exit: no idle note for it. (The
  // innermost native function's own ranges count too, once native calls keep their stack.)
  if ((pc & 0x1FFFFFFFu) == (cpu->gpr[31] & 0x1FFFFFFFu)) {
    const int32_t old = g_idle_note_suppress;
    g_idle_note_suppress = 1;
    psx_check_interrupts_at(cpu, pc);
    g_idle_note_suppress = old;
  } else {
    psx_check_interrupts_at(cpu, pc);
  }
  overlay_irq_cdrom_restore();
}

void overlay_irq_cdrom_restore(void) {
  if (!s_cdrom_hidden) return;
  s_cdrom_hidden = 0;
  i_stat |= kIrqCdrom;
}

void overlay_post_dispatch_irq_pump(CPUState *cpu) {
  if (!s_irq_post_dispatch_pump || g_overlay_shadow_active) return;
  if (!budget_allows()) {
    ++s_irq_suppressed;
    return;
  }
  if (cpu->pc)
    psx_check_interrupts_at(cpu, cpu->pc);
  else
    psx_check_interrupts(cpu);
}

int overlay_loader_set_irq_suppress(int flag, uint32_t ratelimit) {
  s_suppress_irq = flag ? 1 : 0;
  s_irq_ratelimit = ratelimit;
  s_irq_callcount = 0;
  s_irq_suppressed = 0;
  return s_suppress_irq;
}

void overlay_loader_get_irq_suppress(int *flag, uint32_t *ratelimit, uint64_t *suppressed) {
  if (flag) *flag = s_suppress_irq;
  if (ratelimit) *ratelimit = s_irq_ratelimit;
  if (suppressed) *suppressed = s_irq_suppressed;
}

void overlay_loader_get_ci_skip_diag(uint64_t *unit, uint64_t *supp, uint64_t *none, uint64_t *sr,
                                     uint64_t *deliv, uint64_t *enter) {
  if (unit) *unit = s_ci_skip_unit;
  if (supp) *supp = s_ci_skip_supp;
  if (none) *none = s_ci_skip_none;
  if (sr) *sr = s_ci_skip_sr;
  if (deliv) *deliv = s_ci_skip_deliv;
  if (enter) *enter = s_ci_enter;
}

int32_t overlay_loader_call_unit_depth(void) { return g_call_unit_depth; }

static int s_unit_defer = -1;

int overlay_unit_defer_enabled(void) {
  if (s_unit_defer < 0) {
    psx_env_on_reset([] { s_unit_defer = -1; });
    const char *v = psx_env(PSX_ENV_OVERLAY_UNIT_DEFER);
    s_unit_defer = !(v && (v[0] == '0' || v[0] == 'n' || v[0] == 'N'));
  }
  return s_unit_defer;
}

void overlay_irq_gate_reset(void) {
  s_suppress_irq = 0;
  s_irq_ratelimit = s_irq_callcount = s_irq_budget_cycles = 0;
  s_irq_suppressed = 0;
  s_irq_last_check_cycle = ~0ull;
  s_irq_suppress_cdrom_only = s_irq_defer_cdrom = s_irq_post_dispatch_pump = 0;
  s_ci_enter = s_ci_skip_unit = s_ci_skip_supp = s_ci_skip_none = s_ci_skip_sr = s_ci_skip_deliv = 0;
  g_overlay_shadow_active = 0;
  s_cdrom_hidden = 0;
  g_native_bad_entry = 0;
  s_bad_entry_count = s_bad_entry_owner = s_bad_entry_pc = 0;
}

}  // extern "C"
