#!/bin/sh
# Checks a Windows program as built, without running it:
#   check-windows-program.sh OBJDUMP PROGRAM FORMAT
# FORMAT is the objdump file format it must have (pei-i386 for 32-bit Windows). It must be a
# console program, import only DLLs that every Windows has, and carry resources (icon and
# version information).
set -eu
objdump=$1
program=$2
format=$3
headers=$("$objdump" -p "$program")
fail() {
  echo "$program: $*" >&2
  exit 1
}
echo "$headers" | grep -q "file format $format\$" || fail "not $format"
echo "$headers" | grep -q "(Windows CUI)" || fail "not a console program"
echo "$headers" | grep -q "Resource Directory \[\.rsrc\]" || fail "no resources"
dlls=$(echo "$headers" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
[ -n "$dlls" ] || fail "imports no DLL"
for dll in $dlls; do
  case "$dll" in
    kernel32.dll|msvcrt.dll|shell32.dll|user32.dll|advapi32.dll|version.dll) ;;
    *) fail "imports $dll, which Windows does not ship" ;;
  esac
done
echo "$program: $format console program importing $(echo $dlls)"
