#!/usr/bin/env bash
# The link check of the shipped README: it must name every broken link of the
# fixture (and none of its sound ones), and find none in README.md and docs/.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
check=scripts/check-links.sh
fixture=tests/docs/links/broken.md

expected="$fixture:16: (nowhere.md): no such file in the source tree
$fixture:17: (#nowhere): no heading #nowhere in $fixture
$fixture:18: (other.md#nowhere): no heading #nowhere in tests/docs/links/other.md
$fixture:19: (../../../../outside.md): points outside the source tree
$fixture:20: (../../CMakeLists.txt#L1): an anchor into a file that is not Markdown
$fixture:21: (): empty link
$fixture:23: (missing-reference.md): no such file in the source tree"
actual=$(bash "$check" "$fixture")
status=$?
if ((status != 1)) || [[ $actual != "$expected" ]]; then
  echo "the link check judged $fixture wrongly (exit code $status):" >&2
  diff <(echo "$expected") <(echo "$actual") >&2
  exit 1
fi

bash "$check" README.md docs/*.md || { echo "README.md or docs/ has a broken link" >&2; exit 1; }
echo "links: the fixture's broken links are found, README.md and docs/ have none"
