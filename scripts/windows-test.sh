#!/usr/bin/env bash
# Builds the Windows programs and tests and runs the tests under Wine (the window's tests on an
# Xvfb display that the Wine session starts).
#   windows-test.sh BUILD_32 BUILD_64 [CMAKE_FLAGS...]
# The 32-bit build (the program's target) is always built, tests included. Where it can run
# (scripts/windows-build.sh) its tests run under 32-bit Wine; elsewhere only its checks that
# need no Wine run, and the same tests are built as 64-bit Windows programs and run under
# 64-bit Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/windows-build.sh
build32=$1
build64=$2
shift 2
jobs=$(nproc 2>/dev/null || echo 2)

configure_and_build() {
  local dir=$1 toolchain=$2
  shift 2
  cmake --no-warn-unused-cli -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE="cmake/$toolchain" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

configure_and_build "$build32" mingw-i686.cmake "$@"
pick_windows_build "$build32" "$build64"
if [ -n "$windows_fallback" ]; then
  echo "vardentil: $windows_fallback; checking the 32-bit program without running it," \
       "and running the tests as 64-bit Windows programs" >&2
  (cd "$build32" && ctest --output-on-failure -R '^windows_(program|window_program|zip)$')
  configure_and_build "$windows_build" "$windows_toolchain" "$@"
fi
# Which program ran under which Wine, in the log of every run.
bits=32
[ "$windows_toolchain" = mingw-i686.cmake ] || bits=64
echo "vardentil: running the ${bits}-bit build ($windows_build) under $windows_wine" \
     "($("$windows_wine" --version 2>/dev/null || echo "version unknown"))"
cd "$windows_build" && ctest --output-on-failure
