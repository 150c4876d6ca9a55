# The BIOS calls of a stand-in BIOS program: each loads the function number into t1 and jumps to
# its vector; the BIOS function returns to the caller.
        .set    noreorder
        .set    noat

#define CALL(name, vector, number) \
        .section .text.bios_##name, "ax"; \
        .globl  name; \
        .type   name, @function; \
name:   li      $t2, vector; \
        jr      $t2; \
        li      $t1, number

CALL(putchar, 0xA0, 0x3C)
CALL(puts, 0xA0, 0x3E)
CALL(printf, 0xA0, 0x3F)

CALL(DeliverEvent, 0xB0, 0x07)
CALL(OpenEvent, 0xB0, 0x08)
CALL(CloseEvent, 0xB0, 0x09)
CALL(WaitEvent, 0xB0, 0x0A)
CALL(TestEvent, 0xB0, 0x0B)
CALL(EnableEvent, 0xB0, 0x0C)
CALL(DisableEvent, 0xB0, 0x0D)
CALL(OpenThread, 0xB0, 0x0E)
CALL(CloseThread, 0xB0, 0x0F)
CALL(ChangeThread, 0xB0, 0x10)
CALL(b0_putchar, 0xB0, 0x3D)
CALL(b0_puts, 0xB0, 0x3F)

CALL(ChangeClearRCnt, 0xC0, 0x0A)

#define SYSCALL(name, number) \
        .section .text.bios_##name, "ax"; \
        .globl  name; \
        .type   name, @function; \
name:   li      $a0, number; \
        syscall; \
        jr      $ra; \
        nop

SYSCALL(SystemCall0, 0)
SYSCALL(EnterCriticalSection, 1)
SYSCALL(ExitCriticalSection, 2)

# The shell's entry, the first code of the shell copy: runs the program's main and returns its
# result to the kernel.
        .section .text.shell_start, "ax"
        .globl  shell_start
        .type   shell_start, @function
shell_start:
        j       main
        nop
