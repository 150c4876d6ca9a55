/* System calls and BIOS threads: EnterCriticalSection, ExitCriticalSection and ChangeThread done
 * natively (every other system call raises the exception into the BIOS handler), the context
 * save and restore of the BIOS's thread control blocks, the current-thread accessors, the run
 * loop's resume at a stored pc, and the thread fibers used when the HLE thread scheduler is off.
 * psx_syscall is declared with the calling convention (core/psx_abi.h). Compiles as C and C++. */
#ifndef FERRULE_CORE_PSX_FIBER_H
#define FERRULE_CORE_PSX_FIBER_H

#include <stddef.h>
#include <stdint.h>

#include "core/psx_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A BIOS thread control block as the BIOS lays it out in guest memory. The array's guest address
 * is the word at PSX_BIOS_TCB_ARRAY, its size in bytes the word after it; the word at
 * PSX_BIOS_PCB_POINTER points to the process control block, whose first word is the current
 * block's address. Blocks are read and written through the CPU context's word functions. */
typedef struct PsxTcb {
  uint32_t status;    /* PSX_TCB_IN_USE or PSX_TCB_FREE */
  uint32_t reserved;
  uint32_t gpr[32];   /* +0x08 + 4*i; slot 0 unused; slot 26 (k0) is neither saved nor restored */
  uint32_t pc;        /* +0x88 resume pc */
  uint32_t hi, lo;    /* +0x8C, +0x90 */
  uint32_t sr;        /* +0x94 SR with its interrupt-enable/kernel stack pushed */
  uint32_t cause;     /* +0x98 */
  uint32_t rest[9];
} PsxTcb;
PSX_ABI_STATIC_ASSERT(sizeof(PsxTcb) == 0xC0, "PsxTcb layout");
PSX_ABI_STATIC_ASSERT(offsetof(PsxTcb, pc) == 0x88, "PsxTcb layout");
PSX_ABI_STATIC_ASSERT(offsetof(PsxTcb, cause) == 0x98, "PsxTcb layout");

#define PSX_TCB_IN_USE       0x4000u
#define PSX_TCB_FREE         0x1000u
#define PSX_BIOS_PCB_POINTER 0x108u
#define PSX_BIOS_TCB_ARRAY   0x110u /* and its size in bytes at 0x114 */

/* System calls by a0. */
#define PSX_SYSCALL_ENTER_CRITICAL 1u
#define PSX_SYSCALL_EXIT_CRITICAL  2u
#define PSX_SYSCALL_CHANGE_THREAD  3u

/* Why a system call left the CPU pc at 0 (diagnostics). */
#define PSX_PC0_FIBER_START   0
#define PSX_PC0_SAME_THREAD   1
#define PSX_PC0_FIBER_RETURN  2
#define PSX_PC0_CRITICAL      3
extern int32_t g_pc0_reason;

/* Set when the run loop resumes at a stored pc (psx_scheduler_resume_at). */
extern int32_t g_sched_top_level_resume;

/* One BIOS thread on a host fiber (HLE thread scheduler off). */
#define PSX_HOST_THREAD_SLOTS 32
typedef struct PsxHostThread {
  uint32_t tcb;          /* guest address of its control block */
  void *fiber;
  void *return_fiber;    /* switched to when the thread's code ends */
  uint32_t switched_from; /* the control block that switched to it last */
  CPUState *cpu;
  int32_t in_use;
  int32_t owned;         /* the fiber was created here and may be deleted */
  int32_t released;      /* the thread's code returned: the fiber is never resumed */
} PsxHostThread;

/* One context transfer or scheduler escape (diagnostics). */
typedef struct PsxThreadCtxRecord {
  uint32_t frame;
  uint64_t cycle;
  uint32_t tcb;
  uint32_t pc, sp, ra, sr, epc;
  uint8_t op;     /* 0 save, 1 restore */
} PsxThreadCtxRecord;
#define PSX_THREAD_RING_SIZE 256u
extern PsxThreadCtxRecord g_thread_ctx_ring[PSX_THREAD_RING_SIZE];  /* saves and restores */
extern uint64_t g_thread_ctx_seq;                                   /* entry seq % 256 */
extern PsxThreadCtxRecord g_sched_escape_ring[PSX_THREAD_RING_SIZE]; /* ChangeThread escapes */
extern uint64_t g_sched_escape_seq;

/* Context transfer between the CPU context and a control block. The restore returns the resume
 * pc (also left in k0); the caller sets the CPU pc from it. The exception-return sentinel as a
 * resume pc is fatal in both. psx_sched_save_context is the same save. */
void psx_save_context_to_tcb(CPUState *cpu, uint32_t tcb, uint32_t resume_pc);
uint32_t psx_restore_context_from_tcb(CPUState *cpu, uint32_t tcb);
void psx_sched_save_context(CPUState *cpu, uint32_t tcb, uint32_t pc);

/* The current control block (0 when the word at 0x108 is 0), and setting it. */
uint32_t psx_sched_current_tcb(CPUState *cpu);
void psx_sched_set_current_tcb(CPUState *cpu, uint32_t tcb);

/* The HLE thread scheduler: PSX_HLE_SCHEDULER when set and non-empty, else the default
 * (initially 1; start-up sets it from the game configuration). */
void psx_hle_scheduler_set_default(int on);
uint32_t psx_hle_scheduler_enabled(void);
/* Stack size of a thread fiber in KiB (PSX_FIBER_STACK_KB: unset 1024, at least 256). */
uint32_t psx_fiber_stack_kb(void);

uint32_t psx_scheduler_top_level_resume_active(void);
void psx_scheduler_top_level_resume_clear(void);
/* Resumes the guest at pc from the run loop, leaving every native frame; does not return. A pc
 * of 0 or the exception-return sentinel is fatal. */
void psx_scheduler_resume_at(uint32_t pc) __attribute__((noreturn));

/* The start routine of every thread fiber (its parameter is the slot). */
void psx_thread_fiber_entry(void *slot);

/* Host fibers. Convert records the calling thread's own context once and returns it (the current
 * fiber when already converted); create returns null on failure; destroy ignores null. */
void *psx_fiber_convert_thread(void);
void *psx_fiber_current(void);
void *psx_fiber_create(size_t stack_bytes, void (*entry)(void *), void *param);
void psx_fiber_switch(void *fiber);
void psx_fiber_destroy(void *fiber);
/* Before a jump to the run loop's escape point: on a thread fiber, parks the jump for the main
 * fiber, which set the escape point, and switches to it (does not return then; the main fiber
 * jumps where its ChangeThread resumes). Returns at once on the main fiber or without fibers. */
void psx_fiber_leave_for_main(void);

/* Tests: the slot table (read-only), and forgetting the cached settings and every slot (owned
 * fibers that are not running are deleted). */
const PsxHostThread *psx_host_thread_slots(void);
void psx_fiber_reset(void);

#ifdef __cplusplus
}
#endif
#endif
