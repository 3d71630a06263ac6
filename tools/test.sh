#!/usr/bin/env bash
# Builds everything and runs every test: native unit tests, the fuzz targets for a
# short while, the Windows tests and the end-to-end tests under Wine (x86_64), and
# the 32-bit deliverables' checks. One line per test program; a failed test shows
# its own output. Each tree's whole ctest output stays in $BUILD/<tree>.ctest.log.
set -uo pipefail
source "$(dirname "$0")/common.sh"
bash "$ROOT/tools/setup.sh" || exit 1

totals=$BUILD/test-totals
mkdir -p "$BUILD"
: >"$totals"
# run_ctest TREE [ctest options]: runs one build tree's tests and adds up their results.
run_ctest() {
  local tree=$1; shift
  rm -f "$BUILD/$tree.junit.xml"
  chinese ctest --test-dir "$BUILD/$tree" --output-junit "$BUILD/$tree.junit.xml" \
    --test-output-size-failed 100000000 "$@" >"$BUILD/$tree.ctest.log" 2>&1
  if [ -s "$BUILD/$tree.junit.xml" ]; then
    python3 "$ROOT/tools/ctest_summary.py" "$BUILD/$tree.junit.xml" "$totals"
  else
    tail -20 "$BUILD/$tree.ctest.log"
    echo "fail ctest in $tree (no results)" >>"$totals"
  fi
}

log "Native build and unit tests (AddressSanitizer, UndefinedBehaviorSanitizer)"
configure_and_build native -DTESSARIN_SANITIZE=ON || exit 1
run_ctest native

log "Fuzz targets (short bounded runs)"
CC=clang CXX=clang++ configure_and_build fuzz -DTESSARIN_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo || exit 1
run_ctest fuzz -R '^fuzz_'  # the unit tests in this tree already ran natively

prepare_win64 || exit 1
log "Windows build (i686)"
windows_build win32 i686 -DCMAKE_CROSSCOMPILING_EMULATOR="$ROOT/tools/quiet-wine.sh;$WINE32_LOADER" \
  -DTESSARIN_DRIVER="$BUILD/win64/bin/e2e_tests.exe" || exit 1

log "Windows tests and end-to-end tests (x86_64 test build under Wine)"
run_ctest win64

log "32-bit deliverables (Wine's 32-bit loader$(wine32_native || echo ', through QEMU: slow'))"
run_ctest win32

log "Release package"
if bash "$ROOT/tools/package.sh" >"$BUILD/package.log" 2>&1; then
  if bash "$ROOT/tests/package/check_package.sh" "$ROOT"/dist/Tessarin-*.zip; then
    echo "pass release package" >>"$totals"
  else
    echo "fail release package" >>"$totals"
  fi
else
  tail -20 "$BUILD/package.log"
  echo "fail release package (tools/package.sh)" >>"$totals"
fi

passed=$(grep -c '^pass ' "$totals") failed=$(grep -c '^fail ' "$totals")
echo
if [ "$failed" -gt 0 ]; then
  echo "failed:"
  sed -n 's/^fail /  /p' "$totals"
fi
echo "all: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
