/* The MIPS R3000A interpreter for guest code in RAM: one instruction at a time against the same
 * CPUState, cycle model, load-delay scoreboard, interlocks and instruction cache as translated
 * code. Compiles as C and C++. */
#ifndef FERRULE_RAMCODE_MIPS_INTERP_H
#define FERRULE_RAMCODE_MIPS_INTERP_H

#include <stdint.h>

#include "core/psx_abi.h"
#include "core/ramcode_hooks.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Set when an instruction cannot be run here; the driver clears and tests it. The reason is one
 * of "primary opcode", "SPECIAL funct", "REGIMM rt", "COP0 op", "COP2 op" and
 * "control-transfer in delay slot". */
extern int32_t g_unsupported_seen;
extern uint32_t g_unsupported_pc;
extern uint32_t g_unsupported_insn;
extern const char *g_unsupported_reason;

/* The bitmaps of RAM code ever executed here: core/ramcode_hooks.h. */

/* Runs one instruction, with the load delay of kernel-area code (first 64 KiB of RAM and the BIOS
 * ROM) around it. Result 0: continue at *next (pc + 4, or the return address of a call that has
 * already returned). Result 1: control was transferred; cpu->pc holds the target, 0 for none. */
int32_t exec_one_fetched(CPUState *cpu, uint32_t pc, uint32_t word, uint32_t *next);
/* The same without the kernel-area load delay. */
int32_t exec_one_fetched_inner(CPUState *cpu, uint32_t pc, uint32_t word, uint32_t *next);
/* Runs the instruction of a branch delay slot at addr. */
void exec_delay_slot(CPUState *cpu, uint32_t addr);

/* The instruction word at a guest address: RAM (and its mirrors), scratchpad or BIOS ROM; any
 * other address gives 0xFFFFFFFF, which no instruction decodes to. */
uint32_t mips_interp_fetch_slow(uint32_t addr);
PSX_HELPER uint32_t mips_interp_fetch(uint32_t addr) {
  if (PSX_LIKELY(addr < 0xC0000000u && (addr & 0x1F800000u) == 0)) {
    uint32_t w;
    memcpy(&w, g_psx_ram + (addr & (PSX_RAM_MASK & ~3u)), sizeof w);
    return w;
  }
  return mips_interp_fetch_slow(addr);
}

/* The kernel-area delayed load: write a waiting value into its register now (returns the
 * register, 0 when nothing was waiting), or forget it. */
uint32_t mips_interp_ld_delay_apply(uint32_t *gpr);
void mips_interp_ld_delay_forget(void);

/* Widescreen sites: the engine calls this after it changes its site lists or automatic hooks;
 * any = 0 when no list is set and no automatic hook is on, so that the interpreter skips every
 * widescreen query, and has MIPS_INTERP_WS_BACKDROP set while the backdrop bound hooks are on
 * (only then do ADDU, OR, ADDI and ADDIU ask for them). Per instruction address the answers are
 * cached until the next call. */
#define MIPS_INTERP_WS_BACKDROP 2
void mips_interp_ws_sites_changed(int32_t any);

#ifdef __cplusplus
}
#endif
#endif
