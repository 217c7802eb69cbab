#!/usr/bin/env bash
# Tests the Debian package as an administrator meets it: lintian, then apt-get install on this
# machine, the installed programs, manual pages, completion, desktop entry and metadata, then
# apt-get purge and a check that nothing of the package is left.
#   deb-test.sh PACKAGE.deb
# It installs into /usr, so it runs as root, and refuses to run where vardentil is installed
# already. Every check is reported; the exit status is 1 if one failed.
set -euo pipefail
deb=$(realpath "$1")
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
installed() { dpkg-query -W -f='${db:Status-Status}' vardentil 2>/dev/null | grep -qvx not-installed; }

if [ "$(id -u)" -ne 0 ]; then
  echo "deb-test: must run as root: it installs the package with apt-get" >&2
  exit 1
fi
if installed; then
  echo "deb-test: vardentil is installed on this machine already; remove it first (apt-get purge vardentil)" >&2
  exit 1
fi

# Lintian: errors fail; warnings are shown and allowed.
if lint=$(lintian --fail-on error --display-level '>=warning' "$deb" 2>&1); then
  pass "lintian reports no errors"
else
  fail "lintian reports errors"
fi
grep -E '^[EW]: ' <<<"$lint" || true

version=$(dpkg-deb -f "$deb" Version)
depends=$(dpkg-deb -f "$deb" Depends)
check "Depends, computed from the shared libraries, names Qt and libc ($depends)" \
  grep -qE '(^|, )libqt6widgets6 .*libc6 \(|(^|, )libc6 \(.*libqt6widgets6' <<<"$depends"
check "Recommends samba-common-bin" grep -qx samba-common-bin <(dpkg-deb -f "$deb" Recommends)
# The package's files (not its directories), as installed paths.
mapfile -t files < <(dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -n 's|^\./|/|; /[^/]$/p')

# apt-get reads a local package as the unprivileged _apt user: hand it a readable copy.
scratch=$(mktemp -d)
chmod 755 "$scratch"
cleanup() {
  if installed; then DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq vardentil >/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT
install -m 644 "$deb" "$scratch/"
check "apt-get install ./$(basename "$deb")" \
  env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$scratch/$(basename "$deb")"
if ! installed; then summary; fi

check "vardentil-cli --version says ${version%-*}" test "$(vardentil-cli --version)" = "vardentil-cli ${version%-*}"
check "vardentil-cli is /usr/bin/vardentil-cli" test "$(command -v vardentil-cli)" = /usr/bin/vardentil-cli
check "man -w vardentil-cli" test "$(man -w vardentil-cli)" = /usr/share/man/man1/vardentil-cli.1.gz
check "man -w vardentil" test "$(man -w vardentil)" = /usr/share/man/man1/vardentil.1.gz
for page in vardentil-cli vardentil; do
  check "man $page shows its page without a warning" \
    test -z "$(MANWIDTH=80 man --warnings "$page" 2>&1 >/dev/null)"
done

# A real listing and removal by the installed program.
mkdir -p "$scratch/tree/DATA"
touch "$scratch/tree/DATA/PARADOX.LCK"
check "vardentil-cli list finds a lock file" grep -q '"file": ".*/DATA/PARADOX.LCK"' \
  <(vardentil-cli list --json "$scratch/tree")
check "vardentil-cli remove removes it" vardentil-cli remove --all --yes "$scratch/tree"
check "the lock file is gone" test ! -e "$scratch/tree/DATA/PARADOX.LCK"
# The window starts and keeps running (until timeout stops it, with status 124).
check "the window starts" bash -c 'QT_QPA_PLATFORM=offscreen timeout 5 vardentil; test $? -eq 124'

completion=/usr/share/bash-completion/completions/vardentil-cli
check "bash completion installed as $completion" test -f "$completion"
check "bash-completion loads it on demand and it completes 'vardentil-cli remove --f'" bash -c '
  source /usr/share/bash-completion/bash_completion
  __load_completion vardentil-cli || exit 1
  COMP_WORDS=(vardentil-cli remove --f) COMP_CWORD=2
  _vardentil_cli
  test "${COMPREPLY[*]}" = --file'
check "desktop entry valid" desktop-file-validate /usr/share/applications/vardentil.desktop
check "icon installed" test -f /usr/share/icons/hicolor/scalable/apps/vardentil.svg
check "AppStream metadata valid" appstreamcli validate --no-net /usr/share/metainfo/local.vardentil.Vardentil.metainfo.xml
for doc in copyright changelog.gz changelog.Debian.gz README.md.gz THIRD-PARTY-NOTICES; do
  check "/usr/share/doc/vardentil/$doc installed" test -s "/usr/share/doc/vardentil/$doc"
done

check "apt-get purge vardentil" env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq vardentil
check "dpkg knows vardentil no more" bash -c '! dpkg-query -W -f="\${db:Status-Status}" vardentil 2>/dev/null | grep -qvx not-installed'
left=()
for file in "${files[@]}"; do
  if [ -e "$file" ] || [ -L "$file" ]; then left+=("$file"); fi
done
if [ ${#left[@]} -eq 0 ]; then
  pass "none of the package's ${#files[@]} files is left"
else
  fail "files of the package are left: ${left[*]}"
fi
check "/usr/share/doc/vardentil is gone" test ! -e /usr/share/doc/vardentil
summary
