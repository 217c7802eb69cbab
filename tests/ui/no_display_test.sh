#!/usr/bin/env bash
# vardentil --version and --help where there is no display at all (no DISPLAY, no
# WAYLAND_DISPLAY, QT_QPA_PLATFORM unset), as on a server or over ssh: they print and exit 0,
# without loading a platform plugin of Qt's; --help-all also lists Qt's own options. The window
# itself cannot start there, and "--" makes what follows a folder: both must fail, which shows
# that the environment indeed has no display.
#   no_display_test.sh PROGRAM VERSION
set -uo pipefail
program=$1
version=$2
ulimit -c 0  # Qt aborts without a display; no core file for that
problems=0
problem() {
    echo "no display: $*" >&2
    problems=$((problems + 1))
}
# bare ARGS...: the program without a display; output in $scratch/out and $scratch/err.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
bare() {
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u XDG_SESSION_TYPE timeout 20 "$program" "$@" \
        >"$scratch/out" 2>"$scratch/err"
}

for option in --version -v; do
    bare "$option"
    status=$?
    [ $status -eq 0 ] || problem "$option exits $status: $(cat "$scratch/err")"
    [ "$(cat "$scratch/out")" = "Vardentil $version" ] || problem "$option prints: $(cat "$scratch/out")"
    [ ! -s "$scratch/err" ] || problem "$option says on standard error: $(cat "$scratch/err")"
done
for option in --help -h; do
    bare "$option"
    status=$?
    [ $status -eq 0 ] || problem "$option exits $status: $(cat "$scratch/err")"
    grep -q "^Usage: .*\[DIR\]" "$scratch/out" || problem "$option prints no usage: $(cat "$scratch/out")"
    grep -q -- "--version" "$scratch/out" || problem "$option does not list --version: $(cat "$scratch/out")"
    [ ! -s "$scratch/err" ] || problem "$option says on standard error: $(cat "$scratch/err")"
done
bare --help-all
status=$?
[ $status -eq 0 ] || problem "--help-all exits $status: $(cat "$scratch/err")"
grep -q -- "--platform" "$scratch/out" || problem "--help-all does not list Qt's own options: $(cat "$scratch/out")"

# No platform plugin is loaded for --version and --help: strace sees no file of Qt's platforms
# directory opened.
if command -v strace >/dev/null 2>&1; then
    for option in --version --help; do
        env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM strace -f -e trace=open,openat -o "$scratch/trace" \
            "$program" "$option" >/dev/null 2>&1
        if grep -E '/platforms/[^"]*\.so' "$scratch/trace" | grep -v ENOENT >/dev/null; then
            problem "$option opens a platform plugin: $(grep -E '/platforms/' "$scratch/trace" | head -n 3)"
        fi
    done
else
    echo "strace is not installed: whether a platform plugin is opened is not checked"
fi

# The controls: without those options the window cannot start here, and after "--" --version is
# a folder.
for arguments in "" "-- --version"; do
    # shellcheck disable=SC2086 # the words of each case
    { bare $arguments; } 2>/dev/null  # and without the shell's word of Qt's abort
    status=$?
    [ $status -ne 0 ] || problem "'vardentil $arguments' started without a display: the test's environment has one"
done
exit $((problems > 0))
