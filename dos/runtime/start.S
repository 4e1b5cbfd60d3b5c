/* Start-up of MORV.EXE. DOS enters with CS:IP and SS:SP from the MZ header
 * and DS = ES = the program segment prefix (PSP). This sets DS and ES to
 * the data segment, copies the command tail out of the PSP, clears .bss,
 * sets a stack whose 32-bit pointer has its upper half clear (the compiled
 * code addresses the stack through ESP), and enters dos_start. */
        .code16
        .section .start, "ax"
        .globl _start
_start:
        /* A 386 or later, or a message: FLAGS bits 12-15 cannot all be
         * cleared on an 8086 and cannot be set on a 286 in real mode. */
        pushfw
        popw    %cx
        movw    %cx, %ax
        andw    $0x0fff, %ax
        pushw   %ax
        popfw
        pushfw
        popw    %ax
        andw    $0xf000, %ax
        cmpw    $0xf000, %ax
        je      not_386
        movw    %cx, %ax
        orw     $0xf000, %ax
        pushw   %ax
        popfw
        pushfw
        popw    %ax
        pushw   %cx
        popfw
        testw   $0xf000, %ax
        jz      not_386

        /* DOS asks "Abort, Retry, Fail?" on a critical error, such as a
         * drive without a disk; this program fails the call instead and
         * reports its error. DOS puts the old handler back at exit. */
        pushw   %ds
        pushw   %cs
        popw    %ds
        movw    $fail_critical_error, %dx
        movw    $0x2524, %ax
        int     $0x21
        /* Ctrl-C and Ctrl-Break never stop a run half way through a file:
         * the break handler returns at once and DOS goes on with the call
         * it was in. DOS puts the old handler back at exit too. */
        movw    $ignore_break, %dx
        movw    $0x2523, %ax
        int     $0x21
        popw    %ds

        cli
        movl    $__stack_top, %esp
        movw    %ss, %ax
        sti
        movw    %es, %bx                /* the PSP */
        movw    %ax, %es                /* ES = data segment */
        /* The command tail: a length byte at 80h, then up to 127 bytes. */
        movw    $0x80, %si
        movw    $dos_command_tail, %di
        movw    $128, %cx
        cld
        rep movsb                       /* DS:SI (PSP) -> ES:DI (data) */
        movw    %ax, %ds
        movw    %bx, dos_psp_segment
        movw    $__bss_start, %di
        movw    $__bss_end, %cx
        subw    %di, %cx
        xorb    %al, %al
        rep stosb
        xorl    %eax, %eax
        xorl    %ebx, %ebx
        xorl    %ecx, %ecx
        xorl    %edx, %edx
        xorl    %esi, %esi
        xorl    %edi, %edi
        xorl    %ebp, %ebp
        calll   dos_start
        /* dos_start does not return; should it, end with status 1. */
        movw    $0x4c01, %ax
        int     $0x21

fail_critical_error:
        movb    $3, %al                 /* fail the call */
ignore_break:
        iretw

not_386:
        pushw   %cs
        popw    %ds
        movw    $needs_386, %dx
        movb    $0x09, %ah
        int     $0x21
        movw    $0x4c01, %ax
        int     $0x21
needs_386:
        .ascii  "MORV needs a 386 or later.\r\n$"

        .data
        .globl  dos_command_tail
dos_command_tail:
        .space  128
        .globl  dos_psp_segment
dos_psp_segment:
        .word   0
        .section .note.GNU-stack,"",@progbits
