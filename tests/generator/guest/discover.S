# Hand-written forms for the discovery test: two switches, a function after data, a branch in a
# delay slot.
        .set    noreorder
        .set    noat
        .text

# sw_masked(x): table[x & 3]
        .globl  sw_masked
        .type   sw_masked, @function
sw_masked:
        andi    $a0, $a0, 3
        sll     $a0, $a0, 2
        lui     $v1, %hi(masked_table)
        addiu   $v1, $v1, %lo(masked_table)
        addu    $v1, $v1, $a0
        lw      $v1, 0($v1)
        nop
        jr      $v1
        nop
1:      jr      $ra
        li      $v0, 1
2:      jr      $ra
        li      $v0, 2
3:      jr      $ra
        li      $v0, 3
4:      jr      $ra
        li      $v0, 4
        .section .rodata
        .align  2
masked_table:
        .word   1b, 2b, 3b, 4b
        .text

# sw_default_first(x): x < 3 goes through the table, else 0.
        .globl  sw_default_first
        .type   sw_default_first, @function
sw_default_first:
        sltiu   $v0, $a0, 3
        bne     $v0, $zero, 1f
        nop
        jr      $ra
        move    $v0, $zero
1:      sll     $a0, $a0, 2
        lui     $v1, %hi(first_table)
        addu    $v1, $v1, $a0
        lw      $v1, %lo(first_table)($v1)
        nop
        jr      $v1
        nop
2:      jr      $ra
        li      $v0, 30
3:      jr      $ra
        li      $v0, 31
4:      jr      $ra
        li      $v0, 32
        .section .rodata
        .align  2
first_table:
        .word   2b, 3b, 4b
        .text

# A block of data in the text, then a function that only the callback table names.
        .align  2
discover_data:
        .word   0x00000005, 0x7FFFFFFF, 0x12345678, 0xFFFF0000
        .globl  after_data
        .type   after_data, @function
after_data:
        addiu   $v0, $a0, 7
        jr      $ra
        nop

# slot_branch(x): a branch in the delay slot of a branch; with x != 0 the first is taken, the
# second runs in its slot and the instruction at the first's target runs in the second's slot.
        .globl  slot_branch
        .type   slot_branch, @function
slot_branch:
        li      $v0, 0
        bne     $a0, $zero, 1f
        b       2f
        addiu   $v0, $v0, 1
        addiu   $v0, $v0, 10
2:      addiu   $v0, $v0, 100
        jr      $ra
        nop
1:      addiu   $v0, $v0, 1000
        addiu   $v0, $v0, 10000
        jr      $ra
        nop
