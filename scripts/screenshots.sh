#!/usr/bin/env bash
# Makes the README's screenshots of the window: doc/window-root.png (listed as root on a
# folder, one lock file held open by a program, so that its row is in use) and
# doc/window-user.png (the same folder as an ordinary user, uid 65534, with the notice that this
# limits what can be removed, and who cannot see root's program). The window is made larger than
# its first size, as a user with many rows would. Runs the window in an X session with openbox
# (scripts/x-session.sh), presses List with xdotool and saves the windows with ImageMagick's
# import.
#   screenshots.sh BUILD_DIR
# VARDENTIL_SHOTS_SCALE=2 draws them at twice the scale (QT_SCALE_FACTOR), on a larger screen,
# as doc/window-NAME-2x.png. Each picture is taken once the window has stopped changing
# (scripts/shoot-settled.sh).
set -euo pipefail
# As root, the rest runs in a mount namespace of its own, so that the fixture can lie in /srv
# without touching the machine's /srv.
if [ "$(id -u)" -eq 0 ] && [ -z "${VARDENTIL_SHOTS_NS:-}" ] && command -v unshare >/dev/null; then
  VARDENTIL_SHOTS_NS=1 exec unshare --mount --propagation private bash "$(readlink -f "$0")" "$@"
fi
cd "$(dirname "$0")/.."
source scripts/shoot-settled.sh
build=${1:-build}
program=$(readlink -f "$build/src/ui/vardentil")
[ -x "$program" ] || { echo "screenshots: $program is not built" >&2; exit 1; }
for tool in Xvfb openbox xdotool import setpriv python3; do
  command -v "$tool" >/dev/null || { echo "screenshots: $tool is not installed (scripts/install-deps.sh)" >&2; exit 1; }
done
scale=${VARDENTIL_SHOTS_SCALE:-1}
if [ -z "${VARDENTIL_IN_X_SESSION:-}" ]; then
  VARDENTIL_IN_X_SESSION=1 exec sh scripts/x-session.sh run --wm --size "$((1280 * scale))x$((800 * scale))x24" \
    bash "$(readlink -f "$0")" "$@"
fi

work=$(mktemp -d /tmp/vardentil-shots.XXXXXX)
chmod 755 "$work"
cleanup() {
  rm -rf "$work"
}
trap cleanup EXIT

# The fixture: a share's folder with one lock file of each kind, readable by everyone. As root
# the pictures show it where a Samba share lives, /srv/Paradox Data, on a tmpfs mounted in the
# mount namespace this script made for itself above; otherwise below the work folder.
data="$work/srv/Paradox Data"
if [ -n "${VARDENTIL_SHOTS_NS:-}" ] && mount -t tmpfs -o mode=755,size=1m vardentil-shots /srv; then
  data="/srv/Paradox Data"
fi
python3 scripts/screenshot-fixture.py "$data"
# A program that holds a lock file open, as the database engine of a client does; its process
# name is what the status column shows.
cp "$(command -v sleep)" "$work/pdoxwin"
"$work/pdoxwin" 600 <"$data/STOCK/PARADOX.LCK" &
holder=$!
cleanup() {
  kill "$holder" 2>/dev/null || true
  rm -rf "$work"
}

mkdir -p doc

# shoot NAME COMMAND...: starts the window, presses List (F5), saves the window with its frame.
shoot() {
  local name=$1
  shift
  local home="$work/home-$name"
  mkdir -p "$home"
  chmod 777 "$home"
  env HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_RUNTIME_DIR="$home" LANG=C.UTF-8 LC_ALL=C.UTF-8 \
      QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR="$scale" "$@" "$program" "$data" >"$work/$name.log" 2>&1 &
  local pid=$!
  local window
  window=$(xdotool search --sync --onlyvisible --pid "$pid" --name '^Vardentil$' | head -n 1)
  xdotool windowactivate --sync "$window"
  xdotool windowsize --sync "$window" $((900 * scale)) $((470 * scale))
  sleep 0.5
  xdotool mousemove 0 0
  xdotool key --window "$window" F5
  sleep 1
  local picture=doc/window-$name.png
  [ "$scale" = 1 ] || picture=doc/window-$name-${scale}x.png
  shoot_settled "$window" "$picture"
  # Ended with a signal, not with Esc: Esc ends the program on the key press, the release
  # then finds no window, and the X server keeps Esc held down, repeating it into the next
  # window.
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  echo "$picture"
}

shoot root
shoot user setpriv --reuid=65534 --regid=65534 --clear-groups
