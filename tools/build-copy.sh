# Sourced by asan.sh and valgrind.sh: copies the sources to a temporary folder
# in $build (R CMD INSTALL writes objects into src/, where someone may be
# building the plain package meanwhile) and empties the library folder $lib.
# The tests still run in the checkout, as `make test` runs them.
build=$(mktemp -d)
trap 'rm -rf "$build"' EXIT
tar -C "$root" --exclude=./.git --exclude=./lib --exclude='./lib-*' --exclude=./check \
  --exclude=./fuzz --exclude='*.o' --exclude='*.so' -cf - . | tar -C "$build" -xf -

rm -rf "$lib" && mkdir -p "$lib"
echo '*' >"$lib/.gitignore"  # keeps the build out of `git status` without editing .gitignore
