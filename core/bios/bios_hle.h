/* BIOS high-level hooks: the kernel-call tier (the event functions of the B0 vector done
 * natively), boot skip (the shell returns at once), the plan that start-up derives them from, and
 * the ring of BIOS vector calls recorded while the hook is installed. Compiles as C and C++. */
#ifndef FERRULE_CORE_BIOS_HLE_H
#define FERRULE_CORE_BIOS_HLE_H

#include <stdint.h>

#include "core/psx_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* What the plan is made from, in this order. */
typedef struct PsxBiosHlePlanInput {
  int32_t kernel_hle;       /* kernel-call tier requested */
  int32_t keep_intro;       /* keep the real intro */
  int32_t fast_boot;        /* fast boot requested */
  int32_t has_deliver_anchor; /* the image has a DeliverEvent anchor */
  int32_t has_shell_entry;  /* the image has a shell entry */
  int32_t entry_pc_known;   /* the game's entry pc is known */
} PsxBiosHlePlanInput;

typedef struct PsxBiosHlePlan {
  int32_t kernel_hle;            /* kernel-call tier on */
  int32_t boot_skip;             /* boot skip on */
  int32_t kernel_hle_unavailable;
  int32_t boot_skip_unavailable;
} PsxBiosHlePlan;

/* A pure decision; start-up reports what is unavailable and configures the rest. */
PsxBiosHlePlan psx_bios_hle_plan(const PsxBiosHlePlanInput *in);
/* The settings PSX_BIOS_HLE and PSX_BIOS_HLE_KEEP_INTRO over the configured values: when set, on
 * unless empty or beginning with '0'. Read once. */
int psx_bios_hle_setting(int configured);
int psx_bios_hle_keep_intro_setting(int configured);

/* Switches the tier and boot skip on where the active image has their anchors, installs or
 * removes the dispatch hook, and lets the shell be skipped once more. */
void psx_bios_hle_configure(int kernel_hle, int boot_skip);
uint32_t psx_bios_hle_enabled(void);
uint32_t psx_bios_hle_boot_skip_enabled(void);
/* "HLE (LLE fallback)" with the tier on, else "LLE (recompiled BIOS)". */
const char *psx_bios_hle_backend_name(void);
/* 1 while boot skip is on and the game has not started. */
int psx_bios_hle_boot_turbo_active(void);

/* The dispatch hook, given the physical address: 1 when the call was handled (execution
 * continues at ra). */
int bios_hle_dispatch(CPUState *cpu, uint32_t address);

/* Outcomes of a recorded call. */
#define PSX_HLE_PASSED  0 /* ran as BIOS code */
#define PSX_HLE_HANDLED 1
#define PSX_HLE_SHELL_SKIPPED 2

/* One recorded call; repeats of one of the last 8 records are folded into it. */
typedef struct PsxHleRingEntry {
  uint64_t seq;
  uint64_t first_cycle;
  uint64_t last_cycle;
  uint32_t vector;    /* 0xA0, 0xB0, 0xC0 or the shell entry */
  uint32_t function;  /* t1 */
  uint32_t a0, a1, a2, a3;
  uint32_t ra;
  uint32_t result;    /* v0 when handled, else 0 */
  uint32_t repeat;
  uint32_t tcb;       /* the current thread's control block, 0 when unknown */
  uint8_t outcome;
  uint8_t in_handler; /* inside an interrupt handler */
} PsxHleRingEntry;
#define PSX_HLE_RING_SIZE 16384u

/* Records written; the record with sequence number n, null when not yet written or overwritten. */
uint64_t psx_hle_ring_seq(void);
const PsxHleRingEntry *psx_hle_ring_entry(uint64_t n);
/* Repeats folded so far; the entry last written or folded into; n more repeats of that entry,
 * the last at last_cycle (the poll loop's fast-forward). */
uint64_t psx_hle_ring_folds(void);
uint64_t psx_hle_ring_last_hit(void);
void psx_hle_ring_repeat_last(uint32_t n, uint64_t last_cycle);

/* Tests: both hooks off, the ring emptied and the cached settings forgotten. */
void psx_bios_hle_reset(void);

#ifdef __cplusplus
}
#endif
#endif
