# Entry of the disc's program: the CD shell calls it with sp and gp set; main returns to the shell.
# printf goes through the BIOS's A0 vector.
        .set noreorder
        .section .text.start, "ax"
        .globl _start
_start:
        j       main
        nop

        .section .text.printf, "ax"
        .globl  printf
printf:
        li      $t2, 0xA0
        jr      $t2
        li      $t1, 0x3F
