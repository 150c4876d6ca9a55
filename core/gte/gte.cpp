// GTE registers: the canonical form of the 64 words in CPUState, the transfers (MFC2, MTC2,
// CFC2, CTC2, LWC2, SWC2) on the register file and gte_execute, which runs a command on the words
// in place.
#include "core/gte/gte.h"

#include <cstdio>

#include "core/gte/gte_adjust.h"
#include "core/gte/pgxp.h"

namespace Ferrule::GTE {
namespace {

// A GTE word seen through the register file.
using Word = uint32_t __attribute__((may_alias));
inline Word *words(GTEState &s) { return reinterpret_cast<Word *>(&s); }
inline const Word *words(const GTEState &s) { return reinterpret_cast<const Word *>(&s); }
constexpr uint32_t kCtrl = 32;  // the control words follow the data words

inline uint32_t lo16(uint32_t v) { return v & 0xFFFFu; }
inline uint32_t sext16(uint32_t v) { return (uint32_t)(int32_t)(int16_t)(uint16_t)v; }

// The form a data word is held and read in: u16 registers zero-extended, i16 ones sign-extended.
inline uint32_t data_form(uint32_t index, uint32_t v) {
  switch (index) {
    case GTE_OTZ: case GTE_SZ0: case GTE_SZ1: case GTE_SZ2: case GTE_SZ3: return lo16(v);
    case GTE_VZ0: case GTE_VZ1: case GTE_VZ2:
    case GTE_IR0: case GTE_IR1: case GTE_IR2: case GTE_IR3: return sext16(v);
    default: return v;
  }
}

// The same for control words: the ninth matrix elements, H, DQA, ZSF3 and ZSF4 sign-extended.
inline bool ctrl_is_i16(uint32_t index) {
  switch (index) {
    case GTE_R33: case GTE_L33: case GTE_LB3: case GTE_H: case GTE_DQA: case GTE_ZSF3: case GTE_ZSF4: return true;
    default: return false;
  }
}

inline uint32_t ir_colour(const GTEState &s) { return gte_pack_ir_colour((int16_t)s.IR[1], (int16_t)s.IR[2], (int16_t)s.IR[3]); }

void canonicalize(GTEState &s) {
  Word *w = words(s);
  for (uint32_t i = 0; i < 32; i++) {
    w[i] = data_form(i, w[i]);
    if (ctrl_is_i16(i))
      w[kCtrl + i] = sext16(w[kCtrl + i]);
  }
  s.SXYP = s.SXY[2];
  s.IRGB = s.ORGB = ir_colour(s);
  s.LZCR = gte_leading_count(s.LZCS);
}

}  // namespace

uint32_t gte_leading_count(uint32_t lzcs) {
  const uint32_t v = (int32_t)lzcs < 0 ? ~lzcs : lzcs;
  return v == 0 ? 32u : (uint32_t)__builtin_clz(v);
}

uint32_t gte_flag_written(uint32_t value) {
  value &= GTE_FLAG_WRITE_MASK;
  return value & GTE_FLAG_ERROR_MASK ? value | GTE_FLAG_ERROR : value;
}

uint32_t gte_pack_ir_colour(int32_t ir1, int32_t ir2, int32_t ir3) {
  auto c = [](int32_t ir) -> uint32_t { return ir > 0 ? (uint32_t)(ir >> 7 > 31 ? 31 : ir >> 7) : 0u; };
  return c(ir1) | c(ir2) << 5 | c(ir3) << 10;
}

// ---- transfers on the register file --------------------------------------------------------------

void gte_mtc2(GTEState &s, uint32_t index, uint32_t value) {
  switch (index) {
    case GTE_SXY2: s.SXY[2] = s.SXYP = value; break;
    case GTE_SXYP:
      s.SXY[0] = s.SXY[1];
      s.SXY[1] = s.SXY[2];
      s.SXY[2] = s.SXYP = value;
      break;
    case GTE_IR1: case GTE_IR2: case GTE_IR3:
      s.IR[index - GTE_IR0] = (int16_t)value;
      s.IRGB = s.ORGB = ir_colour(s);
      break;
    case GTE_IRGB:
      s.IR[1] = (int32_t)((value & 0x1F) << 7);
      s.IR[2] = (int32_t)(((value >> 5) & 0x1F) << 7);
      s.IR[3] = (int32_t)(((value >> 10) & 0x1F) << 7);
      s.IRGB = s.ORGB = value & 0x7FFFu;
      break;
    case GTE_ORGB: s.IRGB = s.ORGB = ir_colour(s); break;
    case GTE_LZCS:
      s.LZCS = value;
      s.LZCR = gte_leading_count(value);
      break;
    case GTE_LZCR: s.LZCR = gte_leading_count(s.LZCS); break;
    default:
      if (index < 32)
        words(s)[index] = data_form(index, value);
      break;
  }
}

uint32_t gte_mfc2(const GTEState &s, uint32_t index) {
  switch (index) {
    case GTE_SXYP: return s.SXY[2];
    case GTE_IRGB: case GTE_ORGB: return ir_colour(s);
    case GTE_LZCR: return gte_leading_count(s.LZCS);
    default: return index < 32 ? data_form(index, words(s)[index]) : 0;
  }
}

void gte_ctc2(GTEState &s, uint32_t index, uint32_t value) {
  if (index >= 32)
    return;
  if (index == GTE_FLAG)
    value = gte_flag_written(value);
  else if (ctrl_is_i16(index))
    value = sext16(value);
  words(s)[kCtrl + index] = value;
}

uint32_t gte_cfc2(const GTEState &s, uint32_t index) {
  if (index >= 32)
    return 0;
  const uint32_t v = words(s)[kCtrl + index];
  return ctrl_is_i16(index) ? sext16(v) : v;
}

// ---- a copy of the register file -----------------------------------------------------------------

GTEState gte_unpack(const CPUState *cpu) {
  GTEState s = gte_state(cpu);
  canonicalize(s);
  return s;
}

void gte_pack(CPUState *cpu, const GTEState &s) { gte_state(cpu) = s; }

namespace {
bool s_undefined_logged = false;
}  // namespace

void gte_undefined_command(CPUState *cpu, uint32_t command) {
  gte_state(cpu).FLAG = 0;
  if (s_undefined_logged)
    return;
  // The instruction's own address does not reach here; the function entry narrows it down.
  s_undefined_logged = true;
  std::fprintf(stderr,
               "gte: undefined command 0x%02X (command word 0x%07X) in the guest function at pc 0x%08X: "
               "FLAG cleared, nothing computed\n",
               gte_cmd_function(command), command, g_psx_last_fn_entry);
  std::fflush(stderr);
}

}  // namespace Ferrule::GTE

