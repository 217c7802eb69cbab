#!/usr/bin/env bash
# Tests the Debian packages as an administrator meets them: lintian; then vardentil-cli installed
# alone with apt-get, as on a server without a display, with nothing graphical coming along; its
# program, manual page, completion and systemd units, every file its manual's FILES names (and
# no other), the JSON schema against its output, the alert rules with promtool, and the Ansible
# collection run by a playbook that finds it by itself; then the window package too, with its
# desktop entry and metadata, and its --version without a display; then both purged, and nothing
# of either left.
#   deb-test.sh VARDENTIL-CLI.deb VARDENTIL.deb
# It installs into /usr, so it runs as root, and refuses to run where either package is
# installed already. Every check is reported; the exit status is 1 if one failed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cli_deb=$(realpath "$1")
window_deb=$(realpath "$2")
passed=0
failed=0
pass() {
    echo "deb-test: ok: $*"
    passed=$((passed + 1))
}
fail() {
    echo "deb-test: FAILED: $*" >&2
    failed=$((failed + 1))
}
# check DESCRIPTION COMMAND...: runs COMMAND; its output is shown only when it fails.
check() {
    local description=$1 output
    shift
    if output=$("$@" 2>&1); then pass "$description"; else fail "$description${output:+$'\n'$output}"; fi
}
summary() {
    echo "deb-test: $passed passed, $failed failed"
    exit $((failed > 0))
}
installed() { dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null | grep -qvx not-installed; }
# The names of the installed packages, one per line, sorted.
installed_packages() { dpkg-query -W -f='${db:Status-Status} ${Package}\n' | awk '$1 == "installed" { print $2 }' | sort; }
# Package names of Qt, X11, Mesa, Wayland and what only they need (fonts, input, GPU drivers).
graphical='^(libqt[0-9]|qt[0-9]-|libx11|libxcb|libxkb|xkb-data|libxext|libxfixes|libxau|libxdmcp|libxshmfence|libxxf86|libsm[0-9]|libice[0-9]|x11-|libgl[0-9x]|libglvnd|libglapi|libegl|libgles|libopengl|libgbm|libdrm|mesa|libwayland|libvulkan|fontconfig|libfontconfig|libfreetype|libharfbuzz|libinput|libwacom|fonts-|xfonts-)'
# The packages that apt-get install --no-install-recommends PACKAGE pulls in on a bare machine:
# the closure of its Depends and Pre-Depends, as apt sees it.
closure() {
    apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks --no-replaces \
        --no-enhances "$1" | grep -v '^ ' | sort -u
}

if [ "$(id -u)" -ne 0 ]; then
    echo "deb-test: must run as root: it installs the packages with apt-get" >&2
    exit 1
fi
for package in vardentil-cli vardentil; do
    if installed "$package"; then
        echo "deb-test: $package is installed on this machine already; remove it first (apt-get purge $package)" >&2
        exit 1
    fi
done

# Lintian: errors and warnings fail.
if lint=$(lintian --fail-on error,warning --display-level '>=warning' "$cli_deb" "$window_deb" 2>&1); then
    pass "lintian reports no errors and no warnings"
else
    fail "lintian reports errors or warnings"
fi
grep -E '^[EW]: ' <<<"$lint" || true

version=$(dpkg-deb -f "$cli_deb" Version)
cli_depends=$(dpkg-deb -f "$cli_deb" Depends)
window_depends=$(dpkg-deb -f "$window_deb" Depends)
check "vardentil-cli depends on libc6 and on nothing graphical ($cli_depends)" bash -c '
    names=$(tr "," "\n" <<<"$1" | sed -E "s/^ *([^ (]+).*/\1/")
    grep -qx libc6 <<<"$names" && ! grep -E "$2" <<<"$names"' sh "$cli_depends" "$graphical"
check "vardentil depends on Qt, its SVG plugin and libc, not on vardentil-cli ($window_depends)" bash -c '
    for name in libqt6widgets6 libqt6svg6 libc6; do grep -qE "(^|, )$name( |,|$)" <<<"$1" || exit 1; done
    ! grep -q vardentil-cli <<<"$1"' sh "$window_depends"
