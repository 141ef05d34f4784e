#!/usr/bin/env bash
# The README's run command: sets up, builds, installs for the current user, then plays the
# demo (content/demo.mid) with the installed plug-in through several factory programs and
# writes one WAV per program. Then starts the installed standalone program when an X display
# is there. Options are passed to scripts/install.sh (--prefix, --data).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "$(nproc)"
install_log=$(bash scripts/install.sh --build build/release "$@")
echo "$install_log"
plugin=$(echo "$install_log" | sed -n 's/^installed \(.*morvo\.so\)$/\1/p')

host=build/release/tools/host/morvo_host
out=${MORVO_DEMO_DIR:-$PWD/build/demo}
mkdir -p "$out"
# FM Electric Piano, Warm Pad, Drawbar Organ, String Ensemble, Solo Saw Lead
for program in 21 14 38 43 7; do
  wav=$out/demo-program-$program.wav
  "$host" render "$plugin" --program "$program" --midi content/demo.mid --out "$wav" | sed -n 's/^rendered: /  /p'
  echo "wrote $wav"
done
echo "The demo is in $out (32-bit float stereo WAV, one file per factory program)."

# The standalone program, as installed, when there is an X display to show it on (a Wayland
# desktop's X server counts). Its Setup button chooses the audio and MIDI devices.
standalone=$(echo "$install_log" | sed -n 's/^installed \(.*morvo_standalone\)$/\1/p')
if [ -n "$standalone" ] && [ -n "${DISPLAY:-}" ]; then
  echo "starting $standalone"
  exec "$standalone"
fi
