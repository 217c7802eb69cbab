#!/usr/bin/env bash
# Makes the committed Windows icons again from the SVG pictures of src/ui/images, with
# scripts/make_icon.cpp (Qt's SVG renderer, the one that draws them in the Qt window):
#   src/cli/vardentil.ico               the application icon of both Windows programs
#   src/win32ui/images/<state>.ico      the state marks of the Win32 window's list
# Run it after a picture changes and commit the results.
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d /tmp/vardentil-icons.XXXXXX)
trap 'rm -rf "$work"' EXIT
# shellcheck disable=SC2046
g++ -std=c++20 -fPIC scripts/make_icon.cpp -o "$work/make_icon" $(pkg-config --cflags --libs Qt6Gui Qt6Svg)
export QT_QPA_PLATFORM=offscreen
"$work/make_icon" src/ui/images/vardentil.svg src/cli/vardentil.ico 16 20 24 32 40 48 64
echo src/cli/vardentil.ico
mkdir -p src/win32ui/images
for state in found removed failed dirlock unread inuse unchecked; do
  # 16 pixels at 96 dpi, 20 and 24 for 125 and 150 %, 32 for 200 %.
  "$work/make_icon" "src/ui/images/$state.svg" "src/win32ui/images/$state.ico" 16 20 24 32
  echo "src/win32ui/images/$state.ico"
done
