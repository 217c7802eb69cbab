#!/usr/bin/env bash
# Moves the metrics service's directory with the drop-in that vardentil-cli(1) (METRICS) and
# doc/servers.md give, and checks the result as far as it can be without systemd as process 1:
#   - systemd-analyze verify reads the drop-in (a misspelt key in it is reported) and accepts the
#     service with it without a word;
#   - the service's command line, as the unit and the drop-in make it (Environment=, %i, %f), run
#     with the unit's CapabilityBoundingSet= in a mount namespace that is read-only but for the
#     unit's ReadWritePaths= (what ProtectSystem=strict does), with a private temporary
#     directory, writes the metrics into the new directory;
#   - with the drop-in's Environment= line alone the same run cannot write there: the sandbox
#     moves only with ReadWritePaths=.
#   systemd_metrics_directory_test.sh SERVICE_FILE PROGRAM
# Needs root (a mount namespace), unshare, setpriv and systemd-analyze; exits 77 (skipped)
# without them.
set -euo pipefail
source "$(dirname "$0")/unit_sandbox.sh"
service=$(realpath "$1")
program=$(realpath "$2")

require_root_and unshare:util-linux setpriv:util-linux systemd-analyze:systemd
problems=0
problem() {
    echo "metrics directory: $*" >&2
    problems=$((problems + 1))
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
chmod 755 "$scratch"
tree=$scratch/srv/paradox
mkdir -p "$tree/DATA" "$scratch/units"
: >"$tree/DATA/PARADOX.LCK"
: >"$tree/DATA/PDOXUSRS.LCK"  # read through a copy in the private temporary directory
instance=$(systemd-escape --path "$tree")
name=vardentil-metrics@$instance.service
sed -E "s|^ExecStart=[^ ]+|ExecStart=$program|" "$service" >"$scratch/units/vardentil-metrics@.service"
cp "$(dirname "$service")/vardentil-metrics@.timer" "$scratch/units/"
dropins=$scratch/units/$name.d
mkdir -p "$dropins"

# The drop-in of the documentation for DIR, as "systemctl edit" keeps it; with "alone", only its
# Environment= line.
write_dropin() {
    printf '[Service]\nEnvironment=VARDENTIL_TEXTFILE_DIR=%s\n' "$1" >"$dropins/override.conf"
    if [ "${2:-}" != alone ]; then printf 'ReadWritePaths=\nReadWritePaths=%s\n' "$1" >>"$dropins/override.conf"; fi
}
unit_files=("$scratch/units/vardentil-metrics@.service" "$dropins/override.conf")

textfile=$scratch/node-exporter-textfile
mkdir -p "$textfile"
output=$textfile/vardentil-$instance.prom

# systemd-analyze reads the drop-in: a misspelt key in it is reported.
printf '[Service]\nReadWritePahts=%s\n' "$textfile" >"$dropins/override.conf"
said=$(systemd-analyze verify --man=no "$scratch/units/$name" 2>&1 || true)
if ! grep -q "ReadWritePahts" <<<"$said"; then
    problem "systemd-analyze verify does not read $dropins, so its silence below proves nothing"
fi
write_dropin "$textfile"
if ! said=$(systemd-analyze verify --man=no "$scratch/units/$name" "$scratch/units/vardentil-metrics@$instance.timer" 2>&1); then
    problem "systemd-analyze verify fails with the drop-in: $said"
elif [ -n "$said" ]; then
    problem "systemd-analyze verify warns with the drop-in: $said"
fi

# run NAME: the service's command line within the unit's sandbox (unit_sandbox.sh). Only the
# ReadWritePaths= below the test's own directory are made writable: the machine's own (the node
# exporter's directory of the unit) stay read-only, so the test never writes there.
run() {
    local -a writable=() command=()
    local path
    while read -r path; do
        path=${path#-}  # "-": no matter when it does not exist
        if [ -e "$path" ] && [[ $path == "$scratch"/* ]]; then writable+=("$path"); fi
    done < <(unit_setting ReadWritePaths | tr ' ' '\n')
    read -r -a command <<<"$(unit_command "$instance")"
    run_sandboxed "$scratch/$1" "$(unit_bounding_set)" "$scratch/private-tmp" "${writable[@]}" -- "${command[@]}"
}

run moved
if [ "$(cat "$scratch/moved.status")" != 0 ]; then
    problem "with the drop-in the service's command fails ($(cat "$scratch/moved.status")): $(unit_command "$instance")"$'\n'"$(cat "$scratch/moved.err")"
elif ! grep -qxF "vardentil_listing_complete{root=\"$tree/\"} 1" "$output"; then
    problem "with the drop-in $output does not hold the metrics of $tree: $(cat "$output" 2>&1)"
else
    echo "ok: with the drop-in the service writes $output"
fi
rm -f "$output"

# The Environment= line alone moves the output but not the sandbox.
write_dropin "$textfile" alone
run unmoved
if [ "$(cat "$scratch/unmoved.status")" = 0 ] || [ -e "$output" ]; then
    problem "the read-only mounts do not hold: the command wrote $output without ReadWritePaths="
elif ! grep -q "Read-only file system" "$scratch/unmoved.err"; then
    problem "without ReadWritePaths= the command fails for another reason: $(cat "$scratch/unmoved.err")"
else
    echo "ok: with Environment= alone it cannot write there: $(cat "$scratch/unmoved.err")"
fi
exit $((problems > 0))
