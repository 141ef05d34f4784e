#!/usr/bin/env bash
# The factory content as a user gets it: installed by scripts/install.sh into a fresh home,
# loaded by morvo_host from the installed plug-in. Every factory program plays a chord and a
# phrase that must be audible, finite and below full scale, and pitched programs play a note
# at its pitch; no message box may be raised (the plug-in finds its folder, waves and bank).
# The chord C3-E3-G3-C4 held for 3 s sets the bank's levels: at velocity 100 its loudness
# (median -18..-14 LUFS, middle half within 3 LU, no pitched program under -26 LUFS) and its
# tail (over within 10 s of the release, unless the program is filed under "Drone"), at
# velocity 127 its peak (at most -1 dBFS). The content's own measure then holds every goal of
# the bank, the waves and the initial patch (`morvo_measure_content --check`: velocity
# response, the ten-note chord's headroom, balance, DC, the waves' and the initial patch's
# spectra), run on the installed content beside the programs' renders.
# Usage: content_tests.sh HOST WAV_CHECK BUILD_DIR SOURCE_DIR MEASURE [PART...]
#   PART: the measure's parts to check (programs, waves, init; all three by default). "none"
#   checks no goal of the content: neither the measure nor the bank's levels (the long chord
#   renders); every program still plays its chord, phrase and note and is checked.
set -u
host=$1
check=$2
build=$3
source=$4
measure=$5
shift 5
parts=("$@")
[ ${#parts[@]} -gt 0 ] || parts=(programs waves init)
levels=1
if [ "${parts[*]}" = none ]; then
  parts=()
  levels=0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home MORVO_HEADLESS=1
unset XDG_CONFIG_HOME XDG_DATA_HOME
mkdir -p "$HOME"
failed=0
fail() { echo "FAIL $*"; failed=$((failed + 1)); }

if ! bash "$source/scripts/install.sh" --build "$build" --prefix "$work/prefix" >"$work/install.txt" 2>&1; then
  cat "$work/install.txt"
  echo "FAIL install"
  exit 1
fi
plugin=$work/prefix/lib/vst/morvo.so
grep -qx "path=$HOME/.local/share/morvo/" "$HOME/.config/morvo/Morvo2.conf" || fail "settings value path"

# The measure's parts, each a process of its own, while the programs play below.
declare -A measuring
for part in "${parts[@]}"; do
  "$measure" "$HOME/.local/share/morvo" "$source/content/programs" --check "--$part" >"$work/measure-$part.txt" 2>&1 &
  measuring[$part]=$!
done

# Category of each program, in bank order (files in name order, programs in file order).
mapfile -t categories < <(cd "$source/content/programs" && LC_ALL=C ls ./*.txt | LC_ALL=C sort |
  xargs awk '/^program /{if (n++) print c; c=""} /^category /{c=$2} END{print c}')
[ ${#categories[@]} -eq 64 ] || fail "expected 64 programs, found ${#categories[@]}"

# Any box raised goes to stderr as "caption: text"; morvo_host's own lines go to stdout.
render() {  # folder, name, program, arguments...
  local dir=$1 name=$2 program=$3
  shift 3
  if ! "$host" render "$plugin" --program "$program" "$@" --out "$dir/$name.wav" >"$dir/out.txt" 2>"$dir/err.txt"; then
    echo "FAIL program $program $name: morvo_host failed"; cat "$dir/out.txt" "$dir/err.txt"; return 1
  fi
  if [ -s "$dir/err.txt" ]; then
    echo "FAIL program $program $name: a message box was raised"; cat "$dir/err.txt"; return 1
  fi
}

# One program: a chord, then a phrase, in one render; pitched programs also play A3 alone.
check_program() {  # program, category
  local program=$1 category=$2 dir=$work/p$1
  mkdir -p "$dir"
  render "$dir" play "$program" \
    --notes 48:0:1:100,55:0:1:100,60:0:1:100,64:0:1:100,60:1.2:0.2:90,62:1.45:0.2:70,64:1.7:0.2:110,67:1.95:0.5:100,72:2.45:0.5:60 \
    --seconds 3.5 &&
    { "$check" "$dir/play.wav" >"$dir/c.txt" || echo "FAIL program $program chord and phrase: $(cat "$dir/c.txt")"; }
  case $category in
    Sequence | Effects) ;;
    *)
      render "$dir" note "$program" --notes 57:0:0.8:100 --seconds 1 &&
        { "$check" "$dir/note.wav" --pitch 220 >"$dir/c.txt" || echo "FAIL program $program ($category) pitch: $(cat "$dir/c.txt")"; }
      ;;
  esac
  [ "$levels" = 1 ] || return 0
  local velocity seconds loudness='' tail='' peak=''
  for velocity in 100 127; do
    seconds=$([ "$velocity" = 100 ] && echo 14 || echo 4)  # the tail needs the time, the peak does not
    render "$dir" "chord$velocity" "$program" \
      --notes 48:0:3:$velocity,52:0:3:$velocity,55:0:3:$velocity,60:0:3:$velocity --seconds "$seconds" || return
    local reading
    reading=$("$measure" wav "$dir/chord$velocity.wav" 3) || { echo "FAIL program $program chord: $reading"; return; }
    set -- $reading  # loudness L peak P tail T
    if [ "$velocity" = 100 ]; then loudness=$2 tail=$6; else peak=$4; fi
  done
  echo "LEVEL $program $category $loudness $peak $tail"
  rm -f "$dir"/*.wav
}
export -f render check_program
export host check measure plugin work levels

for program in $(seq 0 63); do echo "$program ${categories[$program]:-}"; done |
  xargs -P "$(nproc)" -L 1 bash -c 'check_program "$0" "$1"' >"$work/programs.txt" 2>&1
grep -v '^LEVEL' "$work/programs.txt"
failed=$((failed + $(grep -c '^FAIL' "$work/programs.txt")))

# The bank's levels, from the "LEVEL program category loudness peak tail" lines.
if [ "$levels" = 1 ]; then
  grep '^LEVEL' "$work/programs.txt" | sort -k2 -n >"$work/levels.txt"
  [ "$(wc -l <"$work/levels.txt")" -eq 64 ] || fail "levels measured for $(wc -l <"$work/levels.txt") programs"
  failed=$((failed + $(awk '
    $5 > -1 { print "FAIL program " $2 " (" $3 "): peak " $5 " dBFS at velocity 127" }
    $3 != "Sequence" && $3 != "Effects" && $4 < -26 { print "FAIL program " $2 " (" $3 "): " $4 " LUFS" }
    $3 != "Drone" && $6 > 10 { print "FAIL program " $2 " (" $3 "): sounds " $6 " s after its release" }
  ' "$work/levels.txt" | tee /dev/stderr | grep -c FAIL)))
  # Median and quartiles by linear interpolation between the sorted loudnesses.
  read -r median q1 q3 < <(awk '{ print $4 }' "$work/levels.txt" | sort -g | awk '
    { v[NR - 1] = $1 }
    function q(p,   at, i) { at = p * (NR - 1); i = int(at); return i + 1 < NR ? v[i] + (v[i + 1] - v[i]) * (at - i) : v[i] }
    END { printf "%.2f %.2f %.2f\n", q(0.5), q(0.25), q(0.75) }')
  echo "bank loudness: median $median LUFS, middle half $q1..$q3"
  awk -v m="$median" -v a="$q1" -v b="$q3" 'BEGIN { exit !(m >= -18 && m <= -14 && b - a <= 3) }' ||
    fail "bank loudness: median $median LUFS (-18..-14), middle half $q1..$q3 (within 3 LU)"
fi

# The demo file plays through the installed plug-in.
mkdir -p "$work/demo"
render "$work/demo" demo 21 --midi "$source/content/demo.mid" >"$work/demo.txt" || failed=$((failed + 1))
cat "$work/demo.txt"
"$check" "$work/demo/demo.wav" || fail demo

# The measure reads the installed waves: it ends before they are installed again.
for part in "${parts[@]}"; do
  if wait "${measuring[$part]}"; then
    tail -n 12 "$work/measure-$part.txt"
  else
    cat "$work/measure-$part.txt"
    fail "content goals ($part)"
  fi
done

# The factory bank is installed where the bank-name menu lists banks ("Factory"), and plays
# when the autosave is gone: the box about the autosave, then the factory programs.
data=$HOME/.local/share/morvo
cmp -s "$data/presets/Factory.fxb" "$build/share/morvo/tmp.sav" || fail "presets/Factory.fxb is not the factory bank"
mv "$data/tmp.sav" "$work/tmp.sav"
mkdir -p "$work/lost"
if "$host" render "$plugin" --program 14 --notes 60:0:1:100 --seconds 1.5 --out "$work/lost/pad.wav" \
  >/dev/null 2>"$work/lost/err.txt"; then
  grep -q 'tmp.sav' "$work/lost/err.txt" || fail "no box about the missing tmp.sav"
  "$check" "$work/lost/pad.wav" >/dev/null || fail "without tmp.sav the factory programs do not play"
else
  fail "morvo_host render without tmp.sav"
fi
mv "$work/tmp.sav" "$data/tmp.sav"

# A second install keeps the user's bank and library, and refreshes the factory bank.
echo "mine" >"$data/tmp.sav"
echo "damaged" >"$data/presets/Factory.fxb"
bash "$source/scripts/install.sh" --build "$build" --prefix "$work/prefix" >/dev/null 2>&1
[ "$(cat "$data/tmp.sav")" = mine ] || fail "install overwrote the user's tmp.sav"
cmp -s "$data/presets/Factory.fxb" "$build/share/morvo/presets/Factory.fxb" || fail "install kept a damaged Factory.fxb"

echo "$failed failed"
[ "$failed" -eq 0 ]
