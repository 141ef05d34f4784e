#!/usr/bin/env bash
# The factory content as a user gets it: installed by scripts/install.sh into a fresh home,
# loaded by morvo_host from the installed plug-in. Every factory program plays a chord and a
# phrase that must be audible, finite and below full scale, and pitched programs play a note
# at its pitch; no message box may be raised (the plug-in finds its folder, waves and bank).
# Usage: content_tests.sh HOST WAV_CHECK BUILD_DIR SOURCE_DIR
set -u
host=$1
check=$2
build=$3
source=$4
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
  rm -f "$dir"/*.wav
}
export -f render check_program
export host check plugin work

for program in $(seq 0 63); do echo "$program ${categories[$program]:-}"; done |
  xargs -P 4 -L 1 bash -c 'check_program "$0" "$1"' >"$work/programs.txt" 2>&1
cat "$work/programs.txt"
failed=$((failed + $(grep -c '^FAIL' "$work/programs.txt")))

# The demo file plays through the installed plug-in.
mkdir -p "$work/demo"
render "$work/demo" demo 21 --midi "$source/content/demo.mid" >"$work/demo.txt" || failed=$((failed + 1))
cat "$work/demo.txt"
"$check" "$work/demo/demo.wav" || fail demo

# A second install keeps the user's bank and library.
echo "mine" >"$HOME/.local/share/morvo/tmp.sav"
bash "$source/scripts/install.sh" --build "$build" --prefix "$work/prefix" >/dev/null 2>&1
[ "$(cat "$HOME/.local/share/morvo/tmp.sav")" = mine ] || fail "install overwrote the user's tmp.sav"

echo "$failed failed"
[ "$failed" -eq 0 ]
