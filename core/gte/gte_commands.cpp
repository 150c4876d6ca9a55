// GTE commands on the typed register file: perspective transforms, lighting, depth cueing,
// interpolation and averaging, with their saturations and FLAG bits.
//
// Sums are formed in 64 bits; a MAC1..MAC3 sum is checked and wrapped to 44 bits after each
// addition (FLAG bits 30..25), shifted by sf * 12 and kept in MAC as its low 32 bits. IR1..IR3
// saturate from those 32 bits and report through FLAG bits 24..22.
#include <cstdint>

#include "core/gte/gte.h"
#include "core/gte/gte_adjust.h"
#include "core/gte/pgxp.h"

namespace Ferrule::GTE {
namespace {

constexpr uint32_t kIrFlag[4] = {GTE_FLAG_IR0_SAT, GTE_FLAG_IR1_SAT, GTE_FLAG_IR2_SAT, GTE_FLAG_IR3_SAT};
constexpr uint32_t kMacPosFlag[4] = {GTE_FLAG_MAC0_POS, GTE_FLAG_MAC1_POS, GTE_FLAG_MAC2_POS, GTE_FLAG_MAC3_POS};
constexpr uint32_t kMacNegFlag[4] = {GTE_FLAG_MAC0_NEG, GTE_FLAG_MAC1_NEG, GTE_FLAG_MAC2_NEG, GTE_FLAG_MAC3_NEG};
constexpr uint32_t kColourFlag[4] = {0, GTE_FLAG_R_SAT, GTE_FLAG_G_SAT, GTE_FLAG_B_SAT};
constexpr int64_t kMac0Max = INT32_MAX;
constexpr int64_t kMac0Min = INT32_MIN;
constexpr int64_t kMac44Max = (int64_t{1} << 43) - 1;  // MAC1..MAC3 sums are 44 bits wide
constexpr int64_t kMac44Min = -(int64_t{1} << 43);

// Reciprocal table of the perspective division: 257 bytes, filled on the first division.
uint8_t s_gte_div_table[257];
bool s_gte_div_table_init = false;

void fill_div_table() {
  for (int i = 0; i < 256; i++) {
    const int e = (0x40000 / (i + 0x100) + 1) / 2 - 0x101;
    s_gte_div_table[i] = (uint8_t)(e > 0 ? e : 0);
  }
  s_gte_div_table[256] = 0;
  s_gte_div_table_init = true;
}

inline int shift_of(uint32_t cmd) { return gte_cmd_sf(cmd) ? 12 : 0; }

inline int64_t clamp_flag(GTEState &s, int64_t v, int64_t lo, int64_t hi, uint32_t flag) {
  if (v < lo) {
    s.FLAG |= flag;
    return lo;
  }
  if (v > hi) {
    s.FLAG |= flag;
    return hi;
  }
  return v;
}

inline int64_t clamp(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// One step of a MAC1..MAC3 sum: beyond 44 bits sets MACn's overflow flag, and the sum wraps.
inline int64_t acc(GTEState &s, int n, int64_t v) {
  if (v > kMac44Max)
    s.FLAG |= kMacPosFlag[n];
  else if (v < kMac44Min)
    s.FLAG |= kMacNegFlag[n];
  return (int64_t)((uint64_t)v << 20) >> 20;
}

// t + a + b + c with the check after each addition.
inline int64_t sum3(GTEState &s, int n, int64_t t, int64_t a, int64_t b, int64_t c) {
  return acc(s, n, acc(s, n, acc(s, n, t + a) + b) + c);
}

// MACn takes the low 32 bits of a sum.
inline void set_mac(GTEState &s, int n, int64_t v) { s.MAC[n] = (int32_t)(uint32_t)(uint64_t)v; }

// IRn = sat(MACn): 0..0x7FFF with lm, -0x8000..0x7FFF without.
inline void set_ir(GTEState &s, int n, bool lm) {
  s.IR[n] = (int16_t)clamp_flag(s, s.MAC[n], lm ? 0 : -0x8000, 0x7FFF, kIrFlag[n]);
}

inline void set_ir123(GTEState &s, bool lm) {
  for (int n = 1; n <= 3; n++)
    set_ir(s, n, lm);
}

// satf: -0x8000..0x7FFF whatever lm is, reported as IRn's saturation.
inline int64_t satf(GTEState &s, int n, int64_t v) { return clamp_flag(s, v, -0x8000, 0x7FFF, kIrFlag[n]); }

// Colour byte n (1 red, 2 green, 3 blue) of a colour word.
inline int64_t colour_byte(uint32_t word, int n) { return (word >> (8 * (n - 1))) & 0xFFu; }

// MAC1..MAC3 >> 4 limited to 0..255 go into the colour FIFO, with the CODE byte of RGBC.
void colour_push(GTEState &s) {
  uint32_t c[4] = {0, 0, 0, 0};
  for (int n = 1; n <= 3; n++)
    c[n] = (uint32_t)clamp_flag(s, s.MAC[n] >> 4, 0, 255, kColourFlag[n]);
  s.RGB[0] = s.RGB[1];
  s.RGB[1] = s.RGB[2];
  s.RGB[2] = (s.RGBC & 0xFF000000u) | c[3] << 16 | c[2] << 8 | c[1];
}

inline void begin(GTEState &s) { s.FLAG = 0; }
inline void finish(GTEState &s) {
  if (s.FLAG & GTE_FLAG_ERROR_MASK)
    s.FLAG |= GTE_FLAG_ERROR;
}

inline int16_t sx_of(uint32_t sxy) { return (int16_t)sxy; }
inline int16_t sy_of(uint32_t sxy) { return (int16_t)(sxy >> 16); }

// MAC1..MAC3 moved toward the far colour by IR0: t = satf(((FC << 12) - MAC) >> s), the 32-bit
// result saturated; MAC = (MAC + IR0 * t) >> s; IR = sat(MAC).
void interpolate(GTEState &s, uint32_t cmd) {
  const int sh = shift_of(cmd);
  const bool lm = gte_cmd_lm(cmd);
  const int32_t fc[3] = {s.RFC, s.GFC, s.BFC};
  for (int n = 1; n <= 3; n++) {
    const int64_t base = s.MAC[n];
    const int32_t d = (int32_t)(uint32_t)(uint64_t)(acc(s, n, (int64_t)fc[n - 1] * 4096 - base) >> sh);
    const int64_t t = satf(s, n, d);
    set_mac(s, n, (base + (int64_t)s.IR[0] * t) >> sh);
    set_ir(s, n, lm);
  }
}

// MACn = colour byte n of RGBC times IRn, << 4.
inline void colour_times_ir(GTEState &s) {
  for (int n = 1; n <= 3; n++)
    set_mac(s, n, colour_byte(s.RGBC, n) * s.IR[n] * 16);
}

// One depth-cue pass on colour bytes taken from `colour` (DPCS from RGBC, DPCT from RGB0).
void dpcs_pass(GTEState &s, uint32_t colour, uint32_t cmd) {
  for (int n = 1; n <= 3; n++)
    set_mac(s, n, colour_byte(colour, n) << 16);
  interpolate(s, cmd);
  colour_push(s);
}

void average_z(GTEState &s, int64_t m) {
  set_mac(s, 0, m);
  if (m > kMac0Max) {
    s.OTZ = 0xFFFF;
    s.FLAG |= GTE_FLAG_MAC0_POS | GTE_FLAG_OTZ_SAT;
  } else if (m < kMac0Min) {
    s.OTZ = 0;
    s.FLAG |= GTE_FLAG_MAC0_NEG | GTE_FLAG_OTZ_SAT;
  } else {
    s.OTZ = (uint16_t)clamp_flag(s, m < 0 ? -1 : m >> 12, 0, 0xFFFF, GTE_FLAG_OTZ_SAT);
  }
}

// MAC0's overflow flags for a screen sum.
inline void mac0_check(GTEState &s, int64_t v) {
  if (v > kMac0Max)
    s.FLAG |= GTE_FLAG_MAC0_POS;
  else if (v < kMac0Min)
    s.FLAG |= GTE_FLAG_MAC0_NEG;
}

}  // namespace

// ---- division -------------------------------------------------------------------------------------

uint32_t gte_divide(GTEState &s, uint32_t h, uint32_t sz3) {
  if (h >= 2 * sz3) {
    s.FLAG |= GTE_FLAG_DIV_OVF;
    return 0x1FFFF;
  }
  if (!s_gte_div_table_init)
    fill_div_table();
  const int z = __builtin_clz(sz3) - 16;  // leading zeros of SZ3 as a 16-bit value
  const int64_t n = (int64_t)h << z;
  int64_t d = (int64_t)sz3 << z;
  const int64_t u = s_gte_div_table[(d - 0x7FC0) >> 7] + 0x101;
  d = (0x2000080 - d * u) >> 8;
  d = (0x80 + d * u) >> 8;
  const int64_t q = (n * d + 0x8000) >> 16;
  return (uint32_t)(q < 0x1FFFF ? q : 0x1FFFF);
}

// ---- shared steps ---------------------------------------------------------------------------------

void light_transform(GTEState &s, const GteVector &v, uint32_t cmd) {
  const int sh = shift_of(cmd);
  for (int n = 1; n <= 3; n++) {
    const int16_t *row = s.LLM.m[n - 1];
    set_mac(s, n, ((int64_t)row[0] * v.x + (int64_t)row[1] * v.y + (int64_t)row[2] * v.z) >> sh);
  }
  set_ir123(s, gte_cmd_lm(cmd));
}

void light_color(GTEState &s, uint32_t cmd) {
  const int sh = shift_of(cmd);
  const int32_t bk[3] = {s.RBK, s.GBK, s.BBK};
  const int64_t ir1 = s.IR[1], ir2 = s.IR[2], ir3 = s.IR[3];
  for (int n = 1; n <= 3; n++) {
    const int16_t *row = s.LCM.m[n - 1];
    set_mac(s, n, sum3(s, n, (int64_t)bk[n - 1] * 4096, row[0] * ir1, row[1] * ir2, row[2] * ir3) >> sh);
  }
  set_ir123(s, gte_cmd_lm(cmd));
}

void depth_cue_from_ir(GTEState &s, uint32_t cmd) {
  colour_times_ir(s);
  interpolate(s, cmd);
  colour_push(s);
}

void color_output(GTEState &s, uint32_t cmd) {
  const int sh = shift_of(cmd);
  for (int n = 1; n <= 3; n++)
    set_mac(s, n, (colour_byte(s.RGBC, n) * s.IR[n] * 16) >> sh);
  set_ir123(s, gte_cmd_lm(cmd));
  colour_push(s);
}

// ---- per-vertex steps -----------------------------------------------------------------------------

void gte_rtps_internal(GTEState &s, const GteVector &v, bool last, uint32_t cmd) {
  const int sh = shift_of(cmd);
  const bool lm = gte_cmd_lm(cmd);
  const int32_t tr[3] = {s.TRX, s.TRY, s.TRZ};
  int64_t sum[3];
  for (int n = 0; n < 3; n++) {
    const int16_t *row = s.RT.m[n];
    sum[n] = sum3(s, n + 1, (int64_t)tr[n] * 4096, (int64_t)row[0] * v.x, (int64_t)row[1] * v.y,
                  (int64_t)row[2] * v.z);
    set_mac(s, n + 1, sum[n] >> sh);
  }
  const int64_t z12 = sum[2] >> 12;  // the depth always uses the 12-bit shift

  set_ir(s, 1, lm);
  set_ir(s, 2, lm);
  // IR3 clips silently; its flag follows the depth, not the stored value.
  s.IR[3] = (int16_t)clamp(s.MAC[3], lm ? 0 : -0x8000, 0x7FFF);
  if (z12 < -0x8000 || z12 > 0x7FFF)
    s.FLAG |= GTE_FLAG_IR3_SAT;

  s.SZ[0] = s.SZ[1];
  s.SZ[1] = s.SZ[2];
  s.SZ[2] = s.SZ[3];
  s.SZ[3] = (uint16_t)clamp_flag(s, z12, 0, 0xFFFF, GTE_FLAG_OTZ_SAT);

  const int64_t q = gte_divide(s, s.H, s.SZ[3]);
  const int64_t x = gte_ws_adjust_x((int64_t)s.IR[1] * q, s.SZ[3]) + s.OFX;
  const int64_t y = (int64_t)s.IR[2] * q + s.OFY;
  mac0_check(s, x);
  mac0_check(s, y);
  const int64_t sx = clamp_flag(s, x >> 16, -1024, 1023, GTE_FLAG_SX2_SAT);
  const int64_t sy = clamp_flag(s, y >> 16, -1024, 1023, GTE_FLAG_SY2_SAT);
  s.SXY[0] = s.SXY[1];
  s.SXY[1] = s.SXY[2];
  s.SXY[2] = s.SXYP = ((uint32_t)sx & 0xFFFFu) | (uint32_t)sy << 16;

  if (!gte_replay_sandbox_active()) {
    pgxp_gte_push_sxy((int32_t)clamp(x, -0x10000000, 0xFFFFFFF), (int32_t)clamp(y, -0x10000000, 0xFFFFFFF), s.SZ[3],
                      s.SXY[2]);
    gte_geometry_correction_record(s.SXY[2], x, y);
  }

  if (last) {
    const int64_t d = q * s.DQA + s.DQB;
    set_mac(s, 0, d);
    if (d > kMac0Max) {
      s.IR[0] = 0x1000;
      s.FLAG |= GTE_FLAG_MAC0_POS | GTE_FLAG_IR0_SAT;
    } else if (d < kMac0Min) {
      s.IR[0] = 0;
      s.FLAG |= GTE_FLAG_MAC0_NEG | GTE_FLAG_IR0_SAT;
    } else {
      s.IR[0] = (int16_t)clamp_flag(s, d >> 12, 0, 0x1000, GTE_FLAG_IR0_SAT);
    }
  }
}

void gte_ncs_internal(GTEState &s, const GteVector &v, uint32_t cmd) {
  light_transform(s, v, cmd);
  light_color(s, cmd);
  colour_push(s);
}

void gte_nccs_internal(GTEState &s, const GteVector &v, uint32_t cmd) {
  light_transform(s, v, cmd);
  light_color(s, cmd);
  color_output(s, cmd);
}

void gte_ncds_internal(GTEState &s, const GteVector &v, uint32_t cmd) {
  light_transform(s, v, cmd);
  light_color(s, cmd);
  depth_cue_from_ir(s, cmd);
}

// ---- commands ------------------------------------------------------------------------------------

namespace {

using VertexStep = void (*)(GTEState &, const GteVector &, uint32_t);

void one_vertex(GTEState &s, uint32_t cmd, VertexStep step) {
  begin(s);
  step(s, s.V[0], cmd);
  finish(s);
}

void three_vertices(GTEState &s, uint32_t cmd, VertexStep step) {
  begin(s);
  for (const GteVector &v : s.V)
    step(s, v, cmd);
  finish(s);
}

}  // namespace

void gte_rtps(GTEState &s, uint32_t cmd) {
  begin(s);
  gte_rtps_internal(s, s.V[0], true, cmd);
  finish(s);
}

void gte_rtpt(GTEState &s, uint32_t cmd) {
  begin(s);
  gte_rtps_internal(s, s.V[0], false, cmd);
  gte_rtps_internal(s, s.V[1], false, cmd);
  gte_rtps_internal(s, s.V[2], true, cmd);
  finish(s);
}

void gte_nclip(GTEState &s, uint32_t) {
  begin(s);
  const int64_t x0 = sx_of(s.SXY[0]), y0 = sy_of(s.SXY[0]);
  const int64_t x1 = sx_of(s.SXY[1]), y1 = sy_of(s.SXY[1]);
  const int64_t x2 = sx_of(s.SXY[2]), y2 = sy_of(s.SXY[2]);
  const int64_t m = x0 * (y1 - y2) + x1 * (y2 - y0) + x2 * (y0 - y1);
  if (m > kMac0Max)
    s.FLAG |= GTE_FLAG_MAC0_POS;
  else if (m < kMac0Min)
    s.FLAG |= GTE_FLAG_MAC0_NEG;
  set_mac(s, 0, m);
  gte_nclip_precise_note(s);
  finish(s);
}

void gte_op(GTEState &s, uint32_t cmd) {
  begin(s);
  const int sh = shift_of(cmd);
  const int64_t d1 = s.RT.m[0][0], d2 = s.RT.m[1][1], d3 = s.RT.m[2][2];
  const int64_t ir1 = s.IR[1], ir2 = s.IR[2], ir3 = s.IR[3];
  set_mac(s, 1, (ir3 * d2 - ir2 * d3) >> sh);
  set_mac(s, 2, (ir1 * d3 - ir3 * d1) >> sh);
  set_mac(s, 3, (ir2 * d1 - ir1 * d2) >> sh);
  set_ir123(s, gte_cmd_lm(cmd));
  finish(s);
}

void gte_dpcs(GTEState &s, uint32_t cmd) {
  begin(s);
  dpcs_pass(s, s.RGBC, cmd);
  finish(s);
}

void gte_intpl(GTEState &s, uint32_t cmd) {
  begin(s);
  for (int n = 1; n <= 3; n++)
    set_mac(s, n, (int64_t)s.IR[n] * 4096);
  interpolate(s, cmd);
  colour_push(s);
  finish(s);
}

void gte_mvmva(GTEState &s, uint32_t cmd) {
  begin(s);
  // mx 3 is no matrix of its own: the console reads red of RGBC, IR0, R13 and R22.
  const int16_t r = (int16_t)((s.RGBC & 0xFFu) << 4);
  const int16_t r13 = s.RT.m[0][2], r22 = s.RT.m[1][1];
  const GteMatrix odd{{{(int16_t)-r, r, s.IR[0]}, {r13, r13, r13}, {r22, r22, r22}}};
  const GteMatrix *mats[4] = {&s.RT, &s.LLM, &s.LCM, &odd};
  const GteMatrix &mx = *mats[gte_cmd_mx(cmd)];
  const uint32_t vi = gte_cmd_v(cmd);
  const GteVector v = vi < 3 ? s.V[vi] : GteVector{s.IR[1], s.IR[2], s.IR[3]};
  const int sh = shift_of(cmd);
  const bool lm = gte_cmd_lm(cmd);
  const uint32_t cv = gte_cmd_cv(cmd);
  int32_t t[3] = {0, 0, 0};
  switch (cv) {
    case 0: t[0] = s.TRX, t[1] = s.TRY, t[2] = s.TRZ; break;
    case 1: t[0] = s.RBK, t[1] = s.GBK, t[2] = s.BBK; break;
    case 2: t[0] = s.RFC, t[1] = s.GFC, t[2] = s.BFC; break;
    default: break;
  }
  for (int n = 1; n <= 3; n++) {
    const int16_t *row = mx.m[n - 1];
    const int64_t tx = acc(s, n, (int64_t)t[n - 1] * 4096 + (int64_t)row[0] * v.x);
    int64_t sum;
    if (cv == 2) {
      // The far colour and the first column only raise flags; the result lacks both.
      satf(s, n, (int32_t)(uint32_t)(uint64_t)(tx >> sh));
      sum = acc(s, n, acc(s, n, (int64_t)row[1] * v.y) + (int64_t)row[2] * v.z);
    } else {
      sum = acc(s, n, acc(s, n, tx + (int64_t)row[1] * v.y) + (int64_t)row[2] * v.z);
    }
    set_mac(s, n, sum >> sh);
    set_ir(s, n, lm);
  }
  finish(s);
}

void gte_ncds(GTEState &s, uint32_t cmd) { one_vertex(s, cmd, gte_ncds_internal); }

void gte_cdp(GTEState &s, uint32_t cmd) {
  begin(s);
  light_color(s, cmd);
  depth_cue_from_ir(s, cmd);
  finish(s);
}

void gte_ncdt(GTEState &s, uint32_t cmd) { three_vertices(s, cmd, gte_ncds_internal); }

void gte_nccs(GTEState &s, uint32_t cmd) { one_vertex(s, cmd, gte_nccs_internal); }

void gte_cc(GTEState &s, uint32_t cmd) {
  begin(s);
  light_color(s, cmd);
  color_output(s, cmd);
  finish(s);
}

void gte_ncs(GTEState &s, uint32_t cmd) { one_vertex(s, cmd, gte_ncs_internal); }

void gte_nct(GTEState &s, uint32_t cmd) { three_vertices(s, cmd, gte_ncs_internal); }

void gte_sqr(GTEState &s, uint32_t cmd) {
  begin(s);
  const int sh = shift_of(cmd);
  for (int n = 1; n <= 3; n++)
    set_mac(s, n, ((int64_t)s.IR[n] * s.IR[n]) >> sh);
  set_ir123(s, gte_cmd_lm(cmd));
  finish(s);
}

void gte_dpcl(GTEState &s, uint32_t cmd) {
  begin(s);
  depth_cue_from_ir(s, cmd);
  finish(s);
}

void gte_dpct(GTEState &s, uint32_t cmd) {
  begin(s);
  // Each pass reads the head of the colour FIFO and pushes, so the old RGB0..RGB2 go through in turn.
  for (int i = 0; i < 3; i++)
    dpcs_pass(s, s.RGB[0], cmd);
  finish(s);
}

void gte_avsz3(GTEState &s, uint32_t) {
  begin(s);
  average_z(s, (int64_t)s.ZSF3 * ((int64_t)s.SZ[1] + s.SZ[2] + s.SZ[3]));
  finish(s);
}

void gte_avsz4(GTEState &s, uint32_t) {
  begin(s);
  average_z(s, (int64_t)s.ZSF4 * ((int64_t)s.SZ[0] + s.SZ[1] + s.SZ[2] + s.SZ[3]));
  finish(s);
}

void gte_gpf(GTEState &s, uint32_t cmd) {
  begin(s);
  const int sh = shift_of(cmd);
  for (int n = 1; n <= 3; n++)
    set_mac(s, n, ((int64_t)s.IR[n] * s.IR[0]) >> sh);
  set_ir123(s, gte_cmd_lm(cmd));
  colour_push(s);
  finish(s);
}

void gte_gpl(GTEState &s, uint32_t cmd) {
  begin(s);
  const int sh = shift_of(cmd);
  for (int n = 1; n <= 3; n++)
    set_mac(s, n, acc(s, n, ((int64_t)s.MAC[n] * (int64_t{1} << sh)) + (int64_t)s.IR[n] * s.IR[0]) >> sh);
  set_ir123(s, gte_cmd_lm(cmd));
  colour_push(s);
  finish(s);
}

void gte_ncct(GTEState &s, uint32_t cmd) { three_vertices(s, cmd, gte_nccs_internal); }

bool gte_run_command(GTEState &s, uint32_t cmd) {
  switch (gte_cmd_function(cmd)) {
    case 0x01: gte_rtps(s, cmd); return true;
    case 0x06: gte_nclip(s, cmd); return true;
    case 0x0C: gte_op(s, cmd); return true;
    case 0x10: gte_dpcs(s, cmd); return true;
    case 0x11: gte_intpl(s, cmd); return true;
    case 0x12: gte_mvmva(s, cmd); return true;
    case 0x13: gte_ncds(s, cmd); return true;
    case 0x14: gte_cdp(s, cmd); return true;
    case 0x16: gte_ncdt(s, cmd); return true;
    case 0x1B: gte_nccs(s, cmd); return true;
    case 0x1C: gte_cc(s, cmd); return true;
    case 0x1E: gte_ncs(s, cmd); return true;
    case 0x20: gte_nct(s, cmd); return true;
    case 0x28: gte_sqr(s, cmd); return true;
    case 0x29: gte_dpcl(s, cmd); return true;
    case 0x2A: gte_dpct(s, cmd); return true;
    case 0x2D: gte_avsz3(s, cmd); return true;
    case 0x2E: gte_avsz4(s, cmd); return true;
    case 0x30: gte_rtpt(s, cmd); return true;
    case 0x3D: gte_gpf(s, cmd); return true;
    case 0x3E: gte_gpl(s, cmd); return true;
    case 0x3F: gte_ncct(s, cmd); return true;
    default:
      // No such command: FLAG cleared, nothing computed.
      s.FLAG = 0;
      return false;
  }
}

}  // namespace Ferrule::GTE
