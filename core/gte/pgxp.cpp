// Precise geometry tracking: a 16.16 shadow beside each value that may carry a screen position,
// followed through the GTE's screen registers, CPU registers, RAM and the scratchpad. A shadow
// counts only while its generation is current and its recorded value matches the live one.
#include "core/gte/pgxp.h"

#include <cstdlib>
#include <cstring>

#include "core/gte/gte_adjust.h"

namespace {

// One shadow entry. The low half of value pairs with x and the high half with y, both 16.16; flags
// say which of x, y and z may be used. A zeroed entry is stale, because invalidate never leaves
// s_gen at 0.
struct PgxpValue {
  int32_t x, y;
  uint16_t z, flags;
  uint32_t value;
  uint32_t generation;
};

constexpr uint16_t kX = 1, kY = 2, kZ = 4;
constexpr uint32_t kRamWords = 524288, kScratchWords = 256;
constexpr uint32_t kHi = 32, kLo = 33;

// Slots 0 to 31 follow the CPU registers, and 32 and 33 are HI and LO. Slot 0 is never read as a
// source, and the instruction hooks skip writes to it.
PgxpValue s_gpr[34];
PgxpValue s_gte[32];
PgxpValue s_scratch[kScratchWords];
PgxpValue *s_ram = nullptr;

int32_t s_enabled = 0;
// Nesting depth, not a switch: tracking resumes only when each begin has been matched by an end.
int32_t s_suppress = 0;
// Set when an invalidation arrives during suppression; the outermost pgxp_suppress_end carries it
// out.
int32_t s_deferred_invalidate = 0;
int32_t s_cpu_mode = 0;
float s_tolerance = 0.5f;
uint32_t s_gen = 1;
PgxpStats s_stats;

inline bool current(const PgxpValue &p) { return p.generation == s_gen; }
inline PgxpValue plain(uint32_t v) { return {0, 0, 0, 0, v, s_gen}; }
inline int32_t lo16(uint32_t v) { return (int16_t)(v & 0xFFFFu); }
inline int32_t hi16(uint32_t v) { return (int16_t)(v >> 16); }
inline int32_t lo_fixed(uint32_t v) { return (int32_t)(v << 16); }
inline int32_t hi_fixed(uint32_t v) { return (int32_t)(v & 0xFFFF0000u); }

// Drops the halves of p that no longer match v, and records v.
inline void revalidate(PgxpValue &p, uint32_t v) {
  // The halves are judged separately, but z needs both. With 0x00200010 recorded and 0x00200011
  // live, the low half differs, so x and z are dropped while y survives.
  if ((p.flags & kX) && ((p.value ^ v) & 0xFFFFu)) p.flags &= (uint16_t)~(kX | kZ);
  if ((p.flags & kY) && ((p.value ^ v) >> 16)) p.flags &= (uint16_t)~(kY | kZ);
  p.value = v;
}

// dst takes src revalidated against v when src is current, else becomes plain v.
inline void carry(PgxpValue &dst, PgxpValue &src, uint32_t v) {
  if (current(src)) {
    // This updates src as well as dst, so a half dropped here is also gone for later readers of
    // src.
    revalidate(src, v);
    dst = src;
  } else {
    dst = plain(v);
  }
}

PgxpValue *mem(uint32_t address) {
  const uint32_t phys = address & 0x1FFFFFFFu;
  // KUSEG, KSEG0 and KSEG1 addresses share these low bits, and the index mask folds the RAM
  // mirrors onto the same 524288 words: 0x80200004 and 0x00000004 both give word 1. Null if RAM
  // shadows were never allocated.
  if ((address & 0x1F800000u) == 0) return s_ram ? &s_ram[(phys >> 2) & 0x7FFFFu] : nullptr;
  // Only the 1 KB from offset 0x1F800000 matches, which is 256 words. Other addresses have no
  // shadow, so callers must handle null.
  if ((address & 0x1FFFFC00u) == 0x1F800000u) return &s_scratch[(phys >> 2) & 0xFFu];
  return nullptr;
}

void clear_all() {
  std::memset(s_gpr, 0, sizeof s_gpr);
  std::memset(s_gte, 0, sizeof s_gte);
  std::memset(s_scratch, 0, sizeof s_scratch);
  if (s_ram) std::memset(s_ram, 0, sizeof(PgxpValue) * kRamWords);
}

// Makes every shadow stale at once by moving the generation on, without touching the arrays. Only
// when the counter wraps to 0 must they be cleared, since otherwise very old entries would match a
// reused generation and zeroed entries would look current.
void invalidate() {
  if (s_suppress) {
    s_deferred_invalidate = 1;
    return;
  }
  if (++s_gen == 0) {
    clear_all();
    s_gen = 1;
  }
}

inline void update_active() { g_pgxp_active = s_enabled && !s_suppress; }

inline uint32_t f_rs(uint32_t w) { return (w >> 21) & 31u; }
inline uint32_t f_rt(uint32_t w) { return (w >> 16) & 31u; }
inline uint32_t f_rd(uint32_t w) { return (w >> 11) & 31u; }

// A current shadow of register r revalidated against its value v, or null (register 0 has none).
PgxpValue *source(uint32_t r, uint32_t v) {
  if (r == 0 || !current(s_gpr[r])) return nullptr;
  revalidate(s_gpr[r], v);
  return &s_gpr[r];
}

// A half without a usable shadow falls back to its integer value, sign-extended and with a zero
// fraction, so a tracked operand can be combined with an untracked one.
inline int32_t half_x(const PgxpValue *p, uint32_t v) { return p && (p->flags & kX) ? p->x : lo_fixed(v); }
inline int32_t half_y(const PgxpValue *p, uint32_t v) { return p && (p->flags & kY) ? p->y : hi_fixed(v); }
inline bool some_half(const PgxpValue *p) { return p && (p->flags & (kX | kY)); }

// ADD/ADDU/SUB/SUBU of a and b into d (CPU mode): half by half when the low halves neither carry
// nor borrow.
void add_sub(PgxpValue &d, bool sub, uint32_t r1, uint32_t a, uint32_t r2, uint32_t b, uint32_t result) {
  const uint32_t la = a & 0xFFFFu, lb = b & 0xFFFFu;
  // A carry or borrow between the halves would make the high result depend on the low one, so y
  // could not be worked out on its own. 0x0001FFFF + 1 is refused, as it gives 0x00020000;
  // 0x00010003 + 0x00020004 passes.
  const bool clean = sub ? (la >= lb && result == a - b) : (la + lb <= 0xFFFFu && result == a + b);
  PgxpValue *pa = source(r1, a), *pb = source(r2, b);
  // With no precise half on either side the result would merely restate the integers, so it stays
  // plain.
  if (!clean || !(some_half(pa) || some_half(pb))) {
    d = plain(result);
    return;
  }
  const int32_t x = sub ? half_x(pa, a) - half_x(pb, b) : half_x(pa, a) + half_x(pb, b);
  const int32_t y = sub ? half_y(pa, a) - half_y(pb, b) : half_y(pa, a) + half_y(pb, b);
  d = {x, y, 0, kX | kY, result, s_gen};
}

// OR of values without common bits (CPU mode): each half precise from the operand that holds it.
void or_disjoint(PgxpValue &d, uint32_t r1, uint32_t a, uint32_t r2, uint32_t b, uint32_t result) {
  d = plain(result);
  // A shared bit means the OR is no longer a simple joining of two fields, and the result stays
  // plain.
  if (a & b) return;
  PgxpValue *pa = source(r1, a), *pb = source(r2, b);
  // A zero half is exactly 0 and needs no operand. Otherwise exactly one operand may be nonzero in
  // that half: for 0x00100000 | 0x00000020, y comes from a and x from b.
  if ((result & 0xFFFFu) == 0) {
    d.flags |= kX;
  } else if (((a & 0xFFFFu) != 0) != ((b & 0xFFFFu) != 0)) {
    const PgxpValue *p = (a & 0xFFFFu) ? pa : pb;
    if (p && (p->flags & kX)) {
      d.x = p->x;
      d.flags |= kX;
    }
  }
  if ((result >> 16) == 0) {
    d.flags |= kY;
  } else if (((a >> 16) != 0) != ((b >> 16) != 0)) {
    const PgxpValue *p = (a >> 16) ? pa : pb;
    if (p && (p->flags & kY)) {
      d.y = p->y;
      d.flags |= kY;
    }
  }
}

// SLL/SRL/SRA by 16 (CPU mode): the precise half moves with the bits.
void shift16(PgxpValue &d, uint32_t rt, uint32_t v, bool left, uint32_t result) {
  const PgxpValue *p = source(rt, v);
  if (!p) {
    d = plain(result);
    return;
  }
  if (left) {
    // The vacated low half is exactly 0, so kX always holds; y is precise only if the source had a
    // precise x. z is dropped because the word is no longer a packed position.
    d = {0, p->x, 0, (uint16_t)((p->flags & kX) ? kX | kY : kX), result, s_gen};
  } else {
    // The old y lands in x. The high half now holds only zero or sign fill, which the integer
    // result gives exactly, so kY always holds.
    d = {p->y, hi_fixed(result), 0, (uint16_t)((p->flags & kY) ? kX | kY : kY), result, s_gen};
  }
}

void alu_special(uint32_t w, uint32_t result, uint32_t a, uint32_t b) {
  const uint32_t fn = w & 63u, rs = f_rs(w), rt = f_rt(w), rd = f_rd(w);
  switch (fn) {
    // Handled before the rd test below, because these instructions write HI or LO and do not name
    // a destination in rd.
    case 0x11: case 0x13: {  // MTHI, MTLO
      PgxpValue &d = s_gpr[fn == 0x11 ? kHi : kLo];
      if (!s_cpu_mode) {
        d = plain(result);
        return;
      }
      const PgxpValue *p = source(rs, a);
      d = p ? *p : plain(result);
      return;
    }
    default: break;
  }
  if (rd == 0) return;
  PgxpValue &d = s_gpr[rd];
  switch (fn) {
    case 0x20: case 0x21: case 0x25:  // ADD, ADDU, OR
      // With register 0 as one operand this is a plain register move, so the shadow is copied
      // whole, z included, even when CPU mode is off.
      if (rs == 0 || rt == 0) {
        const PgxpValue *p = rs == 0 ? source(rt, b) : source(rs, a);
        d = p ? *p : plain(result);
        return;
      }
      if (!s_cpu_mode) break;
      if (fn == 0x25)
        or_disjoint(d, rs, a, rt, b, result);
      else
        add_sub(d, false, rs, a, rt, b, result);
      return;
    case 0x22: case 0x23:  // SUB, SUBU
      if (!s_cpu_mode) break;
      add_sub(d, true, rs, a, rt, b, result);
      return;
    case 0x00: case 0x02: case 0x03: case 0x04: case 0x06: case 0x07:  // shifts
      // For shifts, a is the value being shifted and b the amount. Only a shift by 16 moves one
      // half exactly onto the other.
      if (!s_cpu_mode || (b & 31u) != 16) break;
      shift16(d, rt, a, (fn & 3u) == 0, result);
      return;
    case 0x10: case 0x12: {  // MFHI, MFLO
      if (!s_cpu_mode) break;
      carry(d, s_gpr[fn == 0x10 ? kHi : kLo], a);
      return;
    }
    default: break;
  }
  d = plain(result);
}

void alu_immediate(uint32_t w, uint32_t result, uint32_t a) {
  const uint32_t op = w >> 26, rs = f_rs(w), rt = f_rt(w);
  if (rt == 0) return;
  PgxpValue &d = s_gpr[rt];
  const uint32_t imm = w & 0xFFFFu;
  switch (op) {
    case 0x0F:  // LUI
      // The immediate fills the high half and the low half is 0, so both are exact whole numbers.
      // Later additions can build on them.
      d = {0, (int32_t)(imm << 16), 0, kX | kY, result, s_gen};
      return;
    case 0x08: case 0x09:  // ADDI, ADDIU
    case 0x0D: {           // ORI
      const PgxpValue *p = source(rs, a);
      // Adding or ORing zero is another form of register move and works without CPU mode.
      if (imm == 0) {
        d = p ? *p : plain(result);
        return;
      }
      if (!s_cpu_mode) break;
      if (op == 0x0D) {
        // The immediate becomes x only if the low half was empty; otherwise its bits would mix
        // with those already there.
        if (a & 0xFFFFu) break;
        d = plain(result);
        d.x = (int32_t)(imm << 16);
        d.flags = kX;
        if (p && (p->flags & kY)) {
          d.y = p->y;
          d.flags |= kY;
        }
        return;
      }
      // Neither a carry out of the low half nor a borrow from the high one.
      if (!some_half(p) || (result >> 16) != (a >> 16)) break;
      // The shift turns the immediate into signed 16.16. With a = 0x00100005, x = 5.25 and an
      // immediate of 0xFFFF (-1), the result is 0x00100004 and x becomes 4.25.
      d = {half_x(p, a) + (int32_t)(imm << 16), half_y(p, a), 0, kX | kY, result, s_gen};
      return;
    }
    default: break;
  }
  d = plain(result);
}

}  // namespace

