/* The function-entry trace: the first step of every guest dispatch. It keeps the dispatch tail
 * (last 128 dispatches), the stack-domain ring (last 512 moves of the guest stack pointer into
 * another 64 KiB block) and the function-entry ring (armed addresses, or every dispatch when
 * record-all is on), runs the mod and text-translation dispatch hooks, and detects the moment
 * the game proper starts. Compiles as C and C++. */
#ifndef FERRULE_DEBUG_FNTRACE_H
#define FERRULE_DEBUG_FNTRACE_H

#include <stdint.h>

#include "core/psx_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

#define FNTRACE_RING_SIZE 0x400000u
#define FNTRACE_ARM_MAX   32u
#define DISP_TAIL_SIZE    128u
#define SPDOM_RING_SIZE   512u

typedef struct FntraceEntry {
  uint32_t frame;
  uint32_t target; /* the dispatched guest address, unmasked */
  uint32_t ra, a0, a1, a2, a3, s3, sp;
} FntraceEntry;

typedef struct DispatchTailEntry {
  uint64_t cycle;
  uint32_t target, ra, sp;
} DispatchTailEntry;

typedef struct StackDomainEntry {
  uint64_t seq;
  uint64_t cycle;
  uint32_t prev_sp;
  uint32_t new_sp;
  uint32_t target;
  uint32_t ra;
  uint32_t tcb;   /* current thread control block, 0 when unknown */
  uint32_t frame;
} StackDomainEntry;

/* The rings, read directly by the debug commands and the exit trace. */
extern FntraceEntry g_fntrace_ring[FNTRACE_RING_SIZE];
extern uint64_t g_fntrace_seq;
extern DispatchTailEntry g_disp_tail[DISP_TAIL_SIZE];
extern uint64_t g_disp_tail_seq;
extern StackDomainEntry g_spdom_ring[SPDOM_RING_SIZE];
extern uint64_t g_spdom_seq;

void fntrace_record(CPUState *cpu, uint32_t target);

/* Who needs fntrace_record at a dispatch, one bit each; while none is set (and the target is not a
 * low vector) the dispatcher skips the call, so that a dispatch costs one test when nothing
 * watches. */
#define FNTRACE_NEED_UNREAD 0x01u /* PSX_FNTRACE_ALL not read yet: the first record reads it */
#define FNTRACE_NEED_ALL    0x02u /* PSX_FNTRACE_ALL is on */
#define FNTRACE_NEED_ARMED  0x04u /* armed addresses or record-all */
#define FNTRACE_NEED_GAME   0x08u /* the game's start is still to be seen */
#define FNTRACE_NEED_DEBUG  0x10u /* the debug server listens: it reads the dispatch tail and rings */
#define FNTRACE_NEED_PARITY 0x20u /* the parity trace is armed */
#define FNTRACE_NEED_MODS   0x40u /* the mod runtime's executable writes wait for the boot entry */
#define FNTRACE_NEED_XLATE  0x80u /* text translation applies or captures */
extern uint32_t g_fntrace_needs;
/* Sets or clears one of the bits above. */
void fntrace_need(uint32_t bit, int on);

/* Game start: the entry pc that marks it (its physical address; size is ignored). */
void fntrace_set_game_range(uint32_t entry_pc, uint32_t size);
int fntrace_is_game_started(void);
void fntrace_maybe_mark_game_started(CPUState *cpu, uint32_t pc);
void fntrace_mark_game_started(CPUState *cpu);

/* Armed addresses: 0 clears the list and record-all, 0xFFFFFFFF turns record-all on. */
void fntrace_arm(uint32_t addr);
void fntrace_arm_clear(void);
uint32_t fntrace_arm_count(void);
uint32_t fntrace_arm_get(uint32_t i);
/* Applies the tokens of an environment variable ("all" or numbers) with the rules of fntrace_arm. */
void fntrace_arm_from_env(const char *name);
/* The last period of the dispatch tail (tail records) and of the function-entry ring (trace
 * records) repeated k more times, each repeat `cycles` later (the poll loop's fast-forward).
 * tail is at most DISP_TAIL_SIZE and trace at most 64. */
void fntrace_repeat_periods(uint64_t tail, uint64_t trace, uint64_t k, uint64_t cycles);
/* Restarts the function-entry numbering. */
void fntrace_clear(void);

#ifdef __cplusplus
}
#endif
#endif
