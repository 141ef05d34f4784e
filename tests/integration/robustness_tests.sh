#!/usr/bin/env bash
# Drives morvo.so through morvo_host as careless hosts, damaged install folders and crashes
# would: calls in unusual orders, memory running out, special files where the plug-in reads.
# Each check runs with settings and an install folder of its own (the bank, library, presets
# and waves copied from SHARE when given; the skin is not needed headless). Prints "N passed, N failed".
set -u
host=$1
plugin=$2
share=${3:-}
work=$(mktemp -d)
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
export MORVO_HEADLESS=1
passed=0
failed=0
case=0

# A new settings folder whose "path" names a new install folder ($install).
fresh() {
  case=$((case + 1))
  export XDG_CONFIG_HOME=$work/$case/config XDG_DATA_HOME=$work/$case/data
  install=$work/$case/install
  mkdir -p "$XDG_CONFIG_HOME/morvo" "$install"
  printf 'path=%s/\n' "$install" >"$XDG_CONFIG_HOME/morvo/Morvo2.conf"
  if [ -n "$share" ]; then
    local f
    for f in tmp.sav morvo.db presets waves; do cp -r "$share/$f" "$install"/; done
  fi
}

check() {  # name, command...
  local name=$1
  shift
  fresh
  if "$@" >"$work/out.txt" 2>&1; then
    passed=$((passed + 1))
    echo "PASS $name"
  else
    failed=$((failed + 1))
    echo "FAIL $name"
    sed 's/^/    /' "$work/out.txt"
  fi
}

calls() { "$host" calls "$plugin" "$@"; }

# The peak of the Nth "process" line of a calls run's output.
peak() {  # file, n
  awk -v n="$2" '/^process / { if (++k == n) print $4 }' "$1"
}

silent() { awk -v p="$1" 'BEGIN { exit !(p + 0 == 0) }'; }
sounds() { awk -v p="$1" 'BEGIN { exit !(p + 0 > 0.001) }'; }

# Runs calls and keeps what they printed in $work/calls.txt (shown when the check fails).
run_calls() {
  calls "$@" >"$work/calls.txt" 2>&1
  local rc=$?
  cat "$work/calls.txt"
  return $rc
}

events_before_suspend() {
  # Events handed over but not yet played when the host suspends are not played after it
  # resumes, and the host's list, freed meanwhile, is never read.
  run_calls open resume note:60 note:64 note:67 send suspend drop resume process:512 process:512 || return 1
  silent "$(peak "$work/calls.txt" 1)" && silent "$(peak "$work/calls.txt" 2)"
}

two_lists_for_one_block() {
  # The first list's note plays although a second list came before the audio call.
  run_calls open resume note:60@10 send off:61@20 send process:512 || return 1
  sounds "$(peak "$work/calls.txt" 1)"
}

refused_autosave_kept() {
  # A host's plug-in scan (create, close) leaves an autosave it could not read as it was.
  printf 'CcnK but not a bank' >"$install/tmp.sav"
  cp "$install/tmp.sav" "$work/before.sav"
  run_calls open close || return 1
  cmp "$install/tmp.sav" "$work/before.sav"
}

untouched_bank_not_written() {
  # Instances that only played write nothing at close, so they cannot put back an older bank
  # over what another instance saved meanwhile.
  run_calls open close || return 1
  [ -f "$install/tmp.sav" ] || return 0
  local before
  before=$(stat -c %y "$install/tmp.sav")
  run_calls open open resume note:60 send process:512 close use:0 close || return 1
  [ "$(stat -c %y "$install/tmp.sav")" = "$before" ]
}

fifos_are_not_read() {
  # A FIFO where the plug-in reads a file would wait for a writer for ever: it is refused.
  rm -f "$install/tmp.sav"
  mkfifo "$install/tmp.sav"
  mkdir -p "$install/waves/External" "$install/presets"
  rm -f "$install/presets/default.fxp"
  mkfifo "$install/waves/External/pipe.txt" "$install/presets/default.fxp"
  # No time limit: a wait for a writer is a hang, which the test's own timeout ends.
  run_calls open close || return 1
  [ -p "$install/tmp.sav" ] || return 1  # and it is not replaced either
  rm "$XDG_CONFIG_HOME/morvo/Morvo2.conf"
  mkfifo "$XDG_CONFIG_HOME/morvo/Morvo2.conf"
  run_calls open close
}

relative_install_path_refused() {
  # At first start a relative answer from the install-path dialog stores no install folder.
  : >"$XDG_CONFIG_HOME/morvo/Morvo2.conf"
  run_calls answer:morvo.db open close || return 1
  ! grep -q '^path=' "$XDG_CONFIG_HOME/morvo/Morvo2.conf"
}

allocation_failure_refused() {
  # A block size whose buffers cannot be had is refused, and no exception reaches the host;
  # the instance plays on at the size it had, and takes a sane size later.
  run_calls open resume failalloc:100000000 block:50000000 failalloc:0 note:60 send process:512 \
    block:256 process:256 || return 1
  sounds "$(peak "$work/calls.txt" 1)" && sounds "$(peak "$work/calls.txt" 2)"
}

