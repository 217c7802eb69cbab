#!/usr/bin/env bash
# How long the window's process takes to end after the user quits it with Ctrl+Q, the window
# idle after a listing: from the key press to the window being gone, and from then to the
# process's exit, over several tries.
#
#   bench/window_exit.sh BUILD_DIR [TRIES]
#
# Runs in an X session of its own (Xvfb with openbox, scripts/x-session.sh); needs xdotool and
# xwininfo. The tries share one settings folder, as one user's runs do: the first run writes the
# settings, the others find them unchanged. The times include starting xdotool and xwininfo,
# a few milliseconds each; run it on a quiet machine.
set -euo pipefail

usage() { echo "usage: bench/window_exit.sh BUILD_DIR [TRIES]" >&2; exit 2; }
[ $# -ge 1 ] && [ $# -le 2 ] || usage
build=$(cd "$1" && pwd) || usage
tries=${2:-5}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

if [ -z "${VARDENTIL_EXIT_BENCH_SESSION:-}" ]; then
  exec sh "$here/../scripts/x-session.sh" run --wm env VARDENTIL_EXIT_BENCH_SESSION=1 bash "$0" "$@"
fi

window=$build/src/ui/vardentil
[ -x "$window" ] || { echo "window_exit: $window is missing; build it: cmake --build $build --target vardentil" >&2; exit 1; }
for tool in xdotool xwininfo; do
  command -v "$tool" >/dev/null || { echo "window_exit: $tool not found (scripts/install-deps.sh installs it)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/data/SALES" "$work/data/STOCK"
: >"$work/data/SALES/PARADOX.LCK"
: >"$work/data/STOCK/PDOXUSRS.LCK"
export XDG_CONFIG_HOME=$work/config
now() { date +%s.%N; }
# Running, not ended: an ended child stays a zombie until waited for.
running() { [ -r "/proc/$1/stat" ] && ! awk '{ exit !($3 == "Z") }' "/proc/$1/stat" 2>/dev/null; }
viewable() { xwininfo -id "$1" 2>/dev/null | grep -q 'IsViewable'; }

echo "== Ctrl+Q on the idle window after a listing of 2 lock files, $tries tries"
printf '%-4s %16s %22s\n' try 'key to closed (s)' 'closed to ended (s)'
for i in $(seq 1 "$tries"); do
  "$window" "$work/data" >"$work/out-$i.log" 2>&1 &
  pid=$!
  wid=$(xdotool search --sync --onlyvisible --pid "$pid" --name '^Vardentil$' | head -n 1)
  xdotool windowactivate --sync "$wid" >/dev/null 2>&1 || true
  xdotool key F5
  sleep 1
  start=$(now)
  xdotool key --clearmodifiers ctrl+q
  closed=
  ended=
  for _ in $(seq 1 2000); do
    if [ -z "$closed" ] && ! viewable "$wid"; then closed=$(now); fi
    if ! running "$pid"; then
      ended=$(now)
      break
    fi
    sleep 0.002
  done
  wait "$pid" 2>/dev/null || true
  [ -n "$ended" ] || { echo "window_exit: try $i: the program still ran 10 s after Ctrl+Q" >&2; kill "$pid" 2>/dev/null; exit 1; }
  [ -n "$closed" ] || closed=$ended
  awk -v i="$i" -v a="$start" -v b="$closed" -v c="$ended" 'BEGIN { printf "%-4s %16.3f %22.3f\n", i, b - a, c - b }'
done
