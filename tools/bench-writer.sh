#!/usr/bin/env bash
# Builds the x86_64 Windows tree and times our card-writer library under Wine
# against the virtual writer, which answers at once and swipes every card at once:
# per card, each phase of the exchange and the whole call, beside the time the same
# bytes take on a real 9600 bit/s line. Given another Key_card.dll (a Linux path,
# e.g. one built from an older commit), both are timed in turns, card by card, and
# the difference is printed: on a busy machine only such turns compare two builds.
# Arguments: [cards (default 20)] [another Key_card.dll]
set -uo pipefail
source "$(dirname "$0")/common.sh"
bash "$ROOT/tools/setup.sh" || exit 1

prepare_win64 || exit 1

other=()
if [ -n "${2:-}" ]; then
  [ -f "$2" ] || { echo "bench-writer: no library at $2" >&2; exit 2; }
  # A folder of its own, as the library reads Key_card.ini beside itself (none: the defaults).
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/bench-writer.XXXXXX")
  on_exit "rm -rf '$scratch'"
  cp "$2" "$scratch/Key_card.dll"
  other=("Z:$scratch/Key_card.dll")
fi

log "Card-writer library benchmark (virtual writer on COM1)"
bash "$ROOT/open-writer/tests/e2e/with_virtual_writer.sh" \
  $WINE64 "$BUILD/win64/bin/writer_bench.exe" "Z:$BUILD/win64/writers/msr605/Key_card.dll" "${1:-20}" "${other[@]}"
