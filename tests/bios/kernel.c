/* The stand-in BIOS kernel: start-up, the exception dispatcher, the call tables and the text
 * output. Runs in low RAM; its names all start with k_ (see kernel.h). */
#include <stdarg.h>

#include "kernel.h"

#define IO32(a) (*(volatile u32 *)(a))
#define RAM32(a) (*(volatile u32 *)(0x80000000u | (a)))
#define I_STAT IO32(0xBF801070u)
#define I_MASK IO32(0xBF801074u)

#define SR_IEC 0x00000001u /* interrupts enabled */
#define SR_IM2 0x00000400u /* interrupt-controller line */
#define SR_CU2 0x40000000u /* the GTE usable, as the console's BIOSes leave it */

/* Linker-script symbols: the shell's bytes in ROM and where it runs, and the zeroed data. */
extern char __shell_vma[], __shell_lma[], __shell_lma_end[];
extern char __kbss_start[], __kbss_end[], __sbss_start[], __sbss_end[];
/* The shell's entry (the first code of the shell copy). */
extern int shell_start(void);
/* A shell may end the run once it has returned (the product's runs end at a jump to 0). */
extern void shell_exit(int status) __attribute__((weak));
/* A shell may leave work to the kernel, which runs it once the shell has returned and takes its
 * result as the shell's: the CD shell's program, which may be loaded over the shell. */
extern int k_after_shell(int status) __attribute__((weak));

KTty k_tty;
u32 k_vblank_irqs;
u32 k_vblank_epcs[K_IRQ_EPC_LOG];
u32 k_other_irqs;
u32 k_syscalls;
u32 k_unexpected_exceptions;
u32 k_last_unexpected_cause;
u32 k_exc_frame[34];
u32 k_exc_stack[512];
static u32 k_rcnt_clear[4];

static const char k_msg_banner[] = "ferrule stand-in bios\n";
static const char k_msg_shell_returned[] = "bios: shell returned %d\n";

/* Call tables of the three vectors, indexed by the function number in t1; unused numbers return
 * 0. */
#define NOFN ((void *)k_nofunc)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Woverride-init"
void *const k_a0_table[K_A0_COUNT] = {
    [0 ... K_A0_COUNT - 1] = NOFN,
    [0x3C] = (void *)k_putchar,
    [0x3E] = (void *)k_puts,
    [0x3F] = (void *)k_printf,
};
void *const k_b0_table[K_B0_COUNT] = {
    [0 ... K_B0_COUNT - 1] = NOFN,
    [0x07] = (void *)k_deliver_event,
    [0x08] = (void *)k_open_event,
    [0x09] = (void *)k_close_event,
    [0x0A] = (void *)k_wait_event,
    [0x0B] = (void *)k_test_event,
    [0x0C] = (void *)k_enable_event,
    [0x0D] = (void *)k_disable_event,
    [0x0E] = (void *)k_open_thread,
    [0x0F] = (void *)k_close_thread,
    [0x10] = (void *)k_change_thread,
    [0x3D] = (void *)k_putchar,
    [0x3F] = (void *)k_puts,
};
void *const k_c0_table[K_C0_COUNT] = {
    [0 ... K_C0_COUNT - 1] = NOFN,
    [0x0A] = (void *)k_change_clear_rcnt,
};
#pragma GCC diagnostic pop

/* Writes the four words LUI t0 / ADDIU t0, t0 / JR t0 / NOP that jump to `target`, with the
 * register `reg` in place of t0 (the exception vector uses k0). */
static void k_install_jump(u32 at, u32 target, u32 reg) {
  volatile u32 *w = (volatile u32 *)(0x80000000u | at);
  w[0] = 0x3C000000u | (reg << 16) | ((target + 0x8000u) >> 16);
  w[1] = 0x24000000u | (reg << 21) | (reg << 16) | (target & 0xFFFFu);
  w[2] = 0x00000008u | (reg << 21);
  w[3] = 0;
}

static void k_zero(char *lo, char *hi) {
  for (volatile u32 *p = (volatile u32 *)lo; p < (volatile u32 *)hi; ++p)
    *p = 0;
}

static void k_copy(char *dst, const char *src, const char *src_end) {
  volatile u32 *d = (volatile u32 *)dst;
  for (const volatile u32 *s = (const volatile u32 *)src; s < (const volatile u32 *)src_end; ++s)
    *d++ = *s;
}

