/* ERRTO.COM: runs a program with its error stream in a file and writes its
 * exit status to another, for tests under DOS, whose shell redirects only
 * the output stream.
 *
 *   ERRTO errfile statusfile program [arguments]
 *
 * errfile "&1" sends the error stream where the output stream goes. The
 * status file gets the exit status in decimal; ERRTO exits with it too.
 * A program that cannot be started gives status 255. */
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
        movw    $program_name, %di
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
err_name:
        .space  80
status_name:
        .space  80
program_name:
        .space  80
tail:   .space  130
        .section .note.GNU-stack,"",@progbits
