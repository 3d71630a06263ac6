#!/usr/bin/env bash
# Builds the x86_64 Windows tree and runs the benchmarks under Wine: the
# skip-fours jump, then the batch run; then the sizes of the shipped i686
# binaries and the start-up time of Tessarin.exe against a plain Win32 program.
# Arguments go to the batch run benchmark: card counts, e.g. 1000,10000,100000 (the default).
# STARTUP_ROUNDS: rounds of the start-up benchmark (default 30).
set -uo pipefail
source "$(dirname "$0")/common.sh"
bash "$ROOT/tools/setup.sh" || exit 1

prepare_win64 || exit 1

log "Skip-fours jump"
(cd "$BUILD/win64/bin" && $WINE64 skip_fours_bench.exe)

log "Batch run benchmark (full edition, writer answering at once)"
cd "$BUILD/win64/bin" && chinese $WINE64 batch_bench.exe "$@"

log "Sizes of the shipped binaries (i686 release, stripped), each against its budget (tools/package/binaries.txt)"
windows_build release i686 -DTESSARIN_TESTS=OFF -DCMAKE_EXE_LINKER_FLAGS=-Wl,--no-insert-timestamp || exit 1
python3 "$ROOT/tools/size_table.py" "$BUILD/release"

# 32-bit programs where they start natively; elsewhere (through QEMU, about 50 s a
# start) the same sources built for x86_64.
if wine32_native; then
  log "Start-up: Tessarin.exe against a plain Win32 program with its window (i686 build)"
  windows_build win32 i686 -DCMAKE_CROSSCOMPILING_EMULATOR="$ROOT/tools/quiet-wine.sh;$WINE32_LOADER" || exit 1
  tree=$BUILD/win32/bin wine=$WINE32 strip=i686-w64-mingw32-strip
else
  log "Start-up: Tessarin.exe against a plain Win32 program with its window (x86_64 build: 32-bit runs only through QEMU here)"
  tree=$BUILD/win64/bin wine=$WINE64 strip=x86_64-w64-mingw32-strip
fi
# Stripped, as the package ships them; Key_card.dll is the simulated writer.
staged=$BUILD/startup-bench
rm -rf "$staged" && mkdir -p "$staged" && cp "$tree/startup_bench.exe" "$staged/"
for binary in plain_window.exe plain_window_key_card.exe plain_window_application.exe Tessarin.exe Key_card.dll; do
  $strip --strip-all -o "$staged/$binary" "$tree/$binary" || exit 1
done
echo "The yardstick is plain_window.exe; plain_window_key_card.exe also binds Key_card.dll as the programs do,"
echo "plain_window_application.exe also has their application window (the taskbar entry, the main window's owner)."
(cd "$staged" && chinese $wine startup_bench.exe "${STARTUP_ROUNDS:-30}" plain_window.exe plain_window_key_card.exe \
  plain_window_application.exe Tessarin.exe)
