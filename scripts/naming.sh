#!/usr/bin/env bash
# Checks that the C++ code follows the one casing rule of .clang-tidy, with clang-tidy 14's
# readability-identifier-naming, over every source file that a Linux build of BUILD_DIR
# compiles (the Windows-only sources are not compiled here). Configures BUILD_DIR and makes the
# Qt window's moc output, which the window's tests include; builds nothing else.
#   naming.sh BUILD_DIR
# Exits 1 and names each offending declaration when one does not follow the rule.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$1
if ! command -v clang-tidy-14 >/dev/null 2>&1; then
  echo "vardentil: clang-tidy-14 not found (apt-get install clang-tidy-14)" >&2
  exit 1
fi
cmake -S . -B "$build" -DVARDENTIL_BUILD_BENCH=ON >/dev/null
# The moc output that sources include (tests/ui/*_test.cpp include their .moc).
mapfile -t autogen < <(cmake --build "$build" --target help | sed -n 's/^\.\.\. \([A-Za-z0-9_]*_autogen\)$/\1/p')
if [ ${#autogen[@]} -gt 0 ]; then cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target "${autogen[@]}" >/dev/null; fi
mapfile -t files < <(python3 -c '
import json, sys
root = sys.argv[1]
seen = sorted({e["file"] for e in json.load(open(sys.argv[2]))
               if e["file"].startswith(root + "/") and e["file"].endswith(".cpp") and "/build" not in e["file"][len(root):]})
print("\n".join(seen))' "$PWD" "$build/compile_commands.json")
# clang-tidy's exit status says only that something was found; what it found is its output.
printf '%s\n' "${files[@]}" | xargs -P "$(nproc 2>/dev/null || echo 2)" -n 4 clang-tidy-14 -p "$build" --quiet 2>&1 |
  { grep -E '(error|warning): ' || true; } | sort -u >"$build/naming.txt" || true
if [ -s "$build/naming.txt" ]; then
  cat "$build/naming.txt" >&2
  echo "vardentil: $(wc -l <"$build/naming.txt") names do not follow the casing rule of .clang-tidy" >&2
  exit 1
fi
echo "vardentil: the names in ${#files[@]} source files follow the casing rule of .clang-tidy"
