#!/usr/bin/env bash
# Checks the benchmark tools against each other on a small tree, so that a figure is never
# taken with a generator or a reference walker that is wrong:
#  - gen_tree with one seed makes the same tree twice (names, kinds, link targets, contents),
#    and another seed a different one;
#  - refwalk with 1 and 8 threads prints byte-identical output, and reports exactly the
#    lock files that gen_tree says a walker must find (hidden directories, links and
#    near-miss names included in the tree);
#  - GNU find with the benchmark's expression reports the same.
#
#   bench/check_tools.sh GEN_TREE REFWALK
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: check_tools.sh GEN_TREE REFWALK" >&2; exit 2; }
gen=$1
ref=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LC_ALL=C

fail() { echo "check_tools: $*" >&2; exit 1; }

# Everything about a tree except the order the file system lists it in.
describe() {
  (cd "$1" && find . -printf '%y %m %s %l %p\n' | sort && find . -type f -size +0 -print0 | sort -z | xargs -0 cat | md5sum)
}

"$gen" --preset small --seed 11 --expect "$work/a.expected" "$work/a" >/dev/null
"$gen" --preset small --seed 11 --expect "$work/b.expected" "$work/b" >/dev/null
"$gen" --dirs 300 --files 3000 --seed 12 "$work/c" >/dev/null
describe "$work/a" >"$work/a.desc"
describe "$work/b" >"$work/b.desc"
describe "$work/c" >"$work/c.desc"
cmp -s "$work/a.desc" "$work/b.desc" || fail "one seed gave two different trees"
cmp -s "$work/a.expected" "$work/b.expected" || fail "one seed gave two different lists of lock files"
cmp -s "$work/a.desc" "$work/c.desc" && fail "two seeds gave the same tree"

grep -Eq '^[fd] .* \./(.*/)?\.[^/]+/' "$work/a.desc" || fail "the tree has no hidden directory with content"
grep -q '^l ' "$work/a.desc" || fail "the tree has no symbolic link"
[ -s "$work/a.expected" ] || fail "the tree has no lock file to find"
hidden_locks=$(grep -Eic '/\.[^/]*/(.*/)?(paradox\.lck|pdoxusrs\.lck|paradox\.net|pdoxusrs\.net|\$palmem\$)$' "$work/a.desc" || true)
[ "$hidden_locks" -gt 0 ] || fail "the tree has no lock file inside a hidden directory"

"$ref" "$work/a" >"$work/ref1"
"$ref" -t 8 "$work/a" >"$work/ref8"
cmp -s "$work/ref1" "$work/ref8" || fail "refwalk -t 8 printed other output than refwalk"
sort "$work/ref1" >"$work/ref.sorted"
sed "s|^|$work/a/|" "$work/a.expected" | sort >"$work/expected.sorted"
cmp -s "$work/ref.sorted" "$work/expected.sorted" || {
  diff "$work/ref.sorted" "$work/expected.sorted" | head >&2
  fail "refwalk does not report exactly the lock files gen_tree placed"
}
find "$work/a" -xdev -name '.*' -prune -o -type f \( -iname PARADOX.LCK -o -iname PDOXUSRS.LCK -o -iname PARADOX.NET \
  -o -iname PDOXUSRS.NET -o -iname '$PALMEM$' \) -print | sort >"$work/find.sorted"
cmp -s "$work/find.sorted" "$work/expected.sorted" || fail "find does not report the lock files gen_tree placed"
echo "check_tools: ok ($(wc -l <"$work/expected.sorted") lock files, $(grep -c '^d ' "$work/a.desc") directories)"
