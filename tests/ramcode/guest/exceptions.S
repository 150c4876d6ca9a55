# Instructions that raise exceptions, one small function each (called with ra = 0, so that its
# return ends the run), and a handler that records EPC, CAUSE, BadVaddr and SR and counts the
# exceptions. The handler returns after the instruction that raised it (after the branch and its
# delay slot when BD is set), or to the caller when the fetch itself faulted.
        .set noreorder
        .set noat

        .bss
        .align 4
        .globl exc_rec
exc_rec:
        .space  20              # EPC, CAUSE, BadVaddr, SR, count

        .text
        .align 4
        .globl main
main:                           # never run: its calls make every function an entry of the translation
        addiu   $sp, $sp, -8
        sw      $ra, 0($sp)
        jal     t_cop0_cmd
        nop
        jal     t_tlbr
        nop
        jal     t_sync
        nop
        jal     t_special
        nop
        jal     t_primary
        nop
        jal     t_mfc0_none
        nop
        jal     t_cfc0
        nop
        jal     t_bc0f
        nop
        jal     t_cop1
        nop
        jal     t_cop3
        nop
        jal     t_lwc0
        nop
        jal     t_swc3
        nop
        jal     t_rfe
        nop
        jal     t_mfc0_sr
        nop
        jal     t_mtc0_cause
        nop
        jal     t_mfc0_free
        nop
        jal     t_rtps
        nop
        jal     t_mfc2
        nop
        jal     t_lwc2
        nop
        jal     t_break
        nop
        jal     t_lw_odd
        nop
        jal     t_sh_odd
        nop
        jal     t_add_ovf
        nop
        jal     t_slot_cop3
        nop
        jal     t_slot_lw
        nop
        jal     t_jump
        nop
        jal     t_partial
        nop
        jal     exc_handler
        nop
        lw      $ra, 0($sp)
        addiu   $sp, $sp, 8
        jr      $ra
        move    $v0, $zero

        .align 4
        .globl exc_handler
exc_handler:
        lui     $k1, %hi(exc_rec)
        addiu   $k1, $k1, %lo(exc_rec)
        mfc0    $k0, $14
        nop
        sw      $k0, 0($k1)
        mfc0    $k0, $8
        nop
        sw      $k0, 8($k1)
        mfc0    $k0, $12
        nop
        sw      $k0, 12($k1)
        lw      $k0, 16($k1)
        nop
        addiu   $k0, $k0, 1
        sw      $k0, 16($k1)
        mfc0    $k0, $13
        nop
        sw      $k0, 4($k1)
        andi    $at, $k0, 0x7C
        addiu   $at, $at, -(6 << 2)
        beq     $at, $zero, exc_to_caller       # bus error on the fetch
        nop
        andi    $at, $k0, 0x7C
        addiu   $at, $at, -(4 << 2)
        bne     $at, $zero, exc_skip
        nop
        lw      $at, 0($k1)                     # an address error at the fetch: EPC is BadVaddr
        lw      $k0, 8($k1)
        nop
        beq     $at, $k0, exc_to_caller
        nop
        lw      $k0, 4($k1)
        nop
exc_skip:
        lw      $at, 0($k1)
        nop
        bgez    $k0, exc_ret                    # BD clear: after the instruction
        addiu   $at, $at, 4
        addiu   $at, $at, 4                     # BD: after the branch and its slot
exc_ret:
        jr      $at
        rfe
exc_to_caller:
        jr      $ra
        rfe

        .macro  RAISES name, word
        .align  4
        .globl  \name
\name:
        .word   \word
        jr      $ra
        nop
        .endm

        RAISES  t_cop0_cmd, 0x43E00000          # a COP0 command other than RFE
        RAISES  t_tlbr, 0x42000001
        RAISES  t_sync, 0x0000000F              # no SYNC in MIPS I
        RAISES  t_special, 0x0000003F
        RAISES  t_primary, 0xFC000000
        RAISES  t_mfc0_none, 0x40025000         # mfc0 v0, $10: no such register
        RAISES  t_cfc0, 0x40426000
        RAISES  t_bc0f, 0x41000000
        RAISES  t_cop1, 0x44020000              # mfc1 v0, $0
        RAISES  t_cop3, 0x4C000000
        RAISES  t_lwc0, 0xC0A20000              # lwc0 2, 0(a1)
        RAISES  t_swc3, 0xECA20000
        RAISES  t_rfe, 0x42000010
        RAISES  t_mfc0_sr, 0x40026000           # mfc0 v0, SR
        RAISES  t_mtc0_cause, 0x40806800        # mtc0 zero, CAUSE
        RAISES  t_mfc0_free, 0x40028000         # mfc0 v0, $16: readable in user mode
        RAISES  t_rtps, 0x4A180001
        RAISES  t_mfc2, 0x48026000              # mfc2 v0, $12
        RAISES  t_lwc2, 0xC8A00000              # lwc2 0, 0(a1)
        RAISES  t_break, 0x0001234D             # break 0x48D
        RAISES  t_lw_odd, 0x8CA20001            # lw v0, 1(a1)
        RAISES  t_sh_odd, 0xA4A20003            # sh v0, 3(a1)
        RAISES  t_add_ovf, 0x00851020           # add v0, a0, a1

        .align  4
        .globl  t_slot_cop3
t_slot_cop3:                    # a rejected word in a delay slot: taken at the branch
        beq     $zero, $zero, 1f
        .word   0x4C000000
1:      jr      $ra
        nop

        .align  4
        .globl  t_slot_lw
t_slot_lw:                      # an unaligned load in a delay slot
        bne     $a1, $zero, 1f
        lw      $v0, 2($a1)
1:      jr      $ra
        nop

        .align  4
        .globl  t_jump
t_jump:                         # a jump to a0: a fetch that faults there, or code that runs
        jr      $a0
        addiu   $v1, $zero, 7

        .align  4
        .globl  t_partial
t_partial:                      # narrow stores of a0 into 32-bit registers, read back whole
        lui     $t1, 0x1F80
        sb      $a0, 0x1080($t1)        # DMA channel 0's address
        lw      $v0, 0x1080($t1)
        sb      $a0, 0x1109($t1)        # root counter 0's target, its second byte
        lw      $v1, 0x1108($t1)
        sh      $a0, 0x1074($t1)        # the interrupt mask
        lw      $t0, 0x1074($t1)
        sh      $zero, 0x1074($t1)
        jr      $ra
        nop
