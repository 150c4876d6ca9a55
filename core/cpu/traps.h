/* The exceptions guest instructions raise (reserved instructions, coprocessors unusable, BREAK,
 * overflow, address errors, bus errors on instruction fetches), the dispatch-miss path with its
 * jump-stub following and fatal reports, the dispatchability test, and two diagnostic latches (the
 * bail ledger and the return-address tripwire). psx_break, psx_arith_overflow,
 * psx_unaligned_access, psx_instruction_exception and psx_unknown_dispatch are declared with the
 * calling convention (core/psx_abi.h).
 * Compiles as C and C++. */
#ifndef FERRULE_CORE_TRAPS_H
#define FERRULE_CORE_TRAPS_H

#include <stdint.h>

#include "core/psx_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_CRASH_FILE      "psx_crash.txt"
#define PSX_EXC_SENTINEL_PC 0x80000048u /* exception-return address: never dispatched */

/* Exception codes (CAUSE bits 2-6) of the exceptions instructions raise. */
#define PSX_EXC_ADEL 4u  /* address error: a load, or an instruction fetch */
#define PSX_EXC_ADES 5u  /* address error: a store */
#define PSX_EXC_IBE  6u  /* bus error on an instruction fetch */
#define PSX_EXC_SYS  8u  /* SYSCALL */
#define PSX_EXC_BP   9u  /* BREAK */
#define PSX_EXC_RI   10u /* reserved instruction */
#define PSX_EXC_CPU  11u /* coprocessor unusable; CAUSE.CE (bits 28-29) names the coprocessor */
#define PSX_EXC_OV   12u /* signed overflow of ADD, ADDI, SUB */
#define PSX_CAUSE_BD 0x80000000u /* the instruction that raised it ran in a branch delay slot */

/* The exception as the CPU takes it for the instruction at epc: EPC = epc; CAUSE's code = code,
 * CE = ce (the coprocessor of a coprocessor-unusable exception, else 0), BD and BT clear; the
 * interrupt-enable and kernel/user pairs of SR pushed (kernel mode, interrupts off); cpu->pc the
 * vector (0xBFC00180 with SR.BEV, else 0x80000080). BadVaddr stays as it is (an address error
 * sets it first). Inside an interrupt handler the next RFE returns from this exception. */
void psx_take_exception(CPUState *cpu, uint32_t code, uint32_t epc, uint32_t ce);
/* The exception the instruction word raises under status register sr: its code, with the
 * coprocessor number in bits 8-9 for a coprocessor-unusable one; 0 when the word executes. The
 * primary opcodes and SPECIAL functions the CPU lacks, COP0 commands other than RFE and reads of
 * the COP0 registers that do not exist (0, 1, 2, 4, 10 and the control registers) are reserved
 * instructions;
 * COP0 in user mode without SR.CU0 (but for reads of registers 16-31), COP0 loads, stores and
 * branches, COP2 without SR.CU2 and COP1/COP3 without their enable bits raise coprocessor
 * unusable. */
uint32_t psx_instruction_fault(uint32_t word, uint32_t sr);
/* 1 when an instruction fetch at pc finds no memory (the scratchpad, the I/O ports, unmapped
 * space, KSEG2): the fetch raises a bus error. RAM, the BIOS ROM and the expansion regions answer
 * (an expansion region with nothing attached with all ones). */
int psx_fetch_bus_error(uint32_t pc);

/* 1 unless pc is 0 or the exception-return sentinel. */
int psx_is_dispatchable(uint32_t pc);

/* A fatal fault: the message as one line into psx_crash.txt (skipped when it cannot be opened),
 * then psx_fatal_halt. */
void trap_crash(const char *message) __attribute__((noreturn));

/* Records a bail out of native code towards a pc it cannot run; diagnostics only. */
void psx_bail_record(uint32_t site_ra, uint32_t site_sp, uint32_t wild_pc, uint32_t guest_sp);
/* The ledger entry with the highest count (first in table order on ties); zeros when empty.
 * Every pointer may be null. */
void psx_bail_ledger_top(uint32_t *site_ra, uint32_t *wild_pc, uint32_t *site_sp, uint32_t *guest_sp,
                         uint64_t *count, uint32_t *unique);

/* Latched by the first bail record. */
extern uint32_t g_bail_first_wild_pc, g_bail_first_site_ra, g_bail_first_site_sp, g_bail_first_guest_sp;
extern uint32_t g_bail_first_frame, g_bail_first_in_exc;

/* The first time ra becomes 1 (from something else): latched once. */
void psx_ra_tripwire(CPUState *cpu, uint32_t prev_ra, uint32_t pc, uint32_t site);
extern uint32_t g_ra_tw_prev_ra, g_ra_tw_pc, g_ra_tw_site, g_ra_tw_frame, g_ra_tw_in_exc, g_ra_tw_sp;
extern int32_t g_ra_tw_latched;

/* The dispatch miss of a dispatch whose call mode waits for stop_pc (0: none): the sentinel, the
 * jump stubs and the reports of psx_unknown_dispatch (which is this with stop_pc 0); code that
 * has no translated function but that the interpreter can run (RAM, the ROM) runs there unless
 * PSX_FAIL_FAST_UNKNOWN_DISPATCH is set to something other than "0", which keeps the fatal
 * stop. The first run of each such address is logged, recorded for the run report and, when it
 * lies in the translated BIOS or game text, appended to that program's seeds file. */
void psx_dispatch_miss(CPUState *cpu, uint32_t target, uint32_t key, uint32_t stop_pc);
/* The seeds files the next generate reads, for the game text and the BIOS image (null or empty:
 * none); copied. */
void psx_dispatch_miss_seeds(const char *game_seeds, const char *bios_seeds);
/* Addresses run by the interpreter after a miss, in the order of their first run. */
uint32_t psx_dispatch_miss_count(void);
uint32_t psx_dispatch_miss_get(uint32_t index);

/* Forgets the cached PSX_FAIL_FAST_UNKNOWN_DISPATCH and clears the ledger and latches (tests). */
void psx_traps_reset(void);

#ifdef __cplusplus
}
#endif
#endif
