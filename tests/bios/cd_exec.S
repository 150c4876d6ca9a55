# cd_exec(entry, sp, gp): calls a loaded program's entry on its own stack (sp 0 keeps the
# caller's) with its gp, and returns its result with the caller's sp, gp and ra back.
        .set noreorder
        .section .text.cd_exec, "ax"
        .globl  cd_exec
        .type   cd_exec, @function
cd_exec:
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
        .size   cd_exec, . - cd_exec
