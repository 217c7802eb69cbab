#!/usr/bin/env bash
# Checks the systemd units of scheduled cleaning with systemd's own tools, which need no running
# systemd: systemd-analyze verify must accept the service and the timer of one instance without a
# word, and systemd-analyze security must rate the service's sandbox at EXPOSURE or better.
#   systemd_units_test.sh [--man] UNIT_DIR PROGRAM
# UNIT_DIR holds vardentil-clean@.service and vardentil-clean@.timer; PROGRAM replaces the
# program that the service starts (verify checks that it can be run). With --man, verify also
# checks that the manual page named in Documentation= is installed. Exits 77 (skipped) without
# systemd-analyze.
set -euo pipefail
check_man=no
if [ "${1:-}" = --man ]; then
    check_man=yes
    shift
fi
units=$1
program=$(realpath "$2")
# The overall exposure, in tenths, that systemd-analyze security gives the service today. A
# change that loosens the sandbox fails here and must raise it knowingly.
exposure=15

if ! command -v systemd-analyze >/dev/null 2>&1; then
    echo "SKIPPED: systemd-analyze is not installed (apt-get install systemd)"
    exit 77
fi
problems=0
problem() {
    echo "systemd units: $*" >&2
    problems=$((problems + 1))
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp "$units/vardentil-clean@.timer" "$scratch/"
sed -E "s|^ExecStart=[^ ]+|ExecStart=$program|" "$units/vardentil-clean@.service" >"$scratch/vardentil-clean@.service"
grep -q "^ExecStart=$program " "$scratch/vardentil-clean@.service" || problem "the service has no ExecStart line"

# The instance of /srv/paradox, as systemctl enable vardentil-clean@$(systemd-escape --path
# /srv/paradox).timer names it. verify exits 0 on an unknown key or section, with a warning: any
# output is a failure.
instance=$(systemd-escape --path /srv/paradox)
if ! output=$(systemd-analyze verify --man="$check_man" \
    "$scratch/vardentil-clean@$instance.service" "$scratch/vardentil-clean@$instance.timer" 2>&1); then
    problem "systemd-analyze verify fails: $output"
elif [ -n "$output" ]; then
    problem "systemd-analyze verify warns: $output"
fi

if ! output=$(systemd-analyze security --offline=true --man=no --threshold="$exposure" \
    "$scratch/vardentil-clean@.service" 2>&1); then
    problem "systemd-analyze security rates the service above $exposure tenths, for:"$'\n'"$(grep -E '^(✗|→)' <<<"$output")"
else
    tail -n 1 <<<"$output"
fi
exit $((problems > 0))
