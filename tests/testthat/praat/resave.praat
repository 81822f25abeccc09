# resave.praat: reads TextGrid files and saves each in every format Praat
# writes, under every text writing preference; the reference for tg_write().
#
#   praat --no-pref-files --run tests/testthat/praat/resave.praat list.txt /out/folder
#
# The list file names one TextGrid per line (absolute paths, UTF-8). File k
# is saved as k-FORMAT-ENCODING.TextGrid into the folder, FORMAT one of long,
# short, chrono and binary, ENCODING one of utf8, utf16, ascii and latin1 for
# the preferences "UTF-8", "UTF-16", "try ASCII, then UTF-16" and "try ISO
# Latin-1, then UTF-16". A file Praat cannot read is skipped: nothing is
# saved for it, and its number is printed.

form Save TextGrids again
	sentence List
	sentence Folder
endform

encodings$ [1] = "utf8"
preferences$ [1] = "UTF-8"
encodings$ [2] = "utf16"
preferences$ [2] = "UTF-16"
encodings$ [3] = "ascii"
preferences$ [3] = "try ASCII, then UTF-16"
encodings$ [4] = "latin1"
preferences$ [4] = "try ISO Latin-1, then UTF-16"

folder$ = folder$ + "/"
files = Read Strings from raw text file: list$
n = Get number of strings
for i to n
	selectObject: files
	path$ = Get string: i
	# A failed read leaves the list selected.
	nocheck Read from file: path$
	grid = selected ()
	if grid = files
		appendInfoLine: "unreadable", tab$, i
	else
		for ienc to 4
			Text writing preferences: preferences$ [ienc]
			base$ = folder$ + string$ (i) + "-"
			tail$ = "-" + encodings$ [ienc] + ".TextGrid"
			Save as text file: base$ + "long" + tail$
			Save as short text file: base$ + "short" + tail$
			Save as chronological text file: base$ + "chrono" + tail$
			if ienc = 1
				Save as binary file: base$ + "binary.TextGrid"
			endif
		endfor
		removeObject: grid
	endif
endfor
removeObject: files
Text writing preferences: "try ISO Latin-1, then UTF-16"
