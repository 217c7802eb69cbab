# What a service unit allows its program, as far as it can be set without systemd; sourced by the
# tests that run the program within a unit's limits.

# Exits 77 (skipped), saying why, where a program cannot be run within a unit's limits: built
# with sanitizers (whose runtimes make system calls of their own), not root, or without setpriv,
# strace or systemd-analyze.
skip_unless_limits_can_be_set() {
    local tool
    if [ -n "${VARDENTIL_SANITIZED:-}" ]; then
        echo "SKIPPED: the program is built with sanitizers, whose runtimes make system calls of their own"
        exit 77
    fi
    if [ "$(id -u)" -ne 0 ]; then
        echo "SKIPPED: runs the program as root with the service's capabilities; run as root"
        exit 77
    fi
    for tool in setpriv:util-linux strace:strace systemd-analyze:systemd; do
        if ! command -v "${tool%%:*}" >/dev/null 2>&1; then
            echo "SKIPPED: ${tool%%:*} is not installed (apt-get install ${tool#*:})"
            exit 77
        fi
    done
}

# CapabilityBoundingSet=CAP_A CAP_B of SERVICE as setpriv's bounding set: -all,+a,+b. Empty when
# the unit has none.
service_bounding_set() {
    local capabilities
    capabilities=$(sed -n 's/^CapabilityBoundingSet=//p' "$1" | tr ' ' '\n' | sed -n 's/^CAP_//p' |
        tr 'A-Z' 'a-z' | sed 's/^/+/' | paste -sd, -)
    [ -n "$capabilities" ] && echo "-all,$capabilities"
}

# The system calls that a name of SystemCallFilter= stands for: a group, as systemd-analyze
# syscall-filter lists it, with the groups within expanded, or one call.
syscalls_of() {
    local item
    if [[ $1 != @* ]]; then
        echo "$1"
        return
    fi
    systemd-analyze syscall-filter "$1" | sed -n '2,$p' | sed -e 's/^ *//' -e '/^#/d' -e '/^$/d' |
        while read -r item; do syscalls_of "$item"; done
}

# The calls SERVICE's SystemCallFilter= lines allow, one per line, sorted: taken in order, as
# systemd does, the first allow list sets them, a later one adds to them and a ~ list takes away.
service_allowed_calls() {
    local line names allowed=""
    while read -r line; do
        if [[ $line == "~"* ]]; then
            names=$(tr ' ' '\n' <<<"${line#\~}" | while read -r group; do syscalls_of "$group"; done | sort -u)
            allowed=$(comm -23 <(echo "$allowed") <(echo "$names"))
        else
            names=$(tr ' ' '\n' <<<"$line" | while read -r group; do syscalls_of "$group"; done)
            allowed=$(printf '%s\n%s\n' "$allowed" "$names" | sed '/^$/d' | sort -u)
        fi
    done < <(sed -n 's/^SystemCallFilter=//p' "$1")
    echo "$allowed"
}

# The system calls an strace -c summary (strace -f -c -o FILE) counted, one per line, sorted.
counted_calls() {
    awk 'NF >= 5 && $NF ~ /^[a-z0-9_]+$/ && $NF != "syscall" && $NF != "total" { print $NF }' "$1" | sort -u
}
