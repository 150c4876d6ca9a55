# Every MIPS I instruction class the CPU runs outside the traps, for the translated-against-
# interpreted comparison: shifts, arithmetic without overflow, logic, comparisons with negative
# immediates, multiply and divide with their edge results, loads with sign and zero extension,
# unaligned loads and stores at every byte offset, branches taken and not taken, linking branches,
# calls through registers with and without ra as the link, coprocessor 0 and GTE moves. Each
# result is stored to isa_out; a load's target is never read by the instruction right after it,
# except by an unaligned load of the same register, which merges into the loaded value.
        .set noreorder
        .set noat

        .macro OUT r
        sw      \r, 0($s1)
        addiu   $s1, $s1, 4
        .endm

        .data
        .align 4
isa_src:
        .word   0x80FF7F01, 0x8000FFFE, 0x12345678, 0x9ABCDEF0

        .bss
        .align 4
        .globl isa_out
isa_out:
        .space  512
        .globl isa_mem
isa_mem:
        .space  64
        .globl isa_merge
isa_merge:
        .space  16

        .text
        .align 4
        .globl main
main:
        move    $s7, $ra
        la      $s0, isa_src
        la      $s1, isa_out
        la      $s2, isa_mem
        move    $v1, $zero
        move    $t8, $zero
        move    $t9, $zero
        lui     $t0, 0x8765
        ori     $t0, $t0, 0x4321
        addiu   $t2, $zero, -5
        addiu   $t3, $zero, 7

        # shifts by an immediate and by a register (only its low five bits count)
        sll     $t1, $t0, 0
        OUT     $t1
        sll     $t1, $t0, 31
        OUT     $t1
        srl     $t1, $t0, 1
        OUT     $t1
        srl     $t1, $t0, 31
        OUT     $t1
        sra     $t1, $t0, 1
        OUT     $t1
        sra     $t1, $t0, 31
        OUT     $t1
        addiu   $t4, $zero, 37
        sllv    $t1, $t0, $t4
        OUT     $t1
        srlv    $t1, $t0, $t4
        OUT     $t1
        srav    $t1, $t0, $t4
        OUT     $t1
        srav    $t1, $t0, $zero
        OUT     $t1
        srav    $t1, $t0, $t2
        OUT     $t1

        # arithmetic that does not overflow, logic
        add     $t1, $t2, $t3
        OUT     $t1
        addu    $t1, $t2, $t0
        OUT     $t1
        sub     $t1, $t2, $t3
        OUT     $t1
        subu    $t1, $t3, $t0
        OUT     $t1
        addi    $t1, $t2, -32768
        OUT     $t1
        addiu   $t1, $t3, 32767
        OUT     $t1
        lui     $t4, 0x7FFF
        ori     $t4, $t4, 0xFFFF
        addi    $t1, $t4, -1
        OUT     $t1
        sub     $t1, $t4, $t3
        OUT     $t1
        and     $t1, $t0, $t2
        OUT     $t1
        or      $t1, $t0, $t3
        OUT     $t1
        xor     $t1, $t0, $t2
        OUT     $t1
        nor     $t1, $t0, $t3
        OUT     $t1
        andi    $t1, $t2, 0x8001
        OUT     $t1
        ori     $t1, $zero, 0xFFFF
        OUT     $t1
        xori    $t1, $t2, 0xF0F0
        OUT     $t1
        lui     $t1, 0xFFFF
        OUT     $t1

        # comparisons, signed and unsigned, against registers and negative immediates
        slt     $t1, $t2, $t3
        OUT     $t1
        slt     $t1, $t3, $t2
        OUT     $t1
        sltu    $t1, $t2, $t3
        OUT     $t1
        sltu    $t1, $t3, $t2
        OUT     $t1
        slti    $t1, $t2, -4
        OUT     $t1
        slti    $t1, $t2, -5
        OUT     $t1
        slti    $t1, $t3, -32768
        OUT     $t1
        sltiu   $t1, $t2, -1
        OUT     $t1
        sltiu   $t1, $t2, -5
        OUT     $t1
        sltiu   $t1, $t3, -32768
        OUT     $t1
        sltiu   $t1, $t2, -32768
        OUT     $t1
        sltiu   $t1, $t3, 8
        OUT     $t1

        # multiply and divide, with the divisions the CPU defines for 0 and 0x80000000 / -1
        mult    $t2, $t3
        mfhi    $t1
        OUT     $t1
        mflo    $t1
        OUT     $t1
        multu   $t2, $t3
        mfhi    $t1
        OUT     $t1
        mflo    $t1
        OUT     $t1
        lui     $t4, 0x8000
        mult    $t4, $t4
        mfhi    $t1
        OUT     $t1
        mflo    $t1
        OUT     $t1
        div     $zero, $t2, $t3
        mfhi    $t1
        OUT     $t1
        mflo    $t1
        OUT     $t1
        addiu   $t5, $zero, -3
        div     $zero, $t3, $t5
        mfhi    $t1
        OUT     $t1
        mflo    $t1
        OUT     $t1
        divu    $zero, $t2, $t3
        mfhi    $t1
        OUT     $t1
        mflo    $t1
        OUT     $t1
        div     $zero, $t3, $zero
        mfhi    $t1
        OUT     $t1
        mflo    $t1
        OUT     $t1
        div     $zero, $t2, $zero
        mfhi    $t1
        OUT     $t1
        mflo    $t1
        OUT     $t1
        divu    $zero, $t2, $zero
        mfhi    $t1
        OUT     $t1
        mflo    $t1
        OUT     $t1
        addiu   $t5, $zero, -1
        div     $zero, $t4, $t5
        mfhi    $t1
        OUT     $t1
        mflo    $t1
        OUT     $t1
        divu    $zero, $t4, $t5
        mfhi    $t1
        OUT     $t1
        mflo    $t1
        OUT     $t1
        mthi    $t0
        mtlo    $t2
        mfhi    $t1
        OUT     $t1
        mflo    $t1
        OUT     $t1

        # loads with sign and zero extension
        lb      $t1, 0($s0)
        nop
        OUT     $t1
        lb      $t1, 3($s0)
        nop
        OUT     $t1
        lbu     $t1, 3($s0)
        nop
        OUT     $t1
        lb      $t1, 2($s0)
        nop
        OUT     $t1
        lh      $t1, 6($s0)
        nop
        OUT     $t1
        lhu     $t1, 6($s0)
        nop
        OUT     $t1
        lh      $t1, 0($s0)
        nop
        OUT     $t1
        lh      $t1, 2($s0)
        nop
        OUT     $t1
        lw      $t1, 12($s0)
        nop
        OUT     $t1

        # unaligned loads at every offset, alone and as a pair
        move    $t1, $t0
        lwl     $t1, 8($s0)
        nop
        OUT     $t1
        move    $t1, $t0
        lwl     $t1, 9($s0)
        nop
        OUT     $t1
        move    $t1, $t0
        lwl     $t1, 10($s0)
        nop
        OUT     $t1
        move    $t1, $t0
        lwl     $t1, 11($s0)
        nop
        OUT     $t1
        move    $t1, $t0
        lwr     $t1, 8($s0)
        nop
        OUT     $t1
        move    $t1, $t0
        lwr     $t1, 9($s0)
        nop
        OUT     $t1
        move    $t1, $t0
        lwr     $t1, 10($s0)
        nop
        OUT     $t1
        move    $t1, $t0
        lwr     $t1, 11($s0)
        nop
        OUT     $t1
        lwr     $t1, 9($s0)
        lwl     $t1, 12($s0)
        nop
        OUT     $t1

        # an unaligned load right after a load of its register merges into the loaded value
        la      $t4, isa_merge
        lw      $t1, 0($s0)
        lwl     $t1, 9($s0)
        nop
        sw      $t1, 0($t4)
        lh      $t1, 4($s0)
        lwr     $t1, 10($s0)
        nop
        sw      $t1, 4($t4)

        # stores, the unaligned ones at every offset
        lui     $t4, 0x1122
        ori     $t4, $t4, 0x3344
        sw      $t4, 0($s2)
        sw      $t4, 4($s2)
        sw      $t4, 8($s2)
        sw      $t4, 12($s2)
        sw      $t4, 16($s2)
        sw      $t4, 20($s2)
        sw      $t4, 24($s2)
        sw      $t4, 28($s2)
        sw      $t4, 32($s2)
        sw      $t4, 36($s2)
        swl     $t0, 0($s2)
        swl     $t0, 5($s2)
        swl     $t0, 10($s2)
        swl     $t0, 15($s2)
        swr     $t0, 16($s2)
        swr     $t0, 21($s2)
        swr     $t0, 26($s2)
        swr     $t0, 31($s2)
        sb      $t0, 33($s2)
        sh      $t0, 38($s2)
        sw      $t0, 40($s2)

        # branches; t9 gets a 1 for every branch not taken, t8 counts the delay slots
        sll     $t9, $t9, 1
        beq     $t2, $t2, 1f
        addiu   $t8, $t8, 3
        ori     $t9, $t9, 1
