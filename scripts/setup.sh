#!/usr/bin/env bash
# Installs every Debian package that building, testing and packaging Qelvar need.
# Idempotent: when everything is present it only asks dpkg and returns.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-dev
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins qt6-translations-l10n libgl-dev
  libjpeg62-turbo-dev libpng-dev zlib1g-dev libtiff-dev
  libopenjp2-7-dev libmng-dev libraw-dev
  libwebp-dev libavif-dev libheif-dev libjxl-dev
  googletest libgtest-dev
  fp-utils fonts-noto-cjk
  xdg-utils desktop-file-utils appstream shared-mime-info dpkg-dev file man-db
  imagemagick python3-pil python3-numpy libjpeg-turbo-progs
  webp libavif-bin libheif-examples libjxl-tools
  hyperfine time
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  SUDO=""
  [[ $(id -u) -eq 0 ]] || SUDO="sudo"
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
