#!/usr/bin/env bash
# cmake/debian-changelog.sh: CHANGELOG.md's entries, newest first, in Debian's
# changelog format (which dpkg-parsechangelog reads back), gzipped without a
# time stamp; a file it cannot read wholly fails the build instead of shipping
# a changelog with entries left out.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
convert() { bash "$root/cmake/debian-changelog.sh" "$1" pkg "A Maintainer <a@example.org>" "$work/out.gz"; }
failures=0

cat >"$work/CHANGELOG.md" <<'MD'
# Changelog

Text before the first entry is left out.

## 1.1.0 - 2026-12-20

- A fix of `--help`,
  over two lines.

- Another item.
## 1.0.0 - 2024-02-29
- First.
MD
cat >"$work/expected" <<'DEB'
pkg (1.1.0) unstable; urgency=medium

  * A fix of --help,
    over two lines.
  * Another item.

 -- A Maintainer <a@example.org>  Sun, 20 Dec 2026 00:00:00 +0000

pkg (1.0.0) unstable; urgency=medium

  * First.

 -- A Maintainer <a@example.org>  Thu, 29 Feb 2024 00:00:00 +0000
DEB
if ! convert "$work/CHANGELOG.md"; then
  echo "the sound changelog was refused" >&2
  failures=$((failures + 1))
else
  zcat "$work/out.gz" >"$work/actual"
  diff "$work/expected" "$work/actual" >&2 || failures=$((failures + 1))
  # Header bytes 3 to 8: no name, no time stamp, the flag of -9.
  [[ $(od -A n -t x1 -j 3 -N 6 "$work/out.gz") == " 00 00 00 00 00 02" ]] ||
    { echo "the gzip header is not that of gzip -9n" >&2; failures=$((failures + 1)); }
  versions=$(dpkg-parsechangelog -l "$work/actual" --all --format rfc822 | sed -n 's/^Version: //p' | tr '\n' ' ')
  [[ $versions == "1.1.0 1.0.0 " ]] || { echo "dpkg-parsechangelog read: $versions" >&2; failures=$((failures + 1)); }
fi

# Each must fail and leave no output behind.
while IFS='|' read -r name text; do
  printf '%b' "$text" >"$work/bad.md"
  rm -f "$work/out.gz"
  if convert "$work/bad.md" 2>/dev/null || [[ -e $work/out.gz ]]; then
    echo "$name: accepted or left a file" >&2
    failures=$((failures + 1))
  fi
done <<'CASES'
no entry|# Changelog\n\n- an item without a heading\n
impossible date|## 1.0.0 - 2026-02-30\n- item\n
text outside the list|## 1.0.0 - 2026-12-13\nA paragraph.\n
CASES
((failures == 0)) && echo "debian-changelog: all cases hold"
((failures == 0))
