# Entry of the drawing program (the CD shell calls it with sp and gp set), and the DMA kick: start
# a channel and wait until its busy bit drops.
        .set noreorder
        .section .text.start, "ax"
        .globl _start
_start:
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
