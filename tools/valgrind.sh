#!/usr/bin/env bash
# `make valgrind`: runs the whole test suite under valgrind's memcheck against
# a plain build of pelmora in ./lib-valgrind. Exits non-zero on any test
# failure, memory error or definite leak that the suppressions do not cover.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
lib=$root/lib-valgrind

if ! command -v valgrind >/dev/null; then
  [ "$(id -u)" = 0 ] || { echo "valgrind: not installed and not root to install it" >&2; exit 1; }
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq valgrind >/dev/null
fi

# Build and test a copy of the sources: R CMD INSTALL writes objects into
# src/ and failing snapshot tests write *.new.md files, while others may be
# building or testing the plain package in the same tree.
build=$(mktemp -d)
trap 'rm -rf "$build"' EXIT
tar -C "$root" --exclude=./.git --exclude=./lib --exclude='./lib-*' --exclude=./check \
  --exclude=./fuzz --exclude='*.o' --exclude='*.so' -cf - . | tar -C "$build" -xf -

rm -rf "$lib" && mkdir -p "$lib"
echo '*' >"$lib/.gitignore"  # keeps the build out of `git status` without editing .gitignore
echo "valgrind: building into $lib"
# R's default flags, as users get them; they include -g for the stack traces.
if ! R CMD INSTALL --preclean --no-multiarch -l "$lib" "$build" >"$lib/install.log" 2>&1; then
  cat "$lib/install.log"
  exit 1
fi

# Rscript has no -d, hence R -f. Child processes (R CMD SHLIB in a helper)
# run outside valgrind, which only follows the R process itself.
log=$lib/valgrind.log
echo "valgrind: running tests/testthat (slow: about ten times a plain run)"
cd "$build"
status=0
R_LIBS="$lib" R --vanilla --no-echo -d "valgrind --error-exitcode=101 --leak-check=full \
  --errors-for-leak-kinds=definite --show-leak-kinds=definite \
  --suppressions=$root/tools/sanitizers/r-valgrind.supp --num-callers=30 \
  --log-file=$log" -f tools/test.R || status=$?

grep -E 'ERROR SUMMARY|definitely lost' "$log" || true
if [ "$status" -eq 101 ]; then
  head -n 400 "$log"
  echo "valgrind: memcheck reported errors or definite leaks (first 400 log lines above; all in $log)" >&2
  exit 1
fi
if [ "$status" -ne 0 ]; then
  echo "valgrind: test run failed with status $status" >&2
  exit "$status"
fi
echo "valgrind: clean"
