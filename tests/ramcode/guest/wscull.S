# Widescreen sites of our own: one instruction of every site kind at a global label ws_<kind>_0,
# each result stored into results[], a sprite function whose packet the game tags, and a loop of
# compares and branches over the sites (the benchmark's workload, LOOPS times).
        .set noreorder
        .text
        .globl main
main:
        move    $s0, $ra
        la      $t9, results
        li      $a0, 350
        .globl ws_slti_0
ws_slti_0:
        slti    $v0, $a0, 320
        sw      $v0, 0($t9)
        li      $a0, -40
        .globl ws_slti_lower_0
ws_slti_lower_0:
        slti    $v0, $a0, 0
        sw      $v0, 4($t9)
        li      $a0, 330
        .globl ws_range_0
ws_range_0:
        sltiu   $v0, $a0, 320
        sw      $v0, 8($t9)
        li      $a0, -10
        .globl ws_vxrange_0
ws_vxrange_0:
        sltiu   $v0, $a0, 320
        sw      $v0, 12($t9)
        li      $a0, 380
        .globl ws_depth_0
ws_depth_0:
        slti    $v0, $a0, 300
        sw      $v0, 16($t9)
        li      $a0, 10
        .globl ws_bias_0
ws_bias_0:
        addiu   $v0, $a0, 100
        sw      $v0, 20($t9)
        li      $a0, 160
        .globl ws_negsub_0
ws_negsub_0:
        subu    $v0, $zero, $a0
        sw      $v0, 24($t9)
        la      $a1, data_words
        .globl ws_plane_nx_0
ws_plane_nx_0:
        lw      $v0, 0($a1)
        nop
        sw      $v0, 28($t9)
        .globl ws_xclip_load_0
ws_xclip_load_0:
        lw      $v0, 4($a1)
        nop
        sw      $v0, 32($t9)
        .globl ws_signed_x_bound_0
ws_signed_x_bound_0:
        lui     $v0, 0x0140
        sw      $v0, 36($t9)
        li      $a0, 5
        li      $a1, 3
        .globl ws_keep_0
ws_keep_0:
        slt     $v0, $a0, $a1
        sw      $v0, 40($t9)
        .globl ws_angle_0
ws_angle_0:
        addiu   $v0, $zero, 512
        sw      $v0, 44($t9)
        move    $a0, $zero
        .globl ws_backdrop_x_0
ws_backdrop_x_0:
        sh      $a0, 48($t9)
        la      $a0, packet
        jal     draw_sprite
        nop
        # The loop: compares against screen bounds and branches on them, as a cull loop does.
        la      $t0, loops
        lw      $t0, 0($t0)
        move    $t1, $zero
        move    $t2, $zero
1:      slti    $t3, $t1, 320
        beq     $t3, $zero, 2f
        sltiu   $t4, $t1, 240
        addu    $t2, $t2, $t4
2:      slt     $t5, $t2, $t1
        bne     $t5, $zero, 3f
        addiu   $t1, $t1, 1
3:      addiu   $t0, $t0, -1
        bgtz    $t0, 1b
        nop
        sw      $t2, 52($t9)
        move    $ra, $s0
        jr      $ra
        move    $v0, $zero

# The game's sprite function: a0 is the packet it builds.
        .globl draw_sprite
draw_sprite:
        jr      $ra
        sw      $zero, 0($a0)

        .data
        .globl results
results:
        .space  64
        .globl data_words
data_words:
        .word   1000, 200
        .globl packet
packet:
        .space  16
        .globl loops
loops:
        .word   16
