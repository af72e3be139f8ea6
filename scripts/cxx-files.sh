#!/usr/bin/env bash
# Prints every tracked C/C++ source file of the tree, NUL-separated, for the
# formatting scripts.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z -- '*.cpp' '*.h'
