# dump.praat: prints everything Praat reads from one TextGrid file.
#
#   praat --no-pref-files --run tests/testthat/praat/dump.praat /path/file.TextGrid
#
# Output goes to stdout as UTF-8, one tab-separated line per item:
#   grid  xmin  xmax  ntiers
#   tier  number  class  name  xmin  xmax  size
#   item  tier  index  xmin  xmax  label      (a point has xmin = xmax = its time)
# "size" is the number of intervals or points of the tier.
#
# Numbers are printed with Praat's own conversion, which tries 15, 16 and then
# 17 significant digits and keeps the first that reads back as the same double,
# so every finite value is printed without loss ("0.30000000000000004", "5e-05",
# "0.3333333333333333", "-0").
#
# Tier names and labels are escaped so that each item stays on one line:
# a backslash becomes \\, a tab \t, a line feed \n and a carriage return \r.
#
# A relative path is taken from the folder Praat was started in.
#
# If the file cannot be read, nothing is printed to stdout; Praat prints its
# error to stderr and exits with status 255. stderr then starts with Praat's
# message and the chain of what was being read, e.g.
#   Error: Character b following quote (line 18). End of string or undoubled quote?
#   String "text" not read.
#   IntervalTier not read.
#   TextGrid not read.
#   Data not read from text file “/abs/path/file.TextGrid”.
# followed by four lines about this script ("Script line N not performed or
# completed:" ...). A file Praat crashes on (tiers? <absent>) gives exit
# status 139 and no output. Warnings, such as "Warning: Ignored 1 null bytes
# in text file “...”.", go to stderr with exit status 0, so judge success by
# the exit status, not by an empty stderr.

form Dump a TextGrid
	sentence Path
endform

# Praat resolves a relative path against the script's folder, so make it
# relative to the folder Praat was started from instead.
if left$ (path$, 1) <> "/"
	path$ = shellDirectory$ + "/" + path$
endif
tg = Read from file: path$
if not selected ("TextGrid")
	exitScript: "Not a TextGrid: ", path$
endif
ntiers = Get number of tiers
xmin = Get start time
xmax = Get end time
writeInfoLine: "grid", tab$, xmin, tab$, xmax, tab$, ntiers

for itier to ntiers
	selectObject: tg
	name$ = Get tier name: itier
	isInterval = Is interval tier: itier
	if isInterval
		class$ = "IntervalTier"
		size = Get number of intervals: itier
	else
		class$ = "TextTier"
		size = Get number of points: itier
	endif
	# The tier's own time domain: a one-tier TextGrid made from the extracted
	# tier takes over the tier's xmin and xmax.
	tier = Extract tier: itier
	single = Into TextGrid
	txmin = Get start time
	txmax = Get end time
	removeObject: tier, single
	selectObject: tg
	@escape: name$
	appendInfoLine: "tier", tab$, itier, tab$, class$, tab$, escape.result$, tab$,
	... txmin, tab$, txmax, tab$, size
	for i to size
		if isInterval
			a = Get start time of interval: itier, i
			b = Get end time of interval: itier, i
			label$ = Get label of interval: itier, i
		else
			a = Get time of point: itier, i
			b = a
			label$ = Get label of point: itier, i
		endif
		@escape: label$
		appendInfoLine: "item", tab$, itier, tab$, i, tab$, a, tab$, b, tab$, escape.result$
	endfor
endfor
removeObject: tg

procedure escape: .s$
	.s$ = replace$ (.s$, "\", "\\", 0)
	.s$ = replace$ (.s$, tab$, "\t", 0)
	.s$ = replace$ (.s$, newline$, "\n", 0)
	.s$ = replace$ (.s$, unicode$ (13), "\r", 0)
	.result$ = .s$
endproc
