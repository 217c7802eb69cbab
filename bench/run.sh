#!/usr/bin/env bash
# Times `vardentil-cli list` against GNU find, fd and the reference walker on a generated tree.
#
#   bench/run.sh BUILD_DIR [small|medium|large]
#
# Environment: RUNS (hyperfine runs per command; default 10, 5 for large), COLD_RUNS (default 3),
# SEED (tree seed; default 1; a tree already generated is reused whatever the seed).
# Results go to bench/results/<size>-<time>.{md,json} and a summary to <size>-<time>-summary.md.
set -euo pipefail

usage() { echo "usage: bench/run.sh BUILD_DIR [small|medium|large]" >&2; exit 2; }
[ $# -ge 1 ] && [ $# -le 2 ] || usage
build=$(cd "$1" && pwd) || usage
size=${2:-medium}
case $size in small | medium | large) ;; *) usage ;; esac

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cli=$build/src/cli/vardentil-cli
gen=$build/bench/gen_tree
ref=$build/bench/refwalk
for tool in "$cli" "$gen" "$ref"; do
  if [ ! -x "$tool" ]; then
    echo "run.sh: $tool is missing; build it: cmake --build $build --target vardentil-cli gen_tree refwalk" >&2
    exit 1
  fi
done
for tool in hyperfine find fdfind /usr/bin/time python3; do
  command -v "$tool" >/dev/null || { echo "run.sh: $tool not found (scripts/install-deps.sh installs it)" >&2; exit 1; }
done

if [ "$size" = large ]; then runs=${RUNS:-5}; else runs=${RUNS:-10}; fi
cold_runs=${COLD_RUNS:-3}
seed=${SEED:-1}

# The tree is made under a temporary name and renamed when complete, so an interrupted
# generation is never mistaken for a tree.
trees=$here/trees
tree=$trees/$size
mkdir -p "$trees"
if [ ! -d "$tree" ]; then
  echo "== generating the $size tree (seed $seed) in $tree"
  rm -rf "$tree.tmp"
  "$gen" --preset "$size" --seed "$seed" --expect "$tree.expected" "$tree.tmp"
  mv "$tree.tmp" "$tree"
fi

results=$here/results
mkdir -p "$results"
stamp=$size-$(date +%Y%m%d-%H%M%S)
out=$results/$stamp
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

q() { printf '%q' "$1"; }
root=$(q "$tree")
has_jobs=0
if "$cli" list --help 2>&1 | grep -q -- '--jobs'; then has_jobs=1; fi
has_holders=0
if "$cli" list --help 2>&1 | grep -q -- '--holders'; then has_holders=1; fi

find_cmd="find $root -xdev -name '.*' -prune -o -type f \\( -iname PARADOX.LCK -o -iname PDOXUSRS.LCK -o -iname PARADOX.NET -o -iname PDOXUSRS.NET -o -iname '\$PALMEM\$' \\) -print"
fd_cmd="fdfind -I -i -t f --one-file-system '^(paradox\\.lck|pdoxusrs\\.lck|paradox\\.net|pdoxusrs\\.net|\\\$palmem\\\$)\$' $root"
v_cmd="$(q "$cli") list $root"
v1_cmd="$(q "$cli") list --jobs 1 $root"
vh_cmd="$(q "$cli") list --holders $root"
# The default listing searches /proc for open lock files; --no-holders is the listing alone.
vn_cmd="$(q "$cli") list --no-holders $root"
has_no_holders=0
if "$cli" list --help 2>&1 | grep -q -- '--no-holders'; then has_no_holders=1; fi
ref_cmd="$(q "$ref") $root"
ref32_cmd="$(q "$ref") -t 32 $root"

