#!/usr/bin/env bash
# Checks the C++ code with clang-tidy 14 and .clang-tidy (the one casing rule and the bug-finding
# checks): every source file that a Linux build compiles, as BUILD_DIR's compile database gives
# it, and the Windows-only ones (win32 folders and files, src/win32ui, tests/win32ui) as the
# 32-bit mingw-w64 build compiles them, in BUILD_DIR-windows. Configures both trees and makes the
# Qt window's moc output, which the window's tests include; builds nothing else, and the Windows
# tree needs no Wine: nothing runs there.
#   tidy.sh BUILD_DIR
# Exits 1 and names each finding when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$1
windows_build=$1-windows
jobs=$(nproc 2>/dev/null || echo 2)
if ! command -v clang-tidy-14 >/dev/null 2>&1; then
  echo "vardentil: clang-tidy-14 not found (apt-get install clang-tidy-14)" >&2
  exit 1
fi
cmake -S . -B "$build" -DVARDENTIL_BUILD_BENCH=ON >/dev/null
# The moc output that sources include (tests/ui/*_test.cpp include their .moc).
mapfile -t autogen < <(cmake --build "$build" --target help | sed -n 's/^\.\.\. \([A-Za-z0-9_]*_autogen\)$/\1/p')
if [ ${#autogen[@]} -gt 0 ]; then cmake --build "$build" -j "$jobs" --target "${autogen[@]}" >/dev/null; fi
# Wine's wineserver is looked up when the tests are configured; here it is never started. The
# include paths go on the command lines, where clang-tidy reads them.
cmake --no-warn-unused-cli -S . -B "$windows_build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
  -DCMAKE_BUILD_TYPE=Release -DVARDENTIL_WINESERVER=wineserver -DCMAKE_CXX_USE_RESPONSE_FILE_FOR_INCLUDES=OFF >/dev/null

# The source files of this repository in the compile database of BUILD whose paths match PATTERN.
sources() {
  python3 -c '
import json, re, sys
root, database, pattern = sys.argv[1:]
print("\n".join(sorted({e["file"] for e in json.load(open(database))
                        if e["file"].startswith(root + "/") and e["file"].endswith(".cpp")
                        and "/build" not in e["file"][len(root):] and re.search(pattern, e["file"][len(root):])})))' \
    "$PWD" "$1/compile_commands.json" "$2"
}
mapfile -t linux_files < <(sources "$build" .)
mapfile -t windows_files < <(sources "$windows_build" '/win32/|/win32ui/|/win32_')

# clang finds mingw-w64's C headers by the compiler's name (i686-w64-mingw32-g++-posix gives the
# target), but not the C++ library of Debian's mingw-w64 g++ (its folder is 12-posix, not a
# version): the folders that g++ itself searches for it are added.
compiler=$(python3 -c 'import json, shlex, sys; print(shlex.split(json.load(open(sys.argv[1]))[0]["command"])[0])' \
  "$windows_build/compile_commands.json")
triple=$(basename "$compiler" | sed -n 's/^\(.*-mingw32\)-.*$/\1/p')
windows_args=(--extra-arg=-nostdinc++ "--extra-arg=--sysroot=/usr/$triple")
while read -r folder; do windows_args+=("--extra-arg=-isystem$folder"); done < <(
  "$compiler" -x c++ -E -v /dev/null 2>&1 | sed -n '/^#include <...> search starts/,/^End of/p' | sed -n 's/^ \(.*\/c++.*\)$/\1/p')
if [ -z "$triple" ] || [ ${#windows_args[@]} -eq 2 ]; then
  echo "vardentil: no C++ library headers found for $compiler" >&2
  exit 1
fi

# clang-tidy's exit status says only that something was found; what it found is its output
# (all of it, notes too, in BUILD_DIR/tidy-output.txt).
findings="$build/tidy.txt"
{
  printf '%s\n' "${linux_files[@]}" | xargs -P "$jobs" -n 4 clang-tidy-14 -p "$build" --quiet 2>&1 || true
  printf '%s\n' "${windows_files[@]}" |
    xargs -P "$jobs" -n 2 clang-tidy-14 -p "$windows_build" --quiet "${windows_args[@]}" 2>&1 || true
} | tee "$build/tidy-output.txt" | { grep -E '(error|warning): ' || true; } | sort -u >"$findings"
if [ -s "$findings" ]; then
  cat "$findings" >&2
  echo "vardentil: clang-tidy found $(wc -l <"$findings") places that break a rule of .clang-tidy" >&2
  exit 1
fi
echo "vardentil: clang-tidy finds nothing in ${#linux_files[@]} Linux and ${#windows_files[@]} Windows source files"
