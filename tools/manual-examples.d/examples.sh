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

example_continued sample-font
kelvarin lighthouse.smc b 20000h font.bmp
shell wc -c font.bmp
end_example
