#!/bin/sh
# Starts or stops the Wine session that the Windows tests share, and runs a test in it.
#   wine-session.sh start WINESERVER WINE   keep a server alive, set up the prefix and its drives,
#                                           start an X server for the window's tests
#   wine-session.sh run WINE PROGRAM...     run a Windows program on the session's display
#   wine-session.sh stop WINESERVER         end it
#
# Besides Wine's own c: and z: (fixed), the prefix gets one drive of each other kind the
# tests look at: f: removable, n: network, r: RAM disk labelled "Scratch", each a folder of the
# prefix; and \\vardentil-server\data, another folder, for UNC paths.
#
# Wine draws windows on an X display: the session starts one (scripts/x-session.sh, without a
# window manager) whose number goes to $WINEPREFIX/vardentil-x/display. Where it cannot, the
# reason goes to $WINEPREFIX/vardentil-x/problem and `run` hands it to the program as
# VARDENTIL_NO_DISPLAY, so that the window's tests report it when they skip.
set -eu
action=$1
x="$WINEPREFIX/vardentil-x"

x_session="$(dirname "$0")/../../scripts/x-session.sh"

case "$action" in
  start)
    server=$2
    wine=$3
    mkdir -p "$WINEPREFIX"
    # A server left over from an interrupted run would refuse a second one.
    "$server" -k >/dev/null 2>&1 || true
    # Wine's programs started now (explorer.exe among them) use this display too. Without one
    # the session goes on: the window's tests then say why they skip.
    unset DISPLAY
    sh "$x_session" start "$x" --size 1280x1024x24 >/dev/null || true
    if [ -s "$x/display" ]; then
      DISPLAY=:$(cat "$x/display")
      export DISPLAY
    fi
    "$server" -w
    "$server" -p </dev/null >/dev/null 2>&1
    # The first start creates the prefix; its output (window-system complaints) is noise.
    "$wine" cmd /c exit </dev/null >/dev/null 2>&1
    for drive in f:floppy n:network r:ramdisk; do
      letter=${drive%%:*}
      mkdir -p "$WINEPREFIX/test-drives/$letter"
      ln -sfn "$WINEPREFIX/test-drives/$letter" "$WINEPREFIX/dosdevices/$letter:"
      # Wine's mount manager reads the 64-bit view of the registry; 32-bit reg.exe writes to the
      # 32-bit view unless told otherwise, where the drive types would go unseen.
      "$wine" reg add 'HKLM\Software\Wine\Drives' /v "$letter:" /d "${drive#*:}" /f /reg:64 </dev/null >/dev/null 2>&1
    done
    # A share for UNC paths: Wine serves \\vardentil-server\data from dosdevices/unc.
    mkdir -p "$WINEPREFIX/test-drives/unc-share" "$WINEPREFIX/dosdevices/unc/vardentil-server"
    ln -sfn "$WINEPREFIX/test-drives/unc-share" "$WINEPREFIX/dosdevices/unc/vardentil-server/data"
    # The RAM disk has a volume label, which Wine reads from this file when it starts.
    printf 'Scratch' >"$WINEPREFIX/test-drives/r/.windows-label"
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
    sh "$x_session" stop "$x"
    ;;
esac
