#!/usr/bin/env bash
# Renders every page of the editor, with the default skin and the factory bank, as PNG files:
# installs a built tree into a scratch folder as scripts/install.sh does, opens the installed
# plug-in's editor with `morvo_host editor` on a private X server, and a scripted pointer
# visits each page through the tabs and opens both popup pages. Where to click is read from
# the installed skin.ini, so the script follows the layout.
# Usage: scripts/screenshots.sh [--build DIR] [--out DIR]
#   defaults: build/release, docs/screenshots
set -euo pipefail
cd "$(dirname "$0")/.."
with_xvfb=$PWD/scripts/with_xvfb.sh
build=build/release
out=docs/screenshots
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    *) echo "usage: $0 [--build DIR] [--out DIR]" >&2; exit 2 ;;
  esac
done
command -v Xvfb >/dev/null || { echo "screenshots: Xvfb is not installed" >&2; exit 1; }
host=$(find "$build" -name morvo_host -type f -perm -u+x -print -quit)
[ -n "$host" ] || { echo "screenshots: no morvo_host in $build" >&2; exit 1; }
mkdir -p "$out"
out=$(cd "$out" && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data MORVO_HEADLESS=1
# The editor's text outside the skin's bitmap fonts is drawn with the sources' DejaVu files, so
# the pictures do not change with the system's fonts.
export FONTCONFIG_FILE=$PWD/content/skin/fonts/fonts.conf
bash scripts/install.sh --build "$build" --prefix "$work/prefix" --data "$work/morvo" >/dev/null
plugin=$work/prefix/lib/vst/morvo.so
ini=$work/morvo/skin/skin.ini
# The information page shows the install folder: named from the working folder, it reads the
# same in every run, so the page can be held to its golden.
sed -i 's|^path=.*|path=morvo/|' "$XDG_CONFIG_HOME/morvo/Morvo2.conf"

# key of a section of skin.ini (the first line of the section holds what is asked here)
key() {
  grep -m1 "^$1:" "$ini" | cut -d: -f2- | tr ',' '\n' | sed -n "s/^ *$2=//p" | head -n1
}

# Where the tabs are: the tab control on its page, the first tab's origin, the tab pitch.
tabs_x=$(( $(key TabsPage x) + $(key PageTabs x) ))
tabs_y=$(( $(key TabsPage y) + $(key PageTabs y) ))
tab_w=$(key PageTabs tabsWidth)
tab_h=$(key PageTabs tabsHeight)
tab_center() {  # tab number -> "x y" of a point on its caption
  local n=$(( $1 + 1 ))
  echo "$(( tabs_x + $(key PageTabs x$n) + tab_w / 2 - 8 )) $(( tabs_y + $(key PageTabs y$n) + tab_h / 2 + 4 ))"
}
view_center() {  # page view -> "x y" of the view's centre in the frame (knobs: their size)
  echo "$(( $(key "$1" x) + $(key "$2" x) + 16 )) $(( $(key "$1" y) + $(key "$2" y) + 16 ))"
}

# Each page with the factory program it shows best: file, tab, program.
pages=(
  "01-bank 0 14"
  "02-osc1 1 55"
  "03-osc2 2 55"
  "04-osc3 3 55"
  "05-osc4 4 55"
  "06-osc5 5 55"
  "07-osc6 6 55"
  "08-filter1 7 18"
  "09-filter2 8 62"
  "10-additive 9 14"
  "11-sequencer 10 57"
  "12-effects 11 14"
  "13-info 12 14"
)
# No factory program has a spectrum of its own: the additive page gets one drawn bar by bar,
# harmonic n at level 1/n (a sawtooth), so its editor and the cycle it makes show something.
hx=$(( $(key AdditivePage x) + $(key AdditiveHarmonics x) + $(key Harmonics marginLeft) ))
hy=$(( $(key AdditivePage y) + $(key AdditiveHarmonics y) ))
half=$(( $(key Harmonics height) / 2 ))
pitch=$(( $(key Harmonics barWidth) + $(key Harmonics barSpacing) - 1 ))
spectrum=""
for n in $(seq 1 24); do
  spectrum+="; click $(( hx + (n - 1) * pitch + pitch / 2 )) $(( hy + half - half / n ))"
done

actions=""
for entry in "${pages[@]}"; do
  set -- $entry
  actions+="${actions:+; }program $3; click $(tab_center "$2")"
  [ "$1" = 10-additive ] && actions+="$spectrum"
  actions+="; shot $out/$1.png"
done

# The pitch popup opens where Coarse of oscillator 1 is right-clicked; the assignment popup
# in the middle of the frame when a user control is.
actions+="; program 55; click $(tab_center 1)"
read -r cx cy <<<"$(view_center Osc1Page Osc1Coarse1)"
pw=$(key CMPage width); ph=$(key CMPage height)
px=$(( cx - (pw >> 1) )); py=$(( cy - (ph >> 1) ))
actions+="; click $cx $cy 3; shot $out/14-pitch-popup.png"
actions+="; click $(( px + $(key PitchKeep x) + 10 )) $(( py + $(key PitchKeep y) + 10 ))"
read -r ux uy <<<"$(view_center GlobalPage GlobalUser1)"
aw=$(key UserAssignmentsPage width); ah=$(key UserAssignmentsPage height)
fw=$(key GeneralInfo width); fh=$(key GeneralInfo height)
ax=$(( fw / 2 - (aw >> 1) )); ay=$(( fh / 2 - (ah >> 1) ))
actions+="; click $ux $uy 3; shot $out/15-assignments-popup.png"
actions+="; click $(( ax + $(key AssignKeep x) + 10 )) $(( ay + $(key AssignKeep y) + 10 ))"

# The preset library on the bank page: its first category opened (the up row, then its presets),
# then keyword mode through the list's menu, searching "pad".
lx=$(( $(key BankPage x) + $(key BankLibrary x) + 40 ))
ly=$(( $(key BankPage y) + $(key BankLibrary y) + $(key List height) / 2 ))
actions+="; program 14; click $(tab_center 0); click $lx $ly"
actions+="; shot $out/16-bank-category.png"
actions+="; click $lx $(( ly + 200 )) 3; click $(( lx + 20 )) $(( ly + 208 ))"
actions+="; key p; key a; key d; key Return; shot $out/17-bank-keyword.png"

host=$(cd "$(dirname "$host")" && pwd)/$(basename "$host")
cd "$work"
bash "$with_xvfb" 1280x800x24 "$host" editor "$plugin" --do "$actions" >"$work/log.txt" 2>&1 || {
  cat "$work/log.txt" >&2
  echo "screenshots: the editor run failed" >&2
  exit 1
}
echo "screenshots: $(ls "$out"/*.png | wc -l) pages in $out"
