#!/usr/bin/env bash
# Installs whatever the build, the tests, the demo and the benchmarks need and is
# missing. Idempotent, quiet and non-interactive; run as root on a fresh machine.
set -euo pipefail

packages=(
  build-essential cmake ninja-build clang libclang-rt-14-dev clang-format
  zlib1g-dev dpkg-dev file lintian groff-base
  libgtest-dev libgmock-dev libpng-dev python3
  # prlimit: tests that run the program in an address space too small for a reply.
  util-linux
  chromium chromium-driver xvfb xclip
  # A desktop for the windowed browser: a window manager, another program's
  # window (xmessage) and a look at which window has the focus.
  openbox xdotool x11-utils
  # The Windows program: cross compilers, zlib for mingw, GoogleTest's sources
  # (built with the cross compiler) and wine to run it all.
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  mingw-w64-x86-64-dev libz-mingw-w64-dev googletest wine wine64
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}" >/dev/null
fi
