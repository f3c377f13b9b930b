#!/usr/bin/env bash
# Installs every system package the build, the application and the tests need (Debian 12).
# Safe to run again: apt-get skips what is already there.
set -euo pipefail
PACKAGES=(
  cmake ninja-build pkg-config g++ clang-format
  libre2-dev libicu-dev nlohmann-json3-dev
  libcurl4-openssl-dev libssl-dev libbrotli-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev nodejs
  xvfb xauth x11-utils webkit2gtk-driver fonts-dejavu-core libgl1-mesa-dri curl imagemagick
  xclip xdotool gcc
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev  # the fuzz harnesses (libFuzzer, ASan, UBSan runtimes)
)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
