# The examples of the manual, in the order of its chapters. Sourced by
# tools/manual-examples, which defines example, example_continued,
# end_example, kelvarin, failing, quietly, shell and shell_line.

# command-line.md
example usage
failing kelvarin lighthouse.smc
end_example

example command-usage
failing kelvarin lighthouse.smc d table.txt
failing kelvarin lighthouse.smc i
failing kelvarin lighthouse.smc f 20000h font.bmp snes3
end_example

example command-d
kelvarin lighthouse.smc d table.txt script.txt 30000h
shell grep -c "^M" script.txt
kelvarin lighthouse.smc d table.txt three.txt 30000h 3
shell cat three.txt
end_example

example command-x
kelvarin lighthouse.smc d table.txt script.txt 30000h
kelvarin lighthouse.smc x table.txt x.txt 3F000h 2 1
kelvarin lighthouse.smc z table.txt z.txt 30000h 3F000h 2 1
shell cmp script.txt x.txt
shell cmp script.txt z.txt
end_example

example command-t
quietly lighthouse.smc d table.txt script.txt 30000h
shell ./write-translation script.txt translation.txt 61440
kelvarin lighthouse.smc t script.txt
kelvarin lighthouse.smc d table.txt again.txt 30000h
shell sed -n 1,16p again.txt
end_example

example command-o
quietly lighthouse.smc d table.txt script.txt 30000h
shell ./write-translation script.txt translation.txt 61440
kelvarin table.txt o script.txt 8
end_example

example command-a
kelvarin lighthouse.smc a C09800h lighthouse.var
kelvarin lighthouse.smc a C09800h
end_example

example command-l
kelvarin lighthouse.smc l table.txt lamp
failing kelvarin lighthouse.smc l table.txt lantern
end_example

example command-c
kelvarin table.tbl c converted.txt
shell head -n 9 converted.txt
end_example

example command-b
kelvarin lighthouse.smc b 20000h font.bmp
kelvarin lighthouse.smc f 20000h font.bmp
kelvarin lighthouse.smc b 21000h window.bmp snes
shell wc -c font.bmp window.bmp
end_example

example command-p
kelvarin lighthouse.smc p lighthouse.pat
shell cp original.smc copy.smc
kelvarin lighthouse.smc i original.smc fadein.ips
kelvarin copy.smc p fadein.ips
shell cmp copy.smc lighthouse.smc
end_example

example command-p-bps
kelvarin lighthouse.smc p lighthouse.pat
shell cp original.smc copy.smc
kelvarin lighthouse.smc i original.smc lighthouse.bps
kelvarin copy.smc p lighthouse.bps
shell cmp copy.smc lighthouse.smc
failing kelvarin copy.smc p lighthouse.bps
end_example

example command-i
failing kelvarin lighthouse.smc i original.smc
kelvarin lighthouse.smc p lighthouse.pat
kelvarin lighthouse.smc i original.smc
shell wc -c lighthouse.ips
end_example

# rom-and-ips.md
example describe-patch
kelvarin lighthouse.smc p lighthouse.pat
kelvarin lighthouse.smc i original.smc lighthouse.bps
kelvarin lighthouse.bps v original.smc
kelvarin lighthouse.bps v lighthouse.smc
end_example

# messages.md
example message-file
cp "$root/examples/kelvarin.msg" .
failing kelvarin lighthouse.smc d table.txt
kelvarin lighthouse.smc d table.txt script.txt 30000h
failing kelvarin lighthouse.smc l table.txt Leuchtturm
failing kelvarin lighthouse.smc p missing.pat
end_example

# run-log.md
example run-log
quietly lighthouse.smc p lighthouse.pat
shell touch kelvarin.log
kelvarin lighthouse.smc i original.smc
shell cat kelvarin.log
end_example

example run-log-append
shell_line 'echo APPEND > kelvarin.log'
failing kelvarin lighthouse.smc i
failing kelvarin lighthouse.smc p
shell cat kelvarin.log
end_example

