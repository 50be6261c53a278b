#!/usr/bin/env bash
# Installs, on a Debian machine, whatever the build and the tests need and is not there yet.
set -euo pipefail

packages=(cmake g++ make octave liboctave-dev libgtest-dev libgmock-dev libbenchmark-dev gnuplot-nox fonts-freefont-otf
          clang libclang-rt-14-dev ninja-build
          googletest g++-aarch64-linux-gnu g++-s390x-linux-gnu g++-mingw-w64-x86-64-posix qemu-user
          wine64)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