check "vardentil-cli recommends samba-common-bin" grep -qx samba-common-bin <(dpkg-deb -f "$cli_deb" Recommends)
check "vardentil-cli breaks and replaces the one package of revision 1" bash -c '
    test "$(dpkg-deb -f "$1" Breaks)" = "vardentil (<< $2-2)" && test "$(dpkg-deb -f "$1" Replaces)" = "vardentil (<< $2-2)"' \
    sh "$cli_deb" "${version%-*}"
# The packages' files (not their directories), as installed paths.
package_files() { dpkg-deb --fsys-tarfile "$1" | tar -t | sed -n 's|^\./|/|; /[^/]$/p'; }
mapfile -t files < <(package_files "$cli_deb"; package_files "$window_deb")

# apt-get reads a local package as the unprivileged _apt user: hand it readable copies.
scratch=$(mktemp -d)
chmod 755 "$scratch"
instance=$(systemd-escape --path /srv/paradox)
enabled_link=/etc/systemd/system/timers.target.wants/vardentil-clean@$instance.timer
metrics_link=/etc/systemd/system/timers.target.wants/vardentil-metrics@$instance.timer
watch_link=/etc/systemd/system/multi-user.target.wants/vardentil-watch@$instance.service
cleanup() {
    local left=()
    for package in vardentil vardentil-cli; do
        if installed "$package"; then left+=("$package"); fi
    done
    if [ ${#left[@]} -gt 0 ]; then DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq "${left[@]}" >/dev/null || true; fi
    rm -f "$enabled_link" "$metrics_link" "$watch_link"
    rm -rf "$scratch"
}
trap cleanup EXIT
install -m 644 "$cli_deb" "$window_deb" "$scratch/"
apt_install() {
    env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$scratch/$(basename "$1")"
}

# The command line alone, as on a server without a display.
before=$(installed_packages)
check "apt-get install --no-install-recommends ./$(basename "$cli_deb")" apt_install "$cli_deb"
if ! installed vardentil-cli; then summary; fi
came=$(comm -13 <(echo "$before") <(installed_packages) | paste -sd' ' -)
check "nothing graphical came with vardentil-cli (it brought: $came)" bash -c '! tr " " "\n" <<<"$1" | grep -E "$2"' \
    sh "$came" "$graphical"
cli_closure=$(closure vardentil-cli)
check "apt-cache depends finds nothing graphical under vardentil-cli ($(wc -l <<<"$cli_closure") packages: $(paste -sd' ' <<<"$cli_closure"))" \
    bash -c '! grep -E "$2" <<<"$1"' sh "$cli_closure" "$graphical"
mapfile -t cli_files < <(dpkg -L vardentil-cli)
check "dpkg -L vardentil-cli lists the program, its page, its completion, the schema, the alerts and the collection, and no window" bash -c '
    for file in /usr/bin/vardentil-cli /usr/share/man/man1/vardentil-cli.1.gz \
        /usr/share/bash-completion/completions/vardentil-cli /usr/share/doc/vardentil-cli/copyright \
        /usr/share/vardentil-cli/vardentil-cli.schema.json /usr/share/vardentil-cli/prometheus-alerts.yml \
        /usr/share/ansible/collections/ansible_collections/local/vardentil/galaxy.yml \
        /usr/share/ansible/collections/ansible_collections/local/vardentil/meta/runtime.yml \
        /usr/share/ansible/collections/ansible_collections/local/vardentil/plugins/modules/vardentil.py; do
        grep -qx "$file" <<<"$1" || { echo "missing $file"; exit 1; }
    done
    ! grep -E "/usr/bin/vardentil$|\.desktop$|/icons/|/metainfo/|__pycache__|\.pyc$" <<<"$1"' sh "$(printf '%s\n' "${cli_files[@]}")"
# What the installed manual page's FILES names below /usr and /lib, one path a line, as printed
# ("\-" read as "-"); a path that ends in "/" names a directory.
manual_files=$(zcat /usr/share/man/man1/vardentil-cli.1.gz | awk '/^\.SH / { files = ($2 == "FILES"); next }
    files && /^\.IR? \// { sub(/^\.IR? /, ""); gsub(/\\-/, "-"); gsub(/\\[:%]/, ""); print $1 }' | grep -E '^/(usr|lib)/')
check "every unit and file that the manual's FILES names is installed by vardentil-cli ($(wc -l <<<"$manual_files") paths)" bash -c '
    while read -r path; do
        if [[ $path == */ ]]; then
            grep -q "^${path}." <<<"$2" || { echo "nothing installed below $path"; exit 1; }
        else
            grep -qxF "$path" <<<"$2" && test -e "$path" || { echo "not installed: $path"; exit 1; }
        fi
    done <<<"$1"
    grep -qE "/systemd/system/vardentil-clean@\.service$" <<<"$1" || { echo "FILES names no unit"; exit 1; }' \
    sh "$manual_files" "$(printf '%s\n' "${cli_files[@]}")"
check "the manual's FILES names every file that vardentil-cli installs (but the program, its page, documents and lintian overrides)" bash -c '
    while read -r file; do
        [ -f "$file" ] || continue
        case $file in /usr/bin/vardentil-cli | /usr/share/man/* | /usr/share/doc/* | /usr/share/lintian/*) continue ;; esac
        named=no
        while read -r path; do
            if [ "$file" = "$path" ] || { [[ $path == */ ]] && [[ $file == "$path"* ]]; }; then named=yes; fi
        done <<<"$1"
        [ $named = yes ] || { echo "not in FILES: $file"; exit 1; }
    done <<<"$2"' sh "$manual_files" "$(printf '%s\n' "${cli_files[@]}")"
