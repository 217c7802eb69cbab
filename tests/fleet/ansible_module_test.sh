#!/usr/bin/env bash
# Runs the Ansible module of contrib/ansible with Debian's ansible-core: a real playbook against
# localhost on a fixture tree, then ansible-doc on the module's documentation.
#   ansible_module_test.sh SOURCE_DIR VARDENTIL_CLI
set -euo pipefail
source_dir=$1
cli=$(readlink -f "$2")
for tool in ansible-playbook ansible-doc; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIPPED: $tool is not installed (Debian package ansible-core; scripts/install-deps.sh)"
    exit 77
  fi
done

work=$(mktemp -d)
holder=
cleanup() {
  [ -n "$holder" ] && kill "$holder" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
root=$work/tree
mkdir -p "$root/old/sub" "$root/old/held" "$root/old/dirlock" "$root/new"
: >"$root/old/PARADOX.LCK"
: >"$root/old/sub/PDOXUSRS.NET"
: >"$root/old/held/PARADOX.LCK"
# A directory lock: '#' at 0, 0x02 at 3, 0x01 at 268.
{
  printf '#\0\0\002'
  head -c 264 /dev/zero
  printf '\001'
  head -c 100 /dev/zero
} >"$root/old/dirlock/PDOXUSRS.LCK"
# A directory whose name holds a dollar sign: the module passes it as written.
names=$work/names
mkdir -p "$names/\$HOME"
: >"$names/\$HOME/PARADOX.LCK"
touch -d '2 hours ago' "$root/old/PARADOX.LCK" "$root/old/sub/PDOXUSRS.NET" \
  "$root/old/held/PARADOX.LCK" "$root/old/dirlock/PDOXUSRS.LCK"
: >"$root/new/PARADOX.LCK"
# A client that holds one lock file open for the whole run.
sleep 600 <"$root/old/held/PARADOX.LCK" &
holder=$!

# Ansible as a cron job would run it: its own home and temporary directories, the system's
# Python (not a user's), and the collection from the source tree.
export HOME=$work/home ANSIBLE_LOCAL_TEMP=$work/ansible-tmp ANSIBLE_REMOTE_TEMP=$work/ansible-tmp
export ANSIBLE_COLLECTIONS_PATH=$source_dir/contrib/ansible ANSIBLE_NOCOLOR=1
export ANSIBLE_PYTHON_INTERPRETER=/usr/bin/python3 ANSIBLE_DEPRECATION_WARNINGS=0
mkdir -p "$HOME"
ansible-playbook -i localhost, "$source_dir/tests/fleet/ansible_playbook.yml" \
  -e "root=$root" -e "names=$names" -e "executable=$cli"

doc=$(ansible-doc local.vardentil.vardentil)
for word in path state older_than holders executable 'check mode'; do
  grep -q -- "$word" <<<"$doc" || { echo "ansible-doc does not show '$word'"; exit 1; }
done
echo "ansible-doc shows the module's options"
# What this ansible-doc does not render stays as raw markup, such as RV(kept) or O(path) (known
# from ansible-core 2.15 on): the documentation uses what it renders.
if raw=$(grep -oE '\b[A-Z]{1,2}\([^)]*\)' <<<"$doc"); then
  echo "ansible-doc $(ansible-doc --version | head -n 1) shows raw markup: $raw"
  exit 1
fi
# The return values, with when each is returned.
doc=$(ansible-doc --json local.vardentil.vardentil)
python3 - "$doc" <<'EOF'
import json, sys
returned = json.loads(sys.argv[1])["local.vardentil.vardentil"]["return"]
for name in ("rows", "summary", "removed", "kept", "complete", "errors", "exit_status", "cmd"):
    assert name in returned, "no return value " + name
assert returned["kept"]["returned"] != "always", "kept is returned by a removal only"
print("ansible-doc names the return values:", ", ".join(sorted(returned)))
EOF
