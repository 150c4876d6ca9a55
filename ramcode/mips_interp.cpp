// The MIPS R3000A interpreter. Every instruction goes through the same prologue as translated
// code (execution bitmaps, instruction cache, the cycle step with its register mask) and then
// its semantics; loads take the core's timed loads, which do the step themselves. Calls (JAL,
// JALR) hand over to the call protocol of ramcode/interp_calls.
#include "ramcode/mips_interp.h"

#include <cstring>

#include "core/cpu/interrupt_delivery.h"
#include "core/bus/memory.h"
#include "core/gte/pgxp.h"
#include "core/cpu/psx_icache.h"
#include "core/cpu/traps.h"
#include "gpu/gpu_widescreen.h"
#include "ramcode/dirty_ram.h"
#include "ramcode/interp_calls.h"
#include "ramcode/lockstep.h"
#include "ramcode/ws_sites.h"

extern "C" {
int32_t g_unsupported_seen;
uint32_t g_unsupported_pc;
uint32_t g_unsupported_insn;
const char *g_unsupported_reason;
}

namespace {

// ---- the kernel-area delayed load ----------------------------------------------------------

int32_t s_ld_pend_armed;
int32_t s_ld_pend_age; // 0 until the instruction after the load has completed
uint32_t s_ld_pend_rt;
uint32_t s_ld_pend_val;

// Raised by every exception an instruction takes, so that a branch can tell its delay slot
// raised one.
int32_t s_exception_raised;

// Where the next delay slot runs from instead of the word after its branch, 0 for there: the
// instruction at a taken branch's target while the branch in that branch's slot runs.
uint32_t s_slot_at;

// ---- register roles ------------------------------------------------------------------------

enum : uint8_t { RS = 1, RT = 2, RD = 4, RA31 = 8 };

constexpr uint8_t kSpecialRoles[64] = {
    /* 00 SLL */ RT | RD, 0, /* SRL */ RT | RD, /* SRA */ RT | RD,
    /* 04 SLLV */ RS | RT | RD, 0, /* SRLV */ RS | RT | RD, /* SRAV */ RS | RT | RD,
    /* 08 JR */ RS | RD, /* JALR */ RS | RD, 0, 0, /* SYSCALL */ 0, /* BREAK */ 0, 0, 0,
    /* 10 MFHI */ RD, /* MTHI */ RS, /* MFLO */ RD, /* MTLO */ RS, 0, 0, 0, 0,
    /* 18 MULT..DIVU */ RS | RT, RS | RT, RS | RT, RS | RT, 0, 0, 0, 0,
    /* 20 ADD..NOR */ 7, 7, 7, 7, 7, 7, 7, 7,
    /* 28 */ 0, 0, /* SLT */ 7, /* SLTU */ 7, 0, 0, 0, 0,
    /* 30 */ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};

constexpr uint8_t kOpRoles[64] = {
    /* 00 */ 0, /* REGIMM */ RS, /* J */ 0, /* JAL */ RA31, /* BEQ */ RS | RT, /* BNE */ RS | RT,
    /* BLEZ */ RS, /* BGTZ */ RS,
    /* 08 ADDI..XORI */ RS | RT, RS | RT, RS | RT, RS | RT, RS | RT, RS | RT, RS | RT, /* LUI */ RT,
    /* 10 COPn */ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    /* 20 LB..LWR */ RS, RS, RS, RS, RS, RS, RS, 0,
    /* 28 SB SH SWL SW */ RS | RT, RS | RT, RS | RT, RS | RT, 0, 0, /* SWR */ RS | RT, 0,
    /* 30 LWCn, SWCn */ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};

inline uint32_t f_rs(uint32_t w) { return (w >> 21) & 31u; }
inline uint32_t f_rt(uint32_t w) { return (w >> 16) & 31u; }
inline uint32_t f_rd(uint32_t w) { return (w >> 11) & 31u; }
inline uint32_t f_sa(uint32_t w) { return (w >> 6) & 31u; }
inline uint32_t f_imm(uint32_t w) { return w & 0xFFFFu; }
inline uint32_t f_simm(uint32_t w) { return (uint32_t)(int32_t)(int16_t)(w & 0xFFFFu); }

inline uint32_t role_mask(uint32_t roles, uint32_t w) {
  uint32_t m = 0;
  if (roles & RS) m |= 1u << f_rs(w);
  if (roles & RT) m |= 1u << f_rt(w);
  if (roles & RD) m |= 1u << f_rd(w);
  if (roles & RA31) m |= 1u << 31;
  return m;
}

inline uint32_t insn_mask(uint32_t w) {
  const uint32_t op = w >> 26;
  if (op == 0) return role_mask(kSpecialRoles[w & 63u], w);
  uint32_t roles = kOpRoles[op];
  if (op == 1 && (f_rt(w) & 0x1Eu) == 0x10u) roles |= RA31; // BLTZAL, BGEZAL
  return role_mask(roles, w);
}

// The instruction step; a lockstep replay charges nothing.
inline void step(CPUState *cpu, uint32_t mask) {
  if (PSX_LIKELY(!g_ls_replay_active)) {
    psx_cyc_step(cpu, mask);
    return;
  }
  uint8_t *cd = &cpu->load_countdown[cpu->interlock_reg];
  if (*cd) --*cd;
  psx_cyc_clear_named(cpu, mask);
  const uint32_t p = cpu->pending_load_target;
  cpu->load_countdown[p] = (uint8_t)cpu->pending_load_delay;
  cpu->interlock_reg = (uint8_t)(cpu->interlock_reg | (p & 31u));
  cpu->last_load_target = (uint8_t)p;
  cpu->pending_load_target = (uint8_t)PSX_NO_LOAD;
}

inline void mark_executed(uint32_t pc) {
  const uint32_t phys = pc & 0x1FFFFCu;
  uint32_t &w = g_dirty_ram_exec_pc_bitmap[phys >> 7];
  const uint32_t bit = 1u << ((phys >> 2) & 31u);
  if (!(w & bit)) {
    w |= bit;
    g_dirty_ram_exec_page_bitmap[phys >> 17] |= 1u << ((phys >> 12) & 31u);
  }
}

int32_t unsupported(uint32_t pc, uint32_t w, const char *reason) {
  ++g_dirty_ram_aborts;
  g_unsupported_seen = 1;
  g_unsupported_pc = pc;
  g_unsupported_insn = w;
  g_unsupported_reason = reason;
  return 1;
}

// The exception an instruction at pc raises (the core's, as translated code takes it); 1.
int32_t raise(CPUState *cpu, uint32_t code, uint32_t pc, uint32_t ce = 0) {
  psx_take_exception(cpu, code, pc, ce);
  s_exception_raised = 1;
  return 1;
}

// Address error: code 4 for loads and fetches, 5 for stores; BadVaddr is the address.
int32_t address_error(CPUState *cpu, uint32_t pc, uint32_t addr, uint32_t code) {
  cpu->cop0[PSX_COP0_BADVADDR] = addr;
  return raise(cpu, code, pc);
}
constexpr uint32_t kExcLoad = PSX_EXC_ADEL, kExcStore = PSX_EXC_ADES;

// A word this CPU does not execute here: the reserved-instruction or coprocessor-unusable
// exception it raises.
int32_t reserved(CPUState *cpu, uint32_t pc, uint32_t w) {
  const uint32_t f = psx_instruction_fault(w, cpu->cop0[PSX_COP0_SR]);
  return f ? raise(cpu, f & 0xFFu, pc, f >> 8) : unsupported(pc, w, "decoded but not executed");
}

// The fetch at a pc outside RAM: an address error when misaligned, a bus error where no memory
// answers; 1 when it raised one.
int32_t fetch_fault(CPUState *cpu, uint32_t pc) {
  if (pc & 3u) return address_error(cpu, pc, pc, kExcLoad);
  if (psx_fetch_bus_error(pc)) return raise(cpu, PSX_EXC_IBE, pc);
  return 0;
}

// Signed overflow of ADD, ADDI or SUB: the exception (the destination is not written).
int32_t overflow(CPUState *cpu, uint32_t pc) { return raise(cpu, PSX_EXC_OV, pc); }
inline bool add_overflows(uint32_t a, uint32_t b, uint32_t r) { return ((a ^ r) & (b ^ r)) >> 31; }
inline bool sub_overflows(uint32_t a, uint32_t b, uint32_t r) { return ((a ^ b) & (a ^ r)) >> 31; }

inline bool is_transfer_word(uint32_t w) {
  const uint32_t op = w >> 26;
  return (op >= 1 && op <= 7) || (op == 0 && ((w & 63u) == 0x08u || (w & 63u) == 0x09u));
}

// Runs the delay slot at slot for the branch at branch_pc; 1 when the slot raised an exception,
// which then takes the place of the branch: EPC is the branch and CAUSE.BD is set, as on the
// hardware.
int32_t run_slot_at(CPUState *cpu, uint32_t branch_pc, uint32_t slot) {
  s_exception_raised = 0;
  exec_delay_slot(cpu, slot);
  if (PSX_LIKELY(!s_exception_raised)) return 0;
  s_exception_raised = 0;
  cpu->cop0[PSX_COP0_EPC] = branch_pc;
  cpu->cop0[PSX_COP0_CAUSE] |= PSX_CAUSE_BD;
  return 1;
}

// A branch or jump in the delay slot of the transfer at pc, as the CPU runs it: when the first
// one is taken, the second runs with the instruction at the first one's target as its own delay
// slot, then goes to its target or to the instruction after that one; when it is not taken, the
// second runs at its own address as a branch with its own slot. A third transfer in that slot
// runs at its own address too.
int32_t slot_branch(CPUState *cpu, uint32_t slot, uint32_t w, bool taken, uint32_t target) {
  if (!taken || s_slot_at) {
    s_slot_at = 0;
    cpu->pc = slot;
    return 1;
  }
  s_slot_at = target;
  uint32_t next = slot + 4;
  const int32_t res = exec_one_fetched(cpu, slot, w, &next);
  s_slot_at = 0;
  if (!res) cpu->pc = next; // a call in the slot that has returned
  return 1;
}

// The delay slot of the transfer at pc (the next word, or the target of the branch whose slot
// holds this transfer), then its successor: target when taken, else the word after the slot.
int32_t slot_then(CPUState *cpu, uint32_t pc, bool taken, uint32_t target) {
  const uint32_t slot = s_slot_at ? s_slot_at : pc + 4;
  const uint32_t w = mips_interp_fetch(slot);
  if (PSX_UNLIKELY(is_transfer_word(w))) return slot_branch(cpu, slot, w, taken, target);
  s_slot_at = 0;
  if (run_slot_at(cpu, pc, slot)) return 1;
  cpu->pc = taken ? target : slot + 4;
  return 1;
}

// The slot of a call at pc; 1 with cpu->pc set when control does not go on into the callee as a
// call (an exception, or a transfer in the slot, after which the jump is a plain transfer).
int32_t call_slot(CPUState *cpu, uint32_t pc, uint32_t target) {
  const uint32_t slot = s_slot_at ? s_slot_at : pc + 4;
  const uint32_t w = mips_interp_fetch(slot);
  if (PSX_UNLIKELY(is_transfer_word(w))) return slot_branch(cpu, slot, w, true, target);
  s_slot_at = 0;
  return run_slot_at(cpu, pc, slot);
}

// ---- widescreen sites ------------------------------------------------------------------------

enum : uint32_t {
  WS_NEGSUB = 1u << 0,
  WS_ASPECT = 1u << 1,
  WS_KEEP = 1u << 2,
  WS_ANGLE = 1u << 3,
  WS_BIAS = 1u << 4,
  WS_DEPTH = 1u << 5,
  WS_SLTI_LOWER = 1u << 6,
  WS_SLTI = 1u << 7,
  WS_VXRANGE = 1u << 8,
  WS_RANGE = 1u << 9,
  WS_SIGNED_X = 1u << 10,
  WS_PLANE_NX = 1u << 11,
  WS_XCLIP = 1u << 12,
  WS_BACKDROP_X = 1u << 13,
  WS_AUTO = 1u << 14, // automatic cull candidate (auto cull on; SLTI/SLTIU against a width)
};

int32_t s_ws_active;
int32_t s_ws_backdrop; // the backdrop bound hooks may rewrite ADDU, OR, ADDI and ADDIU
uint32_t s_ws_gen = 1;

struct WsSiteEntry {
  uint32_t pc, word, gen, mask;
};
constexpr uint32_t kWsCacheSize = 16384;
WsSiteEntry s_ws_cache[kWsCacheSize];

uint32_t ws_classify(CPUState *cpu, uint32_t pc, uint32_t w) {
  uint32_t m = 0;
  const uint32_t op = w >> 26;
  if (op == 0) {
    const uint32_t fn = w & 63u;
    if ((fn == 0x22 || fn == 0x23) && psx_ws_is_cull_negsub_site(pc)) m |= WS_NEGSUB;
    if (fn == 0x2A && psx_ws_aspect_cone_site(cpu, pc, w, 0, nullptr)) m |= WS_ASPECT;
    if ((fn == 0x2A || fn == 0x2B) && psx_ws_cull_keep_site(pc, w, 0, nullptr)) m |= WS_KEEP;
  } else if (op == 1) {
    if (f_rt(w) == 0 && psx_ws_auto_cull_on()) m |= WS_AUTO;
  } else if (op == 0x08 || op == 0x09) {
    if (psx_ws_angle_site(pc, w, nullptr)) m |= WS_ANGLE;
    if (psx_ws_is_cull_bias_site(pc)) m |= WS_BIAS;
  } else if (op == 0x0A || op == 0x0B) {
    if (op == 0x0A && psx_ws_aspect_cone_site(cpu, pc, w, 0, nullptr)) m |= WS_ASPECT;
    if (psx_ws_cull_keep_site(pc, w, 0, nullptr)) m |= WS_KEEP;
    if (psx_ws_is_cull_depth_site(pc)) m |= WS_DEPTH;
    if (op == 0x0A && psx_ws_is_cull_slti_lower_site(pc)) m |= WS_SLTI_LOWER;
    if (op == 0x0A && psx_ws_is_cull_slti_site(pc)) m |= WS_SLTI;
    if (op == 0x0B && psx_ws_is_cull_vxrange_site(pc)) m |= WS_VXRANGE;
    if (op == 0x0B && psx_ws_is_cull_range_site(pc)) m |= WS_RANGE;
    if (psx_ws_auto_cull_on() && psx_ws_is_cull_w_imm((int32_t)(int16_t)f_imm(w))) m |= WS_AUTO;
  } else if (op == 0x0F) {
    if (psx_ws_is_signed_x_bound_site(pc, w)) m |= WS_SIGNED_X;
  } else if (op == 0x23) {
    if (psx_ws_is_cull_plane_nx_site(pc)) m |= WS_PLANE_NX;
    if (psx_ws_is_cull_xclip_load_site(pc)) m |= WS_XCLIP;
  } else if (op == 0x29) {
    if (psx_ws_is_backdrop_site(pc)) m |= WS_BACKDROP_X;
  }
  return m;
}

// The widescreen sites of the instruction at pc: one compare once classified.
inline uint32_t ws_sites(CPUState *cpu, uint32_t pc, uint32_t w) {
  if (PSX_LIKELY(!s_ws_active)) return 0;
  WsSiteEntry &e = s_ws_cache[(pc >> 2) & (kWsCacheSize - 1)];
  if (e.pc != pc || e.word != w || e.gen != s_ws_gen) {
    e.pc = pc;
    e.word = w;
    e.gen = s_ws_gen;
    e.mask = ws_classify(cpu, pc, w);
  }
  return e.mask;
}

// The backdrop bound rewrite of an ADDU, OR, ADDI or ADDIU; 1 when it replaced the instruction.
int32_t ws_backdrop_rewrite(CPUState *cpu, uint32_t pc, uint32_t w) {
  if (!psx_ws_backdrop_preload()) return 0;
  int32_t v = 0;
  const int32_t kind = ws_backdrop_site(pc, &v);
  if (kind != 1 && kind != 2) return 0;
  uint32_t *r = cpu->gpr;
  uint32_t x, dest;
  if ((w >> 26) == 0) {
    x = f_rt(w) ? r[f_rt(w)] : r[f_rs(w)];
    dest = f_rd(w);
  } else {
    x = r[f_rs(w)] + f_simm(w);
    dest = f_rt(w);
  }
  g_ws_bd_from_interp = 1;
  const int32_t res = psx_ws_backdrop_value((int32_t)x, kind == 2, v);
  r[dest] = (uint32_t)res;
  r[0] = 0;
  const uint32_t ext = r[23] & 0xFFFFu;
  const uint32_t cam = cpu->read32(0x1F800174u) >> 16;
  const uint32_t cnt = (cpu->read32((r[16] + 3u) & ~3u) >> (((r[16] + 3u) & 3u) * 8u)) & 0xFFu;
  psx_ws_backdrop_ring_note(pc, kind, v, (int32_t)x, res, (int32_t)ext, (int32_t)cam, (int32_t)cnt, r[20], r[16]);
  if (ext >= 1 && ext <= 256) {
    g_ws_backdrop_lo = r[20];
    g_ws_backdrop_hi = r[20] + cpu->read32(r[20] + 4u * ext) + 1024u;
  }
  return 1;
}

// ---- semantics -----------------------------------------------------------------------------

inline int32_t transfer(CPUState *cpu, uint32_t target) {
  cpu->pc = target;
  return 1;
}

// MULT, MULTU, DIV, DIVU (SPECIAL function fn): HI, LO and the cycle they are ready at.
PSX_HELPER void exec_muldiv(CPUState *cpu, uint32_t fn, uint32_t a, uint32_t b) {
  switch (fn) {
  case 0x18: {
    const uint64_t p = (uint64_t)((int64_t)(int32_t)a * (int32_t)b);
    cpu->lo = (uint32_t)p;
    cpu->hi = (uint32_t)(p >> 32);
    psx_muldiv_set(cpu, psx_mult_latency_s(a));
    return;
  }
  case 0x19: {
    const uint64_t p = (uint64_t)a * b;
    cpu->lo = (uint32_t)p;
    cpu->hi = (uint32_t)(p >> 32);
    psx_muldiv_set(cpu, psx_mult_latency_u(a));
    return;
  }
  case 0x1A:
    if (b == 0) {
      cpu->lo = (int32_t)a < 0 ? 1u : 0xFFFFFFFFu;
      cpu->hi = a;
    } else if (a == 0x80000000u && b == 0xFFFFFFFFu) {
      cpu->lo = 0x80000000u;
      cpu->hi = 0;
    } else {
      cpu->lo = (uint32_t)((int32_t)a / (int32_t)b);
      cpu->hi = (uint32_t)((int32_t)a % (int32_t)b);
    }
    psx_muldiv_set(cpu, PSX_DIV_LATENCY);
    return;
  default:
    if (b == 0) {
      cpu->lo = 0xFFFFFFFFu;
      cpu->hi = a;
    } else {
      cpu->lo = a / b;
      cpu->hi = a % b;
    }
    psx_muldiv_set(cpu, PSX_DIV_LATENCY);
    return;
  }
}

int32_t exec_special(CPUState *cpu, uint32_t pc, uint32_t w, uint32_t *next) {
  uint32_t *r = cpu->gpr;
  const uint32_t rs = f_rs(w), rt = f_rt(w), rd = f_rd(w);
  const uint32_t a = r[rs], b = r[rt];
  uint32_t v;
  switch (w & 63u) {
  case 0x00: v = b << f_sa(w); break;
  case 0x02: v = b >> f_sa(w); break;
  case 0x03: v = (uint32_t)((int32_t)b >> f_sa(w)); break;
  case 0x04: v = b << (a & 31u); break;
  case 0x06: v = b >> (a & 31u); break;
  case 0x07: v = (uint32_t)((int32_t)b >> (a & 31u)); break;
  case 0x08: // JR: a misaligned target faults at its fetch
    return slot_then(cpu, pc, true, a);
  case 0x09: { // JALR
    const uint32_t link = rd ? rd : 31u;
    r[link] = pc + 8;
    r[0] = 0;
    if (call_slot(cpu, pc, a)) return 1;
    if (a & 3u) return transfer(cpu, a); // the fetch there faults
    return interp_call(cpu, pc, a, 1, link, next);
  }
  case 0x0C: { // SYSCALL
    cpu->pc = pc;
    if (psx_syscall(cpu, w >> 6)) return 1;
    cpu->pc = 0;
    return 0;
  }
  case 0x0D: // BREAK
    psx_break(cpu, w >> 6, pc);
    s_exception_raised = 1;
    return 1;
  case 0x10:
    psx_muldiv_stall(cpu);
    v = cpu->hi;
    r[rd] = v;
    r[0] = 0;
    if (g_pgxp_active) psx_pgxp_alu(cpu, w, v, cpu->hi, 0);
    return 0;
  case 0x12:
    psx_muldiv_stall(cpu);
    v = cpu->lo;
    r[rd] = v;
    r[0] = 0;
    if (g_pgxp_active) psx_pgxp_alu(cpu, w, v, cpu->lo, 0);
    return 0;
  case 0x11:
    cpu->hi = a;
    if (g_pgxp_active) psx_pgxp_alu(cpu, w, a, a, 0);
    return 0;
  case 0x13:
    cpu->lo = a;
    if (g_pgxp_active) psx_pgxp_alu(cpu, w, a, a, 0);
    return 0;
  case 0x18:
  case 0x19:
  case 0x1A:
  case 0x1B:
    exec_muldiv(cpu, w & 63u, a, b);
    if (g_pgxp_active) psx_pgxp_muldiv(cpu, w, cpu->hi, cpu->lo);
    return 0;
  case 0x20:
  case 0x21:
    if ((w & 1u) && PSX_UNLIKELY(s_ws_backdrop) && ws_backdrop_rewrite(cpu, pc, w)) return 0;
    v = a + b;
    if (!(w & 1u) && add_overflows(a, b, v)) return overflow(cpu, pc);
    r[rd] = v;
    r[0] = 0;
    if (g_pgxp_active) psx_pgxp_alu(cpu, w, v, a, b);
    return 0;
  case 0x22:
  case 0x23:
    v = a - b;
    if (!(w & 1u) && sub_overflows(a, b, v)) return overflow(cpu, pc);
    if (rs == 0 && (ws_sites(cpu, pc, w) & WS_NEGSUB)) v = (uint32_t)(-psx_ws_x_margin()) - b;
    r[rd] = v;
    r[0] = 0;
    if (g_pgxp_active) psx_pgxp_alu(cpu, w, v, a, b);
    return 0;
  case 0x24: v = a & b; r[rd] = v; r[0] = 0; return 0;
  case 0x25:
    if (PSX_UNLIKELY(s_ws_backdrop) && ws_backdrop_rewrite(cpu, pc, w)) return 0;
    v = a | b;
    r[rd] = v;
    r[0] = 0;
    if (g_pgxp_active) psx_pgxp_alu(cpu, w, v, a, b);
    return 0;
  case 0x26: v = a ^ b; r[rd] = v; r[0] = 0; return 0;
  case 0x27: v = ~(a | b); r[rd] = v; r[0] = 0; return 0;
  case 0x2A: {
    int32_t res = (int32_t)a < (int32_t)b;
    if (const uint32_t s = ws_sites(cpu, pc, w)) {
      int32_t out = res;
      if ((s & WS_ASPECT) && psx_ws_aspect_cone_site(cpu, pc, w, res, &out)) res = out;
      else if ((s & WS_KEEP) && psx_ws_cull_keep_site(pc, w, res, &out)) res = out;
    }
    r[rd] = (uint32_t)res;
    r[0] = 0;
    return 0;
  }
  case 0x2B: {
    int32_t res = a < b;
    if (ws_sites(cpu, pc, w) & WS_KEEP) {
      int32_t out = res;
      if (psx_ws_cull_keep_site(pc, w, res, &out)) res = out;
    }
    r[rd] = (uint32_t)res;
    r[0] = 0;
    return 0;
  }
  default: return reserved(cpu, pc, w);
  }
  // the shifts
  r[rd] = v;
  r[0] = 0;
  if (g_pgxp_active) psx_pgxp_alu(cpu, w, v, b, (w & 4u) ? a : f_sa(w));
  return 0;
}

int32_t exec_branch(CPUState *cpu, uint32_t pc, uint32_t w, int32_t taken) {
  return slot_then(cpu, pc, taken != 0, pc + 4 + (f_simm(w) << 2));
}

int32_t exec_regimm(CPUState *cpu, uint32_t pc, uint32_t w) {
  const uint32_t rt = f_rt(w);
  const int32_t a = (int32_t)cpu->gpr[f_rs(w)];
  int32_t taken;
  switch (rt) {
  case 0x00:
    taken = a < 0;
    if ((ws_sites(cpu, pc, w) & WS_AUTO) && ws_bltz_cull_site(pc)) taken = psx_ws_cull_bltz(a) != 0;
    break;
  default: taken = (rt & 1u) ? a >= 0 : a < 0; break; // bit 0 picks BGEZ; the rest only links
  }
  if ((rt & 0x1Eu) == 0x10u) cpu->gpr[31] = pc + 8;
  return exec_branch(cpu, pc, w, taken);
}

int32_t exec_cop0(CPUState *cpu, uint32_t pc, uint32_t w) {
  uint32_t *c0 = cpu->cop0;
  const uint32_t rt = f_rt(w), rd = f_rd(w);
  if (PSX_UNLIKELY(psx_instruction_fault(w, c0[PSX_COP0_SR]))) return reserved(cpu, pc, w);
  switch (f_rs(w)) {
  case 0x00:
    cpu->gpr[rt] = c0[rd];
    cpu->gpr[0] = 0;
    cpu->pending_load_delay = 0;
    cpu->pending_load_target = (uint8_t)rt;
    return 0;
  case 0x04: {
    const uint32_t v = cpu->gpr[rt];
    if (rd == PSX_COP0_CAUSE)
      c0[rd] = (c0[rd] & ~0x300u) | (v & 0x300u);
    else
      c0[rd] = v;
    if ((rd == PSX_COP0_SR || rd == PSX_COP0_CAUSE) &&
        (c0[PSX_COP0_SR] & c0[PSX_COP0_CAUSE] & 0x300u) && (c0[PSX_COP0_SR] & 1u)) {
      // A software interrupt became deliverable.
      const uint32_t resume = pc + 4;
      cpu->pc = resume;
      g_dirty_safe_resume_pc = resume;
      psx_check_interrupts(cpu);
      g_dirty_safe_resume_pc = 0;
      if (cpu->pc != 0 && cpu->pc != resume) return 1;
      cpu->pc = 0;
    }
    return 0;
  }
  default: { // RFE (the fault test let no other command through)
    const uint32_t sr = c0[PSX_COP0_SR];
    c0[PSX_COP0_SR] = (sr & ~0xFu) | ((sr >> 2) & 0xFu);
    psx_rfe_mark_escape();
    return 0;
  }
  }
}

int32_t exec_cop2(CPUState *cpu, uint32_t pc, uint32_t w) {
  // Without CU2 every COP2 word is unusable; with it, the undefined ones reach the default.
  if (PSX_UNLIKELY(!(cpu->cop0[PSX_COP0_SR] & (1u << 30)))) return reserved(cpu, pc, w);
  if (w & (1u << 25)) {
    gte_execute(cpu, w & 0x1FFFFFFu);
    return 0;
  }
  const uint32_t rt = f_rt(w), rd = f_rd(w);
  switch (f_rs(w)) {
  case 0x00:
  case 0x02: {
    psx_gte_read(cpu, rt);
    const uint32_t v = f_rs(w) ? gte_read_ctrl(cpu, rd) : gte_read_data(cpu, rd);
    cpu->gpr[rt] = v;
    cpu->gpr[0] = 0;
    if (g_pgxp_active) psx_pgxp_cop2(cpu, w, v, 0);
    return 0;
  }
  case 0x04: {
    const uint32_t v = cpu->gpr[rt];
    psx_gte_stall(cpu);
    gte_write_data(cpu, rd, v);
    if (g_pgxp_active) psx_pgxp_cop2(cpu, w, v, 0);
    return 0;
  }
  case 0x06:
    psx_gte_stall(cpu);
    gte_write_ctrl(cpu, rd, cpu->gpr[rt]);
    return 0;
  default: return reserved(cpu, pc, w);
  }
}

int32_t exec_load(CPUState *cpu, uint32_t pc, uint32_t w) {
  uint32_t *r = cpu->gpr;
  const uint32_t rt = f_rt(w);
  const uint32_t addr = r[f_rs(w)] + f_simm(w);
  const uint32_t mask = 1u << f_rs(w);
  uint32_t v;
  switch (w >> 26) {
  case 0x20: v = (uint32_t)(int32_t)(int8_t)psx_cyc_load_byte(cpu, addr, rt, mask); break;
  case 0x24: v = psx_cyc_load_byte(cpu, addr, rt, mask) & 0xFFu; break;
  case 0x21:
  case 0x25:
    if (addr & 1u) return address_error(cpu, pc, addr, kExcLoad);
    v = psx_cyc_load_half(cpu, addr, rt, mask) & 0xFFFFu;
    if ((w >> 26) == 0x21) v = (uint32_t)(int32_t)(int16_t)v;
    break;
  case 0x23:
    if (addr & 3u) return address_error(cpu, pc, addr, kExcLoad);
    v = psx_cyc_load_word(cpu, addr, rt, mask);
    if (const uint32_t s = ws_sites(cpu, pc, w)) {
      if (s & WS_PLANE_NX) v = (uint32_t)psx_ws_plane_nx((int32_t)v);
      if (s & WS_XCLIP) v = (uint32_t)psx_ws_xclip_bound((int32_t)v);
    }
    break;
  case 0x22: { // LWL
    const uint32_t m = psx_cyc_load_word(cpu, addr & ~3u, rt, mask), o = r[rt];
    switch (addr & 3u) {
    case 0: v = (o & 0x00FFFFFFu) | (m << 24); break;
    case 1: v = (o & 0x0000FFFFu) | (m << 16); break;
    case 2: v = (o & 0x000000FFu) | (m << 8); break;
    default: v = m; break;
    }
    break;
  }
  default: { // 0x26 LWR
    const uint32_t m = psx_cyc_load_word(cpu, addr & ~3u, rt, mask), o = r[rt];
    switch (addr & 3u) {
    case 0: v = m; break;
    case 1: v = (o & 0xFF000000u) | (m >> 8); break;
    case 2: v = (o & 0xFFFF0000u) | (m >> 16); break;
    default: v = (o & 0xFFFFFF00u) | (m >> 24); break;
    }
    break;
  }
  }
  r[rt] = v;
  r[0] = 0;
  if (g_pgxp_active) psx_pgxp_load(cpu, w, addr, v);
  return 0;
}

int32_t exec_store(CPUState *cpu, uint32_t pc, uint32_t w) {
  const uint32_t *r = cpu->gpr;
  const uint32_t addr = r[f_rs(w)] + f_simm(w);
  const uint32_t v = r[f_rt(w)];
  switch (w >> 26) {
  case 0x28: // the register whole on the bus, as a narrow store drives it
    g_debug_last_store_pc = pc;
    cpu->write8(addr, v);
    break;
  case 0x29: {
    if (addr & 1u) return address_error(cpu, pc, addr, kExcStore);
    uint32_t h = v;
    if (ws_sites(cpu, pc, w) & WS_BACKDROP_X) h = (uint32_t)psx_ws_backdrop_x((int32_t)(h & 0xFFFFu)) & 0xFFFFu;
    g_debug_last_store_pc = pc;
    cpu->write16(addr, h);
    break;
  }
  case 0x2B:
    if (addr & 3u) return address_error(cpu, pc, addr, kExcStore);
    g_debug_last_store_pc = pc;
    cpu->write32(addr, v);
    break;
  case 0x2A: { // SWL
    const uint32_t al = addr & ~3u, m = cpu->read32(al);
    uint32_t n;
    switch (addr & 3u) {
    case 0: n = (m & 0xFFFFFF00u) | (v >> 24); break;
    case 1: n = (m & 0xFFFF0000u) | (v >> 16); break;
    case 2: n = (m & 0xFF000000u) | (v >> 8); break;
    default: n = v; break;
    }
    g_debug_last_store_pc = pc;
    cpu->write32(al, n);
    break;
  }
  default: { // 0x2E SWR
    const uint32_t al = addr & ~3u, m = cpu->read32(al);
    uint32_t n;
    switch (addr & 3u) {
    case 0: n = v; break;
    case 1: n = (m & 0x000000FFu) | (v << 8); break;
    case 2: n = (m & 0x0000FFFFu) | (v << 16); break;
    default: n = (m & 0x00FFFFFFu) | (v << 24); break;
    }
    g_debug_last_store_pc = pc;
    cpu->write32(al, n);
    break;
  }
  }
  if (g_pgxp_active) psx_pgxp_store(cpu, w, addr, v);
  return 0;
}

int32_t exec_imm(CPUState *cpu, uint32_t pc, uint32_t w) {
  uint32_t *r = cpu->gpr;
  const uint32_t op = w >> 26, rt = f_rt(w);
  const uint32_t a = r[f_rs(w)];
  uint32_t v;
  switch (op) {
  case 0x08:
  case 0x09: {
    if (PSX_UNLIKELY(s_ws_backdrop) && ws_backdrop_rewrite(cpu, pc, w)) return 0;
    v = a + f_simm(w);
    if (op == 0x08 && add_overflows(a, f_simm(w), v)) return overflow(cpu, pc);
    if (const uint32_t s = ws_sites(cpu, pc, w)) {
      int32_t out = 0;
      if ((s & WS_ANGLE) && psx_ws_angle_site(pc, w, &out))
        v = (uint32_t)out;
      else if (s & WS_BIAS)
        v += (uint32_t)psx_ws_activation_margin();
    }
    r[rt] = v;
    r[0] = 0;
    if (g_pgxp_active) psx_pgxp_alu(cpu, w, v, a, f_simm(w));
    return 0;
  }
  case 0x0A: {
    const int32_t imm = (int32_t)f_simm(w);
    int32_t res = (int32_t)a < imm;
    if (const uint32_t s = ws_sites(cpu, pc, w)) {
      int32_t out = res;
      if ((s & WS_ASPECT) && psx_ws_aspect_cone_site(cpu, pc, w, res, &out)) res = out;
      else if ((s & WS_KEEP) && psx_ws_cull_keep_site(pc, w, res, &out)) res = out;
      else if (s & WS_DEPTH) res = (int32_t)a < psx_ws_depth_bound(imm);
      else if (s & WS_SLTI_LOWER) res = psx_ws_cull_slti_lower((int32_t)a, imm) != 0;
      else if (s & WS_SLTI) res = psx_ws_cull_slti((int32_t)a, imm) != 0;
      else if ((s & WS_AUTO) && ws_cull_site(pc)) res = psx_ws_cull_slti((int32_t)a, imm) != 0;
    }
    r[rt] = (uint32_t)res;
    r[0] = 0;
    return 0;
  }
  case 0x0B: {
    const uint32_t imm = f_simm(w);
    int32_t res = a < imm;
    if (const uint32_t s = ws_sites(cpu, pc, w)) {
      int32_t out = res;
      if ((s & WS_KEEP) && psx_ws_cull_keep_site(pc, w, res, &out)) res = out;
      else if (s & WS_DEPTH) res = a < (uint32_t)psx_ws_depth_bound((int32_t)imm);
      else if (s & WS_VXRANGE) res = psx_ws_cull_vxrange((int32_t)a, (int32_t)imm) != 0;
      else if (s & WS_RANGE) res = a < imm + 2u * (uint32_t)psx_ws_activation_margin();
      else if ((s & WS_AUTO) && ws_cull_site(pc)) res = psx_ws_cull_sltiu((int32_t)a, imm) != 0;
    }
    r[rt] = (uint32_t)res;
    r[0] = 0;
    return 0;
  }
  case 0x0C: v = a & f_imm(w); r[rt] = v; r[0] = 0; return 0;
  case 0x0D:
    v = a | f_imm(w);
    r[rt] = v;
    r[0] = 0;
    if (g_pgxp_active) psx_pgxp_alu(cpu, w, v, a, f_imm(w));
    return 0;
  case 0x0E: v = a ^ f_imm(w); r[rt] = v; r[0] = 0; return 0;
  default: // 0x0F LUI
    v = f_imm(w) << 16;
    if (ws_sites(cpu, pc, w) & WS_SIGNED_X) v = (uint32_t)psx_ws_player_x_bound((int32_t)v);
    r[rt] = v;
    r[0] = 0;
    if (g_pgxp_active) psx_pgxp_alu(cpu, w, v, 0, 0);
    return 0;
  }
}

int32_t exec_gte_memory(CPUState *cpu, uint32_t pc, uint32_t w) {
  const uint32_t addr = cpu->gpr[f_rs(w)] + f_simm(w), rt = f_rt(w);
  if (PSX_UNLIKELY(!(cpu->cop0[PSX_COP0_SR] & (1u << 30)))) return reserved(cpu, pc, w);
  if (addr & 3u) return address_error(cpu, pc, addr, (w >> 26) == 0x32 ? kExcLoad : kExcStore);
  psx_gte_stall(cpu);
  if ((w >> 26) == 0x32) {
    const uint32_t v = psx_cyc_lwc2_read(cpu, addr);
    gte_write_data(cpu, rt, v);
    if (g_pgxp_active) psx_pgxp_cop2(cpu, w, v, addr);
    return 0;
  }
  const uint32_t v = gte_read_data(cpu, rt);
  g_debug_last_store_pc = pc;
  cpu->write32(addr, v);
  gte_precision_store_word(addr, rt);
  if (g_pgxp_active) psx_pgxp_cop2(cpu, w, v, addr);
  return 0;
}

inline bool in_kernel_area(uint32_t pc) {
  const uint32_t phys = pc & 0x1FFFFFFFu;
  return phys < 0x10000u || phys - 0x1FC00000u < 0x80000u;
}

inline void ld_pend_write(uint32_t *gpr) {
  if (s_ld_pend_rt) gpr[s_ld_pend_rt] = s_ld_pend_val;
  gpr[0] = 0;
  s_ld_pend_armed = 0;
}

// The general register an instruction writes (0 for none), as far as the load delay needs it.
inline uint32_t written_reg(uint32_t w) {
  const uint32_t op = w >> 26;
  if (op == 0) {
    const uint32_t fn = w & 63u;
    const bool writes_rd = fn <= 0x07u ? fn != 0x01u && fn != 0x05u
                                       : fn == 0x09u || fn == 0x10u || fn == 0x12u || fn - 0x20u < 8u || fn - 0x2Au < 2u;
    return writes_rd ? f_rd(w) : 0u;
  }
  if (op == 0x01u) return (f_rt(w) & 0x1Eu) == 0x10u ? 31u : 0u; // BLTZAL, BGEZAL
  if (op == 0x03u) return 31u;                                    // JAL
  if (op - 0x08u < 8u || op - 0x20u < 7u) return f_rt(w);         // immediates and loads
  if ((op == 0x10u || op == 0x12u) && (f_rs(w) & ~2u) == 0u) return f_rt(w); // MFCn, CFCn
  return 0u;
}

} // namespace