1:      sll     $t9, $t9, 1
        beq     $t2, $t3, 1f
        addiu   $t8, $t8, 3
        ori     $t9, $t9, 1
1:      sll     $t9, $t9, 1
        bne     $t2, $t3, 1f
        addiu   $t8, $t8, 3
        ori     $t9, $t9, 1
1:      sll     $t9, $t9, 1
        bne     $t3, $t3, 1f
        addiu   $t8, $t8, 3
        ori     $t9, $t9, 1
1:      sll     $t9, $t9, 1
        blez    $t2, 1f
        addiu   $t8, $t8, 3
        ori     $t9, $t9, 1
1:      sll     $t9, $t9, 1
        blez    $zero, 1f
        addiu   $t8, $t8, 3
        ori     $t9, $t9, 1
1:      sll     $t9, $t9, 1
        blez    $t3, 1f
        addiu   $t8, $t8, 3
        ori     $t9, $t9, 1
1:      sll     $t9, $t9, 1
        bgtz    $t3, 1f
        addiu   $t8, $t8, 3
        ori     $t9, $t9, 1
1:      sll     $t9, $t9, 1
        bgtz    $zero, 1f
        addiu   $t8, $t8, 3
        ori     $t9, $t9, 1
1:      sll     $t9, $t9, 1
        bgtz    $t2, 1f
        addiu   $t8, $t8, 3
        ori     $t9, $t9, 1
