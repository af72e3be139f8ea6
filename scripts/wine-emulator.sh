#!/bin/bash
# ctest's emulator for the Windows test programs: runs one under wine64 and
# passes its output and exit code on. Now and then wine fails to start a
# program at all: it ends within 10 ms, before the program could print a
# line (a CI run saw it once among 161 launches). GoogleTest prints and
# flushes before the first test runs, so a launch that printed nothing never
# reached a test; it is made again, at most twice. A launch that printed
# anything is the verdict, whatever it says.
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
for attempt in 1 2 3; do
  start=$(date +%s%N)
  "${TARNVEX_WINE:-/usr/lib/wine/wine64}" "$@" >"$out" 2>"$err"
  rc=$?
  [[ -s $out || -s $err || $attempt == 3 ]] && break
  echo "wine-emulator: wine printed nothing and exited with $rc after $((($(date +%s%N) - start) / 1000000)) ms;" \
    "launching again" >&2
done
cat "$out"
cat "$err" >&2
exit "$rc"
