#!/usr/bin/env bash
# Times `vardentil-cli.exe list` under Wine on a generated tree (bench/trees/SIZE, made by gen_tree
# as run.sh makes it), warm cache, with hyperfine; and says how many of the lock files the tree
# holds each listing found.
#
#   bench/wine_listing.sh PROGRAM.exe [small|medium|large] [GEN_TREE]
#
# PROGRAM.exe is a vardentil-cli.exe of a Windows build; run it for two builds to compare them.
# A third of the generated tree's names are not ASCII (UTF-8, and Latin-1 bytes that are no
# UTF-8); ASCII=1 lists a copy of the tree whose names are ASCII (bench/trees/SIZE-ascii, made
# once), which a build that cannot spell the others reads in full too.
# Environment: RUNS (hyperfine runs; default 5), WINE (default: /usr/lib/wine/wine64 for a 64-bit
# program, /usr/lib/wine/wine for a 32-bit one). The Wine prefix is bench/wine-prefix, kept
# between runs; one wineserver runs for the whole measurement and is ended after it.
set -euo pipefail

usage() { echo "usage: bench/wine_listing.sh PROGRAM.exe [small|medium|large] [GEN_TREE]" >&2; exit 2; }
[ $# -ge 1 ] && [ $# -le 3 ] || usage
program=$(readlink -f "$1")
size=${2:-medium}
gen=${3:-build/bench/gen_tree}
case $size in small | medium | large) ;; *) usage ;; esac
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
[ -f "$program" ] || { echo "wine_listing: $program not found" >&2; exit 1; }
if [ -z "${WINE:-}" ]; then
  WINE=/usr/lib/wine/wine64
  objdump -f "$program" 2>/dev/null | grep -q 'pei-i386' && WINE=/usr/lib/wine/wine
fi
server=$(dirname "$WINE")/wineserver
command -v hyperfine >/dev/null || { echo "wine_listing: hyperfine not found (scripts/install-deps.sh)" >&2; exit 1; }

tree=$here/trees/$size
if [ ! -d "$tree" ]; then
  echo "== generating the $size tree in $tree"
  rm -rf "$tree.tmp"
  "$gen" --preset "$size" --seed "${SEED:-1}" --expect "$tree.expected" "$tree.tmp"
  mv "$tree.tmp" "$tree"
fi

if [ -n "${ASCII:-}" ]; then
  if [ ! -d "$tree-ascii" ]; then
    echo "== copying $tree with ASCII names to $tree-ascii"
    rm -rf "$tree-ascii.tmp"
    cp -a "$tree" "$tree-ascii.tmp"
    python3 - "$tree-ascii.tmp" <<'PY'
import os, sys
count = 0
for dirpath, dirs, files in os.walk(sys.argv[1], topdown=False):
    for name in dirs + files:
        raw = os.fsencode(name)
        if all(c < 0x80 for c in raw):
            continue
        ascii = "".join(chr(c) if c < 0x80 else "_" for c in raw)
        os.rename(os.path.join(dirpath, name), os.path.join(dirpath, "%s_%d" % (ascii, count)))
        count += 1
PY
    mv "$tree-ascii.tmp" "$tree-ascii"
  fi
  tree=$tree-ascii
fi

export WINEPREFIX=$here/wine-prefix WINEDEBUG=-all WINEDLLOVERRIDES=winemenubuilder.exe=d
mkdir -p "$WINEPREFIX"
trap '"$server" -k >/dev/null 2>&1 || true' EXIT
"$server" -k >/dev/null 2>&1 || true
"$server" -p </dev/null >/dev/null 2>&1
"$WINE" cmd /c exit </dev/null >/dev/null 2>&1
root="Z:$(echo "$tree" | tr / '\\')"

# What one listing finds: its rows, against the lock files the generator placed, and its exit
# status (3: directories it could not read).
"$WINE" "$program" list --json "$root" >"$WINEPREFIX/listing.json" 2>/dev/null && status=0 || status=$?
rows=$(python3 -c 'import json, sys; print(len(json.load(open(sys.argv[1]))["rows"]))' "$WINEPREFIX/listing.json" ||
       echo "?")
expected=$(wc -l <"$here/trees/$size.expected")
echo "== $program: $rows rows for the $expected lock files placed in $tree, exit status $status"
# A listing that could not read every directory exits 3; it is timed all the same.
# Debian's hyperfine takes "-" as a file name: the table goes to the prefix and is shown.
hyperfine --warmup 1 --runs "${RUNS:-5}" --ignore-failure --export-markdown "$WINEPREFIX/listing.md" \
  "$WINE $(printf '%q' "$program") list $(printf '%q' "$root") >/dev/null 2>&1"
cat "$WINEPREFIX/listing.md"