absurd_rate_refused() {
  # A rate no table holds for is refused: the note plays at the rate in use, finite.
  run_calls open rate:10 resume note:60 send process:512 process:512 || return 1
  grep -q 'finite no' "$work/calls.txt" && return 1
  sounds "$(peak "$work/calls.txt" 2)"
}

program_change_between_blocks() {
  # A program change or a chunk on the processing thread between two blocks, while a note
  # sounds, does not wait for fades that no one renders meanwhile (it waited over a second):
  # the host counts the plug-in's sleeps on that thread. How long they take is
  # bench/program_change.sh's to say.
  run_calls open resume note:60 send process:512 program:1 process:512 getchunk note:64 send \
    process:512 setchunk process:512 || return 1
  grep -q '^program 1: 0 waits,' "$work/calls.txt" && grep -q '^setchunk: result 1, 0 waits,' "$work/calls.txt"
}

lost_autosave_plays_factory() {
  # Without the user's bank (deleted, newer, damaged) the installed factory bank plays: every
  # program sounds a chord within half a second. The box about the autosave is still shown,
  # and an autosave that was not read stays as it was.
  local state steps p
  steps="open block:22050 resume"
  for p in $(seq 0 63); do
    steps="$steps program:$p note:48 note:55 note:60 send process:22050 off:48 off:55 off:60 send process:512"
  done
  for state in deleted newer damaged; do
    case $state in
      deleted) rm -f "$install/tmp.sav" ;;
      newer) printf '\x7f' | dd of="$install/tmp.sav" bs=1 seek=164 conv=notrunc status=none ;;
      damaged) truncate -s 300 "$install/tmp.sav" ;;
    esac
    [ -f "$install/tmp.sav" ] && cp "$install/tmp.sav" "$work/before.sav"
    # shellcheck disable=SC2086
    run_calls $steps close >/dev/null || return 1
    case $state in
      deleted) grep -q 'Error opening file' "$work/calls.txt" ;;
      newer) grep -q 'more recent version' "$work/calls.txt" && cmp -s "$install/tmp.sav" "$work/before.sav" ;;
      damaged) grep -q 'Invalid patch/bank format' "$work/calls.txt" && cmp -s "$install/tmp.sav" "$work/before.sav" ;;
    esac || { echo "$state: no box, or the autosave was replaced"; return 1; }
    awk -v state="$state" '/^process 22050:/ { n++; if ($4 + 0 > 0.001) loud++ }
      END { if (n != 64 || loud != 64) { print state ": " loud + 0 " of " n + 0 " programs sound"; exit 1 } }' \
      "$work/calls.txt" || return 1
    cp "$share/tmp.sav" "$install/tmp.sav"
  done
  # No factory bank either: the built-in bank, as before.
  rm -f "$install/tmp.sav" "$install/presets/Factory.fxb"
  run_calls open resume note:60 send process:512 close >/dev/null || return 1
  silent "$(peak "$work/calls.txt" 1)"
}

installed_beside_the_plugin() {
  # Without a settings file, the plug-in and its content laid out as cmake --install puts them:
  # the content beside the plug-in is taken as the install folder unasked, and it plays.
  local prefix=$work/$case/prefix f
  mkdir -p "$prefix/lib/vst" "$prefix/share/morvo"
  cp "$plugin" "$prefix/lib/vst/morvo.so"
  for f in "$share"/*; do
    case $(basename "$f") in
      tmp.sav | morvo.db) cp "$f" "$prefix/share/morvo/" ;;
      *) ln -s "$(realpath "$f")" "$prefix/share/morvo/" ;;
    esac
  done
  rm -f "$XDG_CONFIG_HOME/morvo/Morvo2.conf"
  "$host" calls "$prefix/lib/vst/morvo.so" open resume note:60 send process:512 process:512 close \
    >"$work/calls.txt" 2>&1
  local rc=$?
  cat "$work/calls.txt"
  [ $rc -eq 0 ] || return 1
  grep -qx "path=$prefix/share/morvo/" "$XDG_CONFIG_HOME/morvo/Morvo2.conf" &&
    ! grep -q "Couldn't get Morvo setup path" "$work/calls.txt" &&
    sounds "$(peak "$work/calls.txt" 2)"
}

check events-before-suspend events_before_suspend
check two-lists-for-one-block two_lists_for_one_block
check refused-autosave-kept refused_autosave_kept
check untouched-bank-not-written untouched_bank_not_written
check fifos-are-not-read fifos_are_not_read
check relative-install-path-refused relative_install_path_refused
check allocation-failure-refused allocation_failure_refused
check absurd-rate-refused absurd_rate_refused
check program-change-between-blocks program_change_between_blocks
[ -n "$share" ] && check lost-autosave-plays-factory lost_autosave_plays_factory
[ -n "$share" ] && check installed-beside-the-plugin installed_beside_the_plugin

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
