#!/usr/bin/env bash
# The plug-in's editor inside a host window on a private X server: it opens on a fixture skin,
# takes clicks, and survives 50 open/close cycles while another thread renders audio with MIDI
# program changes and a third sends automation. Exits 77 (CTest reports the test as skipped)
# when Xvfb is not installed.
set -u
host=$1
plugin=$2
share=${3:-}
if ! command -v Xvfb >/dev/null; then
  echo "skipped: Xvfb is not installed"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data MORVO_HEADLESS=1
install=$work/install
mkdir -p "$XDG_CONFIG_HOME/morvo" "$install/skin"
printf 'path=%s/\n' "$install" > "$XDG_CONFIG_HOME/morvo/Morvo2.conf"
[ -n "$share" ] && [ -d "$share" ] && cp -R "$share/." "$install/"
rm -rf "$install/skin" && mkdir -p "$install/skin"
cat > "$install/skin/skin.ini" <<'INI'
GeneralInfo: width=320, height=240
MainFrame: width=320, height=240
BankPage: width=300, height=160, x=10, y=70
TabsPage: width=320, height=60
Osc1Page: width=300, height=160, x=10, y=70
INI
cat > "$install/skin/skin.dat" <<'DAT'
; every page the cycles rebuild
ContainerPage BankPage(0) {
}
ContainerPage Osc1Page(0) {
}
ContainerPage TabsPage(0) {
}
DAT

png_size() {  # width x height of a PNG file
  od -An -tu1 -j16 -N8 "$1" | awk '{printf "%dx%d", $3*256+$4, $7*256+$8}'
}

if ! bash "$(dirname "$0")/../../scripts/with_xvfb.sh" 1024x768x24 "$host" editor "$plugin" --audio --automate \
    --do "shot $work/open.png; click 20 20; click 100 120; cycles 50 40 100; shot $work/after.png" \
    >"$work/out.txt" 2>"$work/err.txt"; then
  tail -n 60 "$work/err.txt"
  echo "the editor run failed"
  exit 1
fi
cat "$work/out.txt"
for shot in open after; do
  size=$(png_size "$work/$shot.png")
  if [ "$size" != "320x240" ]; then
    echo "$shot.png is $size, not the skin's 320x240"
    exit 1
  fi
done
echo "editor: 50 open/close cycles with audio and automation"
