# The ROM code of the stand-in BIOS: the reset handler, which copies the kernel from ROM into low
# RAM and enters it, and the boot exception vector, which hands exceptions to the kernel's handler.
        .set    noreorder
        .set    noat

        .section .text.reset, "ax"
        .globl  _start
        .type   _start, @function
_start:
        lui     $t0, 0x4040             # SR: boot vectors (BEV), the GTE usable, interrupts off
        mtc0    $t0, $12
        mtc0    $zero, $13
        la      $a0, __kernel_vma
        la      $a1, __kernel_lma
        la      $a2, __kernel_lma_end
        jal     rom_copy
        nop
        la      $sp, 0x801FFF00
        la      $t0, k_init
        jr      $t0
        nop

        # While BEV is set, exceptions come here.
        .section .text.exception, "ax"
        .globl  rom_exception
        .type   rom_exception, @function
rom_exception:
        la      $k0, k_exception_handler
        jr      $k0
        nop

        # rom_copy(dst, src, src_end): copies words.
        .section .text.rom_copy, "ax"
        .globl  rom_copy
        .type   rom_copy, @function
rom_copy:
        beq     $a1, $a2, 2f
        nop
1:      lw      $t0, 0($a1)
        addiu   $a1, $a1, 4
        sw      $t0, 0($a0)
        bne     $a1, $a2, 1b
        addiu   $a0, $a0, 4
2:      jr      $ra
        nop
