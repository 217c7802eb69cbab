# Sourced by the scripts that run the Windows programs under Wine: the one place that decides
# which build can run on this machine.
#   pick_windows_build BUILD_32 BUILD_64
# sets windows_build, windows_toolchain (a file in cmake/) and windows_wine to the 32-bit build
# under 32-bit Wine where the kernel runs 32-bit code and 32-bit Wine is installed; elsewhere to
# the 64-bit build of the same sources under 64-bit Wine, with windows_fallback saying why
# (empty when the 32-bit build runs).
pick_windows_build() {
  if ! bash "$(dirname "${BASH_SOURCE[0]}")/runs-i386.sh"; then
    windows_fallback="this kernel runs no 32-bit code"
  elif [ ! -x /usr/lib/wine/wine ]; then
    windows_fallback="32-bit Wine (wine32:i386) is not installed"
  else
    windows_fallback=
  fi
  if [ -z "$windows_fallback" ]; then
    windows_build=$1 windows_toolchain=mingw-i686.cmake windows_wine=/usr/lib/wine/wine
  else
    windows_build=$2 windows_toolchain=mingw-x86_64.cmake windows_wine=/usr/lib/wine/wine64
  fi
}
