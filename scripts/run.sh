#!/usr/bin/env bash
# Builds everything in release form and installs it for the current user, then says what
# can be run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "$(nproc)"
echo
echo "Built in build/release:"
find build/release -maxdepth 3 -type f \( -name 'morvo.so' -o -name 'morvo_standalone' -o -name 'morvo_host' \) -print
if [ -x build/release/standalone/morvo_standalone ]; then
  exec build/release/standalone/morvo_standalone "$@"
fi
echo "The plug-in and standalone program are not built yet; the libraries and tests are."
