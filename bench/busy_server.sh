#!/usr/bin/env bash
# What the in-use lookup costs on a busy file server: PROCESSES processes hold DESCRIPTORS open
# files each (bench/hold_files; 500 and 200 by default: 100,000 descriptors, as a Samba server
# with a few hundred clients has), and hyperfine times `vardentil-cli list` of the generated
# tree and of a folder with one lock file, without the lookup (--no-holders), as it runs by
# default, and with --holders. With HELD=1 a process holds one lock file of each, so that the
# listing finds it in use and --holders searches /proc for its holder.
#
#   bench/busy_server.sh BUILD_DIR [small|medium|large]     # environment: RUNS (default 10),
#                                                          # PROCESSES, DESCRIPTORS, HELD, BASE
#
# BASE=PATH also times another build's `vardentil-cli list` of both (the build before, say).
#
# Prints hyperfine's table and the ratios of the medians, with the load average before and
# after; writes bench/results/busy-<size>-<time>.{md,json}. The load ends with the script.
set -euo pipefail

usage() { echo "usage: bench/busy_server.sh BUILD_DIR [small|medium|large]" >&2; exit 2; }
[ $# -ge 1 ] && [ $# -le 2 ] || usage
build=$(cd "$1" && pwd) || usage
size=${2:-large}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cli=$build/src/cli/vardentil-cli
load=$build/bench/hold_files
tree=$here/trees/$size
runs=${RUNS:-10}
processes=${PROCESSES:-500}
descriptors=${DESCRIPTORS:-200}
for tool in "$cli" "$load"; do
  [ -x "$tool" ] || { echo "busy_server.sh: $tool is missing (cmake --build $1 --target vardentil-cli hold_files)" >&2; exit 1; }
done
[ -d "$tree" ] || { echo "busy_server.sh: $tree is missing; bench/run.sh $1 $size generates it" >&2; exit 1; }
command -v hyperfine >/dev/null || { echo "busy_server.sh: hyperfine not found" >&2; exit 1; }

work=$(mktemp -d)
chmod 0755 "$work"
load_pid=
held_pid=
cleanup() {
  [ -n "$held_pid" ] && kill "$held_pid" 2>/dev/null
  [ -n "$load_pid" ] && kill "$load_pid" 2>/dev/null && wait "$load_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

one=$work/one
mkdir -p "$one" "$work/files"
echo lock >"$one/PARADOX.LCK"

"$load" "$work/files" "$processes" "$descriptors" 3600 >"$work/load.txt" 2>&1 &
load_pid=$!
for _ in $(seq 1 600); do
  grep -q '^holding' "$work/load.txt" 2>/dev/null && break
  kill -0 "$load_pid" 2>/dev/null || { cat "$work/load.txt" >&2; exit 1; }
  sleep 0.1
done
cat "$work/load.txt"

if [ "${HELD:-0}" = 1 ]; then
  in_tree=$("$cli" list --no-holders --json "$tree" | python3 -c 'import json, sys; print(next(r["file"] for r in json.load(sys.stdin)["rows"] if r["mark"] == 0))')
  sleep 3600 <"$in_tree" 3<"$one/PARADOX.LCK" &
  held_pid=$!
  echo "held: $in_tree and $one/PARADOX.LCK (sleep[$held_pid])"
fi

results=$here/results
mkdir -p "$results"
stamp=busy-$size-$(date +%Y%m%d-%H%M%S)
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg); $(ls /proc | grep -c '^[0-9]') processes"
q() { printf '%q' "$1"; }
commands=()
for where in one "$size"; do
  dir=$one
  [ "$where" = one ] || dir=$tree
  for options in "--no-holders" "" "--holders"; do
    commands+=(-n "$where: list${options:+ $options}" "$(q "$cli") list $options $(q "$dir")")
  done
  [ -n "${BASE:-}" ] && commands+=(-n "$where: BASE list" "$(q "$BASE") list $(q "$dir")")
done
hyperfine -N --warmup 2 --runs "$runs" --ignore-failure \
  --export-markdown "$results/$stamp.md" --export-json "$results/$stamp.json" "${commands[@]}"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 - "$results/$stamp.json" "$size" <<'EOF'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
size = sys.argv[2]
def median(name):
    return results[name]["median"] * 1000
for where in ("one", size):
    base = median(f"{where}: list --no-holders")
    line = (f"{where}: --no-holders {base:.1f} ms; list {median(f'{where}: list'):.1f} ms "
            f"({median(f'{where}: list') / base:.3f}x); --holders {median(f'{where}: list --holders'):.1f} ms "
            f"({median(f'{where}: list --holders') / base:.3f}x)")
    if f"{where}: BASE list" in results:
        line += f"; BASE list {median(f'{where}: BASE list'):.1f} ms ({median(f'{where}: BASE list') / base:.3f}x)"
    print(line)
EOF
echo "results: $results/$stamp.md"
