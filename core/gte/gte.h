/* The geometry transformation engine (coprocessor 2): its 32 data and 32 control registers, held
 * in CPUState in a canonical form, the register and memory transfers, and the commands, which run
 * on those words in place.
 *
 * The C entry points are what every executor of guest code calls (they are also declared in
 * core/psx_abi.h). The typed register file and the commands on it are C++, in Ferrule::GTE. */
#ifndef FERRULE_CORE_GTE_H
#define FERRULE_CORE_GTE_H

#include <stdint.h>

#include "core/psx_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Data register numbers. */
enum {
  GTE_VXY0 = 0, GTE_VZ0 = 1, GTE_VXY1 = 2, GTE_VZ1 = 3, GTE_VXY2 = 4, GTE_VZ2 = 5,
  GTE_RGBC = 6, GTE_OTZ = 7, GTE_IR0 = 8, GTE_IR1 = 9, GTE_IR2 = 10, GTE_IR3 = 11,
  GTE_SXY0 = 12, GTE_SXY1 = 13, GTE_SXY2 = 14, GTE_SXYP = 15,
  GTE_SZ0 = 16, GTE_SZ1 = 17, GTE_SZ2 = 18, GTE_SZ3 = 19,
  GTE_RGB0 = 20, GTE_RGB1 = 21, GTE_RGB2 = 22, GTE_RES1 = 23,
  GTE_MAC0 = 24, GTE_MAC1 = 25, GTE_MAC2 = 26, GTE_MAC3 = 27,
  GTE_IRGB = 28, GTE_ORGB = 29, GTE_LZCS = 30, GTE_LZCR = 31
};

/* Control register numbers. */
enum {
  GTE_R11R12 = 0, GTE_R13R21 = 1, GTE_R22R23 = 2, GTE_R31R32 = 3, GTE_R33 = 4,
  GTE_TRX = 5, GTE_TRY = 6, GTE_TRZ = 7,
  GTE_L11L12 = 8, GTE_L13L21 = 9, GTE_L22L23 = 10, GTE_L31L32 = 11, GTE_L33 = 12,
  GTE_RBK = 13, GTE_GBK = 14, GTE_BBK = 15,
  GTE_LR1LR2 = 16, GTE_LR3LG1 = 17, GTE_LG2LG3 = 18, GTE_LB1LB2 = 19, GTE_LB3 = 20,
  GTE_RFC = 21, GTE_GFC = 22, GTE_BFC = 23,
  GTE_OFX = 24, GTE_OFY = 25, GTE_H = 26, GTE_DQA = 27, GTE_DQB = 28,
  GTE_ZSF3 = 29, GTE_ZSF4 = 30, GTE_FLAG = 31
};

/* FLAG bits. */
#define GTE_FLAG_ERROR      (1u << 31) /* summary of GTE_FLAG_ERROR_MASK */
#define GTE_FLAG_MAC1_POS   (1u << 30)
#define GTE_FLAG_MAC2_POS   (1u << 29)
#define GTE_FLAG_MAC3_POS   (1u << 28)
#define GTE_FLAG_MAC1_NEG   (1u << 27)
#define GTE_FLAG_MAC2_NEG   (1u << 26)
#define GTE_FLAG_MAC3_NEG   (1u << 25)
#define GTE_FLAG_IR1_SAT    (1u << 24)
#define GTE_FLAG_IR2_SAT    (1u << 23)
#define GTE_FLAG_IR3_SAT    (1u << 22)
#define GTE_FLAG_R_SAT      (1u << 21) /* colour FIFO red */
#define GTE_FLAG_G_SAT      (1u << 20)
#define GTE_FLAG_B_SAT      (1u << 19)
#define GTE_FLAG_OTZ_SAT    (1u << 18) /* SZ3 or OTZ */
#define GTE_FLAG_DIV_OVF    (1u << 17)
#define GTE_FLAG_MAC0_POS   (1u << 16)
#define GTE_FLAG_MAC0_NEG   (1u << 15)
#define GTE_FLAG_SX2_SAT    (1u << 14)
#define GTE_FLAG_SY2_SAT    (1u << 13)
#define GTE_FLAG_IR0_SAT    (1u << 12)
#define GTE_FLAG_ERROR_MASK 0x7F87E000u
#define GTE_FLAG_WRITE_MASK 0x7FFFF000u /* what a CTC2 to FLAG keeps; bit 31 follows the error bits */