check "the program links no Qt or X11 library" bash -c '
    ! objdump -p /usr/bin/vardentil-cli | awk "/NEEDED/ { print \$2 }" | grep -iE "qt|x11|xcb|gl|wayland"'

check "vardentil-cli --version says ${version%-*}" test "$(vardentil-cli --version)" = "vardentil-cli ${version%-*}"
check "vardentil-cli is /usr/bin/vardentil-cli" test "$(command -v vardentil-cli)" = /usr/bin/vardentil-cli
check "man -w vardentil-cli" test "$(man -w vardentil-cli)" = /usr/share/man/man1/vardentil-cli.1.gz
check "man vardentil-cli shows its page without a warning" \
    test -z "$(MANWIDTH=80 man --warnings vardentil-cli 2>&1 >/dev/null)"

# A real listing and removal by the installed program.
mkdir -p "$scratch/tree/DATA"
touch "$scratch/tree/DATA/PARADOX.LCK"
check "vardentil-cli list finds a lock file" grep -q '"file": ".*/DATA/PARADOX.LCK"' \
    <(vardentil-cli list --json "$scratch/tree")
check "the installed schema describes what vardentil-cli list --json prints" python3 -c '
import json, subprocess, sys
from jsonschema.validators import validator_for
schema = json.load(open(sys.argv[1]))
listing = json.loads(subprocess.run(["vardentil-cli", "list", "--json", sys.argv[2]], stdout=subprocess.PIPE, check=True).stdout)
validator_for(schema)(schema).validate(listing)
assert listing["rows"], "no rows"' /usr/share/vardentil-cli/vardentil-cli.schema.json "$scratch/tree"
check "vardentil-cli remove removes it" vardentil-cli remove --all --yes "$scratch/tree"
check "the lock file is gone" test ! -e "$scratch/tree/DATA/PARADOX.LCK"

completion=/usr/share/bash-completion/completions/vardentil-cli
check "bash completion installed as $completion" test -f "$completion"
check "bash-completion loads it on demand and it completes 'vardentil-cli remove --f'" bash -c '
  source /usr/share/bash-completion/bash_completion
  __load_completion vardentil-cli || exit 1
  COMP_WORDS=(vardentil-cli remove --f) COMP_CWORD=2
  _vardentil_cli
  test "${COMPREPLY[*]}" = --file'

