# Praat's side of bench/write.R: reads one TextGrid, then saves it as a long
# and as a short text file (text writing setting UTF-8), timing each save
# alone with Praat's stopwatch.
#
#   praat --no-pref-files --run bench/write.praat /path/in.TextGrid /path/out
#
# writes out-long.TextGrid and out-short.TextGrid and prints the two times in
# seconds on one line.
form Save a TextGrid
  sentence Path
  sentence Out
endform

grid = Read from file: path$
Text writing preferences: "UTF-8"
stopwatch
Save as text file: out$ + "-long.TextGrid"
long = stopwatch
Save as short text file: out$ + "-short.TextGrid"
short = stopwatch
removeObject: grid
Text writing preferences: "try ISO Latin-1, then UTF-16"
writeInfoLine: fixed$ (long, 3), " ", fixed$ (short, 3)
