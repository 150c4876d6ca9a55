/* A straight-line block shaped like translated code: 64 guest instructions in 16 cache lines,
 * one in four a RAM load, every instruction charged through the shared inline helpers. */
#include "core/psx_abi.h"

#define R(r) (1u << (r))
#define STEP(m) psx_cyc_step(cpu, (m))
#define ADDU(rd, rs, rt) (STEP(R(rd) | R(rs) | R(rt)), cpu->gpr[rd] = cpu->gpr[rs] + cpu->gpr[rt])
#define ADDIU(rt, rs, imm) (STEP(R(rt) | R(rs)), cpu->gpr[rt] = cpu->gpr[rs] + (uint32_t)(imm))
#define SLL(rd, rt, sa) (STEP(R(rd) | R(rt)), cpu->gpr[rd] = cpu->gpr[rt] << (sa))
#define LW(rt, rs, off) (cpu->gpr[rt] = psx_cyc_load_word(cpu, cpu->gpr[rs] + (off), (rt), R(rs)))
#define LHU(rt, rs, off) (cpu->gpr[rt] = psx_cyc_load_half(cpu, cpu->gpr[rs] + (off), (rt), R(rs)))

#define LINE_A(pc)                                                                                 \
  psx_icache_fetch(cpu, (pc));                                                                     \
  LW(8, 4, 0);                                                                                     \
  ADDU(9, 10, 11);                                                                                 \
  ADDIU(10, 10, 1);                                                                                \
  ADDU(12, 8, 9)
#define LINE_B(pc)                                                                                 \
  psx_icache_fetch(cpu, (pc));                                                                     \
  ADDU(13, 12, 11);                                                                                \
  LHU(14, 29, 4);                                                                                  \
  SLL(15, 13, 2);                                                                                  \
  ADDIU(11, 11, 3)

uint32_t bench_block(CPUState *cpu) {
  g_psx_last_fn_entry = 0x00010000u;
  ++g_psx_cyc_bb_defer;
  LINE_A(0x80010000u); LINE_B(0x80010010u); LINE_A(0x80010020u); LINE_B(0x80010030u);
  LINE_A(0x80010040u); LINE_B(0x80010050u); LINE_A(0x80010060u); LINE_B(0x80010070u);
  LINE_A(0x80010080u); LINE_B(0x80010090u); LINE_A(0x800100A0u); LINE_B(0x800100B0u);
  LINE_A(0x800100C0u); LINE_B(0x800100D0u); LINE_A(0x800100E0u); LINE_B(0x800100F0u);
  psx_cyc_batch_flush();
  psx_check_interrupts_at(cpu, 0x80010100u);
  cpu->pc = 0x80010100u;
  psx_cyc_bb_defer_end();
  return cpu->gpr[15];
}

/* The same 64 instructions without loads: every one a plain step. */
uint32_t bench_block_steps(CPUState *cpu) {
  ++g_psx_cyc_bb_defer;
  for (int line = 0; line < 16; ++line) {
    psx_icache_fetch(cpu, 0x80020000u + 16u * (uint32_t)line);
    ADDU(9, 10, 11);
    ADDIU(10, 10, 1);
    ADDU(12, 8, 9);
    SLL(15, 13, 2);
  }
  psx_cyc_batch_flush();
  psx_check_interrupts_at(cpu, 0x80020100u);
  psx_cyc_bb_defer_end();
  return cpu->gpr[15];
}
