#!/usr/bin/env bash
# Runs the bash completion of vardentil-cli as bash would on TAB, against the program itself.
#   completion_test.sh COMPLETION_FILE PROGRAM
# Each case gives the words on the command line (the last one is completed) and the exact set
# of completions expected. T is a scratch tree: DATA holds lock files in mixed case, near
# misses, a subdirectory and an ordinary file; "My Data" has a space in its name.
completion=$1
program=$2
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
mkdir -p "$T/DATA/SUB" "$T/Archive" "$T/My Data"
touch "$T/DATA/PARADOX.LCK" "$T/DATA/pdoxusrs.net" "$T/DATA/Pdoxusrs.Lck" "$T/DATA/\$PALMEM\$" \
  "$T/DATA/PARADOX.LCK.bak" "$T/DATA/TABLE.DB" "$T/notes.txt" "$T/DATA/.vardentil-PARADOX.LCK-1-0-2"

# shellcheck source=../../src/cli/vardentil-cli.bash
source "$completion"

failures=0
# check WORDS EXPECTED: WORDS and EXPECTED are |-separated; EXPECTED may be empty.
check() {
  local -a COMP_WORDS COMPREPLY=() expected
  IFS='|' read -r -a COMP_WORDS <<<"$1"
  COMP_WORDS[0]=$program
  [[ $1 == *"|" ]] && COMP_WORDS+=("")
  local COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  local COMP_LINE="${COMP_WORDS[*]}"
  local COMP_POINT=${#COMP_LINE}
  IFS='|' read -r -a expected <<<"$2"
  _vardentil_cli
  local got want
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd'|')
  want=$(printf '%s\n' "${expected[@]}" | sort | paste -sd'|')
  if [[ $got != "$want" ]]; then
    echo "FAILED: completing '${COMP_WORDS[*]:1}'" >&2
    echo "  expected: $want" >&2
    echo "  got:      $got" >&2
    failures=$((failures + 1))
  fi
}

# Commands and the program's own options.
check "vardentil-cli|" "list|drives|remove|check|watch"
check "vardentil-cli|r" "remove"
check "vardentil-cli|-" "-h|--help|-V|--version"
# Each command's options; those given already, and what they exclude, are not offered again.
check "vardentil-cli|list|--" "--help|--json|--holders|--no-holders|--jobs|--older-than|--prometheus|--output"
check "vardentil-cli|drives|" "-h|--help|--all|--json"
check "vardentil-cli|remove|--" "--help|--json|--holders|--no-holders|--jobs|--older-than|--all|--file|--yes|--dry-run|--quiet"
check "vardentil-cli|remove|--all|-" "-y|--yes|-n|--dry-run|-q|--quiet|--json|--holders|--no-holders|--jobs|--older-than|-h|--help"
check "vardentil-cli|remove|-y|--json|--" "--help|--holders|--no-holders|--jobs|--older-than|--all|--file|--dry-run|--quiet"
check "vardentil-cli|remove|--file|$T/DATA/PARADOX.LCK|--" "--help|--json|--holders|--no-holders|--jobs|--older-than|--file|--yes|--dry-run|--quiet"
check "vardentil-cli|list|--holders|--" "--help|--json|--jobs|--older-than|--prometheus|--output"
# The value of --jobs is a number: nothing to offer.
check "vardentil-cli|list|--jobs|" ""
check "vardentil-cli|list|--jobs|4|--j" "--json"
# check: its options, and DIR (one or more) completes to directories.
check "vardentil-cli|check|--" "--help|--json|--jobs|--older-than"
check "vardentil-cli|check|--older-than|" ""
check "vardentil-cli|check|--json|$T/A" "$T/Archive"
check "vardentil-cli|check|$T/DATA|$T/A" "$T/Archive"
# watch: its options; DIR completes to directories, the metrics FILE to files.
check "vardentil-cli|watch|--" "--help|--json|--remove|--grace|--older-than|--jobs|--prometheus|--inotify"
check "vardentil-cli|watch|--remove|--json|--" "--help|--grace|--older-than|--jobs|--prometheus|--inotify"
check "vardentil-cli|watch|--grace|" ""
check "vardentil-cli|watch|--prometheus|$T/n" "$T/notes.txt"
check "vardentil-cli|watch|--prometheus|$T/n.prom|$T/A" "$T/Archive"
# DIR: directories only, also with a space in the name typed escaped or quoted.
check "vardentil-cli|list|$T/" "$T/DATA|$T/Archive|$T/My Data"
check "vardentil-cli|remove|--all|$T/A" "$T/Archive"
check "vardentil-cli|list|$T/My\\ D" "$T/My Data"
check "vardentil-cli|list|'$T/My D" "$T/My Data"
# shellcheck disable=SC2088  # the typed word, as bash hands it over
HOME=$T check "vardentil-cli|list|~/A" "~/Archive"
# --file: the lock files (any case, not the near misses; one that an interrupted removal left)
# and the directories below DIR.
check "vardentil-cli|remove|$T/DATA|--file|" \
  "$T/DATA/PARADOX.LCK|$T/DATA/pdoxusrs.net|$T/DATA/Pdoxusrs.Lck|$T/DATA/\$PALMEM\$|$T/DATA/SUB|$T/DATA/.vardentil-PARADOX.LCK-1-0-2"
check "vardentil-cli|remove|$T/DATA/|--file|" \
  "$T/DATA/PARADOX.LCK|$T/DATA/pdoxusrs.net|$T/DATA/Pdoxusrs.Lck|$T/DATA/\$PALMEM\$|$T/DATA/SUB|$T/DATA/.vardentil-PARADOX.LCK-1-0-2"
check "vardentil-cli|remove|--file|$T/DATA/P" "$T/DATA/PARADOX.LCK|$T/DATA/Pdoxusrs.Lck"
check "vardentil-cli|remove|--file|=|$T/DATA/p" "$T/DATA/pdoxusrs.net"
check "vardentil-cli|remove|--file|$T/DATA/.v" "$T/DATA/.vardentil-PARADOX.LCK-1-0-2"
check "vardentil-cli|remove|--yes|--file|$T/" "$T/DATA|$T/Archive|$T/My Data"

if ((failures > 0)); then
  echo "$failures completion case(s) failed" >&2
  exit 1
fi
echo "all completion cases passed"
