# A movement function at the game's address 0x80028BD4, as the game's calls enter it: a1 points
# at a record whose word at offset 8 is the movement amount, and ra is the call site's return
# address. It loads the amount into v0 and returns. Two records for the calls the test makes.
        .set noreorder
        .section .text.start, "ax"
        .globl _start
_start:
        jr      $zero
        nop

        .org    0x80028BD4 - 0x80010000
        .globl motion
motion:
        lw      $v0, 8($a1)
        jr      $ra
        nop

        .data
        .globl strafe_record, other_record
strafe_record:
        .word   0, 0, -1000, 0
other_record:
        .word   0, 0, -1000, 0