1:      sll     $t9, $t9, 1
        bltz    $t2, 1f
        addiu   $t8, $t8, 3
        ori     $t9, $t9, 1
1:      sll     $t9, $t9, 1
        bltz    $zero, 1f
        addiu   $t8, $t8, 3
        ori     $t9, $t9, 1
1:      sll     $t9, $t9, 1
        bltz    $t3, 1f
        addiu   $t8, $t8, 3
        ori     $t9, $t9, 1
1:      sll     $t9, $t9, 1
        bgez    $t3, 1f
        addiu   $t8, $t8, 3
        ori     $t9, $t9, 1
1:      sll     $t9, $t9, 1
        bgez    $zero, 1f
        addiu   $t8, $t8, 3
        ori     $t9, $t9, 1
1:      sll     $t9, $t9, 1
        bgez    $t2, 1f
        addiu   $t8, $t8, 3
        ori     $t9, $t9, 1
1:      j       1f
        addiu   $t8, $t8, 7
        addiu   $t8, $t8, 100
1:
        # linking branches link whether taken or not; calls through registers; v1 counts calls
        bltzal  $t2, isa_leaf
        addiu   $t8, $t8, 5
        OUT     $ra
        bltzal  $t3, isa_leaf
        addiu   $t8, $t8, 5
        OUT     $ra
        bgezal  $t3, isa_leaf
        addiu   $t8, $t8, 5
        OUT     $ra
        bgezal  $t2, isa_leaf
        addiu   $t8, $t8, 5
        OUT     $ra
        jal     isa_leaf
        nop
        la      $t7, isa_leaf
        jalr    $t7
        nop
        la      $t7, isa_leaf_s3
        jalr    $s3, $t7
        nop
        OUT     $s3

        # coprocessor 0: SR round trip, CAUSE keeps its software bits, EPC, RFE pops the stack
        # (into user mode, where CU0 keeps COP0 usable)
        mfc0    $t1, $12
        nop
        OUT     $t1
        lui     $t4, 0x5040
        ori     $t4, $t4, 0xFF08
        mtc0    $t4, $12
        mfc0    $t1, $12
        nop
        OUT     $t1
        addiu   $t4, $zero, -1
        mtc0    $t4, $13
        mfc0    $t1, $13
        nop
        OUT     $t1
        mtc0    $zero, $13
        mtc0    $t0, $14
        mfc0    $t1, $14
        nop
        OUT     $t1
        rfe
        mfc0    $t1, $12
        nop
        OUT     $t1
        lui     $t4, 0x4040             # kernel mode, the GTE usable
        mtc0    $t4, $12

        # GTE moves and transfers
        mtc2    $t0, $0
        mfc2    $t1, $0
        nop
        OUT     $t1
        lwc2    $1, 12($s0)
        swc2    $1, 44($s2)

        addiu   $v0, $zero, 0x600D
        jr      $s7
        nop

        .align 4
        .globl isa_leaf
isa_leaf:
        jr      $ra
        addiu   $v1, $v1, 1

        .align 4
        .globl isa_leaf_s3
isa_leaf_s3:
        jr      $s3
        addiu   $v1, $v1, 16
