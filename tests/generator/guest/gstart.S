# Entry of the generator's test programs: gp, .bss, main, then a jump to address 0, which leaves
# no successor, so the run ends with main's result in v0.
        .set noreorder
        .section .text.start, "ax"
        .globl _start
_start:
        la      $gp, _gp
        la      $t0, __bss_start
        la      $t1, _end
1:      beq     $t0, $t1, 2f
        nop
        sw      $zero, 0($t0)
        b       1b
        addiu   $t0, $t0, 4
2:      jal     main
        nop
        jr      $zero
        nop
