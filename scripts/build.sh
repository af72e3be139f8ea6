#!/usr/bin/env bash
# Configures and builds one flavour: build.sh [plain|address|thread|fuzz|windows] [target...].
# Without targets a flavour builds its default (everything for plain, address
# and thread; the fuzz targets for fuzz). "windows" cross-builds TarnvexApi.exe
# and its unit tests with mingw-w64. Every flavour takes warnings as errors
# (TARNVEX_WERROR), and plain is the Release type of the usual
# `cmake -DCMAKE_BUILD_TYPE=Release` build, so that build stays warning-free at
# -O3; the others keep RelWithDebInfo (-O2 -g; -O1 for address and thread,
# set in CMakeLists.txt). Prints the build folder on its last line.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
flavour=${1:-plain}
shift || true
case "$flavour" in
  plain) dir=$root/build; args=(-DCMAKE_BUILD_TYPE=Release); targets=(all) ;;
  address) dir=$root/build-asan; args=(-DTARNVEX_SANITIZER=address -DTARNVEX_BENCH=OFF); targets=(all) ;;
  thread) dir=$root/build-tsan; args=(-DTARNVEX_SANITIZER=thread -DTARNVEX_BENCH=OFF); targets=(all) ;;
  fuzz) dir=$root/build-fuzz; args=(-DTARNVEX_FUZZ=ON -DTARNVEX_BENCH=OFF -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang); targets=(fuzz_targets) ;;
  windows) dir=$root/build-windows; args=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake"); targets=(all) ;;
  *) echo "usage: build.sh [plain|address|thread|fuzz|windows] [target...]" >&2; exit 2 ;;
esac
if (($#)); then targets=("$@"); fi
cmake -S "$root" -B "$dir" -G Ninja -DTARNVEX_WERROR=ON "${args[@]}" >/dev/null
cmake --build "$dir" --target "${targets[@]}" -- -j"$(nproc)" >&2
echo "$dir"
