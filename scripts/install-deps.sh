#!/usr/bin/env bash
# Installs the Debian packages that building, testing and benchmarking Vardentil need.
#   install-deps.sh           the Linux build, its tests and benchmarks
#   install-deps.sh windows   also the Windows cross build and Wine to test it
#   install-deps.sh format    only clang-format 14, for make format
#   install-deps.sh naming    also clang-tidy 14, for the naming check of make format-check
#   install-deps.sh deb       also the tools that build, check and install-test the Debian package
#   install-deps.sh fuzz      also clang and its libFuzzer and sanitizer runtimes
# Idempotent and quiet when everything is present.
set -euo pipefail

packages=(
  cmake g++ make pkg-config libsystemd-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev nlohmann-json3-dev
  qt6-base-dev qt6-svg-dev libgl-dev
  fonts-dejavu-core xvfb xauth x11-utils openbox xdotool imagemagick
  attr util-linux procps time hyperfine fd-find python3 python3-jsonschema groff-base
  samba smbclient samba-common-bin
  systemd strace
  ansible-core prometheus prometheus-node-exporter
)
i386=()
if [ "${1:-}" = format ]; then
  packages=(clang-format-14 git)
fi
if [ "${1:-}" = naming ]; then
  packages+=(clang-tidy-14)
fi
if [ "${1:-}" = deb ]; then
  packages+=(dpkg-dev file lintian appstream desktop-file-utils libglib2.0-bin man-db bash-completion)
fi
if [ "${1:-}" = windows ]; then
  # The 32-bit program, and a 64-bit build of the same sources for the tests where the
  # kernel runs no 32-bit code. 32-bit Wine is installed only where it can run.
  packages+=(binutils g++-mingw-w64-i686 g++-mingw-w64-x86-64 googletest wine wine64)
  if bash "$(dirname "$0")/runs-i386.sh"; then
    i386=(wine32:i386)
  fi
elif [ "${1:-}" = fuzz ]; then
  # Debian 12's clang is clang 14; libFuzzer comes with its runtime libraries.
  packages+=(clang libclang-rt-14-dev)
fi

# Prints those of the named packages that are not installed, one per line.
not_installed() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
  done
}
mapfile -t missing < <(not_installed "${packages[@]}")
mapfile -t missing_i386 < <(not_installed "${i386[@]}")
[ ${#missing[@]} -eq 0 ] && [ ${#missing_i386[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
  sudo=(sudo -n)
elif [ ${#missing[@]} -eq 0 ]; then
  echo "vardentil: ${missing_i386[*]} is not installed; the Windows tests will run under 64-bit Wine" >&2
  exit 0
else
  echo "vardentil: missing build packages: ${missing[*]}" >&2
  echo "vardentil: run as root or with sudo rights, or install them yourself: apt-get install ${missing[*]}" >&2
  exit 1
fi
if ! command -v apt-get >/dev/null 2>&1; then
  echo "vardentil: apt-get not found; install these packages yourself: ${missing[*]}" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
if [ ${#missing[@]} -gt 0 ]; then
  echo "vardentil: installing ${missing[*]}" >&2
  "${sudo[@]}" apt-get update -qq >/dev/null
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
# 32-bit Wine needs a second architecture; where it cannot be had the Windows tests run under
# 64-bit Wine instead, so a failure here is reported but does not stop the build.
if [ ${#missing_i386[@]} -gt 0 ]; then
  echo "vardentil: installing ${missing_i386[*]}" >&2
  added_i386=false
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${sudo[@]}" dpkg --add-architecture i386 && added_i386=true
  fi
  if ! "${sudo[@]}" apt-get update -qq >/dev/null ||
     ! "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing_i386[@]}" >/dev/null; then
    echo "vardentil: could not install ${missing_i386[*]}; the Windows tests will run under 64-bit Wine" >&2
    # Leave the package sources as they were, so later installs do not trip over them.
    if $added_i386 && "${sudo[@]}" dpkg --remove-architecture i386 2>/dev/null; then
      "${sudo[@]}" apt-get update -qq >/dev/null || true
    fi
  fi
fi
