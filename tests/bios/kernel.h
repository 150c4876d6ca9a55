/* The stand-in BIOS kernel: its layout in low RAM and the functions its assembly and C share.
 *
 * Everything of the kernel is named k_*: the linker script places the sections of those names in
 * the kernel copy (code and tables, copied from ROM to 0x80000500) or in kernel RAM (data). */
#ifndef STANDIN_KERNEL_H
#define STANDIN_KERNEL_H

/* Entries of the call tables of the A0, B0 and C0 vectors. */
#define K_A0_COUNT 0x40
#define K_B0_COUNT 0x40
#define K_C0_COUNT 0x20

#ifndef __ASSEMBLER__
typedef unsigned int u32;
typedef unsigned short u16;
typedef unsigned char u8;

/* The table of tables in low RAM: address and size in bytes of each kernel table. */
#define K_TOT_PCB        0x108u /* process control block; its first word is the current TCB */
#define K_TOT_PCB_SIZE   0x10Cu
#define K_TOT_TCB        0x110u /* thread control blocks */
#define K_TOT_TCB_SIZE   0x114u
#define K_TOT_EVCB       0x120u /* event control blocks */
#define K_TOT_EVCB_SIZE  0x124u

#define K_THREADS 4
#define K_EVENTS  16

/* Thread control block, 0xC0 bytes. */
typedef struct KTcb {
  u32 status;   /* K_TCB_USED or K_TCB_FREE */
  u32 mode;
  u32 reg[32];  /* +0x08: general registers */
  u32 pc;       /* +0x88: resume pc */
  u32 hi, lo;   /* +0x8C, +0x90 */
  u32 sr;       /* +0x94: SR with its interrupt-enable/kernel stack pushed */
  u32 cause;    /* +0x98 */
  u32 unused[9];
} KTcb;
#define K_TCB_FREE 0x1000u
#define K_TCB_USED 0x4000u
#define K_THREAD_HANDLE 0xFF000000u

/* Event control block, 28 bytes. */
typedef struct KEvcb {
  u32 class_id;
  u32 status;   /* K_EV_* */
  u32 spec;
  u32 mode;     /* K_EV_MODE_* */
  u32 handler;  /* called by DeliverEvent in K_EV_MODE_CALL */
  u32 unused[2];
} KEvcb;
#define K_EV_FREE      0x0000u
#define K_EV_DISABLED  0x1000u
#define K_EV_ENABLED   0x2000u
#define K_EV_DELIVERED 0x4000u
#define K_EV_MODE_CALL 0x1000u
#define K_EV_MODE_MARK 0x2000u
#define K_EVENT_HANDLE 0xF1000000u

/* The VBlank event the interrupt handler delivers. */
#define K_VBLANK_CLASS 0xF2000003u
#define K_VBLANK_SPEC  0x0002u

/* The text ring: what the BIOS and its programs print, read by the host after (or during) a run.
 * `closed` becomes 1 when the shell has returned and the kernel goes idle. */
#define K_TTY_MAGIC 0x52595454u /* "TTYR" */
#define K_TTY_SIZE  4096u
typedef struct KTty {
  u32 magic;
  u32 size;     /* bytes of text */
  u32 written;  /* bytes written so far; text[i % size] */
  u32 closed;
  char text[K_TTY_SIZE];
} KTty;
extern KTty k_tty;

/* Interrupt handler entries and system calls taken through the exception handler; the EPCs of
 * the last K_IRQ_EPC_LOG VBlank interrupts (entry k_vblank_irqs % K_IRQ_EPC_LOG is the next). */
#define K_IRQ_EPC_LOG 16
extern u32 k_vblank_irqs;
extern u32 k_vblank_epcs[K_IRQ_EPC_LOG];
extern u32 k_other_irqs;
extern u32 k_syscalls;
extern u32 k_unexpected_exceptions;

/* kernel_asm.S */
void k_idle(void) __attribute__((noreturn));
u32 k_get_sr(void);
void k_set_sr(u32 sr);
void k_enter_critical(void);
void k_exit_critical(void);
void k_call_event_handler(u32 handler);
u32 k_b0_deliver_event(u32 class_id, u32 spec);
u32 k_nofunc(void);
void k_a0_dispatch(void);
void k_b0_dispatch(void);
void k_c0_dispatch(void);
void k_exception_handler(void);
u32 k_change_thread(u32 handle);

/* kernel.c */
void k_init(void) __attribute__((noreturn));
u32 k_exception_dispatch(u32 cause, u32 epc, u32 *frame);
void k_putchar(int c);
void k_puts(const char *s);
int k_printf(const char *fmt, ...);
u32 k_change_clear_rcnt(u32 counter, u32 flag);

/* kernel_events.c */
void k_events_init(void);
u32 k_deliver_event(u32 class_id, u32 spec);
u32 k_open_event(u32 class_id, u32 spec, u32 mode, u32 handler);
u32 k_close_event(u32 handle);
u32 k_wait_event(u32 handle);
u32 k_test_event(u32 handle);
u32 k_enable_event(u32 handle);
u32 k_disable_event(u32 handle);

/* kernel_threads.c */
void k_threads_init(void);
u32 k_open_thread(u32 pc, u32 sp, u32 gp);
u32 k_close_thread(u32 handle);

#endif
#endif