extern "C" {

uint32_t mips_interp_fetch_slow(uint32_t addr) {
  const uint32_t phys = addr & 0x1FFFFFFCu;
  uint32_t w;
  if (addr < 0xC0000000u) {
    if (phys < 0x800000u) return mips_interp_fetch(addr);
    if (phys - 0x1F800000u < 0x400u) {
      std::memcpy(&w, memory_get_scratchpad_ptr() + (phys & 0x3FFu), 4);
      return w;
    }
    if (phys - 0x1FC00000u < 0x80000u) return psx_read_word(phys | 0xA0000000u);
  }
  return 0xFFFFFFFFu;
}

namespace {

// The instruction fetch through the instruction cache model.
PSX_HELPER void icache_fetch(CPUState *cpu, uint32_t pc) {
  const int32_t ic = g_psx_icache_active;
  if (ic > 0) {
    if (g_psx_icache_tv[(pc >> 2) & 0x3FFu] != pc) psx_icache_fetch_miss(cpu, pc);
  } else if (ic < 0) {
    psx_icache_fetch(cpu, pc);
  }
}

// Everything of an instruction after its prologue: the step and the semantics.
PSX_HELPER int32_t exec_body(CPUState *cpu, uint32_t pc, uint32_t w, uint32_t *next) {
  const uint32_t op = w >> 26;
  if (op - 0x20u < 7u) return exec_load(cpu, pc, w);
  step(cpu, insn_mask(w));
  uint32_t *r = cpu->gpr;
  switch (op) {
  case 0x00: return exec_special(cpu, pc, w, next);
  case 0x01: return exec_regimm(cpu, pc, w);
  case 0x02: return slot_then(cpu, pc, true, ((pc + 4) & 0xF0000000u) | ((w & 0x3FFFFFFu) << 2));
  case 0x03: {
    const uint32_t target = ((pc + 4) & 0xF0000000u) | ((w & 0x3FFFFFFu) << 2);
    r[31] = pc + 8;
    if (call_slot(cpu, pc, target)) return 1;
    return interp_call(cpu, pc, target, 0, 31, next);
  }
  case 0x04: return exec_branch(cpu, pc, w, r[f_rs(w)] == r[f_rt(w)]);
  case 0x05: return exec_branch(cpu, pc, w, r[f_rs(w)] != r[f_rt(w)]);
  case 0x06: return exec_branch(cpu, pc, w, (int32_t)r[f_rs(w)] <= 0);
  case 0x07: return exec_branch(cpu, pc, w, (int32_t)r[f_rs(w)] > 0);
  case 0x08: case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x0E: case 0x0F:
    return exec_imm(cpu, pc, w);
  case 0x10: return exec_cop0(cpu, pc, w);
  case 0x12: return exec_cop2(cpu, pc, w);
  case 0x28: case 0x29: case 0x2A: case 0x2B: case 0x2E:
    return exec_store(cpu, pc, w);
  case 0x32: case 0x3A:
    return exec_gte_memory(cpu, pc, w);
  default: return reserved(cpu, pc, w);
  }
}

PSX_HELPER int32_t exec_inner(CPUState *cpu, uint32_t pc, uint32_t w, uint32_t *next) {
  *next = pc + 4;
  if (PSX_LIKELY(pc < 0xC0000000u && (pc & 0x1FE00003u) == 0)) mark_executed(pc);
  else if (fetch_fault(cpu, pc)) return 1;
  if (PSX_LIKELY(!g_ls_replay_active)) icache_fetch(cpu, pc);
  return exec_body(cpu, pc, w, next);
}

} // namespace
} // extern "C"