extern "C" {

// Nonzero only while tracking is enabled and not suppressed. The instruction hooks test it first
// and return when it is 0.
int32_t g_pgxp_active;

// ---- control ---------------------------------------------------------------------------------------

void pgxp_set_enabled(int32_t on) {
  if (on) {
    if (s_enabled) return;
    if (!s_ram) {
      // calloc leaves every entry at generation 0, so new RAM shadows start stale. The block is
      // kept when tracking is turned off and reused later. If allocation fails, tracking stays
      // disabled.
      s_ram = static_cast<PgxpValue *>(std::calloc(kRamWords, sizeof(PgxpValue)));
      if (!s_ram) return;
    }
    s_enabled = 1;
  } else {
    if (!s_enabled) return;
    s_enabled = 0;
  }
  // Writes go unfollowed while the hooks are off, so shadows must not survive a switch in either
  // direction. During suppression this is only noted for later.
  invalidate();
  update_active();
  gte_hooks_update();
}

int32_t pgxp_enabled(void) { return s_enabled; }
int32_t pgxp_set_cpu_mode(int32_t on) { return s_cpu_mode = on != 0; }
int32_t pgxp_cpu_mode(void) { return s_cpu_mode; }
void pgxp_set_tolerance(float tolerance) { s_tolerance = tolerance; }
float pgxp_tolerance(void) { return s_tolerance; }

void pgxp_suppress_begin(void) {
  ++s_suppress;
  g_pgxp_active = 0;
}

void pgxp_suppress_end(void) {
  if (s_suppress == 0) return;
  if (--s_suppress == 0) {
    // The depth is already 0 here, so invalidate acts at once instead of deferring again. It runs
    // before the hooks are reactivated.
    if (s_deferred_invalidate) {
      s_deferred_invalidate = 0;
      invalidate();
    }
    update_active();
  }
}

void pgxp_invalidate_all(void) { invalidate(); }

void pgxp_get_stats(PgxpStats *out) {
  if (out) *out = s_stats;
}

// ---- hooks after guest instructions -------------------------------------------------------------

void psx_pgxp_load(CPUState *, uint32_t w, uint32_t address, uint32_t value) {
  if (!g_pgxp_active) return;
  const uint32_t rt = f_rt(w);
  if (rt == 0) return;
  PgxpValue &d = s_gpr[rt];
  PgxpValue *m = mem(address);
  switch (w >> 26) {
    case 0x23:  // LW
      if (m) carry(d, *m, value);
      else d = plain(value);
      return;
    case 0x21: case 0x25: {  // LH, LHU
      // The upper half of a loaded halfword is sign or zero fill, which is exact, so y is valid
      // from the start. x stays unflagged unless memory supplies it below.
      d = {0, hi_fixed(value), 0, kY, value, s_gen};
      if (!m || !current(*m)) return;
      const bool high = address & 2u;
      // The halfword may come from either half of the word but always ends up in the register's
      // low half, so a precise y in memory becomes x in the register.
      const uint32_t half = high ? m->value >> 16 : m->value & 0xFFFFu;
      if (!(m->flags & (high ? kY : kX)) || half != (value & 0xFFFFu)) return;
      d.x = high ? m->y : m->x;
      d.flags = kX | kY;
      return;
    }
    default:
      d = plain(value);
      return;
  }
}

void psx_pgxp_store(CPUState *, uint32_t w, uint32_t address, uint32_t value) {
  if (!g_pgxp_active) return;
  PgxpValue *m = mem(address);
  if (!m) return;
  const uint32_t rt = f_rt(w);
  switch (w >> 26) {
    case 0x2B:  // SW
      if (rt != 0) carry(*m, s_gpr[rt], value);
      else *m = plain(value);
      return;
    case 0x29: {  // SH
      // A stale word restarts with no flags, so the half not being written is not taken as
      // precise. A second SH to the other half can then complete the pair.
      if (!current(*m)) *m = plain(0);
      const bool high = address & 2u;
      const uint32_t half = value & 0xFFFFu;
      m->value = high ? (m->value & 0xFFFFu) | half << 16 : (m->value & 0xFFFF0000u) | half;
      m->flags &= (uint16_t)~((high ? kY : kX) | kZ);
      m->z = 0;
      // SH stores the register's low half, so the precise part is always the register's x, even
      // when it is written to y in memory.
      const PgxpValue &r = s_gpr[rt];
      if (rt != 0 && current(r) && (r.flags & kX) && (r.value & 0xFFFFu) == half) {
        if (high) m->y = r.x;
        else m->x = r.x;
        m->flags |= high ? kY : kX;
      }
      return;
    }
    case 0x28: {  // SB
      // A stale word has nothing to keep. In a current one, only the half containing the byte
      // loses its precision: byte offset 2 gives shift 16, which drops y and keeps x.
      if (!current(*m)) return;
      const uint32_t shift = (address & 3u) * 8;
      m->value = (m->value & ~(0xFFu << shift)) | (value & 0xFFu) << shift;
      m->flags &= (uint16_t)~((shift < 16 ? kX : kY) | kZ);
      m->z = 0;
      return;
    }
    case 0x2A: case 0x2E:  // SWL, SWR
      // These store only part of a register at an unaligned address, so the whole word's shadow is
      // dropped. Generation 0 is never current after an invalidation.
      m->generation = 0;
      return;
    default: return;
  }
}

void psx_pgxp_alu(CPUState *, uint32_t w, uint32_t result, uint32_t a, uint32_t b) {
  if (!g_pgxp_active) return;
  if ((w >> 26) == 0)
    alu_special(w, result, a, b);
  else
    alu_immediate(w, result, a);
}

void psx_pgxp_muldiv(CPUState *, uint32_t, uint32_t hi, uint32_t lo) {
  if (!g_pgxp_active) return;
  // Precision is not followed through multiplication or division; HI and LO get plain values.
  s_gpr[kHi] = plain(hi);
  s_gpr[kLo] = plain(lo);
}

void psx_pgxp_cop2(CPUState *, uint32_t w, uint32_t value, uint32_t address) {
  if (!g_pgxp_active) return;
  const uint32_t rt = f_rt(w), rd = f_rd(w);
  switch (w >> 26) {
    case 0x32: {  // LWC2
      PgxpValue *m = mem(address);
      // Coprocessor transfers use carry, so a position keeps its precision between memory, GTE and
      // CPU registers only in the halves that match the value actually moved.
      if (m) carry(s_gte[rt], *m, value);
      else s_gte[rt] = plain(value);
      return;
    }
    case 0x3A: {  // SWC2
      PgxpValue *m = mem(address);
      if (m) carry(*m, s_gte[rt], value);
      return;
    }
    case 0x12:
      switch (f_rs(w)) {
        case 0:  // MFC2
          if (rt != 0) carry(s_gpr[rt], s_gte[rd], value);
          return;
        case 2:  // CFC2
          if (rt != 0) s_gpr[rt] = plain(value);
          return;
        case 4:  // MTC2
          if (rt != 0) carry(s_gte[rd], s_gpr[rt], value);
          else s_gte[rd] = plain(value);
          return;
        default: return;
      }
    default: return;
  }
}

// ---- the GTE's side -------------------------------------------------------------------------------

void pgxp_gte_push_sxy(int32_t x, int32_t y, uint16_t z, uint32_t value) {
  ++s_stats.produced;
  // Registers 12 to 14 form the screen position FIFO, and 15 mirrors the newest entry. The shift
  // must go oldest first, or an entry would be overwritten before it is copied. A z of 0 means no
  // depth, so kZ is left off.
  s_gte[12] = s_gte[13];
  s_gte[13] = s_gte[14];
  s_gte[14] = s_gte[15] = {x, y, z, (uint16_t)(z ? kX | kY | kZ : kX | kY), value, s_gen};
}

void pgxp_gte_reg_written(uint32_t index, uint32_t value) {
  if (s_suppress || index >= 32) return;
  s_gte[index] = plain(value);
}

void pgxp_store_gte_reg(uint32_t address, uint32_t index) {
  if (!g_pgxp_active || index >= 32) return;
  PgxpValue *m = mem(address);
  // A stale register leaves the memory shadow as it was; its recorded value is still compared with
  // the live word when it is used.
  if (!m || !current(s_gte[index])) return;
  ++s_stats.swc2_stores;
  *m = s_gte[index];
}

int32_t pgxp_get_gte_sxy_checked(uint32_t index, uint32_t value, int32_t check, int32_t *x, int32_t *y) {
  if (index > 3) return 0;
  const PgxpValue &p = s_gte[12 + index];
  // Both halves must be precise. With check at 0 the recorded value is not compared. On failure x
  // and y are left untouched.
  if (!current(p) || (p.flags & (kX | kY)) != (kX | kY) || (check && p.value != value)) return 0;
  *x = p.x;
  *y = p.y;
  return 1;
}

int32_t pgxp_get_gte_sxy(uint32_t index, int32_t *x, int32_t *y) { return pgxp_get_gte_sxy_checked(index, 0, 0, x, y); }

// ---- the renderers' side --------------------------------------------------------------------------

int32_t pgxp_get_precise_vertex(uint32_t address, uint32_t word, int32_t sx, int32_t sy, int32_t *x, int32_t *y,
                                uint16_t *z) {
  ++s_stats.lookups;
  int32_t px = 0, py = 0, source = 0;
  uint16_t pz = 0;
  // An address of 0xFFFFFFFF skips the memory shadow and leaves only the lookup by word.
  const PgxpValue *m = s_enabled && address != 0xFFFFFFFFu ? mem(address) : nullptr;
  if (m && current(*m) && (m->flags & (kX | kY))) {
    if (m->value == word && (m->flags & (kX | kY)) == (kX | kY)) {
      px = m->x;
      py = m->y;
      pz = (m->flags & kZ) ? m->z : 0;
      source = 2;
    } else {
      // Also counts entries whose value matches but which have just one precise half.
      ++s_stats.value_mismatch;
    }
  }
  // Tried whenever the memory shadow gave nothing, even with tracking disabled. A shadow that is
  // found but then rejected below does not come back here.
  if (!source && gte_geometry_correction_lookup(word, &px, &py)) source = 1;
  if (source) {
    const float t = s_tolerance;
    // The precise position must round down to the native one. After that its excess lies from 0 up
    // to just under 1, so the tolerance needs only an upper test. With sx = -3 and a precise
    // -2.25, the floor matches but the excess of 0.75 fails a tolerance of 0.5. A negative
    // tolerance turns that second test off.
    if ((px >> 16) != sx || (py >> 16) != sy) {
      ++s_stats.trunc_reject;
    } else if (t >= 0.0f && ((float)(px - sx * 65536) / 65536.0f > t || (float)(py - sy * 65536) / 65536.0f > t)) {
      ++s_stats.tolerance_reject;
    } else {
      ++(source == 2 ? s_stats.dataflow_hit : s_stats.fallback_hit);
      if (pz) ++s_stats.w_valid;
      *x = px;
      *y = py;
      *z = pz;
      return source;
    }
  }
  // The native position is returned as whole 16.16 numbers with z 0, so the outputs are filled on
  // every path.
  ++s_stats.native;
  *x = sx << 16;
  *y = sy << 16;
  *z = 0;
  return 0;
}

int32_t pgxp_load_precise_word(uint32_t address, uint32_t word, int32_t *x, int32_t *y, uint16_t *z) {
  if (!s_enabled) return 0;
  const PgxpValue *m = mem(address);
  if (!m || !current(*m) || m->value != word || (m->flags & (kX | kY)) != (kX | kY)) return 0;
  *x = m->x;
  *y = m->y;
  *z = (m->flags & kZ) ? m->z : 0;
  // x, y and z are already written here, yet the result is 0 when there is no depth. Callers that
  // need only x and y cannot tell that case from a miss by the return value.
  return *z != 0;
}

// ---- test hooks -------------------------------------------------------------------------------------

void pgxp_test_seed_gte_sxy(uint32_t index, uint32_t value, int32_t x, int32_t y, uint16_t z, int32_t is_current) {
  if (index > 3) return;
  // A stale seed gets the previous generation, so it keeps its data but fails the current test.
  s_gte[12 + index] = {x, y, z, (uint16_t)(z ? kX | kY | kZ : kX | kY), value, is_current ? s_gen : s_gen - 1};
}

int32_t pgxp_test_get_gte_sxy(uint32_t index, uint32_t *value, int32_t *x, int32_t *y, uint16_t *z) {
  if (index > 3) return 0;
  const PgxpValue &p = s_gte[12 + index];
  if (value) *value = p.value;
  if (x) *x = p.x;
  if (y) *y = p.y;
  if (z) *z = p.z;
  // The outputs are filled even for a stale entry; only the return value says whether they count.
  return current(p) && (p.flags & (kX | kY)) == (kX | kY);
}

uint32_t pgxp_test_generation(void) { return s_gen; }
// Existing shadows are not touched. Setting 0xFFFFFFFF makes the next unsuppressed invalidation
// take the wrap path, which clears everything and restarts at 1.
void pgxp_test_set_generation(uint32_t generation) { s_gen = generation; }
int32_t pgxp_test_suppress_depth(void) { return s_suppress; }
int32_t pgxp_test_active(void) { return g_pgxp_active; }

}  // extern "C"
