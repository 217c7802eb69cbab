#!/usr/bin/env bash
# Feeds `vardentil-cli list --prometheus` to Debian's prometheus-node-exporter through its
# textfile collector, on a free loopback port, and reads Vardentil's series back from /metrics;
# promtool check metrics must find nothing to say about them.
#   node_exporter_test.sh VARDENTIL_CLI
set -euo pipefail
cli=$(readlink -f "$1")
exporter=$(command -v prometheus-node-exporter || true)
if [ -z "$exporter" ]; then
  echo "SKIPPED: prometheus-node-exporter is not installed (scripts/install-deps.sh installs it)"
  exit 77
fi
if ! command -v promtool >/dev/null; then
  echo "SKIPPED: promtool is not installed (Debian package prometheus; scripts/install-deps.sh)"
  exit 77
fi

work=$(mktemp -d)
pid=
holder=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  [ -n "$holder" ] && kill "$holder" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
root=$work/tree
textfiles=$work/textfiles
mkdir -p "$root/a" "$root/b \"quoted\"" "$root/c" "$textfiles"
: >"$root/a/PARADOX.LCK"
: >"$root/a/PDOXUSRS.NET"
touch -d '3 hours ago' "$root/a/PARADOX.LCK"
: >"$root/b \"quoted\"/PARADOX.LCK"
sleep 600 <"$root/b \"quoted\"/PARADOX.LCK" &
holder=$!
# A directory lock: '#' at 0, 0x02 at 3, 0x01 at 268.
{
  printf '#\0\0\002'
  head -c 264 /dev/zero
  printf '\001'
  head -c 100 /dev/zero
} >"$root/c/PDOXUSRS.LCK"

# The file the collector reads, written as the timer's service writes it.
"$cli" list --prometheus --output "$textfiles/vardentil.prom" "$root" || true
ls -A "$textfiles"
[ "$(ls -A "$textfiles")" = vardentil.prom ] || { echo "a temporary file was left beside the output"; exit 1; }
# Prometheus's own linter: names, types, help texts, units. It prints nothing when all is well.
if ! lint=$(promtool check metrics <"$textfiles/vardentil.prom" 2>&1) || [ -n "$lint" ]; then
  echo "promtool check metrics:"
  echo "$lint"
  exit 1
fi
echo "ok: promtool check metrics finds nothing to say"

# A free port: the kernel picks one, the exporter binds it; another process taking it in the
# gap makes the exporter fail to start, and the test says so.
port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
"$exporter" --web.listen-address="127.0.0.1:$port" --collector.disable-defaults \
  --collector.textfile --collector.textfile.directory="$textfiles" >"$work/exporter.log" 2>&1 &
pid=$!
metrics=
for _ in $(seq 100); do
  if metrics=$(curl -fsS "http://127.0.0.1:$port/metrics" 2>/dev/null); then break; fi
  kill -0 "$pid" 2>/dev/null || { echo "the exporter did not start:"; cat "$work/exporter.log"; exit 1; }
  sleep 0.1
done
[ -n "$metrics" ] || { echo "no answer from the exporter"; cat "$work/exporter.log"; exit 1; }

fail=0
expect() {
  if grep -qxF -- "$1" <<<"$metrics"; then
    echo "ok: $1"
  else
    echo "missing: $1"
    fail=1
  fi
}
expect "node_textfile_scrape_error 0"
# The root as JSON's "roots" spell it: with its trailing slash.
expect "vardentil_lock_files{lock_state=\"found\",root=\"$root/\"} 2"
expect "vardentil_lock_files{lock_state=\"in-use\",root=\"$root/\"} 1"
expect "vardentil_lock_files{lock_state=\"dirlock\",root=\"$root/\"} 1"
expect "vardentil_listing_complete{root=\"$root/\"} 1"
[ "$("$cli" list --json "$root" | python3 -c 'import json, sys; print(json.load(sys.stdin)["roots"][0])')" = "$root/" ] ||
  { echo "JSON names the root otherwise"; fail=1; }
modified=$(grep -F "vardentil_oldest_lock_file_modified_timestamp_seconds{lock_state=\"found\",root=\"$root/\"}" <<<"$metrics" | awk '{print $2}')
echo "the oldest found lock file was modified at $modified, $(stat -c %Y "$root/a/PARADOX.LCK") by stat"
# The exporter writes it as 1.797555398e+09: compared as numbers.
awk -v a="$modified" -v b="$(stat -c %Y "$root/a/PARADOX.LCK")" 'BEGIN { exit !(a + 0 == b + 0) }' ||
  { echo "wrong time"; fail=1; }
# The age of the release before, for one more release.
age=$(grep -F "vardentil_oldest_lock_file_age_seconds{root=\"$root/\",state=\"found\"}" <<<"$metrics" | awk '{print $2}')
echo "age of the oldest found lock file: $age"
awk -v a="$age" 'BEGIN { exit !(a >= 3 * 3600 - 60 && a < 3 * 3600 + 600) }' || { echo "wrong age"; fail=1; }
grep -q "^vardentil_last_run_timestamp_seconds{root=\"$root/\"} " <<<"$metrics" || { echo "no run time"; fail=1; }
if [ $fail -ne 0 ]; then
  echo "--- /metrics (vardentil and textfile lines) ---"
  grep -E '^(# .*)?(vardentil|node_textfile)' <<<"$metrics" || true
  exit 1
fi
