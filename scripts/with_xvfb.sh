#!/usr/bin/env bash
# Runs a command on a private X server of its own and gives back the command's status:
#   with_xvfb.sh WIDTHxHEIGHTxDEPTH COMMAND [ARGS...]
# The server picks a free display itself and reports it (-displayfd), so runs that start at
# the same moment never share one, as they could when a display was chosen by lock files.
set -u
screen=$1
shift
command -v Xvfb >/dev/null || { echo "with_xvfb: Xvfb is not installed" >&2; exit 1; }
fifo_dir=$(mktemp -d)
server=
trap '[ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null; rm -rf "$fifo_dir"' EXIT
mkfifo "$fifo_dir/display"
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$fifo_dir/display" >/dev/null 2>&1 &
server=$!
# Empty when the server ends before it has a display.
display=
read -r -t 30 display <"$fifo_dir/display"
if [ -z "$display" ]; then
  echo "with_xvfb: Xvfb did not start" >&2
  exit 1
fi
export DISPLAY=:$display
"$@"
