#!/usr/bin/env bash
# CPU a MIDI program change costs inside the audio call: 10 s rendered in 32-frame blocks with
# a program change every 50 ms (200 in all, cycling through the bank) against the same 10 s
# without, each the best of a few runs; nothing sounds in either, so the difference over 200
# is the cost of one change. Run after a release build:
#   bash bench/program_change.sh [build-folder] [plugin.so]
set -euo pipefail
build=${1:-build/release}
host=$build/tools/host/morvo_host
plugin=${2:-$build/plugin/morvo.so}
share=$build/share/morvo
runs=${RUNS:-3}
for f in "$host" "$plugin" "$share/tmp.sav"; do
  [ -e "$f" ] || { echo "missing $f: build the release tree first" >&2; exit 1; }
done
source "$(dirname "$0")/../scripts/smf.sh"
source "$(dirname "$0")/scratch_install.sh"

changes=200
for ((k = 0; k < changes; ++k)); do echo "$((k * 48)) 192 $((k % 64))"; done | smf_write "$work/changes.mid"
echo "0 176 7 100" | smf_write "$work/quiet.mid"

best() {  # midi file: the smallest CPU seconds of the runs
  local b="" c i
  for ((i = 0; i < runs; ++i)); do
    c=$("$host" render "$plugin" --midi "$1" --seconds 10 --block 32 | sed -n 's/^cpu: \([0-9.]*\) s.*/\1/p')
    if [ -z "$b" ] || awk -v c="$c" -v b="$b" 'BEGIN { exit !(c < b) }'; then b=$c; fi
  done
  echo "$b"
}
with=$(best "$work/changes.mid")
without=$(best "$work/quiet.mid")
awk -v w="$with" -v q="$without" -v n="$changes" \
  'BEGIN { printf "program change in the audio call: %.3f ms (10 s with %d changes %.3f s, without %.3f s)\n", (w - q) * 1000 / n, n, w, q }'