# The units of scheduled cleaning as installed: verified with the installed program and manual
# page, shipped disabled, and enabled for one directory as the manual says.
unit_dir=$(dirname "$(grep -m1 -E '/systemd/system/vardentil-clean@\.service$' <<<"$(printf '%s\n' "${cli_files[@]}")")")
check "systemd-analyze verifies and rates the installed units" \
    bash "$here/../tests/packaging/systemd_units_test.sh" --man "$unit_dir" /usr/bin/vardentil-cli
check "vardentil-clean@$instance.timer is disabled as shipped" \
    test "$(systemctl is-enabled "vardentil-clean@$instance.timer" 2>&1)" = disabled
check "systemctl enable vardentil-clean@\$(systemd-escape --path /srv/paradox).timer" \
    systemctl enable "vardentil-clean@$(systemd-escape --path /srv/paradox).timer"
check "the timer is enabled for /srv/paradox" test -L "$enabled_link"
check "vardentil-metrics@$instance.timer is disabled as shipped" \
    test "$(systemctl is-enabled "vardentil-metrics@$instance.timer" 2>&1)" = disabled
check "systemctl enable vardentil-metrics@\$(systemd-escape --path /srv/paradox).timer" \
    systemctl enable "vardentil-metrics@$instance.timer"
check "the metrics timer is enabled for /srv/paradox" test -L "$metrics_link"
check "vardentil-watch@$instance.service is installed and disabled as shipped" \
    test "$(systemctl is-enabled "vardentil-watch@$instance.service" 2>&1)" = disabled
check "systemctl enable vardentil-watch@\$(systemd-escape --path /srv/paradox).service" \
    systemctl enable "vardentil-watch@$instance.service"
check "the watch is enabled for /srv/paradox" test -L "$watch_link"

for doc in copyright changelog.gz changelog.Debian.gz README.md.gz doc/usage.md.gz doc/servers.md.gz doc/safety.md.gz \
    THIRD-PARTY-NOTICES; do
    check "/usr/share/doc/vardentil-cli/$doc installed" test -s "/usr/share/doc/vardentil-cli/$doc"
done

check "promtool check rules accepts the installed alerts" promtool check rules /usr/share/vardentil-cli/prometheus-alerts.yml

# The Ansible collection as installed, found where ansible looks by itself: no collections path
# given, an empty home (so no ~/.ansible/collections), the installed vardentil-cli on PATH.
ansible_env=(env -u ANSIBLE_COLLECTIONS_PATH -u ANSIBLE_COLLECTIONS_PATHS -u ANSIBLE_CONFIG HOME="$scratch/ansible-home"
    ANSIBLE_LOCAL_TEMP="$scratch/ansible-tmp" ANSIBLE_REMOTE_TEMP="$scratch/ansible-tmp" ANSIBLE_NOCOLOR=1
    ANSIBLE_PYTHON_INTERPRETER=/usr/bin/python3 ANSIBLE_DEPRECATION_WARNINGS=0)
mkdir -p "$scratch/ansible-home" "$scratch/fleet/old" "$scratch/fleet/new"
collections=$("${ansible_env[@]}" ansible-galaxy collection list local.vardentil 2>&1 || true)
check "ansible-galaxy collection list finds local.vardentil in /usr/share/ansible/collections" \
    grep -qx "# /usr/share/ansible/collections/ansible_collections" <<<"$collections"
module_doc=$("${ansible_env[@]}" ansible-doc local.vardentil.vardentil 2>&1 || true)
check "ansible-doc local.vardentil.vardentil shows the installed module" \
    grep -q "/usr/share/ansible/collections/ansible_collections/local/vardentil" <<<"$module_doc"
: >"$scratch/fleet/old/PARADOX.LCK"
touch -d "2 hours ago" "$scratch/fleet/old/PARADOX.LCK"
: >"$scratch/fleet/new/PARADOX.LCK"
printf '%s\n' \
    '- hosts: localhost' \
    '  connection: local' \
    '  gather_facts: false' \
    '  tasks:' \
    '    - local.vardentil.vardentil:' \
    "        path: $scratch/fleet" \
    '      register: listed' \
    '    - local.vardentil.vardentil:' \
    "        path: $scratch/fleet" \
    '        state: absent' \
    '        older_than: 1h' \
    '      register: removed' \
    '    - ansible.builtin.assert:' \
    '        that:' \
    '          - listed.rows | length == 2' \
    '          - listed is not changed' \
    '          - removed is changed' \
    "          - removed.removed == ['$scratch/fleet/old/PARADOX.LCK']" \
    "          - removed.cmd[0] == '/usr/bin/vardentil-cli'" >"$scratch/fleet.yml"
