#!/usr/bin/env bash
# The whole test suite, from a fresh machine, in phases: set-up; the plain
# build with every test (unit, e2e, fuzz corpus replay); the unit tests under
# ASan + UBSan; the threaded parts under ThreadSanitizer; short libFuzzer smoke
# runs; the Windows program under wine; the Debian package as a user receives it. Each build makes only the
# programs its phase runs (no benchmarks). With CI=true a test that cannot run
# here (no Xvfb, no ASan build, no corpus) fails instead of skipping.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

phase() { echo "=== $* ($(date +%T), load $(cut -d' ' -f1-3 /proc/loadavg))" >&2; }
run_ctest() {  # build folder, ctest arguments...
  local dir=$1; shift
  (cd "$dir" && ctest --output-on-failure --timeout 300 "$@")
}

phase "set-up"
"$root/scripts/setup.sh"

phase "format: every C/C++ file follows .clang-format"
"$root/scripts/check-format.sh"

phase "layers: each folder includes only its own and lower folders, OS headers only in platform/"
"$root/scripts/check-layers.sh"
# The check must see what it guards: a fixture tree breaks each rule once.
fixture=$root/tests/fixtures/layers
if found=$("$root/scripts/check-layers.sh" "$fixture" 2>/dev/null); then
  echo "check-layers passed the fixture tree it must fail" >&2
  exit 1
fi
diff <(echo "$found") "$fixture/expected.txt" >&2 || { echo "check-layers missed or invented a break in the fixture" >&2; exit 1; }

# The ASan build comes first: the e2e leak runs of the plain suite use its
# TarnvexApi (a dependency of every test program).
phase "build: ASan + UBSan unit tests"
asan=$("$root/scripts/build.sh" address unit_tests | tail -n 1)

# The wine tests are built here too: a test program that is not built would
# stand in ctest's list as a failing placeholder.
phase "build: plain tests"
plain=$("$root/scripts/build.sh" plain unit_tests e2e_tests fuzz_targets wine_tests | tail -n 1)
phase "test: plain (unit, e2e, fuzz corpus replay)"
TARNVEX_ASAN_BINARY="$asan/app/TarnvexApi" run_ctest "$plain" -LE wine -j2

phase "test: unit under ASan + UBSan"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run_ctest "$asan" -L unit -j2

# Threads meet in the TCP connection, the HTTP client, the WebSocket client and
# the workers.
phase "build: TSan unit tests of the threaded parts"
tsan=$("$root/scripts/build.sh" thread tests_platform_unit tests_net_unit tests_websocket_unit tests_app_unit | tail -n 1)
phase "test: threaded parts under TSan"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  run_ctest "$tsan" -L unit -R '^(platform|net|websocket|app)\.' -j2

phase "build: libFuzzer targets"
fuzz=$("$root/scripts/build.sh" fuzz | tail -n 1)
phase "test: libFuzzer smoke runs"
run_ctest "$fuzz" -L fuzz -j2

# The Windows program: its unit tests, then its actions against Chromium
# (driven by the plain build's wine tests), all under wine in a prefix of its own.
phase "build: the Windows program and its unit tests"
windows=$("$root/scripts/build.sh" windows | tail -n 1)
phase "test: Windows unit tests and TarnvexApi.exe's actions under wine"
(
  source "$root/scripts/wine.sh"
  trap wine_stop EXIT
  wine_start
  run_ctest "$windows" -j2
  # One at a time: the Windows action-1 suites share the prefix's one wineserver
  # and clipboard, and a program started beside another suite's runs has been
  # seen to end at once with exit code 1.
  TARNVEX_WINDOWS_BUILD="$windows" run_ctest "$plain" -L wine -j1
)

phase "package: build and check the Debian package and the Windows zip"
bash "$root/scripts/check-package.sh"

phase "done"
