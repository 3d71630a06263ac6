#!/usr/bin/env bash
# Runs the Windows tests (on the build tools/test.sh runs them on, side by side in
# Wine lanes as it does) again and again beside busy loops, as on a loaded machine:
# a test that waits for a fixed time instead of for its event fails here. One line
# per run; each failed run's output is kept in $BUILD/stress/.
# Usage: stress.sh [RUNS (default 10)] [BUSY_LOOPS (default 2)] [CTEST_FILTER (a ctest -R regex)]
set -uo pipefail
source "$(dirname "$0")/common.sh"
bash "$ROOT/tools/setup.sh" || exit 1

runs=${1:-10} loops=${2:-2} filter=${3:-}
[[ $runs =~ ^[0-9]+$ && $loops =~ ^[0-9]+$ ]] || { echo "usage: $0 [RUNS] [BUSY_LOOPS] [CTEST_FILTER]" >&2; exit 2; }

choose_windows_suites || exit 2
prepare_suites >/dev/null || { echo "stress: the Windows build failed (see $BUILD/$SUITES_TREE.build.log)" >&2; exit 1; }
lanes=$SUITE_LANES
lane_displays $lanes && lane_prefixes $lanes || { echo "stress: the Wine lanes could not be made" >&2; exit 1; }

busy=()
for _ in $(seq "$loops"); do
  yes >/dev/null &
  busy+=($!)
done
((${#busy[@]})) && on_exit "kill ${busy[*]} 2>/dev/null"

out=$BUILD/stress
mkdir -p "$out"
rm -f "$out"/run-*
log "$runs runs of the Windows tests${filter:+ matching '$filter'} beside $loops busy loops"
echo "$SUITES_LINE"
green=0
for run in $(seq "$runs"); do
  started=$SECONDS
  RESULTS=$out/run run_tests "$SUITES_TREE" "$lanes" ${filter:+-R "$filter"} >"$out/run-summary.log" 2>&1
  totals=$out/run.totals
  passed=$(grep -c '^pass ' "$totals") failed=$(grep -c '^fail ' "$totals")
  line="run $run/$runs: $passed passed, $failed failed ($((SECONDS - started)) s)"
  if [ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]; then
    green=$((green + 1))
  else
    cp "$out/run-summary.log" "$out/run-$run.log"
    cp "$out/run.junit.xml" "$out/run-$run.xml"
    line+=": $(sed -n 's/^fail //p' "$totals" | paste -sd ';' -) (output: $out/run-$run.log)"
  fi
  echo "$line"
done
echo
echo "stress: $green of $runs runs green with $loops busy loops"
[ "$green" -eq "$runs" ]