# sample.md: the road of a translation, one folder from step to step.
example sample-image
rm -f lighthouse.smc original.smc
shell kelvarin-sample lighthouse.smc
shell cp lighthouse.smc original.smc
shell ls
end_example

example_continued sample-dump
kelvarin lighthouse.smc d table.txt script.txt 30000h
shell head -n 17 script.txt
end_example

example_continued sample-translate
shell head -n 10 translation.txt
shell ./write-translation script.txt translation.txt 61440
shell head -n 18 script.txt
end_example

example_continued sample-insert
kelvarin lighthouse.smc t script.txt
kelvarin lighthouse.smc i original.smc text.ips
shell wc -c text.ips
end_example

example_continued sample-locate
kelvarin lighthouse.smc l table.txt "Möwenfels"
end_example

example_continued sample-font
kelvarin lighthouse.smc b 20000h font.bmp
shell wc -c font.bmp
end_example

example_continued sample-patch
kelvarin lighthouse.smc p lighthouse.pat
end_example

example_continued sample-code
kelvarin lighthouse.smc ar C08000h lighthouse.var
end_example

example_continued sample-release
kelvarin lighthouse.smc i original.smc
shell wc -c lighthouse.ips
end_example

# tables.md
bare_example tables-convert
printf '/00=\n*01=\n$F0=1\n20= \n41=A\n42=B\n8140=ka\n' > jp.tbl
kelvarin jp.tbl c jp.txt
shell cat jp.txt
end_example

bare_example tables-convert-error
printf '41=A\n4G=x\n/00\n' > bad.tbl
failing kelvarin bad.tbl c bad.txt
shell ls
end_example

# search-and-dte.md
abc_font() {
  printf '[00] terminal\n' > font.txt
  local letter
  for letter in "$@"; do
    printf '[%02X] "%s"\n' "'$letter" "$letter" >> font.txt
  done
}
bare_example search-kinds
abc_font A B C
zero_file game.gb 0x10000
put_bytes game.gb 0x100 '\x43\x41\x42'
put_bytes game.gb 0x8000 '\x43\x41\x42'
put_bytes game.gb 0x2000 '\x43\x10\x41\x20\x42'
put_bytes game.gb 0x3000 '\x63\x61\x62'
kelvarin game.gb l font.txt CAB
end_example

bare_example search-start
abc_font A B C D E F G H I J K L
zero_file game.smc 0x8200
put_bytes game.smc 0x200 'ABCDEFGHIJKL'
put_bytes game.smc 0x41F6 'ABCDEFGHIJKL'
kelvarin game.smc l font.txt ABCDEFGHIJKL
end_example

bare_example search-nothing
abc_font A B C X Y Z
zero_file game.gb 0x10000
put_bytes game.gb 0x100 '\x43\x41\x42'
failing kelvarin game.gb l font.txt XYZ
failing kelvarin game.gb l font.txt ""
end_example

bare_example search-wildcards
abc_font A B C
zero_file game.gb 0x10000
put_bytes game.gb 0x100 '\x43\x41\x42'
put_bytes game.gb 0x8000 '\x43\x41\x42'
put_bytes game.gb 0x2000 '\x43\x10\x41\x20\x42'
put_bytes game.gb 0x3000 '\x63\x61\x62'
kelvarin game.gb l font.txt "C?B" --wild
kelvarin game.gb l font.txt "C?B" --wild --limit 2
end_example

example search-word
kelvarin lighthouse.smc l - Welcom
kelvarin lighthouse.smc l - lamp --width 8
end_example

bare_example search-kana
zero_file game.gb 0x100
put_bytes game.gb 0x20 '\x1A\x17\x36'
kelvarin game.gb l - さくら --width 8
end_example

