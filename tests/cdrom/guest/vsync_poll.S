# The library's VSync routine as games carry it: mode -1 returns the VBlank counter, other modes
# wait. vsync_query starts a cache line; its mode -1 path returns through +304.
        .set noreorder
        .set noat
        .text

        .align 4
        .globl vsync_query
vsync_query:
        lui     $v0, %hi(vs_gpustat_ptr)        # +0
        lw      $v0, %lo(vs_gpustat_ptr)($v0)   # +4
        lui     $v1, %hi(vs_timer1_ptr)         # +8
        lw      $v1, %lo(vs_timer1_ptr)($v1)    # +12
        addiu   $sp, $sp, -32                   # +16
        sw      $ra, 24($sp)                    # +20
        sw      $s1, 20($sp)                    # +24
        sw      $s0, 16($sp)                    # +28
        lw      $s0, 0($v0)                     # +32 GPU status
        lw      $v0, 0($v1)                     # +36 root counter 1
        lui     $v1, %hi(vs_timer1_cache)       # +40
        lw      $v1, %lo(vs_timer1_cache)($v1)  # +44
        nop                                     # +48
        subu    $v0, $v0, $v1                   # +52
        bgez    $a0, .Lwait                     # +56
        andi    $s1, $v0, 0xFFFF                # +60
        lui     $v0, %hi(vs_counter)            # +64
        lw      $v0, %lo(vs_counter)($v0)       # +68
        j       .Lreturn                        # +72
        nop                                     # +76
.Lwait:                                         # +80: modes 0 and up wait for the counter to move
        lui     $at, %hi(vs_counter)
        lw      $t0, %lo(vs_counter)($at)
        nop
1:      lw      $t1, %lo(vs_counter)($at)
        nop
        beq     $t1, $t0, 1b
        nop
        move    $v0, $s1
        j       .Lreturn
        nop
        .fill   (304 - 120) / 4, 4, 0           # up to +304
.Lreturn:
        lw      $ra, 24($sp)                    # +304
        lw      $s1, 20($sp)                    # +308
        lw      $s0, 16($sp)                    # +312
        addiu   $sp, $sp, 32                    # +316
        jr      $ra                             # +320
        nop                                     # +324

# A polling loop: vsync_poll(n) asks VSync(-1) n times and returns the sum of the answers.
        .align 4
        .globl vsync_poll
vsync_poll:
        addiu   $sp, $sp, -24
        sw      $ra, 20($sp)
        sw      $s2, 16($sp)
        move    $s2, $a0
        move    $t2, $zero
        sw      $t2, 12($sp)
2:      beqz    $s2, 3f
        nop
        jal     vsync_query
        li      $a0, -1
        lw      $t2, 12($sp)
        addiu   $s2, $s2, -1
        addu    $t2, $t2, $v0
        b       2b
        sw      $t2, 12($sp)
3:      lw      $ra, 20($sp)
        lw      $s2, 16($sp)
        lw      $v0, 12($sp)
        jr      $ra
        addiu   $sp, $sp, 24

        .globl main
main:
        addiu   $sp, $sp, -8
        sw      $ra, 4($sp)
        jal     vsync_poll
        li      $a0, 3
        lui     $at, %hi(result)
        sw      $v0, %lo(result)($at)
        lw      $ra, 4($sp)
        move    $v0, $zero
        jr      $ra
        addiu   $sp, $sp, 8

        .data
        .align 2
        .globl vs_gpustat_ptr, vs_timer1_ptr, vs_timer1_cache, vs_counter, result
vs_gpustat_ptr:  .word 0x1F801814
vs_timer1_ptr:   .word 0x1F801110
vs_timer1_cache: .word 0x00001234
vs_counter:      .word 41
result:          .word 0
