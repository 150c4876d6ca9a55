/* The stand-in BIOS image (512 KiB at 0xBFC00000):
 *   ROM code: the reset handler first, the boot exception vector at offset 0x180, then .text.rom_*;
 *   the kernel: sections of the names k_* (the sources are built with -ffunction-sections and
 *     -fdata-sections), copied by the reset handler to 0x80000500; its data lives at 0x80006000;
 *   the shell (the program): everything else, copied by the kernel to 0x80030000; its data lives
 *     at 0x80040000.
 * The BIOS profile takes its addresses from the symbols defined at the end. */
OUTPUT_ARCH(mips)
ENTRY(_start)
MEMORY {
  rom   (rx)  : ORIGIN = 0xBFC00000, LENGTH = 512K
  kram  (rwx) : ORIGIN = 0x80000500, LENGTH = 0x5B00
  kdata (rw)  : ORIGIN = 0x80006000, LENGTH = 0xA000
  shell (rwx) : ORIGIN = 0x80030000, LENGTH = 0x10000
  sdata (rw)  : ORIGIN = 0x80040000, LENGTH = 0x40000
}
PHDRS {
  rom PT_LOAD;
  kernel PT_LOAD;
  shell PT_LOAD;
}
SECTIONS
{
  .rom : {
    KEEP(*(.text.reset))
    . = 0x180;
    KEEP(*(.text.exception))
    *(.text.rom_*)
    . = ALIGN(16);
  } > rom :rom
  .kernel : {
    *(.text.k_* .text.unlikely.k_* .text.hot.k_* .text.startup.k_*)
    *(.rodata.k_*)
    . = ALIGN(16);
  } > kram AT > rom :kernel
  .shell : {
    KEEP(*(.text.shell_start))
    *(.text .text.*)
    *(.rodata .rodata.*)
    . = ALIGN(16);
  } > shell AT > rom :shell
  /* Initialised data would need a copy of its own: there is none. */
  .data : { *(.data .data.* .sdata .sdata.*) } > rom :rom
  .kbss (NOLOAD) : {
    *(.bss.k_* .sbss.k_*)
    . = ALIGN(16);
  } > kdata :NONE
  .bss (NOLOAD) : {
    *(.bss .bss.* .sbss .sbss.* COMMON)
    . = ALIGN(16);
  } > sdata :NONE
  /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.note.*) *(.gnu.attributes) *(.mdebug.*) }
}
ASSERT(SIZEOF(.data) == 0, "the stand-in BIOS has no initialised data: initialise it in code")

__kernel_vma = ADDR(.kernel);
__kernel_vma_end = ADDR(.kernel) + SIZEOF(.kernel);
__kernel_lma = LOADADDR(.kernel);
__kernel_lma_end = LOADADDR(.kernel) + SIZEOF(.kernel);
__shell_vma = ADDR(.shell);
__shell_vma_end = ADDR(.shell) + SIZEOF(.shell);
__shell_lma = LOADADDR(.shell);
__shell_lma_end = LOADADDR(.shell) + SIZEOF(.shell);
__kbss_start = ADDR(.kbss);
__kbss_end = ADDR(.kbss) + SIZEOF(.kbss);
__sbss_start = ADDR(.bss);
__sbss_end = ADDR(.bss) + SIZEOF(.bss);
__rom_code_end = ADDR(.rom) + SIZEOF(.rom);

/* Facts for the BIOS profile. */
__kernel_phys = __kernel_vma & 0x1FFFFFFF;
__shell_phys = __shell_vma & 0x1FFFFFFF;
__a0_table_rom = __kernel_lma + (k_a0_table - __kernel_vma);
__b0_table_rom = __kernel_lma + (k_b0_table - __kernel_vma);
__c0_table_rom = __kernel_lma + (k_c0_table - __kernel_vma);
__exception_handler_key = k_exception_handler & 0x1FFFFF;
