#!/usr/bin/env bash
# How long the window takes to end when the window manager closes it (Alt+F4) while it lists a
# generated tree: from the key press to the process's exit, over several tries.
#
#   bench/quit_during_listing.sh BUILD_DIR [small|medium|large] [TRIES]
#
# Environment: DELAY (seconds from F5 to Alt+F4; default 1.5). Runs in an X session of its own
# (Xvfb with openbox, scripts/x-session.sh); needs xdotool. The tree is the one run.sh uses
# (bench/trees/SIZE), generated when missing. Each try starts with no saved settings.
set -euo pipefail

usage() { echo "usage: bench/quit_during_listing.sh BUILD_DIR [small|medium|large] [TRIES]" >&2; exit 2; }
[ $# -ge 1 ] && [ $# -le 3 ] || usage
build=$(cd "$1" && pwd) || usage
size=${2:-large}
tries=${3:-6}
case $size in small | medium | large) ;; *) usage ;; esac
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

if [ -z "${VARDENTIL_QUIT_BENCH_SESSION:-}" ]; then
  exec sh "$here/../scripts/x-session.sh" run --wm env VARDENTIL_QUIT_BENCH_SESSION=1 bash "$0" "$@"
fi

window=$build/src/ui/vardentil
gen=$build/bench/gen_tree
for tool in "$window" "$gen"; do
  [ -x "$tool" ] || { echo "quit_during_listing: $tool is missing; build it: cmake --build $build --target vardentil gen_tree" >&2; exit 1; }
done
command -v xdotool >/dev/null || { echo "quit_during_listing: xdotool not found (scripts/install-deps.sh installs it)" >&2; exit 1; }

tree=$here/trees/$size
if [ ! -d "$tree" ]; then
  echo "== generating the $size tree in $tree"
  mkdir -p "$here/trees"
  rm -rf "$tree.tmp"
  "$gen" --preset "$size" --seed "${SEED:-1}" --expect "$tree.expected" "$tree.tmp"
  mv "$tree.tmp" "$tree"
fi

delay=${DELAY:-1.5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
now() { date +%s.%N; }
# Running, not ended: an ended child stays a zombie until waited for.
running() { [ -r "/proc/$1/stat" ] && ! awk '{ exit !($3 == "Z") }' "/proc/$1/stat" 2>/dev/null; }

echo "== closing the window with Alt+F4 ${delay} s into a listing of $tree, $tries tries"
figures=()
for i in $(seq 1 "$tries"); do
  export XDG_CONFIG_HOME=$work/config-$i
  "$window" "$tree" >"$work/out-$i.log" 2>&1 &
  pid=$!
  wid=$(xdotool search --sync --onlyvisible --pid "$pid" --name . | head -n 1)
  xdotool windowactivate --sync "$wid" >/dev/null 2>&1 || true
  sleep 0.3
  xdotool key F5
  sleep "$delay"
  # The progress window is a second window of the process: the listing is still running.
  windows=$(xdotool search --onlyvisible --pid "$pid" --name . 2>/dev/null | wc -l)
  xdotool windowactivate --sync "$wid" >/dev/null 2>&1 || true
  start=$(now)
  xdotool key alt+F4
  ended=""
  for _ in $(seq 1 300); do
    if ! running "$pid"; then ended=$(now); break; fi
    sleep 0.01
  done
  if [ -z "$ended" ]; then
    echo "try $i: still running 3 s after Alt+F4 (windows shown: $windows); ending it"
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    figures+=("-")
    continue
  fi
  wait "$pid" 2>/dev/null || true
  took=$(awk -v a="$start" -v b="$ended" 'BEGIN { printf "%.3f", b - a }')
  echo "try $i: exited $took s after Alt+F4 (windows shown before: $windows)"
  figures+=("$took")
done
echo "seconds from Alt+F4 to exit: ${figures[*]}"
