#!/usr/bin/env bash
# The monkey at the editor: with the factory skin and bank installed, random clicks, drags,
# wheel turns, keys, menus, page tabs and file drops while audio, MIDI program changes,
# automation and chunk loads run on other threads. First the seeds of earlier findings (each
# replays the actions that once failed), then a fresh seed for SECONDS (none for 0). A sample
# that is not finite or passes the plug-in's ceiling (8, +18 dBFS) fails a run.
#   monkey_tests.sh HOST PLUGIN SHARE [SECONDS] [STALL-SECONDS]
# STALL-SECONDS (300) is a hang guard, not a check: a thread that makes no progress that long
# is stuck for good, and its stack is printed.
# Exits 77 (a skip) when Xvfb or the factory content is missing.
set -u
host=$1
plugin=$2
share=$3
seconds=${4:-30}
stall=${5:-300}
# Seeds that once found a fault, and the seconds each replays:
#   494714521  TSan: the bank name menu read the bank's name while a chunk load renamed it
#              and, later, the filter mode menu read its block while a program change loaded it
#   515151     TSan, after 455 s: the oscillator shape menu read its wave name while a chunk
#              load on the host thread rewrote it
regression_seeds=(494714521 515151)
regression_seconds=10
if ! command -v Xvfb >/dev/null; then
  echo "skipped: Xvfb is not installed"
  exit 77
fi
if [ ! -f "$share/skin/skin.dat" ] || [ ! -f "$share/tmp.sav" ]; then
  echo "skipped: no factory content in $share"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data MORVO_HEADLESS=1
# A stalled thread gets SIGABRT: the sanitizers then print its stack.
export ASAN_OPTIONS=${ASAN_OPTIONS:-halt_on_error=1:detect_leaks=1}:handle_abort=1
# Fontconfig keeps its caches until the process ends (the skin's text loads them): no leak.
printf 'leak:libfontconfig.so\n' > "$work/lsan.supp"
export LSAN_OPTIONS=suppressions=$work/lsan.supp
install=$work/install
mkdir -p "$XDG_CONFIG_HOME/morvo" "$install"
cp -R "$share/." "$install/"
printf 'path=%s/\n' "$install" > "$XDG_CONFIG_HOME/morvo/Morvo2.conf"

# What drops and open dialogs hand over: the factory's own files, a WAV the plug-in rendered,
# and damaged or mislabelled ones that must be refused cleanly.
files=$work/files
mkdir -p "$files"
cp "$install/presets/default.fxp" "$files/patch.fxp"
cp "$install/tmp.sav" "$files/bank.fxb"
for f in "$install/Additive Settings/"*.add "$install/Effects Settings/"*.rfx; do
  [ -f "$f" ] && cp "$f" "$files/"
done
find "$install/Envelope Settings" -name '*.env' | head -n 2 | while read -r f; do cp "$f" "$files/"; done
"$host" render "$plugin" --program 3 --notes 48:0:0.3 --seconds 0.4 --out "$files/note.wav" >/dev/null 2>&1
head -c 300 "$files/patch.fxp" > "$files/cut.fxp"
head -c 5000 "$files/bank.fxb" > "$files/cut.fxb"
printf 'not a wave' > "$files/text.wav"
printf 'MRVA' > "$files/short.add"
: > "$files/empty.fxb"

run() {  # seed seconds
  if ! bash "$(dirname "$0")/../../scripts/with_xvfb.sh" 1280x1024x24 "$host" monkey "$plugin" --seconds "$2" --seed "$1" \
      --files "$files" --skin "$install/skin" --stall "$stall" >"$work/out.txt" 2>"$work/err.txt"; then
    cat "$work/out.txt"
    grep -v '^Morvo \(Error\|Warning\)' "$work/err.txt" | tail -n 80
    echo "the monkey failed with seed $1 (replay: --seed $1)"
    exit 1
  fi
  cat "$work/out.txt"
}

for seed in "${regression_seeds[@]}"; do run "$seed" "$regression_seconds"; done
[ "$seconds" = 0 ] || run "${MONKEY_SEED:-$RANDOM$RANDOM}" "$seconds"
