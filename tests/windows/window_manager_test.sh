#!/usr/bin/env bash
# Vardentil.exe under Wine as a desktop runs it: in an X session with a window manager (openbox),
# which then frames, moves and sizes the window itself (Wine's managed mode), unlike the tests'
# own Wine session. Driven with xdotool as a user's keys and mouse drive it:
#   - the window manager cannot make the window smaller than the form's first size;
#   - the progress window of a listing lies over the window, clear of its buttons;
#   - Alt+F4 ends the process (the time it took is printed, not asserted).
#   window_manager_test.sh WINE WINESERVER PROGRAM PREFIX
# PREFIX is a Wine prefix of this test's own, kept between runs. Skipped (exit 77) without an X
# session, openbox or xdotool, as scripts/x-session.sh skips.
set -euo pipefail
wine=$1
server=$2
program=$3
prefix=$4
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
if [ -z "${VARDENTIL_WM_TEST_SESSION:-}" ]; then
  command -v xdotool >/dev/null 2>&1 && command -v xwininfo >/dev/null 2>&1 ||
    { echo "SKIPPED: xdotool or xwininfo is not installed (scripts/install-deps.sh)"; exit 77; }
  VARDENTIL_WM_TEST_SESSION=1 exec sh "$here/../../scripts/x-session.sh" run --wm --size 1280x800x24 \
    bash "$0" "$@"
fi

export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES=winemenubuilder.exe=d
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  "$server" -k >/dev/null 2>&1 || true
}
trap cleanup EXIT
mkdir -p "$WINEPREFIX"
"$server" -k >/dev/null 2>&1 || true
"$server" -w
"$server" -p </dev/null >/dev/null 2>&1
"$wine" cmd /c exit </dev/null >/dev/null 2>&1
"$wine" reg delete 'HKCU\Software\Vardentil' /f </dev/null >/dev/null 2>&1 || true
# A folder whose listing takes a while, for the progress window.
data="$WINEPREFIX/drive_c/window-manager-test"
rm -rf "$data"
python3 - "$data" <<'PY'
import os, sys
for i in range(3000):
    os.makedirs(os.path.join(sys.argv[1], "D%04d" % i, "SUB"))
open(os.path.join(sys.argv[1], "D2999", "SUB", "PARADOX.LCK"), "w").close()
PY

fail() { echo "FAIL: $*"; exit 1; }
size() { xwininfo -id "$1" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w, h }'; }
place() { xwininfo -id "$1" | awk '/Absolute upper-left X:/ { x = $4 } /Absolute upper-left Y:/ { y = $4 }
                                  /Width:/ { w = $2 } /Height:/ { h = $2 } END { print x, y, w, h }'; }

"$wine" "$program" 'c:\window-manager-test' >/dev/null 2>&1 &
pid=$!
window=$(xdotool search --sync --onlyvisible --name '^Vardentil$' | head -n 1)
xdotool windowactivate --sync "$window" >/dev/null 2>&1 || true
sleep 1
read -r width height < <(size "$window")
echo "first size: ${width}x${height}"

# Made smaller by the window manager, as a user dragging the frame does.
xdotool windowsize "$window" 50 50
sleep 1.5
read -r w h < <(size "$window")
echo "after the window manager made it 50x50: ${w}x${h}"
[ "$w" -ge "$width" ] && [ "$h" -ge "$height" ] || fail "the window became ${w}x${h}, smaller than ${width}x${height}"

# A listing, the window away from the screen's centre: its progress window over the window.
xdotool windowmove --sync "$window" 20 20
xdotool windowactivate --sync "$window" >/dev/null 2>&1 || true
xdotool key F5
progress=
for _ in $(seq 1 100); do
  progress=$(xdotool search --onlyvisible --name '^Vardentil$' 2>/dev/null | grep -vx "$window" | head -n 1 || true)
  [ -n "$progress" ] && break
  sleep 0.05
done
[ -n "$progress" ] || fail "no progress window during the listing"
sleep 0.3
read -r ox oy ow oh < <(place "$window")
read -r px py pw ph < <(place "$progress")
echo "window at ${ox},${oy} ${ow}x${oh}, progress window at ${px},${py} ${pw}x${ph}"
[ "$px" -ge "$ox" ] && [ "$py" -ge "$oy" ] && [ $((px + pw)) -le $((ox + ow)) ] && [ $((py + ph)) -le $((oy + oh)) ] ||
  fail "the progress window does not lie over its window"

# Alt+F4 during the listing: the process ends.
xdotool windowactivate --sync "$window" >/dev/null 2>&1 || true
start=$(date +%s.%N)
xdotool key alt+F4
ended=
for _ in $(seq 1 1000); do
  if ! kill -0 "$pid" 2>/dev/null; then ended=$(date +%s.%N); break; fi
  sleep 0.01
done
[ -n "$ended" ] || fail "the program still runs 10 s after Alt+F4"
pid=
echo "ended $(awk -v a="$start" -v b="$ended" 'BEGIN { printf "%.3f", b - a }') s after Alt+F4 during a listing"

# Once more after a listing has ended, its holder lookup done or not: the process ends.
"$wine" "$program" 'c:\window-manager-test\D2999' >/dev/null 2>&1 &
pid=$!
window=$(xdotool search --sync --onlyvisible --name '^Vardentil$' | head -n 1)
xdotool windowactivate --sync "$window" >/dev/null 2>&1 || true
xdotool key F5
sleep 1
xdotool windowactivate --sync "$window" >/dev/null 2>&1 || true
start=$(date +%s.%N)
xdotool key alt+F4
ended=
for _ in $(seq 1 1000); do
  if ! kill -0 "$pid" 2>/dev/null; then ended=$(date +%s.%N); break; fi
  sleep 0.01
done
[ -n "$ended" ] || fail "the program still runs 10 s after Alt+F4"
pid=
echo "ended $(awk -v a="$start" -v b="$ended" 'BEGIN { printf "%.3f", b - a }') s after Alt+F4 after a listing"
echo PASS
