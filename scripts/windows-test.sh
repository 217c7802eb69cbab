#!/usr/bin/env bash
# Builds the Windows programs and tests and runs the tests under Wine (the window's tests on an
# Xvfb display that the Wine session starts).
#   windows-test.sh BUILD_32 BUILD_64 [CMAKE_FLAGS...]
# The 32-bit build (the program's target) is always built, tests included. Where the kernel
# runs 32-bit code its tests run under 32-bit Wine; elsewhere only its checks that need no
# Wine run, and the same tests are built as 64-bit Windows programs and run under 64-bit Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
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
if ! bash scripts/runs-i386.sh; then
  reason="this kernel runs no 32-bit code"
elif [ ! -x /usr/lib/wine/wine ]; then
  reason="32-bit Wine (wine32:i386) is not installed"
else
  reason=
fi
if [ -z "$reason" ]; then
  test_dir=$build32
else
  echo "vardentil: $reason; checking the 32-bit program without running it," \
       "and running the tests as 64-bit Windows programs" >&2
  (cd "$build32" && ctest --output-on-failure -R '^windows_(program|window_program|zip)$')
  configure_and_build "$build64" mingw-x86_64.cmake "$@"
  test_dir=$build64
fi
cd "$test_dir" && ctest --output-on-failure
