#!/usr/bin/env bash
# Builds everything and runs every test: native unit tests, the fuzz targets for a
# short while, the Windows tests and the end-to-end tests under Wine (x86_64), and
# the 32-bit deliverables' checks.
set -uo pipefail
source "$(dirname "$0")/common.sh"
bash "$ROOT/tools/setup.sh" || exit 1

passed=0 failed=0 broken=0
# run_ctest NAME [ctest options]: runs one build tree's tests and adds up their results.
run_ctest() {
  local out tree=$1; shift
  out=$(chinese ctest --test-dir "$BUILD/$tree" --output-on-failure "$@" 2>&1)
  local rc=$?
  echo "$out"
  local line total bad
  line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' <<<"$out" | tail -1)
  if [ -n "$line" ]; then
    total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line")
    bad=$(sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/' <<<"$line")
    passed=$((passed + total - bad)); failed=$((failed + bad))
  fi
  [ $rc -eq 0 ] || broken=1
}

log "Native build and unit tests (AddressSanitizer, UndefinedBehaviorSanitizer)"
configure_and_build native -DTESSARIN_SANITIZE=ON || exit 1
run_ctest native

log "Fuzz targets (short bounded runs)"
CC=clang CXX=clang++ configure_and_build fuzz -DTESSARIN_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo || exit 1
run_ctest fuzz -R '^fuzz_'  # the unit tests in this tree already ran natively

log "Windows builds"
windows_build win64 x86_64 -DCMAKE_CROSSCOMPILING_EMULATOR="$WINE64" || exit 1
windows_build win32 i686 -DCMAKE_CROSSCOMPILING_EMULATOR="$WINE32" \
  -DTESSARIN_DRIVER="$BUILD/win64/bin/e2e_tests.exe" || exit 1

ensure_display
ensure_prefix

log "Windows tests and end-to-end tests (x86_64 test build under Wine)"
run_ctest win64

log "32-bit deliverables (Wine's 32-bit loader$(wine32_native || echo ', through QEMU: slow'))"
run_ctest win32

log "Release package"
if bash "$ROOT/tools/package.sh" && bash "$ROOT/tests/package/check_package.sh" "$ROOT"/dist/Tessarin-*.zip; then
  passed=$((passed + 1))
else
  failed=$((failed + 1))
fi

echo
echo "all: $passed passed, $failed failed"
[ $broken -eq 0 ] && [ $failed -eq 0 ]