{
  echo "# Vardentil benchmark: $size tree"
  echo
  echo "- date: $(date -u '+%Y-%m-%d %H:%M UTC'); host: $(uname -r), $(nproc) cores; load before: $(cut -d' ' -f1-3 /proc/loadavg)"
  find "$tree" -printf '%y\n' | sort | uniq -c >"$work/kinds"
  kinds() { awk -v k="$1" '$2 == k { n = $1 } END { print n + 0 }' "$work/kinds"; }
  echo "- tree: $tree ($(kinds d) directories, $(kinds f) files, $(kinds l) links)"
  echo "- vardentil-cli: $cli ($("$cli" --version 2>&1 | head -1))"
  echo
} >"$out-summary.md"

echo "== correctness"
correct=1
LC_ALL=C "$ref" "$tree" | LC_ALL=C sort >"$work/ref.sorted"
if [ -f "$tree.expected" ]; then
  sed "s|^|$tree/|" "$tree.expected" | LC_ALL=C sort >"$work/expected.sorted"
  if cmp -s "$work/ref.sorted" "$work/expected.sorted"; then
    echo "- refwalk reports exactly the $(wc -l <"$work/expected.sorted") lock files the generator placed where a walker must find them" | tee -a "$out-summary.md"
  else
    echo "- MISMATCH: refwalk's output differs from the generator's list ($tree.expected)" | tee -a "$out-summary.md"
    correct=0
  fi
fi
eval "$find_cmd" | LC_ALL=C sort >"$work/find.sorted"
eval "$fd_cmd" | LC_ALL=C sort >"$work/fd.sorted"
for other in find fd; do
  if cmp -s "$work/ref.sorted" "$work/$other.sorted"; then
    echo "- $other reports the same paths as refwalk" | tee -a "$out-summary.md"
  else
    echo "- MISMATCH: $other and refwalk report different paths" | tee -a "$out-summary.md"
    correct=0
  fi
done
status=0
"$cli" list --json "$tree" >"$work/v.json" || status=$?
# The JSON shows bytes that are not UTF-8 as U+FFFD, so the walker's paths are decoded the same way.
if python3 - "$work/v.json" "$work/ref.sorted" <<'EOF'
import json, sys
rows = json.load(open(sys.argv[1], encoding="utf-8"))["rows"]
mine = sorted(r["file"] for r in rows)
ref = sorted(line.decode("utf-8", "replace") for line in open(sys.argv[2], "rb").read().splitlines())
sys.exit(0 if mine == ref else 1)
EOF
then
  echo "- vardentil-cli list (default jobs, exit $status) reports the same lock files as refwalk" | tee -a "$out-summary.md"
else
  echo "- MISMATCH: vardentil-cli list (exit $status) and refwalk report different lock files" | tee -a "$out-summary.md"
  correct=0
fi
if [ "$has_jobs" = 1 ]; then
  same=1
  for jobs in 1 2 8 32; do
    "$cli" list --json --jobs "$jobs" "$tree" >"$work/jobs$jobs.json" || true
    if [ "$jobs" != 1 ] && ! cmp -s "$work/jobs1.json" "$work/jobs$jobs.json"; then
      echo "- MISMATCH: list --json --jobs $jobs differs from --jobs 1" | tee -a "$out-summary.md"
      same=0
      correct=0
    fi
  done
  if [ "$same" = 1 ]; then
    echo "- list --json --jobs J is byte-identical for J = 1, 2, 8, 32 ($(wc -c <"$work/jobs1.json") bytes)" | tee -a "$out-summary.md"
  fi
  if ! cmp -s "$work/jobs1.json" "$work/v.json"; then
    echo "- MISMATCH: list --json (default jobs) differs from --jobs 1" | tee -a "$out-summary.md"
    correct=0
  fi
else
  echo "- vardentil-cli has no --jobs option yet: the per-jobs comparison was skipped" | tee -a "$out-summary.md"
fi

