# Praat's side of bench/read.R: reads TextGrids the way a Praat user would,
# so that the wall time of the whole `praat --run` process can be set beside
# tg_read()'s.
#
#   praat --no-pref-files --run bench/read.praat file /path/to/one.TextGrid
#     reads one file and writes the number of intervals in its first tier;
#   praat --no-pref-files --run bench/read.praat dir /path/to/directory
#     reads every *.TextGrid in the directory, one after another, removing
#     each TextGrid once read, and writes the number of files read.
form Read TextGrids
  word Mode file
  sentence Path
endform

if mode$ = "file"
  grid = Read from file: path$
  intervals = Get number of intervals: 1
  removeObject: grid
  writeInfoLine: intervals
elsif mode$ = "dir"
  list = Create Strings as file list: "files", path$ + "/*.TextGrid"
  n = Get number of strings
  for i to n
    selectObject: list
    name$ = Get string: i
    grid = Read from file: path$ + "/" + name$
    removeObject: grid
  endfor
  removeObject: list
  writeInfoLine: n
else
  exitScript: "Unknown mode """, mode$, """: use file or dir."
endif
