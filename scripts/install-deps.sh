#!/usr/bin/env bash
# Installs the Debian packages that one make target needs, and no more.
#   install-deps.sh [--print] [GROUP...]
# GROUP (default build), each with the groups it names in parentheses:
#   build               the Linux build with its tests and benchmarks: make build, make run
#   test                (build) the tools the tests start: Samba, X, systemd, Prometheus, Ansible
#   bench               (build) what the benchmarks run beside Vardentil: make bench
#   screenshots         (build) X, a window manager and ImageMagick: make screenshots
#   deb                 the Linux build without tests, and the tools that make the packages
#   deb-test            (deb) lintian and the tools that check the installed packages
#   windows             the Windows cross build: make windows
#   windows-test        (windows) Wine and an X session to run its tests: make windows-test
#   windows-screenshot  (windows-test) ImageMagick: make windows-screenshot
#   format              clang-format 14: make format
#   tidy                (build) clang-tidy 14 and the Windows headers: make format-check
#   fuzz                the core's build with clang and its libFuzzer runtime: make fuzz
# --print lists the packages of the groups, one a line, and installs nothing.
# Idempotent and quiet when everything is present.
set -euo pipefail

# The packages of GROUP, one a line, those of the groups it includes first; may repeat one.
group_packages() {
  case $1 in
    # What every build of the programs on Linux needs: the compilers, CMake and the libraries
    # that src/ links.
    core) printf '%s\n' cmake g++ make pkg-config libsystemd-dev libcli11-dev nlohmann-json3-dev ;;
    programs) group_packages core; printf '%s\n' qt6-base-dev qt6-svg-dev libgl-dev ;;
    build) group_packages programs; printf '%s\n' libgtest-dev libgmock-dev libbenchmark-dev ;;
    # X for the windows' tests (fonts for Qt's text), extended attributes (setfattr), setpriv,
    # unshare and prlimit, the JSON Schema of the output, the manual pages (groff), Samba,
    # the systemd units (systemd-analyze, strace), the node exporter, promtool and Ansible.
    test)
      group_packages build
      printf '%s\n' fonts-dejavu-core xvfb x11-utils openbox xdotool attr util-linux python3 python3-jsonschema \
        groff-base samba smbclient samba-common-bin systemd strace ansible-core prometheus \
        prometheus-node-exporter
      ;;
    bench) group_packages build; printf '%s\n' hyperfine fd-find time python3 samba-common-bin ;;
    x-pictures) printf '%s\n' xvfb x11-utils openbox xdotool imagemagick python3 ;;
    screenshots) group_packages build; group_packages x-pictures; printf '%s\n' fonts-dejavu-core util-linux ;;
    # Tests and benchmarks are not built; the units go where systemd.pc (systemd) says; cpack
    # asks dpkg-shlibdeps (dpkg-dev) and file for the libraries the programs link.
    deb) group_packages programs; printf '%s\n' systemd dpkg-dev file ;;
    # What scripts/deb-test.sh runs against the installed packages.
    deb-test)
      group_packages deb
      printf '%s\n' lintian appstream desktop-file-utils libglib2.0-bin man-db bash-completion binutils \
        python3 python3-jsonschema prometheus ansible-core
      ;;
    # The 32-bit programs. Configuring their tests looks up Wine's wineserver (wine64).
    windows)
      printf '%s\n' cmake make g++-mingw-w64-i686 googletest libcli11-dev nlohmann-json3-dev wine64
      ;;
    # The same tests as 64-bit programs where the kernel runs no 32-bit code (scripts/runs-i386.sh
    # asks binutils' as and ld), Wine, an X session with a window manager for the window, and
    # chattr (e2fsprogs), which the tests run beside Wine to make a file immutable.
    windows-test)
      group_packages windows
      printf '%s\n' g++-mingw-w64-x86-64 binutils wine wine64 xvfb x11-utils openbox xdotool python3 e2fsprogs
      ;;
    windows-screenshot) group_packages windows-test; group_packages x-pictures ;;
    format) printf '%s\n' clang-format-14 git ;;
    # make format-check configures a Linux and a Windows tree (without Wine: nothing runs there)
    # and checks both with clang-tidy; tidy.sh reads their compile databases with python3.
    tidy)
      group_packages build
      printf '%s\n' clang-tidy-14 python3 g++-mingw-w64-i686 googletest
      ;;
    # Debian 12's clang is clang 14; libFuzzer comes with its runtime libraries. The harnesses
    # need neither Qt nor the test libraries.
    fuzz) group_packages core; printf '%s\n' clang libclang-rt-14-dev ;;
    *)
      echo "install-deps.sh: unknown group '$1' (see the comment at the top of scripts/install-deps.sh)" >&2
      return 1
      ;;
  esac
}

print=false
if [ "${1:-}" = --print ]; then
  print=true
  shift
fi
[ $# -gt 0 ] || set -- build
listed=$(for group in "$@"; do group_packages "$group" || echo "!error"; done)
if grep -qx '!error' <<<"$listed"; then exit 2; fi
mapfile -t packages < <(awk '!seen[$0]++' <<<"$listed")
i386=()
for group in "$@"; do
  # 32-bit Wine only where it can run; elsewhere the Windows tests run under 64-bit Wine.
  if [[ $group == windows-test || $group == windows-screenshot ]] && bash "$(dirname "$0")/runs-i386.sh"; then
    i386=(wine32:i386)
  fi
done
if $print; then
  printf '%s\n' "${packages[@]}" "${i386[@]}"
  exit 0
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
  echo "vardentil: missing packages: ${missing[*]}" >&2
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
