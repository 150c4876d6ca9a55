# Guest side of the call-mode run: native code (the test's high-level hook, which takes every call
# of native_call) calls the callees below through call-mode dispatch. calls_run(fatal) makes three
# such calls and records what they left in calls_result; the third callee loses its return, and
# the run goes on at bail_landing. With fatal set, bail_landing then jumps where nothing can run.
        .set    noreorder
        .set    noat

#define FUNC(name) .section .text.name, "ax"; .globl name; .type name, @function; name:

        .section .bss.calls_result, "aw", @nobits
        .globl  calls_result
        .align  2
calls_result:                   # v0 of calls 1, 2 and 3, and sp after call 2
        .space  16

FUNC(calls_run)
        addiu   $sp, $sp, -16
        sw      $ra, 0($sp)
        sw      $s0, 4($sp)
        move    $s0, $a0
        jal     native_call     # 1: a plain call
        li      $a0, 1
        la      $t0, calls_result
        sw      $v0, 0($t0)
        jal     native_call     # 2: the callee moves its stack to the scratchpad
        li      $a0, 2
        la      $t0, calls_result
        sw      $v0, 4($t0)
        sw      $sp, 12($t0)
        jal     native_call     # 3: the callee ends with no successor and ra elsewhere
        li      $a0, 3
        la      $t0, calls_result  # not reached
        li      $t1, 0xBAD
        sw      $t1, 8($t0)
        lw      $ra, 0($sp)
        lw      $s0, 4($sp)
        jr      $ra
        addiu   $sp, $sp, 16

# Where the third call's lost return goes on, in calls_run's frame.
FUNC(bail_landing)
        la      $t0, calls_result
        sw      $v0, 8($t0)
        bnez    $s0, 1f
        nop
        lw      $ra, 0($sp)
        lw      $s0, 4($sp)
        jr      $ra
        addiu   $sp, $sp, 16
1:      lui     $t0, 0xBFC7     # a ROM address past the image: nobody can run it
        ori     $t0, $t0, 0xF000
        jr      $t0
        nop

# Without the hook the call answers -1.
FUNC(native_call)
        jr      $ra
        li      $v0, -1

FUNC(callee_plain)
        jr      $ra
        li      $v0, 11

FUNC(callee_scratch)
        lui     $sp, 0x1F80
        ori     $sp, $sp, 0x3F0
        jr      $ra
        li      $v0, 22

FUNC(callee_bail)
        la      $ra, bail_landing
        jr      $zero
        li      $v0, 33