/* COP2 command: runs the command in the low 25 bits of `command`. */
void gte_execute(CPUState *cpu, uint32_t command);
/* MFC2 and SWC2 (only the low 8 bits of index count), CFC2; indices of 32 or more read 0. */
uint32_t gte_read_data(CPUState *cpu, uint32_t index);
uint32_t gte_read_ctrl(CPUState *cpu, uint32_t index);
/* MTC2 and LWC2, CTC2: canonicalise the 64 words, then write; indices of 32 or more are ignored. */
void gte_write_data(CPUState *cpu, uint32_t index, uint32_t value);
void gte_write_ctrl(CPUState *cpu, uint32_t index, uint32_t value);
/* Restores the canonical form of the 64 words. */
void gte_cpu_canonicalize_backing(CPUState *cpu);
/* After a snapshot load: canonicalise, then drop every remembered precise position. */
void gte_canonicalize_cpu_state(CPUState *cpu);

#ifdef __cplusplus
}

namespace Ferrule::GTE {

/* A vector register pair VXYn, VZn: x and y in the first word, z in the low half of the second
 * (its high half is z's sign). */
struct GteVector {
  int16_t x, y, z;
  int16_t z_sign;
};

/* Five control words: m[row][column], two elements a word, the ninth alone in the low half of the
 * fifth word (its high half is that element's sign). Row 0 is R11 R12 R13 (or L11.., LR1..). */
struct GteMatrix {
  int16_t m[3][3];
  int16_t m33_sign;
};

/* The 64 GTE words of CPUState seen as named registers: gte_execute runs a command on the words
 * in place. Every field is a whole word in the canonical form of gte_cpu_canonicalize_backing,
 * except that IRGB, ORGB and LZCR are derived when read and may be stale in between. May alias
 * the uint32_t words it overlays. */
struct __attribute__((may_alias)) GTEState {
  /* data registers */
  GteVector V[3];           /* V0, V1, V2 */
  uint32_t RGBC;            /* R, G, B, CODE bytes, R lowest */
  uint32_t OTZ;             /* u16 */
  int32_t IR[4];            /* IR0..IR3, i16 */
  uint32_t SXY[3];          /* screen FIFO SXY0..SXY2: sx low half, sy high half */
  uint32_t SXYP;            /* a stored copy of SXY2 */
  uint32_t SZ[4];           /* depth FIFO SZ0..SZ3, u16 */
  uint32_t RGB[3];          /* colour FIFO RGB0..RGB2 */
  uint32_t RES1;            /* no function: keeps what was written */
  int32_t MAC[4];           /* MAC0..MAC3 */
  uint32_t IRGB, ORGB;      /* derived from IR1..IR3 when read */
  uint32_t LZCS, LZCR;      /* LZCR derived from LZCS when read */
  /* control registers */
  GteMatrix RT;             /* rotation */
  int32_t TRX, TRY, TRZ;    /* translation */
  GteMatrix LLM;            /* light directions */
  int32_t RBK, GBK, BBK;    /* background colour */
  GteMatrix LCM;            /* light colours */
  int32_t RFC, GFC, BFC;    /* far colour */
  int32_t OFX, OFY;         /* screen offset, 16.16 */
  int32_t H;                /* projection plane distance: divides as u16, reads sign-extended */
  int32_t DQA;              /* depth-cue coefficient, i16 */
  int32_t DQB;              /* depth-cue offset */
  int32_t ZSF3, ZSF4;       /* average-Z factors, i16 */
  uint32_t FLAG;
};

static_assert(sizeof(GTEState) == 64 * 4, "GTEState overlays the 64 GTE words");
static_assert(__builtin_offsetof(GTEState, RGBC) == GTE_RGBC * 4 && __builtin_offsetof(GTEState, IR) == GTE_IR0 * 4 &&
                  __builtin_offsetof(GTEState, SZ) == GTE_SZ0 * 4 && __builtin_offsetof(GTEState, MAC) == GTE_MAC0 * 4 &&
                  __builtin_offsetof(GTEState, LZCR) == GTE_LZCR * 4,
              "GTEState data words");
static_assert(__builtin_offsetof(GTEState, LLM) == (32 + GTE_L11L12) * 4 &&
                  __builtin_offsetof(GTEState, LCM) == (32 + GTE_LR1LR2) * 4 &&
                  __builtin_offsetof(GTEState, H) == (32 + GTE_H) * 4 &&
                  __builtin_offsetof(GTEState, FLAG) == (32 + GTE_FLAG) * 4,
              "GTEState control words");
static_assert(__builtin_offsetof(CPUState, gte_ctrl) == __builtin_offsetof(CPUState, gte_data) + 32 * 4,
              "the control words follow the data words");

/* The register file of a CPU context, in place: the data words and the control words after them. */
inline GTEState &gte_state(CPUState *cpu) {
  return *reinterpret_cast<GTEState *>(reinterpret_cast<char *>(cpu) + __builtin_offsetof(CPUState, gte_data));
}
inline const GTEState &gte_state(const CPUState *cpu) {
  return *reinterpret_cast<const GTEState *>(reinterpret_cast<const char *>(cpu) + __builtin_offsetof(CPUState, gte_data));
}

/* Command word fields. */
inline uint32_t gte_cmd_function(uint32_t cmd) { return cmd & 0x3Fu; }
inline bool gte_cmd_lm(uint32_t cmd) { return (cmd >> 10) & 1u; }
inline uint32_t gte_cmd_cv(uint32_t cmd) { return (cmd >> 13) & 3u; }
inline uint32_t gte_cmd_v(uint32_t cmd) { return (cmd >> 15) & 3u; }
inline uint32_t gte_cmd_mx(uint32_t cmd) { return (cmd >> 17) & 3u; }
inline bool gte_cmd_sf(uint32_t cmd) { return (cmd >> 19) & 1u; }

/* Leading bits equal to bit 31 (32 for 0 and 0xFFFFFFFF). */
uint32_t gte_leading_count(uint32_t lzcs);
/* What a CTC2 of value stores in FLAG: bits 12..30, and bit 31 when an error bit is among them. */
uint32_t gte_flag_written(uint32_t value);
/* IR1..IR3 packed as a 15-bit colour (IRGB and ORGB). */
uint32_t gte_pack_ir_colour(int32_t ir1, int32_t ir2, int32_t ir3);

/* The four transfers on a register file (no precise shadow is touched). */
void gte_mtc2(GTEState &s, uint32_t index, uint32_t value);
uint32_t gte_mfc2(const GTEState &s, uint32_t index);
void gte_ctc2(GTEState &s, uint32_t index, uint32_t value);
uint32_t gte_cfc2(const GTEState &s, uint32_t index);

/* A copy of a CPU context's register file, canonical, with IRGB, ORGB and LZCR derived; and the
 * copy written back. */
GTEState gte_unpack(const CPUState *cpu);
void gte_pack(CPUState *cpu, const GTEState &s);

/* The commands. Each clears FLAG, computes, and sets FLAG bit 31 from GTE_FLAG_ERROR_MASK. */
void gte_rtps(GTEState &s, uint32_t cmd);
void gte_rtpt(GTEState &s, uint32_t cmd);
void gte_nclip(GTEState &s, uint32_t cmd);
void gte_op(GTEState &s, uint32_t cmd);
void gte_dpcs(GTEState &s, uint32_t cmd);
void gte_intpl(GTEState &s, uint32_t cmd);
void gte_mvmva(GTEState &s, uint32_t cmd);
void gte_ncds(GTEState &s, uint32_t cmd);
void gte_cdp(GTEState &s, uint32_t cmd);
void gte_ncdt(GTEState &s, uint32_t cmd);
void gte_nccs(GTEState &s, uint32_t cmd);
void gte_cc(GTEState &s, uint32_t cmd);
void gte_ncs(GTEState &s, uint32_t cmd);
void gte_nct(GTEState &s, uint32_t cmd);
void gte_sqr(GTEState &s, uint32_t cmd);
void gte_dpcl(GTEState &s, uint32_t cmd);
void gte_dpct(GTEState &s, uint32_t cmd);
void gte_avsz3(GTEState &s, uint32_t cmd);
void gte_avsz4(GTEState &s, uint32_t cmd);
void gte_gpf(GTEState &s, uint32_t cmd);
void gte_gpl(GTEState &s, uint32_t cmd);
void gte_ncct(GTEState &s, uint32_t cmd);

/* Runs the command selected by the function field; returns false, after clearing FLAG and
 * computing nothing, for a function number that is no command. */
bool gte_run_command(GTEState &s, uint32_t cmd);

/* A function number that is no command: FLAG cleared, nothing computed, the first one logged. */
void gte_undefined_command(CPUState *cpu, uint32_t command);

/* Per-vertex steps and the shared lighting steps; they add to FLAG as it stands (no clearing, no
 * bit 31). light_transform: light matrix x V; light_color: BK + light colours x IR;
 * depth_cue_from_ir: colour x IR moved toward the far colour by IR0, then the colour FIFO push;
 * color_output: colour x IR, then the push. */
void gte_rtps_internal(GTEState &s, const GteVector &v, bool last, uint32_t cmd);
void gte_ncs_internal(GTEState &s, const GteVector &v, uint32_t cmd);
void gte_nccs_internal(GTEState &s, const GteVector &v, uint32_t cmd);
void gte_ncds_internal(GTEState &s, const GteVector &v, uint32_t cmd);
void light_transform(GTEState &s, const GteVector &v, uint32_t cmd);
void light_color(GTEState &s, uint32_t cmd);
void depth_cue_from_ir(GTEState &s, uint32_t cmd);
void color_output(GTEState &s, uint32_t cmd);

/* The perspective quotient H / SZ3 by the reciprocal table (0x1FFFF and the overflow flag in
 * FLAG when H >= 2 * SZ3). */
uint32_t gte_divide(GTEState &s, uint32_t h, uint32_t sz3);

}  // namespace Ferrule::GTE
#endif
#endif