example search-word-table
kelvarin lighthouse.smc l - Welcom --hit 1 --end 0 --table found.txt --table found.tbl
shell head -n 6 found.txt
shell head -n 3 found.tbl
kelvarin lighthouse.smc d found.txt three.txt 30000h 2
shell tail -n 3 three.txt
end_example

dte_font() {
  abc_font A B C D E F G H I J K L M N O P Q R S T U V W X Y Z
  printf '[20] " "\n[F0] "<wait>"\n[E0] "TH"\n' >> font.txt
}
bare_example dte-pairs
dte_font
printf '#GAME game.smc\n[0000]\nABCD\n[0001]\nAB<wait>CD\n' > script.txt
kelvarin font.txt o script.txt
end_example

bare_example dte-count
dte_font
printf '#GAME game.smc\n[0000]\nAB\n[0001]\nCD\n[0002]\nAB\n[0003]\nEF\n[0004]\nCD\n[0005]\nAB\n[0006]\nAB\n' > script.txt
kelvarin font.txt o script.txt 2
end_example

# graphics.md
example graphics-dump
kelvarin lighthouse.smc b 20000h font.bmp
end_example

example_continued graphics-insert
kelvarin lighthouse.smc f 20000h font.bmp
end_example

example graphics-format
cp lighthouse.smc game.smc
kelvarin game.smc b C28000h sprites.bmp snes
end_example

bare_example graphics-gameboy
zero_file game.gb 0x8000
# A picture of 256 x 64 pixels in 16 colours, all of colour 0.
{
  printf 'BM\x76\x20\x00\x00\x00\x00\x00\x00\x76\x00\x00\x00\x28\x00\x00\x00'
  printf '\x00\x01\x00\x00\x40\x00\x00\x00\x01\x00\x04\x00'
  head -c 16 /dev/zero
  printf '\x10\x00\x00\x00\x00\x00\x00\x00'
  head -c $((64 + 8192)) /dev/zero
} > wide.bmp
kelvarin game.gb b 4000h font.bmp gb1
kelvarin game.gb f 4000h wide.bmp gb1
end_example

example graphics-editor
kelvarin lighthouse.smc b 20000h font.png
shell convert font.png -colorspace Gray grey.png
shell convert font.png PNG24:rgb.png
shell convert font.png -type TrueColor BMP3:rgb.bmp
shell convert font.png PNG8:reordered.png
kelvarin lighthouse.smc f 20000h grey.png
kelvarin lighthouse.smc f 20000h rgb.png
kelvarin lighthouse.smc f 20000h rgb.bmp
kelvarin lighthouse.smc f 20000h reordered.png
shell cmp lighthouse.smc original.smc
end_example

example graphics-palette
# Four Super NES colours in free space at 22000h: black, white, red, blue.
put_bytes lighthouse.smc $((512 + 0x22000)) '\x00\x00\xff\x7f\x1f\x00\x00\x7c'
cp lighthouse.smc coloured.smc
kelvarin lighthouse.smc b 20000h font.png --palette snes:22000h
shell convert font.png PNG24:rgb.png
kelvarin lighthouse.smc f 20000h rgb.png --palette snes:22000h
shell cmp lighthouse.smc coloured.smc
end_example

example graphics-cells
kelvarin lighthouse.smc b 20000h tall.png --tiles 64 --width 16 --cells 8x16
shell identify -format '%w x %h\n' tall.png
kelvarin lighthouse.smc f 20000h tall.png --tiles 64 --cells 8x16
shell cmp lighthouse.smc original.smc
end_example

example graphics-tilemap
# Six Super NES map entries at 22100h: the font's K, E, E flipped across, P, E, R.
put_bytes lighthouse.smc $((512 + 0x22100)) '\x4a\x00\x44\x00\x44\x40\x4f\x00\x44\x00\x51\x00'
kelvarin lighthouse.smc b 20000h name.png --tilemap snes:22100h:6x1
shell identify -format '%w x %h\n' name.png
failing kelvarin lighthouse.smc f 22200h name.png --tilemap snes:22100h --budget 3
kelvarin lighthouse.smc f 22200h name.png --tilemap snes:22100h
shell_line "od -An -tx1 -j \$((512 + 0x22100)) -N 12 lighthouse.smc"
end_example

