#!/usr/bin/env bash
# Formats the tracked C and C++ sources with .clang-format, or checks them.
#   format.sh           rewrites every file that differs
#   format.sh --check   changes nothing; lists each deviation and exits 1 if there is one
# The layout is that of clang-format 14, Debian 12's: another version formats some constructs
# differently, so it is used only when 14 cannot be found, and then with a warning.
set -euo pipefail
cd "$(dirname "$0")/.."

if command -v clang-format-14 >/dev/null 2>&1; then
  clang_format=clang-format-14
elif command -v clang-format >/dev/null 2>&1; then
  clang_format=clang-format
  echo "vardentil: clang-format-14 not found; $(clang-format --version) may lay out some lines differently" >&2
else
  echo "vardentil: clang-format not found (apt-get install clang-format-14)" >&2
  exit 1
fi

mapfile -d '' files < <(git ls-files -z -- '*.c' '*.cpp' '*.h')
if [ "${1:-}" = --check ]; then
  "$clang_format" --dry-run --Werror "${files[@]}"
else
  "$clang_format" -i "${files[@]}"
fi
