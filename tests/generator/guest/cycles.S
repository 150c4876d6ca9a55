# Hand-written functions with exact cycle counts and edge cases of the instruction set. Each
# starts a cache line and returns through ra.
        .set noreorder
        .set noat
        .text

        .align 4
        .globl one_load
one_load:                       # a load overlapped by the independent instructions after it
        lw      $t0, 0($a0)
        addu    $a1, $a2, $a3
        addu    $a1, $a2, $a3
        addu    $a1, $a2, $a3
        jr      $ra
        nop

        .align 4
        .globl two_loads
two_loads:                      # the second load costs 5, the first one's overlap is dropped
        lw      $t0, 0($a0)
        lw      $t1, 4($a0)
        addu    $a1, $a2, $a3
        addu    $a1, $a2, $a3
        addu    $a1, $a2, $a3
        addu    $a1, $a2, $a3
        addu    $a1, $a2, $a3
        addu    $a1, $a2, $a3
        addu    $a1, $a2, $a3
        jr      $ra
        nop

        .align 4
        .globl same_target
same_target:                    # a load into the register the previous load targets
        lw      $t0, 0($a0)
        lw      $t0, 4($a0)
        addu    $a1, $a2, $a3
        addu    $a1, $t0, $a3   # names t0: ends the overlap
        addu    $a1, $a2, $a3
        jr      $ra
        nop

        .align 4
        .globl mult_latency
mult_latency:                   # a0 * a1, result read at once: the stall is the latency
        mult    $a0, $a1
        mflo    $v0
        jr      $ra
        nop

        .align 4
        .globl mult_hidden
mult_hidden:                    # twenty independent instructions hide the multiply's latency
        mult    $a0, $a1
        .rept 20
        addu    $t0, $a2, $a3
        .endr
        mfhi    $v1
        mflo    $v0
        jr      $ra
        nop

        .align 4
        .globl div_hidden
div_hidden:                     # twenty of the divide's 37 cycles hidden, the rest waited
        div     $zero, $a0, $a1
        .rept 20
        addu    $t0, $a2, $a3
        .endr
        mflo    $v0
        jr      $ra
        nop

        .align 4
        .globl gte_hidden
gte_hidden:                     # a GTE command, twenty independent instructions, a read of it
        .word   0x4A180001      # RTPS
        .rept 20
        addu    $t0, $a2, $a3
        .endr
        mfc2    $v0, $14
        nop
        jr      $ra
        nop

        .align 4
        .globl multu_latency
multu_latency:
        multu   $a0, $a1
        mfhi    $v1
        mflo    $v0
        jr      $ra
        nop

        .align 4
        .globl div_edges
div_edges:                      # hi and lo of the divides the CPU defines for zero and overflow
        div     $zero, $a1, $zero       # positive dividend / 0
        mfhi    $t0
        mflo    $t1
        sw      $t0, 0($a0)
        sw      $t1, 4($a0)
        div     $zero, $a2, $zero       # negative dividend / 0
        mfhi    $t0
        mflo    $t1
        sw      $t0, 8($a0)
        sw      $t1, 12($a0)
        divu    $zero, $a2, $zero
        mfhi    $t0
        mflo    $t1
        sw      $t0, 16($a0)
        sw      $t1, 20($a0)
        lui     $t2, 0x8000
        addiu   $t3, $zero, -1
        div     $zero, $t2, $t3         # 0x80000000 / -1
        mfhi    $t0
        mflo    $t1
        sw      $t0, 24($a0)
        sw      $t1, 28($a0)
        jr      $ra
        nop

        .align 4
        .globl load_delay
load_delay:                     # the instruction after a load sees the old register
        lw      $t0, 0($a0)
        addu    $v0, $t0, $zero
        addu    $v1, $t0, $zero
        jr      $ra
        nop

        .align 4
        .globl load_delay_branch
