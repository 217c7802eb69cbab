#!/usr/bin/env bash
# Starts the window when a display is there; otherwise lists the drive of the current directory.
set -euo pipefail
build=${1:-build}
if [ -x "$build/src/ui/vardentil" ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
  exec "$build/src/ui/vardentil"
fi
if [ -x "$build/src/ui/vardentil" ]; then
  echo "vardentil: no display (DISPLAY and WAYLAND_DISPLAY are unset); running vardentil-cli list instead" >&2
fi
exec "$build/src/cli/vardentil-cli" list
