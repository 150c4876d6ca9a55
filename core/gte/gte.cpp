// GTE registers: the canonical form of the 64 words in CPUState, the transfers (MFC2, MTC2,
// CFC2, CTC2, LWC2, SWC2), the typed record of one command and gte_execute.
#include "core/gte/gte.h"

#include <cstdio>

#include "core/gte/gte_adjust.h"
#include "core/gte/pgxp.h"

// The widescreen engine counts projections per frame.
extern "C" void psx_ws_note_gte_project(uint32_t n);

namespace {
inline uint32_t lo16(uint32_t v) { return v & 0xFFFFu; }
inline uint32_t sext16(uint32_t v) { return (uint32_t)(int32_t)(int16_t)(uint16_t)v; }
}  // namespace

namespace Ferrule::GTE {
namespace {

inline uint32_t pack16(int16_t lo, int16_t hi) { return (uint16_t)lo | (uint32_t)(uint16_t)hi << 16; }

// Matrices sit in five words: two elements a word, first element low, the ninth alone.
void unpack_matrix(GteMatrix &m, const uint32_t *w) {
  int16_t *e = &m.m[0][0];
  for (int i = 0; i < 4; i++) {
    e[2 * i] = (int16_t)w[i];
    e[2 * i + 1] = (int16_t)(w[i] >> 16);
  }
  e[8] = (int16_t)w[4];
}

void pack_matrix(const GteMatrix &m, uint32_t *w) {
  const int16_t *e = &m.m[0][0];
  for (int i = 0; i < 4; i++)
    w[i] = pack16(e[2 * i], e[2 * i + 1]);
  w[4] = (uint32_t)(int32_t)e[8];  // the ninth element reads sign-extended
}

void unpack_vector(GteVector &v, uint32_t xy, uint32_t z) {
  v.x = (int16_t)xy;
  v.y = (int16_t)(xy >> 16);
  v.z = (int16_t)z;
}

// The matrix a control register index falls in, with the word it starts at.
template <class State>
auto matrix_of(State &s, uint32_t index, uint32_t &base) -> decltype(&s.RT) {
  if (index <= GTE_R33) {
    base = GTE_R11R12;
    return &s.RT;
  }
  if (index >= GTE_L11L12 && index <= GTE_L33) {
    base = GTE_L11L12;
    return &s.LLM;
  }
  if (index >= GTE_LR1LR2 && index <= GTE_LB3) {
    base = GTE_LR1LR2;
    return &s.LCM;
  }
  return nullptr;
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

// ---- transfers on the record ---------------------------------------------------------------------

void gte_mtc2(GTEState &s, uint32_t index, uint32_t value) {
  switch (index) {
    case GTE_VXY0: case GTE_VXY1: case GTE_VXY2: {
      GteVector &v = s.V[index / 2];
      v.x = (int16_t)value;
      v.y = (int16_t)(value >> 16);
      break;
    }
    case GTE_VZ0: case GTE_VZ1: case GTE_VZ2: s.V[index / 2].z = (int16_t)value; break;
    case GTE_RGBC: s.RGBC = value; break;
    case GTE_OTZ: s.OTZ = (uint16_t)value; break;
    case GTE_IR0: case GTE_IR1: case GTE_IR2: case GTE_IR3: s.IR[index - GTE_IR0] = (int16_t)value; break;
    case GTE_SXY0: case GTE_SXY1: s.SXY[index - GTE_SXY0] = value; break;
    case GTE_SXY2: s.SXY[2] = s.SXYP = value; break;
    case GTE_SXYP:
      s.SXY[0] = s.SXY[1];
      s.SXY[1] = s.SXY[2];
      s.SXY[2] = s.SXYP = value;
      break;
    case GTE_SZ0: case GTE_SZ1: case GTE_SZ2: case GTE_SZ3: s.SZ[index - GTE_SZ0] = (uint16_t)value; break;
    case GTE_RGB0: case GTE_RGB1: case GTE_RGB2: s.RGB[index - GTE_RGB0] = value; break;
    case GTE_MAC0: case GTE_MAC1: case GTE_MAC2: case GTE_MAC3: s.MAC[index - GTE_MAC0] = (int32_t)value; break;
    case GTE_IRGB:
      s.IR[1] = (int16_t)((value & 0x1F) << 7);
      s.IR[2] = (int16_t)(((value >> 5) & 0x1F) << 7);
      s.IR[3] = (int16_t)(((value >> 10) & 0x1F) << 7);
      break;
    case GTE_RES1: s.RES1 = value; break;
    case GTE_LZCS:
      s.LZCS = value;
      s.LZCR = gte_leading_count(value);
      break;
    default: break;  // ORGB, LZCR and out-of-range indices ignore the value
  }
}

uint32_t gte_mfc2(const GTEState &s, uint32_t index) {
  switch (index) {
    case GTE_VXY0: case GTE_VXY1: case GTE_VXY2: {
      const GteVector &v = s.V[index / 2];
      return pack16(v.x, v.y);
    }
    case GTE_VZ0: case GTE_VZ1: case GTE_VZ2: return (uint32_t)(int32_t)s.V[index / 2].z;
    case GTE_RGBC: return s.RGBC;
    case GTE_OTZ: return s.OTZ;
    case GTE_IR0: case GTE_IR1: case GTE_IR2: case GTE_IR3: return (uint32_t)(int32_t)s.IR[index - GTE_IR0];
    case GTE_SXY0: case GTE_SXY1: case GTE_SXY2: return s.SXY[index - GTE_SXY0];
    case GTE_SXYP: return s.SXYP;
    case GTE_SZ0: case GTE_SZ1: case GTE_SZ2: case GTE_SZ3: return s.SZ[index - GTE_SZ0];
    case GTE_RGB0: case GTE_RGB1: case GTE_RGB2: return s.RGB[index - GTE_RGB0];
    case GTE_MAC0: case GTE_MAC1: case GTE_MAC2: case GTE_MAC3: return (uint32_t)s.MAC[index - GTE_MAC0];
    case GTE_IRGB: case GTE_ORGB: return gte_pack_ir_colour(s.IR[1], s.IR[2], s.IR[3]);
    case GTE_LZCS: return s.LZCS;
    case GTE_RES1: return s.RES1;
    case GTE_LZCR: return gte_leading_count(s.LZCS);
    default: return 0;
  }
}

void gte_ctc2(GTEState &s, uint32_t index, uint32_t value) {
  uint32_t base = 0;
  if (GteMatrix *cm = matrix_of(s, index, base)) {
    int16_t *e = &cm->m[0][0];
    const uint32_t k = 2 * (index - base);
    e[k] = (int16_t)value;
    if (k < 8)
      e[k + 1] = (int16_t)(value >> 16);
    return;
  }
  switch (index) {
    case GTE_TRX: s.TRX = (int32_t)value; break;
    case GTE_TRY: s.TRY = (int32_t)value; break;
    case GTE_TRZ: s.TRZ = (int32_t)value; break;
    case GTE_RBK: s.RBK = (int32_t)value; break;
    case GTE_GBK: s.GBK = (int32_t)value; break;
    case GTE_BBK: s.BBK = (int32_t)value; break;
    case GTE_RFC: s.RFC = (int32_t)value; break;
    case GTE_GFC: s.GFC = (int32_t)value; break;
    case GTE_BFC: s.BFC = (int32_t)value; break;
    case GTE_OFX: s.OFX = (int32_t)value; break;
    case GTE_OFY: s.OFY = (int32_t)value; break;
    case GTE_H: s.H = (uint16_t)value; break;
    case GTE_DQA: s.DQA = (int16_t)value; break;
    case GTE_DQB: s.DQB = (int32_t)value; break;
    case GTE_ZSF3: s.ZSF3 = (int16_t)value; break;
    case GTE_ZSF4: s.ZSF4 = (int16_t)value; break;
    case GTE_FLAG: s.FLAG = gte_flag_written(value); break;
    default: break;
  }
}

uint32_t gte_cfc2(const GTEState &s, uint32_t index) {
  uint32_t base = 0;
  if (const GteMatrix *cm = matrix_of(s, index, base)) {
    uint32_t w[5];
    pack_matrix(*cm, w);
    return w[index - base];
  }
  switch (index) {
    case GTE_TRX: return (uint32_t)s.TRX;
    case GTE_TRY: return (uint32_t)s.TRY;
    case GTE_TRZ: return (uint32_t)s.TRZ;
    case GTE_RBK: return (uint32_t)s.RBK;
    case GTE_GBK: return (uint32_t)s.GBK;
    case GTE_BBK: return (uint32_t)s.BBK;
    case GTE_RFC: return (uint32_t)s.RFC;
    case GTE_GFC: return (uint32_t)s.GFC;
    case GTE_BFC: return (uint32_t)s.BFC;
    case GTE_OFX: return (uint32_t)s.OFX;
    case GTE_OFY: return (uint32_t)s.OFY;
    case GTE_H: return (uint32_t)(int32_t)(int16_t)s.H;  // sign-extended, though H divides unsigned
    case GTE_DQA: return (uint32_t)(int32_t)s.DQA;
    case GTE_DQB: return (uint32_t)s.DQB;
    case GTE_ZSF3: return (uint32_t)(int32_t)s.ZSF3;
    case GTE_ZSF4: return (uint32_t)(int32_t)s.ZSF4;
    case GTE_FLAG: return s.FLAG;
    default: return 0;
  }
}

// ---- record <-> CPU context ----------------------------------------------------------------------

GTEState gte_unpack(const CPUState *cpu) {
  const uint32_t *d = cpu->gte_data;
  const uint32_t *c = cpu->gte_ctrl;
  GTEState s;  // every field is set below
  for (int i = 0; i < 3; i++)
    unpack_vector(s.V[i], d[GTE_VXY0 + 2 * i], d[GTE_VZ0 + 2 * i]);
  for (int i = 0; i < 3; i++)
    s.SXY[i] = d[GTE_SXY0 + i];
  s.SXYP = d[GTE_SXYP];
  s.RES1 = d[GTE_RES1];
  for (int i = 0; i < 4; i++)
    s.SZ[i] = (uint16_t)d[GTE_SZ0 + i];
  s.RGBC = d[GTE_RGBC];
  for (int i = 0; i < 3; i++)
    s.RGB[i] = d[GTE_RGB0 + i];
  unpack_matrix(s.RT, c + GTE_R11R12);
  s.TRX = (int32_t)c[GTE_TRX];
  s.TRY = (int32_t)c[GTE_TRY];
  s.TRZ = (int32_t)c[GTE_TRZ];
  unpack_matrix(s.LLM, c + GTE_L11L12);
  s.RBK = (int32_t)c[GTE_RBK];
  s.GBK = (int32_t)c[GTE_GBK];
  s.BBK = (int32_t)c[GTE_BBK];
  unpack_matrix(s.LCM, c + GTE_LR1LR2);
  s.RFC = (int32_t)c[GTE_RFC];
  s.GFC = (int32_t)c[GTE_GFC];
  s.BFC = (int32_t)c[GTE_BFC];
  s.OFX = (int32_t)c[GTE_OFX];
  s.OFY = (int32_t)c[GTE_OFY];
  s.H = (uint16_t)c[GTE_H];
  s.DQA = (int16_t)c[GTE_DQA];
  s.DQB = (int32_t)c[GTE_DQB];
  s.ZSF3 = (int16_t)c[GTE_ZSF3];
  s.ZSF4 = (int16_t)c[GTE_ZSF4];
  for (int i = 0; i < 4; i++) {
    s.IR[i] = (int16_t)d[GTE_IR0 + i];
    s.MAC[i] = (int32_t)d[GTE_MAC0 + i];
  }
  s.OTZ = (uint16_t)d[GTE_OTZ];
  s.LZCS = d[GTE_LZCS];
  s.LZCR = gte_leading_count(s.LZCS);
  s.FLAG = c[GTE_FLAG];
  return s;
}

void gte_pack(CPUState *cpu, const GTEState &s) {
  uint32_t *d = cpu->gte_data;
  uint32_t *c = cpu->gte_ctrl;
  for (int i = 0; i < 3; i++) {
    d[GTE_VXY0 + 2 * i] = pack16(s.V[i].x, s.V[i].y);
    d[GTE_VZ0 + 2 * i] = (uint32_t)(int32_t)s.V[i].z;
  }
  d[GTE_RGBC] = s.RGBC;
  d[GTE_OTZ] = s.OTZ;
  for (int i = 0; i < 4; i++) {
    d[GTE_IR0 + i] = (uint32_t)(int32_t)s.IR[i];
    d[GTE_MAC0 + i] = (uint32_t)s.MAC[i];
    d[GTE_SZ0 + i] = s.SZ[i];
  }
  for (int i = 0; i < 3; i++) {
    d[GTE_SXY0 + i] = s.SXY[i];
    d[GTE_RGB0 + i] = s.RGB[i];
  }
  d[GTE_SXYP] = s.SXY[2];
  d[GTE_RES1] = s.RES1;
  d[GTE_IRGB] = d[GTE_ORGB] = gte_pack_ir_colour(s.IR[1], s.IR[2], s.IR[3]);
  d[GTE_LZCS] = s.LZCS;
  d[GTE_LZCR] = gte_leading_count(s.LZCS);

  pack_matrix(s.RT, c + GTE_R11R12);
  c[GTE_TRX] = (uint32_t)s.TRX;
  c[GTE_TRY] = (uint32_t)s.TRY;
  c[GTE_TRZ] = (uint32_t)s.TRZ;
  pack_matrix(s.LLM, c + GTE_L11L12);
  c[GTE_RBK] = (uint32_t)s.RBK;
  c[GTE_GBK] = (uint32_t)s.GBK;
  c[GTE_BBK] = (uint32_t)s.BBK;
  pack_matrix(s.LCM, c + GTE_LR1LR2);
  c[GTE_RFC] = (uint32_t)s.RFC;
  c[GTE_GFC] = (uint32_t)s.GFC;
  c[GTE_BFC] = (uint32_t)s.BFC;
  c[GTE_OFX] = (uint32_t)s.OFX;
  c[GTE_OFY] = (uint32_t)s.OFY;
  c[GTE_H] = (uint32_t)(int32_t)(int16_t)s.H;
  c[GTE_DQA] = (uint32_t)(int32_t)s.DQA;
  c[GTE_DQB] = (uint32_t)s.DQB;
  c[GTE_ZSF3] = (uint32_t)(int32_t)s.ZSF3;
  c[GTE_ZSF4] = (uint32_t)(int32_t)s.ZSF4;
  c[GTE_FLAG] = s.FLAG;
}

}  // namespace Ferrule::GTE

using namespace Ferrule::GTE;

namespace {

uint32_t ir_colour_of(const uint32_t *d) {
  return gte_pack_ir_colour((int16_t)d[GTE_IR1], (int16_t)d[GTE_IR2], (int16_t)d[GTE_IR3]);
}

// The precise shadow of a screen register becomes a plain value, except inside the sandbox.
void note_plain(uint32_t index, uint32_t value) {
  if (!gte_replay_sandbox_active())
    pgxp_gte_reg_written(index, value);
}

bool s_undefined_logged = false;

}  // namespace

extern "C" {

void gte_cpu_canonicalize_backing(CPUState *cpu) {
  uint32_t *d = cpu->gte_data;
  uint32_t *c = cpu->gte_ctrl;
  for (uint32_t i = GTE_SZ0; i <= GTE_SZ3; i++)
    d[i] = lo16(d[i]);
  d[GTE_VZ0] = sext16(d[GTE_VZ0]);
  d[GTE_VZ1] = sext16(d[GTE_VZ1]);
  d[GTE_VZ2] = sext16(d[GTE_VZ2]);
  d[GTE_OTZ] = lo16(d[GTE_OTZ]);
  for (uint32_t i = GTE_IR0; i <= GTE_IR3; i++)
    d[i] = sext16(d[i]);
  d[GTE_SXYP] = d[GTE_SXY2];
  d[GTE_IRGB] = d[GTE_ORGB] = ir_colour_of(d);
  d[GTE_LZCR] = gte_leading_count(d[GTE_LZCS]);
  c[GTE_R33] = sext16(c[GTE_R33]);
  c[GTE_DQA] = sext16(c[GTE_DQA]);
  c[GTE_L33] = sext16(c[GTE_L33]);
  c[GTE_LB3] = sext16(c[GTE_LB3]);
  c[GTE_H] = sext16(c[GTE_H]);
  c[GTE_ZSF3] = sext16(c[GTE_ZSF3]);
  c[GTE_ZSF4] = sext16(c[GTE_ZSF4]);
}

void gte_canonicalize_cpu_state(CPUState *cpu) {
  gte_cpu_canonicalize_backing(cpu);
  gte_precision_timeline_invalidate();
}

uint32_t gte_read_data(CPUState *cpu, uint32_t index) {
  index &= 0xFFu;
  const uint32_t *d = cpu->gte_data;
  switch (index) {
    case GTE_OTZ: case GTE_SZ0: case GTE_SZ1: case GTE_SZ2: case GTE_SZ3: return lo16(d[index]);
    case GTE_VZ0: case GTE_VZ1: case GTE_VZ2:
    case GTE_IR0: case GTE_IR1: case GTE_IR2: case GTE_IR3: return sext16(d[index]);
    case GTE_SXYP: return d[GTE_SXY2];
    case GTE_IRGB: case GTE_ORGB: return ir_colour_of(d);
    case GTE_LZCR: return gte_leading_count(d[GTE_LZCS]);
    default: return index < 32 ? d[index] : 0;
  }
}

uint32_t gte_read_ctrl(CPUState *cpu, uint32_t index) {
  if (index >= 32)
    return 0;
  const uint32_t v = cpu->gte_ctrl[index];
  switch (index) {
    case GTE_R33: case GTE_L33: case GTE_LB3: case GTE_H:
    case GTE_DQA: case GTE_ZSF3: case GTE_ZSF4: return sext16(v);
    default: return v;
  }
}

void gte_write_data(CPUState *cpu, uint32_t index, uint32_t value) {
  gte_cpu_canonicalize_backing(cpu);
  uint32_t *d = cpu->gte_data;
  switch (index) {
    case GTE_OTZ: case GTE_SZ0: case GTE_SZ1: case GTE_SZ2: case GTE_SZ3: d[index] = lo16(value); break;
    case GTE_VZ0: case GTE_VZ1: case GTE_VZ2: case GTE_IR0: d[index] = sext16(value); break;
    case GTE_IR1: case GTE_IR2: case GTE_IR3:
      d[index] = sext16(value);
      d[GTE_IRGB] = d[GTE_ORGB] = ir_colour_of(d);
      break;
    case GTE_SXY0: case GTE_SXY1:
      d[index] = value;
      note_plain(index, value);
      break;
    case GTE_SXY2:
      d[GTE_SXY2] = d[GTE_SXYP] = value;
      note_plain(GTE_SXY2, value);
      note_plain(GTE_SXYP, value);
      break;
    case GTE_SXYP:
      d[GTE_SXY0] = d[GTE_SXY1];
      d[GTE_SXY1] = d[GTE_SXY2];
      d[GTE_SXY2] = d[GTE_SXYP] = value;
      note_plain(GTE_SXY2, value);
      note_plain(GTE_SXYP, value);
      break;
    case GTE_LZCR: break;
    case GTE_IRGB:
      d[GTE_IR1] = (value & 0x1Fu) << 7;
      d[GTE_IR2] = ((value >> 5) & 0x1Fu) << 7;
      d[GTE_IR3] = ((value >> 10) & 0x1Fu) << 7;
      d[GTE_IRGB] = d[GTE_ORGB] = value & 0x7FFFu;
      break;
    case GTE_ORGB: d[GTE_IRGB] = d[GTE_ORGB] = ir_colour_of(d); break;
    case GTE_LZCS:
      d[GTE_LZCS] = value;
      d[GTE_LZCR] = gte_leading_count(value);
      break;
    default:
      if (index < 32)
        d[index] = value;
      break;
  }
}

void gte_write_ctrl(CPUState *cpu, uint32_t index, uint32_t value) {
  gte_cpu_canonicalize_backing(cpu);
  if (index >= 32)
    return;
  switch (index) {
    case GTE_R33: case GTE_L33: case GTE_LB3: case GTE_H:
    case GTE_DQA: case GTE_ZSF3: case GTE_ZSF4: value = sext16(value); break;
    case GTE_FLAG: value = gte_flag_written(value); break;
    default: break;
  }
  cpu->gte_ctrl[index] = value;
}

void gte_execute(CPUState *cpu, uint32_t command) {
  command &= 0x1FFFFFFu;
  GTEState s = gte_unpack(cpu);
  const uint32_t fn = gte_cmd_function(command);
  if (!gte_replay_sandbox_active() && (fn == 0x01 || fn == 0x30))
    psx_ws_note_gte_project(fn == 0x01 ? 1u : 3u);
  if (!gte_run_command(s, command) && !s_undefined_logged) {
    // The instruction's own address does not reach here; the function entry narrows it down.
    s_undefined_logged = true;
    std::fprintf(stderr,
                 "gte: undefined command 0x%02X (command word 0x%07X) in the guest function at pc 0x%08X: "
                 "FLAG cleared, nothing computed\n",
                 fn, command, g_psx_last_fn_entry);
    std::fflush(stderr);
  }
  gte_pack(cpu, s);
  psx_gte_set(cpu, psx_gte_cmd_latency(command));
}

}  // extern "C"
