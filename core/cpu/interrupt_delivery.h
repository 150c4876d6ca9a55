/* Interrupt delivery at the block-end safe point: folds pending cycles, services the VBlank,
 * runs the periodic host polls, carries out a deferred BIOS thread switch, and delivers a pending
 * interrupt by running the BIOS exception handler's translated code to completion inside the
 * call. A handler leaves by RFE, a thread-context restore or a fatal path through non-local jumps
 * back to the safe point, which then decides the register state and pc the interrupted code
 * resumes with. psx_check_interrupts_at, psx_rfe_mark_escape and psx_restore_state_escape are
 * declared with the calling convention (core/psx_abi.h). Compiles as C and C++. */
#ifndef FERRULE_CORE_INTERRUPT_DELIVERY_H
#define FERRULE_CORE_INTERRUPT_DELIVERY_H

#include <setjmp.h>
#include <stdint.h>

#include "core/psx_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* How the running handler is being left (g_exc_escape_reason). */
#define PSX_EXC_REASON_NONE     0 /* the delivery had a valid resume pc as EPC */
#define PSX_EXC_REASON_RFE      1 /* the handler executed RFE */
#define PSX_EXC_REASON_RESTORE  2 /* a system call loaded a thread's saved context in the handler */
#define PSX_EXC_REASON_SENTINEL 3 /* no valid resume pc: EPC is the exception-return sentinel */

/* The running delivery's jump point (set inside psx_check_interrupts; the frames between it and
 * every jump to it own nothing), its epoch, the fiber it belongs to and a jump code parked for
 * that fiber by another one. */
extern jmp_buf exception_jmpbuf;
extern uint64_t g_exc_setjmp_epoch;
extern void *g_exception_owner_fiber;
extern int32_t g_pending_exception_longjmp;
extern uint32_t g_exception_real_epc;
extern int32_t g_exc_escape_reason;
extern int32_t g_rfe_escape_pending;
/* A native-call bail found set at a delivery (it is cleared there). */
extern uint64_t g_psx_bail_anomaly;
/* Deliveries; and those with VBlank or CD-ROM pending. */
extern uint64_t g_irq_deliver_count, g_vblank_deliver_count, g_cdrom_deliver_count;
/* Nested deliveries refused, by cause. */
extern uint64_t g_nestgate_depth, g_nestgate_rfepend, g_nestgate_escreason, g_nestgate_iec;

/* One delivery, filled when it starts and completed when the handler has been left. */
typedef struct IrqCtxRecord {
  uint64_t seq;
  uint64_t cycle;
  uint32_t frame;
  uint32_t i_stat;
  uint32_t i_mask;
  uint32_t sr;
  uint32_t probe;          /* the guest word at 0x80079D44 */
  uint32_t cdrom_dma;      /* a CD-ROM DMA transfer was active */
  uint32_t vblank_pending;
  uint32_t dma_depth;
  uint32_t latched_pc;     /* the resume-pc candidate */
  uint32_t epc;
  uint32_t exit_pc;
  uint32_t exit_reason;
  uint32_t same_thread;
  uint32_t restored;
  uint32_t v0_exit, v0_entry;
  uint32_t v1_exit, v1_entry;
  uint32_t ra_exit, ra_entry;
  uint32_t restores;       /* restore escapes taken by the handler */
  uint32_t sp_entry;
  uint32_t resume_site;    /* the interpreter's resume-site code */
} IrqCtxRecord;
#define IRQCTX_RING_SIZE 4096u
extern IrqCtxRecord g_irqctx_ring[IRQCTX_RING_SIZE]; /* entry seq % 4096 */
extern uint64_t g_irqctx_seq;

/* The safe point. It may not return: a BIOS thread switch leaves it by a jump to the run loop.
 * Its idle exit grants the following block ends a quiet exit (g_psx_irq_quiet_left and
 * psx_irq_quiet_exit, core/psx_abi.h) up to the one before the next poll; the next call, a reset
 * and a snapshot resync count the quiet ones as idle exits and end the grant. The grant assumes
 * that netplay and the idle-skip setting do not change between two calls. */
void psx_check_interrupts(CPUState *cpu);
/* Returns at once when the safe point already ran at this cycle and pc, else as
 * psx_check_interrupts_at. */
