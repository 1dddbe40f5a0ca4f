#!/usr/bin/env bash
# Runs every fuzz target for a bounded time from the committed seed corpus.
#   fuzz/run_fuzz.sh [build folder] [seconds per target]
# Defaults: build-fuzz and $SEALFLOW_FUZZ_SECONDS or 60.  The targets run in
# parallel, one per core.  New inputs go to <build>/fuzz/work/<plug-in>, never
# into the committed corpus; a crash leaves its input in
# <build>/fuzz/artifacts/ and makes the script fail.  Keep such an input as a
# regression case by adding it to fuzz/make_corpus.py or copying it into
# fuzz/corpus/<plug-in>/ (the guard-page test replays the corpus).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build-fuzz}" && pwd)
seconds=${2:-${SEALFLOW_FUZZ_SECONDS:-60}}
jobs=$(nproc)

run_one() {
  local target=$1 name=${1#fuzz_}
  local work=$build/fuzz/work/$name artifacts=$build/fuzz/artifacts log=$build/fuzz/$name.log
  mkdir -p "$work" "$artifacts"
  if "$build/fuzz/$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 -max_len=4096 \
       -print_final_stats=1 -artifact_prefix="$artifacts/$name-" \
       "$work" "$root/fuzz/corpus/$name" >"$log" 2>&1; then
    echo "ok   $name: $(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}') runs in ${seconds} s"
  else
    echo "FAIL $name (log: $log)"
    grep -E 'ERROR|SUMMARY|^[a-z]+: ' "$log" | head -5 | sed 's/^/     /'
    return 1
  fi
}
export -f run_one
export build root seconds

targets=$(cd "$build/fuzz" && ls fuzz_* | grep -v '\.log$')
echo "$targets" | xargs -P "$jobs" -I{} bash -c 'run_one {}'
