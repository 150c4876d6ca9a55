/* The exact fast-forward of an idle poll loop. At every "not ready" answer of the B0 TestEvent
 * call the state that decides what the guest does next is noted; when two such answers in a row
 * came with the same register file and nothing happened between them but the loop itself (no
 * store, no I/O, no safe-point call, no device service, no interrupt, no instruction-cache
 * refill, and no interpretation but what the interpreter's ledger repeats), the next period is a
 * repeat of that one. Whole periods are then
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

/* The B0 TestEvent call has just answered 0 (recorded in the HLE ring, cycles charged). Its
 * period may have run interpreted code when a ledger is set: the interpreter's counters then
 * repeat through it. */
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

/* What a period advances outside the records the fast-forward knows itself (the interpreter's
 * counters, when a TestEvent wait runs interpreted), filled at every note by the module that owns
 * it: counters that each period adds the same step to (a skip adds k steps; with a modulus, a
 * skip stops short of the counter reaching its next multiple, where something happens), and
 * words that must be the same at both ends. refuse: the period did something the ledger cannot
 * repeat. Two notes repeat only with the same counters, in the same order. */
#define PSX_POLL_LEDGER_COUNTERS 24
#define PSX_POLL_LEDGER_STILLS 12
typedef struct PsxPollLedger {
  uint32_t counters, stills;
  int refuse;
  uint64_t *counter[PSX_POLL_LEDGER_COUNTERS];
  uint64_t value[PSX_POLL_LEDGER_COUNTERS];
  uint64_t modulus[PSX_POLL_LEDGER_COUNTERS]; /* 0: none */
  uint64_t still[PSX_POLL_LEDGER_STILLS];
} PsxPollLedger;
typedef void (*PsxPollLedgerFill)(PsxPollLedger *ledger);
/* The owner's fill; null for none (then a TestEvent answer's period must interpret nothing). */
void psx_poll_skip_set_ledger(PsxPollLedgerFill fill);
/* Appends a counter (with its modulus, 0 for none) or a still word; a full ledger refuses. */
void psx_poll_ledger_count(PsxPollLedger *ledger, uint64_t *counter, uint64_t modulus);
void psx_poll_ledger_still(PsxPollLedger *ledger, uint64_t value);

/* The bus's register accesses while the fast-forward is on (g_psx_poll_io_watch set): a load
 * after the device answered it, a store before it reaches the device. A period that polls
 * registers repeats when every load's device says it holds (PsxDevice.read_holds) and every store
 * changes nothing (write_idle); the skip then ends before the first load would change. */
extern int32_t g_psx_poll_io_watch;
void psx_poll_skip_io(uint32_t phys, uint32_t width, int store, uint32_t value);
/* A RAM store while a watched loop's block ends are noted (BUS_DIAG_POLL_STORES): plain, 1 when
 * it stored the value already there. A period repeats with such stores only. */
void psx_poll_skip_store(int plain);

/* Skips made and the periods they stood for. */
uint64_t psx_poll_skip_count(void);
uint64_t psx_poll_skip_periods(void);

#ifdef __cplusplus
}
#endif
#endif
