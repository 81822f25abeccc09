#!/usr/bin/env bash
# `make valgrind`: runs the whole test suite under valgrind's memcheck against
# a plain build of pelmora in ./lib-valgrind. Exits non-zero on any memory
# error the suppressions do not cover, on a definite leak allocated by
# pelmora's code, or when the test run does not finish.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
lib=$root/lib-valgrind

if ! command -v valgrind >/dev/null; then
  [ "$(id -u)" = 0 ] || { echo "valgrind: not installed and not root to install it" >&2; exit 1; }
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq valgrind >/dev/null
fi

# Build from a copy of the sources into a fresh $lib.
source "$root/tools/build-copy.sh"
echo "valgrind: building into $lib"
# R's default flags, as users get them; they include -g for the stack traces.
if ! R CMD INSTALL --preclean --no-multiarch -l "$lib" "$build" >"$lib/install.log" 2>&1; then
  cat "$lib/install.log"
  exit 1
fi

# Rscript has no -d, hence R -f. valgrind follows the R process and the
# children it forks (parallel::mclapply), each into its own log (%p), but not
# programs it starts (R CMD SHLIB in a helper). Leaks are not counted as
# errors: they are judged below by where they were allocated.
logs=$lib/logs
mkdir -p "$logs"
echo "valgrind: running tests/testthat (slow: ten to twenty times a plain run)"
status=0
R_LIBS="$lib" R --vanilla --no-echo -d "valgrind --error-exitcode=101 --leak-check=full \
  --errors-for-leak-kinds=none --show-leak-kinds=definite --fullpath-after= \
  --suppressions=$root/tools/sanitizers/r-valgrind.supp --num-callers=30 \
  --log-file=$logs/valgrind.%p.log" -f tools/test.R 2>&1 | tee "$lib/tests.log" || status=$?

# Memory errors fail the run wherever they show: a fault in pelmora can
# surface inside R. A fork that goes on to exec a program leaves a log
# without any summary, so the logs are searched for reports rather than for
# clean summaries.
bad=$(grep -lE 'ERROR SUMMARY: [1-9]|Process terminating with default action' "$logs"/*.log || true)
if [ "$status" -eq 101 ] || [ -n "$bad" ]; then
  for f in $bad; do head -n 400 "$f"; done
  echo "valgrind: memcheck reported errors (first 400 lines of each log above; all in $logs)" >&2
  exit 1
fi
# Definite leaks fail the run when pelmora's code is on the allocating stack
# (its sources sit in $build/src, shown in full by --fullpath-after=). R
# leaks by itself too, e.g. iconv() handles in forked workers whose calls
# ended in an R error; those are only counted.
leak_records() {
  awk '/definitely lost in loss record/ { rec = $0; on = 1; next }
       on && /^==[0-9]+== *$/ { print rec; print "--"; on = 0; next }
       on { rec = rec "\n" $0 }' "$logs"/*.log
}
own=$(leak_records | awk -v src="$build/src/" 'BEGIN { RS = "--\n" } index($0, src) || index($0, "pelmora.so") { print; print "" }')
if [ -n "$own" ]; then
  printf '%s\n' "$own" | head -n 400
  echo "valgrind: definite leaks allocated by pelmora (above; all in $logs)" >&2
  exit 1
fi
others=$(leak_records | grep -c 'definitely lost in loss record' || true)
[ "$others" -eq 0 ] || echo "valgrind: $others definite leak record(s) outside pelmora's code (R's own), not counted; see $logs"
# valgrind runs x87 long double arithmetic at double precision, and R's own
# text-to-number conversion uses long double: as.numeric("0.15384615384615385")
# gives a different last bit under valgrind. Tests that compare with numbers
# R parsed can fail here for that reason alone; `make test` and `make asan`
# judge the test results, this target judges memory errors.
if [ "$status" -eq 1 ] && grep -qE '^[0-9]+ passed, [0-9]+ failed' "$lib/tests.log"; then
  echo "valgrind: no memory errors; some tests failed under valgrind (not counted here, see above)"
  exit 0
fi
if [ "$status" -ne 0 ]; then
  echo "valgrind: the test run did not finish (status $status)" >&2
  exit "$status"
fi
echo "valgrind: clean"
