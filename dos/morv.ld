/* The small-model layout of MORV.EXE: one segment of code, one of data.
 *
 * Code and data each start at offset 0 of their own segment, so their
 * addresses overlap and ld is run with --no-check-sections. The file image
 * is the code, padded to a paragraph, then the initialized data; the MZ
 * header written by mz_exe.py puts SS (and the start-up code DS and ES)
 * on the data's paragraph.
 *
 * Data segment: initialized data, .bss, the heap, then the stack, which
 * grows down from __stack_top. The heap stops __stack_size bytes below the
 * stack top, and the stack is checked against that line at exit.
 */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

__stack_top = 0xFFF0;
__stack_size = 0x2800;

SECTIONS
{
  .text 0 : AT(0)
  {
    KEEP(*(.start))
    *(.text .text.*)
  }
  __code_end = .;

  .data 0 : AT(ALIGN(LOADADDR(.text) + SIZEOF(.text), 16))
  {
    *(.rodata .rodata.*)
    . = ALIGN(4);
    __init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP(*(.init_array .ctors))
    __init_array_end = .;
    *(.data .data.*)
    . = ALIGN(16);
  }
  __data_load = LOADADDR(.data);
  __data_end = .;

  .bss (NOLOAD) :
  {
    __bss_start = .;
    *(.bss .bss.* COMMON)
    . = ALIGN(16);
    __bss_end = .;
  }

  /DISCARD/ :
  {
    *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr)
    *(.fini_array .fini_array.* .dtors) *(.gnu.*)
  }
}
