#!/usr/bin/env bash
# Builds the packages (scripts/package.sh) and checks what a user receives: the
# .deb passes lintian without an error or a warning and holds exactly the
# program, the README (README.md of the tree, whose links all resolve there),
# the copyright file with LICENSE's text, the changelog whose newest entry is
# this version and the manual page; its control fields carry the version of
# CMakeLists.txt and the run-time dependencies, and its program, unpacked,
# answers --version with that version and --help (and -h) with every request
# key and what its manual page says; the Windows zip holds exactly
# TarnvexApi.exe, the README and the LICENSE, the .exe carries that version in
# its version resource and, under wine, answers --version with it too.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
fail() { echo "check-package: $*" >&2; exit 1; }

version=$(sed -n 's/^project(TarnvexApi VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
[[ -n $version ]] || fail "no version in project() of CMakeLists.txt"
# Before the builds: the shipped README's links point into the source tree
# (docs/ is not packaged), so each must name a file and heading there.
bash "$root/tests/docs/check_links_test.sh" || fail "the link check failed"
mapfile -t packages < <(bash "$root/scripts/package.sh")
debs=() zips=()
for package in "${packages[@]}"; do
  case $package in
    *.deb) debs+=("$package") ;;
    *.zip) zips+=("$package") ;;
  esac
done
((${#debs[@]} == 1)) || fail "expected one .deb, got: ${debs[*]}"
((${#zips[@]} == 1)) || fail "expected one .zip, got: ${zips[*]}"
deb=${debs[0]}
zip=${zips[0]}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

command -v lintian >/dev/null || fail "lintian is missing (scripts/setup.sh installs it)"
lintian --fail-on error,warning "$deb" >&2 || fail "lintian finds errors or warnings in $deb (above)"

sorted() { printf '%s\n' "$@" | LC_ALL=C sort; }
doc=./usr/share/doc/tarnvexapi
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | LC_ALL=C sort)
[[ $files == "$(sorted ./usr/bin/TarnvexApi $doc/README.md $doc/copyright $doc/changelog.gz \
  ./usr/share/man/man1/TarnvexApi.1.gz)" ]] || fail "unexpected contents: $files"
[[ $(dpkg-deb -f "$deb" Package) == tarnvexapi ]] || fail "package name"
[[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || fail "control Version is not $version"
depends=$(dpkg-deb -f "$deb" Depends)
[[ $depends == *zlib1g* ]] || fail "Depends lacks zlib1g: $depends"
[[ $depends != *curl* ]] || fail "Depends names libcurl, which the program no longer uses: $depends"

dpkg-deb -x "$deb" "$work/root"
cmp -s "$root/README.md" "$work/root/$doc/README.md" || fail "the .deb's README is not README.md"
# The copyright file's license text, unindented, is LICENSE's below its notice.
notice=$(grep -m1 '^Copyright (c) ' "$root/LICENSE")
grep -qxF "Copyright: ${notice#Copyright (c) }" "$work/root/$doc/copyright" || fail "the copyright file lacks: $notice"
diff <(sed '1,/^License: /d; s/^ //; s/^\.$//' "$work/root/$doc/copyright") \
  <(sed "1,/^$notice\$/d" "$root/LICENSE" | sed '/./,$!d') >&2 || fail "the copyright file's license is not LICENSE's"
newest=$(zcat "$work/root/$doc/changelog.gz" | head -n 1)
[[ $newest == "tarnvexapi ($version) "* ]] || fail "the changelog's newest entry is not $version: $newest"
program=$work/root/usr/bin/TarnvexApi
"$program" --version > "$work/version"
printf 'TarnvexApi %s\n' "$version" | cmp -s - "$work/version" ||
  fail "--version printed '$(cat "$work/version")', CMake says $version"
"$program" --help > "$work/help"
"$program" -h | cmp -s - "$work/help" || fail "-h and --help differ"
for key in api profileId function args args2 click index port chrome sleep logfile; do
  grep -q "^  $key " "$work/help" || fail "--help does not list the request key $key"
done
zcat "$work/root/usr/share/man/man1/TarnvexApi.1.gz" > "$work/TarnvexApi.1"
python3 "$root/tests/docs/man_page_test.py" "$program" "$work/TarnvexApi.1" >&2 || fail "the manual page and --help differ"
echo "check-package: $deb ($(stat -c %s "$deb") bytes, version $version) is sound"

mkdir "$work/zip"
(cd "$work/zip" && cmake -E tar xf "$zip")
files=$(cd "$work/zip" && find . -type f | LC_ALL=C sort)
[[ $files == $'./LICENSE\n./README.md\n./TarnvexApi.exe' ]] || fail "unexpected zip contents: $files"
for file in README.md LICENSE; do
  cmp -s "$root/$file" "$work/zip/$file" || fail "the zip's $file is not the tree's"
done
exe=$work/zip/TarnvexApi.exe
# The version resource's strings are UTF-16: ProductVersion and FileVersion.
for name in ProductVersion FileVersion; do
  python3 - "$exe" "$name" "$version" <<'PY' || fail "the .exe's version resource lacks $name $version"
import sys
data = open(sys.argv[1], "rb").read()
entry = (sys.argv[2] + "\0").encode("utf-16-le")
at = data.find(entry)
value = (sys.argv[3] + "\0").encode("utf-16-le")
sys.exit(0 if at >= 0 and data.find(value, at + len(entry), at + len(entry) + 8 + len(value)) >= 0 else 1)
PY
done
(
  source "$root/scripts/wine.sh"
  trap wine_stop EXIT
  wine_start
  "$TARNVEX_WINE" "$exe" --version > "$work/exe-version"
)
printf 'TarnvexApi %s\r\n' "$version" | cmp -s - "$work/exe-version" ||
  fail "TarnvexApi.exe --version printed '$(cat "$work/exe-version")', CMake says $version"
echo "check-package: $zip ($(stat -c %s "$zip") bytes, version $version) is sound"
