#!/usr/bin/env bash
# Times `vardentil-cli list --jobs J` for J = 1, 2, 4, 8, 16, 32 and the default in one
# hyperfine run, warm or cold, to choose the default number of reads in flight from figures.
#
#   bench/sweep.sh BUILD_DIR [small|medium|large] [warm|cold]
#
# The tree must exist (bench/run.sh makes it). RUNS: runs per setting (default 5, 3 cold).
set -euo pipefail
usage() { echo "usage: bench/sweep.sh BUILD_DIR [small|medium|large] [warm|cold]" >&2; exit 2; }
[ $# -ge 1 ] && [ $# -le 3 ] || usage
build=$(cd "$1" && pwd) || usage
size=${2:-medium}
mode=${3:-warm}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cli=$build/src/cli/vardentil-cli
tree=$here/trees/$size
[ -x "$cli" ] || { echo "sweep.sh: $cli is missing" >&2; exit 1; }
[ -d "$tree" ] || { echo "sweep.sh: $tree is missing; bench/run.sh $1 $size makes it" >&2; exit 1; }
"$cli" list --help 2>&1 | grep -q -- '--jobs' || { echo "sweep.sh: vardentil-cli has no --jobs option" >&2; exit 1; }

mkdir -p "$here/results"
out=$here/results/sweep-$mode-$size-$(date +%Y%m%d-%H%M%S)
commands=()
for jobs in 1 2 4 8 16 32; do
  commands+=(-n "jobs $jobs" "$(printf '%q' "$cli") list --jobs $jobs $(printf '%q' "$tree")")
done
commands+=(-n "default" "$(printf '%q' "$cli") list $(printf '%q' "$tree")")
case $mode in
  warm)
    hyperfine -N --warmup 2 --runs "${RUNS:-5}" --export-markdown "$out.md" --export-json "$out.json" "${commands[@]}"
    ;;
  cold)
    (sync && echo 3 >/proc/sys/vm/drop_caches) 2>/dev/null || { echo "sweep.sh: cannot drop the page cache here" >&2; exit 1; }
    hyperfine --prepare 'sync; echo 3 > /proc/sys/vm/drop_caches' --runs "${RUNS:-3}" \
      --export-markdown "$out.md" --export-json "$out.json" "${commands[@]}"
    ;;
  *) usage ;;
esac
echo "results: $out.md"
