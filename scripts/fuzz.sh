#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build/fuzz and runs them.
#   scripts/fuzz.sh --build          builds the targets only
#   scripts/fuzz.sh --smoke          every target a few seconds (the test command runs this)
#   scripts/fuzz.sh [TARGET...]      each named target (default: all) for FUZZ_SECONDS (600)
# Each target starts from its checked-in corpus (fuzz/corpus/<target>, regression inputs
# included) and seeds written by fuzz_make_seeds; new inputs go to build/fuzz/corpus/<target>,
# findings to build/fuzz/findings/. Exits non-zero when any target finds a fault.
set -euo pipefail
cd "$(dirname "$0")/.."
smoke=0
build_only=0
if [ "${1:-}" = "--smoke" ]; then
  smoke=1
  shift
elif [ "${1:-}" = "--build" ]; then
  build_only=1
  shift
fi
seconds=${FUZZ_SECONDS:-600}
[ "$smoke" = 1 ] && seconds=${FUZZ_SMOKE_SECONDS:-4}
jobs=$(nproc)
build=build/fuzz
flags="-O1 -gline-tables-only -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
# Warnings are errors here too; the build's output is shown.
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Fuzz -DMORVO_WERROR=ON \
  -DMORVO_FUZZ=ON -DMORVO_TESTS=OFF -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" >/dev/null
cmake --build "$build" -j "$jobs" --target morvo_fuzz fuzz_make_seeds morvo_make_skin
[ "$build_only" = 1 ] && exit 0

# The factory skin: the editor's targets open their layouts on it, and its layout and sections
# are seeds.
skin=$build/skin
if [ ! -f "$skin/.stamp" ] || [ "$build/content/morvo_make_skin" -nt "$skin/.stamp" ]; then
  rm -rf "$skin"
  "$build/content/morvo_make_skin" "$skin" >/dev/null
  touch "$skin/.stamp"
fi
export MORVO_FUZZ_SKIN=$PWD/$skin
rm -rf "$build/seeds"
"$build/fuzz/fuzz_make_seeds" "$build/seeds" "$skin"
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=()
  for exe in "$build"/fuzz/fuzz_*; do
    t=$(basename "$exe"); t=${t#fuzz_}
    [ "$t" = make_seeds ] || targets+=("$t")
  done
fi
mkdir -p "$build/findings"
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
fuzz_one() {  # target: prints its line; a finding or a missing target gives non-zero
  local t=$1 exe=$build/fuzz/fuzz_$1 log=$build/findings/$1.log
  [ -x "$exe" ] || { echo "no fuzz target $t"; return 1; }
  mkdir -p "$build/corpus/$t" "fuzz/corpus/$t" "$build/seeds/$t"
  # The outer timeout bounds a hang in the fuzzer itself; -timeout catches a slow input.
  if timeout $((seconds + 120)) "$exe" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$build/findings/$t-" \
      "$build/corpus/$t" "fuzz/corpus/$t" "$build/seeds/$t" >"$log" 2>&1; then
    echo "fuzz $t: $(grep -o 'number_of_executed_units: [0-9]*' "$log" | grep -o '[0-9]*') runs in ${seconds} s, no finding"
  else
    echo "fuzz $t: FAILED (log $log)"
    grep -E 'ERROR|runtime error|SUMMARY|Test unit written' "$log" | head -20 | sed 's/^/    /'
    return 1
  fi
}
# The smoke runs the targets side by side, a core each; long runs go one after the other.
parallel=1
[ "$smoke" = 1 ] && parallel=$(nproc)
results=$build/findings/results
rm -rf "$results"
mkdir -p "$results"
for t in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || true; done
  (if fuzz_one "$t" >"$results/$t.txt"; then echo 0; else echo 1; fi >"$results/$t.status") &
done
wait
failed=0
for t in "${targets[@]}"; do
  cat "$results/$t.txt"
  [ "$(cat "$results/$t.status" 2>/dev/null)" = 0 ] || failed=1
done
exit $failed
