#!/usr/bin/env bash
# Runs vardentil-cli within the limits that the cleaning service sets, as far as they can be set
# without systemd: as root with no capability but those of the service's CapabilityBoundingSet=,
# under strace, with every system call it makes checked against the service's
# SystemCallFilter=. The tree belongs to another user (nobody): directories of mode 0700, a
# sticky directory, files of mode 0600, and one lock file that a process of that user holds
# open, as smbd holds one for a client.
#   systemd_sandbox_test.sh SERVICE_FILE PROGRAM
# It runs "remove --all --yes" (the removal the service makes) and "list --holders" (the search
# of every process's open files). Needs root, setpriv, strace and systemd-analyze; exits 77
# (skipped) without them.
set -euo pipefail
service=$1
program=$(realpath "$2")

# shellcheck source=service_limits.sh
source "$(dirname "$0")/service_limits.sh"
skip_unless_limits_can_be_set
problems=0
problem() {
    echo "service sandbox: $*" >&2
    problems=$((problems + 1))
}

bounding=$(service_bounding_set "$service")
if [ -z "$bounding" ]; then
    echo "service sandbox: $service has no CapabilityBoundingSet=" >&2
    exit 1
fi
allowed=$(service_allowed_calls "$service")
if [ -z "$allowed" ]; then
    echo "service sandbox: $service has no SystemCallFilter= allow list" >&2
    exit 1
fi

scratch=$(mktemp -d)
holder=
cleanup() {
    if [ -n "$holder" ]; then kill "$holder" 2>/dev/null || true; fi
    rm -rf "$scratch"
}
trap cleanup EXIT
chmod 755 "$scratch"
T=$scratch/tree
mkdir -p "$T/DATA" "$T/USERS" "$T/HELD" "$T/STICKY"
touch "$T/DATA/PARADOX.LCK" "$T/USERS/PDOXUSRS.LCK" "$T/HELD/PARADOX.NET" "$T/STICKY/PDOXUSRS.NET"
chown -R 65534:65534 "$T"
chmod 600 "$T"/*/*
chmod 700 "$T/DATA" "$T/USERS" "$T/HELD"
chmod 1777 "$T/STICKY"
# The holder opens the file itself, as nobody.
setpriv --reuid=65534 --regid=65534 --clear-groups -- \
    bash -c 'exec 3<"$1" && exec sleep 300' holder "$T/HELD/PARADOX.NET" &
holder=$!
for _ in $(seq 50); do
    [ "$(readlink "/proc/$holder/fd/3" 2>/dev/null)" = "$T/HELD/PARADOX.NET" ] && break
    sleep 0.1
done

# run NAME BOUNDING ARGS...: the program with that bounding set under strace; its output in
# NAME.out and NAME.err, its system calls in NAME.calls.
run() {
    local name=$1 set=$2
    shift 2
    setpriv --inh-caps=-all --bounding-set="$set" -- \
        strace -f -c -o "$scratch/$name.strace" -- "$program" "$@" >"$scratch/$name.out" 2>"$scratch/$name.err" || true
    counted_calls "$scratch/$name.strace" >"$scratch/$name.calls"
}

run holders "$bounding" list --holders "$T"
grep -qF "[$holder]" "$scratch/holders.out" ||
    problem "list --holders with $bounding does not name the holder (pid $holder):"$'\n'"$(cat "$scratch/holders.out" "$scratch/holders.err")"
# Without CAP_SYS_PTRACE the holder stays hidden: the check above depends on the set.
run holders-unptraced "${bounding/,+sys_ptrace/}" list --holders "$T"
if [[ $bounding == *+sys_ptrace* ]] && grep -qF "[$holder]" "$scratch/holders-unptraced.out"; then
    problem "list --holders names the holder without CAP_SYS_PTRACE too; the check proves nothing"
fi

run remove "$bounding" remove --all --yes "$T"
for file in DATA/PARADOX.LCK USERS/PDOXUSRS.LCK STICKY/PDOXUSRS.NET; do
    [ ! -e "$T/$file" ] || problem "remove with $bounding left the stale $file:"$'\n'"$(cat "$scratch/remove.out" "$scratch/remove.err")"
done
[ -e "$T/HELD/PARADOX.NET" ] || problem "remove with $bounding removed HELD/PARADOX.NET, which nobody holds open"
if grep -q "full root rights" "$scratch/remove.err"; then
    problem "with $bounding the program says it cannot check every lock file: $(cat "$scratch/remove.err")"
fi

for name in holders remove; do
    refused=$(comm -23 "$scratch/$name.calls" <(echo "$allowed") | paste -sd' ' -)
    [ -z "$refused" ] || problem "the run '$name' makes system calls that the filter refuses: $refused"
    [ -s "$scratch/$name.calls" ] || problem "strace recorded no system call of the run '$name'"
done
exit $((problems > 0))
