#!/usr/bin/env bash
# Installs every Debian package the build, the programs and the tests need, and generates the
# locales the tests run the programs in. Does nothing when all of them are present already. Run as
# root (or with sudo available).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/programs.sh
source "$here/programs.sh"

# The build's libraries, headers and tools, the fonts and the input method's engine. The packages
# of the programs a test, a benchmark or a script starts (compiler, cmake, ffmpeg, the sound
# server, the X tools, ...) are listed once, with their programs, in scripts/programs.sh.
packages=(
  # toolchain
  build-essential pkg-config libclang-rt-14-dev
  # a linker that links the test programs (sanitizers, debug information) in less than half the time
  lld
  # editor: Qt 6 widgets and picture formats
  qt6-base-dev qt6-image-formats-plugins libgl-dev
  # the window frames in device pixels, asked of the X server on the toolkit's connection
  libxcb1-dev
  # media
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libswresample-dev
  # sound
  libasound2-dev libasound2-plugins sox
  # network, crypto, archives
  libcurl4-openssl-dev libssl-dev libarchive-dev
  # fonts for the interface languages and the picture texts
  fontconfig libfontconfig-dev fonts-noto-cjk fonts-noto-core
  # the emoji and symbol glyphs of the editor's row headers and buttons
  fonts-noto-color-emoji
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # real keyboard input in the tests: the X server's test extension and the input method's Hangul
  # engine
  libx11-dev libxtst-dev ibus-hangul
  # the locale definitions the tests generate
  locales
)

# Turkish: the C library's lower case of 'I' there is no ASCII letter, which byte-wise case
# folding must not depend on. German: the C library's decimal mark there is a comma, which typed
# numbers and numbers written to files must not depend on (Turkish has one too).
locales=(tr_TR de_DE)

# The packages of every program a test, benchmark or script starts, each package once.
mapfile -t -O "${#packages[@]}" packages < <(needed_program_packages)
declare -A seen=()
unique=()
for p in "${packages[@]}"; do
  [ -n "${seen[$p]:-}" ] && continue
  seen[$p]=1
  unique+=("$p")
done
packages=("${unique[@]}")

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

if [ ${#missing[@]} -ne 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

for l in "${locales[@]}"; do
  if ! locale -a 2>/dev/null | grep -qix "$l.utf8"; then
    echo "install-deps: generating the locale $l.UTF-8"
    $SUDO localedef -i "$l" -c -f UTF-8 "$l.UTF-8"
  fi
done