using namespace Ferrule::GTE;

namespace {

// The precise shadow of a screen register becomes a plain value, except inside the sandbox.
void note_plain(uint32_t index, uint32_t value) {
  if (!gte_replay_sandbox_active())
    pgxp_gte_reg_written(index, value);
}

}  // namespace

extern "C" {

void gte_cpu_canonicalize_backing(CPUState *cpu) { canonicalize(gte_state(cpu)); }

void gte_canonicalize_cpu_state(CPUState *cpu) {
  gte_cpu_canonicalize_backing(cpu);
  gte_precision_timeline_invalidate();
}

uint32_t gte_read_data(CPUState *cpu, uint32_t index) { return gte_mfc2(gte_state(cpu), index & 0xFFu); }

uint32_t gte_read_ctrl(CPUState *cpu, uint32_t index) { return gte_cfc2(gte_state(cpu), index); }

void gte_write_data(CPUState *cpu, uint32_t index, uint32_t value) {
  GTEState &s = gte_state(cpu);
  canonicalize(s);
  gte_mtc2(s, index, value);
  switch (index) {
    case GTE_SXY0: case GTE_SXY1: note_plain(index, value); break;
    case GTE_SXY2: case GTE_SXYP:
      note_plain(GTE_SXY2, value);
      note_plain(GTE_SXYP, value);
      break;
    default: break;
  }
}

void gte_write_ctrl(CPUState *cpu, uint32_t index, uint32_t value) {
  GTEState &s = gte_state(cpu);
  canonicalize(s);
  gte_ctc2(s, index, value);
}

}  // extern "C"
