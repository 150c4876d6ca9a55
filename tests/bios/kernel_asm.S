# The kernel's assembly: the exception handler, the A0/B0/C0 call dispatchers, ChangeThread, the
# critical-section system calls, the event-handler call with its return anchor, and the idle loop.
# Written without reordering: every load delay and branch delay slot is spelled out.
#include "kernel.h"

        .set    noreorder
        .set    noat

# Table sizes for the BIOS profile.
        .globl  __a0_count, __b0_count, __c0_count
        .set    __a0_count, K_A0_COUNT
        .set    __b0_count, K_B0_COUNT
        .set    __c0_count, K_C0_COUNT

#define FUNC(name) .section .text.name, "ax"; .globl name; .type name, @function; name:

# ---- exception handler -------------------------------------------------------------------------
# Entered from the vector at 0x80000080 (and from the boot vector) with interrupts off. Saves the
# interrupted registers into k_exc_frame (register i at 4*i, hi at 128, lo at 132), runs the C
# dispatcher on the kernel's exception stack and returns by RFE to the address it answers.
FUNC(k_exception_handler)
        la      $k0, k_exc_frame
        sw      $1, 4($k0)
        sw      $2, 8($k0)
        sw      $3, 12($k0)
        sw      $4, 16($k0)
        sw      $5, 20($k0)
        sw      $6, 24($k0)
        sw      $7, 28($k0)
        sw      $8, 32($k0)
        sw      $9, 36($k0)
        sw      $10, 40($k0)
        sw      $11, 44($k0)
        sw      $12, 48($k0)
        sw      $13, 52($k0)
        sw      $14, 56($k0)
        sw      $15, 60($k0)
        sw      $16, 64($k0)
        sw      $17, 68($k0)
        sw      $18, 72($k0)
        sw      $19, 76($k0)
        sw      $20, 80($k0)
        sw      $21, 84($k0)
        sw      $22, 88($k0)
        sw      $23, 92($k0)
        sw      $24, 96($k0)
        sw      $25, 100($k0)
        sw      $28, 112($k0)
        sw      $29, 116($k0)
        sw      $30, 120($k0)
        sw      $31, 124($k0)
        mfhi    $k1
        sw      $k1, 128($k0)
        mflo    $k1
        sw      $k1, 132($k0)
        la      $sp, k_exc_stack + 2048 - 16
        mfc0    $a0, $13                # CAUSE
        mfc0    $a1, $14                # EPC
        jal     k_exception_dispatch    # v0 = where the interrupted code resumes
        move    $a2, $k0
        move    $k1, $v0
        la      $k0, k_exc_frame
        lw      $1, 128($k0)
        nop
        mthi    $1
        lw      $1, 132($k0)
        nop
        mtlo    $1
        lw      $1, 4($k0)
        lw      $2, 8($k0)
        lw      $3, 12($k0)
        lw      $4, 16($k0)
        lw      $5, 20($k0)
        lw      $6, 24($k0)
        lw      $7, 28($k0)
        lw      $8, 32($k0)
        lw      $9, 36($k0)
        lw      $10, 40($k0)
        lw      $11, 44($k0)
        lw      $12, 48($k0)
        lw      $13, 52($k0)
        lw      $14, 56($k0)
        lw      $15, 60($k0)
        lw      $16, 64($k0)
        lw      $17, 68($k0)
        lw      $18, 72($k0)
        lw      $19, 76($k0)
        lw      $20, 80($k0)
        lw      $21, 84($k0)
        lw      $22, 88($k0)
        lw      $23, 92($k0)
        lw      $24, 96($k0)
        lw      $25, 100($k0)
        lw      $28, 112($k0)
        lw      $29, 116($k0)
        lw      $30, 120($k0)
        lw      $31, 124($k0)
        jr      $k1
        rfe

# ---- call vectors ------------------------------------------------------------------------------
# The vectors at 0xA0, 0xB0 and 0xC0 jump here with the function number in t1. Each looks the
# function up in its table and jumps to it; an unknown number returns 0.
#define DISPATCH(name, table, count) \
FUNC(name); \
        sltiu   $t0, $t1, count; \
        beq     $t0, $zero, 1f; \
        sll     $t2, $t1, 2; \
        la      $t0, table; \
        addu    $t0, $t0, $t2; \
        lw      $t0, 0($t0); \
        nop; \
        jr      $t0; \
        nop; \
1:      jr      $ra; \
        move    $v0, $zero

DISPATCH(k_a0_dispatch, k_a0_table, K_A0_COUNT)
DISPATCH(k_b0_dispatch, k_b0_table, K_B0_COUNT)
DISPATCH(k_c0_dispatch, k_c0_table, K_C0_COUNT)

FUNC(k_nofunc)
        jr      $ra
        move    $v0, $zero

# ---- threads and critical sections -------------------------------------------------------------
# ChangeThread(handle): system call 3 with the target's control block in a1. The running thread
# resumes after its own ChangeThread call with v0 = 1.
FUNC(k_change_thread)
        lw      $t0, 0x110($zero)       # the thread control block array
        andi    $a0, $a0, 0xFFFF
        sll     $t1, $a0, 6
        sll     $a0, $a0, 7
        addu    $a1, $a0, $t1           # index * 0xC0
        addu    $a1, $a1, $t0
        li      $a0, 3
        li      $v0, 1
        syscall
        jr      $ra
        li      $v0, 1

FUNC(k_enter_critical)
        li      $a0, 1
        syscall
        jr      $ra
        nop

FUNC(k_exit_critical)
        li      $a0, 2
        syscall
        jr      $ra
        nop

FUNC(k_get_sr)
        mfc0    $v0, $12
        jr      $ra
        nop

FUNC(k_set_sr)
        mtc0    $a0, $12
        jr      $ra
        nop

# ---- events ------------------------------------------------------------------------------------
# Calls an event handler; the handler returns to k_deliver_event_ret, the DeliverEvent anchor the
# BIOS profile exports for the kernel-call tier.
FUNC(k_call_event_handler)
        addiu   $sp, $sp, -8
        sw      $ra, 4($sp)
        jalr    $a0
        nop
        .globl  k_deliver_event_ret
k_deliver_event_ret:
        lw      $ra, 4($sp)
        addiu   $sp, $sp, 8
        jr      $ra
        nop

# DeliverEvent through the B0 vector, as programs call it.
FUNC(k_b0_deliver_event)
        li      $t2, 0xB0
        jr      $t2
        li      $t1, 0x07

# ---- idle --------------------------------------------------------------------------------------
FUNC(k_idle)
1:      b       1b
        nop
