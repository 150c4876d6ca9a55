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

/* Set when an instruction cannot be run here, a fault of the interpreter's own (every guest word
 * runs, or raises the exception the CPU raises for it); the driver clears and tests it. */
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
/* The last instruction of a run of mips_interp_run. */
typedef struct MipsInterpRun {
  uint32_t pc;    /* its address */
  uint32_t word;  /* its word */
  uint32_t next;  /* its out next pc (result 0) */
  uint32_t insns; /* instructions completed, this one included unless it was unsupported */
} MipsInterpRun;

/* Runs instructions from pc as exec_one_fetched would one after another, counting each in
 * g_dirty_ram_insns_run, and stops after the first that transferred control (its result), was
 * unsupported, may have run other guest code, is an MTC0, or whose next pc is stop_pc, lies
 * outside its 4 KiB page or is not the following word; at the latest after max_insns (at least
 * 1). RAM code outside the kernel area runs from pre-decoded blocks, the rest one instruction at
 * a time. */
int32_t mips_interp_run(CPUState *cpu, uint32_t pc, uint32_t max_insns, uint32_t stop_pc, MipsInterpRun *run);
/* Drops every pre-decoded block. RAM words are compared before each instruction runs, so code
 * writes need no call; this is for a change of what a decoded block may depend on besides its
 * words and addresses. */
void mips_interp_blocks_forget(void);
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
