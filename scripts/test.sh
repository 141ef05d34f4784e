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
echo "== concurrency tests under ThreadSanitizer =="
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVO_WERROR=ON \
  -DCMAKE_CXX_FLAGS=-fsanitize=thread -DCMAKE_C_FLAGS=-fsanitize=thread \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread >/dev/null
cmake --build build/tsan -j "$jobs" --target test_platform test_core test_standalone morvo morvo_host
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 build/tsan/tests/test_platform \
  --gtest_filter='MessageBoxQueue.*:RegistryConfig.Concurrent*'
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 build/tsan/tests/test_core \
  --gtest_filter='PresetDatabaseTest.TwoConnections*:AudioAllocation.*'
# Recordings handed between the window thread and a render thread.
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 build/tsan/tests/test_standalone \
  --gtest_filter='Recorder.*:Standalone.*'
# The plug-in under hostile host threads, playing the release build's factory content.
TSAN_OPTIONS=halt_on_error=1:exitcode=66 bash tests/integration/stress_tests.sh \
  build/tsan/tools/host/morvo_host build/tsan/plugin/morvo.so 4 build/release/share/morvo
# The editor opened and closed in a host window while audio and automation run on other threads.
TSAN_OPTIONS=halt_on_error=1:exitcode=66 bash tests/integration/editor_tests.sh \
  build/tsan/tools/host/morvo_host build/tsan/plugin/morvo.so build/release/share/morvo
if [ -x scripts/fuzz.sh ]; then
  echo "== fuzz smoke =="
  bash scripts/fuzz.sh --smoke
fi
