#!/usr/bin/env bash
# Builds the x86_64 Windows tree and times our card-writer library under Wine
# against the virtual writer, which answers at once and swipes every card at once:
# per card, each phase of the exchange and the whole call, beside the time the same
# bytes take on a real 9600 bit/s line.
# Argument: the number of cards (default 20).
set -uo pipefail
source "$(dirname "$0")/common.sh"
bash "$ROOT/tools/setup.sh" || exit 1

prepare_win64 || exit 1

log "Card-writer library benchmark (virtual writer on COM1)"
bash "$ROOT/open-writer/tests/e2e/with_virtual_writer.sh" \
  $WINE64 "$BUILD/win64/bin/writer_bench.exe" "Z:$BUILD/win64/writers/msr605/Key_card.dll" "${1:-20}"
