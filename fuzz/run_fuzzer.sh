#!/usr/bin/env bash
# Runs one fuzz target for a time and records the outcome in the report.
#   run_fuzzer.sh FUZZ_BUILD_DIR TARGET SECONDS REPORT_FILE [libFuzzer options...]
# New inputs go into FUZZ_BUILD_DIR/corpus/TARGET (kept between runs, read with the seeds);
# a crashing input into FUZZ_BUILD_DIR/artifacts/TARGET/. Exits non-zero on a finding.
set -uo pipefail
build="$1" target="$2" seconds="$3" report="$4"
shift 4
fuzzer="$build/${target}_fuzzer"
[ -x "$fuzzer" ] || { echo "run_fuzzer: no fuzzer $fuzzer (build first)" >&2; exit 2; }
corpus="$build/corpus/$target" artifacts="$build/artifacts/$target"
seeds="$build/seeds/$target"
mkdir -p "$corpus" "$artifacts" "$seeds"
log="$build/logs/$target.log"
mkdir -p "$(dirname "$log")"
before=$(find "$artifacts" -type f | wc -l)

# Leaks are checked after every input; one input may take 5 s, 2 GB at most.
"$fuzzer" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$@" "$corpus" "$seeds" >"$log" 2>&1
status=$?

runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
[ -n "$runs" ] || runs=$(sed -n 's/.*Done \([0-9]*\) runs.*/\1/p' "$log" | tail -1)
[ -n "$runs" ] || runs=$(grep -o '^#[0-9]*' "$log" | tail -1 | tr -d '#')
crashes=$(( $(find "$artifacts" -type f | wc -l) - before ))
[ "$status" -ne 0 ] && [ "$crashes" -eq 0 ] && crashes=1
line="$target: ${runs:-0} inputs in ${seconds} s, $crashes crashes"
[ "$crashes" -gt 0 ] && line="$line (inputs in $artifacts, log $log)"

# One line per target, replaced by its latest run; runs in parallel take turns.
mkdir -p "$(dirname "$report")"
(
    flock 9
    touch "$report"
    grep -v "^$target: " "$report" >"$report.tmp" || true
    echo "$line" >>"$report.tmp"
    sort -o "$report" "$report.tmp"
    rm -f "$report.tmp"
) 9>"$report.lock"

echo "$line"
if [ "$status" -ne 0 ]; then
    grep -E '^(==[0-9]+==|SUMMARY|[a-z_]+: )' "$log" | head -20
    exit 1
fi
