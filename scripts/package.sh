#!/usr/bin/env bash
# Builds the packages from the tree into dist/ and prints their paths: the
# Debian package (CPack DEB) and the Windows zip (TarnvexApi.exe, the README
# and the LICENSE), each from a Release build without tests or benchmarks in a
# build folder of its own.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dist=$root/dist
"$root/scripts/setup.sh"
mkdir -p "$dist"

release_build() {  # build folder, extra CMake arguments...
  local build=$1; shift
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DTARNVEX_TESTS=OFF -DTARNVEX_BENCH=OFF "$@" >/dev/null
  cmake --build "$build" -- -j"$(nproc)" >&2
}

package_deb() {
  local build=$root/build-package
  release_build "$build"
  rm -rf "$build/packages"
  (cd "$build" && cpack -G DEB -B "$build/packages" >&2)
  rm -f "$dist"/*.deb
  cp "$build"/packages/*.deb "$dist/"
  ls "$dist"/*.deb
}

package_zip() {
  local build=$root/build-package-windows
  release_build "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake"
  local version staging
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
  staging=$build/zip
  rm -rf "$staging" && mkdir -p "$staging"
  cp "$build/app/TarnvexApi.exe" "$root/README.md" "$root/LICENSE" "$staging/"
  rm -f "$dist"/*.zip
  local zip=$dist/TarnvexApi-$version-win64.zip
  (cd "$staging" && cmake -E tar cf "$zip" --format=zip TarnvexApi.exe README.md LICENSE)
  echo "$zip"
}

package_deb
package_zip
