#!/usr/bin/env bash
# What vardentil-cli watch costs and how soon it tells: the latency from a crashed client's last
# close to the stale line, and the watcher's CPU time and memory on the large generated share.
#
#   bench/watch.sh BUILD_DIR latency [CRASHES] [GRACE] [-- WATCH OPTIONS...]
#   bench/watch.sh BUILD_DIR share [IDLE_SECONDS] [CHURN_FILES] [-- WATCH OPTIONS...]
#
# latency: CRASHES (default 50) clients each hold a PARADOX.LCK and are killed with SIGKILL;
#   prints each time from the close to the line and the median and 95th percentile
#   (watch_bench latency), with a grace period of GRACE (default 2s).
# share: the large tree (bench/run.sh's, 200,000 directories) on a tmpfs of its own in a private
#   mount namespace (as root; elsewhere in bench/trees/large-watch), so that fanotify's mark on
#   its file system hears nothing of the rest of the machine. Starts the watcher on it, then
#   prints its memory once it has listed and followed everything, its CPU time over IDLE_SECONDS
#   (default 600) with nothing happening, and its CPU time while watch_bench churn creates and
#   deletes CHURN_FILES (default 100000) files that are no lock files in the share.
# Both print the load of the machine before and after, since the figures mean little on a busy
# one. WATCH OPTIONS go to vardentil-cli watch (--inotify, for instance).
set -euo pipefail

usage() {
    echo "usage: bench/watch.sh BUILD_DIR latency [CRASHES] [GRACE] [-- OPTIONS] | share [IDLE] [FILES] [-- OPTIONS]" >&2
    exit 2
}
[ $# -ge 2 ] || usage
build=$(cd "$1" && pwd) || usage
mode=$2
shift 2
positional=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do
    positional+=("$1")
    shift
done
[ "${1:-}" = -- ] && shift
options=("$@")

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cli=$build/src/cli/vardentil-cli
bench=$build/bench/watch_bench
gen=$build/bench/gen_tree
for tool in "$cli" "$bench" "$gen"; do
    [ -x "$tool" ] || { echo "watch.sh: $tool is missing; build it: cmake --build $build --target vardentil-cli watch_bench gen_tree" >&2; exit 1; }
done

# a - b, for times in seconds with fractions.
minus() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a - b }'; }
load() { echo "load $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"; }
# The CPU time (user + system) of a process so far, in seconds.
cpu() { awk -v tck="$(getconf CLK_TCK)" '{ sub(/^.*\) /, ""); printf "%.2f", ($12 + $13) / tck }' "/proc/$1/stat"; }
memory() { grep -E '^(VmRSS|VmHWM)' "/proc/$1/status" | tr -s ' \t' ' ' | paste -sd' ' -; }
echo "vardentil-cli: $("$cli" --version), $(uname -r), $(date -u '+%Y-%m-%d %H:%M UTC'), $(load)"

case $mode in
latency)
    crashes=${positional[0]:-50}
    grace=${positional[1]:-2s}
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    "$bench" latency "$cli" "$work" "$crashes" "$grace" "${options[@]}"
    echo "after: $(load)"
    ;;
share)
    idle=${positional[0]:-600}
    files=${positional[1]:-100000}
    if [ "$(id -u)" -eq 0 ] && [ -z "${WATCH_SH_IN_NAMESPACE:-}" ]; then
        # Again, in a mount namespace of its own with a tmpfs for the share.
        exec unshare --mount --propagation private env WATCH_SH_IN_NAMESPACE=1 "$0" "$build" share "$idle" "$files" -- "${options[@]}"
    fi
    if [ -n "${WATCH_SH_IN_NAMESPACE:-}" ]; then
        share=$(mktemp -d)
        mount -t tmpfs -o size=4g,nr_inodes=4m vardentil-bench "$share"
        where="a tmpfs of its own ($share)"
    else
        share=$here/trees/large-watch
        mkdir -p "$share"
        where="$share"
    fi
    tree=$share/large
    if [ ! -d "$tree" ]; then
        start=$(date +%s.%N)
        "$gen" --preset large --seed 1 "$tree.tmp" >/dev/null
        mv "$tree.tmp" "$tree"
        echo "generated the large tree in $(minus "$(date +%s.%N)" "$start") s on $where: $(find "$tree" -type d | wc -l) directories"
    fi
    out=$(mktemp)
    "$cli" watch --json "${options[@]}" "$tree" >"$out" 2>&1 &
    watcher=$!
    trap 'kill "$watcher" 2>/dev/null || true; rm -f "$out"' EXIT
    started=$(date +%s.%N)
    until grep -q '"event":"listed"' "$out"; do
        kill -0 "$watcher" 2>/dev/null || { cat "$out"; exit 1; }
        sleep 0.2
    done
    echo "listed and followed in $(minus "$(date +%s.%N)" "$started") s: $(grep -m1 '"listed"' "$out")"
    # Every lock file found is checked once the grace period (30 s) has passed: wait that out.
    sleep 35
    echo "memory, listed and followed: $(memory "$watcher")"
    before=$(cpu "$watcher")
    echo "idle for $idle s from $(date -u +%H:%M:%S), $(load)"
    sleep "$idle"
    after=$(cpu "$watcher")
    echo "CPU time idle: $(minus "$after" "$before") s over $idle s; $(load)"
    "$bench" churn "$tree" "$files"
    sleep 2
    churned=$(cpu "$watcher")
    echo "CPU time while $files files that are no lock files were created and deleted: $(minus "$churned" "$after") s; $(load)"
    echo "memory at the end: $(memory "$watcher")"
    kill -TERM "$watcher"
    wait "$watcher" || true
    grep -c '"event":"stale"' "$out" | sed 's/^/stale lines: /'
    if [ -n "${WATCH_SH_IN_NAMESPACE:-}" ]; then umount "$share" && rmdir "$share"; fi
    ;;
*) usage ;;
esac
