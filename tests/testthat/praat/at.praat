# at.praat: Praat's "Get interval at time" for many times in many TextGrids.
#
#   praat --no-pref-files --run tests/testthat/praat/at.praat /path/queries.txt
#
# The query file has one instruction per line, fields separated by tabs:
#
#   file  PATH         read the TextGrid at PATH (absolute, or relative to
#                      the folder Praat was started in) for the lines below
#   at    TIER  TIME   print the number of the interval of tier TIER that
#                      holds TIME, as "Get interval at time" answers (0 for
#                      none)
#
# TIME is a decimal number with 17 significant digits, which stands for one
# double exactly. stdout gets one line per "at" line, in order.

form Get interval at time
	sentence Queries
endform

@absolute: queries$
lines = Read Strings from raw text file: absolute.result$
nlines = Get number of strings
tg = 0
for iline to nlines
	selectObject: lines
	line$ = Get string: iline
	tab1 = index (line$, tab$)
	command$ = left$ (line$, tab1 - 1)
	rest$ = mid$ (line$, tab1 + 1, length (line$))
	if command$ = "file"
		if tg
			removeObject: tg
		endif
		@absolute: rest$
		tg = Read from file: absolute.result$
	elsif command$ = "at"
		tab2 = index (rest$, tab$)
		tier = number (left$ (rest$, tab2 - 1))
		time = number (mid$ (rest$, tab2 + 1, length (rest$)))
		selectObject: tg
		interval = Get interval at time: tier, time
		appendInfoLine: interval
	else
		exitScript: "Line ", iline, ": unknown instruction ", command$
	endif
endfor
if tg
	removeObject: tg
endif
removeObject: lines

procedure absolute: .path$
	.result$ = .path$
	if left$ (.path$, 1) <> "/"
		.result$ = shellDirectory$ + "/" + .path$
	endif
endproc
