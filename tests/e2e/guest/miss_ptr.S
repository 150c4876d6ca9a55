# The address of miss_hidden plus one, where the shell's code reads it at run time.
        .section .rodata
        .align  2
        .globl  miss_hidden_plus1
miss_hidden_plus1:
        .word   miss_hidden + 1
