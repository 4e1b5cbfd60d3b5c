/* Start-up of MORV.EXE. DOS enters with CS:IP and SS:SP from the MZ header
 * and DS = ES = the program segment prefix (PSP). This sets DS and ES to
 * the data segment, copies the command tail out of the PSP, clears .bss,
 * sets a stack whose 32-bit pointer has its upper half clear (the compiled
 * code addresses the stack through ESP), and enters dos_start.
 *
 * The compiled code forms 32-bit offsets; a real-mode segment stops at
 * 64 KB. Where the processor is in real mode proper (not in the virtual
 * 8086 mode of a memory manager), the start-up raises the limit of DS, ES
 * and SS to 4 GB: a moment in protected mode loads them from a descriptor
 * with that limit, and back in real mode the limit stays while the
 * segments' bases go back to the data segment. Then an offset past 64 KB
 * reaches the memory that DOS gives the heap above the data segment. */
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
        movw    %ax, %bx
        movw    $__bss_start, %di
        movw    $__bss_end, %cx
        subw    %di, %cx
        xorb    %al, %al
        rep stosb
        smsw    %ax
        testb   $1, %al                 /* protected mode: a virtual 8086 task */
        jnz     1f
        movzwl  %bx, %eax               /* the data segment (BX now DS) */
        shll    $4, %eax
        addl    $wide_descriptors, %eax
        movl    %eax, wide_table_base
        movb    $1, dos_wide_limits
        calll   widen_limits
1:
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

/* Sets the 4 GB limit of DS, ES and SS (all three the data segment); DOS
 * or the BIOS may have put a 64 KB one back. Keeps every register. */
widen_limits:
        pushfl
        pushl   %eax
        pushl   %ebx
        movw    %ds, %bx
        cli
        lgdtl   wide_table
        movl    %cr0, %eax
        orb     $1, %al
        movl    %eax, %cr0
        jmp     1f
1:      movw    $8, %ax
        movw    %ax, %ds
        movw    %ax, %es
        movw    %ax, %ss
        movl    %cr0, %eax
        andb    $0xfe, %al
        movl    %eax, %cr0
        jmp     2f
2:      movw    %bx, %ds
        movw    %bx, %es
        movw    %bx, %ss
        popl    %ebx
        popl    %eax
        popfl
        retl

/* bool dos_int21(Registers* r), r in EAX: INT 21h with the registers of
 * r (DS and ES too, where not 0), which gets them back; true when DOS set
 * the carry. r is on the stack and is read through EBP, an SS address. */
        .globl  dos_int21
dos_int21:
        pushl   %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        pushw   %ds
        pushw   %es
        movl    %eax, %ebp
        movw    14(%ebp), %ax
        testw   %ax, %ax
        jz      1f
        movw    %ax, %es
1:      movw    2(%ebp), %bx
        movw    4(%ebp), %cx
        movw    6(%ebp), %dx
        movw    8(%ebp), %si
        movw    10(%ebp), %di
        movw    12(%ebp), %ax
        testw   %ax, %ax
        jz      2f
        movw    %ax, %ds
2:      movw    (%ebp), %ax
        pushl   %ebp
        int     $0x21
        popl    %ebp
        movw    %ax, (%ebp)
        movw    %bx, 2(%ebp)
        movw    %cx, 4(%ebp)
        movw    %dx, 6(%ebp)
        movw    %si, 8(%ebp)
        movw    %di, 10(%ebp)
        setc    %al
        popw    %es
        popw    %ds
        cmpb    $0, dos_wide_limits
        je      3f
        calll   widen_limits
3:      movzbl  %al, %eax
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        retl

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
        .globl  dos_wide_limits
dos_wide_limits:                        /* 1 once DS, ES and SS reach 4 GB */
        .byte   0
        .p2align 3
wide_descriptors:
        .quad   0
        .quad   0x008f92000000ffff      /* data: base 0, 4 GB, 16-bit */
wide_table:
        .word   15
wide_table_base:
        .long   0
        .section .note.GNU-stack,"",@progbits
