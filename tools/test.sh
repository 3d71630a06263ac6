#!/usr/bin/env bash
# Builds everything and runs every test: native unit tests, the fuzz targets for a
# short while, the Windows tests and the end-to-end tests under Wine, and the 32-bit
# deliverables' checks. The Windows suites run on the i686 release build where
# 32-bit programs start natively, otherwise on the x86_64 test build
# (TESSARIN_WINDOWS_SUITES=i686|x86_64 chooses by hand; see tools/common.sh).
# One line per test program; a failed test shows its own output. Each tree's whole
# ctest output stays in $BUILD/<tree>.ctest.log.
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

# same_as_package TREE: the tree's programs, library and port finder are the
# package's, byte for byte once stripped with the package's time stamp. Apart from
# the build id: the linker hashes it over the unstripped file, whose symbols name
# the build folder.
same_as_package() {
  local tree=$1 staged=$BUILD/package/Tessarin-$(tessarin_version) tested shipped built packed status=0
  local -x SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$ROOT" log -1 --format=%ct)}
  tested=$(mktemp) shipped=$(mktemp)
  for built in bin/Tessarin.exe bin/TessarinSolo.exe writers/msr605/Key_card.dll writers/msr605/find_writer.exe; do
    packed=${built#bin/}
    i686-w64-mingw32-strip --strip-all --remove-section=.buildid -o "$tested" "$BUILD/$tree/$built" &&
      i686-w64-mingw32-strip --strip-all --remove-section=.buildid -o "$shipped" "$staged/$packed" &&
      cmp -s "$tested" "$shipped" || { echo "$packed: the tested build and the package differ"; status=1; }
  done
  rm -f "$tested" "$shipped"
  return $status
}

log "Native build and unit tests (AddressSanitizer, UndefinedBehaviorSanitizer)"
configure_and_build native -DTESSARIN_SANITIZE=ON || exit 1
run_ctest native

log "Fuzz targets (short bounded runs)"
CC=clang CXX=clang++ configure_and_build fuzz -DTESSARIN_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo || exit 1
run_ctest fuzz -R '^fuzz_'  # the unit tests in this tree already ran natively

choose_windows_suites || exit 2
prepare_suites || exit 1
if [ "$SUITES_ARCH" = x86_64 ]; then
  log "Windows build (i686)"
  deliverables_build win32 -DTESSARIN_WINDOWS_SUITES=OFF -DTESSARIN_DRIVER="$BUILD/win64/bin/e2e_tests.exe" \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$ROOT/tools/quiet-wine.sh;$WINE32_LOADER" || exit 1
fi

log "$SUITES_LINE"
run_ctest "$SUITES_TREE"
if [ "$SUITES_ARCH" = x86_64 ]; then
  log "32-bit deliverables (Wine's 32-bit loader$(wine32_native || echo ', through QEMU: slow'))"
  run_ctest win32
  # Not run here, but compiled: 32-bit faults such as a cdecl lambda where Windows
  # calls back stdcall show at build time.
  log "Windows suites built for i686 as well (they run where 32-bit programs start natively)"
  if deliverables_build win32-suites -DTESSARIN_WINDOWS_SUITES=ON -DTESSARIN_DRIVER=; then
    echo "pass the Windows suites build for i686" >>"$totals"
  else
    echo "fail the Windows suites build for i686" >>"$totals"
  fi
fi

log "Release package"
if bash "$ROOT/tools/package.sh" >"$BUILD/package.log" 2>&1; then
  if bash "$ROOT/tests/package/check_package.sh" "$ROOT"/dist/Tessarin-*.zip; then
    echo "pass release package" >>"$totals"
  else
    echo "fail release package" >>"$totals"
  fi
  if [ "$SUITES_ARCH" = i686 ]; then
    if same_as_package win32; then
      echo "pass the package holds the tested deliverables" >>"$totals"
    else
      echo "fail the package holds the tested deliverables" >>"$totals"
    fi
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
