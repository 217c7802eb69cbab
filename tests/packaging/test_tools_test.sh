#!/usr/bin/env bash
# Every program a test starts by name comes with the packages that scripts/install-deps.sh
# installs for it: `install-deps.sh test` for the Linux tests, `install-deps.sh windows-test` for
# the Windows tests, which run under Wine (tests/windows, tests/win32ui, win32 folders and files). A program counts as
# coming with a group when its package is one of the group's, one that they depend on (what
# apt-get installs along), or an essential package that every Debian system has.
#   test_tools_test.sh SOURCE_DIR
# The programs are those the tests look up: `command -v NAME` and `for tool in NAME...` in their
# scripts, findProgram("NAME")
# and "/usr/bin/NAME" or "/usr/sbin/NAME" in their C++ sources.
set -euo pipefail
root=$1
export PATH=$PATH:/usr/sbin:/sbin
if ! command -v dpkg-query >/dev/null 2>&1 || ! command -v apt-cache >/dev/null 2>&1; then
  echo "SKIPPED: not a Debian system (dpkg-query and apt-cache are needed)"
  exit 77
fi
cd "$root"

# The program names and paths the FILES look up, one a line.
programs_in() {
  {
    grep -hoE 'command -v [A-Za-z0-9_.+-]+' "$@" | awk '{ print $3 }'
    # for tool in NAME[:PACKAGE]...; do ... command -v "$tool"
    grep -hoE 'for tool in [^;]*;' "$@" | sed -E 's/^for tool in //; s/;$//' | tr ' ' '\n' |
      sed 's/:.*//' | grep -E '^[A-Za-z0-9_.+-]+$' || true
    grep -hoE 'findProgram\("[^"]+"\)' "$@" | sed -E 's/findProgram\("(.*)"\)/\1/'
    grep -hoE '"/usr/s?bin/[A-Za-z0-9_.+-]+"' "$@" | tr -d '"'
  } | sort -u
}

failures=0
# check GROUP FILES...: every program that FILES look up comes with GROUP's packages.
check() {
  local group=$1 program path package missing
  shift
  mapfile -t packages < <(bash scripts/install-deps.sh --print "$group" | sed 's/:i386$//')
  mapfile -t missing < <(for package in "${packages[@]}"; do
    dpkg-query -W -f='${db:Status-Status}\n' "$package" 2>/dev/null | grep -qx installed || echo "$package"
  done)
  # What a missing program belongs to cannot be asked before the group is installed.
  if [ ${#missing[@]} -gt 0 ]; then
    echo "SKIPPED: install-deps.sh $group has not installed ${missing[*]}"
    exit 77
  fi
  local closure
  closure=$(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks --no-replaces \
    --no-enhances "${packages[@]}" | grep -v '^ ' | sed 's/:[a-z0-9]*$//' | sort -u)
  local count=0
  while read -r program; do
    count=$((count + 1))
    path=$(command -v "$program" || true)
    if [ -z "$path" ]; then
      echo "test_tools: $program is looked up by a test, but no package of install-deps.sh $group installs it" >&2
      failures=$((failures + 1))
      continue
    fi
    # The package that owns the path as named, or else the file it leads to (alternatives).
    package=$(dpkg-query -S "$path" 2>/dev/null || dpkg-query -S "$(realpath "$path")" 2>/dev/null || true)
    package=$(sed -n '1s/^\([^:,]*\).*/\1/p' <<<"$package")
    if [ -z "$package" ]; then
      echo "test_tools: $program ($path) belongs to no Debian package" >&2
      failures=$((failures + 1))
    elif ! grep -qxF "$package" <<<"$closure" &&
         [ "$(dpkg-query -W -f='${Essential}' "$package" 2>/dev/null)" != yes ]; then
      echo "test_tools: $program comes from $package, which install-deps.sh $group does not install" >&2
      failures=$((failures + 1))
    fi
  done < <(programs_in "$@")
  echo "test_tools: $count programs looked up by the tests of install-deps.sh $group"
}

# The Windows tests' sources lie in win32 folders and files; this script itself is left out: it
# says skipped without dpkg-query and apt-cache.
windows='^tests/(windows|win32ui)/|/win32/|/win32_'
mapfile -t linux_files < <(find tests scripts/x-session.sh -type f \( -name '*.sh' -o -name '*.cpp' -o -name '*.h' \) |
  grep -vE "$windows|/test_tools_test\.sh$" | sort)
mapfile -t windows_files < <({ find tests -type f \( -name '*.sh' -o -name '*.cpp' -o -name '*.h' \) | grep -E "$windows"
  echo scripts/x-session.sh; } | sort)
check test "${linux_files[@]}"
check windows-test "${windows_files[@]}"
[ "$failures" -eq 0 ]