load_delay_branch:              # a branch right after a load compares the old value
        lw      $t0, 0($a0)
        bne     $t0, $zero, 1f
        addiu   $v0, $zero, 1   # delay slot
        addiu   $v0, $zero, 2
1:      jr      $ra
        move    $v1, $t0

        .align 4
        .globl load_then_overwrite
load_then_overwrite:            # the instruction after a load writes the loaded register
        lw      $t0, 0($a0)
        addiu   $t0, $t0, 1
        jr      $ra
        nop

        .align 4
        .globl lone_unaligned
lone_unaligned:                 # a lone LWL, a lone LWR and the SWL/SWR pair
        lwl     $v0, 5($a0)
        lwr     $v1, 6($a0)
        swl     $a1, 9($a0)
        swr     $a1, 6($a0)
        jr      $ra
        nop

        .align 4
        .globl overflow_add
overflow_add:                   # ADD traps on a signed overflow, ADDU does not
        addu    $v1, $a0, $a1
        add     $v0, $a0, $a1
        jr      $ra
        nop

        .align 4
        .globl overflow_addi_sub
overflow_addi_sub:              # SUB and ADDI trap on a signed overflow, SUBU does not
        subu    $v1, $a0, $a1
        sub     $v0, $a0, $a1
        addi    $a3, $a0, -1
        jr      $ra
        nop

        .align 4
        .globl cop0_moves
cop0_moves:                     # SR round trip, CAUSE keeps only its software bits, RFE pops
        mtc0    $a0, $12
        mfc0    $v0, $12
        mtc0    $a1, $13
        mfc0    $v1, $13
        mtc0    $a2, $12
        rfe
        mfc0    $a3, $12
        jr      $ra
        nop

        .align 4
        .globl call_chain
call_chain:                     # calls and returns through resume stubs; v0 = a0 * 4 + 3
        addiu   $sp, $sp, -8
        sw      $ra, 0($sp)
        jal     leaf
        move    $v0, $a0
        jal     leaf
        nop
        addiu   $v0, $v0, 3
        lw      $ra, 0($sp)
        nop                     # load delay slot
        jr      $ra
        addiu   $sp, $sp, 8
leaf:
        jr      $ra
        addu    $v0, $v0, $v0

        .align 4
        .globl line_walk
line_walk:                      # eight straight instructions over two lines
        addu    $a1, $a2, $a3
        addu    $a1, $a2, $a3
        addu    $a1, $a2, $a3
        addu    $a1, $a2, $a3
        addu    $a1, $a2, $a3
        addu    $a1, $a2, $a3
        jr      $ra
        nop

# Shared code: a tail two functions only jump to, and a loop another function jumps into. The
# generator translates each once; the runs must not change.
        .align 4
        .globl shared_a
shared_a:                       # v0 = (3 + 1) << 4
        addiu   $v0, $zero, 3
        j       shared_tail
        addiu   $v1, $zero, 1

        .align 4
        .globl shared_b
shared_b:                       # v0 = (5 + 2) << 4
        addiu   $v0, $zero, 5
        b       shared_tail
        addiu   $v1, $zero, 2

        .align 4
shared_tail:
        addu    $v0, $v0, $v1
        addiu   $t0, $zero, 4
1:      addiu   $t0, $t0, -1
        bne     $t0, $zero, 1b
        addu    $v0, $v0, $v0
        jr      $ra
        nop

        .align 4
        .globl loop_owner
loop_owner:                     # v0 = a0 * 3 + 1
        addiu   $v0, $zero, 1
        addiu   $t0, $zero, 3
        nop
loop_body:
        addu    $v0, $v0, $a0
        addiu   $t0, $t0, -1
        bne     $t0, $zero, loop_body
        nop
        jr      $ra
        nop

        .align 4
        .globl into_loop
into_loop:                      # joins loop_owner's loop: v0 = a0 * 2
        move    $v0, $zero
        b       loop_body
        addiu   $t0, $zero, 2
