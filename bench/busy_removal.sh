#!/usr/bin/env bash
# Removal while clients are busy: bench/busy_share (two threads opening PARADOX.LCK every 0 to
# 3 ms, one creating it again whenever it is missing) runs beside `vardentil-cli remove --all
# --yes` in a loop, for SECONDS, as root or as another user. After every removal, every file
# under a private name (.vardentil-...) in the directory must be a row of the next listing,
# and every row whose file a client took while it was being moved must say so. Prints the
# removals' outcomes and what the clients saw; exits 1 when a check failed.
#
#   bench/busy_removal.sh BUILD_DIR [SECONDS] [USER]     # defaults: 40, root
#
# REMOVER=PATH runs another vardentil-cli for the removals (an older build, for comparison);
# the listings that check them are always BUILD_DIR's.
#
# As another user (nobody), run it as root: the directory, the load program and the removals
# then all run as that user (setpriv), so that the lease works as the file's owner.
set -euo pipefail

usage() { echo "usage: bench/busy_removal.sh BUILD_DIR [SECONDS] [USER]" >&2; exit 2; }
[ $# -ge 1 ] && [ $# -le 3 ] || usage
build=$(cd "$1" && pwd) || usage
seconds=${2:-40}
user=${3:-root}
cli=$build/src/cli/vardentil-cli
load=$build/bench/busy_share
[ -x "$cli" ] || { echo "busy_removal.sh: $cli is missing" >&2; exit 1; }
[ -x "$load" ] || { echo "busy_removal.sh: $load is missing (cmake --build $1 --target busy_share)" >&2; exit 1; }

as_user=()
if [ "$user" != root ]; then
  uid=$(id -u "$user")
  gid=$(id -g "$user")
  as_user=(setpriv --reuid="$uid" --regid="$gid" --clear-groups)
fi

work=$(mktemp -d)
chmod 0755 "$work"
dir=$work/DATA
mkdir "$dir"
[ "$user" != root ] && chown "$user" "$dir"
load_pid=
cleanup() {
  [ -n "$load_pid" ] && kill "$load_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

"${as_user[@]}" "$load" "$dir/PARADOX.LCK" $((seconds + 2)) >"$work/load.txt" &
load_pid=$!
sleep 0.2

python3 - "$cli" "${REMOVER:-$cli}" "$dir" "$seconds" "$work" "${as_user[@]}" <<'PYTHON'
import collections, json, os, subprocess, sys, time

cli, remover, directory, seconds, work = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5]
as_user = sys.argv[6:]
LOST = "a client opened it while it was being removed and still holds it"  # the reason of a lost put-back

def run(program, *args):
    done = subprocess.run(as_user + [program, *args, "--json", directory], capture_output=True, text=True)
    return done.returncode, json.loads(done.stdout)["rows"]

def private_names():
    return {os.path.join(directory, n) for n in os.listdir(directory) if n.startswith(".vardentil-")}

runs = 0
exits = collections.Counter()
outcomes = collections.Counter()
explained = set()        # private names that a row's reason named (a lost put-back)
leftovers_seen = set()
leftovers_unlisted = 0
leftovers_unsaid = 0
problems = []
end = time.monotonic() + seconds
while time.monotonic() < end:
    code, rows = run(remover, "remove", "--all", "--yes")
    runs += 1
    exits[code] += 1
    for row in rows:
        reason = row["reason"] or ""
        kind = row["state"]
        if row.get("leftoverOf") is not None:
            kind = "leftover " + kind
        if LOST in reason:
            explained.add(os.path.join(directory, reason.split("now under the name ")[1].split(";")[0]))
            reason = LOST
        outcomes[kind + (": " + reason if reason else "")] += 1
    names = private_names()
    if not names:
        continue
    leftovers_seen |= names
    code, listed_rows = run(cli, "list")
    listed = {r["file"] for r in listed_rows if r.get("leftoverOf") is not None}
    for name in sorted(names):
        if name not in listed and os.path.exists(name):  # still there after the listing, yet not listed
            leftovers_unlisted += 1
            problems.append("not listed: " + name)
        # Nobody kills these removals: a file under a private name that no row's reason named
        # was hidden unsaid.
        if name not in explained:
            leftovers_unsaid += 1
            problems.append("under a private name, and no row said so: " + name)
            explained.add(name)

print(f"removals: {runs} in {seconds} s; exit codes: {dict(sorted(exits.items()))}")
print("rows:")
for kind, n in sorted(outcomes.items(), key=lambda kv: -kv[1]):
    print(f"  {n:6d}  {kind}")
print(f"files seen under a private name after a removal: {len(leftovers_seen)}; not shown by the next listing: "
      f"{leftovers_unlisted}; not named by a row's reason: {leftovers_unsaid}")
with open(os.path.join(work, "problems.txt"), "w") as out:
    out.write("\n".join(problems))
PYTHON

wait "$load_pid" || true
load_pid=
echo "clients (busy_share):"
sed 's/^/  /' "$work/load.txt"
# With the clients gone, one more removal leaves nothing under a private name.
"${as_user[@]}" "$cli" remove --all --yes "$dir" >/dev/null 2>&1 || true
left=$(find "$dir" -name '.vardentil-*' | wc -l)
echo "left under a private name after a last removal without clients: $left"
status=0
if [ -s "$work/problems.txt" ]; then
  cat "$work/problems.txt" >&2
  status=1
fi
[ "$left" -eq 0 ] || status=1
exit $status
