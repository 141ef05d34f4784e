#!/usr/bin/env bash
# Stress through morvo_host: instances opened and closed, then hostile automation, programs,
# damaged chunks, odd tempos and random MIDI against one playing instance; a sample that is not
# finite or passes the plug-in's ceiling (8, +18 dBFS) fails it. Under the sanitizer build this
# also checks for leaks when the host exits.
set -u
host=$1
plugin=$2
seconds=${3:-4}
share=${4:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data MORVO_HEADLESS=1
mkdir -p "$XDG_CONFIG_HOME/morvo" "$work/install"
printf 'path=%s/install/\n' "$work" > "$XDG_CONFIG_HOME/morvo/Morvo2.conf"
# With the factory content the programs load waves and really sound while they are abused.
[ -n "$share" ] && [ -d "$share" ] && cp -R "$share/." "$work/install/"
for seed in 1 2; do
  # Refused chunks show messages: keep them out of sight
  # unless the run fails.
  if ! "$host" stress "$plugin" --seconds "$seconds" --instances 12 --seed "$seed" 2>"$work/err.txt"; then
    tail -n 60 "$work/err.txt"
    echo "stress run with seed $seed failed"
    exit 1
  fi
done
