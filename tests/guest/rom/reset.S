# A minimal ROM image: the reset code at 0xBFC00000 and an exception vector at offset 0x180.
        .set noreorder
        .section .text.reset, "ax"
        .globl _start
_start:
        lui     $t0, 0x1234
        ori     $t0, $t0, 0x5678
1:      b       1b
        nop
        .section .text.exception, "ax"
        .globl exception_vector
exception_vector:
        mfc0    $k0, $14
        jr      $k0
        rfe
