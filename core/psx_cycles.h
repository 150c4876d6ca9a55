/* Guest time: the one cycle counter and the device scheduler that advances the devices lazily,
 * at service points and before device-register accesses. The charging helpers and the global
 * cycle state are in core/psx_abi.h. Compiles as C and C++. */
#ifndef FERRULE_CORE_PSX_CYCLES_H
#define FERRULE_CORE_PSX_CYCLES_H

#include <stdint.h>

#include "core/psx_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_CYC_BATCH_MAX        64u     /* a batch is folded in at this size */
#define PSX_SERVICE_MAX_AHEAD    16384u  /* service points are at most this far apart */
#define PSX_IDLE_SKIP_MAX        1200000u /* a single idle skip never exceeds this */
#define PSX_IDLE_QUANTUM_MAX     32768u  /* longest loop iteration the idle skip recognises */

/* Idle skip: -1 not yet decided, 0 off, 1 on; start-up decides it from PSX_IDLE_SKIP or game.toml. */
extern int32_t g_idle_skip_enabled;
/* Nonzero while native overlay callbacks run: idle notes are ignored. */
extern int32_t g_idle_note_suppress;
/* Idle skip statistics; read without locks (PSX_RELAXED_LOAD). */
extern uint64_t g_idle_skip_cycles;
extern uint64_t g_idle_skip_count;
extern uint32_t g_idle_skip_last_pc;
extern uint32_t g_idle_skip_last_quantum;

/* psx_get_cycle_count inline, for the runtime's hot paths: the counter with the charges that
 * are not folded in yet. */
PSX_HELPER uint64_t psx_cycle_count_now(void) {
  uint64_t v = PSX_RELAXED_LOAD(psx_cycle_count) + PSX_RELAXED_LOAD(g_psx_cyc_batch);
  uint32_t *acc = PSX_RELAXED_LOAD(g_psx_cyc_local_acc);
  if (acc)
    v += PSX_RELAXED_LOAD(*acc);
  return v;
}

/* Called by the memory bus before it accesses a device register. */
void psx_devices_mmio_sync(void);
/* After a device-register write: chooses the next service point again. */
void psx_devices_mmio_written(void);

/* The cycle of the nearest device event, measured from the cycle the devices were last caught
 * up to (PSX_NO_EVENT's counterpart UINT64_MAX for none). Exact while the devices are current
 * (psx_cycle_count equals that cycle: right after psx_devices_service_to_now or a register
 * access); between catch-ups never later than an event at or after the counter, and possibly
 * before the counter (it falls due at the next catch-up). Advances, services and charges
 * nothing; the scheduler's next service point is no later than this (nor than 16384 cycles on). */
uint64_t psx_devices_next_event_at(void);

/* Verification of the kept next events (tests): nonzero makes every look of the scheduler ask
 * every device as well, use their answer, and count each kept answer that differs (a device
 * that failed to say its event moved), with the first few logged. */
extern int32_t g_psx_sched_verify;
extern uint64_t g_psx_sched_verify_mismatches;

/* Lockstep replay counter: swap a replay counter in (1 when started) and out (its value). */
int psx_cycle_replay_begin(uint64_t replay_counter);
uint64_t psx_cycle_replay_end(void);

/* PSX_EVENT_STEP_CONSERVATIVE starting with "1" turns conservative stepping on; start-up calls it once. */
void psx_event_step_conservative_env_init(void);

/* 0 during netplay or while the determinism self-check runs, else the setting. */
int psx_idle_skip_is_enabled(void);
/* The safe point's note at a block end with nothing pending; pc is the block's successor. */
void psx_idle_note_check(CPUState *cpu, uint32_t pc);

struct PstCursor;
/* Snapshot section 6: the counter as one u64 (the container folds pending charges in before it
 * writes anything); a load takes exactly 8 bytes. 1 on success. */
int psx_cycles_snapshot_walk(struct PstCursor *c, int loading);

/* After a snapshot load (cpu may be null: the scoreboard is then left alone). */
void psx_cycles_resync_after_restore(CPUState *cpu);
/* Before the machine is initialised. */
void psx_cycles_reset_for_boot(void);

/* The starvation diagnostic ring: not recorded in this system. */
typedef struct StarvationRingEntry {
  uint64_t seq;
  uint64_t cycle;
  uint64_t microseconds;
  uint32_t function_addr;
  uint32_t last_store_pc;
  uint8_t kind;
  uint8_t in_exception;
} StarvationRingEntry;
void starvation_watchdog_heartbeat(void);
uint64_t starvation_ring_total(void);
int starvation_ring_get(uint64_t seq, StarvationRingEntry *out);

#ifdef __cplusplus
}
#endif
#endif