# scripts.md
example scripts-dump
kelvarin lighthouse.smc d table.txt script.txt 30000h
kelvarin lighthouse.smc d table.txt three.txt 30000h 3
end_example

example_continued scripts-dump-file
shell head -n 15 script.txt
end_example

example scripts-given-table
kelvarin lighthouse.smc x table.txt x.txt 3F000h 2 1
kelvarin lighthouse.smc z table.txt z.txt 30000h 3F000h 2 1
end_example

example scripts-given-table-errors
failing kelvarin lighthouse.smc x table.txt d.txt 3F000h 5 1
failing kelvarin lighthouse.smc x table.txt d.txt 3F000h 2 0
end_example

example scripts-insert
quietly lighthouse.smc d table.txt script.txt 30000h
./write-translation script.txt translation.txt 61440
kelvarin lighthouse.smc t script.txt
end_example

example scripts-insert-too-much
quietly lighthouse.smc d table.txt script.txt 30000h
./write-translation script.txt translation.txt 831
failing kelvarin lighthouse.smc t script.txt
end_example

example scripts-reuse-file
printf 'load "table.txt"\ntextaddress 30000h\npointertable 3F000h\npointersize 2\n[0000]\nHallo\n[0001]\nHallo\n[0002]\nGute Nacht\n' > s3.txt
shell cat s3.txt
end_example

example_continued scripts-reuse-insert
: > kelvarin.log
kelvarin lighthouse.smc t s3.txt
end_example

example_continued scripts-reuse-log
shell grep -A 8 "^Kelvarin_InsertFromFile" kelvarin.log
end_example

# decompiler.md
example decompiler-plain
kelvarin lighthouse.smc a C08000h
end_example

example decompiler-names
kelvarin lighthouse.smc a C08000h lighthouse.var
end_example

example decompiler-calls
kelvarin lighthouse.smc ar C08000h lighthouse.var
end_example

example decompiler-broken
printf 'PrintText .EQL $C09000 2\n.ASSUME MODE:12\n' > broken.var
kelvarin lighthouse.smc a C09400h broken.var
end_example

example decompiler-lorom
kelvarin-sample --lorom lighthouse-lo.smc
cp "$root"/examples/lighthouse-lo.var .
kelvarin lighthouse-lo.smc ar 808000h lighthouse-lo.var
end_example

example decompiler-widths
put_bytes lighthouse.smc 512+0xA000 '\xC2\x30\xE2\x20\xA2\x34\x12\xA9\x12\xE2\x10\xA0\x05\xC9\x20\x60'
kelvarin lighthouse.smc a C0A000h
end_example

# patch-language.md
example patch-lorom
kelvarin-sample --lorom lighthouse-lo.smc
cp "$root"/examples/lighthouse-lo.var .
cat > lo.pat <<'EOF'
.INCLUDE "lighthouse-lo.var"

; The first pause: 120 frames instead of 60 (the operand of lda #$3C).
.PATCH $808011:78

; The reset routine's call of WaitFrames at $808012 now calls this
; routine in free space of bank 80, which waits twice as long.
.ADDRESS $80A000 (32)
.POINTER 3@$808013
        php
        rep #$10            ; 16-bit index registers
        sep #$20            ; 8-bit accumulator: A holds the frames
        ldx #$0002
again:
        jsl WaitFrames
        dex
        bne again
        plp
        rtl
EOF
shell cat lo.pat
kelvarin lighthouse-lo.smc p lo.pat
kelvarin lighthouse-lo.smc a 808000h lighthouse-lo.var
kelvarin lighthouse-lo.smc a 80A000h lighthouse-lo.var
end_example
