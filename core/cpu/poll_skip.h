/* The exact fast-forward of an idle poll loop. At every "not ready" answer of the B0 TestEvent
 * call the state that decides what the guest does next is noted; when two such answers in a row
 * came with the same register file and nothing happened between them but the loop itself (no
 * store, no I/O, no safe-point call, no device service, no interrupt, no interpretation, no
 * instruction-cache refill), the next period is a repeat of that one. Whole periods are then
 * skipped, up to strictly before the next service point (with the batch margin) and the end of
 * the block-end grant, by applying what they would have done: the cycles, the grants they would
 * have taken, the HLE ring's fold, the dispatch trace rings and the dispatch counter.
 *
 * Loops that call no native TestEvent (a wait on a RAM word the VBlank handler bumps, or the
 * BIOS's own TestEvent code) are noted at block ends: from time to time the safe point's idle
 * exit starts a watch, during which every block end comes to the safe point and is noted. Two
 * notes at the same successor with the same registers and nothing else changed between them make
 * a period as above, except that its block ends were idle exits of the safe point (counted, and
 * never across its periodic poll), the instruction cache may have been refilled to the tags it
 * had, a multiply or GTE command may have been started as far from the period's end, and blessed
 * kernel bodies may have run natively; all of these are repeated too.
 * PSX_POLL_SKIP starting with "0" turns it off. Compiles as C and C++. */
#ifndef FERRULE_CORE_POLL_SKIP_H
#define FERRULE_CORE_POLL_SKIP_H

#include <stdint.h>

#include "core/psx_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The B0 TestEvent call has just answered 0 (recorded in the HLE ring, cycles charged). */
void psx_poll_skip_note(CPUState *cpu);
/* The safe point's idle exit at a block end; pc is the block's successor. 1 while a poll loop is
 * watched: the safe point then grants no quiet block ends, so that every block end comes back. */
int psx_poll_skip_block_end(CPUState *cpu, uint32_t pc);
/* Forgets the last note (a reset, a snapshot load). */
void psx_poll_skip_forget(void);

/* 1 when on: PSX_POLL_SKIP, read once, unless a test has set it. */
int psx_poll_skip_enabled(void);
/* Tests: 1 on, 0 off, -1 back to the setting. */
void psx_poll_skip_set_enabled(int on);

/* Tests: called after every skip with the registers (ra: where the poll returns to) and the
 * periods skipped; null for none. */
typedef void (*PsxPollSkipObserver)(const CPUState *cpu, uint64_t periods);
void psx_poll_skip_set_observer(PsxPollSkipObserver fn);

/* Skips made and the periods they stood for. */
uint64_t psx_poll_skip_count(void);
uint64_t psx_poll_skip_periods(void);

#ifdef __cplusplus
}
#endif
#endif
