#!/bin/sh
# Checks a Windows program as built, without running it:
#   check-program.sh OBJDUMP PROGRAM FORMAT KIND
# FORMAT is the objdump file format it must have (pei-i386 for 32-bit Windows). KIND is
# "console" (vardentil-cli.exe) or "window" (Vardentil.exe). Either must import only DLLs that
# every Windows has and carry an icon and the version information; the window program must be
# a GUI program with its menu, accelerators and dialog, and the manifest that asks for Common
# Controls 6 and per-monitor DPI awareness.
set -eu
objdump=$1
program=$2
format=$3
kind=${4:-console}
headers=$("$objdump" -p "$program")
fail() {
  echo "$program: $*" >&2
  exit 1
}
echo "$headers" | grep -q "file format $format\$" || fail "not $format"
case "$kind" in
  console)
    echo "$headers" | grep -q "(Windows CUI)" || fail "not a console program"
    allowed="kernel32.dll msvcrt.dll shell32.dll user32.dll advapi32.dll version.dll"
    ;;
  window)
    echo "$headers" | grep -q "(Windows GUI)" || fail "not a GUI program"
    allowed="kernel32.dll msvcrt.dll user32.dll gdi32.dll comctl32.dll comdlg32.dll shell32.dll ole32.dll
             oleaut32.dll advapi32.dll uxtheme.dll version.dll"
    ;;
  *) fail "unknown kind $kind" ;;
esac
echo "$headers" | grep -q "Resource Directory \[\.rsrc\]" || fail "no resources"
dlls=$(echo "$headers" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
[ -n "$dlls" ] || fail "imports no DLL"
for dll in $dlls; do
  case " $(echo $allowed) " in
    *" $dll "*) ;;
    *) fail "imports $dll, which Windows does not ship" ;;
  esac
done

# The resource types at the top of the resource directory, as decimal numbers.
types=$("$objdump" -x "$program" | sed -n '/The .rsrc Resource Directory section/,/^$/p' |
        sed -n 's/^[0-9a-f]*   Entry: ID: 0x\([0-9a-f]*\),.*/\1/p' | while read -r id; do printf '%d\n' "0x$id"; done)
has_type() {
  echo "$types" | grep -qx "$1" || fail "has no $2 resource"
}
has_type 3 icon
has_type 14 "icon group"
has_type 16 "version"
# The version information, as UTF-16 strings.
strings -el "$program" | grep -qx "1.0.0.1" || fail "has no FileVersion 1.0.0.1"
strings -el "$program" | grep -qx "Utility for removing BDE lock files" || fail "has no FileDescription"
if [ "$kind" = window ]; then
  strings -el "$program" | grep -qx "Vardentil.exe" || fail "has no OriginalFilename Vardentil.exe"
  has_type 4 menu
  has_type 5 dialog
  has_type 9 accelerator
  has_type 24 manifest
  grep -q 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' "$program" ||
    fail "its manifest does not ask for Common Controls 6"
  grep -q 'PerMonitorV2' "$program" || fail "its manifest does not ask for per-monitor DPI awareness"
  echo "$program: $format GUI program with icon, version, menu, dialog and manifest, importing $(echo $dlls)"
else
  echo "$program: $format console program importing $(echo $dlls)"
fi
