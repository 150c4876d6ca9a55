# The end of the product's CD shell run: after the BIOS has printed the shell's result and closed
# its text ring, leave the result on the stack as 5EE10000h | status, where the exit trace shows
# it, and end the run (a jump to address 0 ends the top-level dispatch). In the kernel copy (its
# section's name): the program may have been loaded over the shell.
        .set noreorder
        .section .text.k_shell_exit, "ax"
        .globl  shell_exit
        .type   shell_exit, @function
shell_exit:
        lui     $t0, 0x5EE1
        or      $t0, $t0, $a0
        sw      $t0, -8($sp)
        sw      $t0, -4($sp)
        jr      $zero
        nop
        .size   shell_exit, . - shell_exit
