#!/usr/bin/env bash
# Builds the Debian packages vardentil-cli (the command line) and vardentil (the window) in
# BUILD_DIR and prints their paths.
#   deb.sh BUILD_DIR [CMAKE_FLAGS...]
# The programs are built with Debian's own compiler and linker flags (dpkg-buildflags, with
# every hardening feature), without tests or benchmarks, for /usr.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$1
shift
jobs=$(nproc 2>/dev/null || echo 2)
umask 022  # the package's files and directories get the permissions they are built with

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cppflags=$(dpkg-buildflags --get CPPFLAGS)
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_C_FLAGS="$(dpkg-buildflags --get CFLAGS) $cppflags" \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $cppflags" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" -DCMAKE_STRIP="$PWD/cmake/debian-strip.sh" \
  -DVARDENTIL_DEBIAN_PACKAGE=ON -DVARDENTIL_BUILD_TESTS=OFF -DVARDENTIL_BUILD_BENCH=OFF "$@" >/dev/null
cmake --build "$build" -j "$jobs"
rm -f "$build"/vardentil-cli_*.deb "$build"/vardentil_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
ls "$build"/vardentil-cli_*.deb "$build"/vardentil_*.deb
