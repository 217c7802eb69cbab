#!/usr/bin/env bash
# Checks the systemd units of scheduled cleaning and of the metrics with systemd's own tools, which need no running
# systemd: systemd-analyze verify must accept the service and the timer of one instance without a
# word, and systemd-analyze security must rate each service's sandbox at EXPOSURE or better.
#   systemd_units_test.sh [--man] UNIT_DIR PROGRAM
# UNIT_DIR holds vardentil-clean@ and vardentil-metrics@ .service and .timer, and
# vardentil-watch@.service (no timer: it runs until stopped); PROGRAM replaces the
# program that each service starts (verify checks that it can be run). With --man, verify also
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
# The overall exposure, in tenths, that systemd-analyze security gives each service today. A
# change that loosens the sandbox fails here and must raise it knowingly. The watch's is higher:
# it keeps CAP_SYS_ADMIN and fanotify's system calls, to mark whole file systems.
exposure_of() {
    case $1 in
    vardentil-watch) echo 19 ;;
    *) echo 15 ;;
    esac
}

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
# The instance of /srv/paradox, as systemctl enable UNIT@$(systemd-escape --path /srv/paradox).timer
# names it.
instance=$(systemd-escape --path /srv/paradox)
for unit in vardentil-clean vardentil-metrics vardentil-watch; do
    exposure=$(exposure_of "$unit")
    timer=()
    if [ -e "$units/$unit@.timer" ]; then
        cp "$units/$unit@.timer" "$scratch/"
        timer=("$scratch/$unit@$instance.timer")
    fi
    sed -E "s|^ExecStart=[^ ]+|ExecStart=$program|" "$units/$unit@.service" >"$scratch/$unit@.service"
    grep -q "^ExecStart=$program " "$scratch/$unit@.service" || problem "$unit@.service has no ExecStart line"

    # verify exits 0 on an unknown key or section, with a warning: any output is a failure.
    if ! output=$(systemd-analyze verify --man="$check_man" "$scratch/$unit@$instance.service" "${timer[@]}" 2>&1); then
        problem "systemd-analyze verify fails for $unit: $output"
    elif [ -n "$output" ]; then
        problem "systemd-analyze verify warns for $unit: $output"
    fi

    if ! output=$(systemd-analyze security --offline=true --man=no --threshold="$exposure" \
        "$scratch/$unit@.service" 2>&1); then
        problem "systemd-analyze security rates $unit@.service above $exposure tenths, for:"$'\n'"$(grep -E '^(✗|→)' <<<"$output")"
    else
        echo "$unit@.service: $(tail -n 1 <<<"$output")"
    fi
done
exit $((problems > 0))
