#!/usr/bin/env bash
# Checks the relative links of Markdown files: check-links.sh FILE.md...
# A link's path must name a file or folder of the source tree (resolved from
# the linking file's folder, never leaving the tree), and a #anchor must name a
# heading of the Markdown file it points into (GitHub's heading ids). Links
# with a scheme (https:, mailto:) are not followed. The packaged README links
# into docs/, which only the source tree has, so the tree is what links must
# resolve against. Prints each broken link and exits with 1 if there is one.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
exec python3 - "$root" "$@" <<'PY'
import os, re, sys

root = os.path.realpath(sys.argv[1])


def prose_lines(path):
    """The file's lines, numbered from 1, with fenced code blocks blanked."""
    lines, fence = [], None
    with open(path, encoding="utf-8") as f:
        for line in f.read().splitlines():
            marker = re.match(r" {0,3}(```+|~~~+)", line)
            if fence:
                if marker and marker.group(1)[0] == fence[0] and len(marker.group(1)) >= len(fence):
                    fence = None
                line = ""
            elif marker:
                fence = marker.group(1)
                line = ""
            lines.append(line)
    return enumerate(lines, 1)


def heading_ids(path):
    """GitHub's ids: the heading's text in lower case without punctuation, a
    hyphen for each space, and -1, -2 ... on repeats."""
    ids, seen = set(), {}
    for _, line in prose_lines(path):
        heading = re.match(r" {0,3}#{1,6}\s+(.*?)(?:\s+#+)?\s*$", line)
        if not heading:
            continue
        title = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", heading.group(1))
        slug = re.sub(r"[^\w\- ]", "", title.lower()).replace(" ", "-")
        count = seen.get(slug, 0)
        seen[slug] = count + 1
        ids.add(slug if count == 0 else f"{slug}-{count}")
    return ids


LINK = re.compile(r"\]\(\s*<?([^)\s>]*)>?(?:\s+\"[^\"]*\")?\s*\)|^\s*\[[^\]]+\]:\s*<?(\S+?)>?(?:\s|$)")

broken = 0
for source in sys.argv[2:]:
    folder = os.path.dirname(os.path.realpath(source))
    for number, line in prose_lines(source):
        for match in LINK.finditer(re.sub(r"(`+).*?\1", "", line)):
            target = match.group(1) if match.group(1) is not None else match.group(2)
            if re.match(r"[A-Za-z][A-Za-z0-9+.-]*:", target):
                continue
            path, _, anchor = target.partition("#")
            resolved = os.path.realpath(os.path.join(folder, path)) if path else os.path.realpath(source)
            problem = None
            if not path and not anchor:
                problem = "empty link"
            elif resolved != root and not resolved.startswith(root + os.sep):
                problem = "points outside the source tree"
            elif not os.path.exists(resolved):
                problem = "no such file in the source tree"
            elif anchor and not resolved.endswith(".md"):
                problem = "an anchor into a file that is not Markdown"
            elif anchor and anchor not in heading_ids(resolved):
                problem = f"no heading #{anchor} in {os.path.relpath(resolved, root)}"
            if problem:
                print(f"{source}:{number}: ({target}): {problem}")
                broken += 1
sys.exit(1 if broken else 0)
PY
