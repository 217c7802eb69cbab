#!/bin/sh
# Starts or stops the wineserver that the Windows tests share.
#   wine-session.sh start WINESERVER WINE   keep a server alive, set up the prefix and its drives
#   wine-session.sh stop WINESERVER         end it
#
# Besides Wine's own c: and z: (fixed), the prefix gets one drive of each other kind the
# tests look at: f: removable, n: network, r: RAM disk, each a folder of the prefix.
set -eu
action=$1
server=$2
case "$action" in
  start)
    wine=$3
    mkdir -p "$WINEPREFIX"
    # A server left over from an interrupted run would refuse a second one.
    "$server" -k >/dev/null 2>&1 || true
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
    # Wine reads the drive types when it starts: start it again.
    "$server" -k || true
    "$server" -w
    "$server" -p </dev/null >/dev/null 2>&1
    "$wine" cmd /c exit </dev/null >/dev/null 2>&1
    ;;
  stop)
    "$server" -k || true
    ;;
esac
