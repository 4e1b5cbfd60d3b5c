/* ERRTO.COM: runs a program with its error stream in a file and writes its
 * exit status to another, for tests under DOS, whose shell redirects only
 * the output stream.
 *
 *   ERRTO errfile statusfile [/Cn] program [arguments]
 *
 * errfile "&1" sends the error stream where the output stream goes. The
 * status file gets the exit status in decimal; ERRTO exits with it too.
 * A program that cannot be started gives status 255.
 *
 * /Cn presses Ctrl-C as DOS finds it, at the program's n-th write to a
 * file (a handle past the standard five, n from 1 to 9999): its break
 * handler (INT 23h) is called there. The handler the program starts with
 * is DOS's own kind, which ends the program; ERRTO's status is then 201.
 * A handler that returns lets the write go on. */
        .code16
        .text
        .globl  start
start:
        cld
        movw    $0x4a00, %ax            /* keep 64 KB, free the rest */
        movw    $0x1000, %bx
        int     $0x21

        movw    $0x81, %si
        call    skip_blanks
        movw    $err_name, %di
        call    copy_word
        call    skip_blanks
        movw    $status_name, %di
        call    copy_word
        call    skip_blanks
        cmpw    $0x432f, (%si)          /* "/C" */
        jne     8f
        addw    $2, %si
        call    read_number
        movw    %ax, break_countdown
        call    hook_breaks
        call    skip_blanks
8:      cmpw    $0x462f, (%si)          /* "/F" */
        jne     9f
        addw    $2, %si
        call    read_number
        movw    %ax, fail_countdown
        call    hook_int21
        call    skip_blanks
9:      movw    $program_name, %di
        call    copy_word

        /* The rest of the command line, its leading blank included. */
        movw    $tail + 1, %di
        xorw    %cx, %cx
1:      lodsb
        cmpb    $0x0d, %al
        je      2f
        stosb
        incw    %cx
        jmp     1b
2:      movb    $0x0d, %al
        stosb
        movb    %cl, tail

        /* Handle 2 becomes the error file, or a copy of handle 1. */
        cmpw    $0x3126, err_name       /* "&1" */
        jne     3f
        cmpb    $0, err_name + 2
        jne     3f
        movw    $1, %bx
        jmp     4f
3:      movw    $0x3c00, %ax
        xorw    %cx, %cx
        movw    $err_name, %dx
        int     $0x21
        jc      failed
        movw    %ax, %bx
4:      movw    $2, %cx
        movb    $0x46, %ah
        int     $0x21
        jc      failed
        cmpw    $1, %bx
        je      5f
        movb    $0x3e, %ah
        int     $0x21

5:      movw    %cs, %ax
        movw    %ax, block_tail + 2
        movw    %ax, block_fcb1 + 2
        movw    %ax, block_fcb2 + 2
        movw    %sp, saved_sp
        movw    %ss, saved_ss
        movw    $0x4b00, %ax
        movw    $program_name, %dx
        movw    $exec_block, %bx
        int     $0x21
        cli
        movw    %cs:saved_ss, %ss
        movw    %cs:saved_sp, %sp
        sti
        pushw   %cs
        popw    %ds
        pushw   %cs
        popw    %es
        pushfw
        call    unhook_breaks
        popfw
        jc      failed
        movb    $0x4d, %ah
        int     $0x21
        jmp     report
failed:
        movb    $255, %al

/* AL: the status, written in decimal to the status file. */
report:
        movb    %al, status
        movw    $digits + 3, %di
        movb    $10, %bl
        xorb    %ah, %ah
6:      divb    %bl
        addb    $'0', %ah
        decw    %di
        movb    %ah, (%di)
        xorb    %ah, %ah
        testb   %al, %al
        jnz     6b
        movw    %di, %si
        movw    $0x3c00, %ax
        xorw    %cx, %cx
        movw    $status_name, %dx
        int     $0x21
        jc      7f
        movw    %ax, %bx
        movw    $digits + 5, %cx
        subw    %si, %cx
        movw    %si, %dx
        movb    $0x40, %ah
        int     $0x21
        movb    $0x3e, %ah
        int     $0x21