void k_init(void) {
  k_zero(__kbss_start, __kbss_end);
  k_zero(__sbss_start, __sbss_end);
  k_copy(__shell_vma, __shell_lma, __shell_lma_end);

  k_tty.magic = K_TTY_MAGIC;
  k_tty.size = K_TTY_SIZE;
  k_threads_init();
  k_events_init();

  k_install_jump(0xA0, (u32)k_a0_dispatch, 8);
  k_install_jump(0xB0, (u32)k_b0_dispatch, 8);
  k_install_jump(0xC0, (u32)k_c0_dispatch, 8);
  k_install_jump(0x80, (u32)k_exception_handler, 26);

  I_MASK = 0;
  I_STAT = 0;
  I_MASK = 1; /* VBlank */
  k_set_sr(SR_CU2 | SR_IM2); /* RAM vectors, interrupts still off */
  k_printf(k_msg_banner);
  k_exit_critical();

  int r = shell_start();
  if (k_after_shell)
    r = k_after_shell(r);

  k_printf(k_msg_shell_returned, r);
  k_tty.closed = 1;
  if (shell_exit)
    shell_exit(r);
  k_idle();
}

/* ---- exceptions ---------------------------------------------------------------------------- */

static void k_irq(u32 epc) {
  const u32 pend = I_STAT & I_MASK;
  if (pend & 1u) {
    I_STAT = ~1u;
    k_vblank_epcs[k_vblank_irqs % K_IRQ_EPC_LOG] = epc;
    ++k_vblank_irqs;
    k_b0_deliver_event(K_VBLANK_CLASS, K_VBLANK_SPEC);
  }
  if (pend & ~1u) {
    I_STAT = ~(pend & ~1u);
    ++k_other_irqs;
  }
}

/* The system calls that reach the BIOS (all but the three the CPU core performs) are counted;
 * each answers the count. */
static u32 k_syscall(u32 number) {
  (void)number;
  return ++k_syscalls;
}

u32 k_exception_dispatch(u32 cause, u32 epc, u32 *frame) {
  const u32 code = (cause >> 2) & 0x1Fu;
  if (code == 0) {
    k_irq(epc);
    return epc;
  }
  if (code == 8) {
    frame[2] = k_syscall(frame[4]);
    return epc + 4;
  }
  ++k_unexpected_exceptions;
  k_last_unexpected_cause = cause;
  return epc + 4;
}

/* ---- C0 ------------------------------------------------------------------------------------ */

u32 k_change_clear_rcnt(u32 counter, u32 flag) {
  const u32 old = k_rcnt_clear[counter & 3u];
  k_rcnt_clear[counter & 3u] = flag;
  return old;
}

/* ---- text output --------------------------------------------------------------------------- */

void k_putchar(int c) {
  k_tty.text[k_tty.written % K_TTY_SIZE] = (char)c;
  ++k_tty.written;
}

void k_puts(const char *s) {
  while (*s)
    k_putchar(*s++);
  k_putchar('\n');
}

static void k_put_number(u32 v, u32 base, int is_signed, int width, char pad, char letter) {
  char buf[12];
  int n = 0;
  int neg = 0;
  if (is_signed && (int)v < 0) {
    neg = 1;
    v = 0u - v;
  }
  do {
    const u32 d = v % base;
    buf[n++] = (char)(d < 10 ? '0' + d : letter + d - 10);
    v /= base;
  } while (v);
  if (neg)
    buf[n++] = '-';
  for (int i = n; i < width; ++i)
    k_putchar(pad);
  while (n)
    k_putchar(buf[--n]);
}

/* printf with %d %u %x %X %s %c %% and an optional zero flag and width. */
int k_printf(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  const u32 before = k_tty.written;
  for (; *fmt; ++fmt) {
    if (*fmt != '%') {
      k_putchar(*fmt);
      continue;
    }
    ++fmt;
    char pad = ' ';
    int width = 0;
    if (*fmt == '0') {
      pad = '0';
      ++fmt;
    }
    while (*fmt >= '0' && *fmt <= '9')
      width = width * 10 + (*fmt++ - '0');
    const char f = *fmt;
    if (f == 'd')
      k_put_number(va_arg(ap, u32), 10, 1, width, pad, 'a');
    else if (f == 'u')
      k_put_number(va_arg(ap, u32), 10, 0, width, pad, 'a');
    else if (f == 'x' || f == 'X')
      k_put_number(va_arg(ap, u32), 16, 0, width, pad, f == 'x' ? 'a' : 'A');
    else if (f == 's') {
      for (const char *s = va_arg(ap, const char *); *s; ++s)
        k_putchar(*s);
    } else if (f == 'c')
      k_putchar(va_arg(ap, int));
    else if (f == '%')
      k_putchar('%');
    else if (f == 0)
      break;
  }
  va_end(ap);
  return (int)(k_tty.written - before);
}
