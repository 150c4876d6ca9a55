# Entry of the drawing program (the CD shell calls it with sp and gp set), and the DMA kick: start
# a channel and wait until its busy bit drops. With HIGH_TEXT the rest of the program lies at
# 0x80030000 and above, where the BIOS's shell ran from RAM: a jump to the shell's entry there
# leads on to main.
        .set noreorder
        .section .text.start, "ax"
        .globl _start
_start:
#ifdef HIGH_TEXT
        j       high_start
        nop
        .org    0x20000
        .globl  high_start
high_start:
#endif
        j       main
        nop

# dma_run(channel base address, madr, bcr, chcr)
        .section .text.dma_run, "ax"
        .globl  dma_run
        .type   dma_run, @function
dma_run:
        sw      $a1, 0($a0)
        sw      $a2, 4($a0)
        sw      $a3, 8($a0)
        lui     $t0, 0x0100
1:      lw      $t1, 8($a0)
        nop
        and     $t1, $t1, $t0
        bnez    $t1, 1b
        nop
        jr      $ra
        nop
        .size   dma_run, . - dma_run
