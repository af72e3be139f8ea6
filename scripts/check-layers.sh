#!/usr/bin/env bash
# Checks the layering of docs/ARCHITECTURE.md that a formatter cannot see:
# each product folder includes only its own headers and those of the folders
# below it, and operating-system headers appear only in platform/posix,
# platform/win32 and platform/socket.cpp (the socket calls both systems share).
# check-layers.sh [tree] checks the tree given (default: this repository's)
# and lists every include that breaks a rule.
set -euo pipefail
tree=$(cd "${1:-$(dirname "$0")/..}" && pwd)

# folder -> the project folders its files may include
declare -A uses=(
  [app]="app webdriver image websocket net json platform"
  [webdriver]="webdriver image net json platform"
  [image]="image platform"
  [websocket]="websocket net platform"
  [net]="net platform"
  [json]="json platform"
  [platform]="platform"
)
# folder -> the headers outside the project and the C++ library it may include
declare -A libraries=(
  [app]="zlib.h sanitizer/lsan_interface.h"
  [image]="zlib.h"
)

broken=0
report() {  # file, line number, include, why
  echo "$1:$2: $3: $4"
  broken=1
}

# A header of the C++ library has neither a dot nor a slash in its name.
is_standard() { [[ $1 != *[./]* ]]; }

may_include_os_headers() {
  [[ $1 == platform/posix/* || $1 == platform/win32/* || $1 == platform/socket.cpp ]]
}

check_file() {  # path relative to the tree
  local file=$1 folder=${1%%/*} number=0 line header
  while IFS= read -r line || [[ -n $line ]]; do
    number=$((number + 1))
    if [[ $line =~ ^#include\ \"([^/\"]+)/ ]]; then
      local target=${BASH_REMATCH[1]}
      [[ " ${uses[$folder]} " == *" $target "* ]] || report "$file" "$number" "$line" "$folder/ may not use $target/"
      if [[ $file == platform/posix/* && $line == *'"platform/win32/'* ]] ||
        [[ $file == platform/win32/* && $line == *'"platform/posix/'* ]]; then
        report "$file" "$number" "$line" "one system's files may not use the other's"
      fi
    elif [[ $line =~ ^#include\ \<([^>]+)\> ]]; then
      header=${BASH_REMATCH[1]}
      is_standard "$header" && continue
      [[ " ${libraries[$folder]:-} " == *" $header "* ]] && continue
      may_include_os_headers "$file" ||
        report "$file" "$number" "$line" "an operating-system or library header outside platform/posix, platform/win32 and platform/socket.cpp"
    fi
  done < "$file"
}

cd "$tree"
for folder in app webdriver image websocket net json platform; do
  [[ -d $folder ]] || continue
  while IFS= read -r -d '' file; do
    check_file "${file#./}"
  done < <(find "$folder" \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)
done
if ((broken)); then
  echo "check-layers: includes above break the layering of docs/ARCHITECTURE.md" >&2
  exit 1
fi
echo "check-layers: every include keeps to its layer"