namespace {

// ---- pre-decoded blocks ----------------------------------------------------------------------
//
// RAM code outside the kernel area runs from blocks decoded once: a straight run of instructions
// from an entry address to the first control transfer and its delay slot, the end of its page, or
// kBlockOps instructions. Every instruction's word is compared with RAM before it runs, so code
// rewritten by any path (a store, DMA, a snapshot load, the host) is decoded again on its next
// run. The common instructions have their own cases; the rest take exec_body. A run is made only
// where the general path would do just what these cases do: no lockstep replay, no kernel-area
// delayed load, no widescreen site or PGXP shadow, and cycles charged into the open batch.

enum Kind : uint8_t {
  K_BODY,
  K_SLL, K_SRL, K_SRA, K_SLLV, K_SRLV, K_SRAV,
  K_ADDU, K_SUBU, K_AND, K_OR, K_XOR, K_NOR, K_SLT, K_SLTU, K_ADD, K_SUB,
  K_MFHI, K_MFLO, K_MTHI, K_MTLO, K_MULT, K_MULTU, K_DIV, K_DIVU,
  K_ADDIU, K_ADDI, K_SLTI, K_SLTIU, K_ANDI, K_ORI, K_XORI, K_LUI,
  K_LW, K_LB, K_LBU, K_LH, K_LHU, K_SW, K_SH, K_SB,
  K_BEQ, K_BNE, K_BLEZ, K_BGTZ, K_BLTZ, K_BGEZ, K_J, K_JR,
};

enum : uint8_t {
  F_TRANSFER = 1, // a control transfer: never run in a delay slot
  F_END = 2,      // the run stops after it: a transfer, or an instruction inside which guest code
                  // may run (a call, a system call, an interrupt taken at an MTC0) and decode
                  // into its block
  F_BODY = 4,     // K_BODY
};

struct Op {
  uint32_t word;
  uint32_t imm;      // the extended immediate, or the branch target
  uint32_t mark_bit; // the word's bit in g_dirty_ram_exec_pc_bitmap[mark_word]
  uint16_t mark_word;
  uint8_t kind, flags;
  uint8_t rs, rt, rd, sa;
  uint8_t named[3]; // the registers its step names, r0 left out; named[0] = 32 for none
  uint8_t pad;
};

constexpr uint32_t kBlockOps = 32;
constexpr uint32_t kBlockSlots = 4096;

struct Block {
  uint32_t pc;  // entry address
  uint32_t gen; // s_block_gen when decoded
  uint32_t n;   // instructions; a final transfer's delay slot follows them
  Op ops[kBlockOps + 1];
};

Block s_blocks[kBlockSlots];
uint32_t s_block_gen = 1;

inline uint32_t ram_word(uint32_t pc) {
  uint32_t w;
  memcpy(&w, g_psx_ram + (pc & (PSX_RAM_MASK & ~3u)), sizeof w);
  return w;
}

inline bool is_transfer(uint32_t w) {
  const uint32_t op = w >> 26;
  return (op >= 1 && op <= 7) || (op == 0 && ((w & 63u) == 0x08u || (w & 63u) == 0x09u));
}

// The word at pc (RAM below 2 MiB) decoded.
void decode(Op &o, uint32_t pc, uint32_t w) {
  o.word = w;
  o.rs = (uint8_t)f_rs(w);
  o.rt = (uint8_t)f_rt(w);
  o.rd = (uint8_t)f_rd(w);
  o.sa = (uint8_t)f_sa(w);
  o.imm = f_simm(w);
  o.flags = is_transfer(w) ? F_TRANSFER | F_END : 0;
  const uint32_t phys = pc & 0x1FFFFCu;
  o.mark_word = (uint16_t)(phys >> 7);
  o.mark_bit = 1u << ((phys >> 2) & 31u);
  uint32_t mask = insn_mask(w) & ~1u;
  o.named[0] = o.named[1] = o.named[2] = (uint8_t)PSX_NO_LOAD;
  for (uint32_t k = 0; mask && k < 3; ++k, mask &= mask - 1)
    o.named[k] = (uint8_t)psx_ctz32(mask);
  if (o.named[1] == PSX_NO_LOAD) o.named[1] = o.named[0];
  if (o.named[2] == PSX_NO_LOAD) o.named[2] = o.named[1];
  const uint32_t op = w >> 26;
  uint8_t k = K_BODY;
  if (op == 0) {
    static constexpr uint8_t kSpecial[64] = {
        /* 00 */ K_SLL, K_BODY, K_SRL, K_SRA, K_SLLV, K_BODY, K_SRLV, K_SRAV,
        /* 08 */ K_JR, K_BODY, K_BODY, K_BODY, K_BODY, K_BODY, K_BODY, K_BODY,
        /* 10 */ K_MFHI, K_MTHI, K_MFLO, K_MTLO, K_BODY, K_BODY, K_BODY, K_BODY,
        /* 18 */ K_MULT, K_MULTU, K_DIV, K_DIVU, K_BODY, K_BODY, K_BODY, K_BODY,
        /* 20 */ K_ADD, K_ADDU, K_SUB, K_SUBU, K_AND, K_OR, K_XOR, K_NOR,
        /* 28 */ K_BODY, K_BODY, K_SLT, K_SLTU, // the rest K_BODY
    };
    k = kSpecial[w & 63u];
    if ((w & 63u) == 0x0Cu || (w & 63u) == 0x0Du) o.flags |= F_END; // SYSCALL, BREAK
  } else if (op == 1) {
    if (o.rt == 0) k = K_BLTZ;
    else if (o.rt == 1) k = K_BGEZ;
    else o.flags |= F_END; // BLTZAL, BGEZAL, or unsupported
  } else {
    static constexpr uint8_t kPrimary[64] = {
        /* 00 */ K_BODY, K_BODY, K_J, K_BODY, K_BEQ, K_BNE, K_BLEZ, K_BGTZ,
        /* 08 */ K_ADDI, K_ADDIU, K_SLTI, K_SLTIU, K_ANDI, K_ORI, K_XORI, K_LUI,
        /* 10 */ K_BODY, K_BODY, K_BODY, K_BODY, K_BODY, K_BODY, K_BODY, K_BODY,
        /* 18 */ K_BODY, K_BODY, K_BODY, K_BODY, K_BODY, K_BODY, K_BODY, K_BODY,
        /* 20 */ K_LB, K_LH, K_BODY, K_LW, K_LBU, K_LHU, K_BODY, K_BODY,
        /* 28 */ K_SB, K_SH, K_BODY, K_SW, // the rest K_BODY
    };
    k = kPrimary[op];
    if (op == 0x10) o.flags |= F_END; // COP0: an MTC0 may make a software interrupt deliverable
    if (k == K_ANDI || k == K_ORI || k == K_XORI) o.imm = f_imm(w);
    if (k == K_LUI) o.imm = f_imm(w) << 16;
  }
  if (k >= K_BEQ && k <= K_BGEZ) o.imm = pc + 4 + (f_simm(w) << 2);
  if (k == K_J) o.imm = ((pc + 4) & 0xF0000000u) | ((w & 0x3FFFFFFu) << 2);
  o.kind = k;
  if (k == K_BODY) o.flags |= F_BODY;
}

// Decodes the block from instruction i on.
void decode_from(Block &b, uint32_t i) {
  const uint32_t page = b.pc >> 12;
  uint32_t pc = b.pc + 4 * i;
  for (;;) {
    Op &o = b.ops[i];
    decode(o, pc, ram_word(pc));
    ++i;
    pc += 4;
    if (o.flags & F_TRANSFER) {
      decode(b.ops[i], pc, ram_word(pc));
      break;
    }
    if ((o.flags & F_END) || i == kBlockOps || (pc >> 12) != page) break;
  }
  b.n = i;
}

inline Block &block_at(uint32_t pc) {
  Block &b = s_blocks[((pc >> 2) ^ (pc >> 14)) & (kBlockSlots - 1)];
  if (PSX_UNLIKELY(b.pc != pc || b.gen != s_block_gen)) {
    b.pc = pc;
    b.gen = s_block_gen;
    decode_from(b, 0);
  }
  return b;
}

// Where a run from the block's entry stops at the latest: its end, max_insns, or the instruction
// whose next pc is stop_pc.
inline uint32_t run_end(const Block &b, uint32_t max_insns, uint32_t stop_pc) {
  const uint32_t end = b.n < max_insns ? b.n : max_insns;
  const uint32_t d = stop_pc - b.pc;
  return (d & 3u) == 0 && (d >> 2) - 1u < end ? d >> 2 : end;
}

// The instruction step of psx_cyc_step with the registers named by decoding and the cycle
// charged straight into the open batch (mips_interp_run has checked that psx_cyc_charge would).
PSX_HELPER void op_step(CPUState *cpu, const Op &o) {
  uint8_t *cd = cpu->load_countdown;
  uint8_t *held = &cd[cpu->interlock_reg];
  if (*held)
    --*held;
  else
    PSX_RELAXED_STORE(g_psx_cyc_batch, PSX_RELAXED_LOAD(g_psx_cyc_batch) + 1u);
  if (o.named[0] != PSX_NO_LOAD) {
    cd[o.named[0]] = 0;
    cd[o.named[1]] = 0;
    cd[o.named[2]] = 0;
  }
  const uint32_t p = cpu->pending_load_target;
  cd[p] = (uint8_t)cpu->pending_load_delay;
  cpu->interlock_reg = (uint8_t)(cpu->interlock_reg | (p & 31u));
  cpu->last_load_target = (uint8_t)p;
  cpu->pending_load_target = (uint8_t)PSX_NO_LOAD;
}

// A quiet scoreboard: no load pending or in flight and every countdown run out. The step then
// only charges its cycle (every write it makes leaves the value there), and stays quiet.
inline bool scoreboard_quiet(const CPUState *cpu) {
  if (cpu->pending_load_target != PSX_NO_LOAD || cpu->last_load_target != PSX_NO_LOAD ||
      cpu->load_countdown[PSX_NO_LOAD] != (uint8_t)cpu->pending_load_delay)
    return false;
  uint64_t q[4];
  memcpy(q, cpu->load_countdown, sizeof q);
  return (q[0] | q[1] | q[2] | q[3]) == 0;
}

// The step of a run: the cycle alone while the scoreboard is quiet.
PSX_HELPER void run_step(CPUState *cpu, const Op &o, bool &quiet) {
  if (PSX_LIKELY(quiet)) {
    PSX_RELAXED_STORE(g_psx_cyc_batch, PSX_RELAXED_LOAD(g_psx_cyc_batch) + 1u);
    return;
  }
  op_step(cpu, o);
  quiet = cpu->load_countdown[cpu->interlock_reg] == 0 && scoreboard_quiet(cpu);
}

int32_t run_slot_op(CPUState *cpu, Op *slot, uint32_t pc, bool &quiet);

// The delay slot of the transfer at pc and its successor, as slot_then does them. Guest code
// run inside the slot's instruction may have decoded into the block: nothing of it is read after
// the slot.
inline int32_t block_branch(CPUState *cpu, const Op *o, uint32_t pc, bool taken, uint32_t target, bool &quiet) {
  const uint32_t sp = pc + 4;
  if (PSX_UNLIKELY(sp & 0x1FE00000u)) {
    // The slot of the last RAM word, in the mirror (not marked as executed): the general path.
    quiet = false;
    return slot_then(cpu, pc, taken, target);
  }
  Op *slot = const_cast<Op *>(o + 1);
  const uint32_t w = ram_word(sp);
  if (PSX_UNLIKELY(w != slot->word)) decode(*slot, sp, w);
  if (PSX_UNLIKELY(slot->flags & F_TRANSFER)) {
    quiet = false;
    return slot_branch(cpu, sp, w, taken, target);
  }
  s_exception_raised = 0;
  (void)run_slot_op(cpu, slot, sp, quiet);
  ++g_dirty_ram_insns_run;
  if (PSX_UNLIKELY(s_exception_raised)) {
    s_exception_raised = 0;
    cpu->cop0[PSX_COP0_EPC] = pc;
    cpu->cop0[PSX_COP0_CAUSE] |= PSX_CAUSE_BD;
    return 1;
  }
  return transfer(cpu, taken ? target : pc + 8);
}

// One decoded instruction: the prologue, the step and the semantics, as exec_inner.
// kIcacheOn: the instruction cache model was on when the run began (it stays on); tag is the
// pc's entry in g_psx_icache_tv.
template <bool kIcacheOn>
PSX_HELPER int32_t exec_op(CPUState *cpu, const Op *op, uint32_t pc, uint32_t *next, bool &quiet,
                           const uint32_t *tag) {
  const Op &o = *op;
  if (PSX_UNLIKELY(!(g_dirty_ram_exec_pc_bitmap[o.mark_word] & o.mark_bit))) mark_executed(pc);
  if (kIcacheOn) {
    if (*tag != pc) psx_icache_fetch_miss(cpu, pc);
  } else {
    icache_fetch(cpu, pc);
  }
  uint32_t *r = cpu->gpr;
  uint32_t v;
// The step, then the operands (read after it, as exec_body reads them).
#define STEP_AB                                                                                                       \
  run_step(cpu, o, quiet);                                                                                            \
  const uint32_t a = r[o.rs], bv = r[o.rt];                                                                           \
  (void)a, (void)bv
  switch (o.kind) {
  case K_BODY:
    quiet = false;
    *next = pc + 4;
    return exec_body(cpu, pc, o.word, next);
  case K_LW: {
    quiet = false;
    const uint32_t addr = r[o.rs] + o.imm;
    if (addr & 3u) return address_error(cpu, pc, addr, kExcLoad);
    v = psx_cyc_load_word(cpu, addr, o.rt, 1u << o.rs);
    r[o.rt] = v;
    r[0] = 0;
    return 0;
  }
  case K_LB:
    quiet = false;
    v = (uint32_t)(int32_t)(int8_t)psx_cyc_load_byte(cpu, r[o.rs] + o.imm, o.rt, 1u << o.rs);
    r[o.rt] = v;
    r[0] = 0;
    return 0;
  case K_LBU:
    quiet = false;
    v = psx_cyc_load_byte(cpu, r[o.rs] + o.imm, o.rt, 1u << o.rs) & 0xFFu;
    r[o.rt] = v;
    r[0] = 0;
    return 0;
  case K_LH:
  case K_LHU: {
    quiet = false;
    const uint32_t addr = r[o.rs] + o.imm;
    if (addr & 1u) return address_error(cpu, pc, addr, kExcLoad);
    const bool sign = o.kind == K_LH;
    v = psx_cyc_load_half(cpu, addr, o.rt, 1u << o.rs) & 0xFFFFu;
    if (sign) v = (uint32_t)(int32_t)(int16_t)v;
    r[o.rt] = v;
    r[0] = 0;
    return 0;
  }
  case K_SLL: { STEP_AB; v = bv << o.sa; break; }
  case K_SRL: { STEP_AB; v = bv >> o.sa; break; }
  case K_SRA: { STEP_AB; v = (uint32_t)((int32_t)bv >> o.sa); break; }
  case K_SLLV: { STEP_AB; v = bv << (a & 31u); break; }
  case K_SRLV: { STEP_AB; v = bv >> (a & 31u); break; }
  case K_SRAV: { STEP_AB; v = (uint32_t)((int32_t)bv >> (a & 31u)); break; }
  case K_ADDU: { STEP_AB; v = a + bv; break; }
  case K_SUBU: { STEP_AB; v = a - bv; break; }
  case K_AND: { STEP_AB; v = a & bv; break; }
  case K_OR: { STEP_AB; v = a | bv; break; }
  case K_XOR: { STEP_AB; v = a ^ bv; break; }
  case K_NOR: { STEP_AB; v = ~(a | bv); break; }
  case K_SLT: { STEP_AB; v = (int32_t)a < (int32_t)bv; break; }
  case K_SLTU: { STEP_AB; v = a < bv; break; }
  case K_ADD: {
    STEP_AB;
    v = a + bv;
    if (add_overflows(a, bv, v)) return overflow(cpu, pc);
    break;
  }
  case K_SUB: {
    STEP_AB;
    v = a - bv;
    if (sub_overflows(a, bv, v)) return overflow(cpu, pc);
    break;
  }
  case K_MFHI:
    run_step(cpu, o, quiet);
    psx_muldiv_stall(cpu);
    v = cpu->hi;
    break;
  case K_MFLO:
    run_step(cpu, o, quiet);
    psx_muldiv_stall(cpu);
    v = cpu->lo;
    break;
  case K_MTHI: { STEP_AB; cpu->hi = a; return 0; }
  case K_MTLO: { STEP_AB; cpu->lo = a; return 0; }
  case K_MULT: { STEP_AB; exec_muldiv(cpu, 0x18, a, bv); return 0; }
  case K_MULTU: { STEP_AB; exec_muldiv(cpu, 0x19, a, bv); return 0; }
  case K_DIV: { STEP_AB; exec_muldiv(cpu, 0x1A, a, bv); return 0; }
  case K_DIVU: { STEP_AB; exec_muldiv(cpu, 0x1B, a, bv); return 0; }
  case K_ADDI: {
    STEP_AB;
    v = a + o.imm;
    if (add_overflows(a, o.imm, v)) return overflow(cpu, pc);
    r[o.rt] = v;
    r[0] = 0;
    return 0;
  }
  case K_ADDIU: { STEP_AB; r[o.rt] = a + o.imm; r[0] = 0; return 0; }
  case K_SLTI: { STEP_AB; r[o.rt] = (int32_t)a < (int32_t)o.imm; r[0] = 0; return 0; }
  case K_SLTIU: { STEP_AB; r[o.rt] = a < o.imm; r[0] = 0; return 0; }
  case K_ANDI: { STEP_AB; r[o.rt] = a & o.imm; r[0] = 0; return 0; }
  case K_ORI: { STEP_AB; r[o.rt] = a | o.imm; r[0] = 0; return 0; }
  case K_XORI: { STEP_AB; r[o.rt] = a ^ o.imm; r[0] = 0; return 0; }
  case K_LUI: run_step(cpu, o, quiet); r[o.rt] = o.imm; r[0] = 0; return 0;
  case K_SW: {
    STEP_AB;
    const uint32_t addr = a + o.imm;
    if (addr & 3u) return address_error(cpu, pc, addr, kExcStore);
    g_debug_last_store_pc = pc;
    cpu->write32(addr, bv);
    return 0;
  }
  case K_SH: {
    STEP_AB;
    const uint32_t addr = a + o.imm;
    if (addr & 1u) return address_error(cpu, pc, addr, kExcStore);
    g_debug_last_store_pc = pc;
    cpu->write16(addr, bv);
    return 0;
  }
  case K_SB: {
    STEP_AB;
    g_debug_last_store_pc = pc;
    cpu->write8(a + o.imm, bv);
    return 0;
  }
  case K_BEQ: { STEP_AB; return block_branch(cpu, op, pc, a == bv, o.imm, quiet); }
  case K_BNE: { STEP_AB; return block_branch(cpu, op, pc, a != bv, o.imm, quiet); }
  case K_BLEZ: { STEP_AB; return block_branch(cpu, op, pc, (int32_t)a <= 0, o.imm, quiet); }
  case K_BGTZ: { STEP_AB; return block_branch(cpu, op, pc, (int32_t)a > 0, o.imm, quiet); }
  case K_BLTZ: { STEP_AB; return block_branch(cpu, op, pc, (int32_t)a < 0, o.imm, quiet); }
  case K_BGEZ: { STEP_AB; return block_branch(cpu, op, pc, (int32_t)a >= 0, o.imm, quiet); }
  case K_J: run_step(cpu, o, quiet); return block_branch(cpu, op, pc, true, o.imm, quiet);
  case K_JR: { STEP_AB; return block_branch(cpu, op, pc, true, a, quiet); }
  default: __builtin_unreachable();
  }
#undef STEP_AB
  r[o.rd] = v;
  r[0] = 0;
  return 0;
}

__attribute__((noinline)) int32_t run_slot_op(CPUState *cpu, Op *slot, uint32_t pc, bool &quiet) {
  uint32_t ignored;
  const uint32_t *tag = &g_psx_icache_tv[(pc >> 2) & 0x3FFu];
  if (g_psx_icache_active > 0) return exec_op<true>(cpu, slot, pc, &ignored, quiet, tag);
  return exec_op<false>(cpu, slot, pc, &ignored, quiet, tag);
}

// A pre-decoded run from pc does what exec_one_fetched would (see the section's comment).
inline bool predecoded_run(uint32_t pc) {
  return pc < 0xC0000000u && (pc & 0x1FE00003u) == 0 && (pc & 0x1FFFFFFFu) >= 0x10000u &&
         !(g_ls_replay_active | g_event_step_conservative | s_ld_pend_armed | s_ws_active | g_pgxp_active |
           psx_in_device_service) &&
         g_psx_cyc_bb_defer > 0 && PSX_RELAXED_LOAD(g_psx_cyc_local_acc) == NULL &&
         PSX_RELAXED_LOAD(g_psx_cyc_batch) < 0x80000000u;
}

// One instruction through exec_one_fetched: mips_interp_run where no pre-decoded run applies.
__attribute__((noinline)) int32_t run_one(CPUState *cpu, uint32_t pc, MipsInterpRun *run) {
  const uint32_t w = mips_interp_fetch(pc);
  uint32_t next = pc + 4;
  const int32_t res = exec_one_fetched(cpu, pc, w, &next);
  run->pc = pc;
  run->word = w;
  run->next = next;
  run->insns = 0;
  if (PSX_LIKELY(!g_unsupported_seen)) {
    ++g_dirty_ram_insns_run;
    run->insns = 1;
  }
  return res;
}

// The instructions of the block at pc from its entry, up to run_end: the loop of
// mips_interp_run. The word, the executed bit and the cache tag of each instruction follow it
// through RAM, the bitmap and the tags (a block stays in one page: its tags do not wrap).
template <bool kIcacheOn>
int32_t run_block_ops(CPUState *cpu, uint32_t pc, uint32_t max_insns, uint32_t stop_pc, MipsInterpRun *run) {
  Block &b = block_at(pc);
  const uint8_t *code = g_psx_ram + (pc & 0x1FFFFCu);
  const uint32_t *tag = &g_psx_icache_tv[(pc >> 2) & 0x3FFu];
  bool quiet = scoreboard_quiet(cpu);
  uint32_t body_next = 0;
  const Op *op = b.ops, *last = b.ops + run_end(b, max_insns, stop_pc);
  for (;;) {
    uint32_t word;
    memcpy(&word, code, sizeof word);
    if (PSX_UNLIKELY(word != op->word)) {
      decode_from(b, (uint32_t)(op - b.ops));
      last = b.ops + run_end(b, max_insns, stop_pc);
    }
    const uint32_t flags = op->flags;
    const int32_t res = exec_op<kIcacheOn>(cpu, op, pc, &body_next, quiet, tag);
    if (PSX_LIKELY(res == 0 && !(flags & F_END))) {
      ++g_dirty_ram_insns_run;
      if (++op < last) {
        pc += 4;
        code += 4;
        ++tag;
        continue;
      }
      run->insns = (uint32_t)(op - b.ops);
    } else {
      // The block is not read from here on (F_END).
      run->insns = (uint32_t)(op - b.ops);
      if (PSX_LIKELY(!g_unsupported_seen)) {
        ++g_dirty_ram_insns_run;
        ++run->insns;
      }
    }
    run->pc = pc;
    run->word = word;
    run->next = PSX_UNLIKELY(flags & F_BODY) ? body_next : pc + 4;
    return res;
  }
}

} // namespace

