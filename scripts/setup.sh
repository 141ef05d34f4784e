#!/usr/bin/env bash
# Installs what building, testing and running need on Debian 12. Safe to run again.
set -euo pipefail
pkgs=(build-essential cmake ninja-build pkg-config git
      libgtest-dev libgmock-dev libbenchmark-dev
      libsqlite3-dev libcairo2-dev libfreetype-dev libx11-dev libxtst-dev libasound2-dev xvfb xauth
      fonts-dejavu-core  # the sans-serif font of the text the editor draws outside the skin
      libjack-jackd2-dev jackd2  # the standalone's JACK driver, and the server its tests start
      clang libclang-rt-14-dev clang-format locales
      amsynth zynaddsubfx-vst)  # other makers' VST 2 plug-ins the test host must load
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
# A locale that writes a decimal comma, as a host may set one: the tests that show the text
# forms ignore the process locale need it.
if ! locale -a 2>/dev/null | grep -qix 'de_DE.utf8'; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
