#!/usr/bin/env bash
# What --holders adds to a listing, measured in pairs: `vardentil-cli list ROOT` and
# `vardentil-cli list --holders ROOT` run alternately (which one goes first alternates too), so
# that a machine whose load drifts slows both alike. hyperfine (bench/run.sh) runs all runs of
# one command before the other, which on a shared machine can move them apart by more than the
# difference looked for.
#
#   bench/holders.sh BUILD_DIR [small|medium|large]     # environment: PAIRS (default 20), SMBD, BASE,
#                                                      # NO_HOLDERS
#
# With NO_HOLDERS=1 the pairs are `list --no-holders ROOT` and `list ROOT`: what the in-use
# search that every listing makes costs it.
# With SMBD=1 a process named smbd (a copy of sleep) holds one lock file meanwhile, so that
# every lookup also runs smbstatus --json. With BASE=PATH (another build's vardentil-cli) the
# pairs are `BASE list ROOT` and this build's `list ROOT` instead: what the holders code costs
# a listing without --holders. Prints the medians, the median of the per-pair ratios, and the
# number of processes the lookup searched.
set -euo pipefail

usage() { echo "usage: bench/holders.sh BUILD_DIR [small|medium|large]" >&2; exit 2; }
[ $# -ge 1 ] && [ $# -le 2 ] || usage
build=$(cd "$1" && pwd) || usage
size=${2:-medium}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cli=$build/src/cli/vardentil-cli
tree=$here/trees/$size
pairs=${PAIRS:-20}
[ -x "$cli" ] || { echo "holders.sh: $cli is missing" >&2; exit 1; }
[ -d "$tree" ] || { echo "holders.sh: $tree is missing; bench/run.sh $1 $size generates it" >&2; exit 1; }

work=$(mktemp -d)
fake_smbd=
cleanup() {
  [ -n "$fake_smbd" ] && kill "$fake_smbd" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
if [ "${SMBD:-0}" = 1 ]; then
  held=$("$cli" list --json "$tree" | python3 -c 'import json, sys; print(next(r["file"] for r in json.load(sys.stdin)["rows"] if r["mark"] == 0))')
  cp "$(command -v sleep)" "$work/smbd"
  "$work/smbd" 3600 <"$held" &
  fake_smbd=$!
fi

# The two commands of a pair: A, then B, as words.
if [ "${NO_HOLDERS:-0}" = 1 ]; then
  first=("$cli" list --no-holders "$tree")
  second=("$cli" list "$tree")
  names=("list --no-holders" "list")
elif [ -n "${BASE:-}" ]; then
  first=("$BASE" list "$tree")
  second=("$cli" list "$tree")
  names=("$BASE list" "list")
else
  first=("$cli" list "$tree")
  second=("$cli" list --holders "$tree")
  names=("list" "list --holders")
fi
run() {  # runs the words given; prints the wall time in nanoseconds
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1 || true
  end=$(date +%s%N)
  echo $((end - start))
}

run "${first[@]}" >/dev/null  # warm the cache
run "${second[@]}" >/dev/null
for ((i = 0; i < pairs; i++)); do
  if ((i % 2 == 0)); then
    a=$(run "${first[@]}")
    b=$(run "${second[@]}")
  else
    b=$(run "${second[@]}")
    a=$(run "${first[@]}")
  fi
  echo "$a $b" >>"$work/pairs"
done

python3 - "$work/pairs" "$size" "$pairs" "${SMBD:-0}" "$(ls /proc | grep -c '^[0-9]')" "${names[@]}" <<'EOF'
import statistics, sys
pairs = [tuple(int(x) / 1e6 for x in line.split()) for line in open(sys.argv[1])]
a = statistics.median(p for p, _ in pairs)
b = statistics.median(h for _, h in pairs)
ratio = statistics.median(h / p for p, h in pairs)
smbd = " (an smbd holding one lock file: smbstatus runs once per lookup)" if sys.argv[4] == "1" else ""
width = max(len(sys.argv[6]), len(sys.argv[7])) + 1
print(f"{sys.argv[2]} tree, {sys.argv[3]} pairs{smbd}, {sys.argv[5]} processes in /proc")
print(f"{sys.argv[6] + ':':{width}}  median {a:.0f} ms (min {min(p for p, _ in pairs):.0f})")
print(f"{sys.argv[7] + ':':{width}}  median {b:.0f} ms (min {min(h for _, h in pairs):.0f})")
print(f"median of the per-pair ratios (second / first): {ratio:.3f}")
EOF