extern "C" {

int32_t exec_one_fetched_inner(CPUState *cpu, uint32_t pc, uint32_t w, uint32_t *next) {
  return exec_inner(cpu, pc, w, next);
}

int32_t exec_one_fetched(CPUState *cpu, uint32_t pc, uint32_t w, uint32_t *next) {
  uint32_t *r = cpu->gpr;
  if (PSX_UNLIKELY(s_ld_pend_armed)) {
    if (s_ld_pend_age) {
      ld_pend_write(r);
    } else if ((w & 0xEC000000u) == 0x88000000u && f_rt(w) == s_ld_pend_rt) {
      ld_pend_write(r); // an unaligned pair merges into the loaded value
    } else if (s_ld_pend_rt != 0 && written_reg(w) == s_ld_pend_rt) {
      s_ld_pend_armed = 0; // the slot's own write to the register wins over the loaded value
    } else {
      s_ld_pend_age = 1;
    }
  }
  const uint32_t rt = f_rt(w);
  if (PSX_UNLIKELY((w >> 26) - 0x20u < 7u && rt != 0 && in_kernel_area(pc))) {
    const uint32_t old = r[rt];
    const int32_t res = exec_inner(cpu, pc, w, next);
    if (r[rt] != old) {
      const uint32_t val = r[rt];
      r[rt] = old;
      if (s_ld_pend_armed && s_ld_pend_rt != rt) ld_pend_write(r);
      s_ld_pend_armed = 1;
      s_ld_pend_age = 0;
      s_ld_pend_rt = rt;
      s_ld_pend_val = val;
    }
    r[0] = 0;
    return res;
  }
  return exec_inner(cpu, pc, w, next);
}

int32_t mips_interp_run(CPUState *cpu, uint32_t pc, uint32_t max_insns, uint32_t stop_pc, MipsInterpRun *run) {
  if (PSX_UNLIKELY(!predecoded_run(pc))) return run_one(cpu, pc, run);
  if (PSX_LIKELY(g_psx_icache_active > 0)) return run_block_ops<true>(cpu, pc, max_insns, stop_pc, run);
  return run_block_ops<false>(cpu, pc, max_insns, stop_pc, run);
}

void mips_interp_blocks_forget(void) {
  if (++s_block_gen == 0) s_block_gen = 1;
}

void exec_delay_slot(CPUState *cpu, uint32_t addr) {
  const uint32_t w = mips_interp_fetch(addr);
  const uint32_t op = w >> 26;
  if ((op >= 1 && op <= 7) || (op == 0 && ((w & 63u) == 0x08u || (w & 63u) == 0x09u))) {
    unsupported(addr, w, "control-transfer in delay slot");
    return;
  }
  uint32_t ignored;
  (void)exec_one_fetched(cpu, addr, w, &ignored);
  ++g_dirty_ram_insns_run;
}

uint32_t mips_interp_ld_delay_apply(uint32_t *gpr) {
  if (!s_ld_pend_armed) return 0;
  const uint32_t rt = s_ld_pend_rt;
  ld_pend_write(gpr);
  return rt;
}

void mips_interp_ld_delay_forget(void) {
  s_ld_pend_armed = 0;
  s_ld_pend_age = 0;
  s_ld_pend_rt = 0;
  s_ld_pend_val = 0;
}

void mips_interp_ws_sites_changed(int32_t any) {
  s_ws_active = any != 0;
  s_ws_backdrop = (any & MIPS_INTERP_WS_BACKDROP) != 0;
  if (++s_ws_gen == 0) s_ws_gen = 1;
}

} // extern "C"
