#!/usr/bin/env bash
# Checks the example alert rules with Debian's promtool: the syntax, and that they fire (and only
# then) on series like those the metrics timer writes.
#   prometheus_alerts_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
if ! command -v promtool >/dev/null; then
  echo "SKIPPED: promtool is not installed (Debian package prometheus; scripts/install-deps.sh)"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$source_dir/doc/prometheus-alerts.yml" "$source_dir/tests/fleet/prometheus_alerts_test.yml" "$work/"
promtool check rules "$work/prometheus-alerts.yml"
promtool test rules "$work/prometheus_alerts_test.yml"
