# random.praat: builds TextGrids from an instruction file and saves each in
# every format Praat writes, under every text writing preference.
#
#   praat --no-pref-files --run tests/testthat/praat/random.praat instructions.txt /out/folder
#
# Praat's random numbers cannot be seeded, so the random content is made in R
# (tests/testthat/helper-praat.R) and handed over in the instruction file: one
# instruction per line, fields separated by tabs, all of it ASCII.
#
#   tier      XMIN  XMAX  CLASS   start a new tier, CLASS "IntervalTier" or
#                                 "TextTier", with its own time domain
#   name      CODES               name the current tier
#   boundary  TIME                insert a boundary into the current tier
#   text      I  CODES            set the text of interval I
#   point     TIME  CODES         insert a point with a text
#   save      NAME                merge the tiers made since the last save
#                                 into one TextGrid (in order; its domain is
#                                 the union of theirs) and write it 12 times
#
# Times are decimal numbers, given with 17 significant digits so that they
# stand for one double exactly. A text (CODES) is the list of its Unicode
# code points in decimal, separated by spaces, empty for the empty text; so
# quotes, tabs, line breaks and any other character travel safely.
#
# `save` writes NAME-FORMAT-ENCODING.TextGrid into the folder, FORMAT one of
# long (Save as text file), short (Save as short text file), chrono (Save as
# chronological text file) and binary (Save as binary file), ENCODING one of
# utf8, utf16 and latin1 for the text writing preferences "UTF-8", "UTF-16"
# and "try ISO Latin-1, then UTF-16". (The binary format does not depend on
# the preference; it is written under each anyway.)
#
# Relative paths are taken from the folder Praat was started in.

form Build TextGrids
	sentence Instructions
	sentence Folder
endform

@absolute: instructions$
instructions$ = absolute.result$
@absolute: folder$
folder$ = absolute.result$ + "/"

encodings$ [1] = "utf8"
preferences$ [1] = "UTF-8"
encodings$ [2] = "utf16"
preferences$ [2] = "UTF-16"
encodings$ [3] = "latin1"
preferences$ [3] = "try ISO Latin-1, then UTF-16"

lines = Read Strings from raw text file: instructions$
nlines = Get number of strings
ntiers = 0
for iline to nlines
	selectObject: lines
	line$ = Get string: iline
	@split: line$
	command$ = split.field$ [1]
	if command$ = "tier"
		if split.field$ [4] = "TextTier"
			points$ = "t"
		elsif split.field$ [4] = "IntervalTier"
			points$ = ""
		else
			exitScript: "Line ", iline, ": unknown tier class ", split.field$ [4]
		endif
		ntiers += 1
		tier [ntiers] = Create TextGrid: number (split.field$ [2]), number (split.field$ [3]), "t", points$
	elsif command$ = "name"
		@decode: split.field$ [2]
		selectObject: tier [ntiers]
		Set tier name: 1, decode.result$
	elsif command$ = "boundary"
		selectObject: tier [ntiers]
		Insert boundary: 1, number (split.field$ [2])
	elsif command$ = "text"
		@decode: split.field$ [3]
		selectObject: tier [ntiers]
		Set interval text: 1, number (split.field$ [2]), decode.result$
	elsif command$ = "point"
		@decode: split.field$ [3]
		selectObject: tier [ntiers]
		Insert point: 1, number (split.field$ [2]), decode.result$
	elsif command$ = "save"
		if ntiers = 0
			exitScript: "Line ", iline, ": nothing to save"
		endif
		selectObject: tier [1]
		for itier from 2 to ntiers
			plusObject: tier [itier]
		endfor
		grid = Merge
		base$ = folder$ + split.field$ [2]
		for ienc to 3
			Text writing preferences: preferences$ [ienc]
			tail$ = "-" + encodings$ [ienc] + ".TextGrid"
			Save as text file: base$ + "-long" + tail$
			Save as short text file: base$ + "-short" + tail$
			Save as chronological text file: base$ + "-chrono" + tail$
			Save as binary file: base$ + "-binary" + tail$
		endfor
		removeObject: grid
		for itier to ntiers
			removeObject: tier [itier]
		endfor
		ntiers = 0
	elsif command$ <> ""
		exitScript: "Line ", iline, ": unknown instruction ", command$
	endif
endfor
removeObject: lines
# Leave the preference as a fresh Praat has it.
Text writing preferences: "try ISO Latin-1, then UTF-16"

# Cuts .line$ at its tabs into .field$ [1 .. .n].
procedure split: .line$
	.n = 0
	.rest$ = .line$
	repeat
		.n += 1
		.tab = index (.rest$, tab$)
		if .tab = 0
			.field$ [.n] = .rest$
		else
			.field$ [.n] = left$ (.rest$, .tab - 1)
			.rest$ = mid$ (.rest$, .tab + 1, length (.rest$))
		endif
	until .tab = 0
	# Fields the line does not have are empty (an empty text at the end).
	for .i from .n + 1 to 4
		.field$ [.i] = ""
	endfor
endproc

# The text whose code points are listed in .codes$ ("104 105" is "hi").
procedure decode: .codes$
	.result$ = ""
	.rest$ = .codes$
	while .rest$ <> ""
		.space = index (.rest$, " ")
		if .space = 0
			.code$ = .rest$
			.rest$ = ""
		else
			.code$ = left$ (.rest$, .space - 1)
			.rest$ = mid$ (.rest$, .space + 1, length (.rest$))
		endif
		.result$ = .result$ + unicode$ (number (.code$))
	endwhile
endproc

procedure absolute: .path$
	.result$ = .path$
	if left$ (.path$, 1) <> "/"
		.result$ = shellDirectory$ + "/" + .path$
	endif
endproc