check "a playbook runs local.vardentil.vardentil from the installed collection, with the installed vardentil-cli" \
    "${ansible_env[@]}" ansible-playbook -i localhost, "$scratch/fleet.yml"
check "the playbook removed the old lock file and kept the new one" \
    test ! -e "$scratch/fleet/old/PARADOX.LCK" -a -e "$scratch/fleet/new/PARADOX.LCK"

# Then the window.
check "apt-get install --no-install-recommends ./$(basename "$window_deb")" apt_install "$window_deb"
if ! installed vardentil; then summary; fi
window_closure=$(closure vardentil)
# The same look finds the graphical packages under the window, so its silence above means none.
check "apt-cache depends finds Qt, X11, Mesa and Wayland under vardentil ($(grep -cE "$graphical" <<<"$window_closure") of $(wc -l <<<"$window_closure") packages)" \
    bash -c 'for name in libqt6widgets6 libx11-6 libxcb1 libgl1-mesa-dri libwayland-client0; do
        grep -qx "$name" <<<"$1" && grep -qE "$2" <<<"$name" || { echo "$name"; exit 1; }; done' sh "$window_closure" "$graphical"
check "vardentil --version without a display says ${version%-*}" \
    test "$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM vardentil --version 2>&1)" = "Vardentil ${version%-*}"
check "man -w vardentil" test "$(man -w vardentil)" = /usr/share/man/man1/vardentil.1.gz
check "man vardentil shows its page without a warning" test -z "$(MANWIDTH=80 man --warnings vardentil 2>&1 >/dev/null)"
# The window starts and keeps running (until timeout stops it, with status 124).
check "the window starts" bash -c 'QT_QPA_PLATFORM=offscreen timeout 5 vardentil; test $? -eq 124'
desktop=/usr/share/applications/vardentil.desktop
check "desktop entry valid" desktop-file-validate "$desktop"
check "desktop entry claims no MIME type" bash -c '! grep "^MimeType=" "$1"' sh "$desktop"
# What made Vardentil the default for every folder: the MIME cache that desktop-file-utils's
# trigger rebuilt from the entry, which gio reads.
check "gio mime inode/directory does not name Vardentil" bash -c '! gio mime inode/directory | grep -i vardentil'
check "icon installed" test -f /usr/share/icons/hicolor/scalable/apps/vardentil.svg
check "AppStream metadata valid" appstreamcli validate --no-net /usr/share/metainfo/local.vardentil.Vardentil.metainfo.xml
for doc in copyright changelog.gz changelog.Debian.gz README.md.gz doc/usage.md.gz doc/servers.md.gz doc/safety.md.gz \
    THIRD-PARTY-NOTICES; do
    check "/usr/share/doc/vardentil/$doc installed" test -s "/usr/share/doc/vardentil/$doc"
done

check "apt-get purge vardentil vardentil-cli" env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq vardentil vardentil-cli
for package in vardentil vardentil-cli; do
    check "dpkg knows $package no more" bash -c '! dpkg-query -W -f="\${db:Status-Status}" "$1" 2>/dev/null | grep -qvx not-installed' sh "$package"
    check "/usr/share/doc/$package is gone" test ! -e "/usr/share/doc/$package"
done
left=()
for file in "${files[@]}"; do
    if [ -e "$file" ] || [ -L "$file" ]; then left+=("$file"); fi
done
if [ ${#left[@]} -eq 0 ]; then
    pass "none of the packages' ${#files[@]} files is left"
else
    fail "files of the packages are left: ${left[*]}"
fi
check "the links that enabled the timers and the watch are gone" bash -c 'for l in "$@"; do test ! -e "$l" -a ! -L "$l" || exit 1; done' sh "$enabled_link" "$metrics_link" "$watch_link"
summary
