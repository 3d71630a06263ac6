#!/usr/bin/env bash
# Builds the x86_64 Windows tree and runs the chaos run by hand: cards through our
# card-writer library under Wine while the virtual writer gives about one exchange
# in five a seeded random fault of a real line or writer; after every call the
# truth about the card is checked (open-writer/tests/chaos/chaos_run.py). The same
# seed draws the same faults; each card's faults and result go to build/chaos-SEED.tsv.
# The test command runs a short form (writer_chaos).
# Arguments: [cards (default 1000)] [seed (default: a fresh one, printed)]
set -uo pipefail
source "$(dirname "$0")/common.sh"
cards=${1:-1000}
seed=${2:-$(( (RANDOM << 15) | RANDOM ))}

prepare_win64 || exit 1

log "Chaos run: $cards cards, seed $seed"
bash "$ROOT/open-writer/tests/e2e/with_virtual_writer.sh" \
  python3 -B "$ROOT/open-writer/tests/chaos/chaos_run.py" --cards "$cards" --seed "$seed" \
  --record "$BUILD/chaos-$seed.tsv" --library "$BUILD/win64/chaos-writer/Key_card.dll" \
  -- $WINE64 "$BUILD/win64/bin/chaos_caller.exe"
