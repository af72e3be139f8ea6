#!/usr/bin/env bash
# Formats every tracked C/C++ file in place with the root .clang-format.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/cxx-files.sh | xargs -0 -r clang-format -i --style=file
