/* A block shaped like generated code, compiled as C against the one shared header. */
#include "core/psx_abi.h"

uint32_t abi_c_block(CPUState *cpu) {
  g_psx_last_fn_entry = 0x00010000u;
  ++g_psx_cyc_bb_defer;
  psx_icache_fetch(cpu, 0x80010000u);
  psx_cyc_step(cpu, (1u << 1) | (1u << 2));                    /* addiu r1, r2, 4 */
  cpu->gpr[3] = psx_cyc_load_word(cpu, 0x80000100u, 3, 1u << 4); /* lw r3, 0x100(r4) */
  psx_cyc_step(cpu, 0);                                        /* nop (load delay slot) */
  psx_cyc_step(cpu, (1u << 5) | (1u << 6));                    /* overlaps the load */
  psx_icache_fetch(cpu, 0x80010010u);                          /* the next line: a miss */
  psx_cyc_step(cpu, (1u << 3) | (1u << 7));                    /* addu r7, r3, r3 */
  psx_cyc_step(cpu, (1u << 8) | (1u << 9));                    /* mult r8, r9 */
  psx_muldiv_set(cpu, psx_mult_latency_s(cpu->gpr[8]));
  psx_cyc_step(cpu, 1u << 10);                                 /* mflo r10 */
  psx_muldiv_stall(cpu);
  psx_cyc_step(cpu, 1u << 31);                                 /* jr ra */
  psx_cyc_step(cpu, 0);                                        /* delay slot */
  psx_cyc_batch_flush();
  psx_check_interrupts_at(cpu, cpu->gpr[31]);
  cpu->pc = cpu->gpr[31];
  psx_cyc_bb_defer_end();
  return cpu->gpr[3];
}
