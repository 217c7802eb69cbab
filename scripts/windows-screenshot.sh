#!/usr/bin/env bash
# Makes the README's picture of Vardentil.exe under Wine: doc/window-wine.png, and a copy in the
# build tree (vardentil-wine.png). Runs the window under Xvfb with openbox on a folder of lock
# files in the Wine prefix, presses List (F5) with xdotool as a user would, and saves the window
# with ImageMagick's import. Nothing compares the picture; it is there to be looked at.
#   windows-screenshot.sh BUILD_32 BUILD_64 [CMAKE_FLAGS...]
# The 32-bit program is shown where the kernel runs 32-bit code, else the 64-bit build of the
# same sources (as scripts/windows-test.sh decides).
set -euo pipefail
cd "$(dirname "$0")/.."
build32=$1
build64=$2
shift 2
jobs=$(nproc 2>/dev/null || echo 2)
if bash scripts/runs-i386.sh && [ -x /usr/lib/wine/wine ]; then
  build=$build32 toolchain=mingw-i686.cmake wine=/usr/lib/wine/wine
else
  build=$build64 toolchain=mingw-x86_64.cmake wine=/usr/lib/wine/wine64
fi
for tool in Xvfb openbox xdotool import python3 "$wine"; do
  command -v "$tool" >/dev/null || { echo "windows-screenshot: $tool is not installed (scripts/install-deps.sh)" >&2; exit 1; }
done
cmake --no-warn-unused-cli -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="cmake/$toolchain" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
cmake --build "$build" -j "$jobs" --target Vardentil
program=$(readlink -f "$build/bin/Vardentil.exe")
server=$(dirname "$wine")/wineserver

export WINEPREFIX=$(readlink -f "$build")/screenshot-prefix WINEDEBUG=-all WINEDLLOVERRIDES=winemenubuilder.exe=d
work=$(mktemp -d /tmp/vardentil-wine-shot.XXXXXX)
cleanup() {
  "$server" -k >/dev/null 2>&1 || true
  [ -n "${wm_pid:-}" ] && kill "$wm_pid" 2>/dev/null || true
  [ -n "${x_pid:-}" ] && kill "$x_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb takes the first free display and writes its number to descriptor 3.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" </dev/null >"$work/xvfb.log" 2>&1 &
x_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "windows-screenshot: Xvfb did not start: $(cat "$work/xvfb.log")" >&2; exit 1; }
export DISPLAY=:$(cat "$work/display")
openbox >/dev/null 2>&1 &
wm_pid=$!

mkdir -p "$WINEPREFIX"
"$server" -k >/dev/null 2>&1 || true
"$server" -w
"$server" -p </dev/null >/dev/null 2>&1
"$wine" cmd /c exit </dev/null >/dev/null 2>&1
# Start as a first run would: no remembered folder or column widths.
"$wine" reg delete 'HKCU\Software\Vardentil' /f </dev/null >/dev/null 2>&1 || true

# The fixture: a data folder with one lock file of each kind.
data="$WINEPREFIX/drive_c/Paradox Data"
rm -rf "$data"
python3 scripts/screenshot-fixture.py "$data"

"$wine" "$program" 'c:\Paradox Data' >"$work/program.log" 2>&1 &
pid=$!
window=$(xdotool search --sync --onlyvisible --name '^Vardentil$' | head -n 1)
xdotool windowactivate --sync "$window"
sleep 1
xdotool key F5
sleep 2
xdotool mousemove 0 0
sleep 0.5
import -window "$window" -frame "$build/vardentil-wine.png"
xdotool key Escape
for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
mkdir -p doc
cp "$build/vardentil-wine.png" doc/window-wine.png
echo "$build/vardentil-wine.png"
echo "doc/window-wine.png"
