# fixtures.praat: writes the TextGrid fixtures that Praat itself can make.
#
#   praat --no-pref-files --run tools/fixtures.praat tests/testthat/fixtures inst/extdata
#
# tools/make-fixtures.sh runs this script and then derives the byte-level
# variants (other encodings, line ends, hand-edited layouts, malformed files).
# The file names written here are listed in tests/testthat/fixtures/README.md.

form Write the fixtures
	sentence Fixtures tests/testthat/fixtures
	sentence Examples inst/extdata
endform

# Praat resolves relative paths against the script's folder; make them
# relative to the folder Praat was started from.
@absolute: fixtures$
fix$ = absolute.result$ + "/"
@absolute: examples$
ex$ = absolute.result$ + "/"

# The "rich" grid: every kind of content the reader has to get right.
@rich: "café", "ə", "語"
rich = selected ("TextGrid")
Text writing preferences: "UTF-8"
Save as text file: fix$ + "rich-long-utf8.TextGrid"
Save as short text file: fix$ + "rich-short-utf8.TextGrid"
Save as chronological text file: fix$ + "rich-chrono-utf8.TextGrid"
Save as binary file: fix$ + "rich-binary.TextGrid"
Text writing preferences: "UTF-16"
Save as text file: fix$ + "rich-long-utf16be.TextGrid"
Save as short text file: fix$ + "rich-short-utf16be.TextGrid"
Save as chronological text file: fix$ + "rich-chrono-utf16be.TextGrid"
Text writing preferences: "try ISO Latin-1, then UTF-16"
removeObject: rich

# The same grid with only Latin-1 letters, so that the Latin-1 preference
# really writes Latin-1.
@rich: "café", "ñ", "ü"
latin = selected ("TextGrid")
Text writing preferences: "try ISO Latin-1, then UTF-16"
Save as text file: fix$ + "latin1-long.TextGrid"
Save as short text file: fix$ + "latin1-short.TextGrid"
Save as chronological text file: fix$ + "latin1-chrono.TextGrid"
Save as binary file: fix$ + "latin1-binary.TextGrid"
removeObject: latin

# A small grid (one interval tier, two intervals) from which
# tools/make-fixtures.sh derives the malformed files, one fault each.
Create TextGrid: 0, 1, "words", ""
Insert boundary: 1, 0.35
Set interval text: 1, 1, "ab"
Set interval text: 1, 2, "cd"
small = selected ("TextGrid")
Text writing preferences: "UTF-8"
Save as text file: fix$ + "small-long.TextGrid"
removeObject: small

# The package's examples: a short English utterance with words, IPA phones
# and intonation tones.
@example
example = selected ("TextGrid")
Text writing preferences: "UTF-8"
Save as text file: ex$ + "example.TextGrid"
Save as short text file: ex$ + "example-short.TextGrid"
Text writing preferences: "UTF-16"
Save as text file: ex$ + "example-utf16.TextGrid"
removeObject: example

# Leave the preference as a fresh Praat has it.
Text writing preferences: "try ISO Latin-1, then UTF-16"

procedure rich: .e$, .schwa$, .cjk$
	Create TextGrid: 0, 2.5, "words tones empty tmp words", "tones empty"
	# Tier 1: an empty label, a doubled quote, a label over two lines,
	# non-ASCII labels, a boundary at 5e-05 and one at 1/3 (16 digits).
	Insert boundary: 1, 0.00005
	Insert boundary: 1, 1/3
	Insert boundary: 1, 0.8
	Insert boundary: 1, 1.2
	Insert boundary: 1, 1.6
	Insert boundary: 1, 2.1
	Set interval text: 1, 2, "say ""hi"""
	Set interval text: 1, 3, "two" + newline$ + "lines"
	Set interval text: 1, 4, .e$
	Set interval text: 1, 5, .schwa$
	Set interval text: 1, 6, .cjk$
	Set interval text: 1, 7, "end"
	# Tier 2: points, the last one with an empty label.
	Insert point: 2, 0.5, "H*"
	Insert point: 2, 1.4, "L-L%"
	Insert point: 2, 2.2, ""
	# Tier 3 stays an empty point tier.
	# Tier 4: a name with a space.
	Set tier name: 4, "two words"
	Insert boundary: 4, 1.25
	Set interval text: 4, 1, "a b"
	# Tier 5 has the same name as tier 1.
	Insert boundary: 5, 1
	Set interval text: 5, 1, "x"
	Set interval text: 5, 2, "y"
endproc

procedure example
	Create TextGrid: 0, 1.62, "words phones tones", "tones"
	.w$ = "0.12 she 0.41 sells 0.83 sea 1.12 shells 1.54"
	.p$ = "0.12 ʃ 0.25 iː 0.41 s 0.52 ɛ 0.66 l 0.74 z 0.83 s 0.97 iː 1.12 ʃ 1.24 ɛ 1.37 l 1.45 z 1.54"
	@fill: 1, .w$
	@fill: 2, .p$
	Insert point: 3, 0.58, "H*"
	Insert point: 3, 1.0, "!H*"
	Insert point: 3, 1.5, "L-L%"
endproc

# Fills an interval tier from "t0 label t1 label t2 ... tn": a boundary at
# every time, the label on the interval that starts there.
procedure fill: .tier, .times$
	.rest$ = .times$ + " "
	.first = 1
	while .rest$ <> ""
		.sp = index (.rest$, " ")
		.time = number (left$ (.rest$, .sp - 1))
		.rest$ = mid$ (.rest$, .sp + 1, length (.rest$))
		Insert boundary: .tier, .time
		if .rest$ <> ""
			.sp = index (.rest$, " ")
			.label$ = left$ (.rest$, .sp - 1)
			.rest$ = mid$ (.rest$, .sp + 1, length (.rest$))
			.i = Get interval at time: .tier, .time
			Set interval text: .tier, .i, .label$
		endif
	endwhile
endproc

procedure absolute: .path$
	.result$ = .path$
	if left$ (.path$, 1) <> "/"
		.result$ = shellDirectory$ + "/" + .path$
	endif
endproc
