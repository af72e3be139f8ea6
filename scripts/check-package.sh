#!/usr/bin/env bash
# Builds the packages (scripts/package.sh) and checks what a user receives: the
# .deb holds exactly the program and the README, its control fields carry the
# version of CMakeLists.txt and the run-time dependencies, and its program,
# unpacked, answers --version with that version and --help (and -h) with every
# request key.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
fail() { echo "check-package: $*" >&2; exit 1; }

version=$(sed -n 's/^project(TarnvexApi VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
[[ -n $version ]] || fail "no version in project() of CMakeLists.txt"
mapfile -t debs < <(bash "$root/scripts/package.sh" | grep '\.deb$')
((${#debs[@]} == 1)) || fail "expected one .deb, got: ${debs[*]}"
deb=${debs[0]}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort)
[[ $files == $'./usr/bin/TarnvexApi\n./usr/share/doc/tarnvexapi/README.md' ]] ||
  fail "unexpected contents: $files"
[[ $(dpkg-deb -f "$deb" Package) == tarnvexapi ]] || fail "package name"
[[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || fail "control Version is not $version"
depends=$(dpkg-deb -f "$deb" Depends)
for dependency in zlib1g libcurl4; do
  [[ $depends == *"$dependency"* ]] || fail "Depends lacks $dependency: $depends"
done

dpkg-deb -x "$deb" "$work/root"
program=$work/root/usr/bin/TarnvexApi
"$program" --version > "$work/version"
printf 'TarnvexApi %s\n' "$version" | cmp -s - "$work/version" ||
  fail "--version printed '$(cat "$work/version")', CMake says $version"
"$program" --help > "$work/help"
"$program" -h | cmp -s - "$work/help" || fail "-h and --help differ"
for key in api profileId function args args2 click index port chrome sleep logfile; do
  grep -q "^  $key " "$work/help" || fail "--help does not list the request key $key"
done
echo "check-package: $deb ($(stat -c %s "$deb") bytes, version $version) is sound"
