#!/usr/bin/env bash
# wine for the Windows tests: a fresh 64-bit prefix in a temporary folder,
# headless and without prompts, with a persistent wineserver so that each run
# of a .exe starts in tens of milliseconds.
#
#   scripts/wine.sh run <command...>   runs the command with the prefix set up
#                                      in its environment, then removes it
#   source scripts/wine.sh; wine_start; ...; wine_stop
#
# The prefix is never ~/.wine: other runs may use wine at the same time with
# prefixes of their own.

wine_start() {
  WINEPREFIX=$(mktemp -d /tmp/tarnvex-wine.XXXXXX)
  export WINEPREFIX WINEARCH=win64 WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  export TARNVEX_WINE=/usr/lib/wine/wine64
  unset DISPLAY WAYLAND_DISPLAY
  "$TARNVEX_WINE" wineboot --init >/dev/null 2>&1
  wineserver -w
  wineserver -p >/dev/null 2>&1 </dev/null
  # The first program of a fresh prefix sets up its desktop; programs that
  # start at that same moment can hang at their exit. One run first, alone.
  "$TARNVEX_WINE" cmd.exe /c exit >/dev/null 2>&1 </dev/null
}

wine_stop() {
  [[ -n ${WINEPREFIX:-} && $WINEPREFIX == /tmp/tarnvex-wine.* ]] || return 0
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}

if [[ ${BASH_SOURCE[0]} == "$0" ]]; then
  set -euo pipefail
  [[ ${1:-} == run && $# -ge 2 ]] || { echo "usage: wine.sh run <command...>" >&2; exit 2; }
  shift
  trap wine_stop EXIT
  wine_start
  "$@"
fi
