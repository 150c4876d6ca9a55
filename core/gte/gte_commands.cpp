// GTE commands on the register file in place: perspective transforms, lighting, depth cueing,
// interpolation and averaging, with their saturations and FLAG bits.
//
// Sums are formed in 64 bits; a MAC1..MAC3 sum is checked and wrapped to 44 bits after each
// addition (FLAG bits 30..25), shifted by sf * 12 and kept in MAC as its low 32 bits. IR1..IR3
// saturate from those 32 bits and report through FLAG bits 24..22. A command gathers its FLAG bits
// in a local and writes FLAG once, at the end.
#include <cstdint>

#include "core/cpu/psx_icache.h"
#include "core/gte/gte.h"
#include "core/gte/gte_adjust.h"
#include "core/gte/pgxp.h"

// The widescreen engine counts projections per frame.
extern "C" void psx_ws_note_gte_project(uint32_t n);

// The steps inline into each command, so that its FLAG bits stay in a register and sf and lm are
// constants.
#define GTE_STEP inline __attribute__((always_inline))
#define GTE_LAMBDA __attribute__((always_inline))

namespace Ferrule::GTE {
namespace {

constexpr uint32_t kIrFlag[4] = {GTE_FLAG_IR0_SAT, GTE_FLAG_IR1_SAT, GTE_FLAG_IR2_SAT, GTE_FLAG_IR3_SAT};
constexpr uint32_t kMacPosFlag[4] = {GTE_FLAG_MAC0_POS, GTE_FLAG_MAC1_POS, GTE_FLAG_MAC2_POS, GTE_FLAG_MAC3_POS};
constexpr uint32_t kMacNegFlag[4] = {GTE_FLAG_MAC0_NEG, GTE_FLAG_MAC1_NEG, GTE_FLAG_MAC2_NEG, GTE_FLAG_MAC3_NEG};
constexpr uint32_t kColourFlag[4] = {0, GTE_FLAG_R_SAT, GTE_FLAG_G_SAT, GTE_FLAG_B_SAT};
constexpr int64_t kMac0Max = INT32_MAX;
constexpr int64_t kMac0Min = INT32_MIN;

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

// One command's working set: the register file, the FLAG bits gathered so far, and sf and lm of
// the command word as constants (each command is built for the four combinations).
template <bool SF, bool LM>
struct Op {
  static constexpr int sh = SF ? 12 : 0;
  static constexpr bool lm = LM;
  GTEState &s;
  uint32_t flag;
};

// FLAG with bit 31 summarising the error bits.
template <class O>
GTE_STEP void finish(O &o) {
  o.s.FLAG = (o.flag & GTE_FLAG_ERROR_MASK) ? o.flag | GTE_FLAG_ERROR : o.flag;
}

// Calls body with an Op built for the command word's sf and lm.
template <class Body>
GTE_STEP void with_op(GTEState &s, uint32_t cmd, Body &&body) {
  switch ((gte_cmd_sf(cmd) ? 2 : 0) | (gte_cmd_lm(cmd) ? 1 : 0)) {
    case 0: { Op<false, false> o{s, 0}; body(o); break; }
    case 1: { Op<false, true> o{s, 0}; body(o); break; }
    case 2: { Op<true, false> o{s, 0}; body(o); break; }
    default: { Op<true, true> o{s, 0}; body(o); break; }
  }
}

// A command: FLAG cleared, then the body, then FLAG with bit 31.
template <class Body>
GTE_STEP void run_op(GTEState &s, uint32_t cmd, Body &&body) {
  with_op(s, cmd, [&](auto &o) {
    body(o);
    finish(o);
  });
}

// The three rows (or colour components) n = 1, 2, 3 of a step, each with its own flag bits.
template <class F>
GTE_STEP void rows(F &&f) {
  f.template operator()<1>();
  f.template operator()<2>();
  f.template operator()<3>();
}

template <class O>
GTE_STEP int32_t clamp_flag(O &o, int64_t v, int64_t lo, int64_t hi, uint32_t bit) {
  if (v < lo) {
    o.flag |= bit;
    return (int32_t)lo;
  }
  if (v > hi) {
    o.flag |= bit;
    return (int32_t)hi;
  }
  return (int32_t)v;
}

GTE_STEP int32_t clamp(int64_t v, int64_t lo, int64_t hi) { return (int32_t)(v < lo ? lo : (v > hi ? hi : v)); }

// One step of a MAC1..MAC3 sum: beyond 44 bits sets MACn's overflow flag, and the sum wraps.
template <int n, class O>
GTE_STEP int64_t acc(O &o, int64_t v) {
  const int64_t w = (int64_t)((uint64_t)v << 20) >> 20;
  if (PSX_UNLIKELY(w != v))
    o.flag |= v > 0 ? kMacPosFlag[n] : kMacNegFlag[n];
  return w;
}

// t << 12 with |t| below 2^30 leaves room in 44 bits for any three products of 16-bit values and
// any 32-bit MAC: such sums need no check.
GTE_STEP bool roomy(int32_t t) { return (uint32_t)t + (1u << 30) < (1u << 31); }

// (t << 12) + a + b + c with the check after each addition.
template <int n, class O>
GTE_STEP int64_t sum3(O &o, int32_t t, int64_t a, int64_t b, int64_t c) {
  const int64_t t12 = (int64_t)t * 4096;
  if (PSX_LIKELY(roomy(t)))
    return t12 + a + b + c;
  return acc<n>(o, acc<n>(o, acc<n>(o, t12 + a) + b) + c);
}

// (fc << 12) - mac with its check.
template <int n, class O>
GTE_STEP int64_t far_less(O &o, int32_t fc, int32_t mac) {
  const int64_t d = (int64_t)fc * 4096 - mac;
  return PSX_LIKELY(roomy(fc)) ? d : acc<n>(o, d);
}

// sat: 0..0x7FFF with lm, -0x8000..0x7FFF without, reported as IRn's saturation.
template <int n, class O>
GTE_STEP int32_t sat(O &o, int32_t v, bool lm) {
  return clamp_flag(o, v, lm ? 0 : -0x8000, 0x7FFF, kIrFlag[n]);
}

// MACn = the low 32 bits of v >> sf * 12; IRn = sat(MACn).
template <int n, class O>
GTE_STEP void set_mac_ir(O &o, int64_t v) {
  const int32_t mac = (int32_t)(v >> o.sh);
  o.s.MAC[n] = mac;
  o.s.IR[n] = sat<n>(o, mac, o.lm);
}

GTE_STEP int32_t ir(const GTEState &s, int n) { return (int16_t)s.IR[n]; }

// Colour byte n (1 red, 2 green, 3 blue) of a colour word.
template <int n>
GTE_STEP int64_t colour_byte(uint32_t word) {
  return (word >> (8 * (n - 1))) & 0xFFu;
}

// MAC1..MAC3 >> 4 limited to 0..255 go into the colour FIFO, with the CODE byte of RGBC.
template <class O>
GTE_STEP void colour_push(O &o) {
  GTEState &s = o.s;
  const uint32_t r = (uint32_t)clamp_flag(o, s.MAC[1] >> 4, 0, 255, kColourFlag[1]);
  const uint32_t g = (uint32_t)clamp_flag(o, s.MAC[2] >> 4, 0, 255, kColourFlag[2]);
  const uint32_t b = (uint32_t)clamp_flag(o, s.MAC[3] >> 4, 0, 255, kColourFlag[3]);
  s.RGB[0] = s.RGB[1];
  s.RGB[1] = s.RGB[2];
  s.RGB[2] = (s.RGBC & 0xFF000000u) | b << 16 | g << 8 | r;
}

// MAC1..MAC3 moved toward the far colour by IR0: t = satf(((FC << 12) - MAC) >> s), the 32-bit
// result saturated whatever lm is; MAC = (MAC + IR0 * t) >> s; IR = sat(MAC).
template <class O>
GTE_STEP void interpolate(O &o) {
  GTEState &s = o.s;
  const int64_t ir0 = ir(s, 0);
  const int32_t fc[4] = {0, s.RFC, s.GFC, s.BFC};
  rows([&]<int n>() GTE_LAMBDA {
    const int32_t base = s.MAC[n];
    const int32_t d = (int32_t)(far_less<n>(o, fc[n], base) >> o.sh);
    const int64_t t = sat<n>(o, d, false);
    set_mac_ir<n>(o, base + ir0 * t);
  });
}

// MACn = colour byte n of `colour` << 16 (DPCS from RGBC, DPCT from RGB0), then the depth cue.
template <class O>
GTE_STEP void dpcs_pass(O &o, uint32_t colour) {
  rows([&]<int n>() GTE_LAMBDA { o.s.MAC[n] = (int32_t)(colour_byte<n>(colour) << 16); });
  interpolate(o);
  colour_push(o);
}

// MACn = colour byte n of RGBC times IRn, << 4.
template <class O>
GTE_STEP void colour_times_ir(O &o) {
  GTEState &s = o.s;
  rows([&]<int n>() GTE_LAMBDA { s.MAC[n] = (int32_t)(colour_byte<n>(s.RGBC) * ir(s, n) * 16); });
}

template <class O>
GTE_STEP void average_z(O &o, int64_t m) {
  GTEState &s = o.s;
  s.MAC[0] = (int32_t)m;
  if (m > kMac0Max) {
    s.OTZ = 0xFFFF;
    o.flag |= GTE_FLAG_MAC0_POS | GTE_FLAG_OTZ_SAT;
  } else if (m < kMac0Min) {
    s.OTZ = 0;
    o.flag |= GTE_FLAG_MAC0_NEG | GTE_FLAG_OTZ_SAT;
  } else {
    s.OTZ = (uint32_t)clamp_flag(o, m < 0 ? -1 : m >> 12, 0, 0xFFFF, GTE_FLAG_OTZ_SAT);
  }
}

// MAC0's overflow flags for a screen sum.
template <class O>
GTE_STEP void mac0_check(O &o, int64_t v) {
  if (v > kMac0Max)
    o.flag |= GTE_FLAG_MAC0_POS;
  else if (v < kMac0Min)
    o.flag |= GTE_FLAG_MAC0_NEG;
}

GTE_STEP int16_t sx_of(uint32_t sxy) { return (int16_t)sxy; }
GTE_STEP int16_t sy_of(uint32_t sxy) { return (int16_t)(sxy >> 16); }

GTE_STEP uint32_t divide(uint32_t &flag, uint32_t h, uint32_t sz3) {
  if (h >= 2 * sz3) {
    flag |= GTE_FLAG_DIV_OVF;
    return 0x1FFFF;
  }
  if (PSX_UNLIKELY(!s_gte_div_table_init))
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

namespace steps {

template <class O>
GTE_STEP void light_transform(O &o, const GteVector v) {
  const GTEState &s = o.s;
  const int64_t x = v.x, y = v.y, z = v.z;
  rows([&]<int n>() GTE_LAMBDA {
    const int16_t *row = s.LLM.m[n - 1];
    set_mac_ir<n>(o, row[0] * x + row[1] * y + row[2] * z);
  });
}

template <class O>
GTE_STEP void light_color(O &o) {
  const GTEState &s = o.s;
  const int32_t bk[4] = {0, s.RBK, s.GBK, s.BBK};
  const int64_t ir1 = ir(s, 1), ir2 = ir(s, 2), ir3 = ir(s, 3);
  rows([&]<int n>() GTE_LAMBDA {
    const int16_t *row = s.LCM.m[n - 1];
    set_mac_ir<n>(o, sum3<n>(o, bk[n], row[0] * ir1, row[1] * ir2, row[2] * ir3));
  });
}

// Colour times IR, moved toward the far colour by IR0, into the colour FIFO.
template <class O>
GTE_STEP void depth_cue_from_ir(O &o) {
  colour_times_ir(o);
  interpolate(o);
  colour_push(o);
}

// Colour times IR, shifted by sf * 12, into the colour FIFO.
template <class O>
GTE_STEP void color_output(O &o) {
  GTEState &s = o.s;
  rows([&]<int n>() GTE_LAMBDA { set_mac_ir<n>(o, colour_byte<n>(s.RGBC) * ir(s, n) * 16); });
  colour_push(o);
}

// ---- per-vertex steps -----------------------------------------------------------------------------

// hooked: g_gte_hooks was set when the command began (the adjustments see the projection).
template <bool last, bool hooked, class O>
GTE_STEP void rtps_vertex(O &o, const GteVector v, bool sandbox) {
  GTEState &s = o.s;
  const int64_t x = v.x, y = v.y, z = v.z;
  const int16_t(&rt)[3][3] = s.RT.m;
  const int64_t m1 = sum3<1>(o, s.TRX, rt[0][0] * x, rt[0][1] * y, rt[0][2] * z);
  const int64_t m2 = sum3<2>(o, s.TRY, rt[1][0] * x, rt[1][1] * y, rt[1][2] * z);
  const int64_t m3 = sum3<3>(o, s.TRZ, rt[2][0] * x, rt[2][1] * y, rt[2][2] * z);
  set_mac_ir<1>(o, m1);
  set_mac_ir<2>(o, m2);
  s.MAC[3] = (int32_t)(m3 >> o.sh);
  // IR3 clips silently; its flag follows the depth, which always takes the 12-bit shift.
  const int64_t z12 = m3 >> 12;
  s.IR[3] = clamp(s.MAC[3], o.lm ? 0 : -0x8000, 0x7FFF);
  if (z12 < -0x8000 || z12 > 0x7FFF)
    o.flag |= GTE_FLAG_IR3_SAT;

  s.SZ[0] = s.SZ[1];
  s.SZ[1] = s.SZ[2];
  s.SZ[2] = s.SZ[3];
  const uint32_t sz3 = (uint32_t)clamp_flag(o, z12, 0, 0xFFFF, GTE_FLAG_OTZ_SAT);
  s.SZ[3] = sz3;

  const int64_t q = divide(o.flag, (uint16_t)s.H, sz3);
  const int64_t x_projected = ir(s, 1) * q;
  const int64_t sx64 = (hooked ? gte_ws_adjust_x(x_projected, (uint16_t)sz3) : x_projected) + s.OFX;
  const int64_t sy64 = ir(s, 2) * q + s.OFY;
  mac0_check(o, sx64);
  mac0_check(o, sy64);
  const int32_t sx = clamp_flag(o, sx64 >> 16, -1024, 1023, GTE_FLAG_SX2_SAT);
  const int32_t sy = clamp_flag(o, sy64 >> 16, -1024, 1023, GTE_FLAG_SY2_SAT);
  const uint32_t sxy = ((uint32_t)sx & 0xFFFFu) | (uint32_t)sy << 16;
  s.SXY[0] = s.SXY[1];
  s.SXY[1] = s.SXY[2];
  s.SXY[2] = s.SXYP = sxy;

  if (hooked && !sandbox) {
    pgxp_gte_push_sxy(clamp(sx64, -0x10000000, 0xFFFFFFF), clamp(sy64, -0x10000000, 0xFFFFFFF), (uint16_t)sz3, sxy);
    gte_geometry_correction_record(sxy, sx64, sy64);
  }

  if (last) {
    const int64_t d = q * (int16_t)s.DQA + s.DQB;
    s.MAC[0] = (int32_t)d;
    if (d > kMac0Max) {
      s.IR[0] = 0x1000;
      o.flag |= GTE_FLAG_MAC0_POS | GTE_FLAG_IR0_SAT;
    } else if (d < kMac0Min) {
      s.IR[0] = 0;
      o.flag |= GTE_FLAG_MAC0_NEG | GTE_FLAG_IR0_SAT;
    } else {
      s.IR[0] = clamp_flag(o, d >> 12, 0, 0x1000, GTE_FLAG_IR0_SAT);
    }
  }
}

template <class O>
GTE_STEP void ncs_vertex(O &o, const GteVector v) {
  light_transform(o, v);
  light_color(o);
  colour_push(o);
}

template <class O>
GTE_STEP void nccs_vertex(O &o, const GteVector v) {
  light_transform(o, v);
  light_color(o);
  color_output(o);
}

template <class O>
GTE_STEP void ncds_vertex(O &o, const GteVector v) {
  light_transform(o, v);
  light_color(o);
  depth_cue_from_ir(o);
}

}  // namespace steps

using steps::rtps_vertex;
using steps::ncs_vertex;
using steps::nccs_vertex;
using steps::ncds_vertex;

// A step run on its own: it adds to FLAG as it stands, bit 31 untouched.
template <class F>
GTE_STEP void step_alone(GTEState &s, uint32_t cmd, F &&f) {
  with_op(s, cmd, [&](auto &o) {
    o.flag = s.FLAG;
    f(o);
    s.FLAG = o.flag;
  });
}

}  // namespace

// ---- division -------------------------------------------------------------------------------------

uint32_t gte_divide(GTEState &s, uint32_t h, uint32_t sz3) {
  uint32_t flag = 0;
  const uint32_t q = divide(flag, h, sz3);
  s.FLAG |= flag;
  return q;
}

// ---- the steps on their own -----------------------------------------------------------------------

void light_transform(GTEState &s, const GteVector &v, uint32_t cmd) {
  step_alone(s, cmd, [&](auto &o) { steps::light_transform(o, v); });
}
void light_color(GTEState &s, uint32_t cmd) {
  step_alone(s, cmd, [](auto &o) { steps::light_color(o); });
}
void depth_cue_from_ir(GTEState &s, uint32_t cmd) {
  step_alone(s, cmd, [](auto &o) { steps::depth_cue_from_ir(o); });
}
void color_output(GTEState &s, uint32_t cmd) {
  step_alone(s, cmd, [](auto &o) { steps::color_output(o); });
}
void gte_rtps_internal(GTEState &s, const GteVector &v, bool last, uint32_t cmd) {
  const bool sandbox = gte_replay_sandbox_active();
  step_alone(s, cmd, [&](auto &o) {
    last ? rtps_vertex<true, true>(o, v, sandbox) : rtps_vertex<false, true>(o, v, sandbox);
  });
}
void gte_ncs_internal(GTEState &s, const GteVector &v, uint32_t cmd) {
  step_alone(s, cmd, [&](auto &o) { ncs_vertex(o, v); });
}
void gte_nccs_internal(GTEState &s, const GteVector &v, uint32_t cmd) {
  step_alone(s, cmd, [&](auto &o) { nccs_vertex(o, v); });
}
void gte_ncds_internal(GTEState &s, const GteVector &v, uint32_t cmd) {
  step_alone(s, cmd, [&](auto &o) { ncds_vertex(o, v); });
}

// ---- commands ------------------------------------------------------------------------------------

namespace {

// RTPS and RTPT; while an adjustment needs them (g_gte_hooks), from gte_execute they first
// report the projections to the widescreen engine (outside the replay sandbox), and each vertex
// passes the hooks. Otherwise one test, and the console's arithmetic alone.
template <bool execute>
__attribute__((noinline)) void rtps_command(GTEState &s, uint32_t cmd) {
  if (PSX_LIKELY(g_gte_hooks == 0)) {
    run_op(s, cmd, [&](auto &o) { rtps_vertex<true, false>(o, s.V[0], false); });
    return;
  }
  const bool sandbox = gte_replay_sandbox_active();
  if (execute && !sandbox)
    psx_ws_note_gte_project(1);
  run_op(s, cmd, [&](auto &o) { rtps_vertex<true, true>(o, s.V[0], sandbox); });
}

template <bool execute>
__attribute__((noinline)) void rtpt_command(GTEState &s, uint32_t cmd) {
  if (PSX_LIKELY(g_gte_hooks == 0)) {
    run_op(s, cmd, [&](auto &o) {
      rtps_vertex<false, false>(o, s.V[0], false);
      rtps_vertex<false, false>(o, s.V[1], false);
      rtps_vertex<true, false>(o, s.V[2], false);
    });
    return;
  }
  const bool sandbox = gte_replay_sandbox_active();
  if (execute && !sandbox)
    psx_ws_note_gte_project(3);
  run_op(s, cmd, [&](auto &o) {
    rtps_vertex<false, true>(o, s.V[0], sandbox);
    rtps_vertex<false, true>(o, s.V[1], sandbox);
    rtps_vertex<true, true>(o, s.V[2], sandbox);
  });
}

}  // namespace

void gte_rtps(GTEState &s, uint32_t cmd) { rtps_command<false>(s, cmd); }

void gte_rtpt(GTEState &s, uint32_t cmd) { rtpt_command<false>(s, cmd); }

void gte_nclip(GTEState &s, uint32_t) {
  Op<false, false> o{s, 0};  // no sf or lm
  const int64_t x0 = sx_of(s.SXY[0]), y0 = sy_of(s.SXY[0]);
  const int64_t x1 = sx_of(s.SXY[1]), y1 = sy_of(s.SXY[1]);
  const int64_t x2 = sx_of(s.SXY[2]), y2 = sy_of(s.SXY[2]);
  const int64_t m = x0 * (y1 - y2) + x1 * (y2 - y0) + x2 * (y0 - y1);
  mac0_check(o, m);
  s.MAC[0] = (int32_t)m;
  finish(o);
  if (PSX_UNLIKELY(g_gte_hooks != 0))
    gte_nclip_precise_note(s);
}

void gte_op(GTEState &s, uint32_t cmd) {
  run_op(s, cmd, [&](auto &o) {
    const int64_t d1 = s.RT.m[0][0], d2 = s.RT.m[1][1], d3 = s.RT.m[2][2];
    const int64_t ir1 = ir(s, 1), ir2 = ir(s, 2), ir3 = ir(s, 3);
    set_mac_ir<1>(o, ir3 * d2 - ir2 * d3);
    set_mac_ir<2>(o, ir1 * d3 - ir3 * d1);
    set_mac_ir<3>(o, ir2 * d1 - ir1 * d2);
  });
}

void gte_dpcs(GTEState &s, uint32_t cmd) {
  run_op(s, cmd, [&](auto &o) {
    dpcs_pass(o, s.RGBC);
  });
}

void gte_intpl(GTEState &s, uint32_t cmd) {
  run_op(s, cmd, [&](auto &o) {
    rows([&]<int n>() GTE_LAMBDA { s.MAC[n] = ir(s, n) * 4096; });
    interpolate(o);
    colour_push(o);
  });
}

void gte_mvmva(GTEState &s, uint32_t cmd) {
  run_op(s, cmd, [&](auto &o) {
    // mx 3 is no matrix of its own: the console reads red of RGBC, IR0, R13 and R22.
    const int16_t r = (int16_t)((s.RGBC & 0xFFu) << 4);
    const int16_t r13 = s.RT.m[0][2], r22 = s.RT.m[1][1];
    const GteMatrix odd{{{(int16_t)-r, r, (int16_t)s.IR[0]}, {r13, r13, r13}, {r22, r22, r22}}, 0};
    const GteMatrix *mats[4] = {&s.RT, &s.LLM, &s.LCM, &odd};
    const int16_t(&m)[3][3] = mats[gte_cmd_mx(cmd)]->m;
    const uint32_t vi = gte_cmd_v(cmd);
    const GteVector v = vi < 3 ? s.V[vi] : GteVector{(int16_t)s.IR[1], (int16_t)s.IR[2], (int16_t)s.IR[3], 0};
    const int64_t x = v.x, y = v.y, z = v.z;
    const uint32_t cv = gte_cmd_cv(cmd);
    int32_t t[4] = {0, 0, 0, 0};
    switch (cv) {
      case 0: t[1] = s.TRX, t[2] = s.TRY, t[3] = s.TRZ; break;
      case 1: t[1] = s.RBK, t[2] = s.GBK, t[3] = s.BBK; break;
      case 2: t[1] = s.RFC, t[2] = s.GFC, t[3] = s.BFC; break;
      default: break;
    }
    rows([&]<int n>() GTE_LAMBDA {
      const int16_t *row = m[n - 1];
      if (cv == 2) {
        // The far colour and the first column only raise flags; the result lacks both.
        sat<n>(o, (int32_t)(sum3<n>(o, t[n], row[0] * x, 0, 0) >> o.sh), false);
        set_mac_ir<n>(o, row[1] * y + row[2] * z);
      } else {
        set_mac_ir<n>(o, sum3<n>(o, t[n], row[0] * x, row[1] * y, row[2] * z));
      }
    });
  });
}

void gte_ncds(GTEState &s, uint32_t cmd) {
  run_op(s, cmd, [&](auto &o) {
    ncds_vertex(o, s.V[0]);
  });
}

void gte_cdp(GTEState &s, uint32_t cmd) {
  run_op(s, cmd, [&](auto &o) {
    steps::light_color(o);
    steps::depth_cue_from_ir(o);
  });
}

void gte_ncdt(GTEState &s, uint32_t cmd) {
  run_op(s, cmd, [&](auto &o) {
    ncds_vertex(o, s.V[0]);
    ncds_vertex(o, s.V[1]);
    ncds_vertex(o, s.V[2]);
  });
}

void gte_nccs(GTEState &s, uint32_t cmd) {
  run_op(s, cmd, [&](auto &o) {
    nccs_vertex(o, s.V[0]);
  });
}

void gte_cc(GTEState &s, uint32_t cmd) {
  run_op(s, cmd, [&](auto &o) {
    steps::light_color(o);
    steps::color_output(o);
  });
}

void gte_ncs(GTEState &s, uint32_t cmd) {
  run_op(s, cmd, [&](auto &o) {
    ncs_vertex(o, s.V[0]);
  });
}

void gte_nct(GTEState &s, uint32_t cmd) {
  run_op(s, cmd, [&](auto &o) {
    ncs_vertex(o, s.V[0]);
    ncs_vertex(o, s.V[1]);
    ncs_vertex(o, s.V[2]);
  });
}

void gte_sqr(GTEState &s, uint32_t cmd) {
  run_op(s, cmd, [&](auto &o) {
    rows([&]<int n>() GTE_LAMBDA { set_mac_ir<n>(o, (int64_t)ir(s, n) * ir(s, n)); });
  });
}

void gte_dpcl(GTEState &s, uint32_t cmd) {
  run_op(s, cmd, [&](auto &o) {
    steps::depth_cue_from_ir(o);
  });
}

void gte_dpct(GTEState &s, uint32_t cmd) {
  run_op(s, cmd, [&](auto &o) {
    // Each pass reads the head of the colour FIFO and pushes, so the old RGB0..RGB2 go through in turn.
    dpcs_pass(o, s.RGB[0]);
    dpcs_pass(o, s.RGB[0]);
    dpcs_pass(o, s.RGB[0]);
  });
}

void gte_avsz3(GTEState &s, uint32_t) {
  Op<false, false> o{s, 0};  // no sf or lm
  average_z(o, (int64_t)(int16_t)s.ZSF3 * ((int64_t)(uint16_t)s.SZ[1] + (uint16_t)s.SZ[2] + (uint16_t)s.SZ[3]));
  finish(o);
}

void gte_avsz4(GTEState &s, uint32_t) {
  Op<false, false> o{s, 0};  // no sf or lm
  average_z(o, (int64_t)(int16_t)s.ZSF4 *
                   ((int64_t)(uint16_t)s.SZ[0] + (uint16_t)s.SZ[1] + (uint16_t)s.SZ[2] + (uint16_t)s.SZ[3]));
  finish(o);
}

void gte_gpf(GTEState &s, uint32_t cmd) {
  run_op(s, cmd, [&](auto &o) {
    const int64_t ir0 = ir(s, 0);
    rows([&]<int n>() GTE_LAMBDA { set_mac_ir<n>(o, ir(s, n) * ir0); });
    colour_push(o);
  });
}

void gte_gpl(GTEState &s, uint32_t cmd) {
  run_op(s, cmd, [&](auto &o) {
    const int64_t ir0 = ir(s, 0);
    // (MAC << sf * 12) + IR * IR0: with sf, MAC acts as the translation of the sum.
    rows([&]<int n>() GTE_LAMBDA {
      const int64_t p = ir(s, n) * ir0;
      set_mac_ir<n>(o, o.sh ? sum3<n>(o, s.MAC[n], p, 0, 0) : s.MAC[n] + p);
    });
    colour_push(o);
  });
}

void gte_ncct(GTEState &s, uint32_t cmd) {
  run_op(s, cmd, [&](auto &o) {
    nccs_vertex(o, s.V[0]);
    nccs_vertex(o, s.V[1]);
    nccs_vertex(o, s.V[2]);
  });
}

namespace {

// The command of a function number, run (RTPS and RTPT as gte_execute runs them when execute is
// set); false for a number that is no command.
template <bool execute>
GTE_STEP bool dispatch(GTEState &s, uint32_t cmd) {
  switch (gte_cmd_function(cmd)) {
    case 0x01: rtps_command<execute>(s, cmd); return true;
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
    case 0x30: rtpt_command<execute>(s, cmd); return true;
    case 0x3D: gte_gpf(s, cmd); return true;
    case 0x3E: gte_gpl(s, cmd); return true;
    case 0x3F: gte_ncct(s, cmd); return true;
    default: return false;
  }
}

// The command starts at cycle `now`, once the one before has finished, and its results are ready
// after its latency (what psx_gte_set does); nothing reads the registers in between.
GTE_STEP void start(CPUState *cpu, uint64_t now, uint32_t command) {
  cpu->gte_ready_cycle = now + PSX_GTE_LAT_M1[gte_cmd_function(command)];
  s_gte_caller_ra = cpu->gpr[31];
  if (!dispatch<true>(gte_state(cpu), command))
    gte_undefined_command(cpu, command);
}

// The same after waiting for the command before.
__attribute__((noinline, cold)) void start_after_wait(CPUState *cpu, uint32_t command) {
  psx_gte_stall(cpu);
  start(cpu, psx_cyc_now(), command);
}

}  // namespace

bool gte_run_command(GTEState &s, uint32_t cmd) {
  if (dispatch<false>(s, cmd))
    return true;
  s.FLAG = 0;  // no such command: FLAG cleared, nothing computed
  return false;
}

}  // namespace Ferrule::GTE

using namespace Ferrule::GTE;

extern "C" void gte_execute(CPUState *cpu, uint32_t command) {
  command &= 0x1FFFFFFu;
  // The current cycle counts the open batch, as the reads that wait for the result do.
  const uint64_t now = psx_cyc_now();
  if (PSX_UNLIKELY(now < cpu->gte_ready_cycle))
    return start_after_wait(cpu, command);
  start(cpu, now, command);
}
