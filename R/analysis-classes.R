# The classes of Praat's analyses that praat_read() reads, each a
# description of its fields that the one reader of R/analysis-layout.R
# interprets: adding a class is adding an entry here.

# A class is a list of
#   class:   the object class as Praat writes it (with its version);
#   header:  the fields before the rows, by name, each with its type in the
#            binary format ("r64" a double, "i32" and "i16" whole numbers);
#   rows:    list(name, count, fields, time): the repeated rows (frames or
#            points), `count` the header field (or fields, multiplied)
#            that says how many there are, `fields` their own fields;
#            `time` the field that holds a row's time, or NULL for frames
#            (whose time is x1 + (frame - 1) * dx);
#   inner:   NULL, or list(name, count, fields, width) of a group repeated
#            inside each row (a frame's candidates or formants), `count`
#            the row's field that says how many; `width` how many of them
#            become columns: a number, or the header field that says so;
#   columns: the value columns of the table, named, each a field of the
#            rows or of `inner` (with a `width` other than 1 the name gets
#            the number: F1, F2, ...);
#   undefined: for some columns, a function(values, header) giving TRUE
#            where Praat takes the value as undefined (NA in the table);
#   first:   for `count`s over several fields, how many of the rows make
#            the table (the first row of a matrix: Praat's z [1] [...]).
#
# Field names are Praat's (they stand in the long text format), and the
# messages name them.
# The header of Praat's matrices (Intensity, Harmonicity): a time domain
# sampled in nx frames, ny rows.
matrix_header <- c(xmin = "r64", xmax = "r64", nx = "i32", dx = "r64", x1 = "r64", ymin = "r64", ymax = "r64",
                   ny = "i32", dy = "r64", y1 = "r64")

# A tier of points with a value each (PitchTier, IntensityTier, ...): its
# values in the column `column`.
value_tier_class_ <- function(class, column) {
  list(
    class = class,
    header = c(xmin = "r64", xmax = "r64", size = "i32"),
    rows = list(name = "point", count = "size", fields = c(number = "r64", value = "r64"), time = "number"),
    columns = structure("value", names = column)
  )
}

analysis_classes <- list(
  Pitch = list(
    class = "Pitch 1",
    header = c(xmin = "r64", xmax = "r64", nx = "i32", dx = "r64", x1 = "r64", ceiling = "r64",
               maxnCandidates = "i16"),
    rows = list(name = "frame", count = "nx", fields = c(intensity = "r64", nCandidates = "i32")),
    inner = list(name = "candidate", count = "nCandidates", fields = c(frequency = "r64", strength = "r64"),
                 width = 1),
    columns = c(f0 = "frequency", strength = "strength", intensity = "intensity"),
    # the first candidate is the path Praat chose: unvoiced where its
    # frequency is 0 or not below the ceiling
    undefined = list(f0 = function(f, header) !(f > 0 & f < header$ceiling))
  ),
  Formant = list(
    class = "Formant 2",
    header = c(xmin = "r64", xmax = "r64", nx = "i32", dx = "r64", x1 = "r64", maxnFormants = "i16"),
    rows = list(name = "frame", count = "nx", fields = c(intensity = "r64", numberOfFormants = "i16")),
    inner = list(name = "formant", count = "numberOfFormants", fields = c(frequency = "r64", bandwidth = "r64"),
                 width = "maxnFormants"),
    columns = c(intensity = "intensity", F = "frequency", B = "bandwidth")
  ),
  Intensity = list(
    class = "Intensity 2",
    header = matrix_header,
    rows = list(name = "frame", count = c("ny", "nx"), fields = c(z = "r64")),
    first = "nx",
    columns = c(intensity = "z")
  ),
  Harmonicity = list(
    class = "Harmonicity 2",
    header = matrix_header,
    rows = list(name = "frame", count = c("ny", "nx"), fields = c(z = "r64")),
    first = "nx",
    columns = c(hnr = "z"),
    # Praat's value for frames without a periodic signal
    undefined = list(hnr = function(h, header) h == -200)
  ),
  PitchTier = value_tier_class_("PitchTier", "f0"),
  IntensityTier = value_tier_class_("IntensityTier", "intensity"),
  DurationTier = value_tier_class_("DurationTier", "value"),
  AmplitudeTier = value_tier_class_("AmplitudeTier", "value"),
  PointProcess = list(
    class = "PointProcess",
    header = c(xmin = "r64", xmax = "r64", nt = "i32"),
    rows = list(name = "point", count = "nt", fields = c(t = "r64"), time = "t"),
    columns = character()
  )
)

# Bytes of each field type in the binary format.
binary_field_bytes <- c(r64 = 8L, i32 = 4L, i16 = 2L)

# The file name extensions of the classes (as Praat names its files).
analysis_extensions <- names(analysis_classes)
