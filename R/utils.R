# Conditions and argument checks shared by the readers.

# Signals an error of class `pelmora_error` (and any subclasses in `class`).
# Extra fields (such as `file`) travel in the condition object.
pelmora_abort <- function(message, class = NULL, ..., call = NULL) {
  cnd <- structure(
    list(message = message, call = call, ...),
    class = c(class, "pelmora_error", "error", "condition")
  )
  stop(cnd)
}

# Signals a warning of class `pelmora_warning` (and any subclasses in
# `class`), without a call.
pelmora_warn <- function(message, class = NULL, ...) {
  cnd <- structure(
    list(message = message, call = NULL, ...),
    class = c(class, "pelmora_warning", "warning", "condition")
  )
  warning(cnd)
}

# A file (or text) that is not a TextGrid pelmora can read. `where` names the
# place ("line 12", "byte 301", "tier 2 \"words\", interval 3"), `what` says
# what was expected and what was found, in one sentence without a full stop.
# `line` (when the place has one) travels in the condition, for
# tg_problems().
abort_format <- function(file, where, what, line = NA_integer_) {
  where <- where[nzchar(where)]
  message <- paste(c(file, where, what), collapse = ": ")
  pelmora_abort(message, class = "pelmora_error_format", file = file, line = as.integer(line))
}

`%||%` <- function(x, y) if (is.null(x)) y else x

# A string shown inside a message: quoted, control characters escaped and cut
# to a readable length.
# A string that begins with a quote is shown as it stands.
quote_found <- function(x, width = 40L) {
  if (is.na(x)) return("NA")
  if (nchar(x, type = "chars", allowNA = TRUE) > width) {
    x <- paste0(substr(x, 1L, width), "...")
  }
  if (startsWith(x, "\"")) encodeString(x) else encodeString(x, quote = "\"")
}
