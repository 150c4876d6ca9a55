# k_cd_exec(entry, sp, gp): calls a loaded program's entry on its own stack (sp 0 keeps the
# caller's) with its gp, and returns its result with the caller's sp, gp and ra back. Kernel code:
# the program may have been loaded over the shell.
        .set noreorder
        .section .text.k_cd_exec, "ax"
        .globl  k_cd_exec
        .type   k_cd_exec, @function
k_cd_exec:
        addiu   $sp, $sp, -16
        sw      $ra, 0($sp)
        sw      $s0, 4($sp)
        sw      $gp, 8($sp)
        move    $s0, $sp
        beqz    $a1, 1f
        nop
        move    $sp, $a1
1:      move    $gp, $a2
        jalr    $a0
        nop
        move    $sp, $s0
        lw      $ra, 0($sp)
        lw      $s0, 4($sp)
        lw      $gp, 8($sp)
        jr      $ra
        addiu   $sp, $sp, 16
        .size   k_cd_exec, . - k_cd_exec
