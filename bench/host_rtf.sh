#!/usr/bin/env bash
# Real-time factor of morvo.so inside morvo_host, and the same figures for the other software
# synthesizers installed here (amsynth, ZynAddSubFX) in one run, so a loaded machine weighs on
# all alike. Run after a release build:
#   bash bench/host_rtf.sh [build-folder] [programs...]
# Prints: the real-time factor at 1, 8 and 32 held notes for a few factory programs; the cost
# of a voice-sample (a chord of 8 notes re-struck every second, block 256, 44.1 kHz, best of
# RUNS) for every factory program (median) and each other synthesizer's default sound; what a
# MIDI program change costs inside the audio call; and what a further instance costs in time
# and memory. Figures from a shared machine are noisy: compare runs made back to back.
set -euo pipefail
build=${1:-build/release}
shift || true
programs=("$@")
[ ${#programs[@]} -gt 0 ] || programs=(0 16 24 40)
host=$build/tools/host/morvo_host
plugin=$build/plugin/morvo.so
share=$build/share/morvo
runs=${RUNS:-3}
others=()
for f in /usr/lib/vst/amsynth_vst.so /usr/lib/vst/ZynAddSubFX.so; do [ -e "$f" ] && others+=("$f"); done
for f in "$host" "$plugin" "$share/tmp.sav"; do
  [ -e "$f" ] || { echo "missing $f: build the release tree first" >&2; exit 1; }
done
source "$(dirname "$0")/scratch_install.sh"

notes() {  # count: held chords spread over the keyboard, 10 s
  local n=$1 spec="" i
  for ((i = 0; i < n; i++)); do spec+="$((36 + (i * 7) % 60)):0:10:100,"; done
  echo "${spec%,}"
}
struck() {  # seconds: 8 notes struck at every whole second, each held 0.9 s
  local s=$1 spec="" t i
  for ((t = 0; t < s; t++)); do
    for ((i = 0; i < 8; i++)); do spec+="$((48 + (i * 5) % 36)):$t:0.9:100,"; done
  done
  echo "${spec%,}"
}
cpu_of() { sed -n 's/^cpu: \([0-9.]*\) s.*/\1/p'; }
best_cpu() {  # plugin, render arguments...: the smallest CPU seconds of the runs
  local p=$1 b="" c i
  shift
  for ((i = 0; i < runs; ++i)); do
    c=$(HOME=$work/home "$host" render "$p" "$@" 2>/dev/null | cpu_of)
    if [ -z "$b" ] || awk -v c="$c" -v b="$b" 'BEGIN { exit !(c < b) }'; then b=$c; fi
  done
  echo "$b"
}

printf '%-8s %-6s %s\n' program notes "realtime factor"
for p in "${programs[@]}"; do
  for n in 1 8 32; do
    rtf=$("$host" render "$plugin" --program "$p" --notes "$(notes "$n")" --seconds 10 |
          sed -n 's/.*realtime factor \([0-9.]*\).*/\1/p')
    printf '%-8s %-6s %s\n' "$p" "$n" "$rtf"
  done
done

seconds=5
chord=$(struck $seconds)
ns() { awk -v c="$1" -v s=$seconds 'BEGIN { printf "%.1f", c * 1e9 / (8 * 44100 * s) }'; }
echo
echo "cost of a voice-sample: 8 notes re-struck every second, block 256, best of $runs"
for ((p = 0; p < 64; ++p)); do
  ns "$(best_cpu "$plugin" --program "$p" --notes "$chord" --seconds $seconds --block 256)"
  echo
done | sort -n > "$work/morvo.ns"
median=$(awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }' "$work/morvo.ns")
printf '%-14s %8s ns  (median of 64 programs; fastest %s, slowest %s)\n' morvo "$median" \
  "$(head -1 "$work/morvo.ns")" "$(tail -1 "$work/morvo.ns")"
for o in "${others[@]}"; do
  v=$(ns "$(best_cpu "$o" --notes "$chord" --seconds $seconds --block 256)")
  printf '%-14s %8s ns  (default sound; morvo median %s times as fast)\n' "$(basename "$o" .so)" "$v" \
    "$(awk -v a="$v" -v b="$median" 'BEGIN { printf "%.2f", a / b }')"
done

echo
echo "MIDI program change inside the audio call (block 32, best of $runs)"
for p in "$plugin" "${others[@]}"; do
  printf '%-14s ' "$(basename "$p" .so)"
  HOME=$work/home RUNS=$runs bash "$(dirname "$0")/program_change.sh" "$build" "$p" 2>/dev/null | sed 's/^program change in the audio call: //'
done

echo
echo "a further instance: 11 instances against 1 (best of $runs)"
for p in "$plugin" "${others[@]}"; do
  bt1="" bt11="" m1="" m11=""
  for ((i = 0; i < runs; ++i)); do
    for n in 1 11; do
      out=$(HOME=$work/home /usr/bin/time -f 'time %e %M' "$host" render "$p" --instances $n --seconds 0.1 2>&1 >/dev/null |
            sed -n 's/^time //p' | tail -1)
      t=${out% *} m=${out#* }
      if [ $n = 1 ]; then
        [ -z "$bt1" ] || awk -v a="$t" -v b="$bt1" 'BEGIN { exit !(a < b) }' && bt1=$t m1=$m
      else
        [ -z "$bt11" ] || awk -v a="$t" -v b="$bt11" 'BEGIN { exit !(a < b) }' && bt11=$t m11=$m
      fi
    done
  done
  awk -v n="$(basename "$p" .so)" -v a="$bt1" -v b="$bt11" -v ma="$m1" -v mb="$m11" \
    'BEGIN { printf "%-14s %6.1f ms  %6.2f MB\n", n, (b - a) * 100, (mb - ma) / 10 / 1024 }'
done