void psx_check_interrupts_dispatch_entry(CPUState *cpu, uint32_t pc);
int psx_interrupts_checked_at_current_cycle(uint32_t pc);
/* The cheap predicate: would the safe point deliver (or switch) now? */
int psx_interrupt_delivery_needed(CPUState *cpu);
/* Resume-pc latches: arm both with a nonzero word-aligned pc; clear both. */
void psx_irq_arm_compiled_resume_pc(uint32_t pc);
void psx_irq_clear_resume_latches(void);

/* Called after each dispatched function: unwinds to the safe point when the running handler's
 * RFE is pending (does not return then). */
void psx_rfe_escape_check(CPUState *cpu);
/* Leaves the running handler with code (1 ended, 2 restore escape) on its owner fiber. */
void deferred_exception_longjmp(int code, uint64_t detail) __attribute__((noreturn));
/* The handler has ended: leave it. */
void psx_exception_longjmp(void) __attribute__((noreturn));

/* Nonzero while an interrupt handler delivered by the safe point runs. */
uint32_t psx_get_in_exception(void);
/* An instruction raised an exception: inside an interrupt handler, the next RFE returns from that
 * exception's handler instead of ending the interrupt handler. */
void psx_note_instruction_exception(void);

/* Read accessors. */
uint64_t psx_exception_setjmp_epoch(void);
uint32_t psx_last_irq_check_pc(void);
uint32_t psx_compiled_irq_resume_pc(void);
uint64_t psx_last_irq_check_cycle(void);
uint64_t psx_interrupt_total_checks(void);
uint32_t psx_interrupt_fast_maintenance(void);
/* Tests: called as a delivery begins (before the handler runs); null for none. */
void psx_interrupt_set_delivery_observer(void (*fn)(CPUState *cpu));
/* Calls of psx_check_interrupts so far; the last grant of quiet block ends. */
uint64_t psx_interrupt_check_calls(void);
uint32_t psx_irq_quiet_granted(void);
/* The poll skip's view of the idle exits: how many more the safe point takes before its next
 * periodic poll, and n more counted as if taken (each a call that took the idle fast exit). */
uint32_t psx_irq_idle_exits_before_poll(void);
void psx_irq_repeat_idle_exits(uint32_t n);

/* Whether a snapshot may be taken with the interpreter's resume context. */
int32_t psx_irq_resume_context_snapshot_site(void);
uint32_t psx_irq_resume_context_snapshot_pc(void);
int psx_irq_resume_context_snapshot_safe_at(uint32_t pc);
int psx_irq_resume_context_snapshot_safe(void);

/* Diagnostics; every pointer may be null. */
void psx_get_freeze_diag(uint64_t *total_checks, int32_t *dispatch_count, uint32_t *in_exception,
                         uint64_t *cooldown_left, uint64_t *entries, uint64_t *reentry_blocks);
/* Out order: deferred-switch needs, interrupt needs, no pending interrupt, masked by SR,
 * cool-down, nested. */
void psx_interrupt_delivery_diag(uint64_t *defer_needs, uint64_t *irq_needs, uint64_t *no_pending,
                                 uint64_t *sr_masked, uint64_t *cooldown, uint64_t *nested);
/* Out order: entries, fast exits masked by SR, fast exits with nothing pending, total checks,
 * evaluations, deliveries. */
void psx_interrupt_check_path_diag(uint64_t *entries, uint64_t *fast_masked, uint64_t *fast_idle,
                                   uint64_t *total_checks, uint64_t *evaluations, uint64_t *deliveries);
/* Prints the newest record with VBlank pending among the last 4096 to stderr. */
void interrupts_log_last_vblank_irqctx(const char *label);

/* The safe point's state, reset with the interrupt controller's (interrupts_init) and after a
 * snapshot load (interrupts_resync_after_restore). */
void psx_interrupt_delivery_reset(void);
void psx_interrupt_delivery_resync_after_restore(void);
/* Forgets the cached PSX_EXC_CLEAR_RESUME_LATCH, PSX_SAME_THREAD_RESTORE and PSX_DEFER_SWITCH and
 * zeroes the counters (tests). */
void psx_interrupt_delivery_reset_env(void);

#ifdef __cplusplus
}
#endif
#endif
