#!/usr/bin/env bash
# Writes what a host sees of a built plug-in into a folder, so two builds can be compared byte
# for byte (diff -r): for every factory program its parameter names, values, displays and
# labels, its program chunk, renders of a chord and phrase at two sample rates and block
# sizes, the bank chunk, the autosave written on close, the demo file's render and the
# generated factory content, and MIDI program changes through the whole bank. Used to show
# that a restructuring changed nothing a host sees.
# Usage: behaviour_snapshot.sh BUILD_DIR OUT_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
source=$(cd "$(dirname "$0")/.." && pwd)
host=$build/tools/host/morvo_host
plugin=$build/plugin/morvo.so
share=$build/share/morvo
for need in "$host" "$plugin" "$share/tmp.sav"; do
  [ -e "$need" ] || { echo "snapshot: missing $need" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export MORVO_HEADLESS=1 work share host plugin out source
unset XDG_DATA_HOME

(cd "$share" && find . -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum) >"$out/content.md5"

# A fresh install folder and settings store per job, so autosaves never meet.
fresh() {  # name
  local dir=$work/$1
  mkdir -p "$dir/config/morvo" "$dir/data"
  cp "$share/tmp.sav" "$share/morvo.db" "$dir/data/"
  ln -s "$share/waves" "$dir/data/waves"
  ln -s "$share/presets" "$dir/data/presets"
  printf 'path=%s/data/\n' "$dir" >"$dir/config/morvo/Morvo2.conf"
  echo "$dir"
}
# Runs the host in a job's folder; the timing line differs from run to run.
run() {  # dir, arguments...
  local dir=$1
  shift
  XDG_CONFIG_HOME=$dir/config HOME=$dir "$host" "$@" 2>&1 | grep -v '^cpu: '
}
export -f fresh run

one_program() {  # program
  local p=$1 dir
  dir=$(fresh "p$p")
  local notes=48:0:1:100,55:0:1:100,60:0:1:100,64:0:1:100,60:1.2:0.2:90,62:1.45:0.2:70,64:1.7:0.2:110,67:1.95:0.5:100,72:2.45:0.5:60
  run "$dir" params "$plugin" --program "$p" >"$out/p$p.params"
  run "$dir" render "$plugin" --program "$p" --notes "$notes" --seconds 3.5 --out "$out/p$p.wav" \
    --preset --get-chunk "$out/p$p.chunk" >"$out/p$p.render"
  run "$dir" render "$plugin" --program "$p" --notes "$notes" --seconds 3 --rate 48000 --block 100 \
    --tempo 93 --out "$out/p$p.48k.wav" >>"$out/p$p.render"
  cmp -s "$dir/data/tmp.sav" "$share/tmp.sav" || cp "$dir/data/tmp.sav" "$out/p$p.autosave"
}
export -f one_program

seq 0 63 | xargs -P "${JOBS:-4}" -I{} bash -c 'one_program {}'

dir=$(fresh bank)
run "$dir" render "$plugin" --get-chunk "$out/bank.chunk" --seconds 0.1 >"$out/bank.render"
cp "$dir/data/tmp.sav" "$out/bank.autosave"
dir=$(fresh demo)
run "$dir" render "$plugin" --program 21 --midi "$source/content/demo.mid" --out "$out/demo.wav" >"$out/demo.render"
# MIDI program changes on the audio thread through the whole bank, each followed by a chord.
source "$source/scripts/smf.sh"
for ((p = 0; p < 64; ++p)); do
  t=$((p * 240))
  echo "$t 192 $p"
  for n in 48 55 64; do echo "$t 144 $n 100"; done
  for n in 48 55 64; do echo "$((t + 180)) 128 $n 0"; done
done | smf_write "$work/programs.mid"
dir=$(fresh programs)
run "$dir" render "$plugin" --midi "$work/programs.mid" --block 64 --out "$out/programs.wav" >"$out/programs.render"
dir=$(fresh info)
run "$dir" info "$plugin" >"$out/info"
echo "snapshot written to $out"
