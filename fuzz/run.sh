#!/usr/bin/env bash
# Runs the libFuzzer harnesses of a fuzz build (see fuzz/CMakeLists.txt).
#   run.sh BUILD_DIR replay          each harness once over every input of its seed corpus
#   run.sh BUILD_DIR run SECONDS     each harness for SECONDS, starting from its seed corpus
# fuzz/corpus stays as committed: inputs a run finds go to BUILD_DIR/fuzz-corpus/<name>, and an
# input that fails to BUILD_DIR/fuzz-artifacts/ (add it to fuzz/corpus/<name> with the fix).
set -euo pipefail
build=$1
mode=$2
seconds=${3:-60}
seeds=$(cd "$(dirname "$0")" && pwd)/corpus
mkdir -p "$build/fuzz-corpus" "$build/fuzz-artifacts" "$build/fuzz-logs"
failed=()
for dir in "$seeds"/*/; do
  name=$(basename "$dir")
  program=$build/fuzz/fuzz_$name
  log=$build/fuzz-logs/$name-$mode.log
  ok=true
  case $mode in
    replay)
      inputs=("$dir"*)
      if "$program" "${inputs[@]}" >"$log" 2>&1; then
        echo "fuzz_$name: ${#inputs[@]} seed inputs replayed"
      else
        ok=false
      fi
      ;;
    run)
      mkdir -p "$build/fuzz-corpus/$name"
      # smbstatus writes megabytes for a busy server, and its seeds include 400 KB of nesting;
      # the others keep libFuzzer's choice from their seeds.
      extra=()
      [ "$name" = smbstatus ] && extra=(-max_len=1048576)
      if "$program" -max_total_time="$seconds" -print_final_stats=1 "${extra[@]}" \
           -artifact_prefix="$build/fuzz-artifacts/$name-" "$build/fuzz-corpus/$name" "$dir" >"$log" 2>&1; then
        echo "fuzz_$name: $(grep -m1 -o 'stat::number_of_executed_units: [0-9]*' "$log" | grep -o '[0-9]*$') runs" \
             "in ${seconds} s, $(ls "$build/fuzz-corpus/$name" | wc -l) inputs in its corpus"
      else
        ok=false
      fi
      ;;
    *)
      echo "usage: $0 BUILD_DIR replay | run SECONDS" >&2
      exit 2
      ;;
  esac
  if ! $ok; then
    failed+=("$name")
    echo "fuzz_$name FAILED; the end of $log:" >&2
    tail -n 40 "$log" >&2
  fi
done
[ ${#failed[@]} -eq 0 ]
