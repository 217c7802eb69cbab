#!/usr/bin/env bash
# Makes the user guide's picture of Vardentil.exe under Wine: doc/window-wine.png, and a copy in the
# build tree (vardentil-wine.png). Runs the window in an X session with openbox
# (scripts/x-session.sh) on a folder of lock files in the Wine prefix, one of which another
# Windows program (tests/windows/hold_file.cpp) holds open as the database engine does, presses
# List (F5) with xdotool as a user would, and saves the window with ImageMagick's import.
# Nothing compares the picture; it is there to be looked at.
#   windows-screenshot.sh BUILD_32 BUILD_64 [CMAKE_FLAGS...]
# VARDENTIL_WINE_DPI=192 draws it at twice the scale (Wine's LogPixels), on a larger screen, as
# doc/window-wine-192dpi.png (vardentil-wine-192dpi.png in the build tree). The picture is taken
# once the window has stopped changing (scripts/shoot-settled.sh).
# The build shown is the one that can run here (scripts/windows-build.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/windows-build.sh
source scripts/shoot-settled.sh
pick_windows_build "$1" "$2"
shift 2
build=$windows_build
wine=$windows_wine
for tool in Xvfb openbox xdotool import python3 "$wine"; do
  command -v "$tool" >/dev/null || { echo "windows-screenshot: $tool is not installed (scripts/install-deps.sh)" >&2; exit 1; }
done
# First the program is built, then this script runs again in an X session of its own.
if [ -z "${VARDENTIL_IN_X_SESSION:-}" ]; then
  cmake --no-warn-unused-cli -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="cmake/$windows_toolchain" \
    -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
  cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target Vardentil hold_file
  size=1280x800x24
  [ "${VARDENTIL_WINE_DPI:-96}" = 96 ] || size=2560x1600x24
  VARDENTIL_IN_X_SESSION=1 exec sh scripts/x-session.sh run --wm --size "$size" bash "$0" "$build" "$build" "$@"
fi
program=$(readlink -f "$build/bin/Vardentil.exe")
server=$(dirname "$wine")/wineserver

export WINEPREFIX=$(readlink -f "$build")/screenshot-prefix WINEDEBUG=-all WINEDLLOVERRIDES=winemenubuilder.exe=d
work=$(mktemp -d /tmp/vardentil-wine-shot.XXXXXX)
cleanup() {
  "$server" -k >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$WINEPREFIX"
"$server" -k >/dev/null 2>&1 || true
"$server" -w
"$server" -p </dev/null >/dev/null 2>&1
"$wine" cmd /c exit </dev/null >/dev/null 2>&1
# Start as a first run would: no remembered folder or column widths.
"$wine" reg delete 'HKCU\Software\Vardentil' /f </dev/null >/dev/null 2>&1 || true
dpi=${VARDENTIL_WINE_DPI:-96}
"$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f </dev/null >/dev/null 2>&1

# The fixture: a data folder with one lock file of each kind.
data="$WINEPREFIX/drive_c/Paradox Data"
rm -rf "$data"
python3 scripts/screenshot-fixture.py "$data"
# A client that has the stock table open: its directory's PARADOX.LCK is in use.
"$wine" "$(readlink -f "$build/bin/hold_file.exe")" 'c:\Paradox Data\STOCK\PARADOX.LCK' 600 \
  >"$work/holder.log" 2>&1 &
for _ in $(seq 100); do grep -q holding "$work/holder.log" && break; sleep 0.1; done
grep -q holding "$work/holder.log" || { cat "$work/holder.log" >&2; exit 1; }

"$wine" "$program" 'c:\Paradox Data' >"$work/program.log" 2>&1 &
pid=$!
window=$(xdotool search --sync --onlyvisible --name '^Vardentil$' | head -n 1)
xdotool windowactivate --sync "$window"
# Larger than its first size, as a user with many rows would have it.
xdotool windowsize --sync "$window" $((900 * dpi / 96)) $((470 * dpi / 96))
sleep 1
xdotool mousemove 0 0
xdotool key F5
# The listing ends within a second; the picture is taken once the window is drawn whole.
sleep 1
picture=$build/vardentil-wine.png
[ "$dpi" = 96 ] || picture=$build/vardentil-wine-${dpi}dpi.png
shoot_settled "$window" "$picture"
xdotool key Escape
for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
echo "$picture"
mkdir -p doc
shown=doc/window-wine.png
[ "$dpi" = 96 ] || shown=doc/window-wine-${dpi}dpi.png
cp "$picture" "$shown"
echo "$shown"
