# The shard dispatch benchmark's guest function: a leaf loop of 1,000 rounds of 11 instructions
# (a table load, mixing, a store back, the count) over a 64-word table; main calls it once.
        .set noreorder
        .text
        .globl main
main:
        addiu   $sp, $sp, -8
        sw      $ra, 4($sp)
        jal     work
        li      $a0, 12345
        lw      $ra, 4($sp)
        jr      $ra
        addiu   $sp, $sp, 8

        .globl work
work:
        la      $t0, table
        li      $t1, 1000
        move    $v0, $a0
1:      andi    $t2, $t1, 63
        sll     $t2, $t2, 2
        addu    $t3, $t0, $t2
        lw      $t4, 0($t3)
        addiu   $t1, $t1, -1        # the load's delay slot: nothing reads t4 here
        xor     $v0, $v0, $t4
        sll     $t5, $v0, 5
        addu    $v0, $v0, $t5
        sw      $v0, 0($t3)
        bne     $t1, $zero, 1b
        srl     $t6, $v0, 3
        jr      $ra
        addu    $v0, $v0, $t6
        .globl work_end
work_end:

        .bss
        .align  2
        .globl  table
table:  .space  256
