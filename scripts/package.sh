#!/usr/bin/env bash
# Builds the packages from the tree into dist/ and prints their paths: the
# Debian package (CPack DEB) of a Release build without tests or benchmarks,
# in its own build folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dist=$root/dist
"$root/scripts/setup.sh"
mkdir -p "$dist"

package_deb() {
  local build=$root/build-package
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DTARNVEX_TESTS=OFF -DTARNVEX_BENCH=OFF >/dev/null
  cmake --build "$build" -- -j"$(nproc)" >&2
  rm -rf "$build/packages"
  (cd "$build" && cpack -G DEB -B "$build/packages" >&2)
  rm -f "$dist"/*.deb
  cp "$build"/packages/*.deb "$dist/"
  ls "$dist"/*.deb
}

package_deb
