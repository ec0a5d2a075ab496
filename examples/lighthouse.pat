; Code patch of the German translation.
; The German texts are longer, so the game pauses twice as long before the
; first text, and the screen now fades in instead of switching on at once.

.INCLUDE "lighthouse.var"

; A variable of this patch: the game's text speed in work memory.
$TextSpeed $7E0020

; Waits the given number of frames.
wait .MACRO
        lda ?0
        jsl WaitFrames
.ENDM

; The first pause: 120 frames instead of 60 (the operand of lda #$3C).
.PATCH $C08011:78

; FadeIn, in free space after the game's code. The reset routine's call of
; WaitFrames at $C08012 is turned into a call of FadeIn.
.ADDRESS $C0A000 (64)
.POINTER 3@$C08013
.ASSUME MODE:8
        php
        sep #$20
        pha                 ; the caller's number of frames
        lda #$02
        sta TextSpeed
        lda #$00
step:
        sta INIDISP
        pha
        _wait #$04
        pla
        inc a
        cmp #$10
        bne step
        pla
        jsl WaitFrames      ; then the pause the caller asked for
        plp
        rtl

; Text speeds of the options menu, in frames per letter: fast, normal, slow.
.ADDRESS $C0A040 (16)
        .BYTE 1, 2, 4
