#!/usr/bin/env bash
# `make asan`: builds pelmora with gcc's AddressSanitizer + UndefinedBehaviorSanitizer
# into ./lib-asan and runs the whole test suite under them, leak checking on.
# Exits non-zero on any test failure or any sanitizer report.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
lib=$root/lib-asan

# gcc ships its ASan runtime with libgcc-12-dev; install it only when missing.
libasan=$(gcc -print-file-name=libasan.so)
if [ ! -e "$libasan" ]; then
  [ "$(id -u)" = 0 ] || { echo "asan: libasan.so missing and not root to install it" >&2; exit 1; }
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq g++ libasan8 >/dev/null
  libasan=$(gcc -print-file-name=libasan.so)
fi

# Build from a copy of the sources into a fresh $lib.
source "$root/tools/build-copy.sh"
echo "asan: building into $lib"
# --no-test-load: the library cannot load unless libasan is preloaded.
if ! R_MAKEVARS_USER="$root/tools/sanitizers/Makevars-asan" \
  R CMD INSTALL --preclean --no-multiarch --no-test-load -l "$lib" "$build" >"$lib/install.log" 2>&1; then
  cat "$lib/install.log"
  exit 1
fi

# Reports go to files as well as to the exit status, so that one that does
# not end the process still fails the run. The preload is dropped inside R:
# the package lives in that process only, and the tools that tests start
# (make, gcc for R CMD SHLIB) leak on purpose and would fail LeakSanitizer.
logs=$lib/reports
mkdir -p "$logs"
echo "asan: running tests/testthat"
status=0
R_LIBS="$lib" LD_PRELOAD="$libasan" \
  ASAN_OPTIONS="detect_leaks=1:log_path=$logs/asan:print_summary=1" \
  LSAN_OPTIONS="suppressions=$root/tools/sanitizers/lsan.supp:print_suppressions=0" \
  UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$logs/ubsan" \
  Rscript --no-init-file -e 'Sys.unsetenv("LD_PRELOAD"); source("tools/test.R")' || status=$?

if compgen -G "$logs/*" >/dev/null; then
  for f in "$logs"/*; do echo "=== $f"; cat "$f"; done
  echo "asan: sanitizer reports found (above)" >&2
  exit 1
fi
if [ "$status" -ne 0 ]; then
  echo "asan: test run failed with status $status" >&2
  exit "$status"
fi
echo "asan: clean"
