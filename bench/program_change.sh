#!/usr/bin/env bash
# CPU a MIDI program change costs inside the audio call: 10 s rendered in 32-frame blocks with
# 1984 program changes (every 5 ms, 31 times through a bank of 64) against the same 10 s
# with 64 (every 156 ms, once through), each the best of a few runs. Nothing sounds, and both
# renders spend the same time in each program, so what the programs' effects cost on silence
# cancels out: the difference over 1920 is the cost of one change. Then the wall time of a
# program change and of a bank chunk on the processing thread between two blocks while a note
# sounds (the median of RUNS; the robustness test checks that neither waits for fades). Run
# after a release build:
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

many=1984
few=64
# 960 ticks a second: the bank's programs in turn, each for the same share of the 10 s.
for ((k = 0; k < many; ++k)); do echo "$((k * 9600 / many)) 192 $((k % 64))"; done | smf_write "$work/many.mid"
for ((k = 0; k < few; ++k)); do echo "$((k * 9600 / few)) 192 $((k % 64))"; done | smf_write "$work/few.mid"

best() {  # midi file: the smallest CPU seconds of the runs
  local b="" c i
  for ((i = 0; i < runs; ++i)); do
    c=$("$host" render "$plugin" --midi "$1" --seconds 10 --block 32 | sed -n 's/^cpu: \([0-9.]*\) s.*/\1/p')
    if [ -z "$b" ] || awk -v c="$c" -v b="$b" 'BEGIN { exit !(c < b) }'; then b=$c; fi
  done
  echo "$b"
}
with=$(best "$work/many.mid")
without=$(best "$work/few.mid")
awk -v w="$with" -v q="$without" -v n="$((many - few))" -v m="$many" -v f="$few" \
  'BEGIN { printf "program change in the audio call: %.3f ms (10 s with %d changes %.3f s, with %d %.3f s)\n", (w - q) * 1000 / n, m, w, f, q }'

# Between two blocks on the processing thread, as hosts automate and bounce.
# Another synthesizer may not open under the calls command (ZynAddSubFX here): its figures are
# then missing, and host_rtf.sh goes on to the next section.
between=()
for ((i = 0; i < runs; ++i)); do
  if ! one=$("$host" calls "$plugin" open resume note:60 send process:512 program:1 process:512 getchunk \
    note:64 send process:512 setchunk process:512 |
    awk '/^program 1:/ { p = $(NF - 1) } /^setchunk:/ { c = $(NF - 1) } END { print p, c }'); then
    echo "program change and bank chunk between blocks: not measured (the plug-in refused the calls)"
    exit 0
  fi
  between+=("$one")
done
printf '%s\n' "${between[@]}" | sort -n -k1 | awk '{ p[NR] = $1 } END { printf "program change between blocks: %s ms (median of %d)\n", p[int((NR + 1) / 2)], NR }'
printf '%s\n' "${between[@]}" | sort -n -k2 | awk '{ c[NR] = $2 } END { printf "bank chunk set between blocks: %s ms (median of %d)\n", c[int((NR + 1) / 2)], NR }'
