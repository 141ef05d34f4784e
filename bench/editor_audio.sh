#!/usr/bin/env bash
# What the editor costs the audio thread: the audio callbacks of morvo_host's monkey (notes,
# controllers and program changes on the audio thread; automation and chunk loads on a host
# thread) timed twice with the same seed and length, once with the editor open and the monkey at
# it, once without the editor. The editor takes the engine lock only to copy a block or a value
# out or to apply one change (a view's edit runs on a copy, outside the lock), so it should add
# at most one block's time (256 frames at 44.1 kHz) to the worst callback. Times are the
# machine's: run it on a quiet one, after a release build; the README gives what it measured.
#   bash bench/editor_audio.sh [build-folder] [seconds] [seed]
set -euo pipefail
build=${1:-build/release}
seconds=${2:-60}
seed=${3:-4343}
host=$build/tools/host/morvo_host
plugin=$build/plugin/morvo.so
share=$build/share/morvo
for f in "$host" "$plugin" "$share/tmp.sav" "$share/skin/skin.dat"; do
  [ -e "$f" ] || { echo "missing $f: build the release tree first" >&2; exit 1; }
done
command -v Xvfb >/dev/null || { echo "Xvfb is not installed" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data MORVO_HEADLESS=1
# A fresh copy of the install for each run: the monkey saves files and banks into it.
install() {  # folder
  rm -rf "$1"
  mkdir -p "$1" "$XDG_CONFIG_HOME/morvo"
  cp -R "$share/." "$1/"
  printf 'path=%s/\n' "$1" > "$XDG_CONFIG_HOME/morvo/Morvo2.conf"
}
# What the monkey's drops and open dialogs hand over.
files=$work/files
mkdir -p "$files"
cp "$share/presets/default.fxp" "$files/patch.fxp"
cp "$share/tmp.sav" "$files/bank.fxb"

run() {  # name, extra arguments...
  local name=$1
  shift
  install "$work/install"
  bash "$(dirname "$0")/../scripts/with_xvfb.sh" 1280x1024x24 "$host" monkey "$plugin" --seconds "$seconds" --seed "$seed" \
    --files "$files" --skin "$work/install/skin" --stall 60 "$@" >"$work/$name.txt" 2>"$work/$name.err" ||
    { cat "$work/$name.txt"; tail -n 20 "$work/$name.err"; echo "the $name run failed" >&2; exit 1; }
  grep '^monkey: audio callbacks' "$work/$name.txt" | sed 's/^monkey: audio callbacks: //'
}
# The worst callback in ms from a run's line.
worst() { sed 's/.*worst \([0-9.]*\) ms.*/\1/'; }

echo "seed $seed, $seconds s each"
without=$(run without --no-editor)
echo "without the editor: $without"
with=$(run with)
echo "with the editor:    $with"
awk -v a="$(echo "$without" | worst)" -v b="$(echo "$with" | worst)" -v block="$(echo "$with" | \
  sed 's/^[0-9]* of \([0-9.]*\) ms.*/\1/')" 'BEGIN {
  d = b - a
  printf "the editor adds %.3f ms to the worst callback (%.2f of a block): %s\n", d, d / block,
    d <= block ? "within one block" : "MORE THAN ONE BLOCK"
}'
