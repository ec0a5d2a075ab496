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

example command-i
failing kelvarin lighthouse.smc i original.smc
kelvarin lighthouse.smc p lighthouse.pat
kelvarin lighthouse.smc i original.smc
shell wc -c lighthouse.ips
end_example

# messages.md
example message-file
cp "$root/examples/kelvarin.msg" .
failing kelvarin lighthouse.smc d table.txt
end_example

# run-log.md
example run-log
shell touch kelvarin.log
failing kelvarin lighthouse.smc x table.txt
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
