# Writes the binary TextGrid fixtures of tests/testthat/test-binary.R with
# Praat itself, and Praat's listing of them and of the corpus binary files;
# or, with a count above 0, one long tier for timing the reader. Run from the
# repository root (Praat takes relative folders as relative to this script):
#   praat --no-pref-files --run tools/binary-fixtures.praat "$PWD/tests/testthat/fixtures/binary" "$PWD/../shared/corpus" 0
form Binary fixtures
  sentence folder
  sentence corpus
  integer intervals 0
endform

if intervals > 0
  # Boundaries go in from left to right, so that each insertion only splits
  # the last interval. Every tenth label is non-ASCII (a UTF-16 string).
  Create TextGrid: 0, intervals, "long", ""
  for i to intervals - 1
    Insert boundary: 1, i
  endfor
  for i to intervals
    if i mod 10 = 0
      Set interval text: 1, i, "wörd" + string$ (i)
    else
      Set interval text: 1, i, "word" + string$ (i)
    endif
  endfor
  Save as binary file: folder$ + "/long.TextGrid"
  exitScript ()
endif

# Most kinds of content in one small file: interval and point tiers, empty
# labels, non-ASCII tier names and labels (BMP and beyond), a line break, an
# empty point tier, an interval tier left with its one empty interval, and
# a grid that does not start at 0.
Create TextGrid: 0.5, 2.25, "words tones naïve·😀 marks blank", "tones marks"
Insert boundary: 1, 1
Insert boundary: 1, 1.5
Set interval text: 1, 1, "hello"
Set interval text: 1, 3, "wörld"
Insert point: 2, 0.75, "H*"
Insert point: 2, 1.2, "L-L%"
Insert point: 2, 2, ""
Insert boundary: 3, 0.8
Insert boundary: 3, 1.25
Insert boundary: 3, 2
Set interval text: 3, 1, "a" + newline$ + "b"
Set interval text: 3, 2, "😀x"
Set interval text: 3, 3, "中文"
Set interval text: 3, 4, "café ł"
Save as binary file: folder$ + "/mixed.TextGrid"
Remove

# Twelve tiers, alternately interval and point tiers.
Create TextGrid: 0, 1, "t01 t02 t03 t04 t05 t06 t07 t08 t09 t10 t11 t12", "t02 t04 t06 t08 t10 t12"
for t to 12
  if t mod 2 = 1
    Insert boundary: t, t / 13
    Set interval text: t, 2, "i" + string$ (t)
  else
    Insert point: t, t / 13, "p" + string$ (t)
  endif
endfor
Save as binary file: folder$ + "/many-tiers.TextGrid"
Remove

# Praat's own reading of each fixture and corpus binary file, one line per
# grid, tier and item, for the tests to compare with. Times are written as
# Praat's shortest exact decimals, texts as lists of code points, so that the
# listing is plain ASCII whatever the labels hold.
createFolder: folder$ + "/listings"
@listAll: folder$, "*.TextGrid"
if corpus$ <> ""
  @listAll: corpus$, "*_binary_*.TextGrid"
endif

procedure listAll: .dir$, .pattern$
  .files = Create Strings as file list: "files", .dir$ + "/" + .pattern$
  .n = Get number of strings
  for .f to .n
    selectObject: .files
    .name$ = Get string: .f
    @listing: .dir$ + "/" + .name$, folder$ + "/listings/" + .name$ - ".TextGrid" + ".tsv"
  endfor
  removeObject: .files
endproc

procedure listing: .in$, .out$
  .tg = Read from file: .in$
  .xmin = Get start time
  .xmax = Get end time
  .nt = Get number of tiers
  writeFileLine: .out$, "grid", tab$, string$ (.xmin), tab$, string$ (.xmax), tab$, .nt
  for .t to .nt
    .name$ = Get tier name: .t
    .isInterval = Is interval tier: .t
    if .isInterval
      .class$ = "IntervalTier"
      .n = Get number of intervals: .t
    else
      .class$ = "TextTier"
      .n = Get number of points: .t
    endif
    @codes: .name$
    appendFileLine: .out$, "tier", tab$, .t, tab$, .class$, tab$, .n, tab$, codes.out$
    for .i to .n
      if .isInterval
        .start = Get start time of interval: .t, .i
        .end = Get end time of interval: .t, .i
        .label$ = Get label of interval: .t, .i
      else
        .start = Get time of point: .t, .i
        .end = .start
        .label$ = Get label of point: .t, .i
      endif
      @codes: .label$
      appendFileLine: .out$, "item", tab$, .t, tab$, .i, tab$, string$ (.start), tab$,
      ... string$ (.end), tab$, codes.out$
    endfor
  endfor
  removeObject: .tg
endproc

procedure codes: .text$
  .out$ = ""
  for .k to length (.text$)
    if .k > 1
      .out$ = .out$ + " "
    endif
    .out$ = .out$ + string$ (unicode (mid$ (.text$, .k, 1)))
  endfor
endproc