echo "== warm cache: hyperfine --warmup 2 --runs $runs"
warm_args=(-n "vardentil" "$v_cmd")
[ "$has_jobs" = 1 ] && warm_args+=(-n "vardentil --jobs 1" "$v1_cmd")
warm_args+=(-n "find" "$find_cmd" -n "fd" "$fd_cmd" -n "refwalk" "$ref_cmd")
[ "$has_holders" = 1 ] && warm_args+=(-n "vardentil --holders" "$vh_cmd")
[ "$has_no_holders" = 1 ] && warm_args+=(-n "vardentil --no-holders" "$vn_cmd")
for ((i = 1; i < ${#warm_args[@]}; i += 3)); do
  printf '%s\t%s\n' "${warm_args[i]}" "${warm_args[i + 1]}" >>"$work/commands.tsv"
done
printf '%s\t%s\n' "vardentil (cold)" "$v_cmd" "refwalk -t 32 (cold)" "$ref32_cmd" >>"$work/commands.tsv"
hyperfine --warmup 2 --runs "$runs" --export-markdown "$out-warm.md" --export-json "$out-warm.json" "${warm_args[@]}"

# The holder lookup when a holder is smbd: a process named smbd (a copy of sleep) holds one
# lock file, so every lookup also runs smbstatus --json once.
smbd_done=0
if [ "$has_holders" = 1 ] && command -v smbstatus >/dev/null && [ -s "$work/ref.sorted" ]; then
  held=$(head -n 1 "$work/ref.sorted")
  cp "$(command -v sleep)" "$work/smbd"
  "$work/smbd" 3600 <"$held" &
  fake_smbd=$!
  trap 'kill "$fake_smbd" 2>/dev/null; rm -rf "$work"' EXIT
  printf '%s\t%s\n' "vardentil --holders, smbd holding one" "$vh_cmd" >>"$work/commands.tsv"
  echo "== holders with an smbd holder: hyperfine --warmup 2 --runs $runs"
  hyperfine --warmup 2 --runs "$runs" --export-markdown "$out-smbd.md" --export-json "$out-smbd.json" \
    -n "vardentil --holders, smbd holding one" "$vh_cmd"
  kill "$fake_smbd" 2>/dev/null || true
  smbd_done=1
fi

cold_done=0
if (sync && echo 3 >/proc/sys/vm/drop_caches) 2>/dev/null; then
  echo "== cold cache: hyperfine --prepare 'sync; echo 3 > /proc/sys/vm/drop_caches' --runs $cold_runs"
  hyperfine --prepare 'sync; echo 3 > /proc/sys/vm/drop_caches' --runs "$cold_runs" \
    --export-markdown "$out-cold.md" --export-json "$out-cold.json" \
    -n "vardentil (cold)" "$v_cmd" -n "refwalk -t 32 (cold)" "$ref32_cmd"
  cold_done=1
else
  echo "== cold cache: skipped, /proc/sys/vm/drop_caches is not writable here" | tee -a "$out-summary.md"
fi

echo "== peak RSS: /usr/bin/time -v, 3 runs each, largest kept"
# Takes the command as words; find's and fd's quoted arguments reach it through eval.
rss() {
  local max=0 kb
  for _ in 1 2 3; do
    /usr/bin/time -v -o "$work/time.txt" "$@" >/dev/null 2>&1 || true
    kb=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.txt")
    [ "${kb:-0}" -gt "$max" ] && max=$kb
  done
  echo "$max"
}
rss_v=$(rss "$cli" list "$tree")
rss_ref=$(rss "$ref" "$tree")
rss_find=$(eval "rss $find_cmd")
rss_fd=$(eval "rss $fd_cmd")
echo "vardentil $rss_v KiB, refwalk $rss_ref KiB, find $rss_find KiB, fd $rss_fd KiB"

RSS_FIND=$rss_find RSS_FD=$rss_fd PROCESSES=$(ls /proc | grep -c '^[0-9]') python3 - "$out" "$cold_done" "$rss_v" "$rss_ref" "$correct" "$work/commands.tsv" "$smbd_done" >>"$out-summary.md" <<'EOF'
import json, os, sys
out, cold_done, rss_v, rss_ref, correct = sys.argv[1], sys.argv[2] == "1", int(sys.argv[3]), int(sys.argv[4]), sys.argv[5] == "1"
smbd_done = sys.argv[7] == "1"
commands = dict(line.rstrip("\n").split("\t", 1) for line in open(sys.argv[6], encoding="utf-8", errors="replace"))

def load(path):
    return {r["command"]: r for r in json.load(open(path))["results"]}

def ms(s):
    return "–" if s is None else f"{s * 1000:.1f}"  # hyperfine gives no deviation for one run

warm = load(out + "-warm.json")
cold = load(out + "-cold.json") if cold_done else {}
smbd = load(out + "-smbd.json") if smbd_done else {}
print()
print("| command | min ms | median ms | max ms | mean ± σ ms |")
print("|---|---|---|---|---|")
for results, tag in ((warm, "warm"), (smbd, "warm"), (cold, "cold")):
    for name, r in results.items():
        label = name if tag == "cold" else f"{name} (warm)"
        print(f"| {label} | {ms(r['min'])} | {ms(r['median'])} | {ms(r['max'])} | {ms(r['mean'])} ± {ms(r['stddev'])} |")
print()
print(f"Peak RSS (largest of 3 runs, `/usr/bin/time -v`): vardentil {rss_v} KiB, refwalk {rss_ref} KiB, "
      f"find {os.environ['RSS_FIND']} KiB, fd {os.environ['RSS_FD']} KiB")
print()

def ratio(a, b):
    return a / b if b else float("nan")

print("| measure (medians) | ratio | target | met |")
print("|---|---|---|---|")
def line(measure, value, limit):
    met = "yes" if value <= limit else "NO"
    print(f"| {measure} | {value:.2f}× | ≤ {limit}× | {met} |")
ref = warm["refwalk"]["median"]
line("warm, default jobs / refwalk", ratio(warm["vardentil"]["median"], ref), 0.75)
if "vardentil --jobs 1" in warm:
    line("warm, `--jobs 1` / refwalk", ratio(warm["vardentil --jobs 1"]["median"], ref), 1.2)
line("warm, default jobs / find", ratio(warm["vardentil"]["median"], warm["find"]["median"]), 1.0)
line("warm, default jobs / fd", ratio(warm["vardentil"]["median"], warm["fd"]["median"]), 1.0)
if cold:
    line("cold, default jobs / refwalk -t 32", ratio(cold["vardentil (cold)"]["median"], cold["refwalk -t 32 (cold)"]["median"]), 1.2)
if "vardentil --holders" in warm:
    line("warm, `--holders` / default jobs", ratio(warm["vardentil --holders"]["median"], warm["vardentil"]["median"]), 1.1)
if smbd:
    line("warm, `--holders` with an smbd holder / default jobs",
         ratio(smbd["vardentil --holders, smbd holding one"]["median"], warm["vardentil"]["median"]), 1.1)
line("peak RSS / refwalk", ratio(rss_v, rss_ref), 2.0)
print(f"| correctness (see above) | | identical output | {'yes' if correct else 'NO'} |")
print()
print("Commands:")
print()
for results in (warm, smbd, cold):
    for name in results:
        print(f"- {name}: `{commands.get(name, '?')}`")
print("- peak RSS: `/usr/bin/time -v` followed by the warm commands of vardentil, refwalk, find and fd")
print(f"- processes in /proc when the summary was written (the holder lookup searches each): {os.environ['PROCESSES']}")
EOF

echo
cat "$out-summary.md"
echo
echo "results: $out-summary.md, $out-warm.{md,json}$([ "$cold_done" = 1 ] && echo ", $out-cold.{md,json}")"
[ "$correct" = 1 ]
