#!/usr/bin/env bash
# What the standalone program's main thread costs while nobody touches it: the share of one
# core it takes over some seconds, with its window open on a private X server, (1) playing
# through a private JACK server and (2) with no audio device at all, its message about that
# left unanswered. Run after a release build:
#   bash bench/standalone_idle.sh [build-folder] [seconds-each] [program]
# (another build's program, to compare, runs with the build folder's content).
set -euo pipefail
build=${1:-build/release}
seconds=${2:-10}
program=${3:-$build/standalone/morvo_standalone}
share=$build/share/morvo
for f in "$program" "$share/tmp.sav" "$share/skin/skin.dat"; do
  [ -e "$f" ] || { echo "missing $f: build the release tree first" >&2; exit 1; }
done
for tool in Xvfb jackd; do
  command -v $tool >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done
program=$(realpath "$program")
work=$(mktemp -d)
jack_pid=
cleanup() {
  [ -n "$jack_pid" ] && kill "$jack_pid" 2>/dev/null && wait "$jack_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/install" "$work/data"
cp -R "$share/." "$work/install/"
export XDG_DATA_HOME=$work/data ALSA_CONFIG_PATH=$work/no-alsa.conf  # no sound card
unset MORVO_HEADLESS

cat > "$work/measure.sh" <<'EOF'
#!/usr/bin/env bash
# Inside the X server: start the program, let it settle, then count its main thread's ticks.
set -euo pipefail
program=$1 seconds=$2
"$program" >"$XDG_CONFIG_HOME/program.log" 2>&1 &
pid=$!
sleep 8  # the skin loads, the window shows, the first messages come
[ -d /proc/$pid ] || { echo "the program ended: $(cat "$XDG_CONFIG_HOME/program.log")" >&2; exit 1; }
# The main thread's time on a CPU, in ns, and the wake-ups that brought it there.
ran() { awk '{ print $1 }' "/proc/$pid/task/$pid/schedstat"; }
woke() { awk '{ print $3 }' "/proc/$pid/task/$pid/schedstat"; }
before=$(ran) wakes=$(woke)
sleep "$seconds"
after=$(ran) wakes=$(($(woke) - wakes))
kill -TERM $pid
wait $pid || true
awk -v ns=$((after - before)) -v s="$seconds" -v w="$wakes" \
  'BEGIN { printf "%.3f %% of a core (%.1f ms in %d s, %d times on a CPU)\n", ns / 1e7 / s, ns / 1e6, s, w }'
EOF
chmod +x "$work/measure.sh"

run() {  # name, then the settings file's lines
  local name=$1
  shift
  export XDG_CONFIG_HOME=$work/config-$name
  mkdir -p "$XDG_CONFIG_HOME/morvo"
  { printf 'path=%s/\n' "$work/install"; printf '%s\n' "$@"; } > "$XDG_CONFIG_HOME/morvo/Morvo2.conf"
  printf '%-34s ' "idle main thread, $name:"
  bash "$(dirname "$0")/../scripts/with_xvfb.sh" 1280x1024x24 "$work/measure.sh" "$program" "$seconds"
}

server=morvobench-$$
jackd --no-realtime -n "$server" -d dummy -r 48000 -p 256 >"$work/jackd.log" 2>&1 &
jack_pid=$!
sleep 2
export JACK_DEFAULT_SERVER=$server
run "playing through JACK" "audioDevice=1" "audioDeviceName=JACK"
export JACK_DEFAULT_SERVER=morvo-no-such-server
run "no audio device"
