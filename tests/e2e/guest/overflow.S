# ovf_add(a, b, wrapped): *wrapped = a + b by ADDU; returns a + b by ADD, or 0x55 when the ADD
# overflows (the handler skips it and v0 keeps its value).
        .set    noreorder
        .text
        .globl  ovf_add
        .type   ovf_add, @function
ovf_add:
        addu    $t0, $a0, $a1
        sw      $t0, 0($a2)
        li      $v0, 0x55
        add     $v0, $a0, $a1
        jr      $ra
        nop
