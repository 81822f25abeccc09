# Writes the Praat-made TextGrids of fuzz/seeds/text/ (run from fuzz/:
# praat --no-pref-files --run praat-seeds.praat). Small on purpose: seeds
# should be short for the fuzzer to mutate them quickly.
tg = Create TextGrid: 0, 2, "words bell", "bell"
Insert boundary: 1, 0.5
Insert boundary: 1, 1.25
Set interval text: 1, 1, "hi"
Set interval text: 1, 2, "say ""what"" ! now"
Set interval text: 1, 3, "two" + newline$ + "lines"
Insert point: 2, 0.75, "ding"
Insert point: 2, 1.5, ""
Save as text file: "seeds/text/praat-long.TextGrid"
Save as short text file: "seeds/text/praat-short.TextGrid"
Save as chronological text file: "seeds/text/praat-chronological.TextGrid"
Save as binary file: "seeds/text/praat-binary.TextGrid"
# Non-ASCII text makes Praat write UTF-16, unless told to write UTF-8.
Set interval text: 1, 1, "caf" + "é ə 中"
Save as text file: "seeds/text/praat-utf16.TextGrid"
Text writing preferences: "UTF-8"
Save as short text file: "seeds/text/praat-utf8.TextGrid"
removeObject: tg
