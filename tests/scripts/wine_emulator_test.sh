#!/usr/bin/env bash
# ctest's wine emulator against a stand-in for wine: a launch that printed
# nothing is made again (at most three in all); one that printed anything,
# on either stream, is the verdict at once, with its output and exit code.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The stand-in counts its launches; SILENT_LAUNCHES of them print nothing and
# exit with 53, then it prints $SAY on $STREAM and exits with $CODE.
cat >"$work/wine" <<'STANDIN'
#!/bin/bash
n=$(($(cat "$COUNT" 2>/dev/null || echo 0) + 1))
echo "$n" >"$COUNT"
((n <= SILENT_LAUNCHES)) && exit 53
if [[ $STREAM == err ]]; then echo "$SAY $*" >&2; else echo "$SAY $*"; fi
exit "$CODE"
STANDIN
chmod +x "$work/wine"

failures=0
# silent launches | stream | exit code | launches | exit code seen | stdout seen
while IFS='|' read -r silent stream code launches want_code want_out; do
  rm -f "$work/count"
  out=$(COUNT="$work/count" SILENT_LAUNCHES=$silent STREAM=$stream CODE=$code SAY=said TARNVEX_WINE="$work/wine" \
    bash "$root/scripts/wine-emulator.sh" prog.exe --flag 2>"$work/err")
  got_code=$?
  got_launches=$(cat "$work/count")
  if [[ $got_launches != "$launches" || $got_code != "$want_code" || $out != "$want_out" ]]; then
    echo "silent=$silent stream=$stream: $got_launches launches, exit code $got_code, output '$out'" \
      "(wanted $launches, $want_code, '$want_out'); stderr: $(cat "$work/err")" >&2
    failures=$((failures + 1))
  fi
done <<'CASES'
0|out|0|1|0|said prog.exe --flag
0|out|1|1|1|said prog.exe --flag
0|err|3|1|3|
2|out|0|3|0|said prog.exe --flag
3|out|0|3|53|
CASES
((failures == 0)) || exit 1
echo "wine emulator: silent launches are made again, any output is the verdict"
