#!/usr/bin/env bash
# Real-time factor of morvo.so inside morvo_host: seconds of audio rendered per second of CPU,
# at 1, 8 and 32 held notes, for a few factory programs. Run after a release build:
#   bash bench/host_rtf.sh [build-folder] [programs...]
set -euo pipefail
build=${1:-build/release}
shift || true
programs=("$@")
[ ${#programs[@]} -gt 0 ] || programs=(0 16 24 40)
host=$build/tools/host/morvo_host
plugin=$build/plugin/morvo.so
share=$build/share/morvo
for f in "$host" "$plugin" "$share/tmp.sav"; do
  [ -e "$f" ] || { echo "missing $f: build the release tree first" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/config/morvo"
printf 'path=%s/\n' "$(cd "$share" && pwd)" > "$work/config/morvo/Morvo2.conf"
export XDG_CONFIG_HOME=$work/config MORVO_HEADLESS=1

notes() {  # count: held chords spread over the keyboard, 10 s
  local n=$1 spec="" i
  for ((i = 0; i < n; i++)); do spec+="$((36 + (i * 7) % 60)):0:10:100,"; done
  echo "${spec%,}"
}

printf '%-8s %-6s %s\n' program notes "realtime factor"
for p in "${programs[@]}"; do
  for n in 1 8 32; do
    rtf=$("$host" render "$plugin" --program "$p" --notes "$(notes "$n")" --seconds 10 |
          sed -n 's/.*realtime factor \([0-9.]*\).*/\1/p')
    printf '%-8s %-6s %s\n' "$p" "$n" "$rtf"
  done
done
