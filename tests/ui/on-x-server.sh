#!/bin/sh
# Runs a window test in a real X session, as a user meets the window: Xvfb on a free display,
# openbox managing the windows (frames, activation, focus), Qt's xcb platform.
#   on-x-server.sh PROGRAM [ARGS...]
# Exits 77 (skipped) with the reason when Xvfb or openbox is missing or will not start, unless
# VARDENTIL_REQUIRE_DISPLAY is set (CI): then that is a failure.
unavailable() {
  echo "on-x-server: $1" >&2
  if [ -n "${VARDENTIL_REQUIRE_DISPLAY:-}" ]; then exit 1; fi
  echo "SKIPPED: $1"
  exit 77
}
for tool in Xvfb openbox xdpyinfo xprop; do
  command -v "$tool" >/dev/null 2>&1 || unavailable "$tool is not installed (scripts/install-deps.sh)"
done

display=
for n in $(seq 110 140); do
  if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then display=":$n"; break; fi
done
[ -n "$display" ] || unavailable "no free X display number in :110 to :140"

work=$(mktemp -d /tmp/vardentil-x.XXXXXX)
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
x_pid=$!
wm_pid=
cleanup() {
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null
  kill "$x_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
for _ in $(seq 100); do
  DISPLAY=$display xdpyinfo >/dev/null 2>&1 && break
  kill -0 "$x_pid" 2>/dev/null || unavailable "Xvfb did not start: $(tail -n 3 "$work/xvfb.log")"
  sleep 0.1
done
DISPLAY=$display xdpyinfo >/dev/null 2>&1 || unavailable "Xvfb did not answer on $display"
DISPLAY=$display openbox >"$work/openbox.log" 2>&1 &
wm_pid=$!
# openbox owns the screen's WM_S0 selection once it manages windows.
for _ in $(seq 100); do
  DISPLAY=$display xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  kill -0 "$wm_pid" 2>/dev/null || unavailable "openbox did not start: $(tail -n 3 "$work/openbox.log")"
  sleep 0.1
done

DISPLAY=$display QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR=$work "$@"