7:      movb    status, %al
        movb    $0x4c, %ah
        int     $0x21

/* The decimal number at SI, in AX; SI past it. */
read_number:
        xorw    %ax, %ax
        movw    $10, %bx
1:      movb    (%si), %cl
        subb    $'0', %cl
        cmpb    $9, %cl
        ja      2f
        mulw    %bx
        xorb    %ch, %ch
        addw    %cx, %ax
        incw    %si
        jmp     1b
2:      ret

/* The program's break handler starts as DOS's own: it asks DOS to end
 * the program (RETF with carry set). INT 21h passes through count_writes. */
hook_breaks:
        movw    $0x2523, %ax
        movw    $end_program, %dx
        int     $0x21
hook_int21:
        cmpb    $0, breaks_hooked
        jne     1f
        movw    $0x3521, %ax
        int     $0x21
        movw    %bx, old_int21
        movw    %es, old_int21 + 2
        pushw   %cs
        popw    %es
        movw    $0x2521, %ax
        movw    $count_calls, %dx
        int     $0x21
        movb    $1, breaks_hooked
1:      ret

unhook_breaks:
        cmpb    $0, breaks_hooked
        je      1f
        pushw   %ds
        movw    $0x2521, %ax
        lds     old_int21, %dx
        int     $0x21
        popw    %ds
1:      ret

end_program:
        stc
        lretw

/* At the n-th delete or rename, the critical error handler is asked as DOS
 * asks it after a write-protect error on drive C: (AH 39h: a write in
 * DOS's own area, Fail, Retry and Ignore allowed). */
count_calls:
        cmpb    $0x41, %ah
        je      4f
        cmpb    $0x56, %ah
        jne     count_writes
4:      cmpw    $0, %cs:fail_countdown
        je      count_writes
        decw    %cs:fail_countdown
        jnz     count_writes
        pushw   %ax
        pushw   %di
        movw    $0x3902, %ax
        xorw    %di, %di
        int     $0x24
        cmpb    $3, %al
        popw    %di
        popw    %ax
        jne     count_writes
        movw    $0x53, %ax              /* fail on INT 24h */
        stc
        lretw   $2

/* At the n-th write to a file, the break handler is called as DOS calls
 * it; when it asks for the end (carry set), the program ends with 201. */
count_writes:
        cmpb    $0x40, %ah
        jne     3f
        cmpw    $5, %bx
        jb      3f
        cmpw    $0, %cs:break_countdown
        je      3f
        decw    %cs:break_countdown
        jnz     3f
        movw    %sp, %cs:sp_before_break
        clc
        int     $0x23
        jnc     1f
        movw    $0x4cc9, %ax
        pushfw
        lcallw  *%cs:old_int21
1:      cmpw    %sp, %cs:sp_before_break
        je      3f
        popw    %cs:break_flags         /* a handler that returned by RETF */
3:      ljmpw   *%cs:old_int21

skip_blanks:
        cmpb    $' ', (%si)
        je      1f
        cmpb    $0x09, (%si)
        je      1f
        ret
1:      incw    %si
        jmp     skip_blanks

/* Copies the word at SI to DI as a name ended by a zero byte. */
copy_word:
        movb    (%si), %al
        cmpb    $' ', %al
        je      1f
        cmpb    $0x09, %al
        je      1f
        cmpb    $0x0d, %al
        je      1f
        movsb
        jmp     copy_word
1:      movb    $0, (%di)
        ret

        .data
exec_block:
        .word   0                       /* the same environment */
block_tail:
        .word   tail, 0
block_fcb1:
        .word   0x5c, 0
block_fcb2:
        .word   0x6c, 0
digits: .ascii  "000\r\n"
saved_sp:
        .word   0
saved_ss:
        .word   0
status: .byte   0
breaks_hooked:
        .byte   0
break_countdown:
        .word   0
fail_countdown:
        .word   0
sp_before_break:
        .word   0
break_flags:
        .word   0
old_int21:
        .word   0, 0
err_name:
        .space  80
status_name:
        .space  80
program_name:
        .space  80
tail:   .space  130
        .section .note.GNU-stack,"",@progbits
