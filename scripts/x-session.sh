#!/bin/sh
# The one way Vardentil's tests and scripts get an X session for a window: Xvfb on the first
# free display and, with --wm, the openbox window manager, which frames, activates and focuses
# windows as a desktop does.
#   x-session.sh run [--wm] [--size WxHxD] COMMAND...
#       runs COMMAND in a session of its own (DISPLAY set, XDG_RUNTIME_DIR a private folder)
#       and ends the session after it; exits with COMMAND's status
#   x-session.sh start STATE_DIR [--wm] [--size WxHxD]
#       starts a session that outlives this script: its display number goes to
#       STATE_DIR/display, the process ids to STATE_DIR/*.pid
#   x-session.sh stop STATE_DIR
#       ends the session started there
# When the session cannot be had (Xvfb or openbox missing, or not starting) the reason goes to
# standard error, and for start to STATE_DIR/problem; run and start then print "SKIPPED: reason"
# and exit 77, which ctest reports as skipped, unless VARDENTIL_REQUIRE_DISPLAY is set (CI):
# then they exit 1.
set -u
action=${1:-}
[ $# -gt 0 ] && shift

unavailable() {
  echo "x-session: $1" >&2
  [ -n "${state:-}" ] && [ -d "$state" ] && echo "$1" >"$state/problem"
  if [ -n "${VARDENTIL_REQUIRE_DISPLAY:-}" ]; then exit 1; fi
  echo "SKIPPED: $1"
  exit 77
}

stop_session() {
  for name in wm xvfb; do
    if [ -s "$state/$name.pid" ]; then
      kill "$(cat "$state/$name.pid")" 2>/dev/null || true
    fi
    rm -f "$state/$name.pid"
  done
  rm -f "$state/display"
}

# start_session [--wm] [--size WxHxD]: starts Xvfb (and openbox) with their state in $state and
# exports DISPLAY.
start_session() {
  wm=false
  size=1280x800x24
  while [ $# -gt 0 ]; do
    case "$1" in
      --wm) wm=true ;;
      --size) size=$2; shift ;;
      *) echo "x-session: unknown option $1" >&2; exit 2 ;;
    esac
    shift
  done
  stop_session
  rm -f "$state/problem"
  command -v Xvfb >/dev/null 2>&1 || unavailable "Xvfb is not installed (scripts/install-deps.sh installs it)"
  if $wm; then
    for tool in openbox xprop; do
      command -v "$tool" >/dev/null 2>&1 || unavailable "$tool is not installed (scripts/install-deps.sh installs it)"
    done
  fi
  : >"$state/display"
  # -displayfd: Xvfb takes the first free display and writes its number to descriptor 3. -ac:
  # every local user may draw on it (the screenshots show the window run as nobody too).
  Xvfb -displayfd 3 -screen 0 "$size" -ac -nolisten tcp 3>"$state/display" </dev/null >"$state/xvfb.log" 2>&1 &
  echo $! >"$state/xvfb.pid"
  i=0
  while [ ! -s "$state/display" ] && [ $i -lt 100 ] && kill -0 "$(cat "$state/xvfb.pid")" 2>/dev/null; do
    sleep 0.1
    i=$((i + 1))
  done
  if [ ! -s "$state/display" ]; then
    problem="Xvfb did not start: $(tail -n 3 "$state/xvfb.log" | tr '\n' ' ')"
    stop_session
    unavailable "$problem"
  fi
  DISPLAY=:$(cat "$state/display")
  export DISPLAY
  $wm || return 0
  openbox </dev/null >"$state/openbox.log" 2>&1 &
  echo $! >"$state/wm.pid"
  # openbox names itself on the root window once it manages windows.
  i=0
  until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
    if ! kill -0 "$(cat "$state/wm.pid")" 2>/dev/null || [ $i -ge 100 ]; then
      problem="openbox did not start: $(tail -n 3 "$state/openbox.log" | tr '\n' ' ')"
      stop_session
      unavailable "$problem"
    fi
    sleep 0.1
    i=$((i + 1))
  done
}

case "$action" in
  run)
    options=
    while [ $# -gt 0 ]; do
      case "$1" in
        --wm) options="$options --wm" ;;
        --size) options="$options --size $2"; shift ;;
        *) break ;;
      esac
      shift
    done
    [ $# -gt 0 ] || { echo "x-session: run needs a command" >&2; exit 2; }
    state=$(mktemp -d /tmp/vardentil-x.XXXXXX)
    chmod 700 "$state"
    trap 'stop_session; rm -rf "$state"' EXIT
    trap 'exit 1' INT TERM
    # shellcheck disable=SC2086
    start_session $options
    XDG_RUNTIME_DIR=$state "$@"
    exit $?
    ;;
  start)
    [ $# -gt 0 ] || { echo "x-session: start needs a state folder" >&2; exit 2; }
    state=$1
    shift
    mkdir -p "$state"
    start_session "$@"
    ;;
  stop)
    [ $# -gt 0 ] || { echo "x-session: stop needs a state folder" >&2; exit 2; }
    state=$1
    stop_session
    ;;
  *)
    echo "usage: x-session.sh run [--wm] [--size WxHxD] COMMAND... | start STATE_DIR [--wm] [--size WxHxD] | stop STATE_DIR" >&2
    exit 2
    ;;
esac
