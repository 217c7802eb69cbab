# Sourced by the tests that run a service's command line as its unit and drop-ins set it up, as
# far as that can be done without systemd as process 1. Set unit_files (the unit, then its
# drop-ins in order) before calling these.

# require_root_and TOOL:PACKAGE...: ends the test as skipped (77), saying why, when it does not
# run as root or a tool is missing (sbin directories included).
require_root_and() {
    if [ "$(id -u)" -ne 0 ]; then
        echo "SKIPPED: runs the command in a mount namespace of its own, which needs root"
        exit 77
    fi
    local tool
    for tool in "$@"; do
        if ! PATH=$PATH:/usr/sbin:/sbin command -v "${tool%%:*}" >/dev/null 2>&1; then
            echo "SKIPPED: ${tool%%:*} is not installed (apt-get install ${tool#*:})"
            exit 77
        fi
    done
}

# unit_setting KEY: the values of a list setting KEY= of unit_files, in order; an empty
# assignment empties the list, as systemd reads it.
unit_setting() {
    awk -v key="$1=" 'index($0, key) == 1 {
            value = substr($0, length(key) + 1)
            if (value == "") n = 0; else values[++n] = value
        }
        END { for (i = 1; i <= n; i++) print values[i] }' "${unit_files[@]}"
}

# unit_specifiers INSTANCE TEXT: TEXT with %i (the instance) and %f (the path it names) filled in.
unit_specifiers() {
    local text=${2//%i/$1}
    echo "${text//%f/$(systemd-escape --unescape --path "$1")}"
}

# unit_command INSTANCE: the service's command line, its last ExecStart=, with the variables of
# its Environment= lines (the last assignment of each wins) and the specifiers filled in.
unit_command() {
    local line assignment variable
    line=$(unit_setting ExecStart | tail -n 1)
    while read -r assignment; do
        variable=${assignment%%=*}
        line=${line//"\${$variable}"/${assignment#*=}}
    done < <(unit_setting Environment | tac)
    unit_specifiers "$1" "$line"
}

# unit_bounding_set: CapabilityBoundingSet=CAP_A CAP_B as setpriv's -all,+a,+b.
unit_bounding_set() {
    echo "-all,$(unit_setting CapabilityBoundingSet | tr ' ' '\n' | sed -n 's/^CAP_//p' | tr 'A-Z' 'a-z' |
        sed 's/^/+/' | paste -sd, -)"
}

# run_sandboxed PREFIX BOUNDING PRIVATE_TMP WRITABLE... -- COMMAND...: COMMAND in a mount
# namespace where every mount but /proc, /sys, /dev and the WRITABLE directories is read-only
# (what ProtectSystem=strict with ReadWritePaths= does), with a tmpfs on PRIVATE_TMP as its TMPDIR
# (PrivateTmp=) and no capability beyond BOUNDING; its exit status in PREFIX.status, its output
# in PREFIX.out and PREFIX.err. Needs root and util-linux's unshare and setpriv.
run_sandboxed() {
    local prefix=$1 bounding=$2 private_tmp=$3
    shift 3
    local -a writable=()
    while [ "$1" != -- ]; do
        writable+=("$1")
        shift
    done
    shift
    mkdir -p "$private_tmp"
    set +e
    unshare --mount --propagation private -- bash -c '
        set -e
        bounding=$1 private_tmp=$2 count=$3
        shift 3
        writable=("${@:1:count}")
        shift "$count"
        mount -t tmpfs -o mode=1777 tmpfs "$private_tmp"
        for path in "${writable[@]}"; do mount --bind "$path" "$path"; done
        awk "{ print \$5 }" /proc/self/mountinfo | sort -u | while read -r point; do
            case $point in /proc | /proc/* | /sys | /sys/* | /dev | /dev/*) continue ;; esac
            for path in "$private_tmp" "${writable[@]}"; do [ "$point" != "$path" ] || continue 2; done
            mount -o remount,bind,ro "$point"
        done
        exec env TMPDIR="$private_tmp" setpriv --inh-caps=-all --bounding-set="$bounding" -- "$@"
    ' sandbox "$bounding" "$private_tmp" "${#writable[@]}" "${writable[@]}" "$@" >"$prefix.out" 2>"$prefix.err"
    echo $? >"$prefix.status"
    set -e
}
