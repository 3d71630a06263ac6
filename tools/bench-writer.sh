#!/usr/bin/env bash
# Builds the x86_64 Windows tree and times our card-writer library under Wine
# against the virtual writer, which answers at once and swipes every card at once:
# per card, each phase of the exchange and the whole call, beside the time the same
# bytes take on a real 9600 bit/s line.
# Argument: the number of cards (default 20).
set -uo pipefail
source "$(dirname "$0")/common.sh"

log "Windows build (x86_64)"
configure_and_build win64 -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchain-mingw-x86_64.cmake" \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$WINE64" || exit 1

ensure_display
ensure_prefix

log "Card-writer library benchmark (virtual writer on COM1)"
bench=$BUILD/win64/bin/writer_bench.exe
[ -f "$bench" ] || { echo "bench-writer: no writer_bench.exe (the open_writer library is not in this tree)" >&2; exit 1; }
bash "$ROOT/tests/writer-e2e/with_virtual_writer.sh" \
  $WINE64 "$bench" "Z:$BUILD/win64/writers/msr605/Key_card.dll" "${1:-20}"
