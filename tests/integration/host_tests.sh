#!/usr/bin/env bash
# Drives morvo.so through morvo_host: identity, rendering, chunks between instances, and the
# same host loading other makers' plug-ins. Prints "N passed, N failed"; exits 77 (a skip) when
# everything else passed but another maker's plug-in is not installed.
set -u
host=$1
plugin=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data MORVO_HEADLESS=1
mkdir -p "$XDG_CONFIG_HOME/morvo" "$work/install"
printf 'path=%s/install/\n' "$work" > "$XDG_CONFIG_HOME/morvo/Morvo2.conf"
passed=0
failed=0
skipped=0
check() {  # name, command...
  local name=$1 before=$skipped
  shift
  if "$@" >"$work/out.txt" 2>&1; then
    if [ "$skipped" -gt "$before" ]; then
      echo "SKIP $name: $(cat "$work/out.txt")"
      return
    fi
    passed=$((passed + 1))
    echo "PASS $name"
  else
    failed=$((failed + 1))
    echo "FAIL $name"
    sed 's/^/    /' "$work/out.txt"
  fi
}

identity() {
  "$host" info "$plugin" >"$work/info.txt" || return 1
  cat "$work/info.txt"
  grep -qx 'name: Morvo 2.03' "$work/info.txt" &&
    grep -qx 'vendor: Tarnwick' "$work/info.txt" &&
    grep -q '^unique id: MVT4 (0x4D565434)' "$work/info.txt" &&
    grep -qx 'programs: 64' "$work/info.txt" &&
    grep -qx 'parameters: 208' "$work/info.txt" &&
    grep -qx 'inputs: 0' "$work/info.txt" &&
    grep -qx 'outputs: 2' "$work/info.txt" &&
    grep -q '^flags: .* replacing chunks synth' "$work/info.txt"
}

exports() {
  local syms
  syms=$(nm -D --defined-only "$plugin" | awk '$2 ~ /^[TtWw]$/ {print $3}' | sort | tr '\n' ' ')
  echo "exported: $syms"
  [ "$syms" = "VSTPluginMain main " ]
}

render() {
  "$host" render "$plugin" --notes 60:0:0.5:100,64:0.25:0.5 --seconds 1 --out "$work/out.wav" || return 1
  [ -s "$work/out.wav" ]
}

chunks() {
  # One instance saves its bank; a second loads it and saves again: the two must be equal,
  # byte for byte (every parameter and block of every program, the globals and the names).
  "$host" render "$plugin" --seconds 0.1 --param 2=0.375 --param 7=0.8 --get-chunk "$work/a.bank" || return 1
  "$host" render "$plugin" --seconds 0.1 --set-chunk "$work/a.bank" --get-chunk "$work/b.bank" || return 1
  cmp "$work/a.bank" "$work/b.bank" || return 1
  "$host" render "$plugin" --seconds 0.1 --preset --param 3=0.25 --get-chunk "$work/a.prog" || return 1
  "$host" render "$plugin" --seconds 0.1 --preset --set-chunk "$work/a.prog" --get-chunk "$work/b.prog" || return 1
  cmp "$work/a.prog" "$work/b.prog"
}

program_name() {
  # A host's program list shows a renamed program under its new name at once.
  "$host" render "$plugin" --seconds 0.1 --program 5 --program-name "Renamed" >"$work/name.txt" || return 1
  cat "$work/name.txt"
  grep -qx 'program 5 name: Renamed; listed: Renamed' "$work/name.txt"
}

many_instances() {
  "$host" render "$plugin" --instances 8 --seconds 0.2 --notes 60:0:0.1
}

other_plugin() {  # path
  if [ ! -f "$1" ]; then
    echo "not installed: $1"
    skipped=$((skipped + 1))
    return 0
  fi
  # Other makers' plug-ins are not ours to hold to our leak checks.
  ASAN_OPTIONS=detect_leaks=0 "$host" info "$1" &&
    ASAN_OPTIONS=detect_leaks=0 "$host" render "$1" --notes 60:0:0.3 --seconds 0.5
}

check identity identity
check exports exports
check render render
check chunks chunks
check program-name program_name
check many-instances many_instances
check amsynth other_plugin /usr/lib/vst/amsynth_vst.so
check zynaddsubfx other_plugin /usr/lib/vst/ZynAddSubFX.so
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ] || exit 1
# What setup installs is there in CI: a peer plug-in missing makes the whole run a skip (77).
if [ "$skipped" -gt 0 ]; then
  echo "skipped: $skipped other makers' plug-ins are not installed (scripts/setup.sh installs them)"
  exit 77
fi
