#!/usr/bin/env bash
# Builds the x86_64 Windows tree and runs the benchmarks under Wine: the
# skip-fours jump, then the batch run.
# Arguments go to the batch run benchmark: card counts, e.g. 1000,10000,100000 (the default).
set -uo pipefail
source "$(dirname "$0")/common.sh"
bash "$ROOT/tools/setup.sh" || exit 1

prepare_win64 || exit 1

log "Skip-fours jump"
(cd "$BUILD/win64/bin" && $WINE64 skip_fours_bench.exe)

log "Batch run benchmark (full edition, writer answering at once)"
cd "$BUILD/win64/bin" && chinese $WINE64 batch_bench.exe "$@"
