#!/usr/bin/env bash
# Checks the style and the layering, then builds and runs the whole test suite twice: a release
# build with GCC, and a build with clang under AddressSanitizer and UndefinedBehaviorSanitizer;
# then the threaded tests under ThreadSanitizer (GCC) and a fuzz smoke (clang). Warnings are
# errors in every build, so both compilers keep the whole tree clean.
#
# Nothing in the suite is held to a time: the timeouts below only end a run that hangs. So the
# builds and the suites may overlap (a build runs while the tests of the tree before it run),
# which keeps the machine busy where a suite waits.
#
# No test may be skipped but the ALSA sequencer's on a machine without /dev/snd/seq: setup
# installs everything else the tests need.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
started=$SECONDS
stage() { printf '== %s (at %d:%02d) ==\n' "$1" $(((SECONDS - started) / 60)) $(((SECONDS - started) % 60)); }

configure() {  # folder, extra cmake arguments...
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DMORVO_WERROR=ON "$@" >/dev/null
}

# A build in the background writes its log, printed whole when it is waited for.
background_build() {  # name, folder, targets...
  local name=$1 dir=$2
  shift 2
  mkdir -p "$dir"
  local targets=()
  [ $# -gt 0 ] && targets=(--target "$@")
  (cmake --build "$dir" -j "$jobs" "${targets[@]}" >"$dir/build.log" 2>&1; echo $? >"$dir/build.status") &
  eval "${name}_pid=$!"
}
await_build() {  # name, folder
  local name=$1 dir=$2 pid
  pid=$(eval echo "\$${name}_pid")
  wait "$pid" || true
  cat "$dir/build.log"
  if [ "$(cat "$dir/build.status")" != 0 ]; then
    echo "the $name build failed"
    exit 1
  fi
}

# Runs a tree's suite; fails on a failed test and on any skipped test but the allowed one.
run_suite() {  # folder
  local dir=$1 status=0
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 1500 2>&1 | tee "$dir/ctest.log" || status=1
  local skipped
  skipped=$(sed -n -E 's/^[[:space:]]*[0-9]+ - (.*) \(Skipped\)$/\1/p' "$dir/ctest.log")
  local allowed_skip='^AlsaSequencer\.'
  if [ -n "$skipped" ]; then
    if grep -qv -E "$allowed_skip" <<<"$skipped"; then
      echo "skipped, though setup installs what they need:"
      grep -v -E "$allowed_skip" <<<"$skipped" | sed 's/^/    /'
      status=1
    fi
    if grep -q -E "$allowed_skip" <<<"$skipped"; then
      if [ -e /dev/snd/seq ]; then
        echo "the ALSA sequencer test skipped though /dev/snd/seq is there"
        status=1
      else
        echo "skipped: the ALSA sequencer test (this machine has no /dev/snd/seq)"
      fi
    fi
  fi
  [ "$status" = 0 ]
}

stage "style and layers"
bash scripts/check_format.sh
bash scripts/check_layers.sh

stage "release build (GCC)"
configure build/release -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j "$jobs"

# The sanitizer tree builds while the release suite runs.
# Debug keeps the assertions; -O1, as the sanitizers' authors advise, keeps the stacks readable
# and runs the suite several times faster than -O0. Line tables are all a sanitizer's report
# needs, and full debug information costs a small machine minutes of compiling and linking.
configure build/asan -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
  "-DCMAKE_C_FLAGS_DEBUG=-gline-tables-only -O1" "-DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only -O1" \
  -DMORVO_SANITIZE=ON -DMORVO_BENCH=ON
background_build asan build/asan
stage "release suite"
run_suite build/release

stage "sanitizer build (clang, ASan + UBSan)"
await_build asan build/asan
# The ThreadSanitizer tree builds while the sanitizer suite runs, the fuzz targets while the
# ThreadSanitizer tests run.
# -O1 and line tables (-g1) for the same reason as above.
configure build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" \
  -DCMAKE_CXX_FLAGS=-fsanitize=thread -DCMAKE_C_FLAGS=-fsanitize=thread \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread
background_build tsan build/tsan test_platform test_engine test_core test_standalone test_editor morvo morvo_host
stage "sanitizer suite, and the monkey at the editor beside it (ASan + UBSan, 30 s)"
# The monkey's own X server and home: it shares nothing with the suite but the processors,
# which the suite's last long tests leave idle.
(bash tests/integration/monkey_tests.sh build/asan/tools/host/morvo_host build/asan/plugin/morvo.so \
  build/release/share/morvo 30 >build/asan/monkey.log 2>&1; echo $? >build/asan/monkey.status) &
monkey_pid=$!
suite_status=0
run_suite build/asan || suite_status=1
wait "$monkey_pid" || true
cat build/asan/monkey.log
monkey_status=$(cat build/asan/monkey.status)
[ "$suite_status" = 0 ] || exit 1
[ "$monkey_status" != 77 ] || { echo "monkey skipped, though setup installs what it needs"; exit 1; }
[ "$monkey_status" = 0 ] || { echo "monkey failed"; exit 1; }

stage "ThreadSanitizer build"
await_build tsan build/tsan
(bash scripts/fuzz.sh --build >build/fuzz-build.log 2>&1; echo $? >build/fuzz-build.status) &
fuzz_build_pid=$!
stage "concurrency tests under ThreadSanitizer"
# The suites and the scripts run side by side, each into its own log (the scripts each have
# their own X server and home), printed when all are done.
tsan_names=()
tsan_pids=()
tsan_job() {  # name, command...
  local name=$1
  shift
  ("$@" >"build/tsan/$name.log" 2>&1) &
  tsan_names+=("$name")
  tsan_pids+=($!)
}
tsan_suite() {  # name, test arguments...
  local name=$1
  shift
  tsan_job "$name" env TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 "build/tsan/tests/$name" "$@"
}
tsan_script() {  # name, script, arguments...
  local name=$1
  shift
  tsan_job "$name" env TSAN_OPTIONS=halt_on_error=1:exitcode=66 bash "$@"
}
tsan_suite test_platform --gtest_filter='MessageBoxQueue.*:RegistryConfig.Concurrent*'
# The engine and the synthesizer object whole: every test that shares them between threads.
# The run-against-single-sample comparisons are single-threaded and long under ThreadSanitizer;
# the release and sanitizer suites above run them.
tsan_suite test_engine --gtest_filter='-VoiceBlocks.*'
tsan_suite test_core
# Recordings handed between the window thread and a render thread.
tsan_suite test_standalone --gtest_filter='Recorder.*:Standalone.*'
# The editor's views reading their blocks while a host thread loads chunks.
tsan_suite test_editor --gtest_filter='DefaultSkin.ViewsReadTheirBlocksWhileAHostThreadLoadsChunks:SynthModel.*'
# The plug-in under hostile host threads, playing the release build's factory content.
tsan_script stress tests/integration/stress_tests.sh build/tsan/tools/host/morvo_host \
  build/tsan/plugin/morvo.so 4 build/release/share/morvo
# The editor opened and closed in a host window while audio and automation run on other threads.
tsan_script editor tests/integration/editor_tests.sh build/tsan/tools/host/morvo_host \
  build/tsan/plugin/morvo.so build/release/share/morvo
# The seeds of the monkey's earlier findings, where a race shows.
tsan_script monkey tests/integration/monkey_tests.sh build/tsan/tools/host/morvo_host \
  build/tsan/plugin/morvo.so build/release/share/morvo 0
tsan_failed=0
for i in "${!tsan_pids[@]}"; do
  name=${tsan_names[$i]}
  status=0
  wait "${tsan_pids[$i]}" || status=$?
  if [ "$status" = 0 ]; then
    case $name in
      test_*) echo "$name: $(grep -E '^\[  PASSED  \]' "build/tsan/$name.log")" ;;
      *) cat "build/tsan/$name.log" ;;
    esac
  else
    cat "build/tsan/$name.log"
    if [ "$status" = 77 ]; then
      echo "$name skipped, though setup installs what it needs"
    else
      echo "$name FAILED under ThreadSanitizer"
    fi
    tsan_failed=1
  fi
done
[ "$tsan_failed" = 0 ]

stage "fuzz targets (clang, libFuzzer)"
wait "$fuzz_build_pid" || true
cat build/fuzz-build.log
[ "$(cat build/fuzz-build.status)" = 0 ] || { echo "the fuzz build failed"; exit 1; }
stage "fuzz smoke"
bash scripts/fuzz.sh --smoke
stage "passed"
