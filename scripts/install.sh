#!/usr/bin/env bash
# Installs a built tree for the current user, as an installer would:
#   - the content (waves, presets with the factory bank "Factory.fxb", the skin, the sysex
#     import's settings files, the initial bank "tmp.sav" and the preset library "morvo.db")
#     into the install folder, ${XDG_DATA_HOME:-$HOME/.local/share}/morvo by default; the
#     factory files are refreshed on every install, but an existing tmp.sav or morvo.db is the
#     user's own and is never overwritten;
#   - morvo.so into the plug-in folder: <prefix>/lib/vst with --prefix, else /usr/local/lib/vst
#     when run as root and $HOME/.vst otherwise (folders VST 2 hosts on Linux search);
#   - morvo_standalone, once it is built, into <prefix>/bin (default /usr/local/bin as root,
#     $HOME/.local/bin otherwise);
#   - the settings value "path" naming the install folder, so the synthesizer finds it.
# Usage: scripts/install.sh [--build DIR] [--prefix DIR] [--data DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/release
prefix=""
data="${XDG_DATA_HOME:-$HOME/.local/share}/morvo"
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$2; shift 2 ;;
    --prefix) prefix=$2; shift 2 ;;
    --data) data=$2; shift 2 ;;
    *) echo "usage: $0 [--build DIR] [--prefix DIR] [--data DIR]" >&2; exit 2 ;;
  esac
done
if [ -n "$prefix" ]; then
  vst_dir=$prefix/lib/vst; bin_dir=$prefix/bin
elif [ "$(id -u)" -eq 0 ]; then
  vst_dir=/usr/local/lib/vst; bin_dir=/usr/local/bin
else
  vst_dir=$HOME/.vst; bin_dir=$HOME/.local/bin
fi

share=$build/share/morvo
plugin=$(find "$build" -name morvo.so -type f -print -quit)
set_path=$(find "$build" -name morvo_set_path -type f -perm -u+x -print -quit)
for need in "$share/tmp.sav" "$share/morvo.db" "$share/presets/default.fxp" "$share/presets/Factory.fxb" \
    "$share/skin/skin.ini" "$share/Effects Settings/dx7-a.rfx" "$plugin" "$set_path"; do
  [ -n "$need" ] && [ -e "$need" ] || { echo "install: $build is not a complete build (missing ${need:-morvo.so})" >&2; exit 1; }
done

mkdir -p "$data/waves/External" "$data/presets"
cp -f "$share"/waves/*.vfs "$data/waves/"
cp -f "$share"/presets/* "$data/presets/"
# The skin is ours, not the user's: it is replaced as a whole, so no file of an older skin stays.
rm -rf "$data/skin"
mkdir -p "$data/skin"
cp -f "$share"/skin/*.ini "$share"/skin/*.dat "$share"/skin/*.bmp "$data/skin/"
for settings in "Effects Settings" "Envelope Settings" "Additive Settings"; do
  mkdir -p "$data/$settings"
  cp -rf "$share/$settings/." "$data/$settings/"
done
for kept in tmp.sav morvo.db; do
  if [ -e "$data/$kept" ]; then
    echo "kept your $data/$kept"
  else
    cp "$share/$kept" "$data/$kept"
  fi
done

mkdir -p "$vst_dir"
install -m 755 "$plugin" "$vst_dir/morvo.so"
standalone=$(find "$build" -name morvo_standalone -type f -perm -u+x -print -quit)
if [ -n "$standalone" ]; then
  mkdir -p "$bin_dir"
  install -m 755 "$standalone" "$bin_dir/morvo_standalone"
  echo "installed $bin_dir/morvo_standalone"
fi

"$set_path" "$data" >/dev/null
echo "installed $vst_dir/morvo.so"
echo "install folder $data/ (settings value \"path\")"
