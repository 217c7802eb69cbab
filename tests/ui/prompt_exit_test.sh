#!/bin/sh
# The window's program ends as soon as its window has closed, without waiting for lookups that
# only read and may take long: here the lookup of the shared folders, through a testparm that
# takes three seconds. The program must have ended while that testparm still runs.
#   prompt_exit_test.sh PROGRAM     (in an X session with a window manager: scripts/x-session.sh)
# Prints how long the program took to end after its window was closed; asserts no time.
set -eu
program=$1
command -v xdotool >/dev/null 2>&1 || { echo "SKIPPED: xdotool is not installed (scripts/install-deps.sh)"; exit 77; }
work=$(mktemp -d /tmp/vardentil-exit.XXXXXX)
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/bin" "$work/data/SALES" "$work/config"
: >"$work/data/SALES/PARADOX.LCK"
cat >"$work/bin/testparm" <<SCRIPT
#!/bin/sh
sleep 3
echo done >"$work/testparm-ended"
SCRIPT
chmod +x "$work/bin/testparm"
# Running, not ended: an ended child stays a zombie until waited for.
running() { [ -r "/proc/$1/stat" ] && ! awk '{ exit !($3 == "Z") }' "/proc/$1/stat" 2>/dev/null; }

PATH="$work/bin:$PATH" XDG_CONFIG_HOME="$work/config" QT_QPA_PLATFORM=xcb "$program" "$work/data" \
  >"$work/program.log" 2>&1 &
pid=$!
window=$(xdotool search --sync --onlyvisible --pid "$pid" --name '^Vardentil$' | head -n 1)
xdotool windowactivate --sync "$window" >/dev/null 2>&1 || true
[ ! -e "$work/testparm-ended" ] || { echo "FAIL: testparm ended before the window could be closed"; exit 1; }
start=$(date +%s.%N)
xdotool key --clearmodifiers ctrl+q
ended=
for _ in $(seq 1 1000); do
  if ! running "$pid"; then ended=$(date +%s.%N); break; fi
  sleep 0.005
done
[ -n "$ended" ] || { echo "FAIL: the program still runs 5 s after its window was closed"; cat "$work/program.log"; exit 1; }
wait "$pid" || { echo "FAIL: the program ended with $?"; cat "$work/program.log"; exit 1; }
pid=
echo "ended $(awk -v a="$start" -v b="$ended" 'BEGIN { printf "%.3f", b - a }') s after Ctrl+Q"
if [ -e "$work/testparm-ended" ]; then
  echo "FAIL: the program waited for the lookup of the shared folders to end"
  exit 1
fi
# The lookup it left behind ends by itself.
for _ in $(seq 1 100); do [ -e "$work/testparm-ended" ] && break; sleep 0.1; done
echo "PASS"
