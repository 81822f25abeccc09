# dump-many.praat: dump.praat for many files in one Praat run.
#
#   praat --no-pref-files --run tests/testthat/praat/dump-many.praat /path/list.txt
#
# The list is a text file with one TextGrid path per line (absolute, or
# relative to the folder Praat was started in). For every path, in list
# order, stdout gets the line
#   file  path
# followed by exactly what dump.praat prints for that file (the lines grid,
# tier and item, in the same format; see dump.praat). A file that Praat cannot
# read as a TextGrid gets its file line and nothing else: no grid line. Praat's
# error message is not shown. (A file Praat crashes on ends the whole run.)
#
# Starting Praat costs a fraction of a second, so tests that compare many
# files use this script instead of running dump.praat once per file.

form Dump many TextGrids
	sentence List
endform

@absolute: list$
paths = Read Strings from raw text file: absolute.result$
npaths = Get number of strings
for ipath to npaths
	selectObject: paths
	path$ = Get string: ipath
	@absolute: path$
	path$ = absolute.result$
	@escape: path$
	appendInfoLine: "file", tab$, escape.result$
	# Select nothing, so that after a failed read no TextGrid is selected.
	selectObject: paths
	minusObject: paths
	nocheck Read from file: path$
	if numberOfSelected () = 1 and numberOfSelected ("TextGrid") = 1
		tg = selected ("TextGrid")
		@dump: tg
		removeObject: tg
	elsif numberOfSelected () > 0
		Remove
	endif
endfor
removeObject: paths

# The lines of dump.praat for the TextGrid with id .tg.
procedure dump: .tg
	selectObject: .tg
	.ntiers = Get number of tiers
	.xmin = Get start time
	.xmax = Get end time
	appendInfoLine: "grid", tab$, .xmin, tab$, .xmax, tab$, .ntiers
	for .itier to .ntiers
		selectObject: .tg
		.name$ = Get tier name: .itier
		.isInterval = Is interval tier: .itier
		if .isInterval
			.class$ = "IntervalTier"
			.size = Get number of intervals: .itier
		else
			.class$ = "TextTier"
			.size = Get number of points: .itier
		endif
		# The tier's own time domain, as in dump.praat.
		.tier = Extract tier: .itier
		.single = Into TextGrid
		.txmin = Get start time
		.txmax = Get end time
		removeObject: .tier, .single
		selectObject: .tg
		@escape: .name$
		appendInfoLine: "tier", tab$, .itier, tab$, .class$, tab$, escape.result$, tab$,
		... .txmin, tab$, .txmax, tab$, .size
		for .i to .size
			if .isInterval
				.a = Get start time of interval: .itier, .i
				.b = Get end time of interval: .itier, .i
				.label$ = Get label of interval: .itier, .i
			else
				.a = Get time of point: .itier, .i
				.b = .a
				.label$ = Get label of point: .itier, .i
			endif
			@escape: .label$
			appendInfoLine: "item", tab$, .itier, tab$, .i, tab$, .a, tab$, .b, tab$, escape.result$
		endfor
	endfor
endproc

procedure escape: .s$
	.s$ = replace$ (.s$, "\", "\\", 0)
	.s$ = replace$ (.s$, tab$, "\t", 0)
	.s$ = replace$ (.s$, newline$, "\n", 0)
	.s$ = replace$ (.s$, unicode$ (13), "\r", 0)
	.result$ = .s$
endproc

procedure absolute: .path$
	.result$ = .path$
	if left$ (.path$, 1) <> "/"
		.result$ = shellDirectory$ + "/" + .path$
	endif
endproc
