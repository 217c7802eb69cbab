#!/bin/sh
# Starts or stops the wineserver that the Windows tests share.
#   wine-session.sh start WINESERVER WINE...   keep a server alive and let Wine set up the prefix
#   wine-session.sh stop WINESERVER            end it
set -eu
action=$1
server=$2
shift 2
case "$action" in
  start)
    mkdir -p "$WINEPREFIX"
    "$server" -p </dev/null >/dev/null 2>&1
    # The first start creates the prefix; its output (window-system complaints) is noise.
    "$@" cmd /c exit </dev/null >/dev/null 2>&1
    ;;
  stop)
    "$server" -k || true
    ;;
esac
