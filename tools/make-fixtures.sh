#!/bin/bash
# Regenerates tests/testthat/fixtures/*.TextGrid and inst/extdata/*.TextGrid.
#
#   bash tools/make-fixtures.sh
#
# Needs praat (6.3.07 made the committed files), python3 and iconv. Praat writes
# the base files (tools/fixtures.praat); this script derives the variants Praat
# cannot write itself: other encodings and line ends, hand-edited layouts and
# the malformed files. Every derived file is made from a Praat-written one by a
# replacement that must match exactly once, so a change in Praat's output
# stops the script instead of producing a silently different fixture.
#
# At the end it runs tests/testthat/praat/dump.praat on every fixture and
# stores what Praat read in tests/testthat/fixtures/praat/: NAME.tsv for a file
# Praat reads, NAME.err (Praat's error lines) for one it refuses.
set -euo pipefail

cd "$(dirname "$0")/.."
FIX=tests/testthat/fixtures
EX=inst/extdata
mkdir -p "$FIX" "$EX" "$FIX/praat"

# Only the files this script makes: others keep fixtures in this folder too.
mine() {
  ls "$FIX"/{rich,latin1,small,malformed}-*.TextGrid \
    "$FIX"/{interval-tier-size-0,tiers-absent}.TextGrid \
    "$EX"/example*.TextGrid 2>/dev/null || true
}
rm -f $(mine) "$FIX"/praat/*.tsv "$FIX"/praat/*.err
praat --no-pref-files --run tools/fixtures.praat "$FIX" "$EX"

python3 - "$FIX" <<'PY'
import sys, os

fix = sys.argv[1]

def read(name):
    with open(os.path.join(fix, name), 'rb') as f:
        return f.read()

def write(name, data):
    with open(os.path.join(fix, name), 'wb') as f:
        f.write(data)

def once(data, old, new):
    # Replaces the single occurrence of old; anything else is an error.
    n = data.count(old)
    if n != 1:
        raise SystemExit(f'expected one {old!r}, found {n}')
    return data.replace(old, new)

rich = read('rich-long-utf8.TextGrid')
short = read('rich-short-utf8.TextGrid')
small = read('small-long.TextGrid')

# Encodings and line ends of the long text file.
write('rich-long-utf16le.TextGrid', b'\xff\xfe' + rich.decode('utf-8').encode('utf-16-le'))
write('rich-long-utf8-bom.TextGrid', b'\xef\xbb\xbf' + rich)
write('rich-long-crlf.TextGrid', rich.replace(b'\n', b'\r\n'))
write('rich-long-cr.TextGrid', rich.replace(b'\n', b'\r'))
assert rich.endswith(b'\n')
write('rich-long-no-final-newline.TextGrid', rich[:-1])

# Other headers on the short text file.
header = b'File type = "ooTextFile"\nObject class = "TextGrid"\n'
assert short.startswith(header)
body = short[len(header):]
write('rich-short-old-header.TextGrid', b'File type = "ooTextFile short"\n"TextGrid"\n' + body)
write('rich-short-bare-header.TextGrid', b'"ooTextFile"\n"TextGrid"\n' + body)

# The rich grid by hand: other whitespace, other or no words before the
# values, several values on a line, and "!" comments to the end of a line.
# Praat reads it to the same grid as rich-long-utf8.TextGrid.
free = '''File type = "ooTextFile"   ! a header like any other
Object class = "TextGrid"
! the grid's time domain
start 0\tend 2.5
tiers? <exists>  count: 5
item []:
\titem[1]: class = "IntervalTier"  name = "words"
\t\tdomain 0 2.5   intervals: size = 7
\t\t[1] 0 5e-05 ""   ! an empty label
\t\t[2]
\t\t\tfrom 5e-05
\t\t\tto 0.3333333333333333
\t\t\ttext = "say ""hi"""
\t\t[3] 0.3333333333333333 0.8 "two
lines"
\t\tintervals [4]  xmin= 0.8 xmax= 1.2 text= "caf\u00e9"
\t\tintervals [5]:
  xmin = 1.2
  xmax = 1.6
  text = "\u0259"
\t\t1.6 2.1 "\u8a9e"
\t\t2.1 2.5 "end"
\titem [2]: "TextTier" "tones" 0 2.5
\t\tpoints: size = 3
\t\tpoints [1]: number = 0.5 mark = "H*"
\t\tpoints [2]: time 1.4 mark "L-L%"
\t\tpoints [3]: 2.2 ""
\titem [3]: "TextTier" "empty" 0 2.5 0   ! no points
\titem [4]: "IntervalTier" "two words" 0 2.5 2 0 1.25 "a b" 1.25 2.5 ""
\titem [5]: "IntervalTier"
"words" 0 2.5 2
0 1 "x"
1 2.5 "y"
'''
write('rich-free-layout.TextGrid', free.encode('utf-8'))

# An interval tier stored without intervals, as other programs write it.
write('interval-tier-size-0.TextGrid', b'''File type = "ooTextFile"
Object class = "TextGrid"

xmin = 0 
xmax = 2 
tiers? <exists> 
size = 2 
item []: 
    item [1]:
        class = "IntervalTier" 
        name = "none" 
        xmin = 0.5 
        xmax = 1.5 
        intervals: size = 0 
    item [2]:
        class = "IntervalTier" 
        name = "one" 
        xmin = 0 
        xmax = 2 
        intervals: size = 1 
        intervals [1]:
            xmin = 0 
            xmax = 2 
            text = "a" 
''')

# "tiers? <absent>": a grid without tiers.
write('tiers-absent.TextGrid', b'''File type = "ooTextFile"
Object class = "TextGrid"

xmin = 0 
xmax = 1 
tiers? <absent> 
''')

# Malformed files: small-long.TextGrid with one fault each.
cut = lambda data, marker: data[:data.index(marker) + len(marker)]
bad = {
    'truncated-in-number': cut(small, b'xmax = 0.3'),
    'truncated-in-string': cut(small, b'text = "a'),
    'truncated-between-items': cut(small, b'text = "ab" \n'),
    'string-trailing-chars': once(small, b'"ab"', b'"a"b'),
    'string-for-number': once(small, b'xmax = 0.35', b'xmax = "0.35"'),
    'flag-for-count': once(small, b'intervals: size = 2', b'intervals: size = <exists>'),
    'interval-xmin-gt-xmax': once(small, b'xmin = 0.35 \n            xmax = 1',
                                  b'xmin = 1 \n            xmax = 0.35'),
    'tier-xmin-gt-xmax': once(small, b'xmin = 0 \n        xmax = 1 ',
                              b'xmin = 1 \n        xmax = 0 '),
    'grid-xmin-gt-xmax': once(small, b'xmin = 0 \nxmax = 1 ', b'xmin = 1 \nxmax = 0 '),
    'size-too-large': once(small, b'intervals: size = 2', b'intervals: size = 3'),
    'unterminated-string': once(small, b'text = "ab"', b'text = "ab'),
    'dot-number': once(small, b'xmax = 0.35', b'xmax = .35'),
    'number-letters': once(small, b'xmax = 0.35', b'xmax = 0.35abc'),
    'tier-class': once(small, b'"IntervalTier"', b'"IntervalTeir"'),
}
for what, data in bad.items():
    write(f'malformed-{what}.TextGrid', data)

binary = read('rich-binary.TextGrid')
write('malformed-binary-truncated.TextGrid', cut(binary, b'say "h'))
PY

# What Praat reads from every fixture and example.
for f in $(mine); do
  name=$(basename "$f" .TextGrid)
  [ "$(dirname "$f")" = "$EX" ] && name="example-data-$name"
  status=0
  praat --no-pref-files --run tests/testthat/praat/dump.praat "$f" \
    >"$FIX/praat/$name.tsv" 2>"$FIX/praat/$name.stderr" || status=$?
  if [ "$status" = 0 ]; then
    rm "$FIX/praat/$name.stderr"
  else
    # Praat's own message, without the lines about the dump script and with
    # the path relative to the repository.
    sed -n '/^Script line /q; p' "$FIX/praat/$name.stderr" \
      | sed "s|$PWD/||g" >"$FIX/praat/$name.err"
    echo "exit status $status" >>"$FIX/praat/$name.err"
    rm "$FIX/praat/$name.tsv" "$FIX/praat/$name.stderr"
  fi
done
echo "fixtures written to $FIX and $EX"
