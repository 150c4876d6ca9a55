# regcheck_burst(iterations): fills r2-r25, gp, ra, hi and lo with patterns and checks them
# `iterations` times, then checks sp; answers 0, or the number of the first register found changed
# (32 hi, 33 lo). at is the scratch register, fp counts the iterations, k0 and k1 are the
# kernel's. Interrupts taken meanwhile must leave every register as it was.
        .set    noreorder
        .set    noat
        .section .text.regcheck_burst, "ax"
        .globl  regcheck_burst
        .type   regcheck_burst, @function
regcheck_burst:
        addiu   $sp, $sp, -48
        sw      $16, 0($sp)
        sw      $17, 4($sp)
        sw      $18, 8($sp)
        sw      $19, 12($sp)
        sw      $20, 16($sp)
        sw      $21, 20($sp)
        sw      $22, 24($sp)
        sw      $23, 28($sp)
        sw      $28, 32($sp)
        sw      $30, 36($sp)
        sw      $31, 40($sp)
        sw      $sp, 44($sp)
        move    $30, $4
        li      $2, 0x3D9238C9
        li      $3, 0xDBC9B27A
        li      $4, 0x7A012C2B
        li      $5, 0x1838A5DC
        li      $6, 0xB6701F8D
        li      $7, 0x54A7993E
        li      $8, 0xF2DF12EF
        li      $9, 0x91168CA0
        li      $10, 0x2F4E0651
        li      $11, 0xCD858002
        li      $12, 0x6BBCF9B3
        li      $13, 0x09F47364
        li      $14, 0xA82BED15
        li      $15, 0x466366C6
        li      $16, 0xE49AE077
        li      $17, 0x82D25A28
        li      $18, 0x2109D3D9
        li      $19, 0xBF414D8A
        li      $20, 0x5D78C73B
        li      $21, 0xFBB040EC
        li      $22, 0x99E7BA9D
        li      $23, 0x381F344E
        li      $24, 0xD656ADFF
        li      $25, 0x748E27B0
        li      $28, 0x4F3494C3
        li      $31, 0x29DB01D6
        li      $1, 0x5A5A
        mthi    $1
        li      $1, 0xA5A5
        mtlo    $1
1:
        li      $1, 0x3D9238C9
        bne     $1, $2, 2f
        li      $1, 2
        li      $1, 0xDBC9B27A
        bne     $1, $3, 2f
        li      $1, 3
        li      $1, 0x7A012C2B
        bne     $1, $4, 2f
        li      $1, 4
        li      $1, 0x1838A5DC
        bne     $1, $5, 2f
        li      $1, 5
        li      $1, 0xB6701F8D
        bne     $1, $6, 2f
        li      $1, 6
        li      $1, 0x54A7993E
        bne     $1, $7, 2f
        li      $1, 7
        li      $1, 0xF2DF12EF
        bne     $1, $8, 2f
        li      $1, 8
        li      $1, 0x91168CA0
        bne     $1, $9, 2f
        li      $1, 9
        li      $1, 0x2F4E0651
        bne     $1, $10, 2f
        li      $1, 10
        li      $1, 0xCD858002
        bne     $1, $11, 2f
        li      $1, 11
        li      $1, 0x6BBCF9B3
        bne     $1, $12, 2f
        li      $1, 12
        li      $1, 0x09F47364
        bne     $1, $13, 2f
        li      $1, 13
        li      $1, 0xA82BED15
        bne     $1, $14, 2f
        li      $1, 14
        li      $1, 0x466366C6
        bne     $1, $15, 2f
        li      $1, 15
        li      $1, 0xE49AE077
        bne     $1, $16, 2f
        li      $1, 16
        li      $1, 0x82D25A28
        bne     $1, $17, 2f
        li      $1, 17
        li      $1, 0x2109D3D9
        bne     $1, $18, 2f
        li      $1, 18
        li      $1, 0xBF414D8A
        bne     $1, $19, 2f
        li      $1, 19
        li      $1, 0x5D78C73B
        bne     $1, $20, 2f
        li      $1, 20
        li      $1, 0xFBB040EC
        bne     $1, $21, 2f
        li      $1, 21
        li      $1, 0x99E7BA9D
        bne     $1, $22, 2f
        li      $1, 22
        li      $1, 0x381F344E
        bne     $1, $23, 2f
        li      $1, 23
        li      $1, 0xD656ADFF
        bne     $1, $24, 2f
        li      $1, 24
        li      $1, 0x748E27B0
        bne     $1, $25, 2f
        li      $1, 25
        li      $1, 0x4F3494C3
        bne     $1, $28, 2f
        li      $1, 28
        li      $1, 0x29DB01D6
        bne     $1, $31, 2f
        li      $1, 31
        mfhi    $1
        xori    $1, $1, 0x5A5A
        bne     $1, $zero, 2f
        li      $1, 32
        mflo    $1
        xori    $1, $1, 0xA5A5
        bne     $1, $zero, 2f
        li      $1, 33
        addiu   $30, $30, -1
        bne     $30, $zero, 1b
        nop
        lw      $1, 44($sp)
        nop
        bne     $1, $sp, 2f
        li      $1, 29
        move    $1, $zero
2:      move    $2, $1
        lw      $31, 40($sp)
        lw      $16, 0($sp)
        lw      $17, 4($sp)
        lw      $18, 8($sp)
        lw      $19, 12($sp)
        lw      $20, 16($sp)
        lw      $21, 20($sp)
        lw      $22, 24($sp)
        lw      $23, 28($sp)
        lw      $28, 32($sp)
        lw      $30, 36($sp)
        jr      $31
        addiu   $sp, $sp, 48
        .globl  regcheck_burst_end
regcheck_burst_end:
