#!/usr/bin/env bash
# `make fuzz`: builds the libFuzzer harnesses of fuzz/ with clang and runs each
# for FUZZ_SECONDS (default 60) from the seeds in fuzz/seeds/. Any crash,
# failed property or sanitizer report fails the run; its input is kept in
# fuzz/artifacts/<harness>/ and replays with `fuzz/build/<harness>_fuzz FILE`.
# FUZZ_TARGETS picks harnesses (default "scan numbers r").
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds=${FUZZ_SECONDS:-60}
targets=${FUZZ_TARGETS:-scan numbers r}
build=$root/fuzz/build
lib=$root/lib-fuzz

# clang with its sanitizer and libFuzzer runtimes (libclang-rt-14-dev).
if ! command -v clang++ >/dev/null || [ ! -e "$(clang++ --print-runtime-dir)/libclang_rt.fuzzer-x86_64.a" ]; then
  [ "$(id -u)" = 0 ] || { echo "fuzz: clang/libclang-rt-14-dev missing and not root to install them" >&2; exit 1; }
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq clang libclang-rt-14-dev >/dev/null
fi

mkdir -p "$build"
san=(-fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
for t in $targets; do
  case $t in
    scan | numbers)
      echo "fuzz: building ${t}_fuzz"
      clang++ -std=c++17 -g -O1 "${san[@]}" -I"$root/src" "fuzz/${t}_fuzz.cpp" -o "$build/${t}_fuzz"
      ;;
    r)
      # The package itself, built by clang with the same runtimes the harness
      # links; a gcc-sanitized build cannot load into it.
      echo "fuzz: building pelmora with clang into $lib"
      src=$(mktemp -d)
      tar -C "$root" --exclude=./.git --exclude=./lib --exclude='./lib-*' --exclude=./check \
        --exclude=./fuzz --exclude='*.o' --exclude='*.so' -cf - . | tar -C "$src" -xf -
      rm -rf "$lib" && mkdir -p "$lib"
      echo '*' >"$lib/.gitignore"  # keeps the build out of `git status` without editing .gitignore
      if ! R_MAKEVARS_USER="$root/tools/sanitizers/Makevars-fuzz" \
        R CMD INSTALL --preclean --no-multiarch --no-test-load -l "$lib" "$src" >"$lib/install.log" 2>&1; then
        cat "$lib/install.log"
        rm -rf "$src"
        exit 1
      fi
      rm -rf "$src"
      echo "fuzz: building r_fuzz"
      rhome=$(R RHOME)
      # R's link flags without -fopenmp: clang would look for its own libomp,
      # and libR.so brings the OpenMP runtime it was built with anyway.
      ldflags=$(R CMD config --ldflags | sed 's/-fopenmp//')
      # shellcheck disable=SC2046,SC2086  # R's flags are several words on purpose
      clang++ -std=c++17 -g -O1 "${san[@]}" $(R CMD config --cppflags) \
        -DR_HOME_DIR="\"$rhome\"" -DPELMORA_FUZZ_LIB="\"$lib\"" fuzz/r_fuzz.cpp -o "$build/r_fuzz" \
        $ldflags -Wl,-rpath,"$rhome/lib"
      ;;
    *)
      echo "fuzz: unknown harness '$t' (expected scan, numbers or r)" >&2
      exit 1
      ;;
  esac
done

failed=()
for t in $targets; do
  case $t in
    # Inputs up to 1 KB: the grammars are small, and short inputs keep the
    # pure harnesses at thousands of runs a second.
    scan) seeds=(fuzz/seeds/text); opts=(-dict=fuzz/scan.dict -timeout=10 -max_len=1024) ;;
    numbers) seeds=(fuzz/seeds/numbers); opts=(-dict=fuzz/numbers.dict -timeout=10 -max_len=1024) ;;
    r) seeds=(fuzz/seeds/text fuzz/seeds/numbers); opts=(-dict=fuzz/scan.dict -timeout=30 -detect_leaks=0) ;;
  esac
  corpus=fuzz/corpus/$t
  artifacts=fuzz/artifacts/$t
  mkdir -p "$corpus" "$artifacts"
  log=$build/$t.log
  echo "fuzz: running ${t}_fuzz for ${seconds}s (log: $log)"
  status=0
  "$build/${t}_fuzz" "${opts[@]}" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$corpus" "${seeds[@]}" >"$log" 2>&1 || status=$?
  grep -E '^(Done|stat::(number_of_executed_units|average_exec_per_sec|new_units_added))' "$log" | sed 's/^/  /' || true
  if [ "$status" -ne 0 ]; then
    tail -n 60 "$log"
    echo "fuzz: ${t}_fuzz failed (status $status); inputs in $artifacts/" >&2
    failed+=("$t")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: failures in: ${failed[*]}" >&2
  exit 1
fi
echo "fuzz: no findings"
