#!/usr/bin/env bash
# Builds Tessarin and runs it under Wine with the simulated card writer, which
# waits a moment for each card (Esc abandons it) and then issues it.
set -euo pipefail
source "$(dirname "$0")/common.sh"
bash "$ROOT/tools/setup.sh"

program=${1:-Tessarin}
if wine32_native; then
  tree=win32 arch=i686 wine=$WINE32_LOADER
else
  # 32-bit programs only run through an emulator on this machine (about a minute
  # to start): show the same sources built for x86_64 instead.
  tree=win64 arch=x86_64 wine=$WINE64_LOADER
  echo "This machine runs 32-bit Windows programs only through QEMU: showing the x86_64 build."
fi
log "Building ($tree)"
windows_build demo-$tree $arch -DTESSARIN_TESTS=OFF

ensure_display
ensure_prefix
log "Running $program.exe with the simulated card writer (close its window to end)"
cd "$BUILD/demo-$tree/bin"
chinese "$ROOT/tools/quiet-wine.sh" "$wine" "$program.exe" &
app=$!
if [ -n "${XVFB_PID:-}" ]; then
  sleep 5
  import -window root "$BUILD/demo.png" 2>/dev/null && echo "Screenshot of the virtual display: $BUILD/demo.png"
  echo "The program runs on the virtual display $DISPLAY; press Ctrl+C to stop it."
fi
wait $app
