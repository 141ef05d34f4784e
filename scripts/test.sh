#!/usr/bin/env bash
# Checks the style and the layering, then builds and runs the whole test suite twice: a release
# build, and a build under AddressSanitizer and UndefinedBehaviorSanitizer; then the threaded
# tests under ThreadSanitizer and a fuzz smoke. Warnings are errors.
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

echo "== style and layers =="
bash scripts/check_format.sh
bash scripts/check_layers.sh
echo "== release build =="
run_suite build/release -DCMAKE_BUILD_TYPE=Release
echo "== sanitizer build (ASan + UBSan) =="
run_suite build/asan -DCMAKE_BUILD_TYPE=Debug -DMORVO_SANITIZE=ON
echo "== the monkey at the editor (ASan + UBSan, 30 s) =="
bash tests/integration/monkey_tests.sh build/asan/tools/host/morvo_host build/asan/plugin/morvo.so \
  build/release/share/morvo 30
echo "== concurrency tests under ThreadSanitizer =="
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVO_WERROR=ON \
  -DCMAKE_CXX_FLAGS=-fsanitize=thread -DCMAKE_C_FLAGS=-fsanitize=thread \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread >/dev/null
cmake --build build/tsan -j "$jobs" --target test_platform test_engine test_core test_standalone test_editor morvo morvo_host
# The suites run side by side, each into its own log, printed when all are done.
tsan_suite() {  # name, test arguments...
  local name=$1
  shift
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 "build/tsan/tests/$name" "$@" >"build/tsan/$name.log" 2>&1
}
tsan_names=(test_platform test_engine test_core test_standalone test_editor)
tsan_pids=()
tsan_suite test_platform --gtest_filter='MessageBoxQueue.*:RegistryConfig.Concurrent*' &
tsan_pids+=($!)
# The engine and the synthesizer object whole: every test that shares them between threads.
# The run-against-single-sample comparisons are single-threaded and long under ThreadSanitizer;
# the release and sanitizer suites above run them.
tsan_suite test_engine --gtest_filter='-VoiceBlocks.*' &
tsan_pids+=($!)
tsan_suite test_core &
tsan_pids+=($!)
# Recordings handed between the window thread and a render thread.
tsan_suite test_standalone --gtest_filter='Recorder.*:Standalone.*' &
tsan_pids+=($!)
# The editor's views reading their blocks while a host thread loads chunks.
tsan_suite test_editor --gtest_filter='DefaultSkin.ViewsReadTheirBlocksWhileAHostThreadLoadsChunks:SynthModel.*' &
tsan_pids+=($!)
tsan_failed=0
for i in "${!tsan_pids[@]}"; do
  name=${tsan_names[$i]}
  if wait "${tsan_pids[$i]}"; then
    echo "$name: $(grep -E '^\[  PASSED  \]' "build/tsan/$name.log")"
  else
    cat "build/tsan/$name.log"
    echo "$name FAILED under ThreadSanitizer"
    tsan_failed=1
  fi
done
[ "$tsan_failed" = 0 ]
# The plug-in under hostile host threads, playing the release build's factory content.
TSAN_OPTIONS=halt_on_error=1:exitcode=66 bash tests/integration/stress_tests.sh \
  build/tsan/tools/host/morvo_host build/tsan/plugin/morvo.so 4 build/release/share/morvo
# The editor opened and closed in a host window while audio and automation run on other threads.
TSAN_OPTIONS=halt_on_error=1:exitcode=66 bash tests/integration/editor_tests.sh \
  build/tsan/tools/host/morvo_host build/tsan/plugin/morvo.so build/release/share/morvo
# The seeds of the monkey's earlier findings, where a race shows.
TSAN_OPTIONS=halt_on_error=1:exitcode=66 bash tests/integration/monkey_tests.sh \
  build/tsan/tools/host/morvo_host build/tsan/plugin/morvo.so build/release/share/morvo 0
if [ -x scripts/fuzz.sh ]; then
  echo "== fuzz smoke =="
  bash scripts/fuzz.sh --smoke
fi
