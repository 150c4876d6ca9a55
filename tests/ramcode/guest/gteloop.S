# A polygon loop of our own, LOOPS rounds: load a triangle into the GTE (LWC2), project it
# (RTPT), test its winding (NCLIP, MFC2 of MAC0), store the three screen positions (SWC2) and copy
# them into a flat-triangle GPU packet (LW, SW). v0 = the rounds whose MAC0 was negative.
        .set noreorder
        .text
        .globl main
main:
        # Camera: identity rotation, no translation, screen centre (160, 120), H = 1000.
        li      $t0, 0x1000
        ctc2    $t0, $0
        ctc2    $zero, $1
        ctc2    $t0, $2
        ctc2    $zero, $3
        ctc2    $t0, $4
        ctc2    $zero, $5
        ctc2    $zero, $6
        ctc2    $zero, $7
        lui     $t0, 160
        ctc2    $t0, $24
        lui     $t0, 120
        ctc2    $t0, $25
        li      $t0, 1000
        ctc2    $t0, $26
        la      $a0, verts
        la      $a1, screen
        la      $a2, packet
        la      $t0, loops
        lw      $t1, 0($t0)
        move    $v0, $zero
1:      lwc2    $0, 0($a0)
        lwc2    $1, 4($a0)
        lwc2    $2, 8($a0)
        lwc2    $3, 12($a0)
        lwc2    $4, 16($a0)
        lwc2    $5, 20($a0)
        nop
        .word   0x4A280030              # RTPT
        nop
        .word   0x4B400006              # NCLIP
        swc2    $12, 0($a1)
        swc2    $13, 4($a1)
        swc2    $14, 8($a1)
        mfc2    $t2, $24
        lw      $t3, 0($a1)
        lw      $t4, 4($a1)
        lw      $t5, 8($a1)
        srl     $t6, $t2, 31
        addu    $v0, $v0, $t6
        sw      $t3, 4($a2)
        sw      $t4, 8($a2)
        sw      $t5, 12($a2)
        addiu   $t1, $t1, -1
        bnez    $t1, 1b
        nop
        jr      $ra
        nop

        .data
        .globl verts
verts:  # (100, 50, 1000), (-60, 20, 1200), (30, -70, 900): x and y in one word, z in the next
        .word   0x00320064, 1000, 0x0014FFC4, 1200, 0xFFBA001E, 900
        .globl screen
screen: .word   0, 0, 0
        .globl packet
packet: .word   0x20FFFFFF, 0, 0, 0
        .globl loops
loops:  .word   1
