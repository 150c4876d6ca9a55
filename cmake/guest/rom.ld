/* 512 KiB ROM images: reset code at 0xBFC00000, the exception vector at offset 0x180. */
OUTPUT_ARCH(mips)
ENTRY(_start)
MEMORY { rom (rx) : ORIGIN = 0xBFC00000, LENGTH = 512K }
SECTIONS
{
  .text : {
    KEEP(*(.text.reset))
    . = 0x180;
    KEEP(*(.text.exception))
    *(.text .text.*)
  } > rom
  .rodata : { *(.rodata .rodata.*) } > rom
  .data : { *(.data .data.*) *(.sdata .sdata.*) } > rom
  _gp = ALIGN(16) + 0x7FF0;
  __bss_start = .;
  _end = .;
  /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.note.*) *(.gnu.attributes) *(.mdebug.*) *(.bss .bss.* .sbss .sbss.* COMMON) }
}
