#!/usr/bin/env bash
# Installs the Debian packages Tolvane needs (only those missing) and configures and builds it.
# Usage: scripts/setup.sh [build-dir]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$here/build}"
packages=(cmake ninja-build g++ ccache qt6-base-dev qt6-base-dev-tools qt6-image-formats-plugins libjpeg-dev
          xvfb xdotool imagemagick x11-utils python3-xlib fonts-liberation fonts-noto-color-emoji
          poppler-utils ffmpeg melt libzip-dev libopenexr-dev libheif-dev libpoppler-qt6-dev
          libvips-tools qt6-multimedia-dev libspng-dev libwebp-dev libtiff-dev clang libclang-rt-14-dev
          xdg-utils shared-mime-info libfile-mimeinfo-perl)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${missing[@]}"
fi
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" -j"$(nproc)"
