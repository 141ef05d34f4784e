#!/usr/bin/env bash
# What the editor costs with the factory skin and bank, in morvo_host on a private X server:
# the time to open it, and the CPU the process uses while it sits idle and while every
# parameter moves 100 times a second. Run after a release build:
#   bash bench/editor_cost.sh [build-folder] [seconds-each]
set -euo pipefail
build=${1:-build/release}
seconds=${2:-10}
host=$build/tools/host/morvo_host
plugin=$build/plugin/morvo.so
share=$build/share/morvo
for f in "$host" "$plugin" "$share/tmp.sav" "$share/skin/skin.dat"; do
  [ -e "$f" ] || { echo "missing $f: build the release tree first" >&2; exit 1; }
done
command -v Xvfb >/dev/null || { echo "Xvfb is not installed" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A copy of the install: closing the editor may write the bank's autosave.
mkdir -p "$work/config/morvo" "$work/install"
cp -R "$share/." "$work/install/"
printf 'path=%s/\n' "$work/install" > "$work/config/morvo/Morvo2.conf"
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data MORVO_HEADLESS=1
bash "$(dirname "$0")/../scripts/with_xvfb.sh" 1280x1024x24 "$host" editorcost "$plugin" --seconds "$seconds"
