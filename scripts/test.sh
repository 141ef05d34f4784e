#!/usr/bin/env bash
# Builds and runs the whole test suite twice: a release build, and a build under
# AddressSanitizer and UndefinedBehaviorSanitizer. Warnings are errors.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

run_suite() {  # folder, extra cmake arguments...
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DMORVO_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600
}

echo "== release build =="
run_suite build/release -DCMAKE_BUILD_TYPE=Release
echo "== sanitizer build (ASan + UBSan) =="
run_suite build/asan -DCMAKE_BUILD_TYPE=Debug -DMORVO_SANITIZE=ON
if [ -x scripts/fuzz.sh ]; then
  echo "== fuzz smoke =="
  bash scripts/fuzz.sh --smoke
fi
