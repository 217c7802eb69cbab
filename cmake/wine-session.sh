#!/bin/sh
# Starts or stops the Wine session that the Windows tests share, and runs a test in it.
#   wine-session.sh start WINESERVER WINE   keep a server alive, set up the prefix and its drives,
#                                           start an X server for the window's tests
#   wine-session.sh run WINE PROGRAM...     run a Windows program on the session's display
#   wine-session.sh stop WINESERVER         end it
#
# Besides Wine's own c: and z: (fixed), the prefix gets one drive of each other kind the
# tests look at: f: removable, n: network, r: RAM disk, each a folder of the prefix.
#
# Wine draws windows on an X display: the session starts Xvfb on a free display and writes its
# number to $WINEPREFIX/vardentil-x/display. Where it cannot, the reason goes to
# $WINEPREFIX/vardentil-x/problem and `run` hands it to the program as VARDENTIL_NO_DISPLAY, so
# that the window's tests report it when they skip.
set -eu
action=$1
x="$WINEPREFIX/vardentil-x"

stop_display() {
  if [ -s "$x/xvfb.pid" ]; then
    kill "$(cat "$x/xvfb.pid")" 2>/dev/null || true
  fi
  rm -f "$x/xvfb.pid" "$x/display"
}

start_display() {
  stop_display
  mkdir -p "$x"
  rm -f "$x/problem"
  if ! command -v Xvfb >/dev/null 2>&1; then
    echo "Xvfb is not installed (scripts/install-deps.sh installs it)" >"$x/problem"
    return
  fi
  : >"$x/display"
  # -displayfd: Xvfb takes the first free display and writes its number to descriptor 3.
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$x/display" </dev/null >"$x/xvfb.log" 2>&1 &
  echo $! >"$x/xvfb.pid"
  i=0
  while [ ! -s "$x/display" ] && [ $i -lt 100 ] && kill -0 "$(cat "$x/xvfb.pid")" 2>/dev/null; do
    sleep 0.1
    i=$((i + 1))
  done
  if [ -s "$x/display" ]; then
    DISPLAY=:$(cat "$x/display")
    export DISPLAY
  else
    echo "Xvfb did not start: $(tail -n 3 "$x/xvfb.log" | tr '\n' ' ')" >"$x/problem"
    stop_display
  fi
}

case "$action" in
  start)
    server=$2
    wine=$3
    mkdir -p "$WINEPREFIX"
    # A server left over from an interrupted run would refuse a second one.
    "$server" -k >/dev/null 2>&1 || true
    # Wine's programs started now (explorer.exe among them) use this display too.
    unset DISPLAY
    start_display
    "$server" -w
    "$server" -p </dev/null >/dev/null 2>&1
    # The first start creates the prefix; its output (window-system complaints) is noise.
    "$wine" cmd /c exit </dev/null >/dev/null 2>&1
    for drive in f:floppy n:network r:ramdisk; do
      letter=${drive%%:*}
      mkdir -p "$WINEPREFIX/test-drives/$letter"
      ln -sfn "$WINEPREFIX/test-drives/$letter" "$WINEPREFIX/dosdevices/$letter:"
      "$wine" reg add 'HKLM\Software\Wine\Drives' /v "$letter:" /d "${drive#*:}" /f </dev/null >/dev/null 2>&1
    done
    # No window manager runs on the session's display: Wine manages the windows itself rather
    # than wait for a window manager to map and unmap them.
    "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1
    # Wine reads the drive types when it starts: start it again.
    "$server" -k || true
    "$server" -w
    "$server" -p </dev/null >/dev/null 2>&1
    "$wine" cmd /c exit </dev/null >/dev/null 2>&1
    ;;
  run)
    wine=$2
    shift 2
    if [ -s "$x/display" ]; then
      DISPLAY=:$(cat "$x/display")
      export DISPLAY
    else
      unset DISPLAY
      VARDENTIL_NO_DISPLAY=$(cat "$x/problem" 2>/dev/null || echo "the Wine session has no X display")
      export VARDENTIL_NO_DISPLAY
    fi
    exec "$wine" "$@"
    ;;
  stop)
    server=$2
    "$server" -k || true
    stop_display
    ;;
esac
