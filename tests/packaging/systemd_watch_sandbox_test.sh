#!/usr/bin/env bash
# Runs vardentil-cli watch within the limits that vardentil-watch@.service sets, as far as they
# can be set without systemd: as root with no capability but those of its
# CapabilityBoundingSet=, under strace, with every system call it makes checked against its
# SystemCallFilter=. The tree belongs to another user (nobody): directories of mode 0700, files
# of mode 0600, one lock file that a process of that user holds open, as smbd holds one for a
# client, one stale at the start, and one that a client leaves behind while it watches.
#   systemd_watch_sandbox_test.sh SERVICE_FILE PROGRAM
# It runs "watch --remove" as the service does (with a grace period of 1 s), then once more
# without CAP_SYS_ADMIN, which must make it follow folder by folder with inotify. Needs root,
# setpriv, strace and systemd-analyze; exits 77 (skipped) without them.
set -euo pipefail
service=$1
program=$(realpath "$2")

# shellcheck source=service_limits.sh
source "$(dirname "$0")/service_limits.sh"
skip_unless_limits_can_be_set
problems=0
problem() {
    echo "watch sandbox: $*" >&2
    problems=$((problems + 1))
}
bounding=$(service_bounding_set "$service")
allowed=$(service_allowed_calls "$service")
if [ -z "$bounding" ] || [ -z "$allowed" ]; then
    echo "watch sandbox: $service lacks CapabilityBoundingSet= or SystemCallFilter=" >&2
    exit 1
fi
if ! grep -q '^ExecStart=.* watch \$VARDENTIL_WATCH_OPTIONS ' "$service" ||
    ! grep -qx 'Environment=VARDENTIL_WATCH_OPTIONS=--remove' "$service"; then
    echo "watch sandbox: $service no longer runs 'watch --remove'; this test runs that" >&2
    exit 1
fi

scratch=$(mktemp -d)
holder=
watcher=
cleanup() {
    for pid in $watcher $holder; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT
chmod 755 "$scratch"
T=$scratch/tree
mkdir -p "$T/STALE" "$T/HELD" "$T/LATER"
touch "$T/STALE/PARADOX.LCK" "$T/HELD/PARADOX.NET"
chown -R 65534:65534 "$T"
chmod 600 "$T"/*/*
chmod 700 "$T"/*
nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups --)
# Started directly, not through a function, so that $! is the holder itself.
"${nobody[@]}" bash -c 'exec 3<"$1" && exec sleep 300' holder "$T/HELD/PARADOX.NET" &
holder=$!

# until SECONDS COMMAND...: runs COMMAND every 0.1 s until it succeeds; false after SECONDS.
until_true() {
    local tries=$(($1 * 10))
    shift
    while [ "$tries" -gt 0 ]; do
        "$@" && return 0
        sleep 0.1
        tries=$((tries - 1))
    done
    return 1
}
# The watcher's own process below strace, once it runs it.
traced() { cat /proc/"$1"/task/*/children 2>/dev/null | awk '{ print $1; exit }'; }

# watch NAME BOUNDING: starts the watcher with that bounding set under strace; its output in
# NAME.out and NAME.err, its system calls in NAME.strace once it has ended.
watch() {
    local name=$1 set=$2
    setpriv --inh-caps=-all --bounding-set="$set" -- \
        strace -f -c -o "$scratch/$name.strace" -- "$program" watch --remove --grace 1s --json "$T" \
        >"$scratch/$name.out" 2>"$scratch/$name.err" &
    watcher=$!
}
# stop: SIGTERM to the watcher itself (not strace), then waits for both to end.
stop() {
    local pid
    pid=$(traced "$watcher")
    if [ -n "$pid" ]; then kill -TERM "$pid"; fi
    until_true 30 bash -c '! kill -0 "$1" 2>/dev/null' sh "$watcher" || problem "the watcher did not end on SIGTERM"
    wait "$watcher" || true
    watcher=
}
said() { grep -q "$1" "$scratch/$2.out"; }

watch service "$bounding"
until_true 60 said '"event":"listed"' service || problem "no listing within 60 s: $(cat "$scratch/service.err")"
said '"mechanism":"fanotify"' service ||
    problem "with $bounding it does not use fanotify: $(grep -m1 listed "$scratch/service.out")"
until_true 60 said "\"event\":\"removed\".*\"file\":\"$T/STALE/PARADOX.LCK\"" service ||
    problem "the lock file that was stale at the start was not removed: $(cat "$scratch/service.out")"
# A client leaves a lock file behind while it watches.
"${nobody[@]}" bash -c 'exec 3>"$1"' client "$T/LATER/PDOXUSRS.NET"
until_true 60 said "\"event\":\"removed\".*\"file\":\"$T/LATER/PDOXUSRS.NET\"" service ||
    problem "the lock file left while it watched was not removed: $(cat "$scratch/service.out")"
stop
[ -e "$T/HELD/PARADOX.NET" ] || problem "it removed HELD/PARADOX.NET, which nobody holds open"
[ ! -e "$T/STALE/PARADOX.LCK" ] && [ ! -e "$T/LATER/PDOXUSRS.NET" ] || problem "stale lock files are left"
said '"event":"stopped"' service || problem "it did not say that it stopped: $(cat "$scratch/service.err")"
refused=$(comm -23 <(counted_calls "$scratch/service.strace") <(echo "$allowed") | paste -sd' ' -)
[ -z "$refused" ] || problem "the watch makes system calls that the filter refuses: $refused"
[ -s "$scratch/service.strace" ] || problem "strace recorded no system call of the watch"

# Without CAP_SYS_ADMIN (a drop-in may take it away) it falls back to inotify and says why.
watch inotify "${bounding/,+sys_admin/}"
until_true 60 said '"event":"listed"' inotify || problem "no listing without CAP_SYS_ADMIN: $(cat "$scratch/inotify.err")"
said '"mechanism":"inotify".*fanotify needs root (CAP_SYS_ADMIN)' inotify ||
    problem "without CAP_SYS_ADMIN it does not say that it follows folder by folder: $(cat "$scratch/inotify.out")"
stop
exit $((problems > 0))
