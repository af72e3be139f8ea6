#!/usr/bin/env bash
# Writes CHANGELOG.md's entries in Debian's changelog format, gzipped as Debian
# wants it (-9, no name or time stamp, so a rebuild gives the same bytes):
# debian-changelog.sh CHANGELOG.md PACKAGE MAINTAINER OUTPUT.gz
# An entry is "## <version> - <YYYY-MM-DD>" and its "- " list items, whose
# continuation lines are indented; the text before the first entry is left out.
set -euo pipefail
shopt -s inherit_errexit
input=$1 package=$2 maintainer=$3 output=$4

fail() { echo "debian-changelog.sh: $input: $*" >&2; exit 1; }

trailer() {  # date of the entry; nothing before the first one
  [[ -z $1 ]] && return
  local stamp
  stamp=$(date -u -R -d "$1") || fail "not a date: $1"
  printf '\n -- %s  %s\n' "$maintainer" "$stamp"
}

convert() {
  local line date=""
  while IFS= read -r line || [[ -n $line ]]; do
    line=${line//\`/}
    if [[ $line =~ ^##\ ([^ ]+)\ -\ ([0-9]{4}-[0-9]{2}-[0-9]{2})$ ]]; then
      trailer "$date"
      [[ -z $date ]] || echo
      printf '%s (%s) unstable; urgency=medium\n\n' "$package" "${BASH_REMATCH[1]}"
      date=${BASH_REMATCH[2]}
    elif [[ -z $date || -z $line ]]; then
      continue
    elif [[ $line == "- "* ]]; then
      echo "  * ${line#- }"
    elif [[ $line == "  "* ]]; then
      echo "    ${line#  }"
    else
      fail "not part of an entry: $line"
    fi
  done < "$input"
  [[ -n $date ]] || fail "no entry"
  trailer "$date"
}

text=$(convert)
printf '%s\n' "$text" | gzip -9n > "$output.tmp"
mv "$output.tmp" "$output"
