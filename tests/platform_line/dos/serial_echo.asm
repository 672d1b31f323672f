; SERECHO.COM: echoes COM1 back byte by byte through the PC's own UART, with
; DTR and RTS raised, at 115200 8N1 without interrupts; a break received is
; answered with a break. Ends when DSR drops after it has been seen (the far
; side lowered its DTR), or after about 30 s.
        org 100h
COM1    equ 3F8h
TICKS   equ 546                 ; about 30 s of 18.2 Hz ticks

        mov dx, COM1+3
        mov al, 80h             ; DLAB on
        out dx, al
        mov dx, COM1
        mov al, 1               ; divisor 1: 115200
        out dx, al
        inc dx
        xor al, al
        out dx, al
        mov dx, COM1+3
        mov al, 03h             ; 8N1, DLAB off
        out dx, al
        mov dx, COM1+1
        xor al, al              ; no interrupts
        out dx, al
        mov dx, COM1+4
        mov al, 03h             ; DTR and RTS
        out dx, al
        xor ah, ah
        int 1Ah
        mov [start], dx
        xor bl, bl              ; DSR seen yet

poll:   mov dx, COM1+5
        in al, dx
        test al, 01h            ; data ready
        jz idle
        mov ch, al              ; the status the byte came with
        mov dx, COM1
        in al, dx
        mov cl, al
        test ch, 10h            ; a break: answered with a break
        jnz send_break
wait_thr:
        mov dx, COM1+5
        in al, dx
        test al, 20h            ; holding register empty
        jz wait_thr
        mov dx, COM1
        mov al, cl
        out dx, al
        jmp poll

send_break:
        mov dx, COM1+3
        mov al, 43h             ; 8N1 with the break bit
        out dx, al
        mov cx, 2000
hold:   in al, dx               ; a few ms of break
        loop hold
        mov al, 03h
        out dx, al
        jmp poll

idle:   mov dx, COM1+6
        in al, dx
        test al, 20h            ; DSR
        jz no_dsr
        mov bl, 1
        jmp clock
no_dsr: test bl, bl
        jnz dsr_gone
clock:  xor ah, ah
        int 1Ah
        sub dx, [start]
        cmp dx, TICKS
        jb poll
        mov ax, 4C02h           ; timed out
        int 21h
dsr_gone:
        mov ax, 4C00h
        int 21h

start   dw 0
