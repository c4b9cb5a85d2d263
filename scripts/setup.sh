#!/usr/bin/env bash
# Installs the Debian packages Qelvar needs, by group:
#
#   build   compilers, libraries and tools for the programs, their help file
#           and the .deb (a build with -DQELVAR_BUILD_TESTS=OFF needs no more)
#   test    the test suite: GoogleTest, the install checks, the sanitizer and
#           fuzz compilers, the tools that make and compare fixtures
#   bench   the whole-run benchmarks and their peers
#
#   scripts/setup.sh               every group
#   scripts/setup.sh build test    only those groups
#
# Idempotent: when everything is present it only asks dpkg and returns.
set -euo pipefail

BUILD=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins qt6-translations-l10n libgl-dev
  qt6-tools-dev qt6-l10n-tools
  libjpeg62-turbo-dev libdeflate-dev zlib1g-dev libtiff-dev
  libopenjp2-7-dev libmng-dev libraw-dev
  libwebp-dev libavif-dev libheif-dev libjxl-dev libzip-dev libimagequant-dev
  libarchive-dev libpugixml-dev
  fp-utils fonts-noto-cjk xdg-utils
  dpkg-dev file
)
TEST=(
  clang libclang-rt-dev clang-format
  googletest libgtest-dev libpng-dev
  desktop-file-utils appstream shared-mime-info man-db
  imagemagick python3-pil python3-numpy libjpeg-turbo-progs
  webp libavif-bin libheif-examples libjxl-tools
  chromium npm
  zip unzip
)
BENCH=(
  hyperfine time libpng-dev
  imagemagick python3-pil python3-numpy libjpeg-turbo-progs
  libvips-tools libvips-dev libavif-bin libjxl-tools bc
)

groups=("$@")
((${#groups[@]})) || groups=(build test bench)
packages=()
for g in "${groups[@]}"; do
  case $g in
    build) packages+=("${BUILD[@]}") ;;
    test) packages+=("${TEST[@]}") ;;
    bench) packages+=("${BENCH[@]}") ;;
    *)
      echo "setup.sh: unknown group '$g' (build, test or bench)" >&2
      exit 2
      ;;
  esac
done

missing=()
for p in $(printf '%s\n' "${packages[@]}" | sort -u); do
  # A Node.js from elsewhere brings its own npm, and Debian's npm package
  # would conflict with it: the command is what the tests need.
  [[ $p == npm ]] && command -v npm >/dev/null && continue
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
((${#missing[@]})) || exit 0

SUDO=()
if [[ $(id -u) -ne 0 ]]; then
  if ! command -v sudo >/dev/null; then
    echo "setup.sh: these Debian packages are missing: ${missing[*]}" >&2
    echo "setup.sh: installing them needs root; run this script as root or install sudo" >&2
    exit 1
  fi
  SUDO=(sudo)
fi
echo "Installing: ${missing[*]}"
"${SUDO[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
